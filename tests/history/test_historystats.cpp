/*
 * Checks the figures a history store derives from its records: words, languages, records per day,
 * the run of days in use and the largest language pair. Apart from the empty case, a test puts a
 * whole list in with replaceAllForPreview and compares the results, so nothing here waits for a
 * save to disk. Days are reckoned from the fixture's simulated clock, not the computer's, which
 * lets a test choose what "today" is.
 */
#include "historyfixture.h"

using namespace brevanto;
using namespace brevanto::test;
using Action = HistoryEntry::Action;
using Mode = HistoryEntry::Mode;

namespace {

// Local noon of the day `daysBack` days before the fixture's today (noon keeps clear of DST changes).
QDateTime dayAt(const HistoryFixture& f, int daysBack, int hour = 12)
{
    // A negative daysBack gives a day to come: -1 is tomorrow. Days are taken from the date and
    // the hour is set afterwards, so a day of 23 or 25 hours doesn't push the result onto a
    // neighbouring day.
    return QDateTime(f.scheduler.wallNow().toLocalTime().date().addDays(-daysBack), QTime(hour, 0));
}

} // namespace

class TestHistoryStats : public QObject {
    Q_OBJECT
private slots:
    void emptyHistory()
    {
        HistoryFixture f;
        auto& store = f.store();
        QCOMPARE(store.totalWords(), 0);
        QCOMPARE(store.languagesUsed(), 0);
        const auto week = store.dailyCounts(7);
        // Days without records still get an item, oldest first and today last.
        QCOMPARE(week.size(), 7);
        QCOMPARE(week.back().day, f.scheduler.wallNow().date());
        for (const auto& d : week)
            QCOMPARE(d.count, 0);
        QCOMPARE(store.streak(), 0);
        QVERIFY(!store.topPair());
        QVERIFY(store.dailyCounts(0).isEmpty());
        QVERIFY(store.dailyCounts(-1).isEmpty());
    }

    void wordsAndLanguages()
    {
        HistoryFixture f;
        auto& store = f.store();
        HistoryEntry spaced = makeEntry("x", dayAt(f, 0));
        // A run of spaces, tabs or line breaks separates once, and those at the ends add no empty
        // word, so this counts as three.
        spaced.source = QStringLiteral("  one   two\n\tthree  ");
        HistoryEntry blank = makeEntry("y", dayAt(f, 0));
        // The no-break space and the em space are white space too: no words here.
        blank.source = QStringLiteral("   \u00a0\u2003 ");
        HistoryEntry marks = makeEntry("z", dayAt(f, 0), Action::Shown, Mode::Rewrite);
        // White space splits this into three pieces but two words are expected, so the accent
        // standing alone isn't one.
        marks.source = QStringLiteral("e\u0301t\u00e9 \u0301 😀x");
        store.replaceAllForPreview({ spaced, blank, marks });
        QCOMPARE(store.totalWords(), 3 + 0 + 2);
        QCOMPARE(store.languagesUsed(), 2); // "fr" and the tone title
    }

    void dailyCountsWalkTheWindow()
    {
        HistoryFixture f;
        auto& store = f.store();
        // The walk relies on newest-first order. Tomorrow's record is passed over without ending
        // it, while the one seven days back ends it. The last record lies inside the window but
        // after that stop, so it must not be counted.
        store.replaceAllForPreview({ makeEntry("future", dayAt(f, -1)), makeEntry("t1", dayAt(f, 0, 11)),
            makeEntry("t2", dayAt(f, 0, 10)), makeEntry("t3", dayAt(f, 0, 0)), makeEntry("six", dayAt(f, 6, 23)),
            makeEntry("seven", dayAt(f, 7)), makeEntry("after the stop", dayAt(f, 2)) });
        const auto week = store.dailyCounts(7);
        QCOMPARE(week.size(), 7);
        QCOMPARE(week.front().day, dayAt(f, 6).date());
        QCOMPARE(week.front().count, 1);
        QCOMPARE(week.back().count, 3);
        for (int i = 1; i < 6; ++i)
            QCOMPARE(week.at(i).count, 0); // the walk stopped at the record seven days back
    }

