#include "platform/linux/apertium_pipeline.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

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

std::optional<PipelineStage> analyserStage(const QList<PipelineStage>& modeStages)
{
    if (modeStages.isEmpty() || modeStages.first().program != u"lt-proc")
        return std::nullopt;
    QStringList files;
    for (const QString& argument : modeStages.first().arguments) {
        if (!argument.startsWith(u'-'))
            files.append(argument);
    }
    if (files.size() != 1 || !files.first().endsWith(QStringLiteral(".automorf.bin")))
        return std::nullopt;
    return PipelineStage { QStringLiteral("lt-proc"), { QStringLiteral("-z"), QStringLiteral("-w"), files.first() } };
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

QList<QList<AnalysedWord>> decodeAnalyses(const QString& answer)
{
    const QString& in = answer;
    QList<QList<AnalysedWord>> lines { {} };
    for (qsizetype i = 0; i < in.size(); ++i) {
        const QChar c = in.at(i);
        if (c == u'\\') {
            ++i; // an escaped character between words
        } else if (c == u'[') {
            // A blank, escapes and all.
            while (++i < in.size() && in.at(i) != u']') {
                if (in.at(i) == u'\\')
                    ++i;
            }
        } else if (c == u'\n') {
            lines.append(QList<AnalysedWord>());
        } else if (c == u'^') {
            QStringList parts { QString() };
            while (++i < in.size() && in.at(i) != u'$') {
                const QChar p = in.at(i);
                if (p == u'\\' && i + 1 < in.size())
                    parts.last() += in.at(++i);
                else if (p == u'/')
                    parts.append(QString());
                else
                    parts.last() += p;
            }
            AnalysedWord word { parts.takeFirst(), parts };
            if (word.readings == QStringList { u'*' + word.surface })
                word.readings.clear(); // unknown
            lines.last().append(std::move(word));
        }
    }
    return lines;
}

ApertiumPipeline::ApertiumPipeline(
    QString mode, QList<PipelineStage> stages, Scheduler& scheduler, Duration hangTimeout, Answers answers)
    : m_mode(std::move(mode))
    , m_stages(std::move(stages))
    , m_scheduler(scheduler)
    , m_hangTimeout(hangTimeout)
    , m_answers(answers)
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
    return m_pids;
}

namespace {

// Writing into a pipe whose reader has ended gives EPIPE rather than ending this process.
void ignoreBrokenPipes()
{
    struct sigaction current { };
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        struct sigaction ignore { };
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, nullptr);
    }
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A pipe whose ends are neither standard input, output nor error (where a process without them would get
// them) and are not inherited: each child gets its two ends as 0 and 1.
bool openPipe(int ends[2])
{
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        if (ends[i] > STDERR_FILENO)
            continue;
        const int moved = ::fcntl(ends[i], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(ends[i]);
        ends[i] = moved;
    }
    if (ends[0] >= 0 && ends[1] >= 0)
        return true;
    closeFd(ends[0]);
    closeFd(ends[1]);
    return false;
}

// The words as the null-terminated array of C strings that a new process takes; they must outlive it.
std::vector<char*> cStrings(QList<QByteArray>& words)
{
    std::vector<char*> out;
    out.reserve(size_t(words.size()) + 1);
    for (QByteArray& word : words)
        out.push_back(word.data());
    out.push_back(nullptr);
    return out;
}

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

// One stage, reading input and writing output, its errors dropped, in the pipeline's process group (a new
// one for the first stage). Its program is looked up on the path; false when it cannot be run.
bool ApertiumPipeline::spawn(const PipelineStage& stage, int input, int output, char* const environment[])
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, pid_t(m_group));
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // This process ignores broken pipes; a stage ends on one, as it would from a shell.
    sigset_t broken;
    sigemptyset(&broken);
    sigaddset(&broken, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &broken);

    QList<QByteArray> words { QFile::encodeName(stage.program) };
    for (const QString& argument : stage.arguments)
        words.append(argument.toLocal8Bit());
    const std::vector<char*> argv = cStrings(words);

    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, argv.front(), &actions, &attributes, argv.data(), environment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0 || pid <= 0)
        return false;
    m_pids.append(pid);
    if (m_group == 0)
        m_group = pid;
    return true;
}

