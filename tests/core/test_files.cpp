#include "core/files.h"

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
