#pragma once

#include "rewrite/rewriteserver.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace brevanto::test {

// The product's server as the account layer reaches it, reduced to what the rewriter relies on: a bearer
// token, a JSON body, and the account's errors. Talks HTTP to a local test server.
class LoopbackRewriteServer final : public RewriteServer {
public:
    bool configured = true;
    QString baseAddress;
    QString token = QStringLiteral("user-token-5ecret");
    // When set, every request fails this way without going out.
    std::optional<AccountError> failWith;
    int answered = 0;

    [[nodiscard]] bool isConfigured() const override { return configured; }

    void authorizedPost(const QString& path, const nlohmann::json& body, int expectedStatus,
        std::function<void(ServerReply)> done) override
    {
        if (failWith) {
            QMetaObject::invokeMethod(
                &m_network, [done, f = *failWith] { done(f); }, Qt::QueuedConnection);
            return;
        }
        QNetworkRequest request(QUrl(baseAddress + QLatin1Char('/') + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply* reply = m_network.post(request, QByteArray::fromStdString(body.dump()));
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, expectedStatus, done] {
            reply->deleteLater();
            ++answered;
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid()) {
                done(AccountError { AccountError::Network, 0, int(reply->error()) });
                return;
            }
            if (status.toInt() == 401) {
                done(AccountError { AccountError::Unauthorized });
                return;
            }
            if (status.toInt() != expectedStatus) {
                done(AccountError { AccountError::Http, status.toInt() });
                return;
            }
            auto object = nlohmann::json::parse(reply->readAll().toStdString(), nullptr, false);
            done(object.is_object() ? object : nlohmann::json::object());
        });
    }

private:
    QNetworkAccessManager m_network;
};

} // namespace brevanto::test
