// The composition root: builds the real backends and the application, then runs the event loop.
#include "account/account.h"
#include "account/activity.h"
#include "account/server.h"
#include "account/signin.h"
#include "account/signinrequiredwindow.h"
#include "app/activationpolicy.h"
#include "app/appfolder.h"
#include "app/apprules.h"
#include "app/appstate.h"
#include "app/appupdater.h"
#include "app/bundleinfo.h"
#include "app/hotkey.h"
#include "app/keychain.h"
#include "app/settings.h"
#include "app/trustprompt.h"
#include "core/defaults.h"
#include "core/log.h"
#include "core/scheduler.h"
#include "bubble/overlaypanel.h"
#include "dashboard/dashboardwindowcontroller.h"
#include "dashboard/support.h"
#include "history/appinfo.h"
#include "history/historystore.h"
#include "onboarding/onboardingwindowcontroller.h"
#include "pipeline/ax.h"
#include "pipeline/languagedownloader.h"
#include "platform/linux/packagekit_installer.h"
#include "pipeline/languages.h"
#include "pipeline/selectionwatcher.h"
#include "pipeline/translatecontroller.h"
#include "pipeline/translator.h"
#include "pipeline/windowtranslator.h"
#include "platform/linux/accessibility_atspi.h"
#include "platform/linux/accessibilitytrust_dbus.h"
#include "platform/linux/apertium_engine.h"
#include "platform/linux/appearance_portal.h"
#include "platform/linux/cld2_recognizer.h"
#include "platform/linux/hotkeys_x11.h"
#include "platform/linux/keysynth_xtest.h"
#include "platform/linux/loginitem_autostart.h"
#include "platform/linux/runningapps_x11.h"
#include "platform/linux/motion_portal.h"
#include "platform/linux/secretstore_libsecret.h"
#include "platform/linux/urlopener_desktop.h"
#include "platform/linux/workspace_x11.h"
#include "platform/linux/x11eventmonitor.h"
#include "shell/appdelegate.h"
#include "shell/quitsignals.h"
#include "shell/singleinstance.h"
#include "shell/testkeyimport.h"
#include "shell/texts.h"
#include "shell/trayicon.h"
#include "rewrite/rewriter.h"

#include <QApplication>
#include <QClipboard>
#include <QCollator>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QSessionManager>

#include <algorithm>

using namespace brevanto;

namespace {

// The rows shown until the translator's own list is loaded.
QList<LanguageOption> fallbackLanguages()
{
    static const char* const codes[] = {"ar", "de", "en", "es", "fr", "hi", "id", "it", "ja", "ko",
                                        "nl", "pl", "pt", "ru", "th", "tr", "uk", "vi", "zh"};
    QList<LanguageOption> rows;
    const QLocale user;
    for (const char* code : codes) {
        const QLocale language{QString::fromLatin1(code)};
        QString name = QLocale::languageToString(language.language());
        rows.push_back({QString::fromLatin1(code), name});
    }
    QCollator collator(user);
    std::sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) { return collator.compare(a.name, b.name) < 0; });
    return rows;
}

