#pragma once

#include "net/http.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <utility>

namespace brevanto {

// What the rewriter needs of the product's server. The account layer implements it: it owns the server
// address, the user token (registering first when none is stored, and retrying once after a 401) and the
// User-Agent; its requests keep HttpClient's deadline, redirect rule and size bound.
class RewriteServer {
public:
    virtual ~RewriteServer() = default;

    // True when the product's server is configured (its base address is present).
    [[nodiscard]] virtual bool isConfigured() const = 0;

    // Sends an authorized JSON POST to `path` under the server's base address and calls `done` once, on the
    // main thread and never inline, with the reply object when the status was `expectedStatus`, or with the
    // account's error (a 401 that survived its own retry is Unauthorized). A request that is never answered
    // still ends in a Network error.
    virtual void authorizedPost(
        const QString& path, const nlohmann::json& body, int expectedStatus, std::function<void(ServerReply)> done)
        = 0;
};

// A RewriteServer made of two functions, so that the composition root can hand the account's operations
// to the rewriter without either library knowing the other.
class RewriteServerFunctions final : public RewriteServer {
public:
    using Post = std::function<void(
        const QString& path, const nlohmann::json& body, int expectedStatus, std::function<void(ServerReply)> done)>;

    RewriteServerFunctions(std::function<bool()> isConfigured, Post post)
        : m_isConfigured(std::move(isConfigured)), m_post(std::move(post))
    { }

    [[nodiscard]] bool isConfigured() const override { return m_isConfigured && m_isConfigured(); }
    void authorizedPost(const QString& path, const nlohmann::json& body, int expectedStatus,
        std::function<void(ServerReply)> done) override
    {
        m_post(path, body, expectedStatus, std::move(done));
    }

private:
    std::function<bool()> m_isConfigured;
    Post m_post;
};

} // namespace brevanto
