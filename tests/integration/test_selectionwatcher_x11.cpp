// The selection watcher over the real X11 backend: XInput2 raw events, XFixes owner changes and the
// PRIMARY selection, with a GTK3 text view, xedit (no accessibility at all) and a window of our own.
#include "core/defaults.h"
#include "core/log.h"
#include "core/scheduler.h"
#include "pipeline/selection/selectionwatcher.h"
#include "platform/linux/workspace_x11.h"
#include "platform/linux/x11eventmonitor.h"
#include "settings/keys.h"
#include "settings/settings.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace brevanto;
using namespace std::chrono_literals;

namespace {

// The real pointer and buttons; the frontmost application is the one the test started (a bare X server
// has no window manager to name it, and xedit's windows do not name their process).
class TestWorkspace final : public Workspace {
public:
    std::optional<RunningApp> frontmostApplication() const override { return front; }
    QString bundleIDForPid(qint64) const override { return {}; }
    QPoint pointerLocation() const override { return real.pointerLocation(); }
    Qt::MouseButtons pressedMouseButtons() const override { return real.pressedMouseButtons(); }
    Qt::KeyboardModifiers pressedModifiers() const override { return real.pressedModifiers(); }
    void beep() override { }

    X11Workspace real;
    std::optional<RunningApp> front;
};

// Runs xdotool while our event loop keeps running, so events are handled as they happen.
bool runTool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForStarted(5000))
        return false;
    QDeadlineTimer deadline(20000);
    while (p.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Waits for a top-level window with this name to be viewable; its id, or 0.
QString waitForWindow(const QString& name)
{
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        QProcess p;
        p.start(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name });
        p.waitForFinished(3000);
        const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        if (!out.isEmpty())
            return out.split(u'\n').first();
        QTest::qWait(100);
    }
    return {};
}

const char* gtkScript = R"(
import gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk
w = Gtk.Window(title='selwatch-gtk')
w.move(0, 0)
w.set_default_size(600, 200)
tv = Gtk.TextView()
tv.get_buffer().set_text('alpha beta gamma delta epsilon')
w.add(tv)
w.connect('destroy', Gtk.main_quit)
w.show_all()
tv.grab_focus()
Gtk.main()
)";

} // namespace

