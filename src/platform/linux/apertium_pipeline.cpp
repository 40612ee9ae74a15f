#include "platform/linux/apertium_pipeline.h"

#include <QProcessEnvironment>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace brevanto {

namespace {

// The characters the stream format reserves. Each one is carried in a blank of its own, which every stage
// passes through untouched, so that the text comes back exactly as it went in.
bool reserved(char16_t c)
{
    switch (c) {
    case u'[':
    case u']':
    case u'\\':
    case u'^':
    case u'$':
    case u'@':
    case u'*':
    case u'#':
    case u'<':
    case u'>':
    case u'{':
    case u'}':
    case u'/':
    case u'+':
    case u'~':
        return true;
    default:
        return false;
    }
}

// Stages that take null-flush framing (-z) and know the options of a mode file.
bool isApertiumTool(const QString& program)
{
    return program == u"lt-proc" || program == u"lrx-proc" || program == u"cg-proc" || program == u"hfst-proc"
        || program == u"lsx-proc" || program == u"rtx-proc" || program.startsWith(u"apertium-");
}

// Splits a mode file's line into its commands at the pipes, and each command into its words. Single quotes
// group a word; anything else a shell would give a meaning to (redirections, substitutions, separators) makes
// the line no plain pipeline, and the answer is nothing.
std::optional<QList<QStringList>> splitCommands(const QString& line)
{
    QList<QStringList> commands { {} };
    QString word;
    bool inWord = false;
    const auto endWord = [&] {
        if (inWord)
            commands.last().append(std::exchange(word, {}));
        inWord = false;
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == u'\'') {
            const qsizetype end = line.indexOf(u'\'', i + 1);
            if (end < 0)
                return std::nullopt;
            word += line.mid(i + 1, end - i - 1);
            inWord = true;
            i = end;
        } else if (c == u' ' || c == u'\t') {
            endWord();
        } else if (c == u'|') {
            endWord();
            commands.append(QStringList());
        } else if (c.isLetterOrNumber() || QStringLiteral("-_./=:,$").contains(c)) {
            word += c;
            inWord = true;
        } else {
            return std::nullopt;
        }
    }
    endWord();
    return commands;
}

// One command of the line as a stage: Apertium's tools get null-flush framing, generation leaves out the
// unknown-word marks ($1) and the tagger's extra option ($2) is none. Nothing for an empty command, a
// program that is a variable or an assignment, or any other variable.
std::optional<PipelineStage> stageFor(QStringList command)
{
    if (command.isEmpty())
        return std::nullopt;
    PipelineStage stage;
    stage.program = command.takeFirst();
    if (stage.program.contains(u'$') || stage.program.contains(u'='))
        return std::nullopt;
    const bool apertium = isApertiumTool(stage.program);
    if (apertium)
        stage.arguments.append(QStringLiteral("-z"));
    for (const QString& arg : command) {
        if (arg == u"$1")
            stage.arguments.append(QStringLiteral("-n"));
        else if (arg == u"$2")
            continue;
        else if (arg.contains(u'$'))
            return std::nullopt;
        else if (!(apertium && arg == u"-z"))
            stage.arguments.append(arg);
    }
    return stage;
}

} // namespace

std::optional<QList<PipelineStage>> parseModeFile(const QByteArray& contents)
{
    const QString line = QString::fromUtf8(contents).trimmed();
    if (line.isEmpty() || line.contains(u'\n'))
        return std::nullopt;
    const std::optional<QList<QStringList>> commands = splitCommands(line);
    if (!commands)
        return std::nullopt;
    QList<PipelineStage> stages;
    for (const QStringList& command : *commands) {
        std::optional<PipelineStage> stage = stageFor(command);
        if (!stage)
            return std::nullopt;
        stages.append(std::move(*stage));
    }
    return stages;
}

namespace {

// What follows the line end when the text holds a "^": lrx-proc never answers a flush while an escaped
// "^" is the last thing before it (it waits for a lexical unit to follow), so one follows. The empty blank
// "[]" cannot come from the user's text (their brackets travel escaped), which makes the tail unmistakable
// on the way back; every stage passes both the blank and the full stop through unchanged.
constexpr char sentinelTail[] = "[].\n";

} // namespace

