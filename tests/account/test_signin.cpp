/*
 * Drives SignIn through whole sign-ins and sign-outs against a scripted local HTTP server, a
 * recorded browser and a scheduler that is moved by hand. SignInRun does the shared part: it
 * scripts the begin reply, starts a Google sign-up and pumps the event loop until the browser is
 * awaited or the attempt has ended. A callback carrying the right state and a code then leads to
 * the finish request, so a test has to script that reply beforehand. Outcomes are read from the
 * phase, the preferences, the stored token, the usage events, the recorded requests and the log.
 * PKCE, the provider list and the command line arguments are checked through static functions
 * alone.
 */
#include "account/texts.h"
#include "accountfixture.h"
#include "core/json.h"
#include "core/log.h"

#include <QTemporaryDir>
#include <QTest>

using namespace brevanto;
using namespace brevanto::test;
using namespace std::chrono_literals;

namespace {

using Phase = SignIn::Phase;

// One sign-in with Google over the local server, up to the browser.
struct SignInRun {
    AccountFixture& f;
    // Empty until the completion callback has run, which keeps a sign-in that is still going apart
    // from one that ended with false.
    std::optional<bool> result;

    // The completion callback captures this, so the run has to stay where it is, uncopied and
    // alive, until the sign-in it started has ended.
    explicit SignInRun(AccountFixture& fixture, const QByteArray& beginReply = {}) : f(fixture)
    {
        // The default reply names the local server's page and the state S1, which a callback has
        // to repeat to be accepted. An empty beginReply selects this default, so a test for a
        // reply without content passes "{}" instead.
        const QByteArray reply = beginReply.isEmpty()
            ? QByteArray(R"({"url":")") + f.http.baseAddress().toUtf8() + R"(/signin","state":"S1"})"
            : beginReply;
        f.http.replyTo("POST", "/v1/auth/google/begin", AccountFixture::status(200, reply));
        f.signIn.signIn(SignIn::Provider::Google, SignIn::Mode::Signup, [this](bool ok) { result = ok; });
        // Waits for either outcome: an unusable begin reply ends the sign-in with a result and
        // never gets as far as the browser.
        f.pumpUntil([this] { return result.has_value() || f.signIn.isWaitingForBrowser(); });
    }
    // The browser comes back; runs until the sign-in ends or has nothing more to do.
    void callback(const QString& query)
    {
        f.signIn.handleCallback(QUrl(QStringLiteral("brevanto://cb?") + query));
        // The bound of 300 ends the pumping for callbacks that leave the sign-in waiting, such as
        // one with a foreign state. The outcome isn't checked here, because both endings are valid
        // and the caller knows which one it expects.
        f.pumpUntil([this] { return result.has_value(); }, 300);
    }
    void finishWith(const QByteArray& finishReply)
    {
        // The reply has to be scripted before the callback, since handling the callback is what
        // sends the finish request.
        f.http.replyTo("POST", "/v1/auth/finish", AccountFixture::status(200, finishReply));
        callback(QStringLiteral("state=S1&code=C0DE"));
    }
};

// Compares whole names, so account.signed_in isn't mixed up with account.sign_in_started.
int count(const RecordingUsage& usage, const QString& name)
{
    return int(
        std::count_if(usage.events.begin(), usage.events.end(), [&](const UsageEvent& e) { return e.name == name; }));
}

} // namespace

class TestSignIn final : public QObject {
    Q_OBJECT

private slots:
    // Fixes both steps of PKCE. 32 random bytes are 256 bits, which at 6 bits a character need 43
    // characters of base64url without padding. The challenge is the SHA-256 of that verifier text,
    // not of the raw bytes, in the same encoding.
    void pkceMatchesTheStandardsExample()
    {
        const unsigned char bytes[] = { 116, 24, 223, 180, 151, 153, 224, 37, 79, 250, 96, 125, 216, 173, 187, 186, 22,
            212, 37, 77, 105, 214, 191, 240, 91, 88, 5, 88, 83, 132, 141, 121 };
        const QString verifier = SignIn::codeVerifier(QByteArray(reinterpret_cast<const char*>(bytes), 32));
        QCOMPARE(verifier, QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"));
        QCOMPARE(SignIn::codeChallenge(verifier), QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    }

    void providersReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("count");
        // Unknown names are dropped and the result has an order of its own: google, apple, x gives
        // Apple and then Google.
        QTest::newRow("both, any order") << QByteArray(R"({"providers":["google","apple","x"],"required":true})")
                                         << true << 2;
        // Neither an unknown name nor an entry that isn't text makes the reply unreadable; both
        // are skipped.
        QTest::newRow("unknown names") << QByteArray(R"({"providers":["github", 3]})") << true << 0;
        // An empty list alone says little: ok tells a readable reply that offers no provider from
        // one that couldn't be read.
        QTest::newRow("no providers") << QByteArray(R"({})") << true << 0;
        QTest::newRow("not an object") << QByteArray(R"(["apple"])") << false << 0;
        QTest::newRow("garbage") << QByteArray("<html>") << false << 0;
        // The nesting sits under a key other than providers and still makes the whole reply
        // unreadable. With maxNesting arrays inside the outer object the document is maxNesting +
        // 1 levels deep, one more than the bound.
        QTest::newRow("nested beyond the bound") << QByteArray(R"({"providers":["apple"],"x":)")
                + QByteArray(Json::maxNesting, '[') + QByteArray(Json::maxNesting, ']')
                + "}" << false << 0;
    }
    void providersReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        // Inside this test the fetched column hides the count() helper above.
        QFETCH(int, count);
        QTemporaryDir dir;
        // Set before parsing, so the log line of this row lands in a directory of its own and no
        // other row's line can be found there.
        Log::setPathForTesting(dir.filePath(QStringLiteral("debug.log")));
        bool parsed = false;
        const auto providers = SignIn::parseProviders(body, &parsed);
        QCOMPARE(parsed, ok);
        QCOMPARE(providers.size(), count);
        // Of the replies left unread, only the one nested too deep is said, as the network layer says it of
        // every other reply.
        QFile log(dir.filePath(QStringLiteral("debug.log")));
        // When nothing was logged there may be no file at all; open() then fails and said is
        // false, which is what the other rows expect.
        const bool said = log.open(QIODevice::ReadOnly)
            && log.readAll().contains(QStringLiteral("sign in: the providers reply is nested deeper than %1 levels; "
                                                     "the offered providers stay as they were")
                                          .arg(Json::maxNesting)
                                          .toUtf8());
        QCOMPARE(said, QByteArray(QTest::currentDataTag()) == "nested beyond the bound");
        if (count == 2)
            QCOMPARE(providers, (QList<SignIn::Provider> { SignIn::Provider::Apple, SignIn::Provider::Google }));
    }

