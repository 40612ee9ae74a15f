/*
 * Checks how Server turns configured strings into a base address, an app token and request
 * objects, without sending anything. The address table runs over two sources: the values handed to
 * the constructor, then the same values written to Defaults, and both have to give the same base.
 * The request test starts from a valid base and looks at the URL, headers, body and limits, then
 * at the empty result when no address is known. The Defaults live in a temporary directory
 * declared before them, so the directory is removed last.
 */
#include "accountfixture.h"
#include "core/bundleinfo.h"

#include <QTest>

using namespace brevanto;
using namespace brevanto::test;

class TestServer final : public QObject {
    Q_OBJECT

private slots:
    void serverAddress_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("rewrite");
        QTest::addColumn<QString>("base");
        // Surrounding blanks and the line break are trimmed, while the trailing slash belongs to
        // the address and stays.
        QTest::newRow("https") << " https://api.example.com/ \n"
                               << ""
                               << "https://api.example.com/";
        // Without a server value the base comes from the rewrite address with /v1/rewrite cut off,
        // which leaves no trailing slash.
        QTest::newRow("rewrite address cut") << ""
                                             << "https://api.example.com/v1/rewrite"
                                             << "https://api.example.com";
        QTest::newRow("server wins") << "https://a.example"
                                     << "https://b.example/v1/rewrite"
                                     << "https://a.example";
        QTest::newRow("loopback http") << "http://127.0.0.1:8080"
                                       << ""
                                       << "http://127.0.0.1:8080";
        QTest::newRow("localhost http") << "http://localhost:8080"
                                        << ""
                                        << "http://localhost:8080";
        QTest::newRow("plain http elsewhere") << "http://api.example.com"
                                              << ""
                                              << "";
        QTest::newRow("not a url") << "just words"
                                   << ""
                                   << "";
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "";
    }
    void serverAddress()
    {
        QFETCH(QString, server);
        QFETCH(QString, rewrite);
        QFETCH(QString, base);
        QTemporaryDir dir;
        Defaults defaults(dir.path(), QStringLiteral("com.brevanto.app"));
        // The preferences are still unset here, so a base can come only from the constructor's
        // values. Setting the keys earlier would hide a broken bundle path.
        Server fromBundle(defaults, { server, rewrite, {} });
        // A missing base becomes a default QUrl, which prints as an empty string, so refused
        // addresses fit the same comparison.
        QCOMPARE(fromBundle.baseURL().value_or(QUrl()).toString(), base);
        // The preferences stand in when the bundle holds nothing.
        defaults.set(QStringLiteral("ServerURL"), server);
        defaults.set(QStringLiteral("RewriteServerURL"), rewrite);
        Server fromDefaults(defaults, {});
        QCOMPARE(fromDefaults.baseURL().value_or(QUrl()).toString(), base);
    }
    // A bundle value of blanks counts as no value, so the address is read from ServerURL. The
    // token from the preferences is trimmed too.
    void emptyBuildValueFallsThroughToThePreferences()
    {
        QTemporaryDir dir;
        Defaults defaults(dir.path(), Defaults::appDomain);
        defaults.set(QStringLiteral("ServerURL"), QStringLiteral("https://prefs.example"));
        defaults.set(QStringLiteral("RewriteServerToken"), QStringLiteral(" app-token "));
        Server server(defaults, { QStringLiteral("  "), {}, {} });
        QCOMPARE(server.baseURL().value_or(QUrl()).toString(), QStringLiteral("https://prefs.example"));
        QCOMPARE(server.appToken(), QStringLiteral("app-token"));
    }

    void requestsCarryTokenAndBodyOnlyWhenGiven()
    {
        QTemporaryDir dir;
        Defaults defaults(dir.path(), Defaults::appDomain);
        Server server(defaults, { QStringLiteral("https://api.example.com/base"), {}, {} });
        const auto bare = server.request(QStringLiteral("GET"), QStringLiteral("v1/auth/providers"));
        QVERIFY(bare);
        // The path of the base is kept: v1/auth/providers is appended to /base with one slash
        // between them and doesn't replace it.
        QCOMPARE(bare->request.url().toString(), QStringLiteral("https://api.example.com/base/v1/auth/providers"));
        QVERIFY(!bare->request.hasRawHeader("Authorization"));
        QVERIFY(!bare->request.header(QNetworkRequest::ContentTypeHeader).isValid());
        QVERIFY(bare->body.isEmpty());
        QCOMPARE(bare->expect, 200);
        QCOMPARE(bare->deadline, HttpRequest::defaultDeadline);
        QCOMPARE(bare->maxBytes, HttpRequest::defaultMaxBytes);
        QCOMPARE(bare->request.header(QNetworkRequest::UserAgentHeader).toString(),
            QStringLiteral("Brevanto-linux/") + BundleInfo::version);

        const auto full = server.request(QStringLiteral("PUT"), QStringLiteral("v1/me/settings"), QStringLiteral("tok"),
            nlohmann::json { { "a", 1 }, { "b", "x" } }, 204);
        QCOMPARE(full->method, QByteArray("PUT"));
        QCOMPARE(full->expect, 204);
        QCOMPARE(full->request.rawHeader("Authorization"), QByteArray("Bearer tok"));
        QCOMPARE(
            full->request.header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/json"));
        // nlohmann::json keeps object keys sorted, so the exact bytes can be compared.
        QCOMPARE(full->body, QByteArray(R"({"a":1,"b":"x"})"));

        // Without an address request() gives an empty result, so a caller has to test it before
        // dereferencing.
        Server none(defaults, {});
        QVERIFY(!none.request(QStringLiteral("GET"), QStringLiteral("v1/me")));
    }
};

QTEST_GUILESS_MAIN(TestServer)
#include "test_server.moc"
