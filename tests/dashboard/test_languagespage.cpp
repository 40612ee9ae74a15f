/*
 * Exercises the languages page: the list of languages with the status of each pair from the user's
 * own language, the download of a pair, and the pickers. Building the page or changing the native
 * language starts a new list whose statuses come through the scheduler, so rows stay without a
 * status until `runPending()`. A download goes through the installer double, which waits until the
 * test calls `finish()`; success raises `languagesVersion()` and reloads the list, failure only
 * shows its reason.
 */
#include "dashboard/languagespage.h"
#include "dashboardfixture.h"
#include "pipeline/translation/translationtexts.h"
#include "settings/keys.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace brevanto;

class TestLanguagesPage : public QObject {
    Q_OBJECT

    struct Fixture : test::DashboardFixture {
        // One pair for each status, so that every kind of row appears at once: "de" can be
        // downloaded, "es" is there already and "fr" is unavailable. Only "de" has packages, so it
        // is the pair the installer can be tried with.
        Fixture()
        {
            settings.setNativeLanguage("en");
            settings.setTarget("fr");
            engine.statuses.insert("en>de", PairStatus::Supported);
            engine.statuses.insert("en>es", PairStatus::Installed);
            engine.statuses.insert("en>fr", PairStatus::Unsupported);
            engine.packages.insert("en>de", { "apertium-eng-deu" });
        }
    };

private slots:
    void statusRowsFromTheNativeLanguage()
    {
        Fixture f;
        LanguagesPage page(f.services);
        QCOMPARE(page.listHeader(), QStringLiteral("Ready to translate from English"));
        QCOMPARE(page.rowCodes(), (QStringList { "de", "es", "fr" })); // no row for English itself
        // The rows exist at once but their statuses are unknown until the scheduler runs. That is
        // an empty optional, not Unsupported.
        QCOMPARE(page.status("de"), std::nullopt);
        f.scheduler.runPending();
        QCOMPARE(page.rowText("de"), QStringLiteral("Not downloaded"));
        QVERIFY(page.rowDownloadButton("de"));
        QCOMPARE(page.rowText("es"), QStringLiteral("✓ Downloaded"));
        QCOMPARE(page.rowText("fr"), QStringLiteral("Unavailable"));
        QVERIFY(!page.rowDownloadButton("fr"));
        // The download pair starts out as the native language and the current target, even where
        // that pair cannot be had.
        QCOMPARE(page.downloadFrom(), QStringLiteral("en"));
        QCOMPARE(page.downloadTo(), QStringLiteral("fr"));
    }

    // A row with a Download button is as tall as one with a word only.
    void everyRowIsOneHeight()
    {
        Fixture f;
        LanguagesPage page(f.services);
        f.scheduler.runPending();
        QVERIFY(page.rowDownloadButton("de") && !page.rowDownloadButton("es"));
        QList<int> heights;
        // The label sits in a trailing part that sits in the row, hence two parents up. A change
        // in this nesting would make the test measure the wrong widget.
        for (const QLabel* word : page.findChildren<QLabel*>(QStringLiteral("rowText")))
            heights << word->parentWidget()->parentWidget()->sizeHint().height(); // the row around its trailing part
        QCOMPARE(heights.size(), page.rowCodes().size());
        QCOMPARE(QSet<int>(heights.begin(), heights.end()).size(), 1);
    }

    void aSupersededListWritesNothing()
    {
        Fixture f;
        // "de" is Supported from English but Unsupported from Spanish, so an answer of the first
        // list written late would be seen in the check below.
        f.engine.statuses.insert("es>de", PairStatus::Unsupported);
        f.engine.statuses.insert("es>en", PairStatus::Installed);
        LanguagesPage page(f.services);
        // The user's own language changes before the first list has answered.
        f.settings.setNativeLanguage("es");
        f.scheduler.runPending();
        QCOMPARE(page.listHeader(), QStringLiteral("Ready to translate from Spanish"));
        QCOMPARE(page.rowCodes(), (QStringList { "de", "en", "fr" }));
        QCOMPARE(page.status("de"), std::optional<PairStatus>(PairStatus::Unsupported));
        QCOMPARE(page.status("en"), std::optional<PairStatus>(PairStatus::Installed));
        // English to Spanish was Installed in the first list. Spanish is now the user's own
        // language and has no row, so nothing of that answer may remain.
        QCOMPARE(page.status("es"), std::nullopt);
    }

