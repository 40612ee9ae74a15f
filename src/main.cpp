// The composition root: builds the real backends and the application, then runs the event loop.
#include "account/account.h"
#include "account/activity.h"
#include "account/server.h"
#include "account/signin.h"
#include "account/tokenkeyring.h"
#include "bubble/overlaypanel.h"
#include "core/bundleinfo.h"
#include "core/defaults.h"
#include "core/log.h"
#include "core/scheduler.h"
#include "dashboard/dashboardwindowcontroller.h"
#include "devmodes/devmodes.h"
#include "dialogs/languagedownloader.h"
#include "dialogs/trustconsentdialog.h"
#include "dialogs/updatemessageboxes.h"
#include "history/appinfo.h"
#include "history/historystore.h"
#include "hotkeys/hotkey.h"
#include "onboarding/onboardingview.h"
#include "onboarding/onboardingwindowcontroller.h"
#include "pipeline/accessibility/ax.h"
#include "pipeline/selection/selectionwatcher.h"
#include "pipeline/translation/languages.h"
#include "pipeline/translation/translator.h"
#include "pipeline/translation/windowtranslator.h"
#include "pipeline/typing/translatecontroller.h"
#include "platform/linux/accessibility_atspi.h"
#include "platform/linux/accessibilitytrust_dbus.h"
#include "platform/linux/apertium_engine.h"
#include "platform/linux/appearance_portal.h"
#include "platform/linux/cld2_recognizer.h"
#include "platform/linux/hotkeys_x11.h"
#include "platform/linux/keysynth_xtest.h"
#include "platform/linux/loginitem_autostart.h"
#include "platform/linux/motion_portal.h"
#include "platform/linux/packagekit_installer.h"
#include "platform/linux/panelcolours_x11.h"
#include "platform/linux/pasteboard_x11.h"
#include "platform/linux/runningapps_x11.h"
#include "platform/linux/secretstore_libsecret.h"
#include "platform/linux/urlopener_desktop.h"
#include "platform/linux/windowmove_x11.h"
#include "platform/linux/windowshape_x11.h"
#include "platform/linux/workspace_x11.h"
#include "platform/linux/x11connection.h"
#include "platform/linux/x11eventmonitor.h"
#include "rewrite/rewriter.h"
#include "rewrite/rewriteserver.h"
#include "settings/appfolder.h"
#include "settings/apprules.h"
#include "settings/keychain.h"
#include "settings/settings.h"
#include "shell/aboutbox.h"
#include "shell/accountrewriteserver.h"
#include "shell/appdelegate.h"
#include "shell/environment.h"
#include "shell/mainmenubar.h"
#include "shell/quitsignals.h"
#include "shell/singleinstance.h"
#include "shell/testkeyimport.h"
#include "shell/texts.h"
#include "shell/trayicon.h"
#include "signin/signinrequiredwindow.h"
#include "state/appstate.h"
#include "state/support.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "updater/appupdater.h"

#include <QApplication>
#include <QClipboard>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QSessionManager>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace brevanto;

