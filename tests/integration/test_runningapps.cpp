// The running applications as the Apps list sees them, over the real X11 source wired to the program's one
// application ID resolver: rows carry desktop IDs, so the ignored applications drop out, and our own
// windows are never listed. And the frontmost application as the workspace keeps it between switches.
#include "core/defaults.h"
#include "platform/linux/runningapps_x11.h"
#include "platform/linux/workspace_x11.h"
#include "recordingusage.h"
#include "settings/apprules.h"
#include "settings/settings.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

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

private:
    QProcess m_process;
    bool m_ready = false;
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
};

QTEST_MAIN(TestRunningApps)
#include "test_runningapps.moc"