    void streakCountsBackFromTodayOrYesterday_data()
    {
        QTest::addColumn<QList<int>>("daysBack");
        QTest::addColumn<int>("streak");
        QTest::newRow("today and three before") << QList<int> { 0, 1, 2, 3 } << 4;
        QTest::newRow("nothing today") << QList<int> { 1, 2, 3 } << 3;
        // Today counts, yesterday is empty and ends the run, so the days before it add nothing.
        QTest::newRow("gap") << QList<int> { 0, 2, 3 } << 1;
        QTest::newRow("nothing today or yesterday") << QList<int> { 2, 3, 4 } << 0;
    }
    void streakCountsBackFromTodayOrYesterday()
    {
        QFETCH(QList<int>, daysBack);
        QFETCH(int, streak);
        HistoryFixture f;
        auto& store = f.store();
        QList<HistoryEntry> list;
        for (int d : daysBack)
            list << makeEntry(QString::number(d), dayAt(f, d, 1));
        store.replaceAllForPreview(list);
        QCOMPARE(store.streak(), streak);
    }

    // Days follow the local calendar, also across a 23-hour day (TZ=Europe/Berlin, spring forward on
    // 29 March 2026).
    void calendarDaysAcrossADaylightSavingChange()
    {
        HistoryFixture f;
        // Half past midnight after the short day: 24 hours earlier is 23:30 on 28 March, so
        // stepping back by hours would miss the 29th altogether.
        f.scheduler.setWallOrigin(QDateTime(QDate(2026, 3, 30), QTime(0, 30)));
        auto& store = f.store();
        store.replaceAllForPreview({ makeEntry("30", QDateTime(QDate(2026, 3, 30), QTime(0, 10))),
            makeEntry("29 late", QDateTime(QDate(2026, 3, 29), QTime(23, 50))),
            makeEntry("29 early", QDateTime(QDate(2026, 3, 29), QTime(0, 5))),
            makeEntry("28", QDateTime(QDate(2026, 3, 28), QTime(23, 59))) });
        QCOMPARE(store.streak(), 3);
        const auto counts = store.dailyCounts(3);
        QCOMPARE(counts.size(), 3);
        QCOMPARE(counts.at(0), (HistoryStore::DayCount { QDate(2026, 3, 28), 1 }));
        QCOMPARE(counts.at(1), (HistoryStore::DayCount { QDate(2026, 3, 29), 2 }));
        QCOMPARE(counts.at(2), (HistoryStore::DayCount { QDate(2026, 3, 30), 1 }));
    }

    void topPair_data()
    {
        QTest::addColumn<int>("rewrites");
        QTest::addColumn<bool>("present");
        // Rewrites count as a group of their own. Four of them beat the three en-fr records and
        // there is no top pair, rather than the runner-up; with two, en-fr wins by 3 to 2.
        QTest::newRow("rewrites the largest group") << 4 << false;
        QTest::newRow("a language pair the largest") << 2 << true;
    }
    void topPair()
    {
        QFETCH(int, rewrites);
        QFETCH(bool, present);
        HistoryFixture f;
        auto& store = f.store();
        QList<HistoryEntry> list;
        const auto add = [&](const QString& from, const QString& to, int n) {
            for (int i = 0; i < n; ++i) {
                HistoryEntry e = makeEntry("t", dayAt(f, 0));
                e.sourceLanguage = from;
                e.targetLanguage = to;
                list << e;
            }
        };
        add("en", "fr", 3);
        add("de", "fr", 2);
        for (int i = 0; i < rewrites; ++i)
            list << makeEntry("r", dayAt(f, 0), Action::Shown, Mode::Rewrite);
        store.replaceAllForPreview(list);
        if (present)
            QCOMPARE(store.topPair(), (std::optional<HistoryStore::LanguagePair>({ "en", "fr" })));
        else
            QVERIFY(!store.topPair());
    }
};

QTEST_GUILESS_MAIN(TestHistoryStats)
#include "test_historystats.moc"
