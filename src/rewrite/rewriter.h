#pragma once

#include "core/rewritetone.h"
#include "core/scheduler.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

class QByteArray;
class QNetworkRequest;

namespace brevanto {

class Defaults;
class Keychain;
class RewriteServer;

// A rewritten text and the tone actually used.
struct RewriteResult {
    QString text; // trimmed, without one surrounding pair of quotation marks, never empty
    RewriteTone tone;

    friend bool operator==(const RewriteResult& a, const RewriteResult& b)
    {
        return a.text == b.text && a.tone == b.tone;
    }
};

// Why a rewrite could not be made; errorDescription() is the sentence shown to the user.
class RewriteError final {
public:
    // NotSetUp: neither the product's server nor a test key, so no later attempt can succeed.
    enum class Kind { Unavailable, Failed, Empty, NotSetUp };

    static RewriteError unavailable(const QString& sentence) { return RewriteError(Kind::Unavailable, sentence); }
    static RewriteError failed(const QString& sentence) { return RewriteError(Kind::Failed, sentence); }
    static RewriteError empty() { return RewriteError(Kind::Empty, {}); }
    static RewriteError notSetUp() { return RewriteError(Kind::NotSetUp, {}); }

    [[nodiscard]] Kind kind() const { return m_kind; }
    // Whether asking again may succeed.
    [[nodiscard]] bool isWorthRetrying() const { return m_kind != Kind::NotSetUp; }
    // The sentence carried by Unavailable and Failed; empty for Empty and NotSetUp.
    [[nodiscard]] QString value() const { return m_value; }
    [[nodiscard]] QString errorDescription() const;

    friend bool operator==(const RewriteError& a, const RewriteError& b)
    {
        return a.m_kind == b.m_kind && a.m_value == b.m_value;
    }

private:
    RewriteError(Kind kind, QString value) : m_kind(kind), m_value(std::move(value)) { }
    Kind m_kind;
    QString m_value;
};

using RewriteOutcome = std::variant<RewriteResult, RewriteError>;

// A running rewrite. cancel() stops its transfer, which then ends as a failed transfer; the caller drops
// whatever arrives for a request it cancelled. Copies share the request; a default handle does nothing.
class RewriteCall final {
public:
    RewriteCall() = default;
    explicit RewriteCall(std::function<void()> cancel)
        : m_cancel(std::make_shared<std::function<void()>>(std::move(cancel)))
    { }
    void cancel() const
    {
        if (m_cancel && *m_cancel)
            std::exchange(*m_cancel, {})();
    }

private:
    std::shared_ptr<std::function<void()>> m_cancel;
};

// Turns a text into a new version of it in one tone, through the product's server when one is configured,
// else through the generative-language test path with the test key from the Keychain. Results are cached
// by request; the cache only grows. Lives on the main thread.
//
// From a Task:
//     auto answer = awaitCallback<RewriteOutcome>(
//         [&](auto done) { m_call = rewriter.rewrite(text, tone, fresh, std::move(done)); });
//     const RewriteOutcome outcome = co_await answer;
class Rewriter final {
public:
    // The model that the test path names in its request.
    static inline const QString testModel = QStringLiteral("gemini-3.5-flash-lite");
    // The preference holding the test path's base address, and its value when absent.
    static inline const QString testBaseURLKey = QStringLiteral("rewrite.testBaseURL");
    static inline const QString defaultTestBaseURL = QStringLiteral("https://generativelanguage.googleapis.com");
    static constexpr Duration defaultTimeout = std::chrono::seconds(30);

    // server may be null: no product server is configured then.
    Rewriter(Scheduler& scheduler, Keychain& keychain, Defaults& defaults, RewriteServer* server = nullptr);
    ~Rewriter();
    Rewriter(const Rewriter&) = delete;
    Rewriter& operator=(const Rewriter&) = delete;

    // Rewrites `text` (taken exactly as given) in `tone`. `fresh` skips the cache and asks for a new
    // version. `done` is called exactly once, on the main thread and never inline, with the result or the
    // error; it is not called once the rewriter is gone.
    RewriteCall rewrite(const QString& text, RewriteTone tone, bool fresh, std::function<void(RewriteOutcome)> done);

    // The deadline of a test-path transfer, from sending to the reply's last byte (30 seconds unless a test
    // shortens it).
    void setTimeout(Duration timeout) { m_timeout = timeout; }

    // Without one surrounding pair of quotation marks ("", “”, ''), the rest trimmed; else unchanged.
    [[nodiscard]] static QString stripQuotes(const QString& text);

private:
    struct Impl;
    using Reply = std::variant<nlohmann::json, RewriteError>;
    [[nodiscard]] QString modeWord() const;
    // The test key, or nothing (logged once) when there is none; answered later.
    void withTestKey(std::function<void(std::optional<QString>)> done);
    // Answers from the cache or sends the request on the configured path.
    RewriteCall start(const QString& text, RewriteTone tone, bool fresh, const QString& testKey,
        std::function<void(RewriteOutcome)> finish);
    void viaServer(const QString& text, RewriteTone tone, bool variation, std::function<void(RewriteOutcome)> done);
    RewriteCall viaTestProvider(const QString& text, RewriteTone tone, bool variation, const QString& key,
        std::function<void(RewriteOutcome)> done);
    // Posts a JSON request with the time-out; the reply object for status 200, else the error.
    RewriteCall send(const QNetworkRequest& request, const QByteArray& payload, std::function<void(Reply)> done);

    Scheduler& m_scheduler;
    Keychain& m_keychain;
    Defaults& m_defaults;
    RewriteServer* m_server;
    Duration m_timeout = defaultTimeout;
    std::unique_ptr<Impl> m_impl;
};

} // namespace brevanto
