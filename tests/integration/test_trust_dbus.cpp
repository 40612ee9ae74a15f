// Trust over the session bus: the real accessibility bus of session.sh, and a stand-in org.a11y.Bus on a
// private bus that counts the calls it gets, to show that the answer is read once and then kept from the
// property's change signal, and that a read that got no answer in time is made again until one comes.
#include "core/scheduler.h"
#include "platform/linux/accessibilitytrust_dbus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace brevanto;

namespace {
bool setIsEnabled(bool value)
{
    QDBusMessage set
        = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set");
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(value));
    return QDBusConnection::sessionBus().call(set, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
}

// A stand-in accessibility bus launcher: answers GetAddress and IsEnabled, counts every call, and on a line
// "on" / "off" / "quit" on its input changes IsEnabled (with PropertiesChanged) or gives its name up; after
// "slow N [METHOD]" it answers the next N calls (of METHOD only, when named) 1.5 s late, past the reader's
// time-out of 1 s, as a busy session may. Each answer to a command is a line "calls N".
const char* kStandIn = R"PY(
import os, sys
from gi.repository import Gio, GLib
XML = '''<node>
<interface name="org.a11y.Bus"><method name="GetAddress"><arg type="s" direction="out"/></method></interface>
<interface name="org.freedesktop.DBus.Properties">
<method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
<method name="Set"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="in"/></method>
<signal name="PropertiesChanged"><arg type="s"/><arg type="a{sv}"/><arg type="as"/></signal>
</interface></node>'''
node = Gio.DBusNodeInfo.new_for_xml(XML)
state = {'enabled': True, 'calls': 0, 'conn': None, 'ids': [], 'slow': 0, 'slowMethod': None}
def on_call(conn, sender, path, iface, method, params, inv):
    state['calls'] += 1
    if state['slow'] > 0 and state['slowMethod'] in (None, method):
        state['slow'] -= 1
        GLib.timeout_add(1500, lambda: answer(method, params, inv) and False)
    else:
        answer(method, params, inv)
def answer(method, params, inv):
    if method == 'GetAddress':
        inv.return_value(GLib.Variant('(s)', ('unix:path=/nonexistent',)))
    elif method == 'Get':
        inv.return_value(GLib.Variant('(v)', (GLib.Variant('b', state['enabled']),)))
    else:
        set_enabled(params.unpack()[2])
        inv.return_value(None)
def set_enabled(value):
    state['enabled'] = value
    state['conn'].emit_signal(None, '/org/a11y/bus', 'org.freedesktop.DBus.Properties', 'PropertiesChanged',
        GLib.Variant('(sa{sv}as)', ('org.a11y.Status', {'IsEnabled': GLib.Variant('b', value)}, [])))
    state['conn'].flush_sync(None)
conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
state['conn'] = conn
for iface in node.interfaces:
    state['ids'].append(conn.register_object('/org/a11y/bus', iface, on_call, None, None))
owner = Gio.bus_own_name_on_connection(conn, 'org.a11y.Bus', Gio.BusNameOwnerFlags.NONE, None, None)
print('address', os.environ['DBUS_SESSION_BUS_ADDRESS'], flush=True)
def on_input(source, cond):
    line = sys.stdin.readline().strip()
    if not line:
        loop.quit()
        return False
    if line in ('on', 'off'):
        set_enabled(line == 'on')
    elif line.startswith('slow '):
        words = line.split()
        state['slow'] = int(words[1])
        state['slowMethod'] = words[2] if len(words) > 2 else None
    elif line == 'quit':
        Gio.bus_unown_name(owner)
        conn.flush_sync(None)
    print('calls', state['calls'], flush=True)
    return True
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
loop = GLib.MainLoop()
loop.run()
)PY";

class StandIn {
public:
    bool start(const QString& script, const QString& config)
    {
        // Its own bus, so that the session's real accessibility bus is left alone; a bus that starts no
        // service, so that nothing answers for the name once the stand-in gave it up.
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>\n"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        m_process.start(QStringLiteral("dbus-run-session"),
            { QStringLiteral("--config-file=") + config, QStringLiteral("--"), QStringLiteral("/usr/bin/python3"),
                script });
        if (!m_process.waitForStarted(5000))
            return false;
        const QString line = readLine();
        if (!line.startsWith(QLatin1String("address ")))
            return false;
        address = line.mid(8);
        return true;
    }
    // Sends a command and returns the number of calls the stand-in had answered before it.
    int command(const char* line)
    {
        m_process.write(line);
        m_process.write("\n");
        const QString reply = readLine();
        return reply.startsWith(QLatin1String("calls ")) ? reply.mid(6).toInt() : -1;
    }
    ~StandIn()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QString address;

private:
    QString readLine()
    {
        if (!QTest::qWaitFor([this] { return m_process.canReadLine(); }, 20000))
            return {};
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    QProcess m_process;
};

} // namespace

