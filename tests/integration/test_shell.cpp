// The application itself under a private X session: its tray icon docks in a tray host, Ctrl+Alt+T reaches
// its hot-key handler, a second start hands over and leaves, and SIGTERM ends it normally. Last, a tray host that
// draws the menu itself is handed it over D-Bus with its one-of-several rows as radio items.
#include "appprocess.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using brevanto::test::AppProcess;
using brevanto::test::dockedInTray;
using brevanto::test::pumpUntil;
using brevanto::test::windowTree;

namespace {

// The status-notifier watcher a panel runs when it draws tray menus itself: a tray icon started while it
// answers registers with it and hands its menu over D-Bus (com.canonical.dbusmenu) instead of drawing it.
class StandInWatcher final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    [[nodiscard]] bool isHostRegistered() const { return true; }
    [[nodiscard]] int protocolVersion() const { return 0; }
    [[nodiscard]] QStringList items() const { return m_items; }
    // The bus name of the last item that registered.
    QString sender;

public slots:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message)
    {
        m_items << service;
        sender = message.service();
        emit StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString&) { }

signals:
    void StatusNotifierItemRegistered(const QString& service);

private:
    QStringList m_items;
};

// A call whose reply is waited for while the event loop turns: the application asks the stand-in watcher in
// this process meanwhile.
QDBusMessage callTurning(QDBusConnection& bus, const QDBusMessage& call)
{
    QDBusPendingCall pending = bus.asyncCall(call, 5000);
    pumpUntil([&pending] { return pending.isFinished(); }, 10000);
    return pending.reply();
}

// One row of a menu handed over D-Bus: its properties and its submenu's rows.
struct MenuRow {
    QVariantMap properties;
    QList<MenuRow> rows;
};

MenuRow readRow(const QDBusArgument& argument)
{
    MenuRow row;
    int id = 0;
    argument.beginStructure();
    argument >> id >> row.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        row.rows << readRow(child.variant().value<QDBusArgument>());
    }
    argument.endArray();
    argument.endStructure();
    return row;
}

// Every row of the menu, submenus included, as "<title>: <toggle type>" ("-" for a row without a mark).
void listRows(const MenuRow& menu, QStringList& out)
{
    for (const MenuRow& row : menu.rows) {
        const QString label = row.properties.value(QStringLiteral("label")).toString();
        if (!label.isEmpty())
            out << label + QStringLiteral(": ")
                    + row.properties.value(QStringLiteral("toggle-type"), QStringLiteral("-")).toString();
        listRows(row, out);
    }
}

} // namespace

class TestShellIntegration final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        for (const char* sub : { "config/brevanto", "data", "state", "run" })
            QVERIFY(QDir().mkpath(m_dir.filePath(QString::fromLatin1(sub))));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The guide was finished, so the launch shows nothing but the tray icon.
        QFile prefs(m_dir.filePath(QStringLiteral("config/brevanto/com.brevanto.app.json")));
        QVERIFY(prefs.open(QIODevice::WriteOnly));
        prefs.write(R"({"onboardingDone": true, "memberSince": 1.0})");
        prefs.close();

        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        m_env.insert(QStringLiteral("XDG_STATE_HOME"), m_dir.filePath(QStringLiteral("state")));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
        m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_program = qEnvironmentVariable("BREVANTO_BINARY_DIR") + QStringLiteral("/src/brevanto");
        QVERIFY(QFile::exists(m_program));
    }

    void cleanupTestCase()
    {
        for (QProcess* p : { &m_app, &m_tray }) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }

    void trayIconDocksInTheTrayHost()
    {
        m_tray.start(QStringLiteral("trayer"),
            { QStringLiteral("--expand"), QStringLiteral("false"), QStringLiteral("--widthtype"),
                QStringLiteral("request") });
        QVERIFY(m_tray.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(windowTree().contains(QStringLiteral("(\"panel\" \"trayer\")")), 10000);

        m_app.setProcessEnvironment(m_env);
        m_app.setProcessChannelMode(QProcess::ForwardedChannels);
        m_app.start(m_program, {});
        QVERIFY(m_app.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("status item: shown in the system tray")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(dockedInTray(), 15000);
        QVERIFY(log().contains(QStringLiteral("started from ")));
    }

    void ctrlAltTReachesTheHotKeyHandler()
    {
        QVERIFY(m_app.state() == QProcess::Running);
        const QDeadlineTimer deadline(15000);
        // The grab is made during the launch; press until it answers.
        while (!log().contains(QStringLiteral("hot key: ctrl+alt+t")) && !deadline.hasExpired()) {
            QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("ctrl+alt+t") });
            QTest::qWait(300);
        }
        QVERIFY(log().contains(QStringLiteral("hot key: ctrl+alt+t")));
    }

    void aSecondStartHandsOverAndLeaves()
    {
        QProcess second;
        second.setProcessEnvironment(m_env);
        second.start(m_program, {});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(m_app.state() == QProcess::Running);
    }

    void sigtermEndsItNormally()
    {
        m_app.terminate();
        QVERIFY(m_app.waitForFinished(10000));
        QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app.exitCode(), 0);
    }

    // A panel that draws tray menus itself gets the status menu over D-Bus: the looks and the languages, each one
    // choice of several, come as radio items, the switches as check items.
    void aTrayHostIsToldWhichRowsAreOneChoice()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        StandInWatcher watcher;
        QVERIFY(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                | QDBusConnection::ExportAllProperties));
        QVERIFY(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
        AppProcess app;
        QVERIFY(app.prepare(R"({"onboardingDone": true, "memberSince": 1.0, "nativeLanguage": "en",
            "target": "es", "source": "auto"})"));
        QVERIFY(app.start());
        QVERIFY2(pumpUntil([&] { return !watcher.sender.isEmpty(); }), qPrintable(app.log()));

        QDBusMessage get = QDBusMessage::createMethodCall(watcher.sender, QStringLiteral("/StatusNotifierItem"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
        const QDBusMessage menu = callTurning(bus, get);
        QVERIFY2(menu.type() == QDBusMessage::ReplyMessage, qPrintable(menu.errorMessage()));
        const QString menuPath
            = menu.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
        QVERIFY2(!menuPath.isEmpty(), qPrintable(menu.arguments().value(0).typeName()));
        QStringList rows;
        QVERIFY2(pumpUntil([&] {
            QDBusMessage call = QDBusMessage::createMethodCall(
                watcher.sender, menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
            call << 0 << -1 << QStringList();
            const QDBusMessage reply = callTurning(bus, call);
            rows.clear();
            if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2)
                listRows(readRow(reply.arguments().at(1).value<QDBusArgument>()), rows);
            return rows.contains(QStringLiteral("Match system: radio"));
        }),
            qPrintable(rows.join(u'\n')));
        for (const char* row : { "Translate While Typing: checkmark", "Light: radio", "Dark: radio",
                 "Match system: radio", "Spanish: radio", "Detect Automatically: radio", "Quit Brevanto: -" })
            QVERIFY2(rows.contains(QString::fromUtf8(row)), row);
        app.stop();
        bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }

private:
    QString log() const
    {
        QFile file(m_dir.filePath(QStringLiteral("state/Brevanto/debug.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    QString m_program;
    QProcess m_tray;
    QProcess m_app;
};

QTEST_GUILESS_MAIN(TestShellIntegration)
#include "test_shell.moc"