int main(int argc, char** argv)
{
    // A developer mode draws into files: it needs no display and shows no window, so it runs on the offscreen
    // platform unless QT_QPA_PLATFORM names one. The platform is chosen before the application object exists.
    QStringList commandLine;
    for (int i = 1; i < argc; ++i)
        commandLine << QString::fromLocal8Bit(argv[i]);
    const std::optional<DeveloperMode> mode = developerMode(commandLine);
    if (mode && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A picture mode without its folder is a mistake, not a normal launch.
    if (const auto mistake = missingFolder(commandLine)) {
        std::fprintf(stderr, "%s\n", mistake->toLocal8Bit().constData());
        return 1;
    }

    // Before the application object (which ends the process without a display) and before anything is
    // written: what the surroundings lack is said on standard error, and what the launch can't do without
    // ends it. What it can do without is also logged once the log is started.
    QStringList surroundings;
    if (!mode) {
        bool fatal = false;
        const auto displayOpens = [](const QByteArray& display) { return X11Connection(display).isOpen(); };
        for (const Environment::Finding& finding : Environment::check(displayOpens)) {
            std::fprintf(stderr, "%s\n", finding.message.toLocal8Bit().constData());
            fatal = fatal || finding.fatal;
            surroundings << finding.message;
        }
        if (fatal)
            return 1;
    }

    QApplication::setDesktopSettingsAware(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brevanto"));
    QApplication::setApplicationVersion(BundleInfo::version);
    QApplication::setDesktopFileName(BundleInfo::bundleIdentifier);
    QApplication::setWindowIcon(ui::Icons::appIcon());
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();

    // A developer mode replaces the launch before anything of the user's is touched: no running copy is
    // claimed, no preference, history, keyring item or usage event is read or written.
    if (mode)
        return runDeveloperMode(*mode);

    // One running copy: a later start hands its arguments over (a reopen, or the browser's sign-in callback)
    // and leaves. A copy that the callback starts while none runs launches normally and drops it.
    SingleInstance single(SingleInstance::defaultName());
    if (!single.start(arguments))
        return 0;

    Defaults defaults(Defaults::defaultFolder(), Defaults::appDomain);
    Migration::run(defaults, Defaults::defaultFolder());

    const bool isX11 = QGuiApplication::platformName() == QLatin1String("xcb");
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        Log::info(ShellTexts::waylandSession);

    QtScheduler scheduler;
    QNetworkAccessManager network;
    LibsecretStore secrets;
    Keychain keychain(secrets);
    PortalAppearance appearance(&Theme::apply);
    Settings settings(defaults, &appearance);
    PortalMotionPreference motion; // Reduce Motion for the bubble and every animated window

    Server server(defaults);
    Activity activity(server, scheduler, AppFolder::path());
    SignIn signIn(server, &network);
    KeychainTokens tokens(keychain);
    Account account(server, defaults, settings, &tokens, signIn, &network, scheduler);
    activity.setAccount(&account);

    DBusAccessibilityTrust trust(isX11, scheduler);
    TrustConsentDialog trustPrompt(trust);
    AutostartLoginItem loginItem(QString(), QCoreApplication::applicationFilePath());
    DesktopUrlOpener urlOpener;
    AppState state({ trust, trustPrompt, loginItem, urlOpener, activity }, Languages::fallback(), BundleInfo::version,
        Log::path());
    QObject::connect(&account, &Account::settingsChanged, &state, [&state] { state.settingsChanged(); });

    // The history file is read, sealed and written on a thread of its own.
    HistoryStore history(
        AppFolder::path(), keychain, settings, scheduler, &activity, nullptr, std::make_unique<ThreadHistoryWorker>());
    AppInfo appInfo;

    // On-device translation: one engine, recogniser, window path and installer for the whole process.
    ApertiumEngine translationEngine(scheduler);
    Cld2Recognizer languageRecognizer;
    WindowTranslator windowTranslator(translationEngine, scheduler);
    PackageKitInstaller packageInstaller;
    Translator translator(translationEngine, languageRecognizer, settings, scheduler, &windowTranslator,
        arguments.contains(QStringLiteral("--window")) ? Translator::Path::ForceWindow
                                                       : Translator::Path::AsConfigured);

    // One application ID resolver for the whole program: the running applications use it too.
    X11Workspace workspace;
    X11RunningApplications running(
        [&workspace](unsigned long window, qint64 pid) { return workspace.bundleIDForWindow(window, pid); });
    const auto appName = [&appInfo](const QString& id) { return appInfo.name(id); };
    AppRules rules(defaults, settings, activity, BundleInfo::bundleIdentifier,
        { .historyApps = [&history, &appInfo] { return historyApps(history, appInfo); },
            .running = &running,
            .displayName = appName });

    UpdateMessageBoxes updateNotifier(urlOpener);
    AppUpdater updater({ BundleInfo::updateFeedURL, BundleInfo::updatePublicKey, BundleInfo::version }, scheduler,
        activity, updateNotifier, network);

    std::unique_ptr<X11HotKeyBackend> hotKeyBackend;
    std::unique_ptr<HotKeyHandler> hotKeys;
    if (isX11) {
        hotKeyBackend = std::make_unique<X11HotKeyBackend>();
        if (hotKeyBackend->isConnected())
            hotKeys = std::make_unique<HotKeyHandler>(*hotKeyBackend, scheduler);
    }

    // The accessibility layer: every read of another application's text and every write back.
    AtspiAccessibility accessibility(&trust);
    X11Pasteboard pasteboard;
    XTestKeySynthesizer keySynthesizer;
    // Global input events and the PRIMARY selection, for the selection watcher and the writes over PRIMARY.
    X11EventMonitor eventMonitor;
    AX ax(accessibility, workspace, pasteboard, keySynthesizer, scheduler, settings,
        { .isAppEnabled = [&rules](const QString& id) { return rules.isEnabled(id); },
            .hotKeyActive = [&hotKeyBackend] { return hotKeyBackend && hotKeyBackend->isHotKeyActive(); },
            .trustPrompt = [&trustPrompt] { trustPrompt.promptForTrust(); },
            .readPrimary = [&eventMonitor](auto done) { eventMonitor.primarySelection().readText(std::move(done)); } });

    // The selection watcher and its copy probe; the typing controller starts it.
    CopySelection copySelection({ scheduler, eventMonitor, eventMonitor.primarySelection(), workspace, settings,
        [&ax] { return ax.isTrusted(); }, [&account] { return account.isActive(); },
        probeTarget(ax, accessibility, workspace, [&rules](const QString& id) { return rules.isEnabled(id); }) });

    SignInRequiredWindow signInRequired(defaults, settings, account, signIn, activity);
    QObject::connect(
        &signInRequired, &SignInRequiredWindow::settingsChanged, &state, [&state] { state.settingsChanged(); });
    signIn.setServices({ .defaults = &defaults,
        .scheduler = &scheduler,
        .keychain = &tokens,
        .usage = &activity,
        .account = &account,
        .activity = &activity,
        .browser = &urlOpener,
        .useAccount = [&history](const QString& userId) { history.useAccount(userId); } });
    QObject::connect(&signIn, &SignIn::signedOut, &state, &AppState::signedOut);
    Support support({ .usage = activity,
        .openUrl = [&urlOpener](const QUrl& url) { return urlOpener.openUrl(url); },
        .copyText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); },
        .appVersion = state.version(),
        .systemVersion = {} });
    // The dashboard's pages over the real history, rules, engine, installer and account.
    DashboardServices dashboardPages { .defaults = defaults,
        .settings = settings,
        .state = state,
        .history = history,
        .rules = rules,
        .appInfo = appInfo,
        .signIn = signIn,
        .scheduler = scheduler,
        .engine = translationEngine,
        .installer = packageInstaller,
        .support = support,
        .copyText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); },
        .accountConfigured = [&account] { return account.isConfigured(); },
        .deleteAccountData = [&account](std::function<void(bool)> done) { account.deleteServerData(std::move(done)); },
        .confirm = &confirmWithMessageBox,
        .chooseApplications = &chooseDesktopFiles };
    DashboardWindowController dashboard({ .defaults = defaults,
        .setSection = [&state](DashboardSection s) { state.setDashboardSection(s); },
        .section = [&state] { return state.dashboardSection(); },
        .reduceMotion = [&motion] { return motion.reduceMotion(); },
        .pages = &dashboardPages,
        .compositing = [&workspace] { return workspace.isCompositing(); } });
    QObject::connect(&state, &AppState::dashboardSectionChanged, &dashboard,
        [&dashboard](DashboardSection s) { dashboard.sectionChanged(s); });
    X11PanelColours panelColours; // the tray icon's caret shows on the desktop's panel, not in our windows
    TrayStatusItem statusItem(&panelColours);
    const GuideServices guideServices { .defaults = defaults,
        .settings = settings,
        .state = state,
        .signIn = signIn,
        .usage = activity,
        .scheduler = scheduler,
        .support = support,
        .engine = translationEngine,
        .installer = packageInstaller,
        .resumeAfterOnboarding = [&account] { account.resumeAfterOnboarding(); },
        .accountConfigured = [&account] { return account.isConfigured(); },
        .inTray = [&statusItem] { return statusItem.isInTray(); } };
    OnboardingWindowController onboarding({ .defaults = defaults,
        .scheduler = scheduler,
        .accountPaused = [&account] { return account.isPaused(); },
        .reduceMotion = [&motion] { return motion.reduceMotion(); },
        .makeGuide = [&guideServices](OnboardingWindowController::FinishHandler finish) -> QWidget* {
            return new OnboardingView(guideServices, OnboardingStep::Welcome, std::move(finish));
        },
        .isCompositing = [&workspace] { return workspace.isCompositing(); } });
    MainMenuBar mainMenuBar;
    QuitSignals quitSignals;

    // The typing controller: the loop over the focused field, the bubble, insert and copy.
    // The rewriter reaches the product's server through the account, which owns the token and the address.
    RewriteServerFunctions rewriteServer = accountRewriteServer(account, scheduler);
    Rewriter rewriter(scheduler, keychain, defaults, &rewriteServer);
    // The language download window that the bubble's "needs download" card opens.
    LanguageDownloader languageDownloader(packageInstaller, translationEngine, scheduler, activity,
        { .languagesDownloaded = [&state] { state.languagesDownloaded(); }, .workspace = &workspace });

    OverlayPanel overlayPanel(scheduler, &motion, OverlayPanel::Paper::Standard,
        { .isCompositing = [&workspace] { return workspace.isCompositing(); },
            .setInputRegion = &X11WindowShape::setInputRegion,
            .startQuietMove = &X11WindowMove::startQuietMove });
    OverlayBubble bubble(overlayPanel);
    TranslateController controller({
        .scheduler = scheduler,
        .settings = settings,
        .ax = ax,
        .translator = translator,
        .rewriter = &rewriter,
        .overlay = bubble,
        .copySelection = copySelection,
        .workspace = workspace,
        .pasteboard = pasteboard,
        .usage = activity,
        .isAccountActive = [&account] { return account.isActive(); },
        .needsSignIn = [&account] { return account.needsSignIn(); },
        .isAccountPaused = [&account] { return account.isPaused(); },
        .onboardingSeen = [&onboarding] { return onboarding.hasBeenSeen(); },
        .saveHistory
        = [&history](const HistoryEntry& entry, HistoryEntry::Action action) { history.save(entry, action); },
        .hotKeyActive = [&hotKeyBackend] { return hotKeyBackend && hotKeyBackend->isHotKeyActive(); },
        .holdsHotKey = [&hotKeys](quint32 id) { return hotKeys && hotKeys->holds(id); },
        .appName = appName,
        .setAppEnabled = [&rules](const QString& bundleID, bool enabled) { rules.set(bundleID, enabled); },
        .downloadLanguage
        = [&languageDownloader](const QString& from, const QString& to,
              std::function<void(bool)> completion) { languageDownloader.download(from, to, std::move(completion)); },
    });
    controller.followKeyPresses(eventMonitor);
    // The end-to-end test reads what the bubble shows, and where, from the debug log; never set in normal use.
    if (qEnvironmentVariableIsSet("BREVANTO_TEST_LOG_CARDS")) {
        // Logged once the card has settled, so that the position is where it stays.
        QObject::connect(
            &controller, &TranslateController::cardShown, &controller, [&overlayPanel](const QString& text) {
                overlayPanel.whenSettled([&overlayPanel, text] {
                    const QRect f = overlayPanel.frame();
                    Log::info(QStringLiteral("test: card %1,%2,%3,%4: %5")
                                  .arg(f.x())
                                  .arg(f.y())
                                  .arg(f.width())
                                  .arg(f.height())
                                  .arg(text));
                });
            });
    }

    AppDelegate delegate({
        .scheduler = scheduler,
        .defaults = defaults,
        .settings = settings,
        .state = state,
        .rules = rules,
        .usage = activity,
        .account = account,
        .signIn = signIn,
        .signInRequired = signInRequired,
        .dashboard = dashboard,
        .onboarding = onboarding,
        .support = support,
        .trust = trust,
        .trustPrompt = trustPrompt,
        .statusItem = statusItem,
        .workspace = &workspace,
        .hotKeys = hotKeys.get(),
        .controller = &controller,
        .updater = { .start = [&updater] { updater.start(); },
            .isAvailable = [&updater] { return updater.isAvailable(); },
            .checkForUpdates = [&updater] { updater.checkForUpdates(); } },
        // The keyring is first asked once the tray is up (the launch installs it on this same turn).
        .importTestKey
        = [&defaults, &keychain, &scheduler] { scheduler.post([&] { importTestKeyIfNeeded(defaults, keychain); }); },
        // The save asks the keyring whether it still holds the history key; its calls end before the process
        // does, so a key found missing is stored again.
        .saveHistory =
            [&history, &secrets] {
                history.save();
                secrets.finish(std::chrono::seconds(3));
            },
        .discardPendingEvents = [&activity] { activity.discardPending(); },
        .languageName = [](const QString& code) { return Languages::name(code); },
        .appName = appName,
        .installMainMenu = [&mainMenuBar](const MenuModel& menu) { mainMenuBar.install(menu); },
        .showAbout = &AboutBox::show,
        .arguments = arguments,
        .bundlePath = QCoreApplication::applicationFilePath(),
    });

    account.setReaders({ .loginItemEnabled = [&state] { return state.loginItemEnabled(); },
        .onboardingCompleted = [&onboarding] { return onboarding.hasBeenSeen(); },
        .rules = &rules,
        .activity = &activity });
    QObject::connect(&account, &Account::serverDataDeleted, &history, [&history] { history.releaseAccount(); });
    QObject::connect(
        &account, &Account::signInLost, &signInRequired, [&signInRequired] { signInRequired.pauseAndShow(); });

    QObject::connect(
        &single, &SingleInstance::messageReceived, &delegate, [&delegate, &signIn](const QStringList& arguments) {
            // The browser's way back from the sign-in page is never taken as a reopen.
            if (const auto callback = SignIn::callbackIn(arguments))
                signIn.handleCallback(*callback);
            else
                delegate.applicationShouldHandleReopen();
        });
    QObject::connect(
        &app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.applicationWillTerminate(); });
    // The desktop session asks us to save before it ends; it may still end us without a normal quit.
    QObject::connect(
        &app, &QGuiApplication::commitDataRequest, &delegate, [&delegate](QSessionManager&) { delegate.commitData(); });

    scheduler.post([&delegate, &history, &surroundings] {
        delegate.applicationDidFinishLaunching();
        for (const QString& finding : std::as_const(surroundings))
            Log::info(finding);
        // The tray is up: now the history key (which may need an unlock prompt) and the records.
        history.load();
    });
    const int status = QApplication::exec();
    // What still waits for the loop goes now, before the objects it refers to.
    scheduler.stop();
    return status;
}