QByteArray encodeStreamRequest(const QString& text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        if (c.unicode() == 0)
            continue; // NUL ends a frame: it can never be part of one
        if (reserved(c.unicode())) {
            out += u'[';
            out += u'\\';
            out += c;
            out += u']';
        } else {
            out += c;
        }
    }
    out += u'\n';
    QByteArray frame = out.toUtf8();
    if (text.contains(u'^'))
        frame.append(sentinelTail);
    frame.append('\0');
    return frame;
}

QString decodeStreamAnswer(const QByteArray& answer)
{
    QByteArray body = answer;
    if (body.endsWith(QByteArray("\n") + sentinelTail))
        body.chop(qsizetype(sizeof(sentinelTail)) - 1); // the line end before it stays, as without one
    const QString in = QString::fromUtf8(body);
    QString out;
    out.reserve(in.size());
    auto atWordStart = [&out] { return out.isEmpty() || !out.back().isLetterOrNumber(); };
    for (qsizetype i = 0; i < in.size(); ++i) {
        const QChar c = in.at(i);
        if (c == u'\\' && i + 1 < in.size()) {
            out += in.at(++i);
        } else if (c == u'[') {
            // A blank: its contents come back as they went in, escapes undone.
            const bool wordBound = i + 1 < in.size() && in.at(i + 1) == u'[';
            qsizetype j = i + (wordBound ? 2 : 1);
            QString blank;
            for (; j < in.size(); ++j) {
                const QChar b = in.at(j);
                if (b == u'\\' && j + 1 < in.size()) {
                    blank += in.at(++j);
                } else if (b == u']') {
                    break;
                } else {
                    blank += b;
                }
            }
            if (wordBound && j + 1 < in.size() && in.at(j + 1) == u']')
                ++j;
            if (!wordBound)
                out += blank;
            i = j;
        } else if ((c == u'*' || c == u'#' || c == u'@') && atWordStart()) {
            continue; // an unknown-word mark: every such character of the user's text travels escaped
        } else if (c == u'~' || c == u'^' || c == u'$') {
            continue; // leftovers of the format, never the user's (those travel escaped)
        } else {
            out += c;
        }
    }
    // The line feed that ends every request.
    if (out.endsWith(u'\n'))
        out.chop(1);
    return out;
}

ApertiumPipeline::ApertiumPipeline(
    QString mode, QList<PipelineStage> stages, Scheduler& scheduler, Duration hangTimeout)
    : m_mode(std::move(mode)), m_stages(std::move(stages)), m_scheduler(scheduler), m_hangTimeout(hangTimeout)
{ }

ApertiumPipeline::~ApertiumPipeline()
{
    m_deathNotice.cancel();
    if (m_hangTimer)
        m_scheduler.cancel(m_hangTimer);
    endGroup();
}

QList<qint64> ApertiumPipeline::processIds() const
{
    QList<qint64> ids;
    for (QProcess* p : m_processes) {
        if (p->processId() > 0)
            ids.append(p->processId());
    }
    return ids;
}

bool ApertiumPipeline::start()
{
    m_started = true;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));

    for (int i = 0; i < m_stages.size(); ++i) {
        auto* p = new QProcess(this);
        p->setProcessEnvironment(env);
        p->setStandardErrorFile(QProcess::nullDevice());
        p->setProgram(m_stages[i].program);
        p->setArguments(m_stages[i].arguments);
        connect(p, &QProcess::finished, this, [this] { fail(EngineResult::Failure::Crashed); });
        connect(p, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart || e == QProcess::Crashed)
                fail(EngineResult::Failure::Crashed);
        });
        m_processes.append(p);
    }
    for (int i = 0; i + 1 < m_processes.size(); ++i)
        m_processes[i]->setStandardOutputProcess(m_processes[i + 1]);

    // Every stage is started at once, without waiting for the one before to be running: they all load
    // their data side by side. A stage that cannot be run reports it through errorOccurred.
    for (QProcess* p : std::as_const(m_processes)) {
        // One process group for the whole pipeline, so that it is ended as one.
        const pid_t group = pid_t(m_group);
        p->setChildProcessModifier([group] { ::setpgid(0, group); });
        p->start(QIODevice::ReadWrite | QIODevice::Unbuffered);
        if (m_dead || p->processId() <= 0)
            return false;
        if (m_group == 0) {
            m_group = p->processId();
            // Made here as well as in the child, so that the group exists before the next stage joins it.
            ::setpgid(pid_t(m_group), pid_t(m_group));
        }
    }
    connect(m_processes.last(), &QProcess::readyReadStandardOutput, this, &ApertiumPipeline::readAnswer);
    return true;
}

