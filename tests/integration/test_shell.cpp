// The application itself under a private X session: its tray icon docks in a tray host, Ctrl+Alt+T reaches
// its hot-key handler, a second start hands over and leaves, and SIGTERM ends it normally; a FIFO in place of
// one of its files holds nothing up, and folders it can't write in are named. Last, a tray host that draws the
// menu itself is handed it over D-Bus with its one-of-several rows as radio items.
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

#include <sys/stat.h>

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
        startTrayHost();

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

    // A FIFO where one of the files read at the start belongs is never opened for a read that waits: it is
    // set aside with a line in the log, the application starts, and SIGTERM ends it at once.
    void aFifoInPlaceOfAFileHoldsNothingUp_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("logged");
        QTest::newRow("preferences") << "config/brevanto/com.brevanto.app.json"
                                     << "preferences: com.brevanto.app.json is not a regular file; set aside as "
                                        "com.brevanto.app.json.damaged, starting from defaults";
        QTest::newRow("history") << "appdata/history.enc"
                                 << "history: history.enc is not a regular file; set aside as history.enc.unreadable, "
                                    "starting fresh";
        QTest::newRow("queued events") << "appdata/pending-events.json"
                                       << "activity: pending-events.json is not a regular file; set aside as "
                                          "pending-events.json.damaged, 0 events kept";
    }
    void aFifoInPlaceOfAFileHoldsNothingUp()
    {
        QFETCH(QString, file);
        QFETCH(QString, logged);
        AppProcess app;
        // A server, so that the launch's usage event reads the queue.
        QVERIFY(app.prepare("{\"onboardingDone\": true, \"memberSince\": 1.0, \"ServerURL\": \"http://127.0.0.1:9\"}"));
        QFile::remove(app.path(file));
        QCOMPARE(::mkfifo(QFile::encodeName(app.path(file)).constData(), 0600), 0);
        QVERIFY(app.start());
        QVERIFY2(QTest::qWaitFor(
                     [&] { return app.log().contains(logged) && app.log().contains(QStringLiteral(" started from ")); },
                     20000),
            qPrintable(app.log()));
        QVERIFY(app.terminate(10000));
        QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.process().exitCode(), 0);
    }

    // Folders on a read-only file system are named on standard error, once each with the system's reason,
    // and in the log where the log's own folder can be written; the application runs on and quits normally.
    void foldersThatCantBeWrittenAreNamed_data()
    {
        QTest::addColumn<QStringList>("readOnly"); // which of config, data and state lie on the read-only mount
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<QString>("atQuit"); // what the log says of the history's save at quit
        const QString config = QStringLiteral(
            "Brevanto can't write its preferences in XDG_CONFIG_HOME (@/ro/config/brevanto): Read-only file system.");
        const QString data = QStringLiteral("Brevanto can't write its history and queued events in XDG_DATA_HOME "
                                            "(@/ro/data/Brevanto): Read-only file system.");
        const QString state = QStringLiteral(
            "Brevanto can't write its debug log in XDG_STATE_HOME (@/ro/state/Brevanto): Read-only file system.");
        QTest::newRow("every folder") << QStringList { "config", "data", "state" }
                                      << QStringList { config, data, state } << QString();
        QTest::newRow("the data folder") << QStringList { "data" } << QStringList { data }
                                         << "history: couldn't save (Read-only file system)";
    }
    void foldersThatCantBeWrittenAreNamed()
    {
        QFETCH(QStringList, readOnly);
        QFETCH(QStringList, said);
        QFETCH(QString, atQuit);
        // Without a log to read, the icon docked in the tray host says the launch is done.
        startTrayHost();
        if (QProcess::execute(QStringLiteral("unshare"), { "--mount", "--map-root-user", "true" }) != 0)
            QSKIP("no mount namespace for an unprivileged read-only mount here");
        QTemporaryDir dir;
        QProcessEnvironment env = m_env;
        for (const QString& folder : { QStringLiteral("config"), QStringLiteral("data"), QStringLiteral("state") }) {
            const QString path = dir.filePath((readOnly.contains(folder) ? "ro/" : "rw/") + folder);
            QVERIFY(QDir().mkpath(path));
            env.insert(QStringLiteral("XDG_%1_HOME").arg(folder.toUpper()), path);
        }
        QVERIFY(QDir().mkpath(dir.filePath("ro/config/brevanto")) && QDir().mkpath(dir.filePath("rw/config/brevanto")));
        QFile prefs(env.value("XDG_CONFIG_HOME") + "/brevanto/com.brevanto.app.json");
        QVERIFY(prefs.open(QIODevice::WriteOnly));
        prefs.write(R"({"onboardingDone": true, "memberSince": 1.0})");
        prefs.close();
        QVERIFY(QDir().mkpath(dir.filePath("run")));
        QFile::setPermissions(
            dir.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath("run"));
        env.remove(QStringLiteral("BREVANTO_DATA_DIR"));

        // The application in a mount namespace of its own, where "ro" is mounted read-only over itself.
        QProcess app;
        app.setProcessEnvironment(env);
        QByteArray errors;
        connect(&app, &QProcess::readyReadStandardError, this, [&] { errors += app.readAllStandardError(); });
        app.start(QStringLiteral("unshare"),
            { "--mount", "--map-root-user", "sh", "-c",
                R"(mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" "$1" && shift && exec "$@")", "sh",
                dir.filePath("ro"), m_program });
        QVERIFY(app.waitForStarted(5000));
        const auto ours = [&] {
            QStringList lines;
            for (const QString& line : QString::fromLocal8Bit(errors).split(u'\n'))
                if (line.startsWith(QLatin1String("Brevanto ")))
                    lines << QString(line).replace(dir.path(), QStringLiteral("@"));
            return lines;
        };
        QVERIFY2(QTest::qWaitFor([&] { return ours().size() >= said.size(); }, 20000), qPrintable(ours().join('\n')));
        const auto logged = [&] {
            QFile log(dir.filePath("rw/state/Brevanto/debug.log"));
            return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
        };
        if (!readOnly.contains(QStringLiteral("state"))) {
            for (QString line : said) {
                line.replace(QStringLiteral("@"), dir.path());
                QVERIFY2(QTest::qWaitFor([&] { return logged().contains(line); }, 20000), qPrintable(logged()));
            }
        }
        QVERIFY(QTest::qWaitFor([] { return dockedInTray(); }, 20000));
        if (!atQuit.isEmpty()) // a history that was read is saved at quit
            QVERIFY2(QTest::qWaitFor([&] { return logged().contains(QStringLiteral("history: file read")); }, 20000),
                qPrintable(logged()));
        QCOMPARE(app.state(), QProcess::Running);
        app.terminate();
        QVERIFY(app.waitForFinished(10000));
        errors += app.readAllStandardError();
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QCOMPARE(ours(), said);
        // The save at quit gives the same reason, not that the folder it never could make is missing.
        if (!atQuit.isEmpty())
            QVERIFY2(logged().contains(atQuit), qPrintable(logged()));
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
    void startTrayHost()
    {
        if (m_tray.state() != QProcess::NotRunning)
            return;
        m_tray.start(QStringLiteral("trayer"),
            { QStringLiteral("--expand"), QStringLiteral("false"), QStringLiteral("--widthtype"),
                QStringLiteral("request") });
        QVERIFY(m_tray.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(windowTree().contains(QStringLiteral("(\"panel\" \"trayer\")")), 10000);
    }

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
