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
        QTest::newRow("https") << " https://api.example.com/ \n"
                               << ""
                               << "https://api.example.com/";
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
        Server fromBundle(defaults, { server, rewrite, {} });
        QCOMPARE(fromBundle.baseURL().value_or(QUrl()).toString(), base);
        // The preferences stand in when the bundle holds nothing.
        defaults.set(QStringLiteral("ServerURL"), server);
        defaults.set(QStringLiteral("RewriteServerURL"), rewrite);
        Server fromDefaults(defaults, {});
        QCOMPARE(fromDefaults.baseURL().value_or(QUrl()).toString(), base);
    }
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
        QCOMPARE(bare->request.url().toString(), QStringLiteral("https://api.example.com/base/v1/auth/providers"));
        QVERIFY(!bare->request.hasRawHeader("Authorization"));
        QVERIFY(!bare->request.header(QNetworkRequest::ContentTypeHeader).isValid());
        QVERIFY(bare->body.isEmpty());
        QCOMPARE(bare->request.transferTimeout(), 30000);
        QCOMPARE(bare->request.header(QNetworkRequest::UserAgentHeader).toString(),
            QStringLiteral("Brevanto-linux/") + BundleInfo::version);

        const auto full = server.request(QStringLiteral("PUT"), QStringLiteral("v1/me/settings"), QStringLiteral("tok"),
            nlohmann::json { { "a", 1 }, { "b", "x" } });
        QCOMPARE(full->method, QByteArray("PUT"));
        QCOMPARE(full->request.rawHeader("Authorization"), QByteArray("Bearer tok"));
        QCOMPARE(
            full->request.header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/json"));
        QCOMPARE(full->body, QByteArray(R"({"a":1,"b":"x"})"));

        Server none(defaults, {});
        QVERIFY(!none.request(QStringLiteral("GET"), QStringLiteral("v1/me")));
    }

    // How a reply becomes a result, over real HTTP.
    void replyReading_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<int>("expect");
        QTest::addColumn<QString>("result");
        QTest::newRow("401 though 200 expected") << 401 << QByteArray("{}") << false << 200 << "unauthorized";
        QTest::newRow("200 though 202 expected") << 200 << QByteArray("{}") << false << 202 << "http(200)";
        QTest::newRow("204 with no body") << 204 << QByteArray() << false << 204 << "{}";
        QTest::newRow("array body") << 200 << QByteArray("[1,2]") << false << 200 << "{}";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << false << 200 << "{}";
        QTest::newRow("object") << 201 << QByteArray(R"({"token":"t"})") << false << 201 << R"({"token":"t"})";
        QTest::newRow("dropped connection") << 0 << QByteArray() << true << 200 << "network";
    }
    void replyReading()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        QFETCH(int, expect);
        QFETCH(QString, result);
        AccountFixture f;
        if (drop)
            f.http.setFallback({ 0, {}, ScriptedHttpServer::Response::Drop, {} });
        else
            f.http.reply(status, body);
        const auto call = f.server.request(QStringLiteral("POST"), QStringLiteral("v1/events"));
        std::optional<Account::Reply> reply;
        Server::perform(f.network, *call, [&](const ServerResponse& r) { reply = Account::readReply(r, expect); });
        QVERIFY(f.pumpUntil([&] { return reply.has_value(); }));
        if (const auto* error = std::get_if<AccountError>(&*reply))
            QCOMPARE(error->description(), result);
        else
            QCOMPARE(QString::fromStdString(std::get<nlohmann::json>(*reply).dump()), result);
    }
};

QTEST_GUILESS_MAIN(TestServer)
#include "test_server.moc"
