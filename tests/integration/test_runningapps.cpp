// The running applications as the Apps list sees them, over the real X11 source wired to the program's one
// application ID resolver: rows carry desktop IDs, so the ignored applications drop out, and our own
// windows are never listed. And the frontmost application as the workspace keeps it between switches.
#include "core/defaults.h"
#include "platform/linux/runningapps_x11.h"
#include "platform/linux/workspace_x11.h"
#include "platform/linux/x11connection.h"
#include "recordingusage.h"
#include "settings/apprules.h"
#include "settings/settings.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <memory>

using namespace brevanto;

namespace {

// A GTK application with the given application ID and one window; prints "READY" once it is shown.
const char* kApp = R"PY(
import sys, gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk, GLib
app = Gtk.Application(application_id=sys.argv[1])
def activate(a):
    w = Gtk.ApplicationWindow(application=a, title=sys.argv[1])
    w.show_all()
    GLib.timeout_add(100, lambda: print('READY', flush=True) and False)
app.connect('activate', activate)
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP,
                  lambda *a: app.quit() if sys.stdin.read() == '' else True)
app.run([sys.argv[0]])
)PY";

class GtkApp {
public:
    explicit GtkApp(const QString& id)
    {
        m_process.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), QString::fromLatin1(kApp), id });
        m_ready = m_process.waitForStarted(5000) && QTest::qWaitFor([this] { return m_process.canReadLine(); }, 20000)
            && m_process.readLine().trimmed() == "READY";
    }
    ~GtkApp()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] qint64 processId() const { return m_process.processId(); }

private:
    QProcess m_process;
    bool m_ready = false;
};

// A client of its own with one window that names an application by _GTK_APPLICATION_ID and _NET_WM_PID, as a
// toolkit's first window does. The window manager leaves it alone: it is unmapped, or, where it is to take the
// input focus, shown past the window manager.
class NamedWindow {
public:
    NamedWindow(const QByteArray& appId, quint32 pid, bool shown = false) : m_window(xcb_generate_id(m_x.get()))
    {
        const quint32 overrideRedirect = 1;
        xcb_create_window(m_x.get(), XCB_COPY_FROM_PARENT, m_window, m_x.root(), 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, shown ? XCB_CW_OVERRIDE_REDIRECT : 0,
            shown ? &overrideRedirect : nullptr);
        xcb_change_property(
            m_x.get(), XCB_PROP_MODE_REPLACE, m_window, m_x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        if (shown)
            xcb_map_window(m_x.get(), m_window);
        setAppId(appId);
    }
    void setAppId(const QByteArray& id) const
    {
        xcb_change_property(m_x.get(), XCB_PROP_MODE_REPLACE, m_window, m_x.atom("_GTK_APPLICATION_ID"),
            m_x.atom("UTF8_STRING"), 8, quint32(id.size()), id.constData());
        m_x.sync();
    }
    [[nodiscard]] xcb_window_t window() const { return m_window; }

    // Waits, without turning the event loop, until the server has some client's selection of property changes
    // (or of the events given) on the window: the server takes requests from its clients in an order of its own.
    [[nodiscard]] bool waitUntilFollowed(quint32 events = XCB_EVENT_MASK_PROPERTY_CHANGE) const
    {
        const auto followed = [&] {
            const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
                xcb_get_window_attributes_reply(m_x.get(), xcb_get_window_attributes(m_x.get(), m_window), nullptr),
                &std::free);
            return reply && (reply->all_event_masks & events) == events;
        };
        const QDeadlineTimer deadline(5000);
        while (!followed() && !deadline.hasExpired()) { }
        return followed();
    }

private:
    X11Connection m_x;
    xcb_window_t m_window;
};

