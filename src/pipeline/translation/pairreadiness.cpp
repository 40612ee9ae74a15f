/*
 * Answers status questions about language pairs from tasks posted to the scheduler. Each task
 * carries the generation it was started with and drops its answer when the counter has moved on.
 * Single checks and lists have separate counters, so cancelling one leaves the other running. A
 * list advances by having each task post its successor.
 */
#include "pipeline/translation/pairreadiness.h"

#include "core/scheduler.h"

namespace brevanto {

PairReadiness::PairReadiness(TranslationEngine& engine, Scheduler& scheduler, std::function<QString()> nativeLanguage)
    : m_engine(engine), m_scheduler(scheduler), m_native(std::move(nativeLanguage))
{ }

PairReadiness::~PairReadiness() = default;

QString PairReadiness::effectiveSource(const QString& source) const
{
    if (source == QLatin1String("auto"))
        return m_native ? m_native() : QString();
    return source;
}

std::uint64_t PairReadiness::generation() const
{
    return m_checkGeneration;
}

void PairReadiness::check(const QString& source, const QString& target, std::function<void(PairStatus)> done)
{
    const std::uint64_t generation = ++m_checkGeneration;
    // Resolved now, not in the task, so a native language changed in between does not alter this
    // question.
    const QString from = effectiveSource(source);
    m_scheduler.post([this, alive = m_lifetime.watch(), generation, from, target, done = std::move(done)] {
        // alive must be tested first: reading m_checkGeneration through a destroyed object would
        // be undefined.
        if (!alive || m_checkGeneration != generation)
            return;
        const PairStatus status = from == target ? PairStatus::Installed : m_engine.status(from, target);
        if (done)
            done(status);
    });
}

void PairReadiness::cancel()
{
    ++m_checkGeneration;
}

void PairReadiness::statuses(const QString& from, const QStringList& to, std::function<void(QString, PairStatus)> each,
    std::function<void()> finished)
{
    const std::uint64_t generation = ++m_listGeneration;
    QStringList rest;
    for (const QString& code : to) {
        if (code != from)
            rest.append(code);
    }
    // One shared callback serves the whole list, so any state it holds carries over from turn to
    // turn.
    nextStatus(generation, from, std::move(rest),
        std::make_shared<std::function<void(QString, PairStatus)>>(std::move(each)), std::move(finished));
}

void PairReadiness::nextStatus(std::uint64_t generation, QString from, QStringList rest,
    std::shared_ptr<std::function<void(QString, PairStatus)>> each, std::function<void()> finished)
{
    m_scheduler.post([this, alive = m_lifetime.watch(), generation, from = std::move(from), rest = std::move(rest),
                         each, finished = std::move(finished)]() mutable {
        if (!alive || m_listGeneration != generation)
            return;
        // finished gets a turn of its own: from "en" to {"de", "en", "fr"} takes three turns, for
        // "de", "fr" and finished. An empty list still reports finished, on a later turn.
        if (rest.isEmpty()) {
            if (finished)
                finished();
            return;
        }
        const QString code = rest.takeFirst();
        const PairStatus status = m_engine.status(from, code);
        if (*each)
            (*each)(code, status);
        // The callback may have started another list or destroyed this object.
        if (!alive || m_listGeneration != generation)
            return;
        nextStatus(generation, std::move(from), std::move(rest), std::move(each), std::move(finished));
    });
}

// The pending task finds a newer generation and returns, so finished does not run for a cancelled
// list.
void PairReadiness::cancelStatuses()
{
    ++m_listGeneration;
}

} // namespace brevanto
