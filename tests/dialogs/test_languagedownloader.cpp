/*
 * Drives the language download window on virtual time, with a fake installer whose end each test
 * chooses. A download remembers the application in front, hands the pair's packages to the
 * installer and waits; a success closes the window one second later, while a cancel or a failure
 * is closed by button. Closing gives the focus back, and the caller gets its answer 400 ms after
 * that. The tests mostly guard the overlaps: a close by hand before the timed one, a second
 * download over an earlier one, and an installation that ends after its cancel.
 */
#include "core/log.h"
#include "dialogs/languagedownloader.h"
#include "fakedesktop.h"
#include "pipeline/translation/translationtexts.h"
#include "recordingusage.h"
#include "textcontrast.h"
#include "translationdoubles.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "virtualscheduler.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace brevanto;
using namespace std::chrono_literals;

class TestLanguageDownloader : public QObject {
    Q_OBJECT

    struct Fixture {
        // Construction follows this order: the engine takes the scheduler, and the reference to
        // the activated list needs the workspace to exist.
        QTemporaryDir dir;
        test::VirtualScheduler scheduler;
        test::FakeEngine engine { scheduler };
        test::FakeInstaller installer;
        test::RecordingUsage usage;
        int downloadedNotices = 0;
        test::FakeWorkspace workspace;
        QList<RunningApp>& activated = workspace.activated;
        std::unique_ptr<LanguageDownloader> downloader;
        // A list instead of a single value, so that a second answer or a missing one shows up.
        QList<bool> answers;

        Fixture()
        {
            // Keeps the log of a test inside its temporary folder.
            Log::setPathForTesting(dir.filePath(QStringLiteral("debug.log")));
            // Supported means the pair can be had but its packages are not installed; the packages
            // set next are the ones the installer must be asked for.
            engine.statuses.insert(QStringLiteral("en>pt"), PairStatus::Supported);
            engine.packages.insert(
                QStringLiteral("en>pt"), { QStringLiteral("apertium-es-pt"), QStringLiteral("apertium-eng-spa") });
            LanguageDownloader::Hooks hooks;
            hooks.languagesDownloaded = [this] { ++downloadedNotices; };
            // The application in front when a download starts is the one that gets the focus back.
            // The hooks are handed over at construction, so they are filled in first.
            workspace.front = RunningApp { 42, QStringLiteral("org.gnome.gedit"), QStringLiteral("Text Editor") };
            hooks.workspace = &workspace;
            downloader = std::make_unique<LanguageDownloader>(installer, engine, scheduler, usage, hooks);
        }
        void start(const QString& to = QStringLiteral("pt"))
        {
            downloader->download(QStringLiteral("en"), to, [this](bool ok) { answers.append(ok); });
        }
        // Gives null when no button has this text; the tests use the result directly, so the texts
        // must match the window's exactly.
        QPushButton* button(const QString& text)
        {
            for (auto* b : downloader->window()->findChildren<QPushButton*>())
                if (b->text() == text)
                    return b;
            return nullptr;
        }
    };

private slots:
    void successClosesAfterASecondAndAnswersLater()
    {
        Fixture f;
        f.start();
        QVERIFY(f.downloader->isDownloading());
        QCOMPARE(f.downloader->window()->windowTitle(), QStringLiteral("Download Language"));
        // Brevanto's icon heads the window.
        bool icon = false;
        // Pixmaps have no comparison of their own, so both are turned into images; the size has to
        // be the 56 pixels the window uses.
        for (const QLabel* label : f.downloader->window()->findChildren<QLabel*>())
            icon = icon || label->pixmap().toImage() == ui::Icons::appIcon().pixmap(56, 56).toImage();
        QVERIFY(icon);
        QCOMPARE(f.downloader->statusText(),
            QStringLiteral("Confirm the download when the system asks. It's a one-time download."));
        QCOMPARE(f.installer.installed, (QList<QStringList> { { "apertium-es-pt", "apertium-eng-spa" } }));
        QCOMPARE(f.usage.names(), QStringList { "languages.download_started" });
        QCOMPARE(f.usage.events[0].detail.value("from"), QStringLiteral("bubble"));
        // The download window has the focus meanwhile.
        f.workspace.front = RunningApp { QCoreApplication::applicationPid(), QStringLiteral("brevanto"), {} };

        // 2.9 seconds are reported as "2" below: the seconds are cut to whole ones and not
        // rounded.
        f.scheduler.advance(2900ms);
        f.installer.finish(std::nullopt);
        QCOMPARE(f.downloader->phase(), LanguageDownloader::Phase::Done);
        QCOMPARE(f.downloader->statusText(), QStringLiteral("Downloaded. Taking you back\u2026"));
        QCOMPARE(f.downloadedNotices, 1);
        QCOMPARE(f.usage.events.back().name, QStringLiteral("languages.download_finished"));
        QCOMPARE(f.usage.events.back().detail.value("seconds"), QStringLiteral("2"));

        // The two steps pin the limit: still open at 999 ms, closed at 1000 ms.
        f.scheduler.advance(999ms);
        QVERIFY(f.downloader->window()->isVisible());
        f.scheduler.advance(1ms);
        QVERIFY(!f.downloader->window()->isVisible());
        QCOMPARE(f.activated.size(), 1);
        QCOMPARE(f.activated[0].pid, 42);
        QCOMPARE(f.workspace.front->bundleID, QStringLiteral("org.gnome.gedit")); // the retry reads its field
        // The answer waits another 400 ms after the focus went back, so that the application is in
        // front again when the caller retries.
        f.scheduler.advance(399ms);
        QVERIFY(f.answers.isEmpty());
        f.scheduler.advance(1ms);
        QCOMPARE(f.answers, QList<bool> { true });
    }

