// The typing loop over the real desktop: a GTK entry, AT-SPI, Apertium's English-Spanish pair and the
// bubble on the X screen, with the controller running as in the application (its timer and the field's
// events). Prints, as min/median/max over three runs:
//   - the time from the last keystroke of a typed line to its card handed to the bubble, with the field's
//     events and, as the baseline in the same process, with the timer alone; and the same for the first
//     line typed after the engine let the unused pair go (its two minutes shortened to three seconds);
//   - the cost of an idle tick on an unchanged field, next to one full read of the field and selection and
//     one probe of the field (what the safety net costs while the field is unchanged);
//   - the process's CPU and context switches while idle with the field focused, next to the floor: a bare
//     thread that does nothing but wake as often as the typing loop's tick;
//   - the process's CPU while the user types at about 16 keys a second (lines of about 30 characters, each
//     followed by its card);
//   - the resident memory gained over many typed lines, after a warm-up, next to the heap in use over the
//     same lines and to what stays resident once the allocator gave back what it could (growth that is
//     only the allocator's is not held by anyone);
//   - the process's CPU and context switches while no window has the focus (the field's window closed).
// With --desktop [idle seconds] it measures only the idle cost with no text field in front: the window
// manager's own window focused (nothing focused, as with the desktop in front), with no other application
// running and with six minimised ones; for each, over three runs, the cost of a tick, the process's CPU next to
// the floor, its context switches and the calls it made into other applications. It costs no more with more
// applications.
// With --document=N it measures only typing in a long document instead: short lines typed, each on a line of
// its own, at about 11 keys a second at the end of a GTK text view that already holds N lines of about 60
// characters; for each of three runs the process's CPU from the first key to the last card, and the time
// from a line's last key to its card next to the pause the card waits for (median of the run's lines).
// Typing costs the same in a document of any length: nothing the loop does per key, event or tick reads more
// than the caret's line and a bounded stretch around it. With --document=N --firefox the document is a text
// area of a Firefox page instead (a browser that is busy for a while after each key in a long text).
// Run inside tests/integration/session.sh:
//   tests/integration/session.sh build/tests/benchmarks/bench_typingloop [lines per run] [idle seconds]
//       [lines for the memory figure]
//   tests/integration/session.sh build/tests/benchmarks/bench_typingloop --document=N [--firefox] [lines per run]
#include "benchfigures.h"
#include "bubble/overlaypanel.h"
#include "core/scheduler.h"
#include "fieldapp.h"
#include "pipeline/accessibility/ax.h"
#include "pipeline/selection/selectionwatcher.h"
#include "pipeline/translation/translator.h"
#include "pipeline/typing/translatecontroller.h"
#include "pipeline/typing/typingloop.h"
#include "platform/linux/accessibility_atspi.h"
#include "platform/linux/apertium_engine.h"
#include "platform/linux/cld2_recognizer.h"
#include "platform/linux/keysynth_xtest.h"
#include "platform/linux/pasteboard_x11.h"
#include "platform/linux/workspace_x11.h"
#include "platform/linux/x11eventmonitor.h"
#include "recordingusage.h"
#include "settings/settings.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <malloc.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

using namespace brevanto;
using brevanto::test::median;
using brevanto::test::report;

