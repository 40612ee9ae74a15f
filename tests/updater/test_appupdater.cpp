#include "core/json.h"
#include "core/log.h"
#include "recordingnotifier.h"
#include "recordingusage.h"
#include "scriptedhttpserver.h"
#include "updater/appupdater.h"
#include "updater/texts.h"
#include "virtualscheduler.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/evp.h>

using namespace brevanto;

namespace {

// An Ed25519 key pair made for the test.
struct KeyPair {
    KeyPair()
    {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &key);
        EVP_PKEY_CTX_free(ctx);
    }
    ~KeyPair() { EVP_PKEY_free(key); }
    QString publicKey() const
    {
        unsigned char raw[32];
        size_t size = sizeof raw;
        EVP_PKEY_get_raw_public_key(key, raw, &size);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), int(size)).toBase64());
    }
    QByteArray sign(const QByteArray& message) const
    {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        unsigned char sig[64];
        size_t size = sizeof sig;
        EVP_DigestSign(
            ctx, sig, &size, reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()));
        EVP_MD_CTX_free(ctx);
        return QByteArray(reinterpret_cast<const char*>(sig), int(size));
    }
    EVP_PKEY* key = nullptr;
};

QByteArray feed(const QByteArray& payload, const QByteArray& signature)
{
    return QJsonDocument(QJsonObject { { "payload", QString::fromLatin1(payload.toBase64()) },
                             { "signature", QString::fromLatin1(signature.toBase64()) } })
        .toJson(QJsonDocument::Compact);
}

QByteArray payload(const QString& version)
{
    return QJsonDocument(QJsonObject { { "version", version }, { "page", "https://brevanto.example/download" },
                             { "notes", "Faster bubbles." } })
        .toJson(QJsonDocument::Compact);
}

// The feed's address on a local server.
QString feedUrl(const test::ScriptedHttpServer& server)
{
    return server.baseAddress() + QStringLiteral("/feed.json");
}

} // namespace

