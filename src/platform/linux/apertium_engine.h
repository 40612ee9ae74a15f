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
#include <map>
#include <memory>

namespace brevanto {

class ApertiumPipeline;

// The engine capitalises the first word of an answer as if it began a sentence: "house" → "Casa", but also
// "yo" → "I" and "lunes" → "Monday", whose capitals belong to the word. When the text's first letter is
// lower-case and the translation starts with a capitalised word that is not all capitals (an abbreviation),
// that word, up to the next blank, is the one to look at; empty otherwise.
[[nodiscard]] QString leadingCapitalWord(const QString& text, const QString& translation);
// The translation with the first letter of that word lower-case; unchanged when there is no such word.
[[nodiscard]] QString withLeadingCaseOf(const QString& text, const QString& translation);
// Whether the target language's analyser, asked about the word and then the word with its first letter
// lower-case (one line each, in the dictionary's case), says the capital only marks the start: the
// lower-case form is a word of its own, not only a name, and has every reading the capitalised one has
// ("House", but not "Monday", "I", "May" or "John"). Anything the answer leaves unsure says no.
[[nodiscard]] bool capitalOnlyMarksTheStart(const QString& word, const QString& analyses);

// Apertium as the translation engine. Each mode (one direction of a pair) is served by one long-lived
// pipeline that our code builds from the mode file, with null-flush framing on every stage; a pair with no
// package of its own goes through two pipelines over one pivot language, both started with the request.
// A pipeline ends a minute after its last use, the warm pair's after a few minutes; warming the pair up
// again starts it anew. User text only ever travels on the pipelines' standard input. Beside the last leg's
// pipeline runs the analyser of the language it translates into (from the pair's package, which analyses
// both its languages), which says whether a capital at the start of the translation may go; it ends once
// that pipeline has gone and it has nothing left to answer.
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

    // For tests: the process ids of the running pipelines' stages, of the analysers, and the number of
    // translation pipelines.
    [[nodiscard]] QList<qint64> pipelineProcessIds() const;
    [[nodiscard]] QList<qint64> analyserProcessIds() const;
    [[nodiscard]] int pipelineCount() const { return int(m_pipelines.size()); }

private:
    // The modes of the pair's installed route, in order; empty when none is installed.
    QStringList installedModes(const QString& from, const QString& to) const;
    void runLeg(QStringList modes, QString text, std::function<void(EngineResult)> done);
    ApertiumPipeline* pipelineFor(const QString& mode);
    // The analyser of the language the mode translates into, started; null when none is installed.
    ApertiumPipeline* analyserFor(const QString& mode);
    // Hands on the translation, its first letter lower-case where the text's is and the target language
    // writes the word so.
    void settleLeadingCase(
        const QString& text, QString translation, const QString& mode, std::function<void(EngineResult)> done);
    using Analysers = std::map<QString, std::unique_ptr<ApertiumPipeline>>;
    // Fails what the analyser was asked and has not answered, and ends it.
    Analysers::iterator endAnalyser(Analysers::iterator it);
    void endUnneededAnalysers();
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
    Analysers m_analysers; // by the mode whose target language they analyse
    QStringList m_warmModes; // the warm pair's modes: kept longer when unused
    TimerId m_closeTimer = 0;
};

} // namespace brevanto
