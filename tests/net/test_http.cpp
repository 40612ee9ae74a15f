#include "core/json.h"
#include "core/log.h"
#include "net/http.h"
#include "scriptedhttpserver.h"
#include "virtualscheduler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace brevanto;
using namespace brevanto::test;
using namespace std::chrono_literals;

namespace {

using Response = ScriptedHttpServer::Response;

// A server on a thread of its own that answers the first request with a chunked reply (no declared length),
// sent as fast as the connection takes it until `total` bytes went out or the client hung up. It counts the
// body bytes the connection took, which is what the client may have had to hold; its own send buffer is kept
// small, so that the count is close to what the client took in. It tells when the client has stopped taking
// (the connection took nothing for a second).
class FloodServer {
public:
    explicit FloodServer(qint64 total) : m_total(total)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0
            || ::listen(m_listener, 1) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~FloodServer()
    {
        // Wakes an accept() or a send() that still waits.
        ::shutdown(m_listener, SHUT_RDWR);
        if (const int connection = m_connection; connection >= 0)
            ::shutdown(connection, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }

    [[nodiscard]] QString address() const { return QStringLiteral("http://127.0.0.1:%1/v1/register").arg(m_port); }
    [[nodiscard]] bool finished()
    {
        std::lock_guard lock(m_mutex);
        return m_finished;
    }
    [[nodiscard]] qint64 sent() const { return m_sent; }
    // Waits, without turning any event loop, until the client takes no more or the flood has ended; false when
    // neither happened within `ms`.
    bool waitUntilHeldUp(int ms)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_heldUp || m_finished; });
    }

private:
    void serve()
    {
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        m_connection = connection;
        if (connection >= 0) {
            QByteArray request;
            char buffer[4096];
            while (!request.contains("\r\n\r\n")) {
                const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, n);
            }
            const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                    "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
            const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, ' ') + "\r\n";
            const int sendBuffer = 64 * 1024;
            ::setsockopt(connection, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
            bool open = sendAll(connection, head);
            while (open && m_sent < m_total) {
                open = sendAll(connection, chunk);
                if (open)
                    m_sent += 0x10000;
            }
            if (open)
                sendAll(connection, "0\r\n\r\n");
            m_connection = -1;
            ::close(connection);
        }
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_changed.notify_all();
    }
    bool sendAll(int connection, const QByteArray& bytes)
    {
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::send(
                connection, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd writable { connection, POLLOUT, 0 };
                if (::poll(&writable, 1, 1000) == 0) {
                    std::lock_guard lock(m_mutex);
                    m_heldUp = true;
                    m_changed.notify_all();
                }
                continue;
            }
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    const qint64 m_total;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<int> m_connection = -1;
    std::atomic<qint64> m_sent = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_finished = false; // under the mutex
    bool m_heldUp = false; // under the mutex
    std::thread m_thread;
};

// Requests over a real network access manager to a local server; the deadline runs on virtual time.
struct HttpFixture {
    QTemporaryDir dir;
    VirtualScheduler scheduler;
    QNetworkAccessManager network;
    HttpClient http { network, scheduler };
    ScriptedHttpServer server;
    std::optional<HttpResult> result;
    HttpCall call;

    HttpFixture() { Log::setPathForTesting(dir.filePath(QStringLiteral("debug.log"))); }

