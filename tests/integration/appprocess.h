#pragma once
// The built application started under a private set of folders, and the GTK entry window the end-to-end
// tests type into: starting them, reading what they report and ending them.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <utility>

namespace brevanto::test {

inline QString sourcePath(const QString& path)
{
    return qEnvironmentVariable("BREVANTO_SOURCE_DIR") + u'/' + path;
}

// Runs a helper tool to its end and returns what it printed.
inline QString runTool(const QString& program, const QStringList& args, int timeoutMs = 10000)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(timeoutMs);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The X server's window tree, as xwininfo prints it.
inline QString windowTree()
{
    return runTool(QStringLiteral("xwininfo"), { QStringLiteral("-root"), QStringLiteral("-tree") });
}

// A window of ours nested below the tray host's (trayer's) panel window.
inline bool dockedInTray()
{
    const QStringList lines = windowTree().split(QLatin1Char('\n'));
    auto indent = [](const QString& l) { return l.size() - l.trimmed().size(); };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].contains(QStringLiteral("(\"panel\" \"trayer\")")))
            continue;
        const qsizetype panelIndent = indent(lines[i]);
        for (qsizetype j = i + 1; j < lines.size() && indent(lines[j]) > panelIndent; ++j)
            if (lines[j].contains(QStringLiteral("\"Brevanto\"")))
                return true;
    }
    return false;
}

// Turns the event loop until pred holds or the time is up; a local server in the test keeps answering.
template<typename Pred> bool pumpUntil(Pred pred, int timeoutMs = 15000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

// Writes a whole file for a test (an executable one when asked); false when it could not.
inline bool writeFile(const QString& path, const QByteArray& text, bool executable = false)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return true;
}

// Runs one of the accessibility scripts on our application's element called `name` with `options` while the
// event loop keeps turning; what it printed, and whether it ended well.
inline std::pair<bool, QByteArray> runAtspiScript(
    const QString& script, const QString& name, const QStringList& options)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
        QStringList { sourcePath(QStringLiteral("tests/integration/") + script), QStringLiteral("Brevanto"), name,
            QStringLiteral("15") }
            + options);
    const QDeadlineTimer deadline(20000);
    while (p.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        p.waitForFinished(20);
        QCoreApplication::processEvents();
    }
    return { p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAllStandardOutput() };
}

// Runs atspi_press.py on the element called `name`: what it printed, and whether it ended well.
inline std::pair<bool, QByteArray> atspiPress(const QString& name, const QStringList& options = {})
{
    return runAtspiScript(QStringLiteral("atspi_press.py"), name, options);
}

// What atspi_tree.py printed for the application's window of this name: one "<depth>\t<role>\t<name>\t…" line
// per element (with "--states", each element's description and states too).
inline QStringList accessibleTree(const QString& window, const QStringList& options = {})
{
    return QString::fromUtf8(runAtspiScript(QStringLiteral("atspi_tree.py"), window, options).second)
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The names of the elements of a role in such a tree, in their order.
inline QStringList elements(const QStringList& tree, const QString& role)
{
    QStringList out;
    for (const QString& line : tree) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() >= 3 && fields[1] == role)
            out << fields[2];
    }
    return out;
}

// Presses one of the application's buttons (or list rows, or menu items) through accessibility, as a screen
// reader would; true once it was pressed. `options` go to atspi_press.py (--dialog: only in a dialog).
inline bool pressButton(const QString& name, const QStringList& options = {})
{
    const auto [ok, output] = atspiPress(name, options);
    return ok && output.contains("PRESSED");
}

class AppProcess {
public:
    AppProcess() = default;
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;
    ~AppProcess() { stop(); }

    [[nodiscard]] QString path(const QString& sub) const { return m_dir.filePath(sub); }

