#pragma once

#include "account/account.h"
#include "account/signin.h"
#include "core/defaults.h"
#include "core/scheduler.h"
#include "core/usageevents.h"
#include "dashboard/dashboardwindowcontroller.h"
#include "hotkeys/hotkey.h"
#include "onboarding/onboardingwindowcontroller.h"
#include "pipeline/typing/typingcontroller.h"
#include "platform/accessibilitytrust.h"
#include "platform/workspace.h"
#include "settings/apprules.h"
#include "settings/settings.h"
#include "shell/statusitem.h"
#include "signin/signinrequiredwindow.h"
#include "state/appstate.h"
#include "state/menumodel.h"
#include "state/support.h"
#include "state/trustprompt.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brevanto {

// The application's life: launch steps, window routing, status item and menus, quit.
// Built once by the composition root; every shared object is handed in.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    // The update service as the delegate sees it.
    struct Updater {
        std::function<void()> start;
        std::function<bool()> isAvailable;
        std::function<void()> checkForUpdates;
    };
    struct Services {
        Scheduler& scheduler;
        Defaults& defaults;
        Settings& settings;
        AppState& state;
        AppRules& rules;
        UsageRecorder& usage;
        Account& account;
        SignIn& signIn;
        SignInRequiredWindow& signInRequired;
        DashboardWindowController& dashboard;
        OnboardingWindowController& onboarding;
        Support& support;
        AccessibilityTrust& trust;
        TrustPrompt& trustPrompt;
        StatusItem& statusItem;
        Workspace* workspace = nullptr; // the frontmost application; none leaves the row out
        HotKeyHandler* hotKeys = nullptr; // none: no global hot keys in this session
        TypingController* controller = nullptr; // none until the typing pipeline exists
        Updater updater;
        std::function<void()> importTestKey; // moves a test key from the preferences
        std::function<void()> saveHistory; // writes the history at once
        std::function<void()> discardPendingEvents; // empties the usage-event queue
        std::function<QString(const QString&)> languageName; // display name of a language code
        std::function<QString(const QString&)> appName; // display name of an application ID
        std::function<void(const MenuModel&)> installMainMenu; // puts the main menu on the menu bar
        std::function<void()> showAbout;
        QStringList arguments;
        QString bundlePath;
    };

    explicit AppDelegate(Services services, QObject* parent = nullptr);

    // Application delegate
    void applicationDidFinishLaunching();
    bool applicationShouldHandleReopen();
    void applicationWillTerminate();
    // Saves what the quit would save, without quitting (the desktop session asks before it ends).
    void commitData();

    // Routing
    void showDashboardOrGuide(std::optional<DashboardSection> section = std::nullopt);
    void openSignIn();
    void showOnboarding(bool fadeIn);
    void startOverAfterAccountDeleted();
    void openDashboard();
    void openHistory() { showDashboardOrGuide(DashboardSection::History); }
    void openLanguages() { showDashboardOrGuide(DashboardSection::Languages); }
    void openApps() { showDashboardOrGuide(DashboardSection::Apps); }
    void openSettings() { showDashboardOrGuide(DashboardSection::Settings); }
    void openHelp() { showDashboardOrGuide(DashboardSection::Help); }
    void openOnboarding() { showOnboarding(false); }

    // Status item and menus
    void updateIcon();
    [[nodiscard]] MenuModel statusMenu();
    void addHelpAboutQuit(MenuModel& menu);
    [[nodiscard]] MenuItem languageMenu(
        const QString& title, const QString& current, bool includeAuto, std::function<void(const QString&)> action);
    [[nodiscard]] MenuModel makeMainMenu();
    [[nodiscard]] const MenuModel& mainMenu() const { return m_mainMenu; }

    // Menu actions
    void toggleEnabled();
    void toggleSelectionActions();
    void toggleFrontApp(const QString& bundleID);
    void pickAppearance(const QString& rawValue);
    void pickTarget(const QString& code);
    void pickSource(const QString& code);
    void replaceLine();
    void copyTranslation();
    void rewriteFocused();
    void grantAccess();
    void checkForUpdates();
    void showAbout();

private:
    void recordLaunch();
    void installMenus();
    void registerHotKeys();
    void showFirstWindow();
    void wireCallbacks();
    void wireControllerCallbacks();
    void wireStateCallbacks();
    [[nodiscard]] MenuModel pausedStatusMenu();
    void addSwitchItems(MenuModel& menu);
    [[nodiscard]] std::optional<MenuItem> frontAppItem();
    [[nodiscard]] MenuItem themeMenu();
    void addLanguageItems(MenuModel& menu);
    void addShortcutItems(MenuModel& menu);
    [[nodiscard]] MenuModel applicationMenu();
    [[nodiscard]] static MenuModel editMenu();
    [[nodiscard]] static MenuModel windowMenu();
    void onboardingFinished(bool openedDashboard);
    [[nodiscard]] QString languageDisplayName(const QString& code) const;

    Services m_services;
    bool m_statusItemInstalled = false;
    bool m_terminated = false;
    std::vector<std::unique_ptr<HotKey>> m_hotKeys;
    MenuModel m_mainMenu;
};

} // namespace brevanto
