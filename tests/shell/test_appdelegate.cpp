/*
 * Drives the app delegate through launch, routing between windows, the guide, sign-out, quitting,
 * hot keys and its two menus. Each test builds a ShellFixture, puts flags into its preferences or
 * doubles, and then calls the delegate or emits a signal of the state or the controller. Results
 * are read from the journal, where order counts, from the usage events, and from shownWindow(),
 * which names the windows on screen. Work the delegate defers waits in the fixture's scheduler
 * until a test runs it, so a test can look at the moment before and after.
 */
#include "core/log.h"
#include "shell/texts.h"
#include "shellfixture.h"

#include <QTest>

using namespace brevanto;
using namespace brevanto::test;
using namespace std::chrono_literals;

class TestAppDelegate final : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_logDir.isValid());
        Log::setPathForTesting(m_logDir.filePath(QStringLiteral("debug.log")));
    }
    // Runs after every test and data row, also after a failed check. It closes the windows a test
    // left open so that the next one does not find them.
    void cleanup()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            w->close();
    }

    void launchRunsItsStepsInOrder()
    {
        ShellFixture f;
        // Set before the launch, whose queued task fetches this list; it then replaces the
        // fixture's German and English.
        f.controller.languages = { { "fr", "French" } };
        f.delegate->applicationDidFinishLaunching();
        const QStringList expected { "app.launched", "appearance", "importTestKey", "mainMenu", "statusItem",
            "updateIcon", "hotKey 1", "hotKey 2", "hotKey 3", "controller.start", "updater.start",
            "onboarding.started" };
        // An exact compare before the scheduler runs also proves that no queued task wrote a step
        // during the launch.
        QCOMPARE(f.journal.steps, expected);
        // Both start-up tasks run only once the launch has returned.
        f.scheduler.runPending();
        // The expected list has 12 steps, so the index must be above 11. A step that never came
        // gives -1 and fails as well.
        QVERIFY(f.journal.indexOf(QStringLiteral("controller.loadLanguages")) > expected.size() - 1);
        QCOMPARE(f.state.languages(), (QList<LanguageOption> { { "fr", "French" } }));

        const auto launched = f.usage.last(QStringLiteral("app.launched"));
        QCOMPARE(launched->detail.value(QStringLiteral("firstLaunch")), QStringLiteral("yes"));
        QCOMPARE(launched->detail.value(QStringLiteral("version")), QStringLiteral("1.2.3"));
        QVERIFY(launched->app.isEmpty() && !launched->chars);
        QFile log(m_logDir.filePath(QStringLiteral("debug.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("Brevanto 1.2.3 started from /opt/brevanto/brevanto"));
        QVERIFY(f.onboarding.window() && f.onboarding.window()->isVisible());
    }

    void secondLaunchIsNotTheFirstAndAnEmptyLanguageListKeepsTheFallback()
    {
        ShellFixture f;
        // A stored memberSince is what makes this a later launch.
        f.defaults.set(Keys::memberSince, 1000.0);
        f.delegate->applicationDidFinishLaunching();
        f.scheduler.runPending();
        QCOMPARE(f.usage.last(QStringLiteral("app.launched"))->detail.value(QStringLiteral("firstLaunch")),
            QStringLiteral("no"));
        // The controller's list is left empty here, so the two languages of the fixture stay.
        QCOMPARE(f.state.languages().size(), 2);
    }

    void firstChoice_data()
    {
        QTest::addColumn<bool>("guideDone");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("shown");
        // The rows show the order of the questions: an unfinished guide comes first, then the
        // pause, with the sign-in window if one is waiting, and only then the missing trust. So
        // the first row shows the guide and no prompt although trust is missing too.
        QTest::newRow("guide never finished, untrusted") << false << false << false << false << "guide";
        QTest::newRow("paused, sign-in waiting") << true << true << true << false << "signIn";
        QTest::newRow("paused, not waiting") << true << true << false << false << "guide";
        QTest::newRow("untrusted") << true << false << false << false << "trustPrompt";
        QTest::newRow("all set") << true << false << false << true << "";
    }
    void firstChoice()
    {
        QFETCH(bool, guideDone);
        QFETCH(bool, paused);
        QFETCH(bool, waiting);
        QFETCH(bool, trusted);
        QFETCH(QString, shown);
        ShellFixture f;
        f.defaults.set(Keys::onboardingDone, guideDone);
        f.defaults.set(Keys::accountPaused, paused);
        f.defaults.set(Keys::pausedForSignIn, waiting);
        f.trust.trusted = trusted;
        f.delegate->applicationDidFinishLaunching();
        // The trust prompt is a double that shows up in the journal alone, so in its row no window
        // may be visible.
        QCOMPARE(shownWindow(f), shown == QLatin1String("trustPrompt") ? QString() : shown);
        QCOMPARE(f.journal.steps.contains(QStringLiteral("trustPrompt")), shown == QLatin1String("trustPrompt"));
    }

    void routing_data()
    {
        QTest::addColumn<bool>("guideDone");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<QString>("dashboardOrGuide");
        QTest::addColumn<QString>("signIn");
        QTest::newRow("guide never finished") << false << false << false << "guide"
                                              << "guide";
        // Waiting for sign-in does not get openHistory past an unfinished guide, yet openSignIn
        // follows it at once: the first gives the guide, the second the sign-in window.
        QTest::newRow("guide never finished, waiting") << false << false << true << "guide"
                                                       << "signIn";
        QTest::newRow("paused, waiting") << true << true << true << "signIn"
                                         << "signIn";
        QTest::newRow("paused, not waiting") << true << true << false << "guide"
                                             << "guide";
        QTest::newRow("not paused") << true << false << false << "dashboard"
                                    << "guide";
        // Without the pause the waiting flag has no say in openHistory, only in openSignIn.
        QTest::newRow("not paused, waiting") << true << false << true << "dashboard"
                                             << "signIn";
    }
    void routing()
    {
        QFETCH(bool, guideDone);
        QFETCH(bool, paused);
        QFETCH(bool, waiting);
        QFETCH(QString, dashboardOrGuide);
        QFETCH(QString, signIn);
        {
            // Each entry point gets its own fixture, since a window left from the first call would
            // show up in the second result.
            ShellFixture f;
            setRoutingState(f, guideDone, paused, waiting);
            f.delegate->openHistory();
            QCOMPARE(shownWindow(f), dashboardOrGuide);
            // A page is remembered only when the dashboard is reached.
            QCOMPARE(f.state.dashboardSection() == DashboardSection::History, dashboardOrGuide == "dashboard");
            QCOMPARE(f.usage.count(QStringLiteral("onboarding.started")), dashboardOrGuide == "guide" ? 1 : 0);
        }
        {
            ShellFixture f;
            setRoutingState(f, guideDone, paused, waiting);
            f.delegate->openSignIn();
            QCOMPARE(shownWindow(f), signIn);
        }
    }

    void openDashboardRecordsTheMenuAndReopenNeedsNoSection()
    {
        ShellFixture f;
        f.finishedGuide();
        // A page picked before must survive an opening from the menu and a reopen. Without a tray,
        // the next test, a reopen goes to Overview instead.
        f.state.setDashboardSection(DashboardSection::Languages);
        f.delegate->openDashboard();
        QCOMPARE(f.usage.last(QStringLiteral("dashboard.opened"))->detail,
            (QMap<QString, QString> { { QStringLiteral("from"), QStringLiteral("menu") } }));
        QCOMPARE(f.state.dashboardSection(), DashboardSection::Languages);
        QVERIFY(f.delegate->applicationShouldHandleReopen());
        QCOMPARE(shownWindow(f), QStringLiteral("dashboard"));
    }

    // Without a tray host the status menu can't be reached: a second start (or the desktop entry) opens the
    // dashboard's Home, and the launch says in the log how to reach Brevanto.
    void withoutATrayReopenOpensHome()
    {
        ShellFixture f;
        f.finishedGuide();
        f.statusItem.inTray = false;
        f.delegate->applicationDidFinishLaunching();
        // Set to another page first, so that Overview afterwards can only come from the reopen.
        f.state.setDashboardSection(DashboardSection::Languages);
        QVERIFY(f.delegate->applicationShouldHandleReopen());
        QCOMPARE(shownWindow(f), QStringLiteral("dashboard"));
        QCOMPARE(f.state.dashboardSection(), DashboardSection::Overview);
        QFile log(m_logDir.filePath(QStringLiteral("debug.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll()).contains(QStringLiteral("start Brevanto again")));
    }

    void finishingTheGuide_data()
    {
        QTest::addColumn<bool>("openDashboard");
        QTest::addColumn<bool>("dashboardOpen");
        QTest::newRow("to the dashboard") << true << false;
        QTest::newRow("closed, no dashboard") << false << false;
        QTest::newRow("closed, dashboard open") << false << true;
    }
    void finishingTheGuide()
    {
        QFETCH(bool, openDashboard);
        QFETCH(bool, dashboardOpen);
        ShellFixture f(true);
        // The account is paused and the switch is off, so the checks at the end show that
        // finishing the guide turned both back.
        f.defaults.set(Keys::accountPaused, true);
        f.settings.setEnabled(false);
        if (dashboardOpen) {
            f.dashboard.show(DashboardSection::History);
            // With the flag off, the reopen request below is routed to the guide rather than to
            // the open dashboard.
            f.defaults.set(Keys::onboardingDone, false);
        }
        f.delegate->showOnboarding(false);
        f.delegate->applicationShouldHandleReopen(); // a second request while the guide is open
        // Each request counts as a start, also when the guide is already open: one from
        // showOnboarding and one from the reopen make 2.
        QCOMPARE(f.usage.count(QStringLiteral("onboarding.started")), 2);
        f.onboarding.complete(openDashboard);
        QCOMPARE(f.usage.count(QStringLiteral("onboarding.completed")), 1);
        QCOMPARE(f.usage.last(QStringLiteral("onboarding.completed"))->detail.value(QStringLiteral("openedDashboard")),
            openDashboard ? QStringLiteral("yes") : QStringLiteral("no"));
        // The account resumed after the guide.
        QVERIFY(!f.account.isPaused());
        QVERIFY(f.settings.enabled());
        if (openDashboard) {
            QCOMPARE(shownWindow(f), QStringLiteral("dashboard"));
            QCOMPARE(f.state.dashboardSection(), DashboardSection::Overview);
        }
    }

    void closingTheGuideWithoutFinishing_data()
    {
        QTest::addColumn<bool>("guideDone");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("reported");
        // Closing is reported as completed only for a guide that had been finished once, on an
        // account that is not paused. Each other row breaks one of the two conditions.
        QTest::newRow("seen before, not paused") << true << false << true;
        QTest::newRow("never finished") << false << false << false;
        QTest::newRow("seen before, paused") << true << true << false;
    }
    void closingTheGuideWithoutFinishing()
    {
        QFETCH(bool, guideDone);
        QFETCH(bool, paused);
        QFETCH(bool, reported);
        ShellFixture f;
        f.defaults.set(Keys::onboardingDone, guideDone);
        f.defaults.set(Keys::accountPaused, paused);
        f.delegate->showOnboarding(false);
        QVERIFY(f.onboarding.window());
        f.onboarding.window()->close();
        // The controller gives up its window during close(), so window() is null right after it
        // without the scheduler running.
        QVERIFY(!f.onboarding.window());
        QCOMPARE(f.usage.count(QStringLiteral("onboarding.completed")), reported ? 1 : 0);
        // Closing leaves the flag as it was: an unfinished guide stays unfinished and is shown
        // again when a window is next asked for.
        QCOMPARE(f.defaults.boolLenient(Keys::onboardingDone), guideDone);
    }

    void accountDeletedStartsOver()
    {
        ShellFixture f;
        f.finishedGuide();
        f.defaults.set(Keys::profileName, QStringLiteral("Ada"));
        // Name and date are stored so that their removal can be seen. Without memberSince the next
        // launch counts as a first one again.
        f.defaults.set(Keys::memberSince, 5.0);
        f.delegate->applicationDidFinishLaunching();
        f.dashboard.show();
        // Cleared so that positions in the journal count from the signal: at(1) below is the
        // second step after it.
        f.journal.steps.clear();
        emit f.state.accountDeleted();
        QVERIFY(f.account.isPaused());
        QVERIFY(f.journal.steps.contains(QStringLiteral("discardPending")));
        QVERIFY(!f.defaults.contains(Keys::profileName) && !f.defaults.contains(Keys::memberSince));
        QVERIFY(!f.defaults.boolLenient(Keys::onboardingDone));
        QVERIFY(!f.settings.enabled());
        QVERIFY(f.statusItem.dimmed);
        QCOMPARE(f.journal.steps.at(1), QStringLiteral("controller.settingsChanged"));
        // The dashboard was open, and shownWindow() lists each visible window of the three, so
        // guide alone also means the dashboard is gone.
        QCOMPARE(shownWindow(f), QStringLiteral("guide"));
    }

    void signedOutFadesTheDashboardBeforeTheGuide()
    {
        ShellFixture f;
        // The fixture skips motion by default; here the fade must run, and the scheduler's clock
        // drives it.
        f.reduceMotion = false;
        f.finishedGuide();
        f.delegate->applicationDidFinishLaunching();
        f.dashboard.show();
        emit f.state.signedOut();
        QVERIFY(!f.onboarding.window());
        // At 250 ms the fade is under way: no guide yet and the opacity below 1. At 350 ms in
        // total it must be over, with the dashboard hidden and the guide visible.
        f.scheduler.advance(250ms);
        QVERIFY(!f.onboarding.window());
        QVERIFY(f.dashboard.currentWindow()->windowOpacity() < 1.0);
        f.scheduler.advance(100ms);
        QVERIFY(f.onboarding.window() && f.onboarding.window()->isVisible());
        QVERIFY(!f.dashboard.currentWindow()->isVisible());
    }

    void quitRecordsBeforeSavingAndRunsOnce()
    {
        ShellFixture f;
        f.delegate->applicationWillTerminate();
        // The second call must add neither an event nor a save.
        f.delegate->applicationWillTerminate();
        QCOMPARE(f.journal.steps, (QStringList { "app.quit", "saveHistory" }));
        QVERIFY(f.usage.last(QStringLiteral("app.quit"))->detail.isEmpty());
    }

    void hotKeysReachTheControllerFromTheLoop()
    {
        ShellFixture f;
        f.finishedGuide();
        f.delegate->applicationDidFinishLaunching();
        // Runs the tasks queued by the launch first, so that their steps do not mix with those of
        // the keys.
        f.scheduler.runPending();
        f.journal.steps.clear();
        f.hotKeyBackend.pressId(1);
        f.hotKeyBackend.pressId(2);
        f.hotKeyBackend.pressId(3);
        // A press only queues its work. The empty journal shows that the controller is not entered
        // from the backend's callback; the next runPending() delivers the three in the order
        // pressed.
        QVERIFY(f.journal.steps.isEmpty());
        f.scheduler.runPending();
        QCOMPARE(f.journal.steps,
            (QStringList { "controller.replaceLine", "controller.copyLastTranslation", "controller.rewriteFocused" }));
    }

    // A combination another program holds is not ours: the handler the controller asks knows which keys work.
    void handlerKnowsWhichHotKeysAreHeld()
    {
        ShellFixture f;
        f.finishedGuide();
        // Must be set before the launch, which is when the keys are registered. Losing key 1 must
        // not cost 2 and 3.
        f.hotKeyBackend.heldElsewhere = { 1 };
        f.delegate->applicationDidFinishLaunching();
        QVERIFY(!f.hotKeyHandler.holds(1));
        QVERIFY(f.hotKeyHandler.holds(2));
        QVERIFY(f.hotKeyHandler.holds(3));
    }

    void callbacksReachTheController()
    {
        ShellFixture f;
        f.finishedGuide();
        f.delegate->applicationDidFinishLaunching();
        f.journal.steps.clear();
        f.state.languagesDownloaded();
        // mid(1) leaves the first entry out of the compare. The rest must be in this order: the
        // sessions are forgotten before the controller is told of the change.
        QCOMPARE(f.journal.steps.mid(1), (QStringList { "controller.forgetSessions", "controller.settingsChanged" }));
        // The first signal comes while the trust double still says true, so the state must take
        // the value the signal carries. The tooltip is checked after the double has changed too.
        emit f.controller.trustChanged(false);
        QVERIFY(!f.state.isTrusted());
        f.trust.trusted = false;
        emit f.controller.trustChanged(false);
        QCOMPARE(f.statusItem.toolTip, QStringLiteral("Brevanto needs Accessibility access"));
        emit f.controller.openAppsRequested();
        QCOMPARE(f.state.dashboardSection(), DashboardSection::Apps);
    }

    // The trust service is the one source: when the desktop switches accessibility off or on, the icon, the
    // state and the menu follow at once, with no tick of the typing loop in between.
    void iconAndMenuFollowTheTrustServiceAtOnce()
    {
        ShellFixture f;
        f.finishedGuide();
        f.delegate->applicationDidFinishLaunching();
        QVERIFY(f.statusItem.trusted);
        // setTrusted() changes the value and tells its listeners; writing to trusted, as other
        // tests do, changes it in silence.
        f.trust.setTrusted(false);
        QVERIFY(!f.state.isTrusted());
        QVERIFY(!f.statusItem.trusted);
        QCOMPARE(f.statusItem.toolTip, QStringLiteral("Brevanto needs Accessibility access"));
        QVERIFY(find(f.delegate->statusMenu(), QStringLiteral("⚠️ Grant")));
        f.trust.setTrusted(true);
        QVERIFY(f.state.isTrusted());
        QVERIFY(f.statusItem.trusted);
        QVERIFY(!find(f.delegate->statusMenu(), QStringLiteral("⚠️ Grant")));
    }

    void signInNeededPausesOrRoutes()
    {
        ShellFixture f(true);
        f.finishedGuide();
        f.delegate->applicationDidFinishLaunching();
        // The account is not paused yet, so this signal pauses it, turns the switch off and opens
        // the sign-in window.
        emit f.controller.signInNeeded();
        QVERIFY(f.account.isPaused());
        QVERIFY(f.signInRequired.isWaiting());
        QVERIFY(!f.settings.enabled());
        QCOMPARE(f.usage.count(QStringLiteral("sign_in_required.shown")), 1);
        QCOMPARE(shownWindow(f), QStringLiteral("signIn"));
        // Already paused: the routing, not a second pause.
        emit f.controller.signInNeeded();
        QCOMPARE(f.usage.count(QStringLiteral("sign_in_required.shown")), 1);
    }

    // ---- Status menu ------------------------------------------------------------------------------------

    void normalMenuRows_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("updates");
        QTest::addColumn<QStringList>("rows");
        const QStringList head { "Open Brevanto…", "-", "Translate While Typing", "Show Actions When Selecting Text",
            "Turn Off in Text Editor", "Choose Apps…", "-", "Theme: Light", "-", "Translate To: English",
            "Translate From: Auto-detect", "Download Languages…", "Translation History…", "-",
            "Replace Line with Translation", "Copy Last Translation", "Rewrite Selection or Line", "-" };
        const QStringList tail { "Welcome Guide…", "Help", "About Brevanto" };
        QTest::newRow("trusted") << true << false << (head + tail + QStringList { "Quit Brevanto" });
        // Each flag adds to one place: missing trust puts a row and a separator between head and
        // tail, and available updates put one row just before Quit Brevanto.
        QTest::newRow("untrusted, updates") << false << true
                                            << (head + QStringList { "⚠️ Grant Accessibility Access…", "-" }
                                                   + tail + QStringList { "Check for Updates…", "Quit Brevanto" });
    }
    void normalMenuRows()
    {
        QFETCH(bool, trusted);
        QFETCH(bool, updates);
        QFETCH(QStringList, rows);
        ShellFixture f;
        f.trust.trusted = trusted;
        f.updatesAvailable = updates;
        f.settings.setTarget(QStringLiteral("en"));
        f.settings.setSource(QStringLiteral("auto"));
        // The name is empty on purpose, so Text Editor has to come from the appName callback.
        f.workspace.front = RunningApp { 42, QStringLiteral("org.gnome.gedit"), QString() };
        // No launch is needed first: the menu is made from the state, settings and services as
        // they are at the call.
        const MenuModel menu = f.delegate->statusMenu();
        QCOMPARE(titles(menu), rows);
        QCOMPARE(find(menu, "Open Brevanto")->shortcut, QKeySequence(QStringLiteral("Ctrl+,")));
        QCOMPARE(find(menu, "Replace Line")->shortcut, QKeySequence(QStringLiteral("Ctrl+Alt+T")));
        QCOMPARE(find(menu, "Copy Last")->shortcut, QKeySequence(QStringLiteral("Ctrl+Alt+C")));
        QCOMPARE(find(menu, "Rewrite Selection")->shortcut, QKeySequence(QStringLiteral("Ctrl+Alt+R")));
        QCOMPARE(find(menu, "Translate While Typing")->checked, std::optional<bool>(true));
        QCOMPARE(find(menu, "Show Actions")->checked, std::optional<bool>(true));
        QCOMPARE(titles(find(menu, "Help")->submenu).first(), QStringLiteral("Brevanto Help…"));
    }

    void pausedMenuWithServer_data()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("server") << true;
        QTest::newRow("no server") << false;
    }
    void pausedMenuWithServer()
    {
        QFETCH(bool, server);
        ShellFixture f(server);
        f.defaults.set(Keys::accountPaused, true);
        const MenuModel menu = f.delegate->statusMenu();
        // Without a server there is nothing to sign in to, so the pause flag does not shorten the
        // menu.
        if (!server) {
            QCOMPARE(menu.first().title, QStringLiteral("Open Brevanto…"));
            return;
        }
        QCOMPARE(titles(menu),
            (QStringList { "Sign in to start Brevanto…", "Brevanto is paused until you sign in", "-", "Help",
                "About Brevanto", "Quit Brevanto" }));
        QVERIFY(!menu.at(1).enabled);
        QCOMPARE(menu.first().action, QStringLiteral("openSignIn"));
        // While paused, Help starts with the support address; the normal menu starts it with the
        // help page.
        QCOMPARE(titles(menu.at(3).submenu).first(), QStringLiteral("Email support@brevanto.app…"));
    }

    void frontAppRow_data()
    {
        QTest::addColumn<bool>("ours"); // the process is this one
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("named") << false << "org.kde.kate"
                               << "Kate"
                               << "Turn Off in Kate";
        QTest::newRow("name from the app table") << false << "org.gnome.gedit"
                                                 << ""
                                                 << "Turn Off in Text Editor";
        QTest::newRow("ourselves") << true << "com.brevanto.app"
                                   << "Brevanto"
                                   << "";
        // Started without the desktop entry, the window class or the executable's name is all the ID there is.
        QTest::newRow("ourselves by window class") << true << "Brevanto"
                                                   << "Brevanto"
                                                   << "";
        QTest::newRow("ourselves by executable") << true << "brevanto"
                                                 << ""
                                                 << "";
        // The process ID decides, not the name: brevanto under this process gets no row, the same
        // ID under process 7 gets one.
        QTest::newRow("another process of the same name") << false << "brevanto"
                                                          << ""
                                                          << "Turn Off in brevanto";
        QTest::newRow("ignored terminal") << false << "org.gnome.Terminal"
                                          << "Terminal"
                                          << "";
        // Rules are kept by ID, so a program with a name but no ID has nothing to switch.
        QTest::newRow("no id") << false << ""
                               << "Something"
                               << "";
    }
    void frontAppRow()
    {
        QFETCH(bool, ours);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, title);
        ShellFixture f;
        f.workspace.front = RunningApp { ours ? QCoreApplication::applicationPid() : 7, id, name };
        const MenuModel menu = f.delegate->statusMenu();
        // The prefix stops at the O so that it finds both Turn Off and Turn On.
        const auto row = find(menu, QStringLiteral("Turn O"));
        // The null string of a missing row compares equal to the empty title.
        QCOMPARE(row ? row->title : QString(), title);
    }

    void turningTheFrontAppBackOn()
    {
        ShellFixture f;
        f.workspace.front = RunningApp { 7, QStringLiteral("org.kde.kate"), QStringLiteral("Kate") };
        f.rules.set(QStringLiteral("org.kde.kate"), false);
        const auto row = find(f.delegate->statusMenu(), QStringLiteral("Turn O"));
        QCOMPARE(row->title, QStringLiteral("Turn On in Kate"));
        // The row keeps the ID beside the readable title, since the rules know programs by ID.
        QCOMPARE(row->represented, QStringLiteral("org.kde.kate"));
        // This runs on the copy made by find(), after the menu itself is gone.
        row->run();
        QVERIFY(f.rules.isEnabled(QStringLiteral("org.kde.kate")));
        QCOMPARE(f.usage.events.back().name, QStringLiteral("app.turned_on"));
    }

    void themeSubmenuAppliesAtOnce()
    {
        ShellFixture f;
        f.delegate->applicationDidFinishLaunching();
        f.journal.steps.clear();
        const auto theme = find(f.delegate->statusMenu(), QStringLiteral("Theme: "));
        QCOMPARE(titles(theme->submenu), (QStringList { "Light", "Dark", "Match system" }));
        QCOMPARE(theme->submenu.at(0).checked, std::optional<bool>(true));
        // One look of three: radio items.
        QVERIFY(std::all_of(
            theme->submenu.begin(), theme->submenu.end(), [](const MenuItem& i) { return i.oneOfSeveral; }));
        theme->submenu.at(1).run();
        QCOMPARE(f.settings.appearance(), AppearanceMode::Dark);
        QCOMPARE(f.appearance.applied.last(), AppearanceBackend::Scheme::Dark);
        // The look has no effect on translating, so the controller must not be told.
        QVERIFY(!f.journal.steps.contains(QStringLiteral("controller.settingsChanged")));
        QCOMPARE(find(f.delegate->statusMenu(), QStringLiteral("Theme: "))->title, QStringLiteral("Theme: Dark"));
        // An unknown name is ignored and dark stays, unlike an unknown stored value, which reads
        // as light.
        f.delegate->pickAppearance(QStringLiteral("sepia"));
        QCOMPARE(f.settings.appearance(), AppearanceMode::Dark);
    }

    void languageSubmenus()
    {
        ShellFixture f;
        f.delegate->applicationDidFinishLaunching();
        f.settings.setSource(QStringLiteral("auto"));
        // This code is not among the two languages, so no row of Translate To may be checked.
        f.settings.setTarget(QStringLiteral("xx"));
        MenuModel menu = f.delegate->statusMenu();
        const auto from = find(menu, QStringLiteral("Translate From"));
        QCOMPARE(titles(from->submenu), (QStringList { "Detect Automatically", "-", "German", "English" }));
        QCOMPARE(from->submenu.at(0).checked, std::optional<bool>(true));
        const auto to = find(menu, QStringLiteral("Translate To"));
        QCOMPARE(titles(to->submenu), (QStringList { "German", "English" }));
        // Reading checked directly works because this submenu has no separator and each language
        // row carries a value.
        QVERIFY(std::none_of(to->submenu.begin(), to->submenu.end(), [](const MenuItem& i) { return *i.checked; }));
        // One language of several, automatic detection included: radio items; the switches stay check items.
        for (const MenuItem& row : from->submenu + to->submenu)
            QCOMPARE(row.oneOfSeveral, !row.isSeparator());
        QVERIFY(!find(menu, QStringLiteral("Translate While Typing"))->oneOfSeveral);
        f.journal.steps.clear();
        // Row 2 is German: detection is row 0 and the separator row 1.
        from->submenu.at(2).run();
        QCOMPARE(f.settings.source(), QStringLiteral("de"));
        // Exactly two steps: the controller hears of the new language before the icon is updated.
        // The menu fetched earlier is a snapshot, so it is built again for the new title.
        QCOMPARE(f.journal.steps, (QStringList { "controller.settingsChanged", "updateIcon" }));
        menu = f.delegate->statusMenu();
        QCOMPARE(find(menu, QStringLiteral("Translate From"))->title, QStringLiteral("Translate From: German"));
    }

    void toggles()
    {
        ShellFixture f;
        f.finishedGuide();
        f.delegate->applicationDidFinishLaunching();
        QVERIFY(!f.statusItem.dimmed);
        find(f.delegate->statusMenu(), QStringLiteral("Translate While Typing"))->run();
        QVERIFY(!f.settings.enabled());
        QVERIFY(f.statusItem.dimmed);
        // Dimmed by the switch alone: trust is there, so the tooltip stays the plain name rather
        // than asking for access.
        QCOMPARE(f.statusItem.toolTip, QStringLiteral("Brevanto"));
        QCOMPARE(find(f.delegate->statusMenu(), QStringLiteral("Translate While Typing"))->checked,
            std::optional<bool>(false));
        find(f.delegate->statusMenu(), QStringLiteral("Show Actions"))->run();
        QVERIFY(!f.settings.selectionActions());
    }

    void iconIsDimmedWhileTheAccountCannotRun()
    {
        ShellFixture f(true); // a server and nobody signed in
        f.finishedGuide();
        f.delegate->applicationDidFinishLaunching();
        // The switch is still on, so the dimming cannot come from it; the account is the reason.
        QVERIFY(f.settings.enabled());
        QVERIFY(f.statusItem.dimmed);
    }

    void mainMenu()
    {
        ShellFixture f;
        // The pause flag is set to show that it removes nothing from this menu.
        f.defaults.set(Keys::accountPaused, true);
        const MenuModel menu = f.delegate->makeMainMenu();
        QCOMPARE(titles(menu), (QStringList { "Brevanto", "Edit", "Window", "Help" }));
        QCOMPARE(titles(menu.at(0).submenu),
            (QStringList { "About Brevanto", "-", "Settings…", "-", "Hide Brevanto", "Quit Brevanto" }));
        QCOMPARE(titles(menu.at(1).submenu),
            (QStringList { "Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All", "-", "Find" }));
        QCOMPARE(titles(menu.at(2).submenu), (QStringList { "Close", "Minimize" }));
        // The main menu's Help always offers the help page.
        QCOMPARE(menu.at(3).submenu.first().title, QStringLiteral("Brevanto Help…"));
    }

private:
    static void setRoutingState(ShellFixture& f, bool guideDone, bool paused, bool waiting)
    {
        // Written straight to the preferences, past Account and the sign-in window, so that every
        // combination can be tried, such as waiting without a pause.
        f.defaults.set(Keys::onboardingDone, guideDone);
        f.defaults.set(Keys::accountPaused, paused);
        f.defaults.set(Keys::pausedForSignIn, waiting);
    }
    static QString shownWindow(ShellFixture& f)
    {
        // Each visible window adds its name, so two at once give guide,dashboard and fail a
        // compare with one name; no window gives an empty string. The trust prompt is not among
        // them.
        QStringList shown;
        if (f.onboarding.window() && f.onboarding.window()->isVisible())
            shown << QStringLiteral("guide");
        if (f.signInRequired.window() && f.signInRequired.window()->isVisible())
            shown << QStringLiteral("signIn");
        if (f.dashboard.currentWindow() && f.dashboard.currentWindow()->isVisible())
            shown << QStringLiteral("dashboard");
        return shown.join(QLatin1Char(','));
    }

    // One directory for the whole class, deleted with the test object. The log checks search the
    // file for a text instead of comparing all of it.
    QTemporaryDir m_logDir;
};

// QTEST_MAIN creates the QApplication that the real windows here need; the settings tests get by
// with a main that has no GUI.
QTEST_MAIN(TestAppDelegate)
#include "test_appdelegate.moc"