void showAboutPanel()
{
    auto* box = new QMessageBox(QMessageBox::NoIcon, ShellTexts::aboutBrevanto,
                                QStringLiteral("<b>Brevanto</b><br>%1<br><br><small>%2</small>")
                                    .arg(BundleInfo::version.toHtmlEscaped(), ShellTexts::aboutCredits.toHtmlEscaped()));
    box->setIconPixmap(TrayStatusItem::menuBarIcon().pixmap(QSize(54, 48)));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    box->raise();
    box->activateWindow();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication::setDesktopSettingsAware(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brevanto"));
    QApplication::setApplicationVersion(BundleInfo::version);
    QApplication::setDesktopFileName(BundleInfo::bundleIdentifier);
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();

    // One running copy: a later start hands its arguments over (a reopen) and leaves.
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
    PortalAppearance appearance;
    Settings settings(defaults, &appearance);
    ActivationPolicy policy;

    Server server(defaults);
    Activity activity(server, scheduler, AppFolder::path());
    SignIn signIn(server, &network);
    Account account(server, defaults, settings, &keychain, signIn, &network);

    DBusAccessibilityTrust trust(isX11);
    TrustConsentDialog trustPrompt(trust);
    AutostartLoginItem loginItem(QString(), QCoreApplication::applicationFilePath());
    DesktopUrlOpener urlOpener;
    AppState state({trust, trustPrompt, loginItem, urlOpener, activity}, fallbackLanguages(), BundleInfo::version,
                   Log::path());
    account.setSettingsChanged([&state] { state.settingsChanged(); });

    X11RunningApplications running;
    AppRules rules(defaults, settings, activity, BundleInfo::bundleIdentifier, {.running = &running});

    UpdateMessageBoxes updateNotifier;
    AppUpdater updater({BundleInfo::updateFeedURL, BundleInfo::updatePublicKey, BundleInfo::version}, scheduler,
                       activity, updateNotifier, network);

    std::unique_ptr<X11HotKeyBackend> hotKeyBackend;
    std::unique_ptr<HotKeyHandler> hotKeys;
    if (isX11) {
        hotKeyBackend = std::make_unique<X11HotKeyBackend>();
        if (hotKeyBackend->isConnected())
            hotKeys = std::make_unique<HotKeyHandler>(*hotKeyBackend, scheduler);
    }

    SignInRequiredWindow signInRequired(defaults, settings, account, signIn, activity, policy);
    signInRequired.setSettingsChanged([&state] { state.settingsChanged(); });
    DashboardWindowController dashboard({.defaults = defaults,
                                         .policy = policy,
                                         .setSection = [&state](DashboardSection s) { state.setDashboardSection(s); },
                                         .section = [&state] { return state.dashboardSection(); },
                                         .reduceMotion = [] { return false; }});
    QObject::connect(&state, &AppState::dashboardSectionChanged, &dashboard,
                     [&dashboard](DashboardSection s) { dashboard.sectionChanged(s); });
    OnboardingWindowController onboarding({.defaults = defaults,
                                           .policy = policy,
                                           .scheduler = scheduler,
                                           .accountPaused = [&account] { return account.isPaused(); },
                                           .reduceMotion = [] { return false; }});
    Support support({.usage = activity,
                     .openUrl = [&urlOpener](const QUrl& url) { return urlOpener.openUrl(url); },
                     .copyText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); },
                     .appVersion = state.version(),
                     .systemVersion = {}});
    TrayStatusItem statusItem;
    std::unique_ptr<QMenuBar> mainMenuBar;
    QuitSignals quitSignals;

    // The typing pipeline: the desktop backends, the accessibility layer, the translator, the bubble, the
    // selection watcher and the history, all handed to the one typing controller.
    AtspiAccessibility accessibility;
    X11Workspace workspace;
    QtPasteboard pasteboard;
    XTestKeySynthesizer keySynthesizer;
    AX ax(accessibility, workspace, pasteboard, keySynthesizer, scheduler, settings,
          [&rules](const QString& bundleID) { return rules.isEnabled(bundleID); },
          // A synthetic paste waits while one of our hot keys is still held (the grab would take it).
          [&hotKeyBackend] { return hotKeyBackend && hotKeyBackend->isHotKeyActive(); });
    PortalMotionPreference motion; // Reduce Motion for the bubble and every animated window

    X11EventMonitor eventMonitor;
    CopySelection copySelection({scheduler, eventMonitor, eventMonitor.primarySelection(), workspace, settings,
                                 [&ax] { return ax.isTrusted(); }, [&account] { return account.isActive(); },
                                 probeTarget(ax, accessibility, workspace,
                                             [&rules](const QString& id) { return rules.isEnabled(id); })});

    ApertiumEngine engine(scheduler);
    Cld2Recognizer recognizer;
    WindowTranslator windowTranslator(engine, scheduler);
    Translator translator(engine, recognizer, settings, scheduler, &windowTranslator);
    Rewriter rewriter(scheduler, keychain, defaults);

    HistoryStore history(AppFolder::path(), keychain, settings, scheduler, &activity);
    AppInfo appInfo;

    // The language download window that the bubble's "needs download" card opens.
    PackageKitInstaller packageInstaller;
    LanguageDownloader languageDownloader(
        packageInstaller, engine, scheduler, activity,
        {.languagesDownloaded = [&state] { state.languagesDownloaded(); },
         .frontmostApplication = [&workspace] { return workspace.frontmostApplication(); },
         .activateApplication = {},
         .setActivationPolicyRegular = [&policy](bool regular) {
             if (regular)
                 policy.setPolicy(ActivationPolicy::Regular);
             else
                 policy.returnToAccessoryUnlessWindowsRemain();
         }});

    OverlayPanel overlayPanel(scheduler, defaults, &motion);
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
        .saveHistory = [&history](const HistoryEntry& entry,
                                  HistoryEntry::Action action) { history.save(entry, action); },
        .appName = [&appInfo](const QString& bundleID) { return appInfo.name(bundleID); },
        .setAppEnabled = [&rules](const QString& bundleID, bool enabled) { rules.set(bundleID, enabled); },
        .downloadLanguage = [&languageDownloader](const QString& from, const QString& to,
                                                  std::function<void(bool)> completion) {
            languageDownloader.download(from, to, std::move(completion));
        },
    });

    // The typing pipeline and the history store are not part of this build yet: no controller, no history.
    AppDelegate* delegatePtr = nullptr;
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
        .policy = policy,
        .trust = trust,
        .trustPrompt = trustPrompt,
        .statusItem = statusItem,
        .workspace = &workspace,
        .hotKeys = hotKeys.get(),
        .controller = &controller,
        .updater = {.start = [&updater] { updater.start(); },
                    .isAvailable = [&updater] { return updater.isAvailable(); },
                    .checkForUpdates = [&updater] { updater.checkForUpdates(); }},
        .devModes = AppDelegate::DeveloperModes::real(dashboard),
        .importTestKey = [&defaults, &keychain] { importTestKeyIfNeeded(defaults, keychain); },
        .saveHistory = [&history] { history.save(); },
        .languageName = [](const QString& code) { return Languages::name(code); },
        .appName = [&appInfo](const QString& bundleID) { return appInfo.name(bundleID); },
        .installMainMenu = [&mainMenuBar, &delegatePtr] {
            // Desktops with a global menu bar pick up a menu bar without a parent.
            mainMenuBar = std::make_unique<QMenuBar>();
            for (const MenuItem& top : delegatePtr->mainMenu()) {
                QMenu* menu = mainMenuBar->addMenu(top.title);
                populateMenu(*menu, top.submenu);
            }
        },
        .showAbout = &showAboutPanel,
        .arguments = arguments,
        .bundlePath = QCoreApplication::applicationFilePath(),
    });
    delegatePtr = &delegate;

    QObject::connect(&single, &SingleInstance::messageReceived, &delegate,
                     [&delegate](const QStringList&) { delegate.applicationShouldHandleReopen(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.applicationWillTerminate(); });
    // The desktop session asks us to save before it ends; it may still end us without a normal quit.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate, [&delegate](QSessionManager&) {
        delegate.commitData();
    });

    scheduler.post([&delegate] { delegate.applicationDidFinishLaunching(); });
    return QApplication::exec();
}