bool ApertiumPipeline::start()
{
    m_started = true;
    ignoreBrokenPipes();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    QList<QByteArray> variables;
    for (const QString& variable : env.toStringList())
        variables.append(variable.toLocal8Bit());
    const std::vector<char*> environment = cStrings(variables);

    // Every stage is started at once, without waiting for the one before to answer: they all load their
    // data side by side. Each one's input is the output of the one before.
    int first[2];
    if (!openPipe(first))
        return false;
    m_input = first[1];
    int input = first[0];
    for (const PipelineStage& stage : std::as_const(m_stages)) {
        int next[2];
        if (!openPipe(next)) {
            closeFd(input);
            return false;
        }
        const bool started = spawn(stage, input, next[1], environment.data());
        closeFd(input);
        closeFd(next[1]);
        input = next[0];
        if (!started) {
            closeFd(input);
            return false;
        }
    }
    m_output = input;
    setNonBlocking(m_input);
    setNonBlocking(m_output);
    m_readable = new QSocketNotifier(qintptr(m_output), QSocketNotifier::Read, this);
    connect(m_readable, &QSocketNotifier::activated, this, &ApertiumPipeline::readAnswer);
    m_writable = new QSocketNotifier(qintptr(m_input), QSocketNotifier::Write, this);
    m_writable->setEnabled(false);
    connect(m_writable, &QSocketNotifier::activated, this, &ApertiumPipeline::writeUnsent);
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
        // A stage that cannot be run fails the request that needed it, rather than a fresh pipeline's.
        m_current = std::move(m_pending.front());
        m_pending.pop_front();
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
    m_unsent = m_current->frame;
    writeUnsent();
    if (m_dead)
        return;
    // The timer is cancelled with the answer, on failure and by the destructor.
    m_hangTimer = m_scheduler.after(timeoutFor(m_current->frame.size()), [this] {
        m_hangTimer = 0;
        fail(EngineResult::Failure::TimedOut);
    });
}

// Whether a stage has ended (it stays to be reaped when the group ends).
bool ApertiumPipeline::aStageEnded() const
{
    siginfo_t info {};
    return m_group > 0 && ::waitid(P_PGID, id_t(m_group), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

// Hands the first stage what it takes of the frame; the rest when it can take more.
void ApertiumPipeline::writeUnsent()
{
    while (!m_dead && !m_unsent.isEmpty()) {
        const ssize_t written = ::write(m_input, m_unsent.constData(), size_t(m_unsent.size()));
        if (written > 0) {
            m_unsent.remove(0, qsizetype(written));
        } else if (written < 0 && errno == EAGAIN) {
            m_writable->setEnabled(true);
            return;
        } else if (written < 0 && errno != EINTR) {
            fail(EngineResult::Failure::Crashed); // the first stage ended
            return;
        }
    }
    if (m_writable)
        m_writable->setEnabled(false);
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
    bool ended = false;
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(m_output, chunk, sizeof chunk);
        if (got > 0) {
            m_buffer.append(chunk, qsizetype(got));
        } else if (got == 0 || errno != EINTR) {
            // The end of the last stage's output: a stage ended, and the chain closed behind it.
            ended = got == 0 || errno != EAGAIN;
            break;
        }
    }
    qsizetype nul;
    while ((nul = m_buffer.indexOf('\0')) >= 0) {
        const QByteArray answer = m_buffer.left(nul);
        m_buffer.remove(0, nul + 1);
        if (!m_current)
            continue; // a stray flush with no request behind it
        // A stage that ended makes the stages after it flush what they hold: that is no answer.
        if (aStageEnded()) {
            fail(EngineResult::Failure::Crashed);
            return;
        }
        if (m_hangTimer)
            m_scheduler.cancel(std::exchange(m_hangTimer, 0));
        auto done = std::move(m_current->done);
        m_current.reset();
        m_answered = true;
        done(EngineResult::translated(
            m_answers == Answers::Text ? decodeStreamAnswer(answer) : QString::fromUtf8(answer)));
        if (m_dead)
            return;
        sendNext();
    }
    if (ended)
        fail(EngineResult::Failure::Crashed);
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
    // The notifiers may be the ones whose signal is being handled: they go once the loop turns.
    for (QSocketNotifier** notifier : { &m_readable, &m_writable }) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            std::exchange(*notifier, nullptr)->deleteLater();
        }
    }
    closeFd(m_input);
    closeFd(m_output);
    m_unsent.clear();
    if (m_group > 0)
        ::kill(-pid_t(m_group), SIGKILL);
    m_group = 0;
    // Every stage is reaped, waiting a little for one the kill has not ended yet.
    QElapsedTimer waited;
    waited.start();
    for (const qint64 pid : std::exchange(m_pids, {})) {
        while (::waitpid(pid_t(pid), nullptr, WNOHANG) == 0 && !waited.hasExpired(2000))
            QThread::usleep(500);
    }
}

} // namespace brevanto
