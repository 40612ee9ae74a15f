#include "rewrite/rewriter.h"

#include "core/defaults.h"
#include "core/lifetimeguard.h"
#include "core/log.h"
#include "core/text.h"
#include "net/http.h"
#include "rewrite/rewriteserver.h"
#include "rewrite/rewritetexts.h"
#include "rewrite/testprovider.h"
#include "settings/keychain.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTextBoundaryFinder>

namespace brevanto {

QString RewriteError::errorDescription() const
{
    switch (m_kind) {
    case Kind::Empty:
        return RewriteTexts::empty;
    case Kind::NotSetUp:
        return RewriteTexts::needsServer;
    case Kind::Unavailable:
    case Kind::Failed:
        break;
    }
    return m_value;
}

namespace {

using Done = std::function<void(RewriteOutcome)>;

// The first and the last user-perceived character of a text, as positions.
struct Ends {
    qsizetype firstEnd = 0; // end of the first character
    qsizetype lastStart = 0; // start of the last character
    qsizetype count = 0;
};

// The sentence for a request that gave no usable reply, with its log line (never a key, token or text).
RewriteError failure(const AccountError& error, const QString& mode)
{
    const QString prefix = QStringLiteral("rewrite (%1): ").arg(mode);
    switch (error.kind) {
    case AccountError::Network:
        Log::info(prefix + QStringLiteral("network error %1").arg(error.transfer));
        return RewriteError::failed(RewriteTexts::cannotConnect);
    case AccountError::Http:
        Log::info(prefix + QStringLiteral("HTTP %1").arg(error.status));
        return RewriteError::failed(error.status == 429 ? RewriteTexts::busy : RewriteTexts::unavailable);
    default:
        Log::info(prefix + error.description());
        return RewriteError::failed(RewriteTexts::unavailable);
    }
}

Ends graphemeEnds(const QString& text)
{
    Ends ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype previous = 0;
    qsizetype position = 0;
    while ((position = finder.toNextBoundary()) != -1) {
        if (ends.count == 0)
            ends.firstEnd = position;
        ends.lastStart = previous;
        previous = position;
        ++ends.count;
    }
    return ends;
}

} // namespace

struct Rewriter::Impl {
    explicit Impl(Scheduler& scheduler) : http(network, scheduler) { }