    void identityComesFromThePreferences()
    {
        AccountFixture f;
        QVERIFY(!f.signIn.isSignedIn());
        f.defaults.set(Keys::accountProvider, QStringLiteral("google"));
        // The stored provider is read in setServices(), so calling it again after changing the
        // preference shows what a fresh start would find.
        f.signIn.setServices(f.services());
        QCOMPARE(f.signIn.provider(), SignIn::Provider::Google);
        QVERIFY(!f.signIn.email());
        f.signIn.forget();
        QVERIFY(!f.defaults.contains(Keys::accountProvider));
        // Reading the preferences once more shows that forget() removed the identity for good and
        // not just from memory.
        f.signIn.setServices(f.services());
        QVERIFY(!f.signIn.isSignedIn());
    }

    // The begin request: the stored user token, else the app token; a challenge the finish's verifier matches.
    void beginAndFinishCarryWhatTheyShould()
    {
        AccountFixture f;
        f.defaults.set(QStringLiteral("RewriteServerToken"), QStringLiteral("app-token"));
        SignInRun run(f);
        QVERIFY(f.signIn.isWaitingForBrowser());
        QCOMPARE(f.signIn.phase(), (Phase { Phase::Signing, SignIn::Provider::Google, {} }));
        QCOMPARE(f.browser.opened, QList<QUrl> { QUrl(f.http.baseAddress() + QStringLiteral("/signin")) });
        const auto begin = f.http.requestsTo("POST", "/v1/auth/google/begin").first();
        QCOMPARE(begin.headers.value("authorization"), QByteArray("Bearer app-token"));
        const auto beginBody = nlohmann::json::parse(begin.body.toStdString());
        QCOMPARE(js(beginBody["mode"]), js(nlohmann::json("signup")));
        run.finishWith(R"({"token":"token-A-5ecret","userId":"0b1c2d3e-0000-4000-8000-000000000001"})");
        QCOMPARE(run.result, true);
        const auto finish = f.http.requestsTo("POST", "/v1/auth/finish").first();
        // The finish request goes out without an Authorization header although an app token is
        // configured. Its body carries the code and the verifier instead.
        QVERIFY(!finish.headers.contains("authorization"));
        const auto finishBody = nlohmann::json::parse(finish.body.toStdString());
        QCOMPARE(js(finishBody["code"]), js(nlohmann::json("C0DE")));
        const QString verifier = QString::fromStdString(finishBody["verifier"].get<std::string>());
        QCOMPARE(verifier.size(), 43);
        // Ties the two requests together: a verifier made anew for the finish would also have 43
        // characters, but it wouldn't hash to the challenge sent with the begin.
        QCOMPARE(SignIn::codeChallenge(verifier).toStdString(), beginBody["challenge"].get<std::string>());
        QCOMPARE(f.storedToken(), AccountFixture::tokenA);
        QCOMPARE(f.defaults.string(Keys::accountProvider), QStringLiteral("google"));
        // The account is bound under the userId of the finish reply.
        QCOMPARE(f.boundAccounts, QStringList { QStringLiteral("0b1c2d3e-0000-4000-8000-000000000001") });
        QCOMPARE(count(f.usage, QStringLiteral("account.signed_in")), 1);
        // Nothing secret reaches the log.
        const QString log = f.log();
        // The code, the verifier and the state count as secrets here, as the token does. The
        // search is for plain substrings, so new log text must not contain even S1 by chance.
        for (const QString& secret : { AccountFixture::tokenA, QStringLiteral("C0DE"), verifier, QStringLiteral("S1") })
            QVERIFY2(!log.contains(secret), qPrintable(secret));

        // With a stored user token, a new sign-in begins with it.
        SignInRun again(f);
        // The server has recorded both begin requests, and last() picks the second run's. The user
        // token stored by the first sign-in now goes before the app token, which is still in the
        // preferences.
        QCOMPARE(f.http.requestsTo("POST", "/v1/auth/google/begin").last().headers.value("authorization"),
            AccountFixture::bearer(AccountFixture::tokenA));
    }

