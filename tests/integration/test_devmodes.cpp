// The three developer modes as processes of the built application, over the real Apertium pairs, under
// the offscreen platform and under the session's X server: their files, lines and status, and a sentinel
// profile that they leave untouched while a running copy holds the socket.
#include "devmodesprofile.h"

#include <QImage>
#include <QRegularExpression>
#include <QSysInfo>

using namespace brevanto::test;

namespace {

QProcessEnvironment platform(const QString& name)
{
    QProcessEnvironment env;
    if (!name.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), name);
    return env;
}

QStringList pngs(const QString& folder)
{
    QStringList names = QDir(folder).entryList({ QStringLiteral("*.png") }, QDir::Files, QDir::Name);
    return names;
}

// The mean lightness of a rectangle of pixels.
double lightness(const QImage& image, const QRect& area)
{
    double sum = 0;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x, ++n)
            sum += QColor(image.pixel(x, y)).lightnessF();
    return n ? sum / n : 0;
}

// The rightmost column in the band of rows that holds a pixel much darker than the background.
int inkRight(const QImage& image, int top, int bottom)
{
    int right = -1;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 100)
                right = std::max(right, x);
    return right;
}

} // namespace

class TestDevModesIntegration final : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_profile = std::make_unique<DevModeProfile>();
        QVERIFY(m_profile->prepare());
    }
    void cleanup()
    {
        if (!QTest::currentTestFailed())
            m_profile->verifyUntouched();
        m_profile.reset();
    }

    void translationSelfTest_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("withoutSpanishFrench");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("cases");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("status");
        // No package on this system serves English to Hindi: that case fails on every run.
        const QStringList installed { "ok   en>fr", "ok   en>fr", "FAIL en>hi", "ok   en>fr" };
        QTest::newRow("installed pairs, French through Spanish")
            << QStringList { "--translate-test" } << false << "default for this machine" << installed << ", 1 failed"
            << 1;
        QTest::newRow("forced window path") << QStringList { "--window", "-x", "--translate-test" } << false
                                            << "forced window path" << installed << ", 1 failed" << 1;
        QTest::newRow("Spanish-French leg missing")
            << QStringList { "--translate-test" } << true << "default for this machine"
            << QStringList { "FAIL en>fr", "FAIL en>fr", "FAIL en>hi", "FAIL en>fr" } << ", 4 failed" << 1;
    }
    void translationSelfTest()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, withoutSpanishFrench);
        QFETCH(QString, path);
        QFETCH(QStringList, cases);
        QFETCH(QString, summary);
        QFETCH(int, status);
        QProcessEnvironment env = platform(QStringLiteral("offscreen"));
        QTemporaryDir modes;
        if (withoutSpanishFrench) {
            // Every installed mode but the Spanish-French leg.
            const QDir system(QStringLiteral("/usr/share/apertium/modes"));
            for (const QString& mode : system.entryList({ QStringLiteral("*.mode") }, QDir::Files)) {
                if (mode != QLatin1String("es-fr.mode") && mode != QLatin1String("eco-es-fr.mode"))
                    QVERIFY(QFile::copy(system.filePath(mode), modes.filePath(mode)));
            }
            env.insert(QStringLiteral("BREVANTO_APERTIUM_MODES"), modes.path());
        }
        const ModeRun run = m_profile->run(arguments, env);
        QCOMPARE(run.status, status);
        QCOMPARE(run.lines.size(), 6);
        QCOMPARE(run.lines.first(), QStringLiteral("path: %1, arch: %2").arg(path, QSysInfo::buildCpuArchitecture()));
        static const QRegularExpression ok(QStringLiteral("^ok   en>fr \\d+ms: .*\\S.*$"));
        static const QRegularExpression fail(
            QStringLiteral("^FAIL (en>fr \\d+ms: needsDownload\\(en, fr\\)|en>hi \\d+ms: unsupported\\(en, hi\\))$"));
        for (int i = 0; i < cases.size(); ++i) {
            const QString& line = run.lines.at(1 + i);
            QVERIFY2(line.startsWith(cases.at(i)), qPrintable(line));
            QVERIFY2(
                (cases.at(i).startsWith(QLatin1String("ok")) ? ok : fail).match(line).hasMatch(), qPrintable(line));
        }
        static const QRegularExpression done(QStringLiteral("^done in \\d+ms(, .*)$"));
        const auto match = done.match(run.lines.last());
        QVERIFY2(match.hasMatch(), qPrintable(run.lines.last()));
        QCOMPARE(match.captured(1), summary);
    }

    void bubbleSelfTest_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("display");
        QTest::newRow("offscreen") << "offscreen" << true;
        QTest::newRow("X server") << "xcb" << true;
        // Nothing named and no display to reach: the mode picks the offscreen platform itself.
        QTest::newRow("no display") << "" << false;
    }
    void bubbleSelfTest()
    {
        QFETCH(QString, platform);
        QFETCH(bool, display);
        QTemporaryDir folder;
        QProcessEnvironment env = ::platform(platform);
        if (!display)
            env.insert(QStringLiteral("DISPLAY"), QString());
        const ModeRun run = m_profile->run({ QStringLiteral("--overlay-test"), folder.path() }, env);
        QCOMPARE(run.status, 0);

        QStringList expected;
        for (const QString light : { "light", "dark" })
            for (const QString backdrop : { "dark", "white" })
                expected << QStringLiteral("frost-%1-on-%2").arg(light, backdrop);
        for (const QString prefix : { "paper", "glass" })
            for (const QString step : { "-1-first", "-2-update1", "-2-update2", "-2-update3", "-5-flip1", "-5-flip2",
                     "-3-selectionbar", "-4-after-hide" })
                expected << prefix + step;
        QStringList files = expected;
        for (QString& f : files)
            f += QStringLiteral(".png");
        files.sort();
        QCOMPARE(pngs(folder.path()), files);
        QCOMPARE(QDir(folder.path()).count(), uint(files.size() + 2)); // nothing else, besides . and ..

        // One line per picture in the order written, each naming its buttons, then the closing line.
        QCOMPARE(run.lines.size(), 21);
        static const QRegularExpression item(QStringLiteral("(\\S[^\\[]*)\\[(\\d+)x(\\d+) contents:(true|false) "
                                                            "sublayers:(\\d+)\\]"));
        for (int i = 0; i < 20; ++i) {
            const QString& line = run.lines.at(i);
            QVERIFY2(line.startsWith(expected.at(i) + QStringLiteral(": ")), qPrintable(line));
            QStringList titles;
            for (auto it = item.globalMatch(line.mid(expected.at(i).size() + 2)); it.hasNext();)
                titles << it.next().captured(1).trimmed();
            if (expected.at(i).endsWith(QLatin1String("selectionbar")))
                QCOMPARE(titles, (QStringList { "Translate", "Rewrite", "Copy", "⋯" }));
            else
                QCOMPARE(titles, (QStringList { "Insert  Ctrl+Alt+T", "Copy  Ctrl+Alt+C", "Rewrite", "⋯" }));
        }
        QCOMPARE(run.lines.last(), QStringLiteral("wrote overlay test images to ") + folder.path());

        // Sampled pictures: the dark card is darker than the white behind it; at the corner the backdrop
        // shows; the longer text reaches further right.
        const QImage darkOnWhite(folder.filePath(QStringLiteral("frost-dark-on-white.png")));
        QVERIFY(!darkOnWhite.isNull());
        const QRect middle(darkOnWhite.width() - 200, 60, 40, 10); // card background, right of the text
        QVERIFY(lightness(darkOnWhite, middle) < 0.6);
        QCOMPARE(QColor(darkOnWhite.pixel(0, 0)), QColor(Qt::white));
        const QImage first(folder.filePath(QStringLiteral("paper-1-first.png")));
        const QImage update3(folder.filePath(QStringLiteral("paper-2-update3.png")));
        QCOMPARE(first.devicePixelRatio(), 1.0); // a PNG carries pixels; the size is twice the card's
        QVERIFY(inkRight(update3, 56, 100) > inkRight(first, 56, 100) + 100);
        // The panel's own look flips from light to dark without a new card.
        const QImage flip1(folder.filePath(QStringLiteral("paper-5-flip1.png")));
        const QImage flip2(folder.filePath(QStringLiteral("paper-5-flip2.png")));
        QVERIFY(lightness(flip2, middle) + 0.3 < lightness(flip1, middle));
    }

    // Told to write into a folder that is not there, or given no folder at all, each picture mode stops at once
    // with one line and status 1, makes nothing and leaves the running copy alone.
    void picturesIntoAMissingFolder_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("folderGiven");
        QTest::newRow("bubble self-test") << "--overlay-test" << true;
        QTest::newRow("snapshot") << "--snapshot" << true;
        QTest::newRow("bubble self-test without a folder") << "--overlay-test" << false;
        QTest::newRow("snapshot without a folder") << "--snapshot" << false;
    }
    void picturesIntoAMissingFolder()
    {
        QFETCH(QString, flag);
        QFETCH(bool, folderGiven);
        const QString missing = m_profile->path(QStringLiteral("no-such-folder"));
        const ModeRun run = m_profile->run(
            folderGiven ? QStringList { flag, missing } : QStringList { flag }, platform("offscreen"), 20000);
        QCOMPARE(run.status, 1);
        QCOMPARE(run.lines, QStringList());
        QCOMPARE(run.errors.filter(QStringLiteral("brevanto")),
            QStringList { folderGiven
                    ? QStringLiteral("brevanto: no folder to write the images in (make it first): ") + missing
                    : QStringLiteral("brevanto: %1 needs the folder to write the images in: brevanto %1 FOLDER")
                          .arg(flag) });
        QVERIFY(!QFileInfo::exists(missing));
    }

    void snapshot()
    {
        QTemporaryDir folder;
        const ModeRun run = m_profile->run({ QStringLiteral("--snapshot"), folder.path() }, platform("offscreen"));
        QCOMPARE(run.status, 0);
        QCOMPARE(run.lines, QStringList());

        QStringList expected;
        for (const QString state : { "bubble", "rewrite", "rewriting", "needsdownload", "selectionbar" })
            for (const QString surface : { "glass", "paper" })
                for (const QString look : { "dark", "light" })
                    expected << QStringLiteral("%1-%2-%3.png").arg(state, surface, look);
        for (int step = 1; step <= 9; ++step)
            expected << QStringLiteral("onboarding-%1.png").arg(step);
        for (const QString page : { "overview", "history", "apps" })
            for (const QString look : { "dark", "light" })
                expected << QStringLiteral("%1-%2.png").arg(page, look);
        expected.sort();
        QCOMPARE(pngs(folder.path()), expected);
        QCOMPARE(QDir(folder.path()).count(), uint(expected.size() + 2));

        // The bubble follows the look it is drawn in; the guide's pages are drawn at one and a half times.
        const QImage dark(folder.filePath(QStringLiteral("bubble-paper-dark.png")));
        const QImage light(folder.filePath(QStringLiteral("bubble-paper-light.png")));
        QCOMPARE(dark.size(), light.size());
        const QRect middle(dark.width() / 4, dark.height() / 3, 20, 6);
        QVERIFY(lightness(dark, middle) + 0.3 < lightness(light, middle));
        const QImage welcome(folder.filePath(QStringLiteral("onboarding-1.png")));
        QVERIFY(!welcome.isNull());
        QVERIFY(welcome.width() % 3 == 0 && welcome.width() >= 600);

        // The dashboard's pages are drawn at twice 760×900 on the paper of their look (under the header).
        const QImage overviewDark(folder.filePath(QStringLiteral("overview-dark.png")));
        QCOMPARE(overviewDark.size(), QSize(1520, 1800));
        QCOMPARE(overviewDark.pixelColor(4, 4).name(), QStringLiteral("#1c1c1e"));
        const QImage historyLight(folder.filePath(QStringLiteral("history-light.png")));
        QCOMPARE(historyLight.pixelColor(4, 4).name(), QStringLiteral("#f9f9fb"));
        // The history's picture is its seven newest rows from the top, 70 high over a divider each: an
        // application's icon in each (16 in, then 8), and paper where an eighth would be.
        for (int row = 0; row <= 7; ++row) {
            const QPoint icon(2 * (16 + 8 + 13), 2 * (row * 71 + 5 + 13));
            QCOMPARE(historyLight.pixelColor(icon).name() != QStringLiteral("#f9f9fb"), row < 7);
        }
    }

    // Outside the developer modes, surroundings the application can't run in end the launch with one line
    // each on standard error and status 1, before anything is written and before the running copy is asked;
    // without any folder of the user's, nothing goes to the file system's root either.
    void aBrokenEnvironmentEndsTheLaunchWithAClearWord_data()
    {
        QTest::addColumn<QStringList>("unset");
        QTest::addColumn<QString>("display"); // DISPLAY, when set to another than the session's
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("no display") << QStringList { "DISPLAY", "QT_QPA_PLATFORM" } << QString()
                                    << QStringList { "Brevanto needs an X11 display: DISPLAY is not set." };
        QTest::newRow("a display no X server answers")
            << QStringList { "QT_QPA_PLATFORM" } << ":4711"
            << QStringList { "Brevanto needs an X11 display: :4711 (DISPLAY) can't be opened." };
        QTest::newRow("no home and no folder variables")
            << QStringList { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "BREVANTO_DATA_DIR" }
            << QString()
            << QStringList {
                   "Brevanto has no folder for its preferences: neither HOME nor XDG_CONFIG_HOME is set to a full "
                   "path.",
                   "Brevanto has no folder for its history and queued events: neither HOME nor XDG_DATA_HOME is set "
                   "to a full path.",
                   "Brevanto has no folder for its debug log: neither HOME nor XDG_STATE_HOME is set to a full path.",
               };
    }
    void aBrokenEnvironmentEndsTheLaunchWithAClearWord()
    {
        QFETCH(QStringList, unset);
        QFETCH(QString, display);
        QFETCH(QStringList, errors);
        const QStringList atTheRoot { "/.config/brevanto", "/.local/share/Brevanto", "/.local/state/Brevanto" };
        QStringList before;
        for (const QString& folder : atTheRoot)
            if (QFileInfo::exists(folder))
                before << folder;
        QProcessEnvironment extra;
        if (!display.isEmpty())
            extra.insert(QStringLiteral("DISPLAY"), display);
        const ModeRun run = m_profile->run({}, extra, 60000, unset);
        QCOMPARE(run.status, 1);
        QCOMPARE(run.lines, QStringList());
        QCOMPARE(run.errors, errors);
        for (const QString& folder : atTheRoot)
            QCOMPARE(QFileInfo::exists(folder), before.contains(folder));
    }

    // The sample history has Hindi rows: a font with Devanagari glyphs must be installed.
    void devanagariFontInstalled()
    {
        QProcess fc;
        fc.start(QStringLiteral("fc-list"), { QStringLiteral(":lang=hi"), QStringLiteral("family") });
        QVERIFY(fc.waitForFinished(10000));
        QVERIFY(!fc.readAllStandardOutput().trimmed().isEmpty());
    }

private:
    std::unique_ptr<DevModeProfile> m_profile;
};

QTEST_GUILESS_MAIN(TestDevModesIntegration)
#include "test_devmodes.moc"