class TestTrustDBus : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        setIsEnabled(true); // the session's other tests rely on it
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in")); // also after a test that failed
    }

    void trustedInTheSession()
    {
        QVERIFY(DBusAccessibilityTrust(true, m_scheduler).isTrusted());
        QCOMPARE(DBusAccessibilityTrust(true, m_scheduler).obstacle(), AccessibilityTrust::Obstacle::None);
        QVERIFY(!DBusAccessibilityTrust(false, m_scheduler).isTrusted()); // not an X11 session
        QCOMPARE(DBusAccessibilityTrust(false, m_scheduler).obstacle(), AccessibilityTrust::Obstacle::NotX11);
    }

    // The real launcher's switch: the kept answer follows its change signal; consent switches it back on.
    void switchedOffIsNotTrustedAndConsentSwitchesItOn()
    {
        DBusAccessibilityTrust trust(true, m_scheduler);
        int changes = 0;
        trust.onChanged([&] { ++changes; });
        QVERIFY(setIsEnabled(false));
        QTRY_VERIFY_WITH_TIMEOUT(!trust.isTrusted(), 10000);
        QCOMPARE(changes, 1);
        QVERIFY(trust.enableAccessibility());
        QVERIFY(trust.isTrusted());
        QCOMPARE(changes, 2);
    }

    // Asking costs nothing: the stand-in is called once for the address and once for the switch, however
    // often trust is asked; a change of the switch and the bus going away reach the answer by signal.
    void readOnceThenKeptFromTheSignal()
    {
        QTemporaryDir dir;
        StandIn standIn;
        QVERIFY(startStandIn(standIn, dir));
        QDBusConnection bus = QDBusConnection::connectToBus(standIn.address, QStringLiteral("stand-in"));
        QVERIFY(bus.isConnected());
        {
            DBusAccessibilityTrust trust(true, m_scheduler, bus);
            int changes = 0;
            trust.onChanged([&] { ++changes; });
            // On a busy machine the stand-in may answer only a read made again.
            QTRY_VERIFY_WITH_TIMEOUT(trust.isTrusted(), 20000);
            const int calls = standIn.command("count");
            QVERIFY(calls >= 2);
            const int changed = changes;
            for (int i = 0; i < 1000; ++i)
                QVERIFY(trust.isTrusted());
            QCOMPARE(standIn.command("count"), calls);

            QCOMPARE(standIn.command("off"), calls);
            QTRY_VERIFY_WITH_TIMEOUT(!trust.isTrusted(), 10000);
            QCOMPARE(changes, changed + 1);
            QCOMPARE(trust.obstacle(), AccessibilityTrust::Obstacle::None); // the user can still switch it on

            QCOMPARE(standIn.command("on"), calls);
            QTRY_VERIFY_WITH_TIMEOUT(trust.isTrusted(), 10000);
            QCOMPARE(changes, changed + 2);

            // Nobody answers for the accessibility bus any more: not trusted, and nothing the user can do.
            standIn.command("quit");
            QTRY_COMPARE_WITH_TIMEOUT(trust.obstacle(), AccessibilityTrust::Obstacle::NoAccessibilityBus, 10000);
            QVERIFY(!trust.isTrusted());
            QCOMPARE(changes, changed + 3);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
    }

    // A read that got no answer in time decides nothing: trust is not granted yet, nothing says it can't be,
    // and the read is made again (half a second later, then longer) until the bus answers. Whichever of the
    // two questions went unanswered, the later answer grants trust.
    void anUnansweredReadIsMadeAgainUntilTheBusAnswers_data()
    {
        QTest::addColumn<QByteArray>("late"); // the stand-in's command
        QTest::newRow("the address") << QByteArray("slow 1");
        QTest::newRow("the switch") << QByteArray("slow 1 Get");
        QTest::newRow("the address, twice") << QByteArray("slow 2");
    }
    void anUnansweredReadIsMadeAgainUntilTheBusAnswers()
    {
        QFETCH(QByteArray, late);
        QTemporaryDir dir;
        StandIn standIn;
        QVERIFY(startStandIn(standIn, dir));
        QDBusConnection bus = QDBusConnection::connectToBus(standIn.address, QStringLiteral("stand-in"));
        QVERIFY(bus.isConnected());
        {
            standIn.command(late.constData());
            DBusAccessibilityTrust trust(true, m_scheduler, bus);
            int changes = 0;
            trust.onChanged([&] { ++changes; });
            QVERIFY(!trust.isTrusted());
            QCOMPARE(trust.obstacle(), AccessibilityTrust::Obstacle::None);
            QTRY_VERIFY_WITH_TIMEOUT(trust.isTrusted(), 15000);
            QCOMPARE(changes, 1);
            // Answered: nothing is asked any more.
            const int calls = standIn.command("count");
            QTest::qWait(2500);
            QCOMPARE(standIn.command("count"), calls);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
    }

private:
    static bool startStandIn(StandIn& standIn, const QTemporaryDir& dir)
    {
        const QString script = dir.filePath(QStringLiteral("a11ybus.py"));
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(kStandIn);
        f.close();
        return standIn.start(script, dir.filePath(QStringLiteral("bus.conf")));
    }

    QtScheduler m_scheduler;
};

QTEST_GUILESS_MAIN(TestTrustDBus)
#include "test_trust_dbus.moc"
