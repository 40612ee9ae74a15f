#pragma once

#include "core/defaults.h"

#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <optional>

namespace brevanto {

// Where the product's server is, as the build (else the preferences) says.
struct ServerInfo {
    QString serverURL;
    QString rewriteServerURL;
    QString appToken;
    // The build's bundle information table.
    static ServerInfo fromBundle();
};

// The request builder for the product's server.
class Server final {
public:
    static constexpr int timeoutMs = 30000;

    explicit Server(const Defaults& defaults, ServerInfo info = ServerInfo::fromBundle());

    // Present when "ServerURL" (else "RewriteServerURL" without a trailing "/v1/rewrite") holds a usable
    // address, read from the bundle information and else from the preferences. Only https, or plain http to
    // a loopback address, is usable: tokens and user text must never travel in the clear.
    [[nodiscard]] std::optional<QUrl> baseURL() const;
    [[nodiscard]] bool isConfigured() const { return baseURL().has_value(); }
    // The app token of the bundle information ("" when none).
    [[nodiscard]] QString appToken() const { return m_info.appToken.trimmed(); }
    // The address of a path under the base URL ("v1/register"); nothing without a server.
    [[nodiscard]] std::optional<QUrl> url(const QString& path) const;
    // A request with the time-out, the User-Agent and, when given, the bearer token; nothing without a server.
    [[nodiscard]] std::optional<QNetworkRequest> request(const QString& path, const QString& bearer = {}) const;
    static QString userAgent();

    // The rule behind baseURL(), for a given pair of raw values.
    static std::optional<QUrl> resolve(const QString& serverURL, const QString& rewriteServerURL);

private:
    [[nodiscard]] QString value(const QString& bundleValue, const QString& key) const;

    const Defaults& m_defaults;
    ServerInfo m_info;
};

} // namespace brevanto