    // A request that carries what must never go astray: a token and the user's text.
    [[nodiscard]] HttpRequest request(const QByteArray& method = "POST") const
    {
        HttpRequest r { .request = QNetworkRequest(QUrl(server.baseAddress() + QStringLiteral("/v1/things"))),
            .method = method };
        r.request.setRawHeader("Authorization", "Bearer token-5ecret");
        if (method != "GET") {
            r.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            r.body = R"({"text":"private words"})";
        }
        return r;
    }
    void send(const HttpRequest& r)
    {
        result.reset();
        call = http.send(r, [this](HttpResult got) { result = std::move(got); });
    }
    template<typename Pred> bool pumpUntil(Pred pred, int ms = 10000) { return test::pumpUntil(scheduler, pred, ms); }
    bool answered()
    {
        return pumpUntil([this] { return result.has_value(); });
    }
    // A short stretch of loop turns, so that whatever is under way can move on.
    void settle()
    {
        pumpUntil([] { return false; }, 150);
    }
    [[nodiscard]] QString describe() const
    {
        if (!result)
            return QStringLiteral("<no answer>");
        if (const auto* error = std::get_if<AccountError>(&*result))
            return error->description();
        return QStringLiteral("body %1 bytes").arg(std::get<QByteArray>(*result).size());
    }
    [[nodiscard]] AccountError error() const
    {
        return result && std::holds_alternative<AccountError>(*result) ? std::get<AccountError>(*result)
                                                                       : AccountError { AccountError::Http, -1 };
    }
    [[nodiscard]] QString log() const
    {
        QFile file(dir.filePath(QStringLiteral("debug.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

} // namespace

class TestHttp final : public QObject {
    Q_OBJECT

private slots:
    // A redirect would carry the token and the body wherever the server points: none is followed, to another
    // server or to the same one, and the request ends with the redirect's status.
    void redirectsAreNeverFollowed_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sameServer");
        QTest::newRow("301, GET, elsewhere") << QByteArray("GET") << 301 << false;
        QTest::newRow("302, POST, elsewhere") << QByteArray("POST") << 302 << false;
        QTest::newRow("303, POST, elsewhere") << QByteArray("POST") << 303 << false;
        QTest::newRow("307, PUT, elsewhere") << QByteArray("PUT") << 307 << false;
        QTest::newRow("308, POST, elsewhere") << QByteArray("POST") << 308 << false;
        QTest::newRow("307, POST, the same server") << QByteArray("POST") << 307 << true;
    }
    void redirectsAreNeverFollowed()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(bool, sameServer);
        HttpFixture f;
        ScriptedHttpServer elsewhere;
        const QString target = (sameServer ? f.server.baseAddress() : elsewhere.baseAddress()) + "/v1/moved";
        f.server.replyTo(method, "/v1/things", { status, "{}", Response::Reply, target.toUtf8() });
        f.send(f.request(method));
        QVERIFY(f.answered());
        QCOMPARE(f.describe(), QStringLiteral("http(%1)").arg(status));
        f.settle();
        QCOMPARE(f.server.requests.size(), 1);
        QVERIFY(elsewhere.requests.isEmpty());
        const QString log = f.log();
        QVERIFY2(log.contains(QStringLiteral("network: %1 /v1/things: redirect (HTTP %2) not followed\n")
                                  .arg(QString::fromLatin1(method))
                                  .arg(status)),
            qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("5ecret")) && !log.contains(QStringLiteral("private")));
    }

    // The deadline counts the whole transfer: a server that keeps the line busy with a byte now and then, or
    // that announces a body and never sends it, holds a request no longer than one that says nothing. A request
    // with a deadline of its own ends by that one.
    void aRequestEndsByItsDeadline_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("deadlineSeconds"); // 0: the default
        QTest::newRow("silent") << 0 << 0;
        QTest::newRow("a byte every 20 ms") << 1 << 0;
        QTest::newRow("a part of the body, then silence") << 2 << 0;
        QTest::newRow("silent, a shorter deadline of its own") << 0 << 8;
        QTest::newRow("silent, a longer deadline of its own") << 0 << 45;
    }
    void aRequestEndsByItsDeadline()
    {
        QFETCH(int, kind);
        QFETCH(int, deadlineSeconds);
        HttpFixture f;
        if (kind == 0)
            f.server.hang();
        else if (kind == 1)
            f.server.replyTo("POST", "/v1/things", { .body = QByteArray(5000, ' '), .trickleMs = 20 });
        else
            f.server.replyTo("POST", "/v1/things", { .body = "{", .declaredLength = 100, .keepOpen = true });
        HttpRequest request = f.request();
        if (deadlineSeconds > 0)
            request.deadline = std::chrono::seconds(deadlineSeconds);
        f.send(request);
        QVERIFY(f.pumpUntil([&] { return f.server.requests.size() == 1; }));
        f.scheduler.advance(request.deadline - 1ms);
        f.settle();
        QCOMPARE(f.describe(), QStringLiteral("<no answer>"));
        QVERIFY(f.call.isRunning());
        f.scheduler.advance(1ms);
        QVERIFY(f.answered());
        QCOMPARE(f.error(), (AccountError { AccountError::Network, 0, int(QNetworkReply::TimeoutError) }));
        QVERIFY(!f.call.isRunning());
        const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(request.deadline).count();
        QVERIFY2(
            f.log().contains(QStringLiteral("network: POST /v1/things: no whole reply within %1 s\n").arg(seconds)),
            qPrintable(f.log()));
    }

