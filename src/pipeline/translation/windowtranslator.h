#pragma once

#include "core/task.h"
#include "platform/translation.h"

#include <QString>
#include <QUuid>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brevanto {

// The hidden-window path: one queue for the whole process, served one language pair at a time over the
// engine. A job that still waits 10 seconds after it was queued fails with "Translation didn't respond.
// Try again."; a job that is being translated is never failed by its time-out.
class WindowTranslator final {
public:
    WindowTranslator(TranslationEngine& engine, Scheduler& scheduler);
    ~WindowTranslator();
    WindowTranslator(const WindowTranslator&) = delete;
    WindowTranslator& operator=(const WindowTranslator&) = delete;

    // done gets the translation (Translated), the engine's own error (NotInstalled / Failed), or the
    // time-out (Failed with the "didn't respond" text); exactly once, on a later turn of the loop.
    void translate(const QString& text, const QString& from, const QString& to, std::function<void(EngineResult)> done);

    static constexpr std::chrono::seconds timeout { 10 };

    // For tests.
    [[nodiscard]] std::optional<QString> activePair() const { return m_activePair; }
    [[nodiscard]] std::size_t queued() const { return m_queue.size(); }
    [[nodiscard]] bool started() const { return m_started; }

private:
    struct Job {
        QUuid id;
        QString pair;
        QString text;
        std::function<void(EngineResult)> continuation;
    };

    void setConfiguration(const QString& pair);
    Task serve(QString pair);
    [[nodiscard]] std::optional<Job> takeJob(const QString& pair);
    void resumeServer();
    Task expire(QUuid jobID);

    TranslationEngine& m_engine;
    Scheduler& m_scheduler;
    std::deque<Job> m_queue;
    std::optional<QString> m_activePair;
    std::optional<QString> m_configuration; // the pair the serve loop is bound to
    TaskHandle m_server; // the serve loop of m_configuration
    std::function<void(bool)> m_wake; // set while the serve loop waits for work
    std::vector<TaskHandle> m_timeouts;
    bool m_started = false;
};

} // namespace brevanto
