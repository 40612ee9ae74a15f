#pragma once

#include "account/server.h"

#include <QObject>
#include <QStringList>

#include <functional>

class QNetworkAccessManager;

namespace brevanto {

// The observable sign-in state. This build knows which providers the server offers; signing in itself is
// not part of it, so nobody is ever signed in.
class SignIn final : public QObject {
    Q_OBJECT
public:
    enum class Provider { None, Apple, Google };

    SignIn(Server& server, QNetworkAccessManager* network, QObject* parent = nullptr);

    [[nodiscard]] QList<Provider> available() const { return m_available; }
    [[nodiscard]] bool anyAvailable() const { return !m_available.isEmpty(); }
    [[nodiscard]] Provider provider() const { return m_provider; }
    [[nodiscard]] bool isSignedIn() const { return m_provider != Provider::None; }
    [[nodiscard]] bool isPreview() const { return m_preview; }
    // The snapshot renderer shows sign-in pages with providers of its choice and no server.
    void previewOffering(const QList<Provider>& providers);

    // Asks the server which providers it offers and stores them; any failure leaves the state unchanged.
    // done runs on the main thread when the answer (or the failure) is in; at once without a server.
    void refreshProviders(std::function<void()> done);

    // The rule of the providers reply: "apple" then "google" when named; anything else is ignored.
    static QList<Provider> parseProviders(const QByteArray& body, bool* ok);

signals:
    void availableChanged();

private:
    Server& m_server;
    QNetworkAccessManager* m_network;
    QList<Provider> m_available;
    Provider m_provider = Provider::None;
    bool m_preview = false;
};

} // namespace brevanto