    // The green line of a finished download reads at 4.5:1 on the window in either look.
    void theReadyLineReads_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void theReadyLineReads()
    {
        QFETCH(bool, dark);
        // Set before the window is built. The guard below puts the light look back even when a
        // check ends the test early, so that later tests don't inherit the dark one.
        Theme::apply(dark);
        const auto light = qScopeGuard([] { Theme::apply(false); });
        Fixture f;
        f.start();
        f.installer.finish(std::nullopt);
        QLabel* ready = nullptr;
        // Matched by its ending, so whatever the label puts before the text doesn't matter; hidden
        // labels are passed over because only a drawn one can be measured.
        for (QLabel* label : f.downloader->window()->findChildren<QLabel*>())
            if (label->text().endsWith(TranslationTexts::downloadReady()) && label->isVisible())
                ready = label;
        QVERIFY(ready);
        const double contrast = test::drawnTextContrast(ready);
        // On failure the measured ratio is printed with two decimals.
        QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast, 'f', 2)));
    }

    void cancelAnswersFalse()
    {
        Fixture f;
        f.start();
        f.button(QStringLiteral("Cancel"))->click();
        QVERIFY(!f.downloader->window()->isVisible());
        QCOMPARE(f.activated.size(), 1);
        f.scheduler.advance(400ms);
        QCOMPARE(f.answers, QList<bool> { false });
        // The installation ending later answers nobody again.
        f.installer.finish(std::nullopt);
        f.scheduler.advance(2s);
        QCOMPARE(f.answers, QList<bool> { false });
    }

    void closeButtonWhileDoneAnswersTrueOnce()
    {
        Fixture f;
        f.start();
        f.installer.finish(std::nullopt);
        // Closing by hand after a success still answers true, because the download itself has
        // finished.
        f.downloader->window()->close();
        // Well past the 1000 + 400 ms of the timed close, so a second answer would have arrived by
        // now.
        f.scheduler.advance(2s);
        QCOMPARE(f.answers, QList<bool> { true });
    }

    // Closed by the user before the timed close: the focus goes back once, not again a second later.
    void closingWhileDoneGivesTheFocusBackOnce()
    {
        Fixture f;
        f.start();
        f.installer.finish(std::nullopt);
        f.downloader->window()->close();
        QCOMPARE(f.activated.size(), 1);
        f.scheduler.advance(2s);
        QCOMPARE(f.activated.size(), 1);
    }

    // The close that follows a success belongs to that download: a newer one started meanwhile stays open.
    void aDownloadStartedBeforeTheCloseStaysOpen()
    {
        Fixture f;
        f.start();
        f.installer.finish(std::nullopt);
        // Halfway to the timed close of the first download, which then falls inside the two
        // seconds advanced below.
        f.scheduler.advance(500ms);
        f.start();
        QCOMPARE(f.installer.installed.size(), 2);
        f.scheduler.advance(2s);
        QVERIFY(f.downloader->isDownloading());
        // The first caller was replaced by the second and hears nothing, although its own download
        // succeeded.
        QVERIFY(f.answers.isEmpty());
        f.installer.finish(std::nullopt);
        // Exactly the second until the close plus the 400 ms until the answer.
        f.scheduler.advance(1400ms);
        QVERIFY(!f.downloader->window()->isVisible());
        QCOMPARE(f.answers, QList<bool> { true });
    }

    void failureShowsReasonAndAcceptsAnotherDownload()
    {
        Fixture f;
        f.start();
        f.start(); // ignored while waiting
        QCOMPARE(f.installer.installed.size(), 1);
        f.installer.finish(QStringLiteral("Authentication failed."));
        QCOMPARE(f.downloader->phase(), LanguageDownloader::Phase::Failed);
        QCOMPARE(f.downloader->statusText(), QStringLiteral("The download didn't finish. Authentication failed."));
        QCOMPARE(f.usage.events.back().name, QStringLiteral("languages.download_failed"));
        // isVisibleTo() asks whether the button is hidden inside its window, whether or not the
        // window itself is on screen.
        QVERIFY(f.button(QStringLiteral("Close"))->isVisibleTo(f.downloader->window()));

        // A new download over the failure: the first caller is dropped, the same pair starts again.
        f.start();
        QCOMPARE(f.downloader->phase(), LanguageDownloader::Phase::Waiting);
        QCOMPARE(f.installer.installed.size(), 2);
        f.installer.finish(QStringLiteral("again"));
        f.button(QStringLiteral("Close"))->click();
        f.scheduler.advance(1s);
        // Three calls were made and one answer came: the ignored call and the replaced caller get
        // none.
        QCOMPARE(f.answers, QList<bool> { false });
    }
};

QTEST_MAIN(TestLanguageDownloader)
#include "test_languagedownloader.moc"