    QNetworkAccessManager network;
    HttpClient http;
    QHash<QString, RewriteResult> cache;
    // Completions that arrive after the rewriter is gone do nothing.
    LifetimeGuard lifetime;
};

Rewriter::Rewriter(Scheduler& scheduler, Keychain& keychain, Defaults& defaults, RewriteServer* server)
    : m_scheduler(scheduler)
    , m_keychain(keychain)
    , m_defaults(defaults)
    , m_server(server)
    , m_impl(std::make_unique<Impl>(scheduler))
{ }

Rewriter::~Rewriter() = default;

QString Rewriter::modeWord() const
{
    return (m_server && m_server->isConfigured()) ? QStringLiteral("server") : QStringLiteral("test");
}

void Rewriter::withTestKey(std::function<void(std::optional<QString>)> done)
{
    const LifetimeGuard::Watch alive = m_impl->lifetime.watch();
    m_keychain.testKey([alive, done = std::move(done)](std::optional<QString> key) {
        if (!alive)
            return;
        // A key of spaces counts: the API, not this check, refuses it.
        if (!key || key->isEmpty()) {
            Log::info(QStringLiteral("rewrite: no server URL and no test key configured"), true);
            key.reset();
        }
        done(std::move(key));
    });
}

QString Rewriter::stripQuotes(const QString& text)
{
    static const std::pair<QChar, QChar> pairs[] = {
        { QChar(0x0022), QChar(0x0022) },
        { QChar(0x201C), QChar(0x201D) },
        { QChar(0x0027), QChar(0x0027) },
    };
    if (text.isEmpty())
        return text;
    const Ends ends = graphemeEnds(text);
    if (ends.count < 2)
        return text;
    const QStringView first = QStringView(text).left(ends.firstEnd);
    const QStringView last = QStringView(text).mid(ends.lastStart);
    for (const auto& [open, close] : pairs) {
        // A quotation mark carrying a combining mark is another character, as it is to the user.
        if (first == QStringView(&open, 1) && last == QStringView(&close, 1))
            return Text::trimmed(text.mid(ends.firstEnd, ends.lastStart - ends.firstEnd));
    }
    return text;
}

RewriteCall Rewriter::rewrite(
    const QString& text, RewriteTone tone, bool fresh, std::function<void(RewriteOutcome)> done)
{
    const LifetimeGuard::Watch alive = m_impl->lifetime.watch();
    Scheduler* scheduler = &m_scheduler;
    auto shared = std::make_shared<Done>(std::move(done));
    // Every completion reaches the caller on a later turn of the loop, never inline.
    Done finish = [alive, scheduler, shared](RewriteOutcome outcome) {
        scheduler->post([alive, shared, outcome = std::move(outcome)]() mutable {
            if (!alive || !*shared)
                return;
            std::exchange(*shared, {})(std::move(outcome));
        });
    };

    if (m_server && m_server->isConfigured())
        return start(text, tone, fresh, QString(), finish);

    // The test path: the key comes from the keychain, which answers later. A cancel meanwhile ends the
    // request as a failed transfer without sending it.
    struct Pending {
        bool cancelled = false;
        RewriteCall call;
    };
    auto pending = std::make_shared<Pending>();
    withTestKey([this, alive, pending, text, tone, fresh, finish](const std::optional<QString>& key) {
        if (!alive)
            return;
        if (pending->cancelled)
            finish(RewriteError::failed(RewriteTexts::cannotConnect));
        else if (!key)
            finish(RewriteError::notSetUp());
        else
            pending->call = start(text, tone, fresh, *key, finish);
    });
    return RewriteCall([pending] {
        pending->cancelled = true;
        pending->call.cancel();
    });
}

RewriteCall Rewriter::start(const QString& text, RewriteTone tone, bool fresh, const QString& testKey, Done finish)
{
    const LifetimeGuard::Watch alive = m_impl->lifetime.watch();
    const QString mode = modeWord();
    const QString key = mode + QLatin1Char('|') + tone.rawValue() + QLatin1Char('|') + text;
    if (!fresh) {
        if (const auto it = m_impl->cache.constFind(key); it != m_impl->cache.constEnd()) {
            finish(*it);
            return {};
        }
    }

    Done onPath = [this, alive, key, text, tone, finish](RewriteOutcome outcome) {
        if (!alive)
            return;
        if (const auto* result = std::get_if<RewriteResult>(&outcome)) {
            Log::info(QStringLiteral("rewrite (%1): %2 \u2192 %3 chars, tone %4 \u2192 %5")
                          .arg(modeWord())
                          .arg(Text::graphemeCount(text))
                          .arg(Text::graphemeCount(result->text))
                          .arg(tone.rawValue(), result->tone.rawValue()));
            m_impl->cache.insert(key, *result);
        }
        finish(std::move(outcome));
    };

    if (mode == QLatin1String("test"))
        return viaTestProvider(text, tone, fresh, testKey, std::move(onPath));
    viaServer(text, tone, fresh, std::move(onPath));
    return {};
}

void Rewriter::viaServer(
    const QString& text, RewriteTone tone, bool variation, std::function<void(RewriteOutcome)> done)
{
    const nlohmann::json body = {
        { "text", text.toStdString() },
        { "tone", tone.rawValue().toStdString() },
        { "variation", variation },
    };
    m_server->authorizedPost(
        QStringLiteral("v1/rewrite"), body, 200, [tone, done = std::move(done)](ServerReply reply) {
            if (const auto* error = std::get_if<AccountError>(&reply)) {
                done(failure(*error, QStringLiteral("server")));
                return;
            }
            const auto& object = std::get<nlohmann::json>(reply);
            QString text;
            if (object.is_object()) {
                if (const auto it = object.find("text"); it != object.end() && it->is_string())
                    text = stripQuotes(Text::trimmed(QString::fromStdString(it->get<std::string>())));
            }
            if (text.isEmpty()) {
                done(RewriteError::empty());
                return;
            }
            RewriteTone resultTone = tone == RewriteTone::Auto ? RewriteTone(RewriteTone::Professional) : tone;
            if (object.is_object()) {
                if (const auto it = object.find("tone"); it != object.end() && it->is_string()) {
                    if (const auto named = RewriteTone::fromRawValue(QString::fromStdString(it->get<std::string>())))
                        resultTone = *named;
                }
            }
            done(RewriteResult { text, resultTone });
        });
}

RewriteCall Rewriter::viaTestProvider(
    const QString& text, RewriteTone tone, bool variation, const QString& key, std::function<void(RewriteOutcome)> done)
{
    const QString base = m_defaults.string(testBaseURLKey).value_or(QString());
    const auto url = TestProvider::endpoint(base.trimmed().isEmpty() ? defaultTestBaseURL : base, testModel);
    if (!url) {
        done(RewriteError::unavailable(RewriteTexts::unavailable));
        return {};
    }
    std::string payload;
    try {
        payload = TestProvider::body(TestProvider::prompt(text, tone, variation)).dump();
    } catch (const nlohmann::json::exception&) {
        // QString always encodes to valid UTF-8, so this is out of reach; never send a partial body.
        done(RewriteError::unavailable(RewriteTexts::unavailable));
        return {};
    }

    QNetworkRequest request(*url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("x-goog-api-key"), key.toUtf8());
    return send(request, QByteArray::fromStdString(payload), [tone, done = std::move(done)](Reply reply) {
        if (auto* error = std::get_if<RewriteError>(&reply)) {
            done(std::move(*error));
            return;
        }
        const auto answer = TestProvider::answer(std::get<nlohmann::json>(reply));
        if (answer.text.isEmpty())
            Log::info(QStringLiteral("rewrite (test): empty, finishReason ") + answer.finishReason);
        const auto reading = TestProvider::toneAndText(answer.text, tone);
        const QString text = stripQuotes(reading.text);
        if (text.isEmpty()) {
            done(RewriteError::empty());
            return;
        }
        done(RewriteResult { text, reading.tone });
    });
}

RewriteCall Rewriter::send(const QNetworkRequest& request, const QByteArray& payload, std::function<void(Reply)> done)
{
    HttpRequest call { .request = request, .method = "POST", .body = payload, .deadline = m_timeout };
    const LifetimeGuard::Watch alive = m_impl->lifetime.watch();
    const HttpCall sent = m_impl->http.send(call, [this, alive, done = std::move(done)](const HttpResult& result) {
        if (!alive)
            return;
        const ServerReply reply = HttpClient::jsonReply(result);
        if (const auto* error = std::get_if<AccountError>(&reply)) {
            // For the test path a 401 is a status like any other: there is no account to sign in again.
            const AccountError seen
                = error->kind == AccountError::Unauthorized ? AccountError { AccountError::Http, 401 } : *error;
            done(failure(seen, modeWord()));
            return;
        }
        done(std::get<nlohmann::json>(reply));
    });
    return RewriteCall([sent] { sent.cancel(); });
}

} // namespace brevanto