class TestSelectionWatcherX11 : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<QtScheduler> m_scheduler;
    std::unique_ptr<X11EventMonitor> m_monitor;
    std::unique_ptr<TestWorkspace> m_workspace;
    std::unique_ptr<Defaults> m_defaults;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<CopySelection> m_watcher;
    std::vector<MonitorEvent> m_events;
    qint64 m_targetPid = 0;
    QProcess m_app;

    int count(MonitorEvent::Type type) const
    {
        return int(
            std::count_if(m_events.begin(), m_events.end(), [type](const MonitorEvent& e) { return e.type == type; }));
    }

    void startApp(const QString& program, const QStringList& args, const QString& windowName)
    {
        m_app.start(program, args);
        QVERIFY2(m_app.waitForStarted(5000), qPrintable(program));
        QVERIFY2(!waitForWindow(windowName).isEmpty(), qPrintable(windowName));
        m_targetPid = m_app.processId();
        m_workspace->front = RunningApp { m_targetPid, QStringLiteral("org.example.Target"), {} };
        QTest::qWait(300); // let the application draw its text before the pointer acts on it
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X11 display (run inside tests/integration/session.sh)");
        QVERIFY(m_dir.isValid());
        Log::setPathForTesting(m_dir.filePath(QStringLiteral("debug.log")));
        m_scheduler = std::make_unique<QtScheduler>();
        m_monitor = std::make_unique<X11EventMonitor>();
        QVERIFY(m_monitor->isConnected());
        m_workspace = std::make_unique<TestWorkspace>();
        m_defaults = std::make_unique<Defaults>(m_dir.path(), Defaults::appDomain);
        m_settings = std::make_unique<Settings>(*m_defaults);
        connect(m_monitor.get(), &EventMonitor::event, this, [this](const MonitorEvent& e) { m_events.push_back(e); });
        m_watcher = std::make_unique<CopySelection>(CopySelection::Services { *m_scheduler, *m_monitor,
            m_monitor->primarySelection(), *m_workspace, *m_settings, [] { return true; }, [] { return true; },
            [this](const QSet<QString>&) -> std::optional<AX::OpaqueTarget> {
                if (m_targetPid == 0)
                    return std::nullopt;
                return AX::OpaqueTarget { AXElement(), m_targetPid, QStringLiteral("org.example.Target"),
                    std::nullopt };
            } });
        m_watcher->start();
    }

    void cleanup()
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.terminate();
            if (!m_app.waitForFinished(3000))
                m_app.kill();
            m_app.waitForFinished(3000);
        }
        m_targetPid = 0;
        m_watcher->clear();
        m_events.clear();
        runTool({ QStringLiteral("mousemove"), QStringLiteral("1500"), QStringLiteral("900") });
        QTest::qWait(100);
    }

    void gtkTextViewDragAndShiftArrows()
    {
        startApp(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), QString::fromLatin1(gtkScript) },
            QStringLiteral("selwatch-gtk"));

        // A mouse drag over the first words.
        const auto before = m_watcher->lastGestureAt();
        QVERIFY(runTool({ QStringLiteral("mousemove"), QStringLiteral("4"), QStringLiteral("8"),
            QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("mousedown"), QStringLiteral("1"),
            QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("mousemove"), QStringLiteral("60"),
            QStringLiteral("8"), QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("mousemove"),
            QStringLiteral("120"), QStringLiteral("8"), QStringLiteral("sleep"), QStringLiteral("0.1"),
            QStringLiteral("mouseup"), QStringLiteral("1") }));
        QTRY_VERIFY_WITH_TIMEOUT(m_watcher->lastGestureAt() != before, 5000);
        QVERIFY(count(MonitorEvent::Type::LeftMouseDown) >= 1);
        QVERIFY(count(MonitorEvent::Type::LeftMouseDragged) >= 1);
        QVERIFY(m_watcher->mouseSelectionAnchor());
        QCOMPARE(*m_watcher->mouseSelectionAnchor(), QRect(100, -2, 40, 20));
        QTRY_VERIFY_WITH_TIMEOUT(m_watcher->current(), 5000);
        QVERIFY2(
            m_watcher->current()->text.contains(QStringLiteral("pha beta")), qPrintable(m_watcher->current()->text));

        // A click puts the caret at the start; Shift+Right twice selects two characters.
        QVERIFY(runTool({ QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("8"),
            QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("click"), QStringLiteral("1") }));
        QTRY_VERIFY_WITH_TIMEOUT(!m_watcher->current(), 3000);
        const auto afterClick = m_watcher->lastGestureAt();
        QTest::qWait(300);
        QVERIFY(runTool({ QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"),
            QStringLiteral("shift+Right"), QStringLiteral("shift+Right") }));
        QTRY_VERIFY_WITH_TIMEOUT(m_watcher->lastGestureAt() != afterClick, 5000);
        QVERIFY(!m_watcher->mouseSelectionAnchor());
        QVERIFY(count(MonitorEvent::Type::KeyDown) >= 2);
        for (const MonitorEvent& e : m_events) {
            if (e.type == MonitorEvent::Type::KeyDown) {
                QCOMPARE(e.key, int(Qt::Key_Right));
                QVERIFY(e.modifiers.testFlag(Qt::ShiftModifier));
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_watcher->current(), 5000);
        QCOMPARE(m_watcher->current()->text, QStringLiteral("al"));
    }

    // xedit has no accessibility at all: its selection is read from PRIMARY without a key sent and with
    // the clipboard left alone.
    void xeditSelectionReadFromPrimary()
    {
        const QString file = m_dir.filePath(QStringLiteral("words.txt"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("quartz meadow lantern\n");
        }
        QApplication::clipboard()->setText(QStringLiteral("clipboard before"), QClipboard::Clipboard);
        startApp(QStringLiteral("xedit"), { QStringLiteral("-geometry"), QStringLiteral("600x300+0+0"), file },
            QStringLiteral("xedit"));

        // Find the first line of the text: a double click there selects a word. Where it is depends on the
        // fonts installed, so the lines of the window are tried from the bottom up: the empty text below
        // comes first, and the search never reaches the buttons at the top (one of them is Quit).
        m_watcher->clear();
        const int keysBefore = count(MonitorEvent::Type::KeyDown);
        bool stored = false;
        for (int y = 290; y >= 20 && !stored; y -= 8) {
            m_watcher->clear(); // a word found elsewhere (the message area) is not the answer
            runTool({ QStringLiteral("mousemove"), QStringLiteral("20"), QString::number(y), QStringLiteral("sleep"),
                QStringLiteral("0.1"), QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1") });
            QDeadlineTimer deadline(1500);
            while (!deadline.hasExpired() && !m_watcher->current())
                QTest::qWait(50);
            stored = m_watcher->current().has_value() && m_watcher->current()->text == QStringLiteral("quartz");
        }
        QVERIFY2(stored, "no double click in xedit's text gave its first word");
        const Selection s = *m_watcher->current();
        QVERIFY(s.viaCopy);
        QVERIFY(s.isEditable);
        QVERIFY(!s.range);
        QCOMPARE(s.pid, m_targetPid);
        QCOMPARE(count(MonitorEvent::Type::KeyDown), keysBefore);
        QCOMPARE(QApplication::clipboard()->text(QClipboard::Clipboard), QStringLiteral("clipboard before"));
    }

    // Events over our own windows are left out.
    void ownWindowsLeftOut()
    {
        QLineEdit edit;
        edit.setWindowTitle(QStringLiteral("selwatch-own"));
        edit.setText(QStringLiteral("our own text"));
        edit.setGeometry(700, 400, 300, 40);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QTest::qWait(200);
        m_events.clear();
        const auto before = m_watcher->lastGestureAt();
        QVERIFY(runTool({ QStringLiteral("mousemove"), QStringLiteral("710"), QStringLiteral("420"),
            QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("mousedown"), QStringLiteral("1"),
            QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("mousemove"), QStringLiteral("800"),
            QStringLiteral("420"), QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("mouseup"),
            QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("key"),
            QStringLiteral("shift+Left"), QStringLiteral("sleep"), QStringLiteral("0.1") }));
        // Outside our window the same monitor does report: this press is the marker that all came through.
        QVERIFY(runTool({ QStringLiteral("mousemove"), QStringLiteral("1500"), QStringLiteral("900"),
            QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("click"), QStringLiteral("1") }));
        QTRY_VERIFY_WITH_TIMEOUT(count(MonitorEvent::Type::LeftMouseUp) >= 1, 5000);
        QCOMPARE(count(MonitorEvent::Type::LeftMouseDown), 1);
        QCOMPARE(count(MonitorEvent::Type::LeftMouseDragged), 0);
        QCOMPARE(count(MonitorEvent::Type::KeyDown), 0);
        QCOMPARE(m_events.front().location, QPoint(1500, 900));
        QCOMPARE(m_watcher->lastGestureAt(), before);
    }
};

QTEST_MAIN(TestSelectionWatcherX11)
#include "test_selectionwatcher_x11.moc"
