#include "core/defaults.h"
#include "core/log.h"
#include "core/scheduler.h"
#include "platform/linux/secretstore_libsecret.h"
#include "rewrite/rewriter.h"
#include "rewrite/rewritetexts.h"
#include "scriptedhttpserver.h"
#include "settings/keychain.h"
#include "waitforanswer.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace brevanto;

// The rewriter as the application runs it without a product server: the test key from the real Secret
// Service, real timers, QNetworkAccessManager, against a local HTTP server.
class TestRewriterIntegration : public QObject {
    Q_OBJECT
private slots:
    void testPathOverTheRealBackends()
    {
        QTemporaryDir dir;
        Log::setPathForTesting(dir.filePath("debug.log"));
        LibsecretStore store;
        Keychain keychain(store);
        const QString key = QStringLiteral("integration-key-5ecret");
        QCOMPARE(test::waitForAnswer<bool>([&](auto done) { keychain.setTestKey(key, done); }), std::optional(true));
        QCOMPARE(test::waitForAnswer<std::optional<QString>>([&](auto done) { keychain.testKey(done); }),
            std::optional(std::optional<QString>(key)));

        Defaults defaults(dir.path(), Defaults::appDomain);
        test::ScriptedHttpServer http;
        defaults.set(Rewriter::testBaseURLKey, http.baseAddress());
        QtScheduler scheduler;
        Rewriter rewriter(scheduler, keychain, defaults);

        const auto run = [&](const QString& text, RewriteTone tone) {
            std::optional<RewriteOutcome> outcome;
            rewriter.rewrite(text, tone, false, [&](RewriteOutcome o) { outcome = std::move(o); });
            const QDeadlineTimer deadline(15000);
            while (!outcome && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            return outcome;
        };

        http.reply(200, R"({"candidates":[{"content":{"parts":[{"text":"Tone: Warm\nThank you so much!"}]}}]})");
        auto outcome = run(QStringLiteral("thanks"), RewriteTone::Auto);
        QVERIFY(outcome);
        const auto* result = std::get_if<RewriteResult>(&*outcome);
        QVERIFY(result);
        QCOMPARE(result->text, QStringLiteral("Thank you so much!"));
        QCOMPARE(result->tone, RewriteTone(RewriteTone::Warm));
        QCOMPARE(http.requests.size(), 1);
        QCOMPARE(http.requests[0].headers.value("x-goog-api-key"), key.toUtf8());

        // A silent server ends in the connect sentence once the (shortened) time-out passes.
        rewriter.setTimeout(std::chrono::milliseconds(300));
        http.hang();
        outcome = run(QStringLiteral("hello"), RewriteTone::Warm);
        QVERIFY(outcome);
        QCOMPARE(std::get<RewriteError>(*outcome).errorDescription(), RewriteTexts::cannotConnect);

        QCOMPARE(test::waitForAnswer<bool>([&](auto done) { keychain.setTestKey({}, done); }), std::optional(true));
        const auto deleted = test::waitForAnswer<std::optional<QString>>([&](auto done) { keychain.testKey(done); });
        QVERIFY(deleted);
        QCOMPARE(deleted->value_or(QStringLiteral("<none>")), QStringLiteral("<none>"));
        outcome = run(QStringLiteral("hello"), RewriteTone::Warm);
        QCOMPARE(std::get<RewriteError>(*outcome).errorDescription(), RewriteTexts::needsServer);

        QFile log(dir.filePath("debug.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY(text.contains(QString::fromUtf8("rewrite (test): 6 \u2192 18 chars, tone auto \u2192 warm")));
        QVERIFY(!text.contains(key));
        QVERIFY(!text.contains(QStringLiteral("Thank you")));
    }
};

QTEST_GUILESS_MAIN(TestRewriterIntegration)
#include "test_rewriter_real.moc"
