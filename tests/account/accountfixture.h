#pragma once

#include "account/account.h"
#include "account/activity.h"
#include "account/server.h"
#include "account/signin.h"
#include "core/defaults.h"
#include "core/log.h"
#include "fakeappservices.h"
#include "memorysecretstore.h"
#include "recordingusage.h"
#include "scriptedhttpserver.h"
#include "settings/keychain.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "virtualscheduler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

namespace brevanto::test {

// A JSON value as compact text, so that tests compare and print it as a string.
inline QString js(const nlohmann::json& value)
{
    return QString::fromStdString(value.dump());
}

// The account layer over a local stand-in for the product's server, a keyring in memory and virtual time,
// with the log in a file of its own. Network and keyring answers come from the loop; timers from virtual time.
struct AccountFixture {
    static inline const QString tokenA = QStringLiteral("token-A-5ecret");
    static inline const QString tokenB = QStringLiteral("token-B-5ecret");

    QTemporaryDir dir;
    VirtualScheduler scheduler;
    MemorySecretStore store { scheduler };
    Keychain keychain { store };
    KeychainTokens tokens { keychain };
    Defaults defaults { dir.path(), Defaults::appDomain };
    Settings settings { defaults };
    ScriptedHttpServer http;
    QNetworkAccessManager network;
    Server server { defaults, ServerInfo {} };
    RecordingUsage usage;
    FakeUrlOpener browser;
    SignIn signIn { server, &network };
    Account account { server, defaults, settings, &tokens, signIn, &network, scheduler };
    Activity activity { server, scheduler, dir.path() };
    QStringList boundAccounts;
    int signedOutCalls = 0;
    int signInLostCalls = 0;
    int settingsChangedCalls = 0;

    explicit AccountFixture(bool withServer = true)
    {
        Log::setPathForTesting(dir.filePath(QStringLiteral("debug.log")));
        if (withServer)
            defaults.set(QStringLiteral("ServerURL"), http.baseAddress());
        activity.setAccount(&account);
        usage.passOn = &activity; // kept for the test, and queued as the application's recorder does
        account.setReaders({ .loginItemEnabled = [] { return false; },
            .onboardingCompleted = [] { return true; },
            .rules = nullptr,
            .activity = &activity });
        QObject::connect(&account, &Account::settingsChanged, [this] { ++settingsChangedCalls; });
        QObject::connect(&signIn, &SignIn::signedOut, [this] { ++signedOutCalls; });
        QObject::connect(&account, &Account::signInLost, [this] {
            ++signInLostCalls;
            account.setPaused(true);
        });
        signIn.setServices(services());
    }

    // Runs the loop and the virtual scheduler's posted work until pred holds (a deadline guards a hang).
    template<typename Pred> bool pumpUntil(Pred pred, int ms = 10000) { return test::pumpUntil(scheduler, pred, ms); }
    // Lets whatever is under way finish: a short stretch of loop turns with nothing left to wait for.
    void settle()
    {
        pumpUntil([] { return false; }, 150);
    }

    void storeToken(const QString& token)
    {
        store.items.insert({ Keychain::service, Keychain::userTokenAccount }, token);
    }
    [[nodiscard]] std::optional<QString> storedToken() const
    {
        const auto key = qMakePair(Keychain::service, Keychain::userTokenAccount);
        return store.items.contains(key) ? std::optional<QString>(store.items.value(key)) : std::nullopt;
    }
    void signedInAs(const QString& token, const QString& provider = QStringLiteral("google"))
    {
        storeToken(token);
        defaults.set(Keys::accountProvider, provider);
        signIn.setServices(services());
    }
    SignIn::Services services()
    {
        return { .defaults = &defaults,
            .scheduler = &scheduler,
            .keychain = &tokens,
            .usage = &usage,
            .account = &account,
            .activity = &activity,
            .browser = &browser,
            .useAccount = [this](const QString& id) { boundAccounts << id; } };
    }

    // Runs one authorised request to its end.
    Account::Reply authorized(const QString& method, const QString& path, int expect,
        const std::optional<nlohmann::json>& body = std::nullopt)
    {
        std::optional<Account::Reply> reply;
        account.authorized(method, path, body, expect, [&](Account::Reply r) { reply = std::move(r); });
        pumpUntil([&] { return reply.has_value(); });
        return reply.value_or(Account::Reply(AccountError { AccountError::Http, -1 }));
    }

    [[nodiscard]] static QByteArray bearer(const QString& token) { return "Bearer " + token.toUtf8(); }
    [[nodiscard]] int count(const char* method, const char* path) const
    {
        return int(http.requestsTo(method, path).size());
    }
    static ScriptedHttpServer::Response status(int code, const QByteArray& body = "{}")
    {
        return { code, body, ScriptedHttpServer::Response::Reply, {} };
    }
    [[nodiscard]] nlohmann::json queueFile() const
    {
        QFile file(activity.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return nlohmann::json();
        return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    }
    [[nodiscard]] QString log() const
    {
        QFile file(dir.filePath(QStringLiteral("debug.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

} // namespace brevanto::test
