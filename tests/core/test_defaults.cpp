/*
 * Exercises the JSON-backed preferences store against real files in temporary folders, where
 * domain "dom" lives in dom.json. Simple reads and writes share one folder and keep apart by using
 * different domain names. The tests of damaged, odd or unreadable files each make their own
 * folder, plant a file there, open a Defaults on it and write a key, then check what is on disk,
 * beside the file and in the log. Restarts are played by destroying one Defaults and opening a
 * second on the same folder and domain.
 */
#include "core/defaults.h"
#include "core/log.h"
#include "fifo.h"
#include "filemodes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace brevanto;

class TestDefaults : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and each data row. Setting the log path again
    // matters because several tests point the log into a folder of their own, which is deleted
    // when they end.
    void init()
    {
        QVERIFY(m_dir.isValid());
        Log::setPathForTesting(m_dir.filePath("debug.log"));
    }

    void typesSurviveARestart()
    {
        {
            // The inner block destroys this object before the second one opens, so the values
            // checked below can only have come through the file.
            Defaults d(m_dir.path(), "dom");
            d.set("b", true);
            d.set("i", 5);
            // Equal in value to a whole number, yet it must come back as a double while the 5
            // above comes back as a 64-bit integer. The file therefore has to keep the two apart.
            d.set("f", 5.0);
            // Text that looks like a boolean has to stay text; the strict boolean read depends on
            // that difference.
            d.set("s", QStringLiteral("true"));
            d.set("m", QVariantMap { { "com.x", false } });
            d.set("l", QVariantList { 1, "two" });
        }
        Defaults d(m_dir.path(), "dom");
        QCOMPARE(d.object("b").typeId(), QMetaType::Bool);
        QCOMPARE(d.object("i").typeId(), QMetaType::LongLong);
        QCOMPARE(d.object("f").typeId(), QMetaType::Double);
        QCOMPARE(d.object("s").typeId(), QMetaType::QString);
        QCOMPARE(d.dictionary("m").value("com.x").typeId(), QMetaType::Bool);
        QCOMPARE(d.object("l").toList().size(), 2);
        // The mask drops Qt's separate owner bits and keeps those for user, group and other. The
        // comparison thus also demands that group and others have no access at all.
        QCOMPARE(QFileInfo(d.filePath()).permissions() & 0x0FFF, QFileDevice::ReadUser | QFileDevice::WriteUser);
    }

    void booleanReads_data()
    {
        // The strict read is asked with a default of true, so false in its column can only come
        // from a stored boolean false; any other type falls back to the default. The lenient read
        // has no default here and converts: non-zero numbers, "true", "YES" and "007" count as
        // true, while "0", a list or nothing at all count as false.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("strictWithDefaultTrue");
        QTest::addColumn<bool>("lenient");
        QTest::newRow("absent") << QVariant() << true << false;
        QTest::newRow("bool false") << QVariant(false) << false << false;
        QTest::newRow("bool true") << QVariant(true) << true << true;
        QTest::newRow("string false") << QVariant("false") << true << false;
        QTest::newRow("string true") << QVariant("true") << true << true;
        QTest::newRow("string YES") << QVariant("YES") << true << true;
        QTest::newRow("string 0") << QVariant("0") << true << false;
        QTest::newRow("string 007") << QVariant("007") << true << true;
        QTest::newRow("number 0") << QVariant(0) << true << false;
        QTest::newRow("number 2") << QVariant(2) << true << true;
        QTest::newRow("double 0.5") << QVariant(0.5) << true << true;
        QTest::newRow("list") << QVariant(QVariantList { true }) << true << false;
    }
    void booleanReads()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, strictWithDefaultTrue);
        QFETCH(bool, lenient);
        Defaults d(m_dir.path(), "bools");
        // All rows write the same key in the same domain, so each row replaces the value left by
        // the one before.
        d.set("k", stored);
        QCOMPARE(d.boolStrict("k", true), strictWithDefaultTrue);
        QCOMPARE(d.boolLenient("k"), lenient);
    }

    void stringReads()
    {
        Defaults d(m_dir.path(), "strings");
        QVERIFY(!d.string("absent"));
        // An empty string is a value of its own: it reads back as an optional holding an empty
        // string, whereas the absent key above gives an empty optional.
        d.set("empty", QString());
        QCOMPARE(d.string("empty"), std::optional<QString>(QString()));
        d.set("n", 5);
        QCOMPARE(d.string("n"), std::optional<QString>("5"));
        d.set("d", 2.5);
        QCOMPARE(d.string("d"), std::optional<QString>("2.5"));
        // Numbers are turned into text, but a map has no text form and reads as if there were no
        // string.
        d.set("map", QVariantMap {});
        QVERIFY(!d.string("map"));
    }

    void everyWriteSignalsOnce()
    {
        Defaults d(m_dir.path(), "signals");
        QSignalSpy spy(&d, &Defaults::changed);
        d.set("a", 1);
        // Writing the same value again still signals, so two sets and one removal make three
        // signals. They are counted without running an event loop, so each must be emitted before
        // its call returns.
        d.set("a", 1);
        d.remove("a");
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("a"));
    }

    void damagedFileIsSetAsideNotOverwritten_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("truncated") << QByteArray("{\"enabled\": tr");
        QTest::newRow("not an object") << QByteArray("[1,2]");
        // The length is given because the first byte is zero; without it the content would end
        // there and be empty.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe", 3);
        // Deep enough to overflow the stack of a recursive reader.
        QTest::newRow("40,000 nested arrays")
            << QByteArray("{\"a\": ") + QByteArray(40000, '[') + QByteArray(40000, ']') + "}";
        QTest::newRow("nested objects") << QByteArray("{\"a\": ") + QByteArray("{\"b\":").repeated(40000) + "1"
                + QByteArray(40000, '}') + "}";
        // The outer object counts as a level too, so maxNesting arrays inside it make maxNesting +
        // 1 levels, just over the limit.
        QTest::newRow("one level too deep") << QByteArray("{\"a\": ") + QByteArray(Defaults::maxNesting, '[')
                + QByteArray(Defaults::maxNesting, ']') + "}";
    }
    void damagedFileIsSetAsideNotOverwritten()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        Log::setPathForTesting(dir.filePath("debug.log"));
        const QString path = dir.filePath("dom.json");
        // The first round's write leaves a good dom.json, which the second round damages again. As
        // dom.json.damaged is taken by then, the second copy must go to dom.json.damaged-2.
        for (int round = 0; round < 2; ++round) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
            // Closing flushes the bytes to disk before Defaults reads them.
            f.close();
            Defaults d(dir.path(), "dom");
            QVERIFY(!d.contains("enabled"));
            d.set("enabled", false);
        }
        QFile aside1(path + ".damaged"), aside2(path + ".damaged-2");
        QVERIFY(aside1.open(QIODevice::ReadOnly));
        QCOMPARE(aside1.readAll(), content);
        QVERIFY(aside2.exists());
        QFile log(dir.filePath("debug.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("preferences: dom.json was damaged"));
    }

    // A FIFO (or the like) where the preferences belong is never read from: it goes aside as a damaged file
    // does, and the next write puts a file in its place. An earlier install's domain in that state is left
    // as it is.
    void aFifoInPlaceOfTheFileIsSetAside()
    {
        QTemporaryDir dir;
        Log::setPathForTesting(dir.filePath("debug.log"));
        const QString path = dir.filePath("dom.json");
        const test::Fifo fifo(path);
        QVERIFY(fifo.made());
        const test::Fifo earlier(dir.filePath("old.json"));
        QVERIFY(earlier.made());
        // Opening a FIFO for reading normally waits for a writer, so code that opened it before
        // checking its type could hang here instead of failing.
        QVERIFY(!Defaults::readDomain(dir.path(), "old"));
        Defaults d(dir.path(), "dom");
        QVERIFY(d.keys().isEmpty());
        d.set("enabled", false);
        QVERIFY(QFileInfo(path).isFile());
        // Present but not a regular file: the FIFO itself was moved to the new name, not copied
        // into a file.
        QVERIFY(QFileInfo(path + ".damaged").exists() && !QFileInfo(path + ".damaged").isFile());
        QVERIFY(!QFileInfo(dir.filePath("old.json")).isFile());
        QFile log(dir.filePath("debug.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray lines = log.readAll();
        QVERIFY(lines.contains("preferences: old.json is not a regular file; left as it is and not carried over"));
        QVERIFY(lines.contains(
            "preferences: dom.json is not a regular file; set aside as dom.json.damaged, starting from defaults"));
    }

    // Brackets in strings do not count, and the deepest nesting allowed still loads.
    void nestingLimitCountsOnlyStructure()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath("dom.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The string holds 500 brackets and an escaped quote, hence the 501 characters expected
        // below. A scan that took the escaped quote for the end of the string would lose track of
        // what is structure. The outer object plus maxNesting - 1 arrays reach exactly maxNesting
        // levels.
        f.write(QByteArray("{\"s\": \"") + QByteArray(500, '[') + "\\\"\", \"a\": "
            + QByteArray(Defaults::maxNesting - 1, '[') + QByteArray(Defaults::maxNesting - 1, ']') + "}");
        f.close();
        Defaults d(dir.path(), "dom");
        QCOMPARE(d.object("s").toString().size(), 501);
        QVERIFY(d.contains("a"));
    }

    // A file that is there but cannot be read is never replaced; the session keeps changes in memory.
    void unreadableFileIsLeftAlone_data()
    {
        QTest::addColumn<bool>("asLink");
        QTest::newRow("write-only file") << false;
        QTest::newRow("link to a folder") << true;
    }
    void unreadableFileIsLeftAlone()
    {
        QFETCH(bool, asLink);
        QTemporaryDir dir;
        Log::setPathForTesting(dir.filePath("debug.log"));
        const QString path = dir.filePath("dom.json");
        if (asLink) {
            QVERIFY(QDir(dir.path()).mkdir("elsewhere"));
            QVERIFY(QFile::link(dir.filePath("elsewhere"), path));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{\"enabled\": false}");
            f.close();
            QFile::setPermissions(path, QFileDevice::WriteOwner);
        }
        {
            // Declared before the Defaults, so it is destroyed after it and covers the load as
            // well as the write.
            const test::FileModesHold modes;
            Defaults d(dir.path(), "dom");
            QVERIFY(!d.contains("enabled"));
            d.set("enabled", true);
            QVERIFY(d.boolStrict("enabled", false)); // in memory for the session
        }
        QCOMPARE(QFileInfo(path).isSymLink(), asLink);
        // The pattern also matches names such as dom.json.damaged, so a single entry shows that
        // nothing was set aside.
        QCOMPARE(
            QDir(dir.path()).entryList({ "dom.json*" }, QDir::AllEntries | QDir::System), QStringList { "dom.json" });
        if (!asLink) {
            // The test needs read permission back before it can compare the content.
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("{\"enabled\": false}"));
        }
        QFile log(dir.filePath("debug.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("preferences: couldn't read dom.json; using defaults in memory"));
    }

    // In a folder the user made read-only a damaged file can't be set aside: it then stays the only copy
    // and is never written over, also once the folder can be written again.
    void damagedFileThatCannotBeSetAsideIsLeftAlone()
    {
        QTemporaryDir dir;
        // The log gets a folder of its own because the other one is made read-only, and so that
        // the listing below shows nothing but the preferences.
        QTemporaryDir logDir;
        Log::setPathForTesting(logDir.filePath("debug.log"));
        const QString path = dir.filePath("dom.json");
        const QByteArray damaged("{\"enabled\": tr");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(damaged);
        f.close();
        const auto writable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        // Renaming a file needs write permission on its folder, so setting it aside fails,
        // although the file itself could still be written in place.
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // Held by pointer so that the object can be created while the folder is read-only and
        // still be in use after it is writable again.
        std::unique_ptr<Defaults> d;
        {
            const test::FileModesHold modes;
            d = std::make_unique<Defaults>(dir.path(), "dom");
        }
        QVERIFY(QFile::setPermissions(dir.path(), writable));
        d->set("enabled", true);
        QVERIFY(d->boolStrict("enabled", false));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { "dom.json" });
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), damaged);
        QFile log(logDir.filePath("debug.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray lines = log.readAll();
        QVERIFY(lines.contains("preferences: dom.json was damaged and couldn't be set aside"));
        QVERIFY(!lines.contains("set aside as"));
    }

    // What another program writes to the file while this one runs stays, except the key this one writes
    // next; every key whose value changed on disk is announced.
    void editsByAnotherProgramAreKept_data()
    {
        QTest::addColumn<QByteArray>("external");
        QTest::addColumn<QString>("removed"); // the key removed next, or empty: "c" is set to "ours"
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QStringList>("announced");
        // The file starts as a = "mine" and keep = 1. The key written by this program is announced
        // first, then the keys the other program changed: "a" has a new value and "b" is new,
        // while "keep" is unchanged and stays silent.
        QTest::newRow("added and changed")
            << QByteArray(R"({"a": "theirs", "keep": 1, "b": true})") << QString()
            << QByteArray(R"({"a": "theirs", "b": true, "c": "ours", "keep": 1})") << QStringList { "c", "a", "b" };
        QTest::newRow("removed") << QByteArray(R"({"keep": 1})") << QString()
                                 << QByteArray(R"({"c": "ours", "keep": 1})") << QStringList { "c", "a" };
        // The other program's "c" is overwritten at once, so "c" is announced a single time, for
        // our own write.
        QTest::newRow("the same key: ours wins")
            << QByteArray(R"({"a": "mine", "keep": 1, "c": "theirs"})") << QString()
            << QByteArray(R"({"a": "mine", "c": "ours", "keep": 1})") << QStringList { "c" };
        QTest::newRow("then a removal") << QByteArray(R"({"a": "mine", "keep": 2})") << QStringLiteral("a")
                                        << QByteArray(R"({"keep": 2})") << QStringList { "a", "keep" };
        // Nothing can be taken over from a broken file, so the values in memory are written out
        // together with the new key.
        QTest::newRow("damaged by the other program")
            << QByteArray("{\"a\": \"the") << QString() << QByteArray(R"({"a": "mine", "c": "ours", "keep": 1})")
            << QStringList { "c" };
    }
    void editsByAnotherProgramAreKept()
    {
        QFETCH(QByteArray, external);
        QFETCH(QString, removed);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, announced);
        QTemporaryDir dir;
        Log::setPathForTesting(dir.filePath("debug.log"));
        Defaults d(dir.path(), "dom");
        d.set("a", "mine");
        d.set("keep", 1);
        QFile f(d.filePath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate)); // in place, as an editor may write it
        f.write(external);
        f.close();

        // Created after the two writes above, so their signals are not counted.
        QSignalSpy spy(&d, &Defaults::changed);
        if (removed.isEmpty())
            d.set("c", "ours");
        else
            d.remove(removed);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Comparing parsed objects keeps key order and spacing out of the result.
        QCOMPARE(QJsonDocument::fromJson(f.readAll()).object(), QJsonDocument::fromJson(expected).object());
        f.close();
        QStringList keys;
        for (const auto& call : spy)
            keys << call.at(0).toString();
        QCOMPARE(keys, announced);
        // What is read now is what the file holds.
        const QJsonObject object = QJsonDocument::fromJson(expected).object();
        for (auto it = object.begin(); it != object.end(); ++it)
            QCOMPARE(d.object(it.key()), it.value().toVariant());
        // With each key of the file already matched, equal counts rule out extra keys in memory,
        // such as one the other program removed.
        QCOMPARE(d.keys().size(), object.size());
        // Parsing gives a null document only for the broken row, so a .damaged file must exist
        // there and in no other row.
        const bool damaged = QJsonDocument::fromJson(external).isNull();
        QCOMPARE(QFile::exists(d.filePath() + ".damaged"), damaged);
    }

    void readsAnotherDomain()
    {
        {
            Defaults other(m_dir.path(), "app.other");
            other.set("target", "de");
        }
        // Reads another domain's file without a Defaults object for it; a domain with no file
        // gives an empty result, not an empty map.
        const auto map = Defaults::readDomain(m_dir.path(), "app.other");
        QVERIFY(map);
        QCOMPARE(map->value("target").toString(), QStringLiteral("de"));
        QVERIFY(!Defaults::readDomain(m_dir.path(), "missing"));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestDefaults)
#include "test_defaults.moc"