    // A reply over the bound is refused, and its transfer ends as soon as it passes the bound: the cases that
    // then fall silent would otherwise wait (the virtual clock never moves here).
    void repliesAreBounded_data()
    {
        QTest::addColumn<qint64>("bodySize");
        QTest::addColumn<qint64>("declared");
        QTest::addColumn<bool>("announce");
        QTest::addColumn<bool>("keepOpen");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("at the bound") << qint64(1000) << qint64(-1) << true << false << qint64(1000)
                                      << "body 1000 bytes";
        QTest::newRow("a byte over") << qint64(1001) << qint64(-1) << true << false << qint64(1000) << "tooLarge";
        QTest::newRow("announced far over, a part sent, then silence")
            << qint64(10) << qint64(10'000'000) << true << true << qint64(1000) << "tooLarge";
        QTest::newRow("unannounced, past the bound, then silence")
            << qint64(2000) << qint64(-1) << false << true << qint64(1000) << "tooLarge";
        QTest::newRow("unannounced within the bound")
            << qint64(500) << qint64(-1) << false << false << qint64(1000) << "body 500 bytes";
        QTest::newRow("over the default bound") << HttpRequest::defaultMaxBytes + 1 << qint64(-1) << true << false
                                                << HttpRequest::defaultMaxBytes << "tooLarge";
    }
    void repliesAreBounded()
    {
        QFETCH(qint64, bodySize);
        QFETCH(qint64, declared);
        QFETCH(bool, announce);
        QFETCH(bool, keepOpen);
        QFETCH(qint64, maxBytes);
        QFETCH(QString, expected);
        HttpFixture f;
        f.server.replyTo("GET", "/v1/things",
            { .body = QByteArray(bodySize, 'x'),
                .declaredLength = declared,
                .announceLength = announce,
                .keepOpen = keepOpen });
        HttpRequest request = f.request("GET");
        request.maxBytes = maxBytes;
        f.send(request);
        QVERIFY(f.answered());
        QCOMPARE(f.describe(), expected);
        if (expected == QLatin1String("tooLarge"))
            QVERIFY(f.log().contains(
                QStringLiteral("network: GET /v1/things: reply larger than %1 bytes, cut off\n").arg(maxBytes)));
    }