    // What the browser hands back, and what it does to a waiting sign-in.
    void callbacks_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<int>("phase");
        // Left empty where the callback must not lead to a failure event.
        QTest::addColumn<QString>("event");
        QTest::newRow("another sign-in's state") << "state=S2&code=X" << true << int(Phase::Signing) << "";
        // The state is judged before the error: with S2 the cancellation is ignored and the
        // sign-in goes on waiting, while the same error with S1 ends it.
        QTest::newRow("another state with an error") << "state=S2&error=cancelled" << true << int(Phase::Signing) << "";
        QTest::newRow("empty state") << "state=&code=X" << true << int(Phase::Signing) << "";
        // A cancellation is no failure: it goes back to Idle without an event or a message.
        QTest::newRow("cancelled") << "state=S1&error=cancelled" << false << int(Phase::Idle) << "";
        // A missing account has a phase and an event of its own, apart from the general failure.
        QTest::newRow("no account") << "state=S1&error=no_account" << false << int(Phase::NoAccount)
                                    << "account.login_no_account";
        QTest::newRow("other error") << "state=S1&error=denied" << false << int(Phase::Failed)
                                     << "account.sign_in_failed";
        QTest::newRow("no code") << "state=S1" << false << int(Phase::Failed) << "account.sign_in_failed";
    }
    void callbacks()
    {
        QFETCH(QString, query);
        QFETCH(bool, waiting);
        QFETCH(int, phase);
        QFETCH(QString, event);
        AccountFixture f;
        SignInRun run(f);
        run.callback(query);
        QCOMPARE(f.signIn.isWaitingForBrowser(), waiting);
        QCOMPARE(int(f.signIn.phase().kind), phase);
        // A callback either leaves the sign-in waiting with no result or ends it with one; there
        // is no state between the two.
        QCOMPARE(run.result.has_value(), !waiting);
        if (phase == Phase::Failed)
            QCOMPARE(f.signIn.phase().message, AccountTexts::signInFailed);
        // Adding up both failure events catches a wrong one sent beside the right one. For
        // no_account the sum must be 1 and account.login_no_account must be 1, which leaves 0 for
        // account.sign_in_failed.
        const int failures = count(f.usage, QStringLiteral("account.sign_in_failed"))
            + count(f.usage, QStringLiteral("account.login_no_account"));
        QCOMPARE(failures, event.isEmpty() ? 0 : 1);
        if (!event.isEmpty())
            QCOMPARE(count(f.usage, event), 1);
        QCOMPARE(f.log().contains(QStringLiteral("sign in didn't finish")), phase == Phase::Failed);
        // None of these callbacks may start the token exchange, not even the one with the right
        // state, which lacks a code.
        QCOMPARE(f.count("POST", "/v1/auth/finish"), 0);
    }

