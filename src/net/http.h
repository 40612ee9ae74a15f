#pragma once

#include "core/scheduler.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <variant>

#include <nlohmann/json.hpp>

class QNetworkAccessManager;
class QNetworkReply;

namespace brevanto {

// Why a call to a server gave no usable reply. One type for every request the application makes (the product's
// server, the rewrite test path, the update feed); the account layer adds its own two cases.
struct AccountError {
    enum Kind {
        // A status other than the expected one (0 when the reply was not HTTP); a redirect is never followed and
        // ends here with its status.
        Http,
        NotConfigured, // no usable server address, or the account is paused
        Unauthorized, // status 401, whatever status was expected
        Network, // no whole reply: no connection, the deadline passed, the transfer was cancelled
        // The keyring could not be asked (locked, unlock dismissed, no Secret Service): nothing is
        // registered or dropped, the request is tried again later.
        TokenUnavailable,
        TooLarge, // the reply passed the request's size bound and was cut off
    };
    Kind kind = Network;
    int status = 0; // for Http: the status received
    int transfer = 0; // for Network: the transfer's error code (QNetworkReply::NetworkError), for log lines
    // For Http with the status that was expected (a reply that came whole but can't be used): what is wrong
    // with it, for log lines.
    QString problem;

    // The case name, with the status in parentheses for Http, and the problem after it when there is one:
    // "http(500)", "http(201): the registration's reply holds no token", "notConfigured".
    [[nodiscard]] QString description() const;
    friend bool operator==(const AccountError&, const AccountError&) = default;
};

// One request, ready to send.
struct HttpRequest {
    static constexpr Duration defaultDeadline { 30000 };
    static constexpr qint64 defaultMaxBytes = 1024 * 1024;

    QNetworkRequest request; // the address and the headers
    QByteArray method = "GET";
    QByteArray body; // sent as it is; empty: none
    int expect = 200; // the status that counts as success
    // The whole transfer, from sending to the last byte, ends by then: a server that trickles its reply holds
    // nothing open for longer.
    Duration deadline = defaultDeadline;
    qint64 maxBytes = defaultMaxBytes; // a longer reply is cut off as soon as it passes this
};

// The reply's body when the status was the expected one, else why there is none.
using HttpResult = std::variant<QByteArray, AccountError>;
// The reply's body as a JSON object (an empty one when the body is empty or not an object), else the error.
using ServerReply = std::variant<nlohmann::json, AccountError>;

// A sent request. cancel() ends it as a failed transfer (Network, OperationCanceledError): its answer may come
// before cancel() returns. abandon() ends it with no answer at all, for an owner that is going away. A default
// handle does nothing.
class HttpCall final {
public:
    HttpCall() = default;
    void cancel() const;
    void abandon() const;
    [[nodiscard]] bool isRunning() const;

    struct State; // the transfer's state, shared by the handle, the reply's handlers and the deadline

private:
    friend class HttpClient;
    explicit HttpCall(std::shared_ptr<State> state) : m_state(std::move(state)) { }
    std::shared_ptr<State> m_state;
};

// The one way requests leave the application. Every request keeps three rules: it goes only to an https
// address, or plain http to this machine; a redirect is never followed (it would carry the token, key or text
// to wherever the server points); and it ends by its deadline, with a reply no larger than its bound.
class HttpClient final {
public:
    HttpClient(QNetworkAccessManager& network, Scheduler& scheduler) : m_network(network), m_scheduler(scheduler) { }

    // Sends the request; done runs once, from the event loop and never inline, unless the call is abandoned.
    HttpCall send(const HttpRequest& request, std::function<void(HttpResult)> done) const;

    // https, or plain http to a loopback address: tokens, keys and user text never travel in the clear.
    static bool isSafeAddress(const QUrl& url);
    // A body as a JSON object; an empty object when the body is empty, not JSON, not an object or nested
    // deeper than Json::maxNesting (which is logged).
    static nlohmann::json jsonObject(const QByteArray& body);
    // The result with its body read as a JSON object.
    static ServerReply jsonReply(const HttpResult& result);

private:
    QNetworkAccessManager& m_network;
    Scheduler& m_scheduler;
};

} // namespace brevanto
