#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <utility>

namespace brevanto::test {

// A tiny HTTP/1.1 server on 127.0.0.1 standing in for the product's server: it records every request and
// answers each with the next response scripted for its method and path, else that route's fallback, else
// the next response of the general script, else the general fallback: a reply (with a Location header for a
// redirect; at once, or trickled a byte at a time; whole, or a part of a longer announced body and then
// silence), silence, or a dropped connection. Silent requests can be answered later, in any order.
class ScriptedHttpServer final : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case, values exactly as sent
        QByteArray body;
    };
    struct Response {
        enum Mode { Reply, Hang, Drop };
        int status = 200;
        QByteArray body;
        Mode mode = Reply;
        QByteArray location; // sent as the Location header when set
        int trickleMs = 0; // when set, the body goes out one byte every trickleMs milliseconds
        qint64 declaredLength = -1; // the Content-Length announced: the body's size when negative
        bool announceLength = true; // without Content-Length the body ends where the connection does
        bool keepOpen = false; // the connection stays open and silent after the body
    };

    ScriptedHttpServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
    }

    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    [[nodiscard]] QString baseAddress() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

    void reply(int status, const QByteArray& body) { m_script.push_back({ status, body, Response::Reply }); }
    // The next answer to one method and path ("POST", "/v1/events"), ahead of the general script.
    void replyTo(const QByteArray& method, const QByteArray& path, Response response)
    {
        m_routes[method + ' ' + path].push_back(response);
    }
    // The answer to one method and path once its own script is used up.
    void setRouteFallback(const QByteArray& method, const QByteArray& path, Response response)
    {
        m_routeFallbacks[method + ' ' + path] = response;
    }
    // The requests that went to one method and path, oldest first.
    [[nodiscard]] QList<Request> requestsTo(const QByteArray& method, const QByteArray& path) const
    {
        QList<Request> out;
        for (const Request& r : requests)
            if (r.method == method && r.path.split('?').value(0) == path)
                out << r;
        return out;
    }
    void hang() { m_script.push_back({ 0, {}, Response::Hang }); }
    void setFallback(Response response) { m_fallback = response; }
    // Answers every request that is still waiting.
    void answerWaiting(int status, const QByteArray& body)
    {
        for (const auto& waiting : std::exchange(m_waiting, {})) {
            if (waiting.first)
                write(waiting.first, { status, body, Response::Reply });
        }
    }
    // Answers the first waiting request that matches, whatever came before it; false when none matches.
    bool answerWaitingIf(const std::function<bool(const Request&)>& matches, int status, const QByteArray& body)
    {
        for (qsizetype i = 0; i < m_waiting.size(); ++i) {
            if (!matches(m_waiting[i].second))
                continue;
            const auto socket = m_waiting.takeAt(i).first;
            if (socket)
                write(socket, { status, body, Response::Reply });
            return true;
        }
        return false;
    }
    [[nodiscard]] qsizetype waitingCount() const { return m_waiting.size(); }

    QList<Request> requests;

private:
    void read(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const auto headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QByteArray line = lines[i];
            if (line.endsWith('\r'))
                line.chop(1);
            const auto colon = line.indexOf(':');
            if (colon < 0)
                continue;
            QByteArray value = line.mid(colon + 1);
            if (value.startsWith(' '))
                value.remove(0, 1);
            request.headers.insert(line.left(colon).toLower(), value);
        }
        length = request.headers.value("content-length").toLongLong();
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        m_buffers.remove(socket);
        requests.append(request);

        Response response = m_fallback;
        const QByteArray route = request.method + ' ' + request.path.split('?').value(0);
        if (auto it = m_routes.find(route); it != m_routes.end() && !it->empty()) {
            response = it->front();
            it->pop_front();
        } else if (m_routeFallbacks.contains(route)) {
            response = m_routeFallbacks.value(route);
        } else if (!m_script.empty()) {
            response = m_script.front();
            m_script.pop_front();
        }
        switch (response.mode) {
        case Response::Hang:
            m_waiting.append({ socket, request });
            return;
        case Response::Drop:
            socket->abort();
            return;
        case Response::Reply:
            break;
        }
        write(socket, response);
    }

    static void write(QTcpSocket* socket, const Response& response)
    {
        const qint64 length = response.declaredLength >= 0 ? response.declaredLength : response.body.size();
        const QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Scripted\r\n"
            + (response.location.isEmpty() ? QByteArray() : "Location: " + response.location + "\r\n")
            + "Content-Type: application/json\r\n"
            + (response.announceLength ? "Content-Length: " + QByteArray::number(length) + "\r\n" : QByteArray())
            + "Connection: close\r\n\r\n";
        if (response.trickleMs > 0) {
            socket->write(head);
            auto rest = std::make_shared<QByteArray>(response.body);
            auto* timer = new QTimer(socket);
            const bool keepOpen = response.keepOpen;
            QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, rest, keepOpen] {
                if (rest->isEmpty()) {
                    timer->stop();
                    if (!keepOpen)
                        socket->disconnectFromHost();
                    return;
                }
                socket->write(rest->left(1));
                rest->remove(0, 1);
            });
            timer->start(response.trickleMs);
            return;
        }
        socket->write(head + response.body);
        if (!response.keepOpen)
            socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QMap<QTcpSocket*, QByteArray> m_buffers;
    QList<std::pair<QPointer<QTcpSocket>, Request>> m_waiting;
    std::deque<Response> m_script;
    QMap<QByteArray, std::deque<Response>> m_routes;
    QMap<QByteArray, Response> m_routeFallbacks;
    Response m_fallback { 500, QByteArrayLiteral("{}"), Response::Reply };
};

} // namespace brevanto::test
