#include "accountfixture.h"
#include "core/json.h"

#include <QTest>

using namespace brevanto;
using namespace brevanto::test;
using namespace std::chrono_literals;

namespace {

QString describe(const Account::Reply& reply)
{
    if (const auto* error = std::get_if<AccountError>(&reply))
        return error->description();
    return QString::fromStdString(std::get<nlohmann::json>(reply).dump());
}

QByteArray tokenReply(const QString& token)
{
    return QByteArray(R"({"token":")") + token.toUtf8() + "\"}";
}

} // namespace

class TestAccount final : public QObject {
    Q_OBJECT

private slots:
    void concurrentCallersShareOneRegistration()
    {
        AccountFixture f;
        f.defaults.set(QStringLiteral("RewriteServerToken"), QStringLiteral("app-token"));
        f.http.replyTo("POST", "/v1/register", AccountFixture::status(201, tokenReply(AccountFixture::tokenA)));
        QStringList tokens;
        for (int i = 0; i < 3; ++i)
            f.account.token([&](const Account::TokenReply& r) {
                tokens << (std::holds_alternative<QString>(r) ? std::get<QString>(r)
                                                              : std::get<AccountError>(r).description());
            });
        QVERIFY(f.pumpUntil([&] { return tokens.size() == 3; }));
        QCOMPARE(tokens, QStringList(3, AccountFixture::tokenA));
        QCOMPARE(f.count("POST", "/v1/register"), 1);
        QCOMPARE(f.http.requests.first().headers.value("authorization"), QByteArray("Bearer app-token"));
        QVERIFY(!f.http.requests.first().headers.contains("content-type"));
        QCOMPARE(f.storedToken(), AccountFixture::tokenA);
        QVERIFY(f.log().contains(QStringLiteral("account: registered this install")));
        QVERIFY(!f.log().contains(AccountFixture::tokenA));
    }

    void registrationWithoutATokenFails()
    {
        AccountFixture f;
        f.http.replyTo("POST", "/v1/register", AccountFixture::status(201, "{}"));
        std::optional<Account::TokenReply> reply;
        f.account.token([&](Account::TokenReply r) { reply = r; });
        QVERIFY(f.pumpUntil([&] { return reply.has_value(); }));
        QCOMPARE(std::get<AccountError>(*reply),
            (AccountError { AccountError::Http, 201, 0, QStringLiteral("the registration's reply holds no token") }));
        QVERIFY(!f.storedToken());
    }

