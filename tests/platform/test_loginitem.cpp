/*
 * Checks AutostartLoginItem against a real temporary folder: registering writes a desktop entry
 * under autostart, unregistering deletes it, and isEnabled() answers from what lies on disk. The
 * tests also edit the entry or put something else in its place behind the item's back, which pins
 * that the answer follows the disk and not the last call. The quoting of the program path is
 * checked apart from any file, through execValue().
 */
#include "platform/linux/loginitem_autostart.h"

#include "core/log.h"
#include "fifo.h"

#include <QTemporaryDir>
#include <QTest>

using namespace brevanto;

class TestLoginItem : public QObject {
    Q_OBJECT
private slots:
    void registerWritesTheAutostartEntryAndUnregisterRemovesIt()
    {
        QTemporaryDir dir;
        // The space in the path gives the quotes in the Exec line a job: without them the desktop
        // would split the command there.
        AutostartLoginItem item(dir.path(), QStringLiteral("/opt/Bre vanto/bin/brevanto"));
        QCOMPARE(item.entryPath(), dir.path() + "/autostart/com.brevanto.app.desktop");
        QVERIFY(!item.isEnabled());
        QString error;
        QVERIFY(item.registerItem(&error));
        QVERIFY(item.isEnabled());
        QFile file(item.entryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nExec=\"/opt/Bre vanto/bin/brevanto\"\n"));
        QVERIFY(item.unregisterItem(&error));
        QVERIFY(!item.isEnabled());
        QVERIFY(item.unregisterItem(&error)); // nothing left to remove is no failure
    }

    void entrySwitchedOffByTheDesktopIsNotEnabled()
    {
        QTemporaryDir dir;
        AutostartLoginItem item(dir.path(), QStringLiteral("/usr/bin/brevanto"));
        QVERIFY(item.registerItem(nullptr));
        QFile file(item.entryPath());
        QVERIFY(file.open(QIODevice::Append));
        file.write("Hidden=true\n");
        // Closing flushes the buffered line; until then isEnabled() could read the entry without
        // it.
        file.close();
        QVERIFY(!item.isEnabled());
    }

    // The entry is read at the start: a FIFO in its place is no entry and never waited on; switching the item
    // on puts a real entry there.
    void aFifoInPlaceOfTheEntryIsNotWaitedOn()
    {
        QTemporaryDir dir;
        Log::setPathForTesting(dir.filePath("debug.log"));
        AutostartLoginItem item(dir.path(), QStringLiteral("/usr/bin/brevanto"));
        QVERIFY(QDir(dir.path()).mkdir("autostart"));
        const test::Fifo fifo(item.entryPath());
        QVERIFY(fifo.made());
        // Opening a FIFO with no writer normally blocks, so a careless read would hang here. This
        // call also writes the log line read below, so it must come first.
        QVERIFY(!item.isEnabled());
        QFile log(dir.filePath("debug.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("login item: com.brevanto.app.desktop is not a regular file; left alone"));
        QVERIFY(item.registerItem(nullptr));
        QVERIFY(item.isEnabled());
    }

    void registerFailureIsReported()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("autostart"));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        AutostartLoginItem item(dir.path(), QStringLiteral("/usr/bin/brevanto"));
        QString error;
        QVERIFY(!item.registerItem(&error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!item.isEnabled());
    }

    void execValueQuotesReservedCharacters_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "/usr/bin/brevanto"
                               << "\"/usr/bin/brevanto\"";
        // Two layers of escaping: quoting puts one backslash before the dollar or the quote, and
        // the desktop file's string rules double it, so $ ends up behind two backslashes.
        QTest::newRow("dollar and quote") << "/a$b\"c"
                                          << "\"/a\\\\$b\\\\\"c\"";
        // A percent sign starts a field code in Exec, so a literal one is doubled instead of
        // getting a backslash.
        QTest::newRow("percent") << "/a%b"
                                 << "\"/a%%b\"";
    }
    void execValueQuotesReservedCharacters()
    {
        QFETCH(QString, program);
        QFETCH(QString, expected);
        QCOMPARE(AutostartLoginItem::execValue(program), expected);
    }
};

QTEST_GUILESS_MAIN(TestLoginItem)
#include "test_loginitem.moc"
