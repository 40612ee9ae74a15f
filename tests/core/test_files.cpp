#include "core/files.h"
#include "fifo.h"
#include "filemodes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>

using namespace brevanto;

namespace {

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestFiles final : public QObject {
    Q_OBJECT
private slots:
    // The one writer of the events queue, the history and the preferences. A crash while the new file is
    // written leaves the previous file whole: the new bytes go to a separate file that only a rename puts in
    // place.
    void atomicWriteNeverTouchesTheTargetBeforeTheRename()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("history.enc");
        QVERIFY(Files::writeAtomically(target, "old content"));
        struct stat st { };
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);

        QVERIFY(!Files::writeAtomically(target, QByteArray(100000, 'n'), /*failBeforeRename=*/true));
        QCOMPARE(read(target), QByteArray("old content"));

        QVERIFY(Files::writeAtomically(target, "new"));
        QCOMPARE(read(target), QByteArray("new"));
        // Only the interrupted write's leftover remains beside it; a successful write leaves nothing.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).filter(QStringLiteral(".tmp-")).size(), 1);

        // A target in a folder that cannot be written fails cleanly, and says why.
        errno = 0;
        QVERIFY(!Files::writeAtomically(dir.filePath("missing/history.enc"), "x"));
        QCOMPARE(errno, ENOENT);
    }

    // Every reader of our files reads through one call that never waits on what it finds: a FIFO (or a
    // socket, or a device) in place of a file is reported, not read; a folder is a file that can't be read.
    void readingNeverWaits()
    {
        QTemporaryDir dir;
        QVERIFY(Files::writeAtomically(dir.filePath("file"), "bytes"));
        const Files::Contents file = Files::read(dir.filePath("file"));
        QCOMPARE(file.status, Files::Contents::Status::Read);
        QCOMPARE(file.bytes, QByteArray("bytes"));
        QCOMPARE(Files::read(dir.filePath("missing")).status, Files::Contents::Status::Missing);
        const Files::Contents folder = Files::read(dir.path());
        QCOMPARE(folder.status, Files::Contents::Status::Failed);
        QCOMPARE(folder.error, EISDIR);
        const test::Fifo fifo(dir.filePath("fifo"));
        QVERIFY(fifo.made());
        QCOMPARE(Files::read(dir.filePath("fifo")).status, Files::Contents::Status::NotRegular);
        QVERIFY(QFile::link(dir.filePath("fifo"), dir.filePath("link")));
        QCOMPARE(Files::read(dir.filePath("link")).status, Files::Contents::Status::NotRegular);
    }

    // A folder that was never made says why it couldn't be, not only that it is missing.
    void aMissingFolderSaysWhy()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("locked"));
        QVERIFY(QFile::setPermissions(dir.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        {
            const test::FileModesHold modes;
            errno = 0;
            QVERIFY(!Files::writeAtomically(dir.filePath("locked/Brevanto/history.enc"), "x"));
            QCOMPARE(errno, EACCES);
        }
        QVERIFY(QFile::setPermissions(
            dir.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    // A file kept as a link elsewhere (as some people keep their settings) stays a link: the file it points
    // to gets the new content.
    void aLinkIsWrittenThrough()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("kept"));
        const QString real = dir.filePath("kept/dom.json");
        const QString link = dir.filePath("dom.json");
        QVERIFY(Files::writeAtomically(real, "old"));
        QVERIFY(QFile::link(real, link));
        QVERIFY(Files::writeAtomically(link, "new"));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(read(real), QByteArray("new"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System), QStringList { "dom.json" });
    }
};

QTEST_GUILESS_MAIN(TestFiles)
#include "test_files.moc"