// Writes the root's _NET_ACTIVE_WINDOW as a window manager does; puts back the value it found when it ends.
class ActiveWindow {
public:
    ActiveWindow() : m_saved(m_x.property(m_x.root(), m_x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW)) { }
    ~ActiveWindow()
    {
        if (m_saved.format == 32)
            write(m_saved.items32().value(0));
    }
    void write(xcb_window_t window) const
    {
        xcb_change_property(m_x.get(), XCB_PROP_MODE_REPLACE, m_x.root(), m_x.atom("_NET_ACTIVE_WINDOW"),
            XCB_ATOM_WINDOW, 32, 1, &window);
        m_x.sync();
    }
    // Waits, without turning the event loop, until the server has destroyed the window.
    [[nodiscard]] bool waitUntilGone(xcb_window_t window) const
    {
        const QDeadlineTimer deadline(5000);
        while (m_x.parent(window) && !deadline.hasExpired()) { }
        return !m_x.parent(window);
    }

private:
    X11Connection m_x;
    X11Property m_saved;
};

} // namespace

class TestRunningApps : public QObject {
    Q_OBJECT
private slots:
    void rowsAreDesktopIDsWithoutOurselvesAndIgnoredApps()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X11 display (run inside tests/integration/session.sh)");
        QGuiApplication::setDesktopFileName(QStringLiteral("com.brevanto.app"));
        QWidget own;
        own.setWindowTitle(QStringLiteral("Brevanto"));
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        GtkApp editor(QStringLiteral("org.example.Running"));
        QVERIFY(editor.ready());
        GtkApp keyring(QStringLiteral("org.keepassxc.KeePassXC")); // a password manager: ignored
        QVERIFY(keyring.ready());

        QTemporaryDir dir;
        Defaults defaults(dir.path(), Defaults::appDomain);
        Settings settings(defaults);
        test::RecordingUsage usage;
        X11Workspace workspace;
        X11RunningApplications running(
            [&workspace](unsigned long window, qint64 pid) { return workspace.bundleIDForWindow(window, pid); });
        AppRules rules(defaults, settings, usage, QStringLiteral("com.brevanto.app"), { .running = &running });

