// The developer modes over doubles: which mode the arguments ask for, the translation self-test's lines and
// verdict on virtual time, and what the bubble self-test says of the pictures it wrote.
#include "core/defaults.h"
#include "devmodes/devmodes.h"
#include "devmodes/overlayselftest.h"
#include "devmodes/snapshot.h"
#include "devmodes/texts.h"
#include "devmodes/translateselftest.h"
#include "pipeline/translation/translator.h"
#include "settings/settings.h"
#include "translationdoubles.h"
#include "ui/theme.h"
#include "virtualscheduler.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace brevanto;
using Kind = DeveloperMode::Kind;

// Lets the optional mode travel through QVariant, which the test table's columns use. It has to
// stand at global scope and before the first addColumn or QFETCH of this type.
Q_DECLARE_METATYPE(std::optional<DeveloperMode>)

namespace {

// The translation self-test on virtual time over a fake engine, with what it printed and its verdict. The
// path line follows the flag the launch passes; this translator always takes the direct path.
struct SelfTestRun {
    // The flag is passed to the run as it is and decides what its first printed line says about
    // the path.
    explicit SelfTestRun(bool window) : window(window) { }
    void start()
    {
        // Qualified because the member start() hides the free function of the same name. The run
        // only makes progress when the test moves the scheduler, so lines and verdict arrive
        // during runPending() or advance().
        brevanto::start(scheduler,
            TranslateSelfTest::run(
                translator, scheduler, window, [this](QString line) { printed << line; },
                [this](int s) { verdict = s; }));
    }
    bool window;
    // Members are built in the order they are declared, and later ones take earlier ones: the
    // engine needs the scheduler, the defaults need the folder, the settings need the defaults and
    // the translator needs nearly all of them. Keep this order when adding one.
    test::VirtualScheduler scheduler;
    test::FakeEngine engine { scheduler };
    test::FakeRecognizer recognizer;
    QTemporaryDir dir;
    Defaults defaults { dir.path(), Defaults::appDomain };
    Settings settings { defaults };
    Translator translator { engine, recognizer, settings, scheduler, nullptr };
    QStringList printed;
    // Empty until the run reports its end, which is how the loop in the test knows when to stop.
    std::optional<int> verdict;
};

} // namespace

