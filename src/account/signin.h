#pragma once

#include "account/server.h"
#include "core/scheduler.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace brevanto {

class Account;
class Activity;
class Defaults;
class TokenKeyring;
class UrlOpener;
class UsageRecorder;

// The one observable sign-in state: which providers the server offers, where a sign-in stands and who is
// signed in. Views never talk to the server: the sign-in buttons call signIn(), the profile page signOut().
class SignIn final : public QObject {
    Q_OBJECT
public:
    enum class Provider { Apple, Google };
    enum class Mode { Signup, Login };

    struct Phase {
        enum Kind { Idle, Signing, Failed, NoAccount };
        Kind kind = Idle;
        Provider provider = Provider::Apple; // for Signing and NoAccount
        QString message; // for Failed: the sentence the user reads
        friend bool operator==(const Phase&, const Phase&) = default;
    };

    // What a sign-in reaches beyond the server; filled by the composition root.
    struct Services {
        Defaults* defaults = nullptr; // the remembered identity and "profileName"
        Scheduler* scheduler = nullptr;
        TokenKeyring* keychain = nullptr; // the user token
        UsageRecorder* usage = nullptr;
        Account* account = nullptr;
        Activity* activity = nullptr;
        UrlOpener* browser = nullptr; // opens the server's sign-in page
        std::function<void(const QString& userId)> useAccount; // binds the local history to the account
    };

    // A browser sign-in that has not come back after this long ends as cancelled.
    static constexpr Duration browserTimeout { 10 * 60 * 1000 };

    SignIn(Server& server, QNetworkAccessManager* network, QObject* parent = nullptr);
    ~SignIn() override;

    // Takes the services and reads the remembered identity from the preferences.
    void setServices(Services services);

    static QString rawValue(Provider provider); // "apple", "google"
    static QString title(Provider provider); // "Apple", "Google"
    static std::optional<Provider> providerFromRaw(const QString& raw);
    static QString rawValue(Mode mode); // "signup", "login"

    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] QList<Provider> available() const { return m_available; }
    [[nodiscard]] bool anyAvailable() const { return !m_available.isEmpty(); }
    [[nodiscard]] bool isBusy() const { return m_phase.kind == Phase::Signing; }
    [[nodiscard]] bool isSigning(Provider provider) const { return isBusy() && m_phase.provider == provider; }
    // True while a sign-in waits for the browser to come back.
    [[nodiscard]] bool isWaitingForBrowser() const { return m_waitingForBrowser; }

    // The remembered identity ("account.provider", "account.email", "account.privateEmail").
    [[nodiscard]] std::optional<Provider> provider() const { return m_provider; }
    [[nodiscard]] bool isSignedIn() const { return m_provider.has_value(); }
    [[nodiscard]] std::optional<QString> email() const { return m_email; }
    [[nodiscard]] bool privateEmail() const { return m_privateEmail; }
    [[nodiscard]] bool lastSignInWasNew() const { return m_lastSignInWasNew; }

    // Asks the server which providers it offers and stores them; any failure leaves the state unchanged.
    // done runs on the main thread when the answer (or the failure) is in; at once without a server.
    void refreshProviders(std::function<void()> done = {});
    // Runs one whole sign-in; done(true) only when the user is signed in at the end. Refused (done(false)
    // at once, nothing changed) while another sign-in runs. Failures end in phase().
    void signIn(Provider provider, Mode mode, std::function<void(bool)> done = {});
    // Gives up the sign-in that waits for the browser; it ends as cancelled.
    void cancel();
    // The browser came back through the "brevanto" scheme. It counts only while a sign-in waits, and only
    // once; a callback for another sign-in (an old tab) is ignored, so it cannot end this one.
    void handleCallback(const QUrl& url);
    // The single callback URL among a later start's arguments, when that is all they hold.
    static std::optional<QUrl> callbackIn(const QStringList& arguments);
    // Signs the user out on this computer at once (the identity, then the token) and tells the server in the
    // background; done runs once nothing of the account is left here. A call while one runs joins it.
    void signOut(std::function<void()> done = {});
    // Back to Idle unless a sign-in runs, so that an old failure or no-account message goes away.
    void clearMessage();
    // Clears the remembered identity and its preferences.
    void forget();
    // The snapshot renderer shows sign-in pages with providers of its choice and no server.
    void previewOffering(const QList<Provider>& providers);

    // PKCE (RFC 7636, S256): the verifier is the random bytes in unpadded URL-safe Base64 (43 characters for
    // 32 bytes); the challenge is the same encoding of the verifier's SHA-256.
    static QString codeVerifier(const QByteArray& randomBytes);
    static QString codeChallenge(const QString& verifier);

    // The rule of the providers reply: "apple" then "google" when named; anything else is ignored.
    static QList<Provider> parseProviders(const QByteArray& body, bool* ok);

signals:
    void availableChanged();
    void phaseChanged();
    void identityChanged();
    void waitingForBrowserChanged();
    // A sign-out finished on this computer (the server hears of it in the background): the application
    // shell starts over. Emitted before the sign-out's own completions run.
    void signedOut();

private:
    struct Flow;
    enum class Failure { Cancelled, NoAccount, Server, Keyring };

    void setPhase(Phase phase);
    void setWaiting(bool waiting);
    void loadIdentity();
    void begin(std::shared_ptr<Flow> flow, const QString& bearer);
    void finish(std::shared_ptr<Flow> flow, const QString& code);
    void bind(std::shared_ptr<Flow> flow, const QString& token, const nlohmann::json& reply);
    void fail(std::shared_ptr<Flow> flow, Failure failure, const QString& reason = {});
    void succeed(std::shared_ptr<Flow> flow, bool isNew);
    [[nodiscard]] bool isCurrent(const std::shared_ptr<Flow>& flow) const { return flow && flow == m_flow; }
    // Sends one request of a sign-in: anything but a 200 reply ends it as failed; next gets the reply's JSON
    // object (an empty one when the body is not an object).
    void post(std::shared_ptr<Flow> flow, const QString& path, const QString& token, const nlohmann::json& body,
        std::function<void(const nlohmann::json&)> next);
    // The requests of this object; none without a network or a scheduler.
    [[nodiscard]] std::optional<HttpClient> http() const;
    // The signed-out account's events and the sign-out request, under its own token.
    void tellServer(const QString& token);

    Server& m_server;
    QNetworkAccessManager* m_network;
    Services m_services;
    std::shared_ptr<Flow> m_flow;
    QList<Provider> m_available;
    Phase m_phase;
    bool m_waitingForBrowser = false;
    std::optional<Provider> m_provider;
    std::optional<QString> m_email;
    bool m_privateEmail = false;
    bool m_lastSignInWasNew = false;
    bool m_preview = false;
    std::vector<std::function<void()>> m_signOutWaiters; // not empty while a sign-out runs
};

} // namespace brevanto
