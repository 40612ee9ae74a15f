/*
 * Looks up the server's address and app token and builds HTTP requests from them, without sending
 * anything itself. A request is made from the outside in: request() asks url(), url() asks
 * baseURL(), and baseURL() hands two looked-up settings to resolve(). A missing or unusable
 * address travels back through these steps as an empty optional, so a caller checks for a server
 * just once, on the result.
 */
#include "account/server.h"

#include "core/bundleinfo.h"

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
    // A missing preference and one of blanks both come out as "", which callers read as not set.
    return m_defaults.string(key).value_or(QString()).trimmed();
}

static std::optional<QUrl> usable(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!HttpClient::isSafeAddress(url))
        return std::nullopt;
    return url;
}

std::optional<QUrl> Server::resolve(const QString& serverURL, const QString& rewriteServerURL)
{
    // A non-empty first address decides alone: when it is unusable the result is nothing, and the
    // rewrite address is not tried.
    if (!serverURL.isEmpty())
        return usable(serverURL);
    QString rewrite = rewriteServerURL;
    const QString suffix = QStringLiteral("/v1/rewrite");
    // A path of "/api/v1/rewrite" leaves "/api"; with a slash at the end the suffix doesn't match
    // and the address stays whole.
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
    // Resolving replaces whatever follows the last slash: "v1/register" against "/api" would give
    // "/v1/register", against "/api/" it gives "/api/v1/register".
    if (!basePath.endsWith(QLatin1Char('/')))
        base->setPath(basePath + QLatin1Char('/'));
    return base->resolved(QUrl(path));
}

std::optional<HttpRequest> Server::request(const QString& method, const QString& path, const QString& token,
    const std::optional<nlohmann::json>& body, int expect) const
{
    const auto target = url(path);
    if (!target)
        return std::nullopt;
    HttpRequest call { .request = QNetworkRequest(*target), .method = method.toUtf8(), .expect = expect };
    call.request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    if (!token.isEmpty())
        call.request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (body) {
        call.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // By default dump() throws on invalid UTF-8; here such bytes become replacement
        // characters.
        call.body = QByteArray::fromStdString(body->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    return call;
}

QString Server::userAgent()
{
    return QStringLiteral("Brevanto-linux/")
        + (BundleInfo::version.isEmpty() ? QStringLiteral("?") : BundleInfo::version);
}

} // namespace brevanto