void ApertiumPipeline::startProcesses()
{
    if (!m_started && !start())
        fail(EngineResult::Failure::Crashed);
}

void ApertiumPipeline::request(QByteArray frame, std::function<void(EngineResult)> done)
{
    m_pending.push_back(Pending { std::move(frame), std::move(done) });
    if (!m_started && !start()) {
        fail(EngineResult::Failure::Crashed);
        return;
    }
    sendNext();
}

void ApertiumPipeline::sendNext()
{
    if (m_dead || m_current || m_pending.empty())
        return;
    m_current = std::move(m_pending.front());
    m_pending.pop_front();
    m_processes.first()->write(m_current->frame);
    // The timer is cancelled with the answer, on failure and by the destructor.
    m_hangTimer = m_scheduler.after(timeoutFor(m_current->frame.size()), [this] {
        m_hangTimer = 0;
        fail(EngineResult::Failure::TimedOut);
    });
}

Duration ApertiumPipeline::timeoutFor(qsizetype frameBytes) const
{
    // A short line gets the base time; every 10 bytes of text add a millisecond; the first request of a
    // fresh pipeline also waits for its stages to load their data.
    Duration timeout = m_hangTimeout + Duration(frameBytes / 10);
    if (!m_answered)
        timeout += m_hangTimeout;
    return timeout;
}

void ApertiumPipeline::readAnswer()
{
    if (m_dead)
        return;
    m_buffer += m_processes.last()->readAllStandardOutput();
    qsizetype nul;
    while ((nul = m_buffer.indexOf('\0')) >= 0) {
        const QByteArray answer = m_buffer.left(nul);
        m_buffer.remove(0, nul + 1);
        if (!m_current)
            continue; // a stray flush with no request behind it
        if (m_hangTimer)
            m_scheduler.cancel(std::exchange(m_hangTimer, 0));
        auto done = std::move(m_current->done);
        m_current.reset();
        m_answered = true;
        done(EngineResult::translated(decodeStreamAnswer(answer)));
        sendNext();
    }
}

void ApertiumPipeline::fail(EngineResult::Failure why)
{
    if (m_dead)
        return;
    m_dead = true;
    if (m_hangTimer)
        m_scheduler.cancel(std::exchange(m_hangTimer, 0));
    endGroup();
    // Answered on a later turn: the caller may be in the middle of handing us a request. The answer needs
    // nothing of this object; the death notice is cancelled if the pipeline is gone by then.
    if (auto current = std::exchange(m_current, std::nullopt)) {
        m_scheduler.post([done = std::move(current->done), why] { done(EngineResult::failed(QString(), why)); });
    }
    m_deathNotice = brevanto::start(m_scheduler, announceDeath());
}

Task ApertiumPipeline::announceDeath()
{
    emit died();
    co_return;
}

void ApertiumPipeline::endGroup()
{
    if (m_group > 0)
        ::kill(-pid_t(m_group), SIGKILL);
    m_group = 0;
    for (QProcess* p : std::exchange(m_processes, {})) {
        p->disconnect(this);
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(2000);
        }
        // Deleted once the loop turns: the pipeline may be ending inside one of this process's signals.
        p->deleteLater();
    }
}

} // namespace brevanto
