#pragma once

#include "core/scheduler.h"
#include "platform/translation.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <list>
#include <memory>

namespace brevanto {

class ApertiumPipeline;

// The engine capitalises the first word of some answers as if it began a sentence ("house" → "Casa"): when
// the text's first letter is lower-case, so is the translation's, unless its first word is all capitals (an
// abbreviation). A text that starts with a capital keeps the translation as it is.
[[nodiscard]] QString withLeadingCaseOf(const QString& text, const QString& translation);

// Apertium as the translation engine. Each mode (one direction of a pair) is served by one long-lived
// pipeline that our code builds from the mode file, with null-flush framing on every stage; a pair with no
// package of its own goes through two pipelines over one pivot language, both started with the request.
// A pipeline ends a minute after its last use, the warm pair's after a few minutes; warming the pair up
// again starts it anew. User text only ever travels on the pipelines' standard input.
class ApertiumEngine final : public QObject, public TranslationEngine {
    Q_OBJECT
public:
    struct Options {
        QString modesDir; // empty: defaultModesDir()
        int maxIdlePipelines; // each one is about a dozen processes
        Duration hangTimeout; // a short request with no answer by then fails; longer text gets more time
        Duration idleClose = std::chrono::minutes(1); // an unused pipeline ends
        Duration warmIdleClose = std::chrono::minutes(2); // the same for the warm pair's
    };
    static Options defaultOptions()
    {
        return { defaultModesDir(), 3, std::chrono::seconds(2), std::chrono::minutes(1), std::chrono::minutes(2) };
    }

    explicit ApertiumEngine(Scheduler& scheduler, Options options = defaultOptions(), QObject* parent = nullptr);
    ~ApertiumEngine() override;

    // /usr/share/apertium/modes, or BREVANTO_APERTIUM_MODES when set.
    static QString defaultModesDir();

    PairStatus status(const QString& from, const QString& to) override;
    void translate(
        const QString& text, const QString& from, const QString& to, std::function<void(EngineResult)> done) override;
    void warmUp(const QString& from, const QString& to) override;
    QStringList supportedLanguages() override;
    QStringList packagesFor(const QString& from, const QString& to) override;

    // For tests: the process ids of the running pipelines' stages.
    [[nodiscard]] QList<qint64> pipelineProcessIds() const;
    [[nodiscard]] int pipelineCount() const { return int(m_pipelines.size()); }

private:
    // The modes of the pair's installed route, in order; empty when none is installed.
    QStringList installedModes(const QString& from, const QString& to) const;
    void runLeg(QStringList modes, QString text, std::function<void(EngineResult)> done);
    ApertiumPipeline* pipelineFor(const QString& mode);
    [[nodiscard]] bool isRunning(const QString& mode) const;
    void trim();
    void retire(std::unique_ptr<ApertiumPipeline> pipeline);
    // Ends the pipelines unused for idleClose and looks again when the next one would be due.
    void closeUnused();
    void scheduleClose(Duration delay);

    Scheduler& m_scheduler;
    Options m_options;
    std::list<std::unique_ptr<ApertiumPipeline>> m_pipelines; // most recently used first
    QHash<const ApertiumPipeline*, Duration> m_lastUsed;
    QStringList m_warmModes; // the warm pair's modes: kept longer when unused
    TimerId m_closeTimer = 0;
};

} // namespace brevanto