    // The registration's token goes into a header of every later request: only a short printable one is
    // kept, and a reply over the size bound is refused before it is read. A reply that came with the expected
    // status and can't be used says why, in its own line and in every line that reports the failure.
    void registrationKeepsOnlyAUsableToken_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("result"); // the token, or the error
        const QString longest(Account::maxTokenLength, QLatin1Char('k'));
        const QString notUsable = QStringLiteral("http(201): the registration's token is not usable (%1 characters)");
        QTest::newRow("the longest") << tokenReply(longest) << longest;
        QTest::newRow("a character too long")
            << tokenReply(longest + QLatin1Char('k')) << notUsable.arg(Account::maxTokenLength + 1);
        QTest::newRow("a space") << tokenReply(QStringLiteral("tok en")) << notUsable.arg(6);
        QTest::newRow("a line break") << QByteArray(R"({"token":"tok\r\nX-Other: 1"})") << notUsable.arg(15);
        QTest::newRow("a control character") << QByteArray(R"({"token":"tok\u0001"})") << notUsable.arg(4);
        QTest::newRow("not ASCII") << tokenReply(QString::fromUtf8("t\u00f6k")) << notUsable.arg(3);
        QTest::newRow("no token") << QByteArray(R"({"token":""})")
                                  << "http(201): the registration's reply holds no token";
        QTest::newRow("not JSON") << QByteArray("<html>Created</html>")
                                  << "http(201): the registration's reply is not JSON";
        QTest::newRow("nested beyond the bound")
            << QByteArray(R"({"token":"tok","x":)") + QByteArray(Json::maxNesting, '[')
                + QByteArray(Json::maxNesting, ']') + "}"
            << QStringLiteral("http(201): the registration's reply is nested deeper than %1 levels")
                   .arg(Json::maxNesting);
        QTest::newRow("a reply of 10 MB") << tokenReply(QString(10'000'000, QLatin1Char('k'))) << "tooLarge";
    }
    void registrationKeepsOnlyAUsableToken()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, result);
        AccountFixture f;
        f.http.replyTo("POST", "/v1/register", AccountFixture::status(201, reply));
        std::optional<Account::TokenReply> token;
        f.account.token([&](Account::TokenReply r) { token = r; });
        QVERIFY(f.pumpUntil([&] { return token.has_value(); }));
        const bool kept = std::holds_alternative<QString>(*token);
        QCOMPARE(kept ? std::get<QString>(*token) : std::get<AccountError>(*token).description(), result);
        QCOMPARE(f.storedToken().value_or(QString()), kept ? result : QString());
        QVERIFY(!f.log().contains(QStringLiteral("kkkkkkkk")));
        if (result.startsWith(QLatin1String("http(201): ")))
            QVERIFY(f.log().contains(QStringLiteral("account: registration not used (%1)").arg(result.mid(11))));
    }

    // The profile upload that needed the registration reports why it failed, not a status that was right.
    void anUnusableRegistrationIsSaidWhereTheUploadFails()
    {
        AccountFixture f;
        f.http.replyTo("POST", "/v1/register", AccountFixture::status(201, "garbage"));
        bool done = false;
        f.account.syncProfile([&] { done = true; });
        QVERIFY(f.pumpUntil([&] { return done; }));
        QVERIFY(f.log().contains(
            QStringLiteral("account: profile not saved (http(201): the registration's reply is not JSON)")));
    }

    // A redirect never takes the token or the user's data to another address: the request fails with the
    // redirect's status and the sign-in stays.
    void redirectsCarryNothingElsewhere_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("expect");
        QTest::newRow("profile") << "PUT"
                                 << "v1/me/profile" << 200;
        QTest::newRow("settings") << "PUT"
                                  << "v1/me/settings" << 200;
        QTest::newRow("usage events") << "POST"
                                      << "v1/events" << 202;
    }
    void redirectsCarryNothingElsewhere()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(int, expect);
        AccountFixture f;
        ScriptedHttpServer elsewhere;
        f.signedInAs(AccountFixture::tokenA);
        f.http.replyTo(method.toUtf8(), '/' + path.toUtf8(),
            { 307, "{}", ScriptedHttpServer::Response::Reply, elsewhere.baseAddress().toUtf8() + '/' + path.toUtf8() });
        const auto reply = f.authorized(method, path, expect, nlohmann::json { { "name", "Private Name" } });
        QCOMPARE(describe(reply), QStringLiteral("http(307)"));
        f.settle();
        QVERIFY(elsewhere.requests.isEmpty());
        QVERIFY(f.signIn.isSignedIn());
        QCOMPARE(f.storedToken(), AccountFixture::tokenA);
    }

    // A locked or absent keyring says nothing about the token: no registration, nothing dropped, no pause,
    // and the retry loop asks again later.
    void unavailableKeyringChangesNothing_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("nobody signed in") << false;
        QTest::newRow("signed in") << true;
    }
    void unavailableKeyringChangesNothing()
    {
        QFETCH(bool, signedIn);
        AccountFixture f;
        if (signedIn)
            f.signedInAs(AccountFixture::tokenA);
        f.defaults.set(Keys::onboardingDone, true);
        f.store.unavailable = true;
        f.account.start();
        const auto reply
            = f.authorized(QStringLiteral("PUT"), QStringLiteral("v1/me/profile"), 200, nlohmann::json::object());
        QCOMPARE(describe(reply), QStringLiteral("tokenUnavailable"));
        const int reads = f.store.reads;
        f.scheduler.advance(30s);
        QVERIFY(f.pumpUntil([&] { return f.store.reads > reads; }));
        f.settle();
        QCOMPARE(f.count("POST", "/v1/register"), 0);
        QCOMPARE(f.signIn.isSignedIn(), signedIn);
        QVERIFY(!f.account.isPaused());
        QCOMPARE(f.account.isActive(), signedIn);
        f.store.unavailable = false;
        QCOMPARE(f.storedToken().has_value(), signedIn);
    }

    // A refused token: an installation nobody signed in to registers once more; a signed-in user's sign-in
    // ends here instead, so their data never goes to a new anonymous installation.
    void refusedToken_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("registrations");
        QTest::addColumn<int>("sent");
        QTest::newRow("anonymous, then accepted") << false << "PUT" << QList<int> { 401, 200 } << "{}" << 1 << 2;
        QTest::newRow("anonymous, refused twice")
            << false << "PUT" << QList<int> { 401, 401 } << "unauthorized" << 1 << 2;
        QTest::newRow("signed in") << true << "PUT" << QList<int> { 401, 200 } << "unauthorized" << 0 << 1;
        QTest::newRow("delete, anonymous") << false << "DELETE" << QList<int> { 401, 204 } << "unauthorized" << 0 << 1;
        QTest::newRow("delete, signed in") << true << "DELETE" << QList<int> { 401, 204 } << "unauthorized" << 0 << 1;
    }
    void refusedToken()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, method);
        QFETCH(QList<int>, statuses);
        QFETCH(QString, result);
        QFETCH(int, registrations);
        QFETCH(int, sent);
        AccountFixture f;
        if (signedIn)
            f.signedInAs(AccountFixture::tokenA);
        else
            f.storeToken(AccountFixture::tokenA);
        f.activity.record({ .name = QStringLiteral("translation.shown") });
        const QByteArray path = method == QLatin1String("DELETE") ? "/v1/me" : "/v1/me/settings";
        for (int s : statuses)
            f.http.replyTo(method.toUtf8(), path, AccountFixture::status(s));
        f.http.replyTo("POST", "/v1/register", AccountFixture::status(201, tokenReply(AccountFixture::tokenB)));
        const int expect = method == QLatin1String("DELETE") ? 204 : 200;
        const auto reply = f.authorized(method, QString::fromUtf8(path.mid(1)), expect,
            method == QLatin1String("DELETE") ? std::nullopt : std::optional(nlohmann::json::object()));
        QCOMPARE(describe(reply), result);
        QCOMPARE(f.count("POST", "/v1/register"), registrations);
        const auto requests = f.http.requestsTo(method.toUtf8(), path);
        QCOMPARE(int(requests.size()), sent);
        QCOMPARE(requests.first().headers.value("authorization"), AccountFixture::bearer(AccountFixture::tokenA));
        if (sent == 2)
            QCOMPARE(requests.last().headers.value("authorization"), AccountFixture::bearer(AccountFixture::tokenB));
        if (signedIn) {
            f.settle();
            QVERIFY(!f.signIn.isSignedIn());
            QVERIFY(!f.defaults.contains(Keys::accountProvider));
            QVERIFY(!f.storedToken());
            QCOMPARE(f.activity.pendingCount(), std::size_t(0));
            QCOMPARE(f.signInLostCalls, 1);
            QVERIFY(f.account.isPaused());
        }
    }

    // A signed-in user whose token is gone is asked to sign in again; nothing registers.
    void signedInWithoutATokenEndsTheSignIn()
    {
        AccountFixture f;
        f.signedInAs(AccountFixture::tokenA);
        f.store.items.clear();
        const auto reply
            = f.authorized(QStringLiteral("PUT"), QStringLiteral("v1/me/profile"), 200, nlohmann::json::object());
        QCOMPARE(describe(reply), QStringLiteral("unauthorized"));
        QCOMPARE(f.count("POST", "/v1/register"), 0);
        QVERIFY(!f.signIn.isSignedIn());
        QCOMPARE(f.signInLostCalls, 1);
    }

    void deleteServerData_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("keyring"); // 0 no item, 1 token, 2 unavailable
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("deletes");
        QTest::newRow("no server") << false << true << 1 << true << 0;
        QTest::newRow("nobody signed in, no item") << true << false << 0 << true << 0;
        QTest::newRow("signed in, no item") << true << true << 0 << false << 0;
        QTest::newRow("keyring unavailable") << true << false << 2 << false << 0;
        QTest::newRow("signed in, deleted") << true << true << 1 << true << 1;
    }
    void deleteServerData()
    {
        QFETCH(bool, server);
        QFETCH(bool, signedIn);
        QFETCH(int, keyring);
        QFETCH(bool, result);
        QFETCH(int, deletes);
        AccountFixture f(server);
        if (signedIn)
            f.defaults.set(Keys::accountProvider, QStringLiteral("apple"));
        f.signIn.setServices(f.services());
        if (keyring == 1)
            f.storeToken(AccountFixture::tokenA);
        f.store.unavailable = keyring == 2;
        f.http.replyTo("DELETE", "/v1/me", AccountFixture::status(204, {}));
        std::optional<bool> done;
        f.account.deleteServerData([&](bool ok) { done = ok; });
        QVERIFY(f.pumpUntil([&] { return done.has_value(); }));
        QCOMPARE(*done, result);
        QCOMPARE(f.count("DELETE", "/v1/me"), deletes);
        QCOMPARE(f.count("POST", "/v1/register"), 0);
        if (deletes) {
            QVERIFY(!f.storedToken());
            QVERIFY(!f.signIn.isSignedIn());
            QVERIFY(f.log().contains(QStringLiteral("account: server data deleted")));
        }
    }

    // A burst of preference writes gives one upload 1.5 seconds after the last; nothing while paused.
    void syncFollowsTheLastWrite()
    {
        AccountFixture f;
        f.storeToken(AccountFixture::tokenA);
        f.http.setFallback(AccountFixture::status(200));
        f.account.start();
        QVERIFY(f.pumpUntil([&] { return f.count("PUT", "/v1/me/settings") == 1; }));
        QCOMPARE(f.count("PUT", "/v1/me/profile"), 1);
        const auto profile
            = nlohmann::json::parse(f.http.requestsTo("PUT", "/v1/me/profile").first().body.toStdString());
        QCOMPARE(js(profile["onboardingCompleted"]), js(nlohmann::json(true)));
        QVERIFY(profile.contains("osVersion") && profile.contains("appVersion"));

        f.settings.setSelectionActions(false);
        f.scheduler.advance(1s);
        f.settings.setSaveHistory(false);
        f.scheduler.advance(1400ms);
        f.settle();
        QCOMPARE(f.count("PUT", "/v1/me/settings"), 1);
        f.scheduler.advance(100ms);
        QVERIFY(f.pumpUntil([&] { return f.count("PUT", "/v1/me/settings") == 2; }));
        f.settle();
        QCOMPARE(f.count("PUT", "/v1/me/profile"), 1); // the profile did not change
        const auto sent = nlohmann::json::parse(f.http.requestsTo("PUT", "/v1/me/settings").last().body.toStdString());
        QCOMPARE(js(sent["selectionActions"]), js(nlohmann::json(false)));
        QCOMPARE(js(sent["saveHistory"]), js(nlohmann::json(false)));

        f.account.setPaused(true);
        f.settings.setSaveHistory(true);
        f.scheduler.advance(5s);
        f.settle();
        QCOMPARE(f.count("PUT", "/v1/me/settings"), 2);
    }

    // "setting.changed" once per changed key, and only once the server took the settings.
    void changedSettingsAreReportedOnceAccepted()
    {
        AccountFixture f;
        f.storeToken(AccountFixture::tokenA);
        f.http.setFallback(AccountFixture::status(200));
        bool done = false;
        f.account.syncSettings([&] { done = true; });
        QVERIFY(f.pumpUntil([&] { return done; }));
        QCOMPARE(f.activity.pendingCount(), std::size_t(0)); // the first upload reports nothing

        f.defaults.set(Keys::showTips, false);
        f.defaults.set(Keys::appsOverrides, QVariantMap { { QStringLiteral("org.gnome.gedit"), false } });
        f.http.replyTo("PUT", "/v1/me/settings", AccountFixture::status(500));
        done = false;
        f.account.syncSettings([&] { done = true; });
        QVERIFY(f.pumpUntil([&] { return done; }));
        QCOMPARE(f.activity.pendingCount(), std::size_t(0));
        QVERIFY(f.log().contains(QStringLiteral("account: settings not saved (http(500))")));

        done = false;
        f.account.syncSettings([&] { done = true; });
        QVERIFY(f.pumpUntil([&] { return done; }));
        const auto events = f.queueFile();
        QCOMPARE(events.size(), std::size_t(2));
        QCOMPARE(js(events[0]["type"]), js(nlohmann::json("setting.changed")));
        QCOMPARE(js(events[0]["detail"]), js((nlohmann::json { { "key", "apps.overrides" } })));
        QCOMPARE(js(events[1]["detail"]), js((nlohmann::json { { "key", "showTips" }, { "value", "false" } })));
    }

    // Two uploads whose replies come back in the wrong order: only the latest upload's reply says what the
    // server holds, so each change is reported once, with the value the user set, and nothing is left to send.
    void onlyTheLatestSettingsUploadCounts()
    {
        AccountFixture f;
        f.storeToken(AccountFixture::tokenA);
        f.http.setFallback(AccountFixture::status(200));
        bool done = false;
        f.account.syncSettings([&] { done = true; });
        QVERIFY(f.pumpUntil([&] { return done; }));

        f.http.setRouteFallback("PUT", "/v1/me/settings", { 0, {}, ScriptedHttpServer::Response::Hang, {} });
        int finished = 0;
        f.settings.setSaveHistory(false);
        f.account.syncSettings([&] { ++finished; });
        f.settings.setSelectionActions(false);
        f.account.syncSettings([&] { ++finished; });
        QVERIFY(f.pumpUntil([&] { return f.http.waitingCount() == 2; }));
        const auto carrying = [](bool selectionActions) {
            return [selectionActions](const ScriptedHttpServer::Request& r) {
                return nlohmann::json::parse(r.body.toStdString())["selectionActions"] == selectionActions;
            };
        };
        QVERIFY(f.http.answerWaitingIf(carrying(false), 200, "{}"));
        QVERIFY(f.pumpUntil([&] { return finished == 1; }));
        QVERIFY(f.http.answerWaitingIf(carrying(true), 200, "{}"));
        QVERIFY(f.pumpUntil([&] { return finished == 2; }));

        const auto events = f.queueFile();
        QCOMPARE(events.size(), std::size_t(2));
        QCOMPARE(js(events[0]["detail"]), js((nlohmann::json { { "key", "saveHistory" }, { "value", "false" } })));
        QCOMPARE(js(events[1]["detail"]), js((nlohmann::json { { "key", "selectionActions" }, { "value", "false" } })));
        f.http.setRouteFallback("PUT", "/v1/me/settings", AccountFixture::status(200));
        done = false;
        f.account.syncSettings([&] { done = true; });
        QVERIFY(f.pumpUntil([&] { return done; }));
        QCOMPARE(f.count("PUT", "/v1/me/settings"), 3);
    }

    void rawSettingsAreConverted_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("sent");
        QTest::newRow("long text cut") << QVariant(QString(300, QLatin1Char('x')))
                                       << QString("\"%1\"").arg(QString(200, QLatin1Char('x')));
        QTest::newRow("whole seconds") << QVariant(1700000000.0) << "1700000000";
        QTest::newRow("fraction") << QVariant(1700000000.5) << "1700000000.5";
        QTest::newRow("Boolean") << QVariant(true) << "true";
        QTest::newRow("list left out") << QVariant(QVariantList { 1 }) << "";
    }
    void rawSettingsAreConverted()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, sent);
        AccountFixture f;
        f.defaults.set(Keys::memberSince, stored);
        const auto settings = f.account.currentSettings();
        QCOMPARE(settings.contains("memberSince") ? QString::fromStdString(settings["memberSince"].dump()) : QString(),
            sent);
        QVERIFY(settings.contains("openAtLogin"));
        QCOMPARE(js(settings["useGlass"]), js(nlohmann::json(true)));
    }

    void isActive_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("token");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("guideDone");
        QTest::addColumn<bool>("active");
        QTest::newRow("no server") << false << true << false << false << false << true;
        QTest::newRow("paused") << true << true << true << true << true << false;
        QTest::newRow("no token") << true << false << false << true << true << false;
        QTest::newRow("not signed in") << true << false << true << false << true << false;
        QTest::newRow("guide not done") << true << false << true << true << false << false;
        QTest::newRow("all set") << true << false << true << true << true << true;
    }
    void isActive()
    {
        QFETCH(bool, server);
        QFETCH(bool, paused);
        QFETCH(bool, token);
        QFETCH(bool, signedIn);
        QFETCH(bool, guideDone);
        QFETCH(bool, active);
        AccountFixture f(server);
        f.account.setPaused(paused);
        f.defaults.set(Keys::onboardingDone, guideDone);
        if (signedIn)
            f.defaults.set(Keys::accountProvider, QStringLiteral("google"));
        f.signIn.setServices(f.services());
        if (token)
            f.storeToken(AccountFixture::tokenA);
        f.account.start();
        f.settle();
        QCOMPARE(f.account.isActive(), active);
        QCOMPARE(f.account.needsSignIn(), server && !active);
    }
};

QTEST_GUILESS_MAIN(TestAccount)
#include "test_account.moc"
