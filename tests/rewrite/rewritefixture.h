#pragma once

#include "core/defaults.h"
#include "core/log.h"
#include "loopbackrewriteserver.h"
#include "memorysecretstore.h"
#include "rewrite/rewriter.h"
#include "scriptedhttpserver.h"
#include "settings/keychain.h"
#include "virtualscheduler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <memory>

namespace brevanto::test {

// One rewriter over a memory keychain, a local HTTP server and virtual time, with the log in a file of
// its own. Network events come from the real event loop; the rewriter's own waits from virtual time.
struct RewriteFixture {
    static inline const QString testKey = QStringLiteral("test-key-5ecret");

    QTemporaryDir dir;
    VirtualScheduler scheduler;
    MemorySecretStore store { scheduler };
    Keychain keychain { store };
    std::unique_ptr<Defaults> defaults;
    ScriptedHttpServer http;
    LoopbackRewriteServer server;
    std::unique_ptr<Rewriter> rewriter;

    explicit RewriteFixture(bool withServer)
    {
        Log::setPathForTesting(dir.filePath(QStringLiteral("debug.log")));
        defaults = std::make_unique<Defaults>(dir.path(), Defaults::appDomain);
        defaults->set(Rewriter::testBaseURLKey, http.baseAddress());
        server.baseAddress = http.baseAddress();
        server.configured = withServer;
        if (!withServer)
            store.items.insert({ Keychain::service, Keychain::testKeyAccount }, testKey);
        rewriter = std::make_unique<Rewriter>(scheduler, keychain, *defaults, &server);
    }

    // Runs the loop and the virtual scheduler's posted work until pred holds (a deadline guards a hang).
    template<typename Pred> bool pumpUntil(Pred pred) { return test::pumpUntil(scheduler, pred); }

    // Sets (or, empty, deletes) the test key through the keychain and waits for the store's answer.
    void setTestKey(const QString& key)
    {
        keychain.setTestKey(key);
        scheduler.runPending();
    }

    std::optional<RewriteOutcome> run(const QString& text, RewriteTone tone, bool fresh = false)
    {
        std::optional<RewriteOutcome> outcome;
        rewriter->rewrite(text, tone, fresh, [&](RewriteOutcome o) { outcome = std::move(o); });
        pumpUntil([&] { return outcome.has_value(); });
        return outcome;
    }

    [[nodiscard]] QString log() const
    {
        QFile file(dir.filePath(QStringLiteral("debug.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }
    [[nodiscard]] int logCount(const QString& line) const { return int(log().count(line)); }
};

inline QString describe(const std::optional<RewriteOutcome>& o)
{
    if (!o)
        return QStringLiteral("<no outcome>");
    if (const auto* r = std::get_if<RewriteResult>(&*o))
        return QStringLiteral("result %1 [%2]").arg(r->text, r->tone.rawValue());
    return QStringLiteral("error %1").arg(std::get<RewriteError>(*o).errorDescription());
}

inline std::optional<RewriteOutcome> ok(const QString& text, RewriteTone tone)
{
    return RewriteResult { text, tone };
}

inline std::optional<RewriteOutcome> err(const RewriteError& e)
{
    return e;
}

} // namespace brevanto::test