    void downloadWaitsThenIsReadyAndReloads()
    {
        Fixture f;
        LanguagesPage page(f.services);
        f.scheduler.runPending();
        // The row's button sets the download pair to en and de, replacing the initial target "fr",
        // and starts the download at once.
        page.rowDownloadButton("de")->click();
        QCOMPARE(page.downloadFrom(), QStringLiteral("en"));
        QCOMPARE(page.downloadTo(), QStringLiteral("de"));
        QVERIFY(page.isDownloading());
        QCOMPARE(page.downloadStatus(), QStringLiteral("Waiting for the system…"));
        QVERIFY(!page.downloadButton()->isEnabled());
        QVERIFY(!page.rowDownloadButton("de")->isEnabled());
        QCOMPARE(f.installer.installed, (QList<QStringList> { { "apertium-eng-deu" } }));
        // Comes before `finish()`, because success makes the page ask the engine again; the row
        // turns to Downloaded only if the new answer is already there. `std::nullopt` means that
        // there was no error.
        f.engine.statuses.insert("en>de", PairStatus::Installed);
        f.installer.finish(std::nullopt);
        QCOMPARE(page.downloadStatus(), QStringLiteral("Ready ✓"));
        QCOMPARE(f.state.languagesVersion(), 1);
        QCOMPARE(f.usage.names().count("languages.downloaded"), 1);
        f.scheduler.runPending();
        QCOMPARE(page.rowText("de"), QStringLiteral("✓ Downloaded"));
        QVERIFY(page.downloadButton()->isEnabled());
    }

    void failuresShowTheReasonAndRecordNothing_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("status");
        QTest::newRow("unsupported") << "fr" << TranslationTexts::noPackages();
        QTest::newRow("installer fails") << "de"
                                         << "Authentication failed";
    }
    void failuresShowTheReasonAndRecordNothing()
    {
        QFETCH(QString, to);
        QFETCH(QString, status);
        Fixture f;
        LanguagesPage page(f.services);
        page.setDownloadPair("en", to);
        page.startDownload();
        // Without packages the installer is never started and the reason comes through the
        // scheduler. With packages the installer is waiting, and the test ends it with the error
        // text that the page must show unchanged.
        if (!f.installer.pending)
            f.scheduler.runPending();
        else
            f.installer.finish(status);
        QCOMPARE(page.downloadStatus(), status);
        QVERIFY(!page.isDownloading());
        QCOMPARE(f.state.languagesVersion(), 0);
        QVERIFY(f.usage.events.empty());
    }

    void equalLanguagesCannotBeDownloaded()
    {
        Fixture f;
        LanguagesPage page(f.services);
        page.setDownloadPair("de", "de");
        QVERIFY(!page.downloadButton()->isEnabled());
        page.setDownloadPair("de", "en");
        QVERIFY(page.downloadButton()->isEnabled());
    }

    void pickersTellTheTypingLoopOnce()
    {
        Fixture f;
        LanguagesPage page(f.services);
        QCOMPARE(f.settingsChanged, 0);
        auto boxes = page.findChildren<QComboBox*>();
        // Found by position: the first combo box on the page is taken to be the target picker, so
        // a picker placed before it would break this test.
        QComboBox* target = boxes[0];
        target->setCurrentIndex(target->findData("de"));
        // Qt emits `activated` only when the user picks an entry, not for `setCurrentIndex()`, so
        // the test emits it itself.
        emit target->activated(target->currentIndex());
        QCOMPARE(f.settings.target(), QStringLiteral("de"));
        QCOMPARE(f.settingsChanged, 1);
        // The download pair's pickers call nothing and "To" stays.
        page.setDownloadPair("es", "en");
        QCOMPARE(f.settingsChanged, 1);
        QCOMPARE(page.downloadTo(), QStringLiteral("en"));
    }
};

QTEST_MAIN(TestLanguagesPage)
#include "test_languagespage.moc"