    // Makes the private folders and writes the preferences the application starts with.
    bool prepare(const QByteArray& preferences)
    {
        if (!m_dir.isValid())
            return false;
        for (const char* sub : { "config/brevanto", "data", "state", "run", "appdata" }) {
            if (!QDir().mkpath(path(QString::fromLatin1(sub))))
                return false;
        }
        QFile::setPermissions(
            path(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile file(path(QStringLiteral("config/brevanto/com.brevanto.app.json")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        return file.write(preferences) == preferences.size();
    }

    // Starts the built application on the private folders, with `extra` added to its environment.
    bool start(const QProcessEnvironment& extra = {})
    {
        m_process.setProcessEnvironment(environment(extra));
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        if (!QFile::exists(program()))
            return false;
        m_process.start(program(), {});
        return m_process.waitForStarted(5000);
    }

    // Starts the application with every card it shows logged; true once it says it has accessibility access.
    bool startLoggingCards()
    {
        QProcessEnvironment cards;
        cards.insert(QStringLiteral("BREVANTO_TEST_LOG_CARDS"), QStringLiteral("1"));
        return start(cards)
            && QTest::qWaitFor(
                [this] { return log().contains(QStringLiteral("accessibility access: granted")); }, 15000);
    }

    // Starts the application a second time, as the desktop does when the user opens it again: the copy hands
    // over to the running one and ends. True once it ended normally; events keep being handled meanwhile.
    bool reopen()
    {
        QProcess second;
        second.setProcessEnvironment(environment({}));
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(program(), {});
        const QDeadlineTimer deadline(15000);
        while (second.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            second.waitForFinished(20);
            QCoreApplication::processEvents();
        }
        return second.state() == QProcess::NotRunning && second.exitStatus() == QProcess::NormalExit
            && second.exitCode() == 0;
    }

    [[nodiscard]] QString log() const
    {
        QFile f(path(QStringLiteral("state/Brevanto/debug.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Asks the running application to quit as the session would; true once it has ended on that request.
    bool terminate(int timeoutMs)
    {
        if (m_process.state() == QProcess::NotRunning)
            return false;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        return m_process.waitForFinished(timeoutMs);
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning && !terminate(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    QProcess& process() { return m_process; }

private:
    static QString program() { return qEnvironmentVariable("BREVANTO_BINARY_DIR") + QStringLiteral("/src/brevanto"); }

    QProcessEnvironment environment(const QProcessEnvironment& extra) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), path(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
        env.insert(QStringLiteral("BREVANTO_DATA_DIR"), path(QStringLiteral("appdata")));
        env.insert(extra);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }

    QTemporaryDir m_dir;
    QProcess m_process;
};

// typing_gtk_entry.py: a GTK entry that reports "READY <window> ..." once shown and "TEXT <text>" on
// every change.
class EntryWindow {
public:
    EntryWindow() = default;
    EntryWindow(const EntryWindow&) = delete;
    EntryWindow& operator=(const EntryWindow&) = delete;
    ~EntryWindow() { stop(); }

    // Starts the window and waits for its READY line; the line's fields are in lastLine().
    bool start()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
            { sourcePath(QStringLiteral("tests/integration/typing_gtk_entry.py")) });
        if (!m_process.waitForStarted(5000))
            return false;
        return readUntil([](const QString& line) { return line.startsWith(QLatin1String("READY ")); });
    }

    // Reads the window's lines until one matches, with a deadline; events keep being handled meanwhile.
    bool readUntil(const std::function<bool(const QString&)>& matches, int timeoutMs = 15000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            while (m_process.canReadLine()) {
                m_lastLine = QString::fromUtf8(m_process.readLine()).chopped(1);
                if (matches(m_lastLine))
                    return true;
            }
            m_process.waitForReadyRead(20);
            QCoreApplication::processEvents();
        }
        return false;
    }

    [[nodiscard]] const QString& lastLine() const { return m_lastLine; }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }

private:
    QProcess m_process;
    QString m_lastLine;
};

} // namespace brevanto::test
