// The application itself under a private X session: its tray icon docks in a tray host, Ctrl+Alt+T reaches
// its hot-key handler, a second start hands over and leaves, and SIGTERM ends it normally.
#include "appprocess.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using brevanto::test::dockedInTray;
using brevanto::test::windowTree;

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