        // The window manager lists the windows as they come.
        QStringList ids;
        QList<qint64> pids;
        const bool listed = QTest::qWaitFor(
            [&] {
                ids.clear();
                pids.clear();
                for (const RunningApp& app : running.regularApplications()) {
                    ids << app.bundleID;
                    pids << app.pid;
                }
                return ids.contains(QStringLiteral("org.example.Running"))
                    && ids.contains(QStringLiteral("org.keepassxc.KeePassXC"));
            },
            15000);
        QVERIFY2(listed, qPrintable(ids.join(u',')));
        QVERIFY(!pids.contains(QCoreApplication::applicationPid())); // our own window is no running app
        const QStringList known = rules.knownApps();
        QVERIFY2(known.contains(QStringLiteral("org.example.Running")), qPrintable(known.join(u',')));
        QVERIFY2(!known.contains(QStringLiteral("org.keepassxc.KeePassXC")), qPrintable(known.join(u',')));
        QCOMPARE(known.size(), 1);
    }

    // The frontmost application is kept between switches: right after the window manager switched (before
    // the event loop ran), the answer is already the new application, and each switch is announced once.
    void frontmostFollowsEverySwitch()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X11 display (run inside tests/integration/session.sh)");
        GtkApp one(QStringLiteral("org.example.One"));
        QVERIFY(one.ready());
        GtkApp two(QStringLiteral("org.example.Two"));
        QVERIFY(two.ready());
        const auto windowOf = [](const QString& title) {
            QProcess search;
            search.start(QStringLiteral("xdotool"), { QStringLiteral("search"), QStringLiteral("--name"), title });
            search.waitForFinished(5000);
            return QString::fromLatin1(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).value(0);
        };
        const QString windowOne = windowOf(QStringLiteral("^org.example.One$"));
        const QString windowTwo = windowOf(QStringLiteral("^org.example.Two$"));
        QVERIFY(!windowOne.isEmpty() && !windowTwo.isEmpty());

        X11Workspace workspace;
        QSignalSpy activated(&workspace, &Workspace::applicationActivated);
        int switches = 0;
        for (const QString& window : { windowOne, windowTwo, windowOne, windowTwo }) {
            QVERIFY(workspace.frontmostApplication()); // asked in between, as the typing loop does
            QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                         { QStringLiteral("windowactivate"), QStringLiteral("--sync"), window }),
                0);
            const QString expected
                = window == windowOne ? QStringLiteral("org.example.One") : QStringLiteral("org.example.Two");
            const auto front = workspace.frontmostApplication();
            QVERIFY(front);
            QCOMPARE(front->bundleID, expected);
            // The switch was read by the call above; it is still announced, once, from the event loop.
            ++switches;
            QTRY_COMPARE(activated.count(), switches);
            QCOMPARE(activated.last().at(0).value<RunningApp>().bundleID, expected);
        }
    }

    // The remembered application comes back to the front through the window manager: at the window it was
    // found at; at a window of its own when it comes without one, or with one that is not its own any more
    // (X gives a closed window's id to the next one made).
    void activationBringsTheApplicationBack()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X11 display (run inside tests/integration/session.sh)");
        GtkApp one(QStringLiteral("org.example.One"));
        QVERIFY(one.ready());
        GtkApp two(QStringLiteral("org.example.Two"));
        QVERIFY(two.ready());
        X11Workspace workspace;
        const auto activateByHand = [](const QString& title) {
            QProcess::execute(QStringLiteral("xdotool"),
                { QStringLiteral("search"), QStringLiteral("--name"), title, QStringLiteral("windowactivate"),
                    QStringLiteral("--sync") });
        };
        activateByHand(QStringLiteral("^org.example.Two$"));
        QTRY_COMPARE(
            workspace.frontmostApplication().value_or(RunningApp()).bundleID, QStringLiteral("org.example.Two"));
        const RunningApp appTwo = *workspace.frontmostApplication();
        activateByHand(QStringLiteral("^org.example.One$"));
        QTRY_COMPARE(
            workspace.frontmostApplication().value_or(RunningApp()).bundleID, QStringLiteral("org.example.One"));
        const RunningApp appOne = *workspace.frontmostApplication();
        QVERIFY(appOne.window != 0 && appTwo.window != 0);

        RunningApp withoutWindow = appOne;
        withoutWindow.window = 0;
        RunningApp withAnothersWindow = appOne;
        withAnothersWindow.window = appTwo.window;
        const std::pair<RunningApp, QString> cases[] = { { appTwo, QStringLiteral("org.example.Two") },
            { withoutWindow, QStringLiteral("org.example.One") }, { appTwo, QStringLiteral("org.example.Two") },
            { withAnothersWindow, QStringLiteral("org.example.One") } };
        for (const auto& [app, expected] : cases) {
            workspace.activate(app);
            QTRY_COMPARE(workspace.frontmostApplication().value_or(RunningApp()).bundleID, expected);
        }
    }

    // An application without accessibility is pasted over its own way, by the toolkit it draws with: Tk's
    // paste key goes beside the selection, nothing but the middle button pastes in Xt's widgets, and any
    // other toolkit's paste key replaces the selection.
    void selectionPasteFollowsTheToolkit()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X11 display (run inside tests/integration/session.sh)");
        const X11Workspace workspace;
        QProcess tk;
        tk.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral("-c"),
                QStringLiteral("import tkinter; tkinter.Tk(); print('READY', flush=True); input()") });
        QVERIFY(tk.waitForStarted(5000) && QTest::qWaitFor([&] { return tk.canReadLine(); }, 20000));
        QCOMPARE(workspace.selectionPaste(tk.processId()), SelectionPaste::DeleteThenPasteKey);
        tk.closeWriteChannel();
        tk.waitForFinished(5000);

        if (!QStandardPaths::findExecutable(QStringLiteral("xedit")).isEmpty()) {
            QProcess xedit;
            xedit.start(QStringLiteral("xedit"), QStringList());
            QVERIFY(xedit.waitForStarted(5000));
            QTRY_COMPARE(workspace.selectionPaste(xedit.processId()), SelectionPaste::MiddleButtonOnly);
            xedit.kill();
            xedit.waitForFinished(5000);
        }

        GtkApp gtk(QStringLiteral("org.example.Gtk"));
        QVERIFY(gtk.ready());
        QCOMPARE(workspace.selectionPaste(gtk.processId()), SelectionPaste::PasteKey);
        QCOMPARE(workspace.selectionPaste(QCoreApplication::applicationPid()), SelectionPaste::PasteKey);
    }

    // The server hands a freed client slot to the next client, so a new application's first window can carry
    // the id of the window that just closed. Its answer, its announcement and the following of its naming
    // properties are the new application's.
    void frontmostFollowsANewWindowWithTheClosedOnesId()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X11 display (run inside tests/integration/session.sh)");
        ActiveWindow active;
        X11Workspace workspace;
        QSignalSpy activated(&workspace, &Workspace::applicationActivated);
        auto first = std::make_unique<NamedWindow>("org.example.First", 4000001);
        const xcb_window_t closed = first->window();
        active.write(closed);
        QCOMPARE(workspace.frontmostApplication().value_or(RunningApp()).bundleID, QStringLiteral("org.example.First"));
        QTRY_VERIFY(!activated.isEmpty());

        // The window closes; the window manager leaves its id in _NET_ACTIVE_WINDOW until it activates another
        // window, and the next client's window, which takes the same id, is that window.
        first.reset();
        QVERIFY(active.waitUntilGone(closed));
        QVERIFY(!workspace.frontmostApplication());
        const NamedWindow second("org.example.Second", 4000002);
        QVERIFY2(second.window() == closed, "the server gave the new client another window id");
        active.write(second.window());
        QCOMPARE(
            workspace.frontmostApplication().value_or(RunningApp()).bundleID, QStringLiteral("org.example.Second"));
        QTRY_COMPARE(activated.last().at(0).value<RunningApp>().bundleID, QStringLiteral("org.example.Second"));

        QVERIFY(second.waitUntilFollowed());
        second.setAppId("org.example.Renamed");
        QCOMPARE(
            workspace.frontmostApplication().value_or(RunningApp()).bundleID, QStringLiteral("org.example.Renamed"));
    }

    // With no window active (the window manager's own window in front), the frontmost application is the
    // input focus's: kept between the typing loop's ticks, and right after the focus moved (before the event
    // loop ran) already the new one.
    void frontmostFollowsTheInputFocusWithoutAnActiveWindow()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X11 display (run inside tests/integration/session.sh)");
        ActiveWindow active;
        active.write(XCB_WINDOW_NONE);
        X11Workspace workspace;
        const X11Connection x;
        const NamedWindow one("org.example.One", 4000021, true);
        const NamedWindow two("org.example.Two", 4000022, true);
        const auto focus = [&](const NamedWindow& window) {
            xcb_set_input_focus(x.get(), XCB_INPUT_FOCUS_POINTER_ROOT, window.window(), XCB_CURRENT_TIME);
            x.sync();
        };
        const auto front = [&] { return workspace.frontmostApplication().value_or(RunningApp()).bundleID; };
        focus(two);
        QTRY_COMPARE(front(), QStringLiteral("org.example.Two"));
        for (const NamedWindow* window : { &one, &two, &one }) {
            // The focus leaving the window is told once the server follows it for the workspace (the server
            // takes requests from its clients in an order of its own).
            QVERIFY(window == &one ? two.waitUntilFollowed(XCB_EVENT_MASK_FOCUS_CHANGE)
                                   : one.waitUntilFollowed(XCB_EVENT_MASK_FOCUS_CHANGE));
            focus(*window);
            QCOMPARE(front(), window == &one ? QStringLiteral("org.example.One") : QStringLiteral("org.example.Two"));
            QCOMPARE(front(), window == &one ? QStringLiteral("org.example.One") : QStringLiteral("org.example.Two"));
        }
    }

    // With no window active the user works in the root window (the input focus on it); the switches after it
    // are still followed.
    void frontmostFollowsSwitchesAfterTheRootWindow()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X11 display (run inside tests/integration/session.sh)");
        ActiveWindow active;
        X11Workspace workspace;
        const X11Connection x;
        active.write(x.root());
        (void)workspace.frontmostApplication(); // resolved from the root window
        const NamedWindow one("org.example.One", 4000011);
        const NamedWindow two("org.example.Two", 4000012);
        for (const NamedWindow* window : { &one, &two }) {
            active.write(window->window());
            QCOMPARE(workspace.frontmostApplication().value_or(RunningApp()).bundleID,
                window == &one ? QStringLiteral("org.example.One") : QStringLiteral("org.example.Two"));
        }
    }
};

QTEST_MAIN(TestRunningApps)
#include "test_runningapps.moc"