namespace {
// Runs the event loop until cond holds, waking for every event (no polling interval to blur the figure:
// every condition changes on an event of this process). The timer only ends the wait at its deadline.
bool waitUntil(const std::function<bool()>& cond, int timeoutMs = 10000)
{
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(timeoutMs);
    const QDeadlineTimer deadline(timeoutMs);
    while (!cond() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return cond();
}

double quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// xdotool, started the way that costs this process least (no copy of its memory as a fork makes, no pipes):
// the benchmark's own keyboard is not the application's cost. Its end is seen through a pidfd, so that the
// event loop wakes for it.
class Xdotool {
public:
    explicit Xdotool(const QStringList& args)
    {
        QList<QByteArray> words { QByteArrayLiteral("xdotool") };
        for (const QString& arg : args)
            words.append(arg.toUtf8());
        std::vector<char*> argv;
        for (QByteArray& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        if (::posix_spawnp(&m_pid, argv.front(), nullptr, nullptr, argv.data(), environ) != 0) {
            m_pid = 0;
            return;
        }
        m_pidfd = int(::syscall(SYS_pidfd_open, m_pid, 0));
        if (m_pidfd >= 0) {
            m_ended = std::make_unique<QSocketNotifier>(m_pidfd, QSocketNotifier::Read);
            QObject::connect(m_ended.get(), &QSocketNotifier::activated, [this] { reap(false); });
        }
    }
    ~Xdotool()
    {
        reap(true);
        m_ended.reset();
        if (m_pidfd >= 0)
            ::close(m_pidfd);
    }
    Xdotool(const Xdotool&) = delete;
    Xdotool& operator=(const Xdotool&) = delete;

    [[nodiscard]] bool running() const { return m_pid > 0; }
    void wait() { reap(true); }

private:
    void reap(bool block)
    {
        if (m_pid > 0 && ::waitpid(m_pid, nullptr, block ? 0 : WNOHANG) == m_pid) {
            m_pid = 0;
            if (m_ended)
                m_ended->setEnabled(false);
        }
    }

    pid_t m_pid = 0;
    int m_pidfd = -1;
    std::unique_ptr<QSocketNotifier> m_ended;
};

// Types a line into the focused window the way a keyboard does, through the X server's input path (XTest),
// so that the global event monitor sees every key press; delayMs between keys. Gives the running xdotool.
std::unique_ptr<Xdotool> typeAsKeyboard(const QString& line, int delayMs)
{
    return std::make_unique<Xdotool>(
        QStringList { QStringLiteral("type"), QStringLiteral("--delay"), QString::number(delayMs), line });
}

// Presses keys the way a keyboard does and waits for xdotool to end.
void pressKeys(const QString& keys)
{
    Xdotool(QStringList { QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys }).wait();
}

// The process's resident memory in MB.
double residentMB()
{
    FILE* statm = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (statm) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The bytes the process's heap holds for its callers (small blocks and large mapped ones): unlike the
// resident memory, it does not count what the allocator keeps for later or cannot give back.
double heapInUseMB()
{
    const struct mallinfo2 info = ::mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// One full read of the field and the selection, each on a turn of the loop of its own, as the ticks make
// them: within one turn the call budget refuses new reads once they have taken 50 ms.
double medianFullRead(AX& ax)
{
    std::vector<double> ms;
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer clock;
        clock.start();
        (void)ax.focusedContext({});
        (void)ax.focusedSelection({});
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
    }
    return median(ms);
}

// The safety net's probe of the focused field, which stands for a full read while the field is unchanged.
double medianProbe(AX& ax, AccessibilityBackend& backend)
{
    const std::optional<TextContext> context = ax.focusedContext({});
    std::vector<double> ms;
    for (int i = 0; context && i < 50; ++i) {
        QElapsedTimer clock;
        clock.start();
        (void)backend.probeField(context->element);
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
    }
    return ms.empty() ? -1.0 : median(ms);
}

// Firefox on a page whose text area holds `lines` lines of about 60 characters, the caret at its end, in a
// profile of its own; ended with the object.
class FirefoxTextArea {
public:
    explicit FirefoxTextArea(int lines)
    {
        QString text;
        for (int n = 0; n < lines; ++n)
            text += QStringLiteral("Line %1 of a long document, with a few words to translate.\n")
                        .arg(n, 5, 10, QChar(u'0'));
        const QString page = m_dir.filePath(QStringLiteral("page.html"));
        const QString profile = m_dir.filePath(QStringLiteral("profile"));
        QDir().mkpath(profile);
        QFile html(page);
        QFile prefs(profile + QStringLiteral("/user.js"));
        if (!html.open(QIODevice::WriteOnly) || !prefs.open(QIODevice::WriteOnly))
            return;
        html.write(QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>ready</title></head>"
                                  "<body><textarea id=\"f\" rows=\"20\" cols=\"80\">%1</textarea><script>"
                                  "const f = document.getElementById('f'); f.focus();"
                                  "f.setSelectionRange(f.value.length, f.value.length);</script></body></html>\n")
                       .arg(text.toHtmlEscaped())
                       .toUtf8());
        html.close();
        prefs.write("user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                    "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                    "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                    "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                    "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n");
        prefs.close();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("firefox-esr"),
            { QStringLiteral("--no-remote"), QStringLiteral("--new-instance"), QStringLiteral("--profile"), profile,
                QUrl::fromLocalFile(page).toString() });
        if (!m_process.waitForStarted(10000))
            return;
        test::eventually(
            [&] {
                QProcess search;
                search.start(QStringLiteral("xdotool"),
                    { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QStringLiteral("^ready") });
                search.waitForFinished(10000);
                m_window = QString::fromUtf8(search.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
                return !m_window.isEmpty();
            },
            60000);
        if (!m_window.isEmpty())
            test::FieldApp::xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window });
    }
    ~FirefoxTextArea()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    FirefoxTextArea(const FirefoxTextArea&) = delete;
    FirefoxTextArea& operator=(const FirefoxTextArea&) = delete;
    [[nodiscard]] bool ready() const { return !m_window.isEmpty(); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_window;
};

double cpuSeconds(const rusage& u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The median time of one tick, in milliseconds, over 200 ticks in a row.
double medianTick(TranslateController& controller)
{
    std::vector<double> ms;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer clock;
        clock.start();
        controller.tickNow();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
    }
    return median(ms);
}

// What the process costs while its event loop runs alone for a while: its CPU less the floor's (a bare thread in
// the same process that does nothing but wake as often as the typing loop's tick), the floor's, and its context
// switches less the floor's, each a second.
struct IdleCost {
    double cpu = 0;
    double floorCpu = 0;
    double switches = 0;
};

IdleCost idleCost(int seconds)
{
    std::atomic<bool> stop = false;
    rusage floorUse {};
    std::thread floor([&] {
        rusage start {};
        getrusage(RUSAGE_THREAD, &start);
        while (!stop)
            ::poll(nullptr, 0, int(TypingLoop::tickInterval.count()));
        getrusage(RUSAGE_THREAD, &floorUse);
        floorUse.ru_utime.tv_sec -= start.ru_utime.tv_sec;
        floorUse.ru_utime.tv_usec -= start.ru_utime.tv_usec;
        floorUse.ru_stime.tv_sec -= start.ru_stime.tv_sec;
        floorUse.ru_stime.tv_usec -= start.ru_stime.tv_usec;
        floorUse.ru_nvcsw -= start.ru_nvcsw;
        floorUse.ru_nivcsw -= start.ru_nivcsw;
    });
    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer wall;
    wall.start();
    QEventLoop idle; // no wake-up timer of our own: only what the application itself does
    QTimer::singleShot(seconds * 1000, &idle, &QEventLoop::quit);
    idle.exec();
    stop = true;
    floor.join();
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    IdleCost cost;
    cost.floorCpu = 100.0 * cpuSeconds(floorUse) / elapsed;
    cost.cpu = 100.0 * (cpuSeconds(after) - cpuSeconds(before)) / elapsed - cost.floorCpu;
    cost.switches = double(after.ru_nvcsw + after.ru_nivcsw - before.ru_nvcsw - before.ru_nivcsw - floorUse.ru_nvcsw
                        - floorUse.ru_nivcsw)
        / elapsed;
    return cost;
}

// The idle cost with no text field in front (--desktop): the loop runs on the window manager's own window, with
// no other application and with six minimised ones.
int measureDesktop(TranslateController& controller, AX& ax, AtspiAccessibility& accessibility, X11Workspace& workspace,
    int idleSeconds)
{
    controller.start();
    std::vector<std::unique_ptr<test::FieldApp>> minimised;
    const auto ours = [&](qint64 pid) {
        return std::any_of(minimised.cbegin(), minimised.cend(), [pid](const auto& app) { return app->pid() == pid; });
    };
    for (const int apps : { 0, 6 }) {
        while (int(minimised.size()) < apps) {
            minimised.push_back(std::make_unique<test::FieldApp>(QStringLiteral("ax_gtk_field.py"),
                QStringList { QStringLiteral("entry"), QStringLiteral("minimised") }));
            if (!minimised.back()->ready())
                return 1;
            test::FieldApp::xdotool(
                { QStringLiteral("windowminimize"), QStringLiteral("--sync"), minimised.back()->window() });
        }
        const bool nothingFocused = test::eventually(
            [&] {
                const std::optional<RunningApp> front = workspace.frontmostApplication();
                return front && !ours(front->pid) && !ax.focusedContext({})
                    && ax.lastProblem().endsWith(QLatin1String(": no focused element"));
            },
            20000);
        if (!nothingFocused) {
            std::fprintf(stderr, "something is focused: %s\n", qPrintable(ax.lastProblem()));
            return 1;
        }
        std::vector<double> tick, cpu, floorCpu, switches, calls;
        for (int run = 0; run < 3; ++run) {
            tick.push_back(medianTick(controller));
            const quint64 callsBefore = accessibility.callsMade();
            const IdleCost cost = idleCost(idleSeconds);
            cpu.push_back(cost.cpu);
            floorCpu.push_back(cost.floorCpu);
            switches.push_back(cost.switches);
            calls.push_back(double(accessibility.callsMade() - callsBefore) / idleSeconds);
        }
        std::printf("nothing focused, %d minimised applications, %d s per run, 3 runs\n", apps, idleSeconds);
        report("tick while nothing is focused: median", tick, "ms", 4);
        report("CPU while nothing is focused", cpu, "% of a core");
        report("CPU of a bare thread waking every tick (floor)", floorCpu, "% of a core");
        report("context switches while nothing is focused", switches, "/s", 1);
        report("calls into other applications while nothing is focused", calls, "/s", 1);
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    // Only the idle cost with no text field in front (--desktop [idle seconds]).
    const bool desktop = !args.isEmpty() && args.front() == QLatin1String("--desktop");
    if (desktop)
        args.removeFirst();
    // The long document's lines (--document=N): the benchmark then measures typing at its end, and only that.
    std::optional<int> documentLines;
    if (!args.isEmpty() && args.front().startsWith(QLatin1String("--document="))) {
        documentLines = std::max(0, args.takeFirst().mid(11).toInt());
    }
    const bool inFirefox = documentLines && !args.isEmpty() && args.front() == QLatin1String("--firefox");
    if (inFirefox)
        args.removeFirst();
    const int linesPerRun = args.size() > 0 ? std::max(5, args[0].toInt()) : (documentLines ? 10 : 30);
    const int idleSeconds = args.size() > 1 ? std::max(2, args[1].toInt()) : 5;
    const int memoryLines = args.size() > 2 ? std::max(10, args[2].toInt()) : 300;

    QTemporaryDir dir;
    Defaults defaults(dir.path(), Defaults::appDomain);
    Settings settings(defaults);
    settings.setSource(QStringLiteral("en"));
    settings.setTarget(QStringLiteral("es"));
    settings.setEnabled(true);
    QtScheduler scheduler;
    AtspiAccessibility accessibility;
    X11Workspace workspace;
    X11Pasteboard pasteboard;
    XTestKeySynthesizer keys;
    AX ax(accessibility, workspace, pasteboard, keys, scheduler, settings);
    ApertiumEngine::Options engineOptions = ApertiumEngine::defaultOptions();
    engineOptions.warmIdleClose = std::chrono::seconds(3); // two minutes in the application
    ApertiumEngine engine(scheduler, engineOptions);
    Cld2Recognizer recognizer;
    Translator translator(engine, recognizer, settings, scheduler, nullptr);
    // As in the application: one monitor for the selection watcher and for the typing loop's key presses.
    X11EventMonitor monitor;
    CopySelection copySelection(
        { scheduler, monitor, monitor.primarySelection(), workspace, settings, [&ax] { return ax.isTrusted(); },
            [] { return true; }, [](const QSet<QString>&) { return std::optional<AX::OpaqueTarget>(); } });
    OverlayPanel panel(scheduler);
    OverlayBubble bubble(panel);
    test::RecordingUsage usage;
    TranslateController controller({ .scheduler = scheduler,
        .settings = settings,
        .ax = ax,
        .translator = translator,
        .overlay = bubble,
        .copySelection = copySelection,
        .workspace = workspace,
        .pasteboard = pasteboard,
        .usage = usage });
    controller.followKeyPresses(monitor);
    if (desktop)
        return measureDesktop(
            controller, ax, accessibility, workspace, args.isEmpty() ? 10 : std::max(2, args[0].toInt()));
    std::optional<QString> shownFor;
    QObject::connect(
        &controller, &TranslateController::cardShown, [&](const QString&) { shownFor = controller.lastSourceText(); });

    std::unique_ptr<FirefoxTextArea> browser;
    std::unique_ptr<test::FieldApp> fieldApp;
    if (inFirefox)
        browser = std::make_unique<FirefoxTextArea>(*documentLines);
    else
        fieldApp = std::make_unique<test::FieldApp>(QStringLiteral("ax_gtk_field.py"),
            documentLines ? QStringList { QStringLiteral("--lines=%1").arg(*documentLines), "textview" }
                          : QStringList { "entry" });
    const bool ready = inFirefox ? browser->ready() : fieldApp->ready();
    // A browser's page comes to the accessibility bus a moment after its window.
    if (!ready || !test::eventually([&] { return bool(ax.focusedContext({})); }, 30000)) {
        std::fprintf(stderr, "no field: %s\n", qPrintable(ax.lastProblem()));
        return 1;
    }
    controller.start();
    // The pipeline's first start is not what the user waits for on every pause.
    bool warm = false;
    translator.translate(QStringLiteral("warm up"), QStringLiteral("en"), QStringLiteral("es"),
        [&warm](TranslationOutcome) { warm = true; });
    test::eventually([&] { return warm; }, 20000);

    const QStringList words { "good", "morning", "my", "friend", "the", "house", "is", "big", "we", "walk", "to",
        "school", "with", "our", "dog", "every", "day" };
    int serial = 0;
    qint64 typedKeys = 0;
    // Types lines into the emptied entry, delayMs between keys; the time from the last key (xdotool done) to
    // the line's card.
    const auto typeLines = [&](int count, std::vector<double>& out, int delayMs = 20) {
        for (int i = 0; i < count; ++i, ++serial) {
            QString line = QStringLiteral("Line %1").arg(serial);
            for (int w = 0; w < 4; ++w)
                line += u' ' + words[(serial * 5 + w * 3) % words.size()];
            pressKeys(QStringLiteral("ctrl+a"));
            const std::unique_ptr<Xdotool> typing = typeAsKeyboard(line, delayMs);
            typedKeys += line.size();
            if (!waitUntil([&] { return !typing->running(); }, 20000))
                return false;
            QElapsedTimer clock;
            clock.start();
            if (!waitUntil([&] { return shownFor == line; })) {
                std::fprintf(stderr, "no card for \"%s\"\n", qPrintable(line));
                return false;
            }
            out.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        return true;
    };

    if (documentLines) {
        // The last key press this process saw: the pause the card waits for starts there.
        QElapsedTimer sinceStart;
        sinceStart.start();
        qint64 lastKeyNs = 0;
        QObject::connect(&monitor, &EventMonitor::event, [&](const MonitorEvent& event) {
            if (event.type == MonitorEvent::Type::KeyDown)
                lastKeyNs = sinceStart.nsecsElapsed();
        });
        const double pauseMs = double(TypingLoop::debounce.count());
        // xdotool's delay is not the time between the keys it makes: 140 ms gives about 11 a second.
        constexpr int kDelayMs = 140;
        std::vector<double> cpu, cardMs, cardRatio, keysPerSecond;
        const int firstSerial = serial;
        for (int run = 0; run < 3; ++run) {
            std::vector<double> delays;
            qint64 keys = 0;
            rusage start {};
            getrusage(RUSAGE_SELF, &start);
            QElapsedTimer wall;
            wall.start();
            for (int i = 0; i < linesPerRun; ++i, ++serial) {
                QString line = QStringLiteral("Line %1").arg(serial);
                for (int w = 0; w < 3; ++w)
                    line += u' ' + words[(serial * 5 + w * 3) % words.size()];
                // Each line after the first goes on a line of its own: its Return is typed with it, so that the
                // benchmark's keyboard starts one program per line.
                QStringList typed { QStringLiteral("type"), QStringLiteral("--delay"), QString::number(kDelayMs),
                    line };
                if (serial != firstSerial)
                    typed = QStringList { QStringLiteral("key"), QStringLiteral("Return") } + typed;
                const auto typing = std::make_unique<Xdotool>(typed);
                keys += line.size() + (serial != firstSerial ? 1 : 0);
                if (!waitUntil([&] { return !typing->running(); }, 20000))
                    return 1;
                if (!waitUntil([&] { return shownFor == line; })) {
                    std::fprintf(stderr, "no card for \"%s\"\n", qPrintable(line));
                    return 1;
                }
                delays.push_back(double(sinceStart.nsecsElapsed() - lastKeyNs) / 1e6);
            }
            rusage end {};
            getrusage(RUSAGE_SELF, &end);
            const double seconds = double(wall.nsecsElapsed()) / 1e9;
            cpu.push_back(100.0 * (cpuSeconds(end) - cpuSeconds(start)) / seconds);
            keysPerSecond.push_back(double(keys) / seconds);
            cardMs.push_back(median(delays));
            cardRatio.push_back(median(delays) / pauseMs);
        }
        std::printf("%d lines in the document (%s), %d lines typed per run, 3 runs\n", *documentLines,
            inFirefox ? "a Firefox text area" : "a GTK text view", linesPerRun);
        report("keys per second while typing", keysPerSecond, "/s", 1);
        report("CPU while typing, lines and their cards", cpu, "% of a core", 2);
        report("last key -> card: median", cardMs, "ms", 0);
        report("last key -> card / the pause (median)", cardRatio, "x", 3);
        return 0;
    }

    std::vector<double> eventMedian, eventP95;
    for (int run = 0; run < 3; ++run) {
        std::vector<double> withEvents;
        if (!typeLines(linesPerRun, withEvents))
            return 1;
        eventMedian.push_back(median(withEvents));
        eventP95.push_back(quantile(withEvents, 0.95));
    }

    // The first line after a pause long enough for the engine to let the pair go: the pair loads again
    // while the line is typed.
    const auto pairLetGo = [&engine] { return waitUntil([&engine] { return engine.pipelineCount() == 0; }, 20000); };
    std::vector<double> afterPauseMedian;
    for (int run = 0; run < 3; ++run) {
        std::vector<double> afterPause;
        for (int i = 0; i < 5; ++i) {
            if (!pairLetGo() || !typeLines(1, afterPause))
                return 1;
        }
        afterPauseMedian.push_back(median(afterPause));
    }

    // Idle follows the typing of a line with the field's events, as in the application. It is measured once
    // the pair was let go.
    std::vector<double> lastLine;
    if (!typeLines(1, lastLine) || !pairLetGo())
        return 1;
    // Idle: the tick on an unchanged field, and one full read of the field and the selection.
    std::vector<double> tickOn, tickOff, fullRead, probe, cpu, switches, floorCpus, cpuRatio;
    for (int run = 0; run < 3; ++run) {
        for (bool selection : { true, false }) {
            settings.setSelectionActions(selection);
            (selection ? tickOn : tickOff).push_back(medianTick(controller));
        }
        settings.setSelectionActions(true);
        fullRead.push_back(medianFullRead(ax));
        probe.push_back(medianProbe(ax, accessibility));

        // The floor, in the same process over the same time, is left out of the application's figure.
        const IdleCost cost = idleCost(idleSeconds);
        cpu.push_back(cost.cpu);
        floorCpus.push_back(cost.floorCpu);
        cpuRatio.push_back(cost.cpu / std::max(cost.floorCpu, 1e-6));
        switches.push_back(cost.switches);
    }

    // Typing at about 16 keys a second: the whole process's CPU from the first key of the first line to the
    // card of the last one. xdotool's delay is not the time between keys it makes: 85 ms gives about 16 a
    // second (62 ms gave 20).
    std::vector<double> typingCpu, keysPerSecond;
    for (int run = 0; run < 3; ++run) {
        std::vector<double> ignored;
        const qint64 keysBefore = typedKeys;
        rusage start {};
        getrusage(RUSAGE_SELF, &start);
        QElapsedTimer wall;
        wall.start();
        if (!typeLines(10, ignored, 85))
            return 1;
        const qint64 keys = typedKeys - keysBefore;
        rusage end {};
        getrusage(RUSAGE_SELF, &end);
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        typingCpu.push_back(100.0 * (cpuSeconds(end) - cpuSeconds(start)) / seconds);
        keysPerSecond.push_back(double(keys) / seconds);
    }

    // Memory: what stays resident after many lines, once the first lines have warmed everything up.
    std::vector<double> warmUpLines;
    if (!typeLines(50, warmUpLines, 5))
        return 1;
    // The recorder's own list of usage events is the benchmark's, not the application's.
    const auto forgetUsage = [&usage] { std::vector<UsageEvent>().swap(usage.events); };
    forgetUsage();
    const double residentBefore = residentMB();
    const double heapBefore = heapInUseMB();
    std::vector<double> residentAt, heapAt;
    for (int done = 0; done < memoryLines;) {
        const int chunk = std::min(memoryLines - done, std::max(1, memoryLines / 4));
        std::vector<double> ignored;
        if (!typeLines(chunk, ignored, 5))
            return 1;
        done += chunk;
        forgetUsage();
        residentAt.push_back(residentMB() - residentBefore);
        heapAt.push_back(heapInUseMB() - heapBefore);
    }
    // What stays once the allocator gave back what it can: the rest is held, not merely kept for later.
    ::malloc_trim(0);
    const double residentTrimmed = residentMB() - residentBefore;

    // The baseline, last: the same loop without the field's events, as it ran before it listened to them. It
    // starts afresh, as on a field of an application that sends none.
    ax.setOnFieldEvent({});
    controller.settingsChanged();
    std::vector<double> timerMedian, timerP95;
    for (int run = 0; run < 3; ++run) {
        std::vector<double> timerOnly;
        if (!typeLines(linesPerRun, timerOnly))
            return 1;
        timerMedian.push_back(median(timerOnly));
        timerP95.push_back(quantile(timerOnly, 0.95));
    }

    // No window has the focus: the field's window is closed.
    fieldApp.reset();
    waitUntil([&] { return !workspace.frontmostApplication(); }, 5000);
    std::vector<double> noWindowCpu, noWindowSwitches;
    for (int run = 0; run < 3; ++run) {
        rusage before {};
        getrusage(RUSAGE_SELF, &before);
        QElapsedTimer wall;
        wall.start();
        QEventLoop idle;
        QTimer::singleShot(idleSeconds * 1000, &idle, &QEventLoop::quit);
        idle.exec();
        rusage after {};
        getrusage(RUSAGE_SELF, &after);
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        noWindowCpu.push_back(100.0 * (cpuSeconds(after) - cpuSeconds(before)) / seconds);
        noWindowSwitches.push_back(
            double(after.ru_nvcsw + after.ru_nivcsw - before.ru_nvcsw - before.ru_nivcsw) / seconds);
    }

    std::printf("%d lines per run, 3 runs\n", linesPerRun);
    report("last key -> card, field events: median", eventMedian, "ms");
    report("last key -> card, field events: p95", eventP95, "ms");
    report("last key -> card, timer alone (baseline): median", timerMedian, "ms");
    report("last key -> card, timer alone (baseline): p95", timerP95, "ms");
    std::vector<double> ratio;
    for (size_t i = 0; i < eventMedian.size(); ++i)
        ratio.push_back(eventMedian[i] / timerMedian[i]);
    report("last key -> card median, events / timer alone", ratio, "x");
    report("last key -> card, first line after the pair was let go: median", afterPauseMedian, "ms");
    report("idle tick, unchanged entry, selection actions on: median", tickOn, "ms");
    report("idle tick, unchanged entry, selection actions off: median", tickOff, "ms");
    report("one full read of field and selection (baseline): median", fullRead, "ms");
    report("one probe of the field (the safety net's): median", probe, "ms");
    report("CPU while idle with the field focused", cpu, "% of a core");
    report("CPU of a bare thread waking every tick (floor)", floorCpus, "% of a core");
    report("CPU while idle, application / floor", cpuRatio, "x");
    report("context switches while idle", switches, "/s");
    report("keys per second while typing", keysPerSecond, "/s", 1);
    report("CPU while typing, lines and their cards", typingCpu, "% of a core");
    std::printf("resident memory gained over %d lines after 50 lines of warm-up, by quarter:", memoryLines);
    for (double mb : residentAt)
        std::printf(" %+.2f", mb);
    std::printf(" MB\n");
    std::printf("heap in use gained over the same lines, by quarter:");
    for (double mb : heapAt)
        std::printf(" %+.2f", mb);
    std::printf(" MB\n");
    std::printf("resident memory gained, after the allocator gave back what it could: %+.2f MB\n", residentTrimmed);
    report("CPU while no window has the focus", noWindowCpu, "% of a core");
    report("context switches while no window has the focus", noWindowSwitches, "/s");
    return 0;
}