class TestDevModes final : public QObject {
    Q_OBJECT

private slots:
    void argumentsChooseTheMode_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<std::optional<DeveloperMode>>("mode");
        QTest::addColumn<QString>("withoutFolder"); // the picture mode's flag that lacks its folder, if any
        // These three build the expected modes: the picture modes carry a folder and no window
        // flag, the translation mode carries a window flag and an empty folder.
        const auto snapshot = [](const QString& f) { return DeveloperMode { Kind::Snapshot, f, false }; };
        const auto overlay = [](const QString& f) { return DeveloperMode { Kind::OverlayTest, f, false }; };
        const auto translate = [](bool window) { return DeveloperMode { Kind::TranslateTest, {}, window }; };
        const std::optional<DeveloperMode> none;
        QTest::newRow("no arguments") << QStringList {} << none << QString();
        QTest::newRow("snapshot") << QStringList { "--snapshot", "/tmp/shots" } << std::optional(snapshot("/tmp/shots"))
                                  << QString();
        // The folder is the argument after the flag. With nothing after it no mode is chosen, and
        // missingFolder() names the flag.
        QTest::newRow("snapshot flag last")
            << QStringList { "x", "--snapshot" } << none << QStringLiteral("--snapshot");
        QTest::newRow("snapshot twice: the first counts")
            << QStringList { "--snapshot", "/a", "--snapshot", "/b" } << std::optional(snapshot("/a")) << QString();
        // Rank decides between modes, not position: snapshot wins although it comes second.
        QTest::newRow("snapshot beats translate")
            << QStringList { "--translate-test", "--snapshot", "/s" } << std::optional(snapshot("/s")) << QString();
        // A snapshot flag without a folder doesn't block the next mode in rank. Since a mode was
        // found, no missing folder is reported either.
        QTest::newRow("snapshot flag last, translate counts")
            << QStringList { "--translate-test", "--snapshot" } << std::optional(translate(false)) << QString();
        QTest::newRow("translate anywhere")
            << QStringList { "-x", "--translate-test", "y" } << std::optional(translate(false)) << QString();
        // The window flag may stand on either side of the translation flag, so both orders have a
        // row.
        QTest::newRow("window after") << QStringList { "--translate-test", "--window" }
                                      << std::optional(translate(true)) << QString();
        QTest::newRow("window before") << QStringList { "--window", "--translate-test" }
                                       << std::optional(translate(true)) << QString();
        // None of these equals the flag exactly: one is longer, one has a value attached and one
        // has a prefix.
        QTest::newRow("translate only as a whole argument")
            << QStringList { "--translate-tests", "--translate-test=1", "x--translate-test" } << none << QString();
        QTest::newRow("translate beats overlay") << QStringList { "--overlay-test", "/o", "--translate-test" }
                                                 << std::optional(translate(false)) << QString();
        QTest::newRow("overlay") << QStringList { "--overlay-test", "/o" } << std::optional(overlay("/o")) << QString();
        QTest::newRow("overlay twice: the first counts") << QStringList { "--overlay-test", "/o", "--overlay-test",
            "/p" } << std::optional(overlay("/o")) << QString();
        QTest::newRow("overlay flag last")
            << QStringList { "--overlay-test" } << none << QStringLiteral("--overlay-test");
        // The flag only modifies the translation mode and chooses nothing by itself.
        QTest::newRow("window alone") << QStringList { "--window" } << none << QString();
    }
    void argumentsChooseTheMode()
    {
        QFETCH(QStringList, arguments);
        QFETCH(std::optional<DeveloperMode>, mode);
        QFETCH(QString, withoutFolder);
        QCOMPARE(developerMode(arguments), mode);
        // Such a flag is a mistake that ends the launch with a word, never a normal launch.
        QCOMPARE(missingFolder(arguments),
            withoutFolder.isEmpty() ? std::nullopt : std::optional(DevModeTexts::folderNeeded(withoutFolder)));
    }

    // The four samples on one translator: the lines, the times on the scheduler's clock and the verdict.
    void translationSelfTest_data()
    {
        QTest::addColumn<PairStatus>("french");
        QTest::addColumn<PairStatus>("hindi");
        QTest::addColumn<bool>("window");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("status");
        const QString path
            = QStringLiteral("path: default for this machine, arch: ") + QSysInfo::buildCpuArchitecture();
        // Each sample waits 250 ms for its answer, one after the other, so the total is 4 x 250 =
        // 1000 ms.
        QTest::newRow("all installed") << PairStatus::Installed << PairStatus::Installed << false
                                       << QStringList { path, "ok   en>fr 250ms: WHAT'S FOR DINNER TONIGHT?",
                                              "ok   en>fr 250ms: I WILL SEND THE REPORT TOMORROW MORNING.",
                                              "ok   en>hi 250ms: WHERE IS THE TRAIN STATION?",
                                              "ok   en>fr 250ms: THANK YOU SO MUCH FOR YOUR HELP.",
                                              "done in 1000ms, 0 failed" }
                                       << 0;
        // An unsupported pair fails at once without reaching the engine, so its line says 0ms and
        // the total is 3 x 250 = 750 ms.
        QTest::newRow("no pair serves Hindi: counted")
            << PairStatus::Installed << PairStatus::Unsupported << false
            << QStringList { path, "ok   en>fr 250ms: WHAT'S FOR DINNER TONIGHT?",
                   "ok   en>fr 250ms: I WILL SEND THE REPORT TOMORROW MORNING.", "FAIL en>hi 0ms: unsupported(en, hi)",
                   "ok   en>fr 250ms: THANK YOU SO MUCH FOR YOUR HELP.", "done in 750ms, 1 failed" }
            << 1;
        // Three of the four samples go to French and fail without waiting; only the Hindi one
        // takes its 250 ms. The status is still 1: it tells whether something failed, not how
        // often.
        QTest::newRow("French needs its packages: counted")
            << PairStatus::Supported << PairStatus::Installed << false
            << QStringList { path, "FAIL en>fr 0ms: needsDownload(en, fr)", "FAIL en>fr 0ms: needsDownload(en, fr)",
                   "ok   en>hi 250ms: WHERE IS THE TRAIN STATION?", "FAIL en>fr 0ms: needsDownload(en, fr)",
                   "done in 250ms, 3 failed" }
            << 1;
        // Same pairs as in the Hindi row above, so only the first line differs: the flag changes
        // what is reported about the path and not the results.
        QTest::newRow("forced window path")
            << PairStatus::Installed << PairStatus::Unsupported << true
            << QStringList { QStringLiteral("path: forced window path, arch: ") + QSysInfo::buildCpuArchitecture(),
                   "ok   en>fr 250ms: WHAT'S FOR DINNER TONIGHT?",
                   "ok   en>fr 250ms: I WILL SEND THE REPORT TOMORROW MORNING.", "FAIL en>hi 0ms: unsupported(en, hi)",
                   "ok   en>fr 250ms: THANK YOU SO MUCH FOR YOUR HELP.", "done in 750ms, 1 failed" }
            << 1;
    }
    void translationSelfTest()
    {
        QFETCH(PairStatus, french);
        QFETCH(PairStatus, hindi);
        QFETCH(bool, window);
        QFETCH(QStringList, lines);
        QFETCH(int, status);
        SelfTestRun run(window);
        // The test gives the answers itself, so that time can pass between a request and its
        // answer.
        run.engine.autoAnswer = false;
        run.engine.statuses = { { "en>fr", french }, { "en>hi", hindi } };
        run.start();
        // Each turn runs what is due and then answers a waiting request, which lets the run go on
        // to its next sample. The limit of 20 turns keeps a run that got stuck from looping
        // forever; the verdict is then still empty and the comparison below fails.
        for (int guard = 0; !run.verdict && guard < 20; ++guard) {
            run.scheduler.runPending();
            if (!run.engine.requests.empty()) {
                // The clock has to move before the answer is given, because the printed time is
                // the distance between request and answer.
                run.scheduler.advance(Duration(250));
                // Upper case makes the answer differ from its source while still showing which
                // sample it belongs to.
                run.engine.answer(EngineResult::translated(run.engine.requests.front().text.toUpper()));
            }
        }
        QCOMPARE(run.printed, lines);
        QCOMPARE(run.verdict, std::optional(status));
    }

    // A failure of the engine is written with its case name and message, and the run goes on.
    void aFailedCaseShowsItsMessageAndTheRunGoesOn()
    {
        SelfTestRun run(false);
        run.engine.statuses = { { "en>fr", PairStatus::Installed }, { "en>hi", PairStatus::Installed } };
        run.engine.next = EngineResult::failed(QStringLiteral("stage ended"));
        run.start();
        // The engine answers by itself here and the clock isn't advanced, so one call takes the
        // run to its end and the times stay at 0ms.
        run.scheduler.runPending();
        const QStringList& printed = run.printed;
        const std::optional<int>& verdict = run.verdict;
        // The path line, four samples and the closing line make six; a run that stopped at the
        // first failure would print fewer.
        QCOMPARE(printed.size(), 6);
        QCOMPARE(printed.at(1), QStringLiteral("FAIL en>fr 0ms: failed(stage ended)"));
        // All four samples failed, so the prepared result served every request and not just the
        // first.
        QCOMPARE(printed.at(5), QStringLiteral("done in 0ms, 4 failed"));
        QCOMPARE(verdict, std::optional(1));
    }

    // The bubble self-test says it wrote its pictures only when every one of them is in the folder; a folder
    // that is not there, or a file in its place, stops it before the first picture with one line.
    void bubbleSelfTestTellsTheTruth_data()
    {
        QTest::addColumn<QString>("folder"); // a folder, "blocked" (one picture's name taken), "missing" or "file"
        QTest::addColumn<int>("pictures");
        QTest::addColumn<int>("status");
        QTest::newRow("every picture written") << "folder" << 20 << 0;
        QTest::newRow("one picture not written") << "blocked" << 19 << 1;
        QTest::newRow("no such folder") << "missing" << 0 << 1;
        QTest::newRow("a file, not a folder") << "file" << 0 << 1;
    }
    void bubbleSelfTestTellsTheTruth()
    {
        QFETCH(QString, folder);
        QFETCH(int, pictures);
        QFETCH(int, status);
        QTemporaryDir dir;
        // A subfolder that doesn't exist yet; the row "missing" leaves it that way.
        const QString path = dir.filePath(QStringLiteral("pictures"));
        const QString blocked = QDir(path).filePath(QStringLiteral("paper-1-first.png"));
        // A folder is made under the picture's own file name, so that one file can't be written.
        // mkpath() creates the parents too, so the picture folder itself exists and the other
        // pictures find their place.
        if (folder == QLatin1String("blocked"))
            QVERIFY(QDir().mkpath(blocked));
        else if (folder == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else if (folder == QLatin1String("file"))
            QVERIFY(QFile(path).open(QIODevice::WriteOnly));

        test::VirtualScheduler scheduler;
        Defaults defaults { dir.path(), Defaults::appDomain };
        QStringList printed;
        QStringList errors;
        std::optional<int> verdict;
        // The run reaches the outside only through these callbacks. No choice of look counts as
        // light here, and ordinary lines are kept apart from errors so that each can be checked
        // alone.
        OverlaySelfTest::Environment env { scheduler, defaults,
            [](std::optional<bool> dark) { Theme::apply(dark.value_or(false)); },
            [&printed](const QString& line) { printed << line; }, [&errors](const QString& line) { errors << line; } };
        start(scheduler, OverlaySelfTest::run(env, path, [&verdict](int s) { verdict = s; }));
        // At most 200 steps of 100 ms, which is 20 seconds of virtual time; a run that hasn't
        // ended by then fails on the empty verdict.
        for (int guard = 0; !verdict && guard < 200; ++guard)
            scheduler.advance(Duration(100));
        QCOMPARE(verdict, std::optional(status));
        // Only files are counted. The folder standing in for the blocked picture also ends in .png
        // and would otherwise bring the count from 19 to 20.
        QCOMPARE(QDir(path).entryList({ QStringLiteral("*.png") }, QDir::Files).size(), pictures);
        const QString wrote = DevModeTexts::wroteImages(path);
        QCOMPARE(printed.contains(wrote), status == 0);
        if (status == 0) {
            // Twenty pictures and 21 lines: the closing line comes on top and has to be the last.
            QCOMPARE(printed.size(), 21);
            QCOMPARE(printed.last(), wrote);
            QCOMPARE(errors, QStringList());
        } else if (pictures > 0) {
            // One line fewer than a full run, and the closing line is not among them; the picture
            // that failed is named among the errors.
            QCOMPARE(printed.size(), 20);
            QCOMPARE(errors, QStringList { DevModeTexts::notWritten(blocked) });
        } else {
            QCOMPARE(printed, QStringList());
            QCOMPARE(errors, QStringList { DevModeTexts::noFolder(path) });
            QCOMPARE(QFileInfo(path).isDir(), false); // nothing was made
        }
    }

    // The snapshot's sample history: 34 records newest first, spread over about a week, with fixed actions.
    void sampleHistory()
    {
        // A fixed moment, so that the dates below can be computed exactly.
        const QDateTime now(QDate(2026, 3, 2), QTime(12, 0));
        const QList<HistoryEntry> entries = Snapshot::sampleHistory(now);
        QCOMPARE(entries.size(), 34);
        QCOMPARE(entries.first().date, now);
        // The distances are given in hours and rounded to whole milliseconds. The second record is
        // 5.6 hours old and the last 4.6 x 33 = 151.8 hours, a little over six days.
        QCOMPARE(entries.at(1).date, now.addMSecs(-qRound64(5.6 * 3600 * 1000)));
        QCOMPARE(entries.last().date, now.addMSecs(-qRound64(4.6 * 33 * 3600 * 1000)));
        QList<int> replaced, copied, selection;
        // A set drops duplicates, so it reaches 34 only if every record has an id of its own.
        QSet<QUuid> ids;
        for (int c = 0; c < entries.size(); ++c) {
            const HistoryEntry& e = entries.at(c);
            // The first record has no newer neighbour. The comparison is strict, so two records
            // with the same date would fail as well.
            if (c > 0)
                QVERIFY(e.date < entries.at(c - 1).date);
            if (e.action == HistoryEntry::Action::Replaced)
                replaced << c;
            if (e.action == HistoryEntry::Action::Copied)
                copied << c;
            if (e.mode == HistoryEntry::Mode::Selection)
                selection << c;
            QVERIFY(e.mode != HistoryEntry::Mode::Rewrite);
            QVERIFY(!Snapshot::sampleAppIcon(e.appBundleID).isNull());
            ids.insert(e.id);
        }
        QCOMPARE(ids.size(), 34);
        // Every fifth record was replaced and every seventh copied. Record 0 fits both rules and
        // counts as replaced, which is why the copied ones start at 7; the next clash would be 35,
        // past the end.
        QCOMPARE(replaced, (QList<int> { 0, 5, 10, 15, 20, 25, 30 }));
        QCOMPARE(copied, (QList<int> { 7, 14, 21, 28 }));
        QCOMPARE(selection.size(), 9);
        // The sample texts repeat: records 5 and 15 show the same translation, though their ids
        // differ.
        QCOMPARE(entries.at(15).translation, entries.at(5).translation);
        QCOMPARE(entries.at(5).targetLanguage, QStringLiteral("hi"));
    }
};

QTEST_MAIN(TestDevModes)
#include "test_devmodes.moc"
