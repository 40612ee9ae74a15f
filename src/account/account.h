#pragma once

#include "account/server.h"
#include "account/signin.h"
#include "account/tokenkeyring.h"
#include "core/defaults.h"
#include "core/scheduler.h"
#include "net/http.h"
#include "settings/settings.h"

#include <QObject>

#include <functional>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

class QNetworkAccessManager;

namespace brevanto {

class Activity;
class AppRules;

// The installation's account on the product's server: registers the installation, keeps the user token in
// the keyring, sends authorised requests, uploads the profile and settings when they change and deletes the
// account's data on request. Without a server every operation does nothing and the account counts as active.
class Account final : public QObject {
    Q_OBJECT
public:
    using Reply = ServerReply;
    using TokenReply = std::variant<QString, AccountError>;

    // The longest user token taken from the server: it travels in a header of every request.
    static constexpr int maxTokenLength = 4096;

    // What the account reads of objects that are built after it and ask the account in turn, so that they
    // cannot be handed to its constructor; the composition root sets them once, before the launch.
    struct Readers {
        std::function<bool()> loginItemEnabled; // "openAtLogin"
        std::function<bool()> onboardingCompleted; // the guide was finished once
        const AppRules* rules = nullptr;
        Activity* activity = nullptr;
    };

    Account(Server& server, Defaults& defaults, Settings& settings, TokenKeyring* keychain, SignIn& signIn,
        QNetworkAccessManager* network, Scheduler& scheduler, QObject* parent = nullptr);
    ~Account() override;

    void setReaders(Readers readers) { m_readers = std::move(readers); }

    [[nodiscard]] bool isConfigured() const { return m_server.isConfigured(); }
    [[nodiscard]] bool isPaused() const;
    void setPaused(bool paused);
    [[nodiscard]] bool isActive() const;
    [[nodiscard]] bool needsSignIn() const;

    // Watches the preferences, uploads the profile, the settings and the waiting events once, and tries to
    // register every 30 seconds while no token is stored. Nothing without a server.
    void start();
    // Ends the pause after the guide or a sign-in and uploads what waits.
    void resumeAfterOnboarding();
    // Takes the user token of a sign-in, or drops the stored one (nullopt or empty) at sign-out; the new
    // account then receives the full profile and settings.
    void adopt(const std::optional<QString>& token);
    // The same; stored(true) only once the keyring reads the token back. When it can't keep it, nothing
    // else changes.
    void adopt(const std::optional<QString>& token, std::function<void(bool stored)> stored);
    // Deletes the account's data on the server; done(true) when the server confirmed it, or when there was
    // nothing to delete (nobody signed in and the keyring says there is no token).
    void deleteServerData(std::function<void(bool)> done);

    // The user token, registering the installation first when none is stored (one registration for all
    // callers that ask meanwhile).
    void token(std::function<void(TokenReply)> done);
    // One authorised request. A refused token of an installation nobody signed in to is dropped and the
    // request sent once more under a new registration; a signed-in user's refused token ends the sign-in.
    void authorized(const QString& method, const QString& path, const std::optional<nlohmann::json>& body, int expect,
        std::function<void(Reply)> done);
    // One request with the given token: no registration, no second attempt.
    void send(const QString& method, const QString& path, const QString& token,
        const std::optional<nlohmann::json>& body, int expect, std::function<void(Reply)> done);

    // Uploads the profile when it differs from what the server last accepted; done runs when finished.
    void syncProfile(std::function<void()> done = {});
    // Uploads the settings when they changed; "setting.changed" for each changed key once the server took them.
    void syncSettings(std::function<void()> done = {});

    [[nodiscard]] nlohmann::json currentProfile() const;
    [[nodiscard]] nlohmann::json currentSettings() const;

    // A token the server hands out is kept only when it is 1 to maxTokenLength visible ASCII characters: it
    // goes into the Authorization header of every later request.
    static bool isUsableToken(const QString& token);
    // The raw preference keys the settings upload may add.
    static const QStringList settingKeys;
    // The operating system's version (os-release VERSION_ID), "" when unknown.
    static QString osVersion();

signals:
    // A preference that the typing loop depends on changed (the sign-in state, the pause).
    void settingsChanged();
    // The signed-in user's token was refused or is gone: pause and ask for sign-in. With no receiver the
    // account only pauses.
    void signInLost();
    // The server's data of the signed-in user was deleted; the sign-in is forgotten next.
    void serverDataDeleted();

private:
    void attempt(const QString& method, const QString& path, const std::optional<nlohmann::json>& body, int expect,
        bool mayRetry, std::function<void(Reply)> done);
    void registerInstallation();
    // The token of the registration's reply; empty, with what was wrong in `problem`, when it has none to use.
    static QString registeredToken(const QByteArray& reply, QString* problem);
    void finishRegistration(const TokenReply& reply);
    void endSignIn();
    void readTokenState(std::function<void()> done = {});
    void setTokenKnown(bool stored);
    void scheduleSync();
    void syncAll(bool flush);
    void forgetBaselines();
    void recordChangedSettings(const nlohmann::json& before, const nlohmann::json& after);

    Server& m_server;
    Defaults& m_defaults;
    Settings& m_settings;
    TokenKeyring* m_keychain;
    SignIn& m_signIn;
    Scheduler& m_scheduler;
    std::optional<HttpClient> m_http; // none without a network
    Readers m_readers;

    // Whether a non-empty token is stored; unknown until the keyring answered.
    std::optional<bool> m_hasToken;
    std::optional<nlohmann::json> m_lastProfile;
    std::optional<nlohmann::json> m_lastSettings;
    // The latest profile and settings uploads: only the reply to the latest one says what the server holds.
    int m_profileUpload = 0;
    int m_settingsUpload = 0;
    std::vector<std::function<void(TokenReply)>> m_registrationWaiters;
    bool m_registering = false;
    int m_generation = 0; // raised whenever the baselines are forgotten
    bool m_started = false;
    TimerId m_syncTimer = 0;
    TimerId m_retryTimer = 0;
};

} // namespace brevanto
