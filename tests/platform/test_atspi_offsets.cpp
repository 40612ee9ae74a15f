#include "platform/linux/accessibility_atspi_offsets.h"

#include <QTest>

using namespace brevanto;

class TestAtspiOffsets : public QObject {
    Q_OBJECT
private slots:
    // The offset of every character boundary in both counts, and the halves of a pair counted whole.
    void conversionsMeetAtEveryCharacter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("codePoints");
        QTest::addColumn<QList<int>>("units");
        QTest::newRow("plain") << QString("abc") << QList<int> { 0, 1, 2, 3 } << QList<int> { 0, 1, 2, 3 };
        QTest::newRow("emoji at the start")
            << QString("😀 ab") << QList<int> { 0, 1, 2, 3, 4 } << QList<int> { 0, 2, 3, 4, 5 };
        QTest::newRow("emoji in the middle")
            << QString("a 😀 b") << QList<int> { 0, 1, 2, 3, 4, 5 } << QList<int> { 0, 1, 2, 4, 5, 6 };
        QTest::newRow("emoji at the end") << QString("ab😀") << QList<int> { 0, 1, 2, 3 } << QList<int> { 0, 1, 2, 4 };
        QTest::newRow("combining marks") << QString("e\u0301\u0302x") << QList<int> { 0, 1, 2, 3, 4 }
                                         << QList<int> { 0, 1, 2, 3, 4 };
        // man, ZWJ, woman, ZWJ, girl: three wide characters joined by two narrow ones.
        QTest::newRow("ZWJ sequence") << QString("👨\u200d👩\u200d👧!") << QList<int> { 0, 1, 2, 3, 4, 5, 6 }
                                      << QList<int> { 0, 2, 3, 5, 6, 8, 9 };
        QTest::newRow("flag and a padded emoji")
            << QString("🇪🇸😀\ufeffx") << QList<int> { 0, 1, 2, 3, 4, 5 } << QList<int> { 0, 2, 4, 6, 7, 8 };
    }
    void conversionsMeetAtEveryCharacter()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, codePoints);
        QFETCH(QList<int>, units);
        for (qsizetype i = 0; i < codePoints.size(); ++i) {
            QCOMPARE(BusOffsets::toUtf16(text, codePoints[i]), qsizetype(units[i]));
            QCOMPARE(BusOffsets::toCodePoints(text, units[i]), qint64(codePoints[i]));
        }
        QCOMPARE(BusOffsets::toUtf16(text, codePoints.last() + 5), text.size());
        QCOMPARE(BusOffsets::toUtf16(text, -1), qsizetype(0));
        QCOMPARE(BusOffsets::toCodePoints(text, text.size() + 5), qint64(codePoints.last()));
        // The first half of a pair counts as the whole character.
        for (qsizetype u = 1; u < text.size(); ++u) {
            if (text.at(u).isLowSurrogate())
                QCOMPARE(BusOffsets::toCodePoints(text, u), BusOffsets::toCodePoints(text, u + 1));
        }
    }

    // A toolkit that counts UTF-16 units on the bus follows each wide character with U+FEFF: the padding is
    // told from a text without it, and taken out without touching a U+FEFF of the user's own.
    void paddingOfWideCharacters_data()
    {
        QTest::addColumn<QString>("read");
        QTest::addColumn<int>("padded"); // -1: the text cannot tell
        QTest::addColumn<QString>("text");
        QTest::newRow("no wide character") << QString("Smile now\ufeff") << -1 << QString("Smile now\ufeff");
        QTest::newRow("padded emoji") << QString("Smile 😀\ufeff now") << 1 << QString("Smile 😀 now");
        QTest::newRow("padded at both ends") << QString("😀\ufeff a 😀\ufeff") << 1 << QString("😀 a 😀");
        QTest::newRow("padded ZWJ sequence")
            << QString("👨\ufeff\u200d👩\ufeff\u200d👧\ufeff") << 1 << QString("👨\u200d👩\u200d👧");
        QTest::newRow("the user's own space after the padding")
            << QString("😀\ufeff\ufeffx") << 1 << QString("😀\ufeffx");
        QTest::newRow("one wide character unpadded") << QString("😀\ufeff 😀") << 0 << QString("😀 😀");
        QTest::newRow("unpadded emoji") << QString("Smile 😀 now") << 0 << QString("Smile 😀 now");
        QTest::newRow("combining marks only") << QString("e\u0301\ufeff") << -1 << QString("e\u0301\ufeff");
    }
    void paddingOfWideCharacters()
    {
        QFETCH(QString, read);
        QFETCH(int, padded);
        QFETCH(QString, text);
        const std::optional<bool> pads = BusOffsets::padsWideCharacters(read);
        QCOMPARE(pads ? int(*pads) : -1, padded);
        QCOMPARE(BusOffsets::withoutPadding(read), text);
        // Without the padding the text's UTF-16 units are what the padded text's code points were.
        if (padded == 1)
            QCOMPARE(text.size(), qsizetype(BusOffsets::toCodePoints(read, read.size())));
    }

    // A stretch read from the middle of a text may end on a wide character whose padding follows beyond it:
    // that character tells nothing, the others do.
    void paddingInAStretchOfTheText_data()
    {
        QTest::addColumn<QString>("read");
        QTest::addColumn<int>("padded"); // -1: the stretch cannot tell
        QTest::newRow("ends on a wide character") << QString("Smile 😀") << -1;
        QTest::newRow("padded before, ends on one") << QString("😀\ufeff now 😀") << 1;
        QTest::newRow("unpadded before, ends on one") << QString("😀 now 😀") << 0;
    }
    void paddingInAStretchOfTheText()
    {
        QFETCH(QString, read);
        QFETCH(int, padded);
        const std::optional<bool> pads = BusOffsets::padsWideCharacters(read, false);
        QCOMPARE(pads ? int(*pads) : -1, padded);
        // The whole text ends there: its last character is unpadded.
        QCOMPARE(BusOffsets::padsWideCharacters(read, true), std::optional(false));
    }
};

QTEST_GUILESS_MAIN(TestAtspiOffsets)
#include "test_atspi_offsets.moc"