    void aCallbackCountsOnceAndOnlyWhileWaiting()
    {
        AccountFixture f;
        // No sign-in has started, so there is no state to match and the callback changes nothing.
        f.signIn.handleCallback(QUrl(QStringLiteral("brevanto://cb?state=S1&code=X")));
        QCOMPARE(f.signIn.phase().kind, Phase::Idle);
        SignInRun run(f);
        run.finishWith(R"({"token":"token-A-5ecret"})");
        QCOMPARE(run.result, true);
        // The state was right a moment ago but is used up: a late error with S1 must not undo the
        // finished sign-in or start a second exchange.
        run.callback(QStringLiteral("state=S1&error=denied"));
        QCOMPARE(f.signIn.phase().kind, Phase::Idle);
        QVERIFY(f.signIn.isSignedIn());
        QCOMPARE(f.count("POST", "/v1/auth/finish"), 1);
    }

    void cancelAndTimeOutEndAsCancelled()
    {
        AccountFixture f;
        SignInRun run(f);
        f.signIn.cancel();
        // Checked without pumping the event loop, so the completion callback has to run inside
        // cancel().
        QCOMPARE(run.result, false);
        QCOMPARE(f.signIn.phase().kind, Phase::Idle);

        // A new sign-in on the same fixture shows that the cancelled one left nothing behind that
        // would refuse it.
        SignInRun late(f);
        QVERIFY(f.signIn.isWaitingForBrowser());
        // Stops one second short of the limit and then moves onto it, so the sign-in has to end at
        // browserTimeout exactly. The scheduler is moved by hand, so the test doesn't sit through
        // that time.
        f.scheduler.advance(SignIn::browserTimeout - 1s);
        QVERIFY(!late.result);
        f.scheduler.advance(1s);
        QCOMPARE(late.result, false);
        QCOMPARE(f.signIn.phase().kind, Phase::Idle);
        // Covers both runs: neither cancelling nor letting the time run out counts as a failure.
        QCOMPARE(count(f.usage, QStringLiteral("account.sign_in_failed")), 0);
    }

    void aSecondSignInIsRefusedWhileOneRuns()
    {
        AccountFixture f;
        SignInRun run(f);
        std::optional<bool> second;
        f.signIn.signIn(SignIn::Provider::Apple, SignIn::Mode::Login, [&](bool ok) { second = ok; });
        // The refusal is reported at once through the second caller's own callback. The running
        // sign-in keeps its provider, and no second start is counted.
        QCOMPARE(second, false);
        QCOMPARE(count(f.usage, QStringLiteral("account.sign_in_started")), 1);
        QVERIFY(f.signIn.isSigning(SignIn::Provider::Google));
    }

