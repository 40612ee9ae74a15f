#include "core/log.h"
#include "fifo.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace brevanto;

namespace {

QStringList linesOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class TestLog : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_dir->filePath("debug.log");
        Log::setPathForTesting(m_path);
    }

    void lineFormat()
    {
        Log::info("updates: on");
        const auto lines = linesOf(m_path);
        QCOMPARE(lines.size(), 1);
        static const QRegularExpression re(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} updates: on$)");
        QVERIFY2(re.match(lines.first()).hasMatch(), qPrintable(lines.first()));
    }

    // A new log and one left readable by others by an earlier version are both the user's alone.
    void theLogIsReadableByTheUserAlone()
    {
        Log::info("first");
        const auto userOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        const auto others = QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
            | QFileDevice::WriteOther | QFileDevice::ReadUser | QFileDevice::WriteUser;
        QCOMPARE(QFile::permissions(m_path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), userOnly);
        QVERIFY(QFile::setPermissions(m_path, userOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        Log::start();
        Log::info("second");
        QCOMPARE(QFile::permissions(m_path) & others & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
            QFileDevice::Permissions());
        QCOMPARE(linesOf(m_path).size(), 2);
    }

    void dedupe_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QList<bool>>("dedupe");
        QTest::addColumn<int>("written");
        QTest::newRow("repeat then forced") << QStringList { "a", "a", "a" } << QList<bool> { true, true, false } << 2;
        QTest::newRow("plain then deduped") << QStringList { "a", "a" } << QList<bool> { false, true } << 1;
        QTest::newRow("only immediate repeats")
            << QStringList { "a", "b", "a" } << QList<bool> { true, true, true } << 3;
        QTest::newRow("empty first") << QStringList { "" } << QList<bool> { true } << 0;
    }
    void dedupe()
    {
        QFETCH(QStringList, messages);
        QFETCH(QList<bool>, dedupe);
        QFETCH(int, written);
        for (int i = 0; i < messages.size(); ++i)
            Log::info(messages[i], dedupe[i]);
        QCOMPARE(linesOf(m_path).size(), written);
    }

    void startDeletesOnlyAboveTheLimit_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("kept");
        QTest::newRow("exactly 1,000,000") << 1'000'000 << true;
        QTest::newRow("1,000,001") << 1'000'001 << false;
    }
    void startDeletesOnlyAboveTheLimit()
    {
        QFETCH(int, size);
        QFETCH(bool, kept);
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
        f.close();
        Log::start();
        QCOMPARE(QFile::exists(m_path), kept);
        if (!kept) {
            Log::info("app: started"); // the next line makes a new file
            QCOMPARE(linesOf(m_path).size(), 1);
        }
    }

    // A long session keeps the file bounded: once past the limit it is cut to its newest whole lines, also
    // when the file was already large before the session's first line.
    void staysBoundedWhileRunning_data()
    {
        QTest::addColumn<int>("sizeAtStart");
        QTest::newRow("new log") << 0;
        QTest::newRow("large log kept at launch") << 999'000;
    }
    void staysBoundedWhileRunning()
    {
        QFETCH(int, sizeAtStart);
        if (sizeAtStart > 0) {
            QFile f(m_path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(sizeAtStart - 1, 'x') + '\n');
        }
        Log::start();
        const QString padding(150, u'p');
        qint64 largest = 0;
        const int count = 20'000; // some 3.5 MB of lines
        for (int i = 0; i < count; ++i) {
            Log::info(QStringLiteral("line %1 %2").arg(i).arg(padding));
            if (i % 100 == 0 || i < 100)
                largest = std::max(largest, QFileInfo(m_path).size());
        }
        QVERIFY2(largest <= 1'000'000, qPrintable(QString::number(largest)));
        const auto lines = linesOf(m_path);
        QVERIFY(lines.size() > 1000);
        // Whole lines, the newest last, none missing between the first kept and the last.
        static const QRegularExpression re(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} line (\d+) p+$)");
        const auto first = re.match(lines.first());
        QVERIFY2(first.hasMatch(), qPrintable(lines.first().left(60)));
        const int firstIndex = first.captured(1).toInt();
        for (int k = 0; k < lines.size(); ++k) {
            const auto m = re.match(lines.at(k));
            QVERIFY2(m.hasMatch() && m.captured(1).toInt() == firstIndex + k, qPrintable(lines.at(k).left(60)));
        }
        QCOMPARE(firstIndex + lines.size(), count);
    }

    void unwritableFolderIsSilent()
    {
        const QString unwritable = QStringLiteral("/proc/brevanto-no-such-folder/debug.log");
        Log::setPathForTesting(unwritable);
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        Log::info("nothing");
        QVERIFY(!QFile::exists(unwritable));

        // A failed write leaves the log usable once its folder can be written.
        Log::setPathForTesting(m_path);
        Log::info("app: started");
        QCOMPARE(linesOf(m_path).size(), 1);
    }

    // Something else than a file where the log belongs (a FIFO nobody reads) loses the line at once instead of
    // holding the application up.
    void aFifoInPlaceOfTheLogLosesTheLine()
    {
        const test::Fifo fifo(m_path);
        QVERIFY(fifo.made());
        Log::info("app: started");
        QVERIFY(!QFileInfo(m_path).isFile());
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(TestLog)
#include "test_log.moc"