    // A fast reply that declares no length is cut off as its bytes arrive, and what the transfer takes in
    // stays near the bound, even while the event loop is held up and reads nothing of it: the network thread
    // stops reading once its buffer (twice the bound) is full, so the connection takes no more than that and
    // what the system's socket buffers hold.
    void anUndeclaredFloodIsCutOffNearTheBound_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("POST with a body") << QByteArray("POST");
        QTest::newRow("GET") << QByteArray("GET");
    }
    void anUndeclaredFloodIsCutOffNearTheBound()
    {
        QFETCH(QByteArray, method);
        HttpFixture f;
        constexpr qint64 flood = 256LL * 1024 * 1024;
        FloodServer server(flood);
        HttpRequest request = f.request(method);
        request.request.setUrl(QUrl(server.address()));
        f.send(request);
        QVERIFY(f.pumpUntil([&] { return server.sent() > 0; }, 60000));
        // The event loop stands still: nothing reads the reply, nothing cuts it off.
        QVERIFY(server.waitUntilHeldUp(60000));
        // The transfer's buffer, the bound read past it, and what the system's socket buffers on this machine's
        // connection hold once the client stops reading (a few MiB; the receive buffer grows only while the
        // client reads). An unbounded buffer takes the whole flood.
        constexpr qint64 bound = HttpRequest::defaultMaxBytes;
        constexpr qint64 most = 2 * (bound + 1) + bound + 8 * 1024 * 1024;
        const qint64 taken = server.sent();
        QVERIFY2(taken < most, qPrintable(QStringLiteral("%1 bytes taken while the loop stood still").arg(taken)));
        QVERIFY(f.answered());
        QCOMPARE(f.describe(), QStringLiteral("tooLarge"));
        QVERIFY(f.pumpUntil([&] { return server.finished(); }, 60000));
        QVERIFY2(server.sent() < most, qPrintable(QStringLiteral("%1 bytes taken").arg(server.sent())));
    }

    // How a reply becomes a result.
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
        const QByteArray atTheBound
            = R"({"a":)" + QByteArray(Json::maxNesting - 1, '[') + QByteArray(Json::maxNesting - 1, ']') + "}";
        QTest::newRow("nested as deep as allowed") << 200 << atTheBound << false << 200 << QString(atTheBound);
        QTest::newRow("nested one level deeper")
            << 200 << R"({"a":)" + QByteArray(Json::maxNesting, '[') + QByteArray(Json::maxNesting, ']') + "}" << false
            << 200 << "{}";
        // 400 KB, well within the size bound.
        QTest::newRow("nested 200,000 deep")
            << 200 << R"({"a":)" + QByteArray(200000, '[') + QByteArray(200000, ']') + "}" << false << 200 << "{}";
    }
    void replyReading()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        QFETCH(int, expect);
        QFETCH(QString, result);
        HttpFixture f;
        if (drop)
            f.server.setFallback({ 0, {}, Response::Drop, {} });
        else
            f.server.reply(status, body);
        HttpRequest request = f.request();
        request.expect = expect;
        f.send(request);
        QVERIFY(f.answered());
        const ServerReply reply = HttpClient::jsonReply(*f.result);
        if (const auto* error = std::get_if<AccountError>(&reply))
            QCOMPARE(error->description(), result);
        else
            QCOMPARE(QString::fromStdString(std::get<nlohmann::json>(reply).dump()), result);
    }

    // Tokens, keys and text never travel in the clear: an address that is neither https nor this machine is
    // never contacted, and the refusal comes later, like any answer.
    void onlySafeAddressesAreContacted_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("safe");
        QTest::newRow("https") << "https://api.example.com/v1" << true;
        QTest::newRow("loopback over http") << "http://127.0.0.1:9/v1" << true;
        QTest::newRow("IPv6 loopback over http") << "http://[::1]:9/v1" << true;
        QTest::newRow("localhost over http") << "http://LocalHost:9/v1" << true;
        QTest::newRow("plain http elsewhere") << "http://api.example.com/v1" << false;
        QTest::newRow("another scheme") << "ftp://127.0.0.1/v1" << false;
        QTest::newRow("no host") << "http:///v1" << false;
    }
    void onlySafeAddressesAreContacted()
    {
        QFETCH(QString, address);
        QFETCH(bool, safe);
        QCOMPARE(HttpClient::isSafeAddress(QUrl(address)), safe);
        if (safe)
            return;
        HttpFixture f;
        HttpRequest request = f.request();
        request.request.setUrl(QUrl(address));
        f.send(request);
        QVERIFY(!f.result);
        f.scheduler.runPending();
        QCOMPARE(f.describe(), QStringLiteral("notConfigured"));
    }

    // cancel() ends a call as a cancelled transfer; abandon() ends it with no answer at all, ever.
    void cancelAndAbandon()
    {
        HttpFixture f;
        f.server.setFallback({ 0, {}, Response::Hang, {} });
        f.send(f.request());
        QVERIFY(f.pumpUntil([&] { return f.server.requests.size() == 1; }));
        QVERIFY(f.call.isRunning());
        f.call.cancel();
        QVERIFY(f.answered());
        QCOMPARE(f.error(), (AccountError { AccountError::Network, 0, int(QNetworkReply::OperationCanceledError) }));
        QVERIFY(!f.call.isRunning());

        bool answered = false;
        const HttpCall abandoned = f.http.send(f.request(), [&](const HttpResult&) { answered = true; });
        QVERIFY(f.pumpUntil([&] { return f.server.requests.size() == 2; }));
        abandoned.abandon();
        QVERIFY(!abandoned.isRunning());
        f.scheduler.advance(HttpRequest::defaultDeadline);
        f.settle();
        QVERIFY(!answered);
    }
};

QTEST_GUILESS_MAIN(TestHttp)
#include "test_http.moc"
