/*
 * Checks what a start takes over from earlier installs: preference files of older domains, and a
 * data folder under an older name whose access bits are then closed. The preference tests write
 * such files into a temporary directory, call Migration::run with the current domain's Defaults
 * and read the result back through it. The folder tests lay out directories under a share folder,
 * let AppFolder::resolve pick one and then look at the disk. init() gives each test function and
 * each data row a directory of its own, so none sees the leftovers of another.
 */
#include "core/log.h"
#include "settings/appfolder.h"
#include "settings/keys.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace brevanto;

class TestMigration : public QObject {
    Q_OBJECT
private slots:
    // Assigning a new QTemporaryDir deletes the old one with its files. The log goes into the same
    // directory, so the damaged-file test reads a log that starts out empty.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        Log::setPathForTesting(m_dir->filePath("debug.log"));
    }

    void earlierDomainsFillOnlyMissingKeysOnce()
    {
        const QString folder = m_dir->path();
        // The two old files disagree on purpose: target is de in the first and it in the second,
        // source is in the second alone, and enabled is false against the current true. The result
        // must be de, en and true.
        Defaults(folder, "app.brevanto.Brevanto").set("target", "de");
        Defaults(folder, "app.brevanto.Brevanto").set("enabled", false);
        Defaults(folder, "dev.corvalith.Dravenpolisse").set("target", "it");
        Defaults(folder, "dev.corvalith.Dravenpolisse").set("source", "en");
        Defaults current(folder, Defaults::appDomain);
        current.set("enabled", true);

        Migration::run(current, folder);
        QCOMPARE(current.object("target").toString(), QStringLiteral("de")); // first earlier domain wins
        QCOMPARE(current.object("source").toString(), QStringLiteral("en"));
        QCOMPARE(current.object("enabled").toBool(), true); // current value wins
        QCOMPARE(current.object("enabled").typeId(), QMetaType::Bool);
        QVERIFY(current.boolLenient(Keys::migratedFromOldBundleIDs));

        // The key reaches the old file after the flag was set, so the second run must leave it
        // there although the current domain has no value for it.
        Defaults(folder, "app.brevanto.Brevanto").set("nativeLanguage", "de");
        Migration::run(current, folder);
        QVERIFY(!current.contains("nativeLanguage")); // the copy runs once
    }

    // An earlier file nested deep enough to overflow a recursive reader is skipped, kept and logged; the
    // next earlier domain still counts.
    void aDeeplyNestedEarlierFileIsSkipped()
    {
        const QString folder = m_dir->path();
        // The brackets balance, 40000 open and 40000 closed, so depth alone is what the reader
        // must refuse here.
        const QByteArray deep = QByteArray("{\"target\": ") + QByteArray(40000, '[') + QByteArray(40000, ']') + "}";
        QFile f(folder + "/app.brevanto.Brevanto.json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(deep);
        f.close();
        Defaults(folder, "dev.corvalith.Dravenpolisse").set("target", "it");
        Defaults current(folder, Defaults::appDomain);
        Migration::run(current, folder);
        QCOMPARE(current.object("target").toString(), QStringLiteral("it"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), deep);
        QFile log(m_dir->filePath("debug.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("preferences: app.brevanto.Brevanto.json was damaged"));
    }

    void flagIsSetWithoutEarlierDomains()
    {
        Defaults current(m_dir->path(), Defaults::appDomain);
        Migration::run(current, m_dir->path());
        QVERIFY(current.boolLenient(Keys::migratedFromOldBundleIDs));
    }

    void dataFolder_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("envValue");
        QTest::addColumn<QStringList>("expectedAfter");
        // Sorbinel is looked for before Dravenpolisse, and only the first one found is moved.
        QTest::newRow("Sorbinel moved, Dravenpolisse stays")
            << QStringList { "Sorbinel", "Dravenpolisse" } << "" << QStringList { "Brevanto", "Dravenpolisse" };
        QTest::newRow("Dravenpolisse moved") << QStringList { "Dravenpolisse" } << "" << QStringList { "Brevanto" };
        QTest::newRow("Brevanto exists, nothing moved")
            << QStringList { "Brevanto", "Sorbinel" } << "" << QStringList { "Brevanto", "Sorbinel" };
        // The value is relative here and gets joined to the temporary directory in the test. Its
        // parents do not exist, so resolve() has to create the whole path.
        QTest::newRow("env folder, nothing moved")
            << QStringList { "Sorbinel" } << "custom/a/b" << QStringList { "Sorbinel" };
    }
    void dataFolder()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, envValue);
        QFETCH(QStringList, expectedAfter);
        const QString home = m_dir->filePath("share");
        // The marker tells a folder that was moved from one that was newly made under the new
        // name.
        for (const auto& name : existing) {
            QVERIFY(QDir().mkpath(home + "/" + name));
            QFile marker(home + "/" + name + "/marker-" + name);
            QVERIFY(marker.open(QIODevice::WriteOnly));
        }
        const QString env = envValue.isEmpty() ? QString() : m_dir->filePath(envValue);
        const QString resolved = AppFolder::resolve(env, home);
        if (env.isEmpty()) {
            QCOMPARE(resolved, home + "/Brevanto");
            if (!existing.contains("Brevanto") && !existing.isEmpty())
                QVERIFY(QFile::exists(resolved + "/marker-" + existing.first()));
        } else {
            QCOMPARE(resolved, env);
            QVERIFY(QDir(env).exists());
        }
        // entryList sorts by name, so the expected lists have to be written in alphabetical order.
        QStringList after = QDir(home).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(after, expectedAfter);
        if (env.isEmpty())
            QCOMPARE(
                QFileInfo(resolved).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFileDevice::Permissions {});
    }

    // The folder is closed to others, but the user's own bits stay as the user set them: a folder made
    // read-only stays so (the start's check of the surroundings names it).
    void dataFolderModes_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        // The result is the old mode with the group and other bits cleared: 0755 becomes 0700 and
        // 0550 becomes 0500.
        QTest::newRow("open to others") << 0755 << 0700;
        QTest::newRow("read-only") << 0500 << 0500;
        QTest::newRow("read-only, open to the group") << 0550 << 0500;
    }
    void dataFolderModes()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        const QString home = m_dir->filePath("share");
        QVERIFY(QDir().mkpath(home + "/Brevanto"));
        const QByteArray folder = QFile::encodeName(home + "/Brevanto");
        QCOMPARE(::chmod(folder.constData(), mode_t(before)), 0);
        QCOMPARE(AppFolder::resolve({}, home), home + "/Brevanto");
        struct stat info { };
        QCOMPARE(::stat(folder.constData(), &info), 0);
        // The mask drops the file type bits of st_mode and keeps the permission bits together with
        // setuid, setgid and sticky.
        QCOMPARE(int(info.st_mode & 07777), after);
        ::chmod(folder.constData(), 0700);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestMigration)
#include "test_migration.moc"
