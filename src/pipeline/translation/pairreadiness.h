#pragma once

#include "core/lifetimeguard.h"
#include "platform/translation.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace brevanto {

class Scheduler;

// Whether a language pair is ready to translate on this machine, as every window that shows it asks: the
// dashboard's Home and Languages pages and the welcome guide's languages step.
//
// Each window owns one of these. Answers arrive on a later turn of the event loop and only while they are
// still wanted: a newer check() (or cancel()) drops the answer of every earlier check, and a newer
// statuses() (or cancelStatuses()) stops an earlier list, so a slow answer about the pair the user left
// never overwrites the answer about the pair on screen.
class PairReadiness final {
public:
    // `nativeLanguage` gives the user's own language, which an "auto" source stands for.
    PairReadiness(TranslationEngine& engine, Scheduler& scheduler, std::function<QString()> nativeLanguage);
    ~PairReadiness();
    PairReadiness(const PairReadiness&) = delete;
    PairReadiness& operator=(const PairReadiness&) = delete;

    // The language a translation from `source` starts from: the native language for "auto".
    [[nodiscard]] QString effectiveSource(const QString& source) const;
    // True when the status means the pair translates now.
    [[nodiscard]] static bool isReady(PairStatus status) { return status == PairStatus::Installed; }

    // Asks for the pair's status. Equal languages need nothing and answer Installed without asking the
    // engine. done runs once on a later turn, unless a later check() or cancel() came first.
    void check(const QString& source, const QString& target, std::function<void(PairStatus)> done);
    void cancel();
    // The generation of the latest check; every check() and cancel() raises it.
    [[nodiscard]] std::uint64_t generation() const;

    // Asks the status from `from` to each language of `to` (skipping `from` itself), one language per turn
    // so a long list never blocks the window; each(code, status) runs for every answer in order. A later
    // statuses() or cancelStatuses() stops the list: nothing more of it is delivered.
    void statuses(const QString& from, const QStringList& to, std::function<void(QString, PairStatus)> each,
        std::function<void()> finished = {});
    void cancelStatuses();

private:
    void nextStatus(std::uint64_t generation, QString from, QStringList rest,
        std::shared_ptr<std::function<void(QString, PairStatus)>> each, std::function<void()> finished);

    TranslationEngine& m_engine;
    Scheduler& m_scheduler;
    std::function<QString()> m_native;
    std::uint64_t m_checkGeneration = 0;
    std::uint64_t m_listGeneration = 0;
    LifetimeGuard m_lifetime;
};

} // namespace brevanto
