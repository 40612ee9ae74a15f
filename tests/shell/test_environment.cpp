#include "shell/environment.h"

#include "filemodes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace brevanto;

namespace {

const char* const variables[] = { "DISPLAY", "QT_QPA_PLATFORM", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
    "XDG_STATE_HOME", "BREVANTO_DATA_DIR" };

// Sets the variables a case names (a value of "-" unsets one; "@" stands for the test's folder) and puts
// the earlier values back at the end.
class Surroundings {
public:
    Surroundings(const QStringList& settings, const QString& folder)
    {
        for (const char* name : variables) {
            if (qEnvironmentVariableIsSet(name))
                m_saved.insert(QByteArray(name), qgetenv(name));
            qunsetenv(name);
        }
        for (const QString& setting : settings) {
            const auto name = setting.section(u'=', 0, 0).toLatin1();
            const QString value = setting.section(u'=', 1);
            if (value != QLatin1String("-"))
                qputenv(name.constData(), QString(value).replace(u'@', folder).toLocal8Bit());
        }
    }
    ~Surroundings()
    {
        for (const char* name : variables) {
            if (m_saved.contains(name))
                qputenv(name, m_saved.value(name));
            else
                qunsetenv(name);
        }
    }

private:
    QMap<QByteArray, QByteArray> m_saved;
};

} // namespace

class TestEnvironment final : public QObject {
    Q_OBJECT
private slots:
    // Each broken surrounding gets its own line; only a display that is missing or can't be opened, or a folder
    // that can't be found at all, stops the launch. "@" is a folder with a plain file "file" and a folder
    // "locked" that can't be written in it; only the display ":9" opens.
    void brokenSurroundingsAreSaid_data()
    {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("fatal");
        const QStringList usual { "DISPLAY=:9", "HOME=@" };
        QTest::newRow("usual") << usual << QStringList {} << false;
        QTest::newRow("no display") << QStringList { "HOME=@" }
                                    << QStringList { "Brevanto needs an X11 display: DISPLAY is not set." } << true;
        QTest::newRow("no display, another platform named")
            << QStringList { "HOME=@", "QT_QPA_PLATFORM=offscreen" } << QStringList {} << false;
        QTest::newRow("no display, the X11 platform named")
            << QStringList { "HOME=@", "QT_QPA_PLATFORM=xcb" }
            << QStringList { "Brevanto needs an X11 display: DISPLAY is not set." } << true;
        QTest::newRow("a display that can't be opened")
            << QStringList { "DISPLAY=:99", "HOME=@" }
            << QStringList { "Brevanto needs an X11 display: :99 (DISPLAY) can't be opened." } << true;
        QTest::newRow("a display that can't be opened, another platform named")
            << QStringList { "DISPLAY=:99", "HOME=@", "QT_QPA_PLATFORM=offscreen" } << QStringList {} << false;
        QTest::newRow("the data folder can't be written")
            << usual + QStringList { "BREVANTO_DATA_DIR=@/locked" }
            << QStringList { "Brevanto can't write its history and queued events in BREVANTO_DATA_DIR (@/locked): "
                             "Permission denied." }
            << false;
        QTest::newRow("the state folder can't be made")
            << usual + QStringList { "XDG_STATE_HOME=@/locked/state" }
            << QStringList { "Brevanto can't write its debug log in XDG_STATE_HOME (@/locked/state/Brevanto): "
                             "Permission denied." }
            << false;
        QTest::newRow("no home and no folder variables")
            << QStringList { "DISPLAY=:9" }
            << QStringList {
                   "Brevanto has no folder for its preferences: neither HOME nor XDG_CONFIG_HOME is set to a full path.",
                   "Brevanto has no folder for its history and queued events: neither HOME nor XDG_DATA_HOME is set "
                   "to a full path.",
                   "Brevanto has no folder for its debug log: neither HOME nor XDG_STATE_HOME is set to a full path.",
               }
            << true;
        QTest::newRow("a relative home counts as none")
            << QStringList { "DISPLAY=:9", "HOME=home", "XDG_CONFIG_HOME=@/c", "XDG_DATA_HOME=@/d" }
            << QStringList {
                   "Brevanto has no folder for its debug log: neither HOME nor XDG_STATE_HOME is set to a full path.",
               }
            << true;
        QTest::newRow("no home, every folder named")
            << QStringList { "DISPLAY=:9", "XDG_CONFIG_HOME=@/c", "BREVANTO_DATA_DIR=@/d", "XDG_STATE_HOME=@/s" }
            << QStringList {} << false;
        QTest::newRow("state home is a file")
            << usual + QStringList { "XDG_STATE_HOME=@/file" }
            << QStringList { "Brevanto can't keep its debug log in XDG_STATE_HOME (@/file/Brevanto): @/file is not a "
                             "folder." }
            << false;
        QTest::newRow("config home lies under a file")
            << usual + QStringList { "XDG_CONFIG_HOME=@/file/config" }
            << QStringList { "Brevanto can't keep its preferences in XDG_CONFIG_HOME (@/file/config/brevanto): "
                             "@/file is not a folder." }
            << false;
        QTest::newRow("the data folder is a file")
            << usual + QStringList { "BREVANTO_DATA_DIR=@/file" }
            << QStringList { "Brevanto can't keep its history and queued events in BREVANTO_DATA_DIR (@/file): @/file "
                             "is not a folder." }
            << false;
        QTest::newRow("the default under home is a file")
            << QStringList { "DISPLAY=:9", "HOME=@/home" }
            << QStringList {
                   "Brevanto can't keep its history and queued events in ~/.local/share "
                   "(@/home/.local/share/Brevanto): @/home/.local is not a folder.",
                   "Brevanto can't keep its debug log in ~/.local/state (@/home/.local/state/Brevanto): @/home/.local "
                   "is not a folder.",
               }
            << false;
    }
    void brokenSurroundingsAreSaid()
    {
        QFETCH(QStringList, settings);
        QFETCH(QStringList, messages);
        QFETCH(bool, fatal);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("home")));
        QFile local(dir.filePath(QStringLiteral("home/.local")));
        QVERIFY(local.open(QIODevice::WriteOnly));
        local.close();
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("home/.config")));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
        const QString locked = dir.filePath(QStringLiteral("locked"));
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        QStringList said;
        bool stops = false;
        {
            const Surroundings surroundings(settings, dir.path());
            const test::FileModesHold modes;
            const auto displayOpens = [](const QByteArray& display) { return display == ":9"; };
            for (const auto& finding : Environment::check(displayOpens)) {
                said << finding.message;
                stops = stops || finding.fatal;
            }
        }
        QVERIFY(
            QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        for (QString& message : messages)
            message.replace(u'@', dir.path());
        QCOMPARE(said, messages);
        QCOMPARE(stops, fatal);
    }
};

QTEST_GUILESS_MAIN(TestEnvironment)
#include "test_environment.moc"
