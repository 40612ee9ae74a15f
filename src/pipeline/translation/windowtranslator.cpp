#include "pipeline/translation/windowtranslator.h"

#include "core/log.h"
#include "core/scheduler.h"
#include "pipeline/translation/languages.h"
#include "pipeline/translation/translationtexts.h"

#include <algorithm>

namespace brevanto {

WindowTranslator::WindowTranslator(TranslationEngine& engine, Scheduler& scheduler)
    : m_engine(engine), m_scheduler(scheduler)
{ }

WindowTranslator::~WindowTranslator()
{
    m_server.cancel();
    for (TaskHandle& timeout : m_timeouts)
        timeout.cancel();
}

void WindowTranslator::translate(
    const QString& text, const QString& from, const QString& to, std::function<void(EngineResult)> done)
{
    if (!m_started) {
        m_started = true;
        Log::info(TranslationTexts::windowPathLog());
    }
    const QString pair = Languages::minimalIdentifier(from) + u'>' + Languages::minimalIdentifier(to);
    const QUuid id = QUuid::createUuid();
    m_queue.push_back(Job { id, pair, text, std::move(done) });
    if (m_activePair == pair)
        resumeServer();
    else
        setConfiguration(pair);

    // Runs out for every job; it only reaches a job that is still waiting.
    std::erase_if(m_timeouts, [](const TaskHandle& t) { return t.isDone(); });
    m_timeouts.push_back(brevanto::start(m_scheduler, expire(id)));
}

void WindowTranslator::setConfiguration(const QString& pair)
{
    if (m_configuration == pair)
        return; // an equal value starts no new loop
    m_configuration = pair;
    // The loop of the previous value is cancelled: one that waits for work leaves at once; one that
    // translates still delivers that job (its continuation rides on the engine's answer).
    m_wake = {};
    m_server.cancel();
    m_server = brevanto::start(m_scheduler, serve(pair));
}

// Serves the jobs of one pair, oldest first, one at a time; waits for work while none is queued, and hands
// over to the oldest waiting job's pair when only other pairs wait.
Task WindowTranslator::serve(QString pair)
{
    m_activePair = pair;
    const QString from = pair.section(u'>', 0, 0);
    const QString to = pair.section(u'>', 1);
    for (;;) {
        if (std::optional<Job> job = takeJob(pair)) {
            std::function<void(std::function<void(bool)>)> ask
                = [this, &job, &from, &to](std::function<void(bool)> delivered) {
                      m_engine.translate(
                          job->text, from, to, [cont = std::move(job->continuation), delivered](EngineResult r) {
                              cont(std::move(r));
                              delivered(true);
                          });
                  };
            CallbackAwaiter<bool> translation = awaitCallback<bool>(std::move(ask));
            co_await translation;
            continue;
        }
        if (m_queue.empty()) {
            std::function<void(std::function<void(bool)>)> park
                = [this](std::function<void(bool)> wake) { m_wake = std::move(wake); };
            CallbackAwaiter<bool> work = awaitCallback<bool>(std::move(park));
            co_await work;
            continue;
        }
        break;
    }
    // Only other pairs wait: switch to the oldest one's pair and leave.
    if (m_activePair == pair)
        m_activePair.reset();
    setConfiguration(m_queue.front().pair);
}

std::optional<WindowTranslator::Job> WindowTranslator::takeJob(const QString& pair)
{
    const auto it = std::find_if(m_queue.begin(), m_queue.end(), [&](const Job& j) { return j.pair == pair; });
    if (it == m_queue.end())
        return std::nullopt;
    Job job = std::move(*it);
    m_queue.erase(it);
    return job;
}

void WindowTranslator::resumeServer()
{
    if (auto wake = std::exchange(m_wake, {}))
        wake(true);
}

Task WindowTranslator::expire(QUuid jobID)
{
    SleepFor wait = sleepFor(std::chrono::duration_cast<Duration>(timeout));
    co_await wait;
    const auto it = std::find_if(m_queue.begin(), m_queue.end(), [&](const Job& j) { return j.id == jobID; });
    if (it == m_queue.end())
        co_return;
    Job job = std::move(*it);
    m_queue.erase(it);
    Log::info(TranslationTexts::windowTimeoutLog());
    job.continuation(EngineResult::failed(TranslationTexts::unavailable()));
}

} // namespace brevanto
