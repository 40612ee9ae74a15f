#include "account/server.h"

#include "core/bundleinfo.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace brevanto {

ServerInfo ServerInfo::fromBundle()
{
    return { BundleInfo::serverURL, BundleInfo::rewriteServerURL, BundleInfo::rewriteServerToken };
}

Server::Server(const Defaults& defaults, ServerInfo info) : m_defaults(defaults), m_info(std::move(info))
{ }

// The build can't tell an empty entry from a missing one, so an empty build value falls through to the
// preferences.
QString Server::value(const QString& bundleValue, const QString& key) const
{
    const QString fromBundle = bundleValue.trimmed();
    if (!fromBundle.isEmpty())
        return fromBundle;
    return m_defaults.string(key).value_or(QString()).trimmed();
}

bool Server::isSafeAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    QHostAddress address;
    return host == QLatin1String("localhost") || (address.setAddress(host) && address.isLoopback());
}

static std::optional<QUrl> usable(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!Server::isSafeAddress(url))
        return std::nullopt;
    return url;
}

std::optional<QUrl> Server::resolve(const QString& serverURL, const QString& rewriteServerURL)
{
    if (!serverURL.isEmpty())
        return usable(serverURL);
    QString rewrite = rewriteServerURL;
    const QString suffix = QStringLiteral("/v1/rewrite");
    if (rewrite.endsWith(suffix))
        rewrite.chop(suffix.size());
    return usable(rewrite);
}

std::optional<QUrl> Server::baseURL() const
{
    return resolve(value(m_info.serverURL, QStringLiteral("ServerURL")),
        value(m_info.rewriteServerURL, QStringLiteral("RewriteServerURL")));
}

QString Server::appToken() const
{
    return value(m_info.appToken, QStringLiteral("RewriteServerToken"));
}

std::optional<QUrl> Server::url(const QString& path) const
{
    auto base = baseURL();
    if (!base)
        return std::nullopt;
    QString basePath = base->path();
    if (!basePath.endsWith(QLatin1Char('/')))
        base->setPath(basePath + QLatin1Char('/'));
    return base->resolved(QUrl(path));
}

std::optional<ServerRequest> Server::request(
    const QString& method, const QString& path, const QString& token, const std::optional<nlohmann::json>& body) const
{
    const auto target = url(path);
    if (!target)
        return std::nullopt;
    ServerRequest call { QNetworkRequest(*target), method.toUtf8(), {} };
    call.request.setTransferTimeout(timeoutMs);
    call.request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    call.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!token.isEmpty())
        call.request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (body) {
        call.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        call.body = QByteArray::fromStdString(body->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    return call;
}

QString Server::userAgent()
{
    return QStringLiteral("Brevanto-linux/")
        + (BundleInfo::version.isEmpty() ? QStringLiteral("?") : BundleInfo::version);
}

void Server::perform(
    QNetworkAccessManager& network, const ServerRequest& call, std::function<void(ServerResponse)> done)
{
    QNetworkReply* reply = call.body.isEmpty() && call.method == "GET"
        ? network.get(call.request)
        : network.sendCustomRequest(call.request, call.method, call.body);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        reply->deleteLater();
        ServerResponse response;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) {
            response.status = status.toInt();
            response.body = reply->readAll();
        } else {
            // No HTTP status: the transfer broke off, or what came back was not an HTTP reply.
            response.transferFailed = reply->error() != QNetworkReply::NoError;
        }
        done(std::move(response));
    });
}

} // namespace brevanto