class TestAppUpdater : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<AppUpdater> makeUpdater(
        const QString& feedUrl, const QString& key, const QString& version = "1.2.0")
    {
        return std::make_unique<AppUpdater>(
            AppUpdater::Configuration { feedUrl, key, version }, m_scheduler, m_usage, m_notifier, m_network);
    }
    QString lastLogLine() const
    {
        QFile file(m_dir->filePath("debug.log"));
        file.open(QIODevice::ReadOnly);
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        return QString::fromUtf8(lines.last()).section(QLatin1Char(' '), 2);
    }
    void runCheck(AppUpdater& updater)
    {
        QVERIFY(updater.controller());
        QSignalSpy done(updater.controller(), &UpdateChecker::checkFinished);
        updater.checkForUpdates();
        QVERIFY(done.wait(10000));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    test::VirtualScheduler m_scheduler;
    test::RecordingUsage m_usage;
    test::RecordingNotifier m_notifier;
    QNetworkAccessManager m_network;
    KeyPair m_keys;

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        Log::setPathForTesting(m_dir->filePath("debug.log"));
        m_usage.events.clear();
        m_notifier.calls.clear();
    }

    void verify_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("expected"); // a version, or the error text
        KeyPair other;
        const QByteArray good = payload("2.0.0");
        QByteArray tampered = good;
        tampered.replace("2.0.0", "9.0.0");
        QTest::newRow("signed") << feed(good, m_keys.sign(good)) << "2.0.0";
        QTest::newRow("tampered payload") << feed(tampered, m_keys.sign(good)) << UpdaterTexts::feedBadSignature;
        QTest::newRow("other key") << feed(good, other.sign(good)) << UpdaterTexts::feedBadSignature;
        QTest::newRow("short signature") << feed(good, m_keys.sign(good).left(63)) << UpdaterTexts::feedBadSignature;
        QTest::newRow("not json") << QByteArray("<rss/>") << UpdaterTexts::feedUnreadable;
        QTest::newRow("signature not base64")
            << QByteArray(R"({"payload":"e30=","signature":"!!"})") << UpdaterTexts::feedUnreadable;
        const QByteArray noVersion = R"({"page":"https://x.example"})";
        QTest::newRow("signed but no version")
            << feed(noVersion, m_keys.sign(noVersion)) << UpdaterTexts::feedUnreadable;
        const QByteArray badVersion = R"({"version":"2.0; rm -rf"})";
        QTest::newRow("signed odd version")
            << feed(badVersion, m_keys.sign(badVersion)) << UpdaterTexts::feedUnreadable;
        const auto deep = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
        const QByteArray deepestAllowed = R"({"version":"2.0.0","x":)" + deep(Json::maxNesting - 1) + "}";
        QTest::newRow("signed, nested as deep as allowed")
            << feed(deepestAllowed, m_keys.sign(deepestAllowed)) << "2.0.0";
        const QByteArray tooDeep = R"({"version":"2.0.0","x":)" + deep(Json::maxNesting) + "}";
        QTest::newRow("signed, nested one level deeper")
            << feed(tooDeep, m_keys.sign(tooDeep)) << UpdaterTexts::feedUnreadable;
        QByteArray deepOutside = feed(good, m_keys.sign(good));
        deepOutside.insert(deepOutside.lastIndexOf('}'), ",\"x\":" + deep(Json::maxNesting));
        QTest::newRow("nested one level deeper beside the signature") << deepOutside << UpdaterTexts::feedUnreadable;
    }
    void verify()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, expected);
        const UpdateFeed::Result result = UpdateFeed::verify(document, m_keys.publicKey());
        QCOMPARE(result.info ? result.info->version : result.error, expected);
    }

    void verifyRejectsABadKeyAndUnsafePage()
    {
        const QByteArray good = payload("2.0.0");
        QCOMPARE(UpdateFeed::verify(feed(good, m_keys.sign(good)), "c2hvcnQ=").error, UpdaterTexts::feedBadKey);
        const QByteArray plainPage = R"({"version":"2.0","page":"http://x.example/get"})";
        const auto result = UpdateFeed::verify(feed(plainPage, m_keys.sign(plainPage)), m_keys.publicKey());
        QVERIFY(result.info);
        QVERIFY(result.info->page.isEmpty());
    }

    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("numeric parts") << "1.10"
                                       << "1.9" << 1;
        QTest::newRow("missing part is zero") << "1.2"
                                              << "1.2.0" << 0;
        QTest::newRow("older") << "0.9.9"
                               << "1.0" << -1;
    }
    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(UpdateFeed::compareVersions(a, b), expected);
    }

    void startDecidesWhetherUpdatesAreOn_data()
    {
        QTest::addColumn<QString>("feedUrl");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("logLine");
        const QString https = "https://updates.brevanto.example/feed.json";
        QTest::newRow("no key") << https << "" << false << UpdaterTexts::updatesOffNoKey;
        QTest::newRow("blank key") << https << " \t  " << false << UpdaterTexts::updatesOffNoKey;
        QTest::newRow("padded key") << https << "  a2V5\t" << true << UpdaterTexts::updatesOn;
        QTest::newRow("no feed") << ""
                                 << "a2V5" << false << UpdaterTexts::updatesOffNoFeed;
        QTest::newRow("plain http feed") << "http://updates.example/feed"
                                         << "a2V5" << false << UpdaterTexts::updatesOffInsecureFeed;
        QTest::newRow("loopback http feed") << "http://127.0.0.1:9/feed"
                                            << "a2V5" << true << UpdaterTexts::updatesOn;
    }
    void startDecidesWhetherUpdatesAreOn()
    {
        QFETCH(QString, feedUrl);
        QFETCH(QString, key);
        QFETCH(bool, available);
        QFETCH(QString, logLine);
        auto updater = makeUpdater(feedUrl, key);
        QVERIFY(!updater->isAvailable());
        updater->start();
        QCOMPARE(updater->isAvailable(), available);
        QCOMPARE(lastLogLine(), logLine);
    }

    void checkWithUpdatesOffOnlyRecords()
    {
        auto updater = makeUpdater("https://updates.example/feed", "   ");
        updater->start();
        updater->checkForUpdates();
        QCOMPARE(m_usage.names(), QStringList { "update.check_requested" });
        QVERIFY(m_notifier.calls.isEmpty());
    }

    void userCheckReportsEveryOutcome_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("tamper");
        QTest::addColumn<QString>("expected");
        QTest::newRow("newer") << 200 << "1.3.0" << false << "available 1.3.0";
        QTest::newRow("same") << 200 << "1.2.0" << false << "up to date 1.2.0";
        QTest::newRow("older") << 200 << "1.1.9" << false << "up to date 1.2.0";
        QTest::newRow("tampered") << 200 << "1.3.0" << true << "failed: " + UpdaterTexts::feedBadSignature;
        QTest::newRow("server error") << 404 << "1.3.0" << false << "failed: " + UpdaterTexts::feedNetwork;
    }
    void userCheckReportsEveryOutcome()
    {
        QFETCH(int, status);
        QFETCH(QString, version);
        QFETCH(bool, tamper);
        QFETCH(QString, expected);
        test::ScriptedHttpServer server;
        const QByteArray signedPayload = payload(version);
        QByteArray served = signedPayload;
        if (tamper)
            served.replace("Faster", "Slower");
        server.setFallback({ status, feed(served, m_keys.sign(signedPayload)) });
        auto updater = makeUpdater(feedUrl(server), m_keys.publicKey());
        updater->start();
        runCheck(*updater);
        QCOMPARE(m_notifier.calls, QStringList { expected });
        QCOMPARE(m_usage.names(), QStringList { "update.check_requested" });
    }

    void oversizedFeedIsRefused()
    {
        test::ScriptedHttpServer server;
        server.setFallback({ 200, QByteArray(UpdateChecker::maxFeedBytes + 10, ' ') });
        auto updater = makeUpdater(feedUrl(server), m_keys.publicKey());
        updater->start();
        runCheck(*updater);
        QCOMPARE(m_notifier.calls, QStringList { "failed: " + UpdaterTexts::feedTooLarge });
    }

    // A redirect is not followed, even for a signed feed: the check fails as an unreachable server.
    void aRedirectedFeedIsNotFollowed()
    {
        test::ScriptedHttpServer server;
        test::ScriptedHttpServer elsewhere;
        const QByteArray newer = payload("1.3.0");
        elsewhere.setFallback({ 200, feed(newer, m_keys.sign(newer)) });
        server.setFallback({ 302, {}, test::ScriptedHttpServer::Response::Reply, feedUrl(elsewhere).toUtf8() });
        auto updater = makeUpdater(feedUrl(server), m_keys.publicKey());
        updater->start();
        runCheck(*updater);
        QCOMPARE(m_notifier.calls, QStringList { "failed: " + UpdaterTexts::feedNetwork });
        QVERIFY(elsewhere.requests.isEmpty());
    }

    // A feed trickled a byte at a time ends by the check's deadline, and the next check can start.
    void aTricklingFeedEndsByItsDeadline()
    {
        test::ScriptedHttpServer server;
        server.setFallback({ .body = QByteArray(5000, ' '), .trickleMs = 20 });
        auto updater = makeUpdater(feedUrl(server), m_keys.publicKey());
        updater->start();
        QSignalSpy done(updater->controller(), &UpdateChecker::checkFinished);
        updater->checkForUpdates();
        QVERIFY(QTest::qWaitFor([&] { return server.requests.size() == 1; }, 10000));
        QVERIFY(updater->controller()->isChecking());
        m_scheduler.advance(HttpRequest::defaultDeadline);
        QVERIFY(done.count() == 1 || done.wait(10000));
        QCOMPARE(m_notifier.calls, QStringList { "failed: " + UpdaterTexts::feedNetwork });
        QVERIFY(!updater->controller()->isChecking());
    }

    void scheduledChecksRemindGentlyOncePerVersion()
    {
        test::ScriptedHttpServer server;
        const QByteArray newer = payload("1.3.0");
        server.setFallback({ 200, feed(newer, m_keys.sign(newer)) });
        auto updater = makeUpdater(feedUrl(server), m_keys.publicKey());
        updater->start();
        QSignalSpy done(updater->controller(), &UpdateChecker::checkFinished);
        m_scheduler.advance(UpdateChecker::firstCheckDelay - Duration(1));
        QCOMPARE(server.requests.size(), 0);
        m_scheduler.advance(Duration(1));
        QVERIFY(done.wait(10000));
        QCOMPARE(m_notifier.calls, QStringList { "available 1.3.0 gentle" });
        m_scheduler.advance(UpdateChecker::checkInterval);
        QVERIFY(done.wait(10000));
        QCOMPARE(server.requests.size(), 2);
        QCOMPARE(m_notifier.calls.size(), 1); // the same version is not announced again
        // Scheduled checks report nothing else; the user's own check still answers.
        runCheck(*updater);
        QCOMPARE(m_notifier.calls, (QStringList { "available 1.3.0 gentle", "available 1.3.0" }));
        QVERIFY(m_usage.names() == QStringList { "update.check_requested" });
    }
};

QTEST_GUILESS_MAIN(TestAppUpdater)
#include "test_appupdater.moc"
