#pragma once

#include "core/defaults.h"
#include "net/http.h"

#include <QString>
#include <QUrl>

#include <optional>

#include <nlohmann/json.hpp>

namespace brevanto {

// Where the product's server is, as the build (else the preferences) says.
struct ServerInfo {
    QString serverURL;
    QString rewriteServerURL;
    QString appToken;
    // The build's bundle information table.
    static ServerInfo fromBundle();
};

// The request builder for the product's server. Keeps no state: the configuration is read anew on every use.
class Server final {
public:
    explicit Server(const Defaults& defaults, ServerInfo info = ServerInfo::fromBundle());

    // Present when "ServerURL" (else "RewriteServerURL" without a trailing "/v1/rewrite") holds a usable
    // address, read from the bundle information and else from the preferences. Only https, or plain http to
    // a loopback address, is usable: tokens and user text must never travel in the clear.
    [[nodiscard]] std::optional<QUrl> baseURL() const;
    [[nodiscard]] bool isConfigured() const { return baseURL().has_value(); }
    // The app token of the bundle information, else of the preferences ("" when none).
    [[nodiscard]] QString appToken() const;
    // The address of a path under the base URL ("v1/register"); nothing without a server.
    [[nodiscard]] std::optional<QUrl> url(const QString& path) const;
    // One call (sent through HttpClient, which gives it the 30-second deadline): the User-Agent, the bearer
    // token when given, and Content-Type with the compact JSON body only when there is a body; success is status
    // expect. Nothing without a server.
    [[nodiscard]] std::optional<HttpRequest> request(const QString& method, const QString& path,
        const QString& token = {}, const std::optional<nlohmann::json>& body = std::nullopt, int expect = 200) const;
    // "Brevanto-linux/<version>", "?" for a missing version.
    static QString userAgent();

    // The rule behind baseURL(), for a given pair of raw values.
    static std::optional<QUrl> resolve(const QString& serverURL, const QString& rewriteServerURL);

private:
    [[nodiscard]] QString value(const QString& bundleValue, const QString& key) const;

    const Defaults& m_defaults;
    ServerInfo m_info;
};

} // namespace brevanto
