#include "net/http.h"

#include "core/json.h"
#include "core/log.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <utility>

namespace brevanto {

QString AccountError::description() const
{
    switch (kind) {
    case Http:
        return QStringLiteral("http(%1)").arg(status)
            + (problem.isEmpty() ? QString() : QStringLiteral(": ") + problem);
    case NotConfigured:
        return QStringLiteral("notConfigured");
    case Unauthorized:
        return QStringLiteral("unauthorized");
    case Network:
        return QStringLiteral("network");
    case TokenUnavailable:
        return QStringLiteral("tokenUnavailable");
    case TooLarge:
        return QStringLiteral("tooLarge");
    }
    return {};
}

struct HttpCall::State {
    Scheduler* scheduler = nullptr;
    QPointer<QNetworkReply> reply;
    std::function<void(HttpResult)> done;
    QString what; // method and path, for log lines: never the query, a header or the body
    TimerId deadline = 0;
    bool timedOut = false;
    bool tooLarge = false;

    void stopClock()
    {
        if (deadline)
            scheduler->cancel(std::exchange(deadline, 0));
    }
    void answer(HttpResult result)
    {
        stopClock();
        if (auto fn = std::exchange(done, {}))
            fn(std::move(result));
    }
};

void HttpCall::cancel() const
{
    if (m_state && m_state->reply && m_state->reply->isRunning())
        m_state->reply->abort();
}

void HttpCall::abandon() const
{
    if (!m_state)
        return;
    m_state->done = {};
    m_state->stopClock();
    if (m_state->reply && m_state->reply->isRunning())
        m_state->reply->abort();
}

bool HttpCall::isRunning() const
{
    return m_state && m_state->done;
}

namespace {

HttpResult readReply(QNetworkReply& reply, const HttpCall::State& state, int expect)
{
    if (state.tooLarge)
        return AccountError { AccountError::TooLarge };
    if (state.timedOut)
        return AccountError { AccountError::Network, 0, int(QNetworkReply::TimeoutError) };
    const auto error = reply.error();
    const QVariant statusAttribute = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status, or with one of the errors below 200 (connection, time-out, abort, proxy), the transfer
    // failed; Qt's other errors only restate the HTTP status.
    if (error != QNetworkReply::NoError && (!statusAttribute.isValid() || error < QNetworkReply::ContentAccessDenied))
        return AccountError { AccountError::Network, 0, int(error) };
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    if (status >= 300 && status < 400 && reply.attribute(QNetworkRequest::RedirectionTargetAttribute).isValid()) {
        Log::info(QStringLiteral("network: %1: redirect (HTTP %2) not followed").arg(state.what).arg(status));
        return AccountError { AccountError::Http, status };
    }
    if (status == 401)
        return AccountError { AccountError::Unauthorized };
    if (status != expect)
        return AccountError { AccountError::Http, status };
    return reply.readAll();
}

} // namespace

HttpCall HttpClient::send(const HttpRequest& call, std::function<void(HttpResult)> done) const
{
    auto state = std::make_shared<HttpCall::State>();
    state->scheduler = &m_scheduler;
    state->done = std::move(done);
    state->what = QString::fromLatin1(call.method) + QLatin1Char(' ') + call.request.url().path();
    if (!isSafeAddress(call.request.url())) {
        Log::info(QStringLiteral("network: %1: not sent (neither https nor this machine)").arg(state->what));
        m_scheduler.post([state] { state->answer(AccountError { AccountError::NotConfigured }); });
        return HttpCall(state);
    }

    QNetworkRequest request = call.request;
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = call.method == "GET" && call.body.isEmpty()
        ? m_network.get(request)
        : m_network.sendCustomRequest(request, call.method, call.body);
    state->reply = reply;

    const qint64 maxBytes = call.maxBytes;
    auto cutOff = [state, maxBytes] {
        if (state->tooLarge || !state->reply || !state->reply->isRunning())
            return;
        state->tooLarge = true;
        Log::info(QStringLiteral("network: %1: reply larger than %2 bytes, cut off").arg(state->what).arg(maxBytes));
        state->reply->abort();
    };
    // A declared length over the bound ends the transfer before its body; an undeclared one when it passes it.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [state, maxBytes, cutOff] {
        const QVariant length = state->reply ? state->reply->header(QNetworkRequest::ContentLengthHeader) : QVariant();
        if (length.isValid() && length.toLongLong() > maxBytes)
            cutOff();
    });
    // Nothing is read before the end, so what is buffered is what came. The buffer is bounded, and once it is
    // full the network thread takes nothing more from the connection: a reply that declares no length (or a
    // false one) is cut off with little more than the bound in memory, however fast it comes. The network
    // thread may stop handing bytes over anywhere past half the buffer, so the buffer is twice the bound and
    // a reply past the bound always shows here. The size reaches the transfer only once it is under way,
    // which for a request with a body is one turn of the loop later (before any reply can come): it is set
    // now and again then.
    const qint64 bufferSize = 2 * (maxBytes + 1);
    reply->setReadBufferSize(bufferSize);
    QMetaObject::invokeMethod(
        reply, [reply, bufferSize] { reply->setReadBufferSize(bufferSize); }, Qt::QueuedConnection);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [state, maxBytes, cutOff] {
        if (state->reply && state->reply->bytesAvailable() > maxBytes)
            cutOff();
    });
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(call.deadline).count();
    state->deadline = m_scheduler.after(call.deadline, [state, seconds] {
        state->deadline = 0;
        if (!state->reply || !state->reply->isRunning())
            return;
        state->timedOut = true;
        Log::info(QStringLiteral("network: %1: no whole reply within %2 s").arg(state->what).arg(seconds));
        state->reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [state, expect = call.expect] {
        QNetworkReply* finished = state->reply;
        if (!finished)
            return;
        finished->deleteLater();
        state->answer(readReply(*finished, *state, expect));
    });
    return HttpCall(state);
}

bool HttpClient::isSafeAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

nlohmann::json HttpClient::jsonObject(const QByteArray& body)
{
    if (body.isEmpty())
        return nlohmann::json::object();
    if (!Json::nestingWithin(body)) {
        Log::info(
            QStringLiteral("network: a reply nested deeper than %1 levels, read as no object").arg(Json::maxNesting));
        return nlohmann::json::object();
    }
    auto json = Json::parse(body);
    return json && json->is_object() ? std::move(*json) : nlohmann::json::object();
}

ServerReply HttpClient::jsonReply(const HttpResult& result)
{
    if (const auto* error = std::get_if<AccountError>(&result))
        return *error;
    return jsonObject(std::get<QByteArray>(result));
}

} // namespace brevanto
