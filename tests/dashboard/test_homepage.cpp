/*
 * Exercises the home page against the dashboard fixture: the banner, the recent and search lists,
 * the statistics line, the language swap, the enabled switch and the Copy buttons. A test sets up
 * settings, engine answers and history, builds the page and reads its state. The status of the
 * language pair is answered through the scheduler, so `runPending()` has to come before a check
 * that depends on it, and the tests also run it after a click or a history change to let the page
 * rebuild. Changes the typing loop must hear of are counted in `settingsChanged`.
 */
#include "dashboard/components.h"
#include "dashboard/homepage.h"
#include "dashboardfixture.h"
#include "settings/keys.h"

#include <QCheckBox>
#include <QPushButton>
#include <QtTest>

using namespace brevanto;
using namespace std::chrono_literals;
using Banner = HomePage::Banner;

// Test data columns carry their values by metatype, and this lets Banner be one. The macro has to
// stand in the global namespace, hence the full name.
Q_DECLARE_METATYPE(brevanto::HomePage::Banner)

class TestHomePage : public QObject {
    Q_OBJECT

    static QDateTime now() { return QDateTime::currentDateTime(); }

private slots:
    void bannerFollowsTrustAndThePairStatus_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("native");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status"); // -1: the engine is not asked
        QTest::addColumn<Banner>("banner");
        QTest::addColumn<QString>("title");
        // The missing permission wins over the missing download: the pair is only Supported, which
        // with trust would give the Download banner, as the row "supported" shows.
        QTest::newRow("untrusted, also when not downloaded") << false << "en"
                                                             << "en"
                                                             << "es" << int(PairStatus::Supported) << Banner::Permission
                                                             << "Brevanto needs permission to read what you type";
        QTest::newRow("installed") << true << "en"
                                   << "en"
                                   << "es" << int(PairStatus::Installed) << Banner::None << "";
        QTest::newRow("supported") << true << "en"
                                   << "en"
                                   << "es" << int(PairStatus::Supported) << Banner::Download
                                   << "English → Spanish isn't downloaded yet";
        QTest::newRow("unsupported says so") << true << "en"
                                             << "en"
                                             << "es" << int(PairStatus::Unsupported) << Banner::Unavailable
                                             << "English → Spanish isn't available on this computer";
        // With source and target both "fr" there is nothing to translate, so neither a banner nor
        // a question to the engine is expected. The native language "en" plays no part, as the
        // source is set.
        QTest::newRow("equal languages") << true << "fr"
                                         << "en"
                                         << "fr" << -1 << Banner::None << "";
        QTest::newRow("auto means the native language")
            << true << "auto"
            << "de"
            << "es" << int(PairStatus::Supported) << Banner::Download << "German → Spanish isn't downloaded yet";
        // "auto" is resolved to the native language before the two are compared, so this counts as
        // fr to fr and the engine is again not asked.
        QTest::newRow("auto equal to the target") << true << "auto"
                                                  << "fr"
                                                  << "fr" << -1 << Banner::None << "";
    }
    void bannerFollowsTrustAndThePairStatus()
    {
        QFETCH(bool, trusted);
        QFETCH(QString, source);
        QFETCH(QString, native);
        QFETCH(QString, target);
        QFETCH(int, status);
        QFETCH(Banner, banner);
        QFETCH(QString, title);
        test::DashboardFixture f;
        f.state.setTrusted(trusted);
        f.settings.setSource(source);
        f.settings.setNativeLanguage(native);
        f.settings.setTarget(target);
        // The engine's answers are keyed "source>target" with "auto" already resolved: auto with
        // native "de" and target "es" is stored as "de>es". If the page asked for "auto>es" it
        // would not find this answer.
        if (status >= 0)
            f.engine.statuses.insert((source == "auto" ? native : source) + ">" + target, PairStatus(status));
        HomePage page(f.services);
        // The answer arrives here. Before this call the page does not know the status of the pair.
        f.scheduler.runPending();
        QCOMPARE(page.banner(), banner);
        QCOMPARE(page.bannerTitle(), title);
        // The absence of a banner alone would not prove that the engine was left out, since an
        // installed pair has none either. So the calls are counted.
        if (status < 0)
            QCOMPARE(f.engine.statusCalls, 0);
    }

    void unsupportedBannerLeadsToLanguages()
    {
        test::DashboardFixture f;
        f.settings.setSource("en");
        // No status is stored for en to de, and the engine double then answers Unsupported, which
        // is what brings up the banner with the Languages button.
        f.settings.setTarget("de");
        HomePage page(f.services);
        f.scheduler.runPending();
        QCOMPARE(page.banner(), Banner::Unavailable);
        auto* banner = page.findChild<QWidget*>("banner");
        QVERIFY(banner);
        auto* button = banner->findChild<QPushButton*>();
        QCOMPARE(button->text(), QStringLiteral("Languages"));
        button->click();
        QCOMPARE(f.state.dashboardSection(), DashboardSection::Languages);
    }

    void aLateAnswerForTheEarlierPairIsDropped()
    {
        test::DashboardFixture f;
        f.settings.setSource("en");
        f.settings.setTarget("es");
        // The two answers lead to different banners, so a late answer for Spanish would show:
        // Supported gives Download, Installed gives none.
        f.engine.statuses.insert("en>es", PairStatus::Supported);
        f.engine.statuses.insert("en>fr", PairStatus::Installed);
        HomePage page(f.services);
        // The user picks French before the check of Spanish has answered.
        f.settings.setTarget("fr");
        f.scheduler.runPending();
        QCOMPARE(page.pairStatus(), std::optional<PairStatus>(PairStatus::Installed));
        QCOMPARE(page.banner(), Banner::None);
        // Two pairs were set but the engine was asked once. The check of Spanish was still waiting
        // in the scheduler when French replaced it, so it was dropped before it reached the
        // engine.
        QCOMPARE(f.engine.statusCalls, 1);
    }

    void aDownloadAsksAgain()
    {
        test::DashboardFixture f;
        f.settings.setSource("en");
        f.settings.setTarget("es");
        f.engine.statuses.insert("en>es", PairStatus::Supported);
        HomePage page(f.services);
        f.scheduler.runPending();
        QCOMPARE(page.banner(), Banner::Download);
        // Changing the engine's answer tells the page nothing. It is the signal
        // `languagesDownloaded()` that makes it ask again, and the new answer again needs a run of
        // the scheduler.
        f.engine.statuses.insert("en>es", PairStatus::Installed);
        f.state.languagesDownloaded();
        f.scheduler.runPending();
        QCOMPARE(page.banner(), Banner::None);
    }

    void searchListsMatches_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("header");
        // The search is not trimmed: a single blank counts as a search, and matches all three
        // records because "hello 0" and the others contain one.
        QTest::newRow("a blank is a search") << " " << 3 << 3 << "Results for “ ”";
        // Neither "hello" nor "bonjour" contains this text. The records match by the name "Text
        // Editor", regardless of case and by a part of it.
        QTest::newRow("application name") << "text ed" << 3 << 3 << "Results for “text ed”";
        // One record more than the limit, so the cut is visible: 31 match and 30 are listed.
        QTest::newRow("at most 30") << "hello" << 31 << 30 << "Results for “hello”";
        QTest::newRow("no match") << "zebra" << 3 << 0 << "Results for “zebra”";
    }
    void searchListsMatches()
    {
        QFETCH(QString, search);
        QFETCH(int, records);
        QFETCH(int, shown);
        QFETCH(QString, header);
        test::DashboardFixture f;
        f.addDesktopFile("org.gnome.gedit", "Text Editor");
        QList<HistoryEntry> entries;
        for (int i = 0; i < records; ++i)
            entries << f.record(QStringLiteral("hello %1").arg(i), QStringLiteral("bonjour %1").arg(i), now());
        f.setEntries(entries);
        HomePage page(f.services);
        page.setSearch(search);
        QCOMPARE(page.shown().size(), shown);
        // A search takes over the page: the statistics line is empty although the history has
        // records.
        QCOMPARE(page.statsLine(), QString());
        QCOMPARE(page.banner(), Banner::None);
        const auto headers = page.findChildren<SectionHeader*>();
        // The page may hold several section headers, so it is enough that one of them bears the
        // title.
        QVERIFY(std::any_of(headers.begin(), headers.end(), [&](auto* h) { return h->title() == header; }));
        // The expected text is fixed to "zebra", as that is the only data row that lists nothing.
        // A new row without matches would need its own text here.
        if (shown == 0)
            QCOMPARE(page.emptyText(), QStringLiteral("No translations match “zebra”."));
    }

    void recentListShowsSixOfTheChosenKind()
    {
        test::DashboardFixture f;
        QList<HistoryEntry> entries;
        // Seven translations against a limit of six, plus one rewrite. The 6 below shows the
        // limit, and the 1 after the switch shows that the kinds are kept apart.
        for (int i = 0; i < 7; ++i)
            entries << f.record(QStringLiteral("t%1").arg(i), QStringLiteral("x%1").arg(i), now());
        entries << f.record("r", "rewritten", now(), "org.gnome.gedit", HistoryEntry::Mode::Rewrite);
        f.setEntries(entries);
        HomePage page(f.services);
        QCOMPARE(page.shown().size(), 6);
        page.findChild<QPushButton*>("kind.rewrites")->click();
        f.scheduler.runPending();
        QCOMPARE(f.defaults.string(Keys::homeRecentKind), std::optional<QString>("rewrites"));
        QCOMPARE(page.shown().size(), 1);
        // With the history emptied the stored kind stays Rewrites, so the empty text speaks of
        // rewrites and not of translations.
        f.setEntries({});
        f.scheduler.runPending();
        QVERIFY(page.emptyText().startsWith("No rewrites yet."));
    }

    void statisticsLine_data()
    {
        QTest::addColumn<QList<int>>("daysAgo");
        QTest::addColumn<bool>("rewrite");
        QTest::addColumn<QString>("line");
        QTest::newRow("no records") << QList<int> {} << false << "";
        // A record three days old still counts for the week, but with none today or yesterday the
        // streak is 0. The line uses the plural even for one translation.
        QTest::newRow("streak 0, plural") << QList<int> { 3 } << false << "1 translations this week · 0 days in a row";
        // Two records on the same day count as two translations but as one day of the streak, and
        // "day" is then singular.
        QTest::newRow("one day") << QList<int> { 0, 0 } << false << "2 translations this week · 1 day in a row";
        // Nothing today, but yesterday and the day before: the streak is 2, so a day without
        // records so far does not end it. Rewrites count here as translations.
        QTest::newRow("rewrites count") << QList<int> { 1, 2 } << true << "2 translations this week · 2 days in a row";
    }
    void statisticsLine()
    {
        QFETCH(QList<int>, daysAgo);
        QFETCH(bool, rewrite);
        QFETCH(QString, line);
        test::DashboardFixture f;
        QList<HistoryEntry> entries;
        // Days are counted back from the scheduler's date, the clock the page is given, so that
        // "today" means the same in the test and on the page.
        for (int d : daysAgo)
            entries << f.record("a", "b", QDateTime(f.scheduler.wallNow().date().addDays(-d), QTime(8, 0)), "x",
                rewrite ? HistoryEntry::Mode::Rewrite : HistoryEntry::Mode::Typing);
        f.setEntries(entries);
        HomePage page(f.services);
        QCOMPARE(page.statsLine(), line);
    }

    void swapFromAutoUsesTheNativeLanguage()
    {
        test::DashboardFixture f;
        f.settings.setSource("auto");
        f.settings.setNativeLanguage("en");
        f.settings.setTarget("fr");
        HomePage page(f.services);
        QVERIFY(page.subtitle().startsWith("Any language → French"));
        // "auto" cannot become a target, so the native language takes its place: auto to fr with
        // native "en" becomes fr to en.
        page.swapLanguages();
        QCOMPARE(f.settings.source(), QStringLiteral("fr"));
        QCOMPARE(f.settings.target(), QStringLiteral("en"));
        // Two preferences changed, each told once.
        QCOMPARE(f.settingsChanged, 2);
    }

    void theSwitchTellsTheTypingLoopOncePerChange()
    {
        test::DashboardFixture f;
        HomePage page(f.services);
        QCOMPARE(f.settingsChanged, 0);
        // Works the real switch, so the whole path is covered: the checkbox writes the setting,
        // and the setting tells the typing loop once.
        page.findChild<QCheckBox*>("enabledSwitch")->setChecked(false);
        f.scheduler.runPending();
        QCOMPARE(f.settingsChanged, 1);
        QVERIFY(!f.settings.enabled());
        QVERIFY(page.subtitle().endsWith("— Paused"));
        f.settings.setEnabled(false); // written again without a change
        QCOMPARE(f.settingsChanged, 1);
        // Writing the preference directly, past the settings object, must still reach the typing
        // loop, so the count goes from 1 to 2. The tips preference below does not concern the loop
        // and leaves it at 2.
        f.defaults.set(Keys::target, QStringLiteral("de")); // written elsewhere while the page is shown
        QCOMPARE(f.settingsChanged, 2);
        f.defaults.set(Keys::showTips, false);
        QCOMPARE(f.settingsChanged, 2);
    }

    void copyMarksTheRecordAndShowsCopiedForAWhile()
    {
        test::DashboardFixture f;
        f.setEntries(
            { f.record("hello", "bonjour", now(), "x", HistoryEntry::Mode::Typing, HistoryEntry::Action::Shown) });
        HomePage page(f.services);
        auto* row = page.findChild<RecentRow*>();
        QVERIFY(row);
        row->copyButton()->click();
        QCOMPARE(f.clipboard, QStringList { "bonjour" });
        QCOMPARE(f.history.entries().first().action, HistoryEntry::Action::Copied);
        // The list is built again for the marked record and still says Copied.
        f.scheduler.runPending();
        // The rebuild leaves old rows to `deleteLater()`, and no event loop runs here to delete
        // them. Until they are gone `findChild()` could return an old row, so the deletions are
        // carried out by hand and `row` is then looked up anew.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        row = page.findChild<RecentRow*>();
        QCOMPARE(row->copyButton()->text(), QStringLiteral("Copied"));
        f.scheduler.advance(1200ms);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(page.findChild<RecentRow*>()->copyButton()->text(), QStringLiteral("Copy"));
        // Copying is not recorded as usage, although it does change the record's action.
        QVERIFY(f.usage.events.empty());
    }

    void copiedLastsFromEachClick()
    {
        test::DashboardFixture f;
        // A row works without a page around it: it needs only the services and a record, which is
        // not put into the history here.
        RecentRow row(f.services, f.record("hello", "bonjour", now()));
        row.copyButton()->click();
        QCOMPARE(row.copyButton()->text(), QStringLiteral("Copied"));
        f.scheduler.advance(1000ms);
        row.copyButton()->click();
        f.scheduler.advance(200ms); // 1.2 s after the first click
        QCOMPARE(row.copyButton()->text(), QStringLiteral("Copy"));
        f.scheduler.advance(1000ms);
        QCOMPARE(row.copyButton()->text(), QStringLiteral("Copy"));
    }
};

QTEST_MAIN(TestHomePage)
#include "test_homepage.moc"
