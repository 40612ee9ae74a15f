#pragma once

#include "core/scheduler.h"
#include "core/task.h"
#include "platform/translation.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

class QSocketNotifier;

namespace brevanto {

// One stage of a pipeline: a program and its arguments, never run through a shell.
struct PipelineStage {
    QString program;
    QStringList arguments;
    friend bool operator==(const PipelineStage&, const PipelineStage&) = default;
};

// Reads a mode file's one pipeline into stages with null-flush framing on every stage and the options a
// plain-text translation without unknown-word marks needs. Nothing when the line holds anything but plain
// words, single-quoted words and pipes.
std::optional<QList<PipelineStage>> parseModeFile(const QByteArray& contents);

// The first stage of a mode, when it is lt-proc over the mode's analyser (an .automorf.bin file), as a stage
// of its own that analyses words with the dictionary's case (-w): a reading then says how the dictionary
// writes the word. Nothing for any other first stage.
std::optional<PipelineStage> analyserStage(const QList<PipelineStage>& modeStages);

// The stream format: a text as one request frame (ending in a line feed and NUL), and an answer frame
// (without its NUL) as the text it holds, with the format's escapes undone and unknown-word marks dropped.
QByteArray encodeStreamRequest(const QString& text);
QString decodeStreamAnswer(const QByteArray& answer);

// One word of an analyser's answer: the word as it stood and its readings ("house<n><sg>"), none for a word
// the analyser does not know.
struct AnalysedWord {
    QString surface;
    QStringList readings;
};
// An analyser's answer frame, line by line, each line's words in order.
QList<QList<AnalysedWord>> decodeAnalyses(const QString& answer);

// The processes of one mode, chained stdout to stdin, all in one process group of their own. Requests are
// answered one at a time, in order; each is a NUL-terminated frame. Only the first stage's input and the
// last stage's output are watched: a stage that ends closes its end of the chain, and the end of the last
// stage's output tells it. A request unanswered after a time that
// fits its length (hangTimeout for a short line, more for a long one and for the first request of a fresh
// pipeline) ends the pipeline; the requests queued behind it go to a fresh one.
class ApertiumPipeline final : public QObject {
    Q_OBJECT
public:
    // What an answer carries: the text it holds, or the frame as the last stage wrote it (an analyser's).
    enum class Answers { Text, Stream };

    ApertiumPipeline(QString mode, QList<PipelineStage> stages, Scheduler& scheduler, Duration hangTimeout,
        Answers answers = Answers::Text);
    ~ApertiumPipeline() override; // ends the process group

    [[nodiscard]] const QString& mode() const { return m_mode; }
    [[nodiscard]] bool isDead() const { return m_dead; }
    [[nodiscard]] bool isBusy() const { return m_current.has_value() || !m_pending.empty(); }
    [[nodiscard]] QList<qint64> processIds() const;

    // Starts the processes ahead of the first request, so that they load their data meanwhile.
    void startProcesses();
    // Queues one request (already in the stream format, ending in a line feed and NUL).
    void request(QByteArray frame, std::function<void(EngineResult)> done);

signals:
    // The pipeline died or hung; requests it still held were handed back through takePending().
    void died();

public:
    struct Pending {
        QByteArray frame;
        std::function<void(EngineResult)> done;
    };
    // The queued requests that were never sent, for a fresh pipeline to serve.
    std::deque<Pending> takePending() { return std::exchange(m_pending, {}); }

private:
    bool start();
    bool spawn(const PipelineStage& stage, int input, int output, char* const environment[]);
    void sendNext();
    void writeUnsent();
    [[nodiscard]] bool aStageEnded() const;
    [[nodiscard]] Duration timeoutFor(qsizetype frameBytes) const;
    void readAnswer();
    void fail(EngineResult::Failure why);
    Task announceDeath();
    void endGroup();

    QString m_mode;
    QList<PipelineStage> m_stages;
    Scheduler& m_scheduler;
    Duration m_hangTimeout;
    Answers m_answers;
    QList<qint64> m_pids; // of the stages started, in order
    int m_input = -1; // the first stage's standard input
    int m_output = -1; // the last stage's standard output
    QSocketNotifier* m_readable = nullptr; // on m_output
    QSocketNotifier* m_writable = nullptr; // on m_input, while a frame is only partly written
    QByteArray m_unsent; // what the first stage has not taken yet of the frame being sent
    qint64 m_group = 0;
    bool m_started = false;
    bool m_answered = false; // the stages have loaded their data
    bool m_dead = false;
    QByteArray m_buffer;
    std::optional<Pending> m_current;
    std::deque<Pending> m_pending;
    TimerId m_hangTimer = 0;
    TaskHandle m_deathNotice; // emits died() on the turn after a failure
};

} // namespace brevanto