    // A begin reply the sign-in cannot trust ends it before any page opens.
    void unusableBeginReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("no state") << QByteArray("{\"url\":\"https://example.com/p\"}");
        QTest::newRow("empty state") << QByteArray("{\"url\":\"https://example.com/p\",\"state\":\"\"}");
        QTest::newRow("url not text") << QByteArray(R"({"url":5,"state":"S1"})");
        // The browser would be told to open this address, so a scheme such as file has to be
        // refused beforehand.
        QTest::newRow("not https") << QByteArray("{\"url\":\"file:///etc/passwd\",\"state\":\"S1\"}");
        // The scheme alone doesn't decide: the fixture's own server is reached over http in the
        // other tests, but example.com has to use https.
        QTest::newRow("plain http elsewhere") << QByteArray("{\"url\":\"http://example.com/p\",\"state\":\"S1\"}");
        QTest::newRow("empty") << QByteArray("{}");
    }
    void unusableBeginReplies()
    {
        QFETCH(QByteArray, reply);
        AccountFixture f;
        SignInRun run(f, reply);
        // The constructor of the run has already pumped until the result, so no callback is needed
        // to end this sign-in.
        QCOMPARE(run.result, false);
        QVERIFY(f.browser.opened.isEmpty());
        QCOMPARE(f.signIn.phase(), (Phase { Phase::Failed, SignIn::Provider::Google, AccountTexts::signInFailed }));
        QCOMPARE(count(f.usage, QStringLiteral("account.sign_in_failed")), 1);
    }

    void finishReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // The profile name in the preferences before the sign-in; profileName is the one expected
        // after it.
        QTest::addColumn<QString>("localName");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("profileName");
        // True only where an accepted reply also names a userId.
        QTest::addColumn<bool>("bound");
        QTest::newRow("empty token") << QByteArray(R"({"token":""})") << "" << false << ""
                                     << "" << false;
        // An identity counts only when its provider is the one signed in with. After a Google
        // sign-in Apple's address and its privateEmail flag are ignored, yet the sign-in itself
        // succeeds without an email.
        QTest::newRow("other provider's identity")
            << QByteArray(R"({"token":"t","identities":[{"provider":"apple","email":"a@x","privateEmail":true}]})")
            << "" << true << ""
            << "" << false;
        QTest::newRow("own identity") << QByteArray(
            R"({"token":"t","identities":[{"provider":"google","email":"g@x"}],"userId":"0b1c2d3e-0000-4000-8000-000000000001"})")
                                      << "" << true << "g@x"
                                      << "" << true;
        // The server's name wins for a new user, even over a local one: Ann becomes Bob. For a
        // returning user it only fills a gap, so Ann stays but a missing name becomes Bob.
        QTest::newRow("new user takes the server's name")
            << QByteArray(R"({"token":"t","isNewUser":true,"profile":{"name":"Bob"}})") << "Ann" << true << ""
            << "Bob" << false;
        QTest::newRow("returning user keeps theirs")
            << QByteArray(R"({"token":"t","isNewUser":false,"profile":{"name":"Bob"}})") << "Ann" << true << ""
            << "Ann" << false;
        QTest::newRow("returning user without a name")
            << QByteArray(R"({"token":"t","profile":{"name":"Bob"}})") << "" << true << ""
            << "Bob" << false;
        // Even for a new user an empty server name must not wipe the local one.
        QTest::newRow("empty name changes nothing")
            << QByteArray(R"({"token":"t","isNewUser":true,"profile":{"name":""}})") << "Ann" << true << ""
            << "Ann" << false;
        // The token goes into a header of every later request: only a short printable one is kept.
        QTest::newRow("token with a line break")
            << QByteArray(R"({"token":"t\r\nX-Other: 1","userId":"0b1c2d3e-0000-4000-8000-000000000001"})") << ""
            << false << ""
            << "" << false;
        // One character over the limit, the shortest token that has to be refused for its length.
        QTest::newRow("token too long") << QByteArray(R"({"token":")") + QByteArray(Account::maxTokenLength + 1, 't')
                + QByteArray(R"("})") << ""
                                        << false << ""
                                        << "" << false;
    }
    void finishReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, localName);
        QFETCH(bool, signedIn);
        QFETCH(QString, email);
        QFETCH(QString, profileName);
        QFETCH(bool, bound);
        AccountFixture f;
        // Having no local name is set up as a missing key, not as a stored empty string.
        if (!localName.isEmpty())
            f.defaults.set(Keys::profileName, localName);
        SignInRun run(f);
        run.finishWith(reply);
        QCOMPARE(run.result, signedIn);
        QCOMPARE(f.signIn.isSignedIn(), signedIn);
        QCOMPARE(f.signIn.email().value_or(QString()), email);
        // Holds for all rows, including the one whose Apple identity is marked private.
        QVERIFY(!f.signIn.privateEmail());
        QCOMPARE(f.defaults.string(Keys::profileName).value_or(QString()), profileName);
        // The token with a line break comes with a userId, so this also shows that nothing is
        // bound for a refused token.
        QCOMPARE(f.boundAccounts.size(), bound ? 1 : 0);
        QCOMPARE(f.storedToken().has_value(), signedIn);
    }

    // A token the keyring cannot keep gives no half sign-in.
    void aTokenThatCannotBeKeptFailsTheSignIn()
    {
        AccountFixture f;
        // The exchange itself succeeds here and only the saving fails, so this has to be set
        // before the finish reply is handled.
        f.store.refuseSaves = true;
        // Paused beforehand so that the last checks can tell whether the failed sign-in resumed
        // the account, as a successful one does.
        f.account.setPaused(true);
        SignInRun run(f);
        run.finishWith(R"({"token":"token-A-5ecret","userId":"0b1c2d3e-0000-4000-8000-000000000001"})");
        QCOMPARE(run.result, false);
        // The message names the keyring as the cause, unlike the general one used when a request
        // or reply fails.
        QCOMPARE(f.signIn.phase(), (Phase { Phase::Failed, SignIn::Provider::Google, AccountTexts::noKeyring }));
        QVERIFY(!f.signIn.isSignedIn());
        QVERIFY(!f.defaults.contains(Keys::accountProvider));
        QVERIFY(f.boundAccounts.isEmpty());
        QVERIFY(f.account.isPaused());
        QVERIFY(f.log().contains(QStringLiteral("sign in didn't finish: couldn't store the token")));
    }

    void signingInResumesAPausedAccount()
    {
        AccountFixture f;
        // Sign-out leaves the account paused, so without this step back a user who signs in again
        // would stay paused.
        f.account.setPaused(true);
        SignInRun run(f);
        run.finishWith(R"({"token":"token-A-5ecret"})");
        QCOMPARE(run.result, true);
        QVERIFY(!f.account.isPaused());
    }

    // Sign-out uploads the outgoing account's events with its own token and drops what is left: none of
    // them is ever sent under the next account's token.
    void signOutKeepsEachAccountsEventsApart_data()
    {
        QTest::addColumn<bool>("serverUp");
        QTest::newRow("server takes them") << true;
        QTest::newRow("server down") << false;
    }
    void signOutKeepsEachAccountsEventsApart()
    {
        QFETCH(bool, serverUp);
        AccountFixture f;
        f.signedInAs(AccountFixture::tokenA);
        for (int i = 0; i < 3; ++i)
            f.activity.record({ .name = QStringLiteral("a.event") });
        if (serverUp)
            f.http.setRouteFallback("POST", "/v1/events", AccountFixture::status(202));
        else
            f.http.setRouteFallback("POST", "/v1/events", AccountFixture::status(503));
        bool done = false;
        f.signIn.signOut([&] { done = true; });
        // Waits for the callback and for the token's removal, without relying on which of them
        // comes first.
        QVERIFY(f.pumpUntil([&] { return done && !f.storedToken(); }));
        QVERIFY(!f.signIn.isSignedIn());
        QVERIFY(f.account.isPaused());
        QCOMPARE(f.signedOutCalls, 1);
        // The server is told of the sign-out only after the event upload, so once this request is
        // in, the upload can be checked without further waiting.
        QVERIFY(f.pumpUntil([&] { return f.count("POST", "/v1/auth/signout") == 1; }));
        QCOMPARE(f.http.requestsTo("POST", "/v1/auth/signout").first().headers.value("authorization"),
            AccountFixture::bearer(AccountFixture::tokenA));
        // Zero after a 503 as well: events the server didn't take are dropped, and the single
        // upload checked next shows that they weren't sent again.
        QCOMPARE(f.activity.pendingCount(), std::size_t(0));
        const auto firstUpload = f.http.requestsTo("POST", "/v1/events");
        QCOMPARE(firstUpload.size(), 1);
        QCOMPARE(firstUpload.first().headers.value("authorization"), AccountFixture::bearer(AccountFixture::tokenA));
        // The sign-out event belongs to the account that leaves.
        QVERIFY(firstUpload.first().body.contains("account.signed_out"));

        // B signs in; whatever goes up now goes under B and holds nothing of A.
        f.http.setRouteFallback("POST", "/v1/events", AccountFixture::status(202));
        f.http.setRouteFallback("PUT", "/v1/me/profile", AccountFixture::status(200));
        f.http.setRouteFallback("PUT", "/v1/me/settings", AccountFixture::status(200));
        SignInRun run(f);
        run.finishWith(R"({"token":"token-B-5ecret"})");
        QCOMPARE(run.result, true);
        f.activity.record({ .name = QStringLiteral("b.event") });
        f.activity.flush();
        QVERIFY(f.pumpUntil([&] { return f.activity.pendingCount() == 0; }));
        for (const auto& request : f.http.requestsTo("POST", "/v1/events")) {
            // The list still holds the upload from before, which carries A's events under A's
            // token and is passed over. Only requests under B's token must be free of them.
            if (request.headers.value("authorization") == AccountFixture::bearer(AccountFixture::tokenB))
                QVERIFY(!request.body.contains("a.event") && !request.body.contains("account.signed_out"));
        }
    }

    // Sign-out happens on this computer at once, whatever the server does; the server hears of it in the
    // background, after the leaving account's events, under that account's token. A sign-out asked for
    // meanwhile joins the running one.
    void signOutDoesNotWaitForTheServer()
    {
        AccountFixture f;
        f.signedInAs(AccountFixture::tokenA);
        f.activity.record({ .name = QStringLiteral("a.event") });
        // Requests without a scripted reply now hang, so the sign-out has to complete on this
        // computer without an answer.
        f.http.setFallback({ 0, {}, ScriptedHttpServer::Response::Hang, {} });
        int done = 0;
        f.signIn.signOut([&] { ++done; });
        f.signIn.signOut([&] { ++done; });
        // Checked before the event loop runs again: the identity is gone when signOut() returns,
        // while the token's removal and the callbacks are waited for below.
        QVERIFY(!f.signIn.isSignedIn());
        QVERIFY(f.pumpUntil([&] { return done == 2 && !f.storedToken(); }));
        QVERIFY(!f.defaults.contains(Keys::accountProvider));
        QVERIFY(f.account.isPaused());
        // Two calls give two callbacks but a single sign-out: one notification and one usage
        // event.
        QCOMPARE(f.signedOutCalls, 1);
        QCOMPARE(count(f.usage, QStringLiteral("account.signed_out")), 1);

        QVERIFY(f.pumpUntil([&] { return f.count("POST", "/v1/events") == 1; }));
        // The sign-out request waits for the answer to the event upload. While that hangs none is
        // sent, and answering it with 202 lets the request go.
        QCOMPARE(f.count("POST", "/v1/auth/signout"), 0);
        f.http.answerWaiting(202, "{}");
        QVERIFY(f.pumpUntil([&] { return f.count("POST", "/v1/auth/signout") == 1; }));
        // The token has already left the store by now, so the request has to carry a copy taken
        // before the removal.
        QCOMPARE(f.http.requestsTo("POST", "/v1/auth/signout").first().headers.value("authorization"),
            AccountFixture::bearer(AccountFixture::tokenA));
    }

    // The token exchange ends by its deadline whatever the server does: the sign-in fails with its message and
    // its buttons come back.
    void aStalledTokenExchangeEndsByItsDeadline_data()
    {
        QTest::addColumn<bool>("trickle");
        QTest::newRow("silent") << false;
        QTest::newRow("a byte every 20 ms") << true;
    }
    void aStalledTokenExchangeEndsByItsDeadline()
    {
        QFETCH(bool, trickle);
        AccountFixture f;
        SignInRun run(f);
        // 5000 bytes at one every 20 ms take 100 seconds. The connection is never silent for long,
        // so a limit on silence wouldn't end the exchange; one on its whole duration has to.
        if (trickle)
            f.http.replyTo("POST", "/v1/auth/finish", { .body = QByteArray(5000, ' '), .trickleMs = 20 });
        else
            f.http.replyTo("POST", "/v1/auth/finish", { 0, {}, ScriptedHttpServer::Response::Hang, {} });
        run.callback(QStringLiteral("state=S1&code=C0DE"));
        // The request has to have reached the server before the scheduler is moved, or its
        // deadline might not be running yet.
        QVERIFY(f.pumpUntil([&] { return f.count("POST", "/v1/auth/finish") == 1; }));
        QVERIFY(f.signIn.isBusy());
        f.scheduler.advance(HttpRequest::defaultDeadline);
        QVERIFY(f.pumpUntil([&] { return run.result.has_value(); }));
        QCOMPARE(run.result, false);
        QVERIFY(!f.signIn.isBusy());
        QCOMPARE(f.signIn.phase(), (Phase { Phase::Failed, SignIn::Provider::Google, AccountTexts::signInFailed }));
        // The line break in the expected text shows that the log entry ends after the word network
        // and adds no further detail.
        QVERIFY(f.log().contains(QStringLiteral("sign in didn't finish: network\n")));
        QVERIFY(!f.storedToken());
    }

    void signOutWithoutATokenStillSignsOut()
    {
        AccountFixture f;
        bool done = false;
        f.signIn.signOut([&] { done = true; });
        QVERIFY(f.pumpUntil([&] { return done; }));
        // Without a token there is no sign-out to tell the server about, but the local part still
        // runs: the callback, the usage event and the notification.
        QCOMPARE(f.count("POST", "/v1/auth/signout"), 0);
        // A sign-out without a known provider is reported as "?". The sign-out event has to be the
        // last one recorded for back() to find it.
        QCOMPARE(f.usage.events.back().detail.value(QStringLiteral("provider")), QStringLiteral("?"));
        QCOMPARE(f.signedOutCalls, 1);
    }

    void callbackArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("callback");
        QTest::newRow("one callback") << QStringList { "brevanto://cb?state=a&code=b" } << true;
        QTest::newRow("nothing") << QStringList {} << false;
        QTest::newRow("another scheme") << QStringList { "https://example.com" } << false;
        // A callback counts only as the sole argument. With --window beside it, the same address
        // is not taken as one.
        QTest::newRow("callback and more") << QStringList { "brevanto://cb?state=a", "--window" } << false;
    }
    void callbackArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, callback);
        // Only the form of the arguments is judged here. Whether state and code fit a waiting
        // sign-in is left to handleCallback().
        QCOMPARE(SignIn::callbackIn(arguments).has_value(), callback);
    }
};

// No GUI application is needed, since the fixture's browser only records the addresses it is
// given.
QTEST_GUILESS_MAIN(TestSignIn)
#include "test_signin.moc"
