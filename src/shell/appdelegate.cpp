#include "shell/appdelegate.h"

#include "core/bundleinfo.h"
#include "core/log.h"
#include "core/task.h"
#include "settings/keys.h"
#include "shell/texts.h"

#include <QApplication>
#include <QKeySequence>
#include <QLocale>

namespace brevanto {

namespace {

const QKeySequence commandComma(QStringLiteral("Ctrl+,"));

MenuItem actionItem(
    const QString& title, const QString& action, std::function<void()> run, const QKeySequence& shortcut = {})
{
    MenuItem item;
    item.title = title;
    item.action = action;
    item.run = std::move(run);
    item.shortcut = shortcut.toString(QKeySequence::PortableText);
    return item;
}

// A menu action that calls the delegate while it still exists.
std::function<void()> whileAlive(QPointer<AppDelegate> self, void (AppDelegate::*fn)())
{
    return [self, fn] {
        if (self)
            (self.data()->*fn)();
    };
}

MenuItem submenu(const QString& title, MenuModel items)
{
    MenuItem item;
    item.title = title;
    item.opensSubmenu = true;
    item.submenu = std::move(items);
    return item;
}

// A standard editing command, sent to whichever of our widgets has the focus.
std::function<void()> toFocus(const char* method)
{
    return [method] {
        if (QWidget* w = QApplication::focusWidget())
            QMetaObject::invokeMethod(w, method);
    };
}

// A window command, applied to the active window.
std::function<void()> toWindow(void (QWidget::*fn)())
{
    return [fn] {
        if (QWidget* w = QApplication::activeWindow())
            (w->*fn)();
    };
}

Task providerTask(QPointer<AppDelegate> self, SignIn* signIn, SignInRequiredWindow* window)
{
    auto refreshed = awaitCallback<bool>(
        [signIn](std::function<void(bool)> done) { signIn->refreshProviders([done] { done(true); }); });
    co_await refreshed;
    if (self && window->isNeeded() && !window->isWaiting())
        window->pauseAndShow();
}

Task languageTask(QPointer<AppDelegate> self, TypingController* controller, AppState* state)
{
    auto loaded = awaitCallback<QList<LanguageOption>>(
        [controller](std::function<void(QList<LanguageOption>)> done) { controller->loadSupportedLanguages(done); });
    const auto rows = co_await loaded;
    if (self && !rows.isEmpty())
        state->setLanguages(rows);
}

Task profileTask(Account* account)
{
    auto synced = awaitCallback<bool>(
        [account](std::function<void(bool)> done) { account->syncProfile([done] { done(true); }); });
    co_await synced;
}

} // namespace

AppDelegate::AppDelegate(Services services, QObject* parent) : QObject(parent), m_services(std::move(services))
{ }

// ---- Launch, reopen, quit ------------------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching()
{
    recordLaunch();
    // The chosen look, and the test key when one is handed over.
    m_services.settings.applyAppearance();
    if (m_services.importTestKey)
        m_services.importTestKey();
    installMenus();
    registerHotKeys();
    // What the controller and the app state announce, then the controller, the account and the updater.
    wireCallbacks();
    if (m_services.controller)
        m_services.controller->start();
    m_services.account.start();
    if (m_services.updater.start)
        m_services.updater.start();
    // Sign-in providers and the language check run once the launch has returned.
    QPointer<AppDelegate> self(this);
    start(m_services.scheduler, providerTask(self, &m_services.signIn, &m_services.signInRequired));
    if (m_services.controller)
        start(m_services.scheduler, languageTask(self, m_services.controller, &m_services.state));
    showFirstWindow();
}

// The log first, so that everything after it is written down; the first launch is remembered and every launch
// counted.
void AppDelegate::recordLaunch()
{
    Log::start();
    Log::info(QStringLiteral("Brevanto ") + m_services.state.version() + QStringLiteral(" started from ")
        + m_services.bundlePath);
    const bool firstLaunch = m_services.settings.registerFirstLaunch();
    m_services.usage.record({ .name = QStringLiteral("app.launched"),
        .detail = { { QStringLiteral("firstLaunch"), firstLaunch ? QStringLiteral("yes") : QStringLiteral("no") },
            { QStringLiteral("version"), m_services.state.version() } } });
}

// The menu bar's menu, and the tray icon with its menu, built afresh each time it opens.
void AppDelegate::installMenus()
{
    m_mainMenu = makeMainMenu();
    if (m_services.installMainMenu)
        m_services.installMainMenu(m_mainMenu);
    QPointer<AppDelegate> self(this);
    m_services.statusItem.install([self] { return self ? self->statusMenu() : MenuModel {}; });
    m_statusItemInstalled = true;
    updateIcon();
    if (!m_services.statusItem.isInTray())
        Log::info(ShellTexts::noTrayHowToReach);
}

// The three global hot keys: replace the line, copy the last translation, rewrite.
void AppDelegate::registerHotKeys()
{
    if (m_services.hotKeys) {
        QPointer<AppDelegate> self(this);
        const std::function<void(TypingController&)> actions[3] = {
            [](TypingController& c) { c.replaceLine(); },
            [](TypingController& c) { c.copyLastTranslation(); },
            [](TypingController& c) { c.rewriteFocused(); },
        };
        for (int i = 0; i < 3; ++i) {
            const HotKey::Registration& r = HotKey::launchRegistrations[i];
            auto action = actions[i];
            const QString name = HotKey::text(r.key, r.modifiers).toLower();
            m_hotKeys.push_back(
                std::make_unique<HotKey>(*m_services.hotKeys, r.id, r.key, r.modifiers, [self, action, name] {
                    if (!self)
                        return;
                    Log::info(QStringLiteral("hot key: ") + name);
                    if (self->m_services.controller)
                        action(*self->m_services.controller);
                }));
        }
    }
}

// The guide until it was finished once, else the sign-in a paused account waits for, else the request for
// accessibility trust when it is missing.
void AppDelegate::showFirstWindow()
{
    if (!m_services.onboarding.hasBeenSeen())
        showOnboarding(false);
    else if (m_services.account.isPaused())
        openSignIn();
    else if (!m_services.trust.isTrusted())
        m_services.trustPrompt.promptForTrust();
}

void AppDelegate::wireCallbacks()
{
    wireControllerCallbacks();
    wireStateCallbacks();
}

// What the typing controller asks of the application: the Apps page, a sign-in, a change of trust.
void AppDelegate::wireControllerCallbacks()
{
    TypingController* controller = m_services.controller;
    if (!controller)
        return;
    connect(controller, &TypingController::openAppsRequested, this,
        [this] { showDashboardOrGuide(DashboardSection::Apps); });
    connect(controller, &TypingController::signInNeeded, this, [this] {
        if (m_services.onboarding.hasBeenSeen()) {
            if (m_services.account.isPaused())
                openSignIn();
            else
                m_services.signInRequired.pauseAndShow();
        } else {
            showOnboarding(false);
        }
    });
    connect(controller, &TypingController::trustChanged, this, [this](bool trusted) {
        m_services.state.setTrusted(trusted);
        updateIcon();
    });
}

// What the pages report through the app state: changed settings and languages, trust, the guide, the account.
void AppDelegate::wireStateCallbacks()
{
    AppState& state = m_services.state;
    connect(&state, &AppState::settingsWereChanged, this, [this] {
        if (m_services.controller)
            m_services.controller->settingsChanged();
        updateIcon();
    });
    connect(&state, &AppState::languagesWereDownloaded, this, [this] {
        if (!m_services.controller)
            return;
        m_services.controller->forgetTranslatorSessions();
        m_services.controller->settingsChanged();
    });
    connect(&state, &AppState::isTrustedChanged, this, [this] { updateIcon(); });
    connect(&state, &AppState::onboardingRequested, this, [this] { showOnboarding(false); });
    connect(&state, &AppState::accountDeleted, this, [this] {
        m_services.account.setPaused(true);
        if (m_services.discardPendingEvents)
            m_services.discardPendingEvents();
        m_services.defaults.remove(Keys::profileName);
        m_services.defaults.remove(Keys::memberSince);
        m_services.defaults.set(Keys::onboardingDone, false);
        startOverAfterAccountDeleted();
    });
    connect(&state, &AppState::signedOut, this, [this] { startOverAfterAccountDeleted(); });
}

bool AppDelegate::applicationShouldHandleReopen()
{
    // Without a tray host the dashboard is the only way in: a second start opens its Home.
    if (m_statusItemInstalled && !m_services.statusItem.isInTray())
        showDashboardOrGuide(DashboardSection::Overview);
    else
        showDashboardOrGuide();
    return true;
}

void AppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    m_services.usage.record({ .name = QStringLiteral("app.quit") });
    if (m_services.saveHistory)
        m_services.saveHistory();
}

void AppDelegate::commitData()
{
    if (m_services.saveHistory)
        m_services.saveHistory();
}

// ---- Routing -------------------------------------------------------------------------------------------

void AppDelegate::showDashboardOrGuide(std::optional<DashboardSection> section)
{
    if (!m_services.onboarding.hasBeenSeen()) {
        showOnboarding(false);
        return;
    }
    if (m_services.account.isPaused()) {
        openSignIn();
        return;
    }
    m_services.dashboard.show(section);
}

void AppDelegate::openSignIn()
{
    if (m_services.signInRequired.isWaiting())
        m_services.signInRequired.show();
    else
        showOnboarding(false);
}

void AppDelegate::showOnboarding(bool fadeIn)
{
    m_services.usage.record({ .name = QStringLiteral("onboarding.started") });
    QPointer<AppDelegate> self(this);
    m_services.onboarding.show(fadeIn, [self](bool openedDashboard) {
        if (self)
            self->onboardingFinished(openedDashboard);
    });
}

void AppDelegate::onboardingFinished(bool openedDashboard)
{
    m_services.account.resumeAfterOnboarding();
    m_services.usage.record({ .name = QStringLiteral("onboarding.completed"),
        .detail
        = { { QStringLiteral("openedDashboard"), openedDashboard ? QStringLiteral("yes") : QStringLiteral("no") } } });
    start(m_services.scheduler, profileTask(&m_services.account));
    if (openedDashboard)
        showDashboardOrGuide(DashboardSection::Overview);
}

void AppDelegate::startOverAfterAccountDeleted()
{
    m_services.settings.setEnabled(false);
    m_services.state.settingsChanged();
    QPointer<AppDelegate> self(this);
    m_services.dashboard.fadeOutAndClose([self] {
        if (self)
            self->showOnboarding(true);
    });
}

void AppDelegate::openDashboard()
{
    m_services.usage.record({ .name = QStringLiteral("dashboard.opened"),
        .detail = { { QStringLiteral("from"), QStringLiteral("menu") } } });
    showDashboardOrGuide();
}

// ---- Status item and menus -----------------------------------------------------------------------------

void AppDelegate::updateIcon()
{
    if (!m_statusItemInstalled)
        return;
    const bool trusted = m_services.trust.isTrusted();
    const bool dimmed = !(m_services.settings.enabled() && m_services.account.isActive());
    m_services.statusItem.setLook(trusted, dimmed, trusted ? ShellTexts::appName : ShellTexts::untrustedToolTip);
}

QString AppDelegate::languageDisplayName(const QString& code) const
{
    if (m_services.languageName)
        return m_services.languageName(code);
    for (const LanguageOption& row : m_services.state.languages())
        if (row.id == code)
            return row.name;
    const QString name = QLocale(code).nativeLanguageName();
    return name.isEmpty() ? code : name;
}

MenuItem AppDelegate::languageMenu(
    const QString& title, const QString& current, bool includeAuto, std::function<void(const QString&)> action)
{
    MenuItem item;
    const bool isAuto = current == QLatin1String("auto");
    item.title = title + QStringLiteral(": ") + (isAuto ? ShellTexts::autoDetect : languageDisplayName(current));
    item.opensSubmenu = true;
    if (includeAuto) {
        MenuItem detect
            = actionItem(ShellTexts::detectAutomatically, QString(), [action] { action(QStringLiteral("auto")); });
        detect.represented = QStringLiteral("auto");
        detect.checked = isAuto;
        detect.oneOfSeveral = true;
        item.submenu << detect << MenuItem::separator();
    }
    for (const LanguageOption& row : m_services.state.languages()) {
        MenuItem r = actionItem(row.name, QString(), [action, code = row.id] { action(code); });
        r.represented = row.id;
        r.checked = row.id == current;
        r.oneOfSeveral = true;
        item.submenu << r;
    }
    return item;
}

MenuModel AppDelegate::statusMenu()
{
    if (m_services.account.isPaused() && m_services.account.isConfigured())
        return pausedStatusMenu();
    QPointer<AppDelegate> self(this);
    MenuModel menu;
    menu << actionItem(ShellTexts::openBrevanto, QStringLiteral("openDashboard"),
        whileAlive(self, &AppDelegate::openDashboard), commandComma);
    menu << MenuItem::separator();
    addSwitchItems(menu);
    if (const std::optional<MenuItem> toggle = frontAppItem())
        menu << *toggle;
    menu << actionItem(ShellTexts::chooseApps, QStringLiteral("openApps"), whileAlive(self, &AppDelegate::openApps));
    menu << MenuItem::separator();
    menu << themeMenu() << MenuItem::separator();
    addLanguageItems(menu);
    menu << MenuItem::separator();
    addShortcutItems(menu);
    menu << MenuItem::separator();
    if (!m_services.trust.isTrusted()) {
        menu << actionItem(
            ShellTexts::grantAccess, QStringLiteral("grantAccess"), whileAlive(self, &AppDelegate::grantAccess));
        menu << MenuItem::separator();
    }
    menu << actionItem(
        ShellTexts::welcomeGuide, QStringLiteral("openOnboarding"), whileAlive(self, &AppDelegate::openOnboarding));
    addHelpAboutQuit(menu);
    return menu;
}

// While the account waits for a sign-in the menu offers only the sign-in, help, about and quit.
MenuModel AppDelegate::pausedStatusMenu()
{
    MenuModel menu;
    menu << actionItem(ShellTexts::signInToStart, QStringLiteral("openSignIn"),
        whileAlive(QPointer<AppDelegate>(this), &AppDelegate::openSignIn), commandComma);
    MenuItem paused;
    paused.title = ShellTexts::pausedUntilSignIn;
    paused.enabled = false;
    menu << paused << MenuItem::separator();
    addHelpAboutQuit(menu);
    return menu;
}

// Translate while typing, and the actions shown when selecting.
void AppDelegate::addSwitchItems(MenuModel& menu)
{
    QPointer<AppDelegate> self(this);
    MenuItem enabled = actionItem(ShellTexts::translateWhileTyping, QStringLiteral("toggleEnabled"),
        whileAlive(self, &AppDelegate::toggleEnabled));
    enabled.checked = m_services.settings.enabled();
    menu << enabled;
    MenuItem selection = actionItem(ShellTexts::showActionsWhenSelecting, QStringLiteral("toggleSelectionActions"),
        whileAlive(self, &AppDelegate::toggleSelectionActions));
    selection.checked = m_services.settings.selectionActions();
    menu << selection;
}

// Turns translation on or off in the frontmost application; none for this application or an ignored one.
std::optional<MenuItem> AppDelegate::frontAppItem()
{
    if (!m_services.workspace)
        return std::nullopt;
    const auto front = m_services.workspace->frontmostApplication();
    if (!front)
        return std::nullopt;
    // Our own windows are recognised by the process, as the typing loop does: run without its desktop entry
    // (from the build folder, from autostart) Brevanto's ID is only its window class or its executable's name.
    if (front->pid == QCoreApplication::applicationPid())
        return std::nullopt;
    const QString id = front->bundleID;
    if (id.isEmpty() || id == BundleInfo::bundleIdentifier || m_services.settings.isIgnored(id))
        return std::nullopt;
    QString name = front->name;
    if (name.isEmpty() && m_services.appName)
        name = m_services.appName(id);
    if (name.isEmpty())
        name = id;
    QPointer<AppDelegate> self(this);
    MenuItem toggle = actionItem((m_services.rules.isEnabled(id) ? ShellTexts::turnOffIn : ShellTexts::turnOnIn) + name,
        QStringLiteral("toggleFrontApp"), [self, id] {
            if (self)
                self->toggleFrontApp(id);
        });
    toggle.represented = id;
    return toggle;
}

MenuItem AppDelegate::themeMenu()
{
    QPointer<AppDelegate> self(this);
    MenuItem theme;
    theme.title = ShellTexts::themePrefix + m_services.settings.appearance().title();
    theme.opensSubmenu = true;
    for (AppearanceMode mode : AppearanceMode::allCases()) {
        MenuItem row = actionItem(mode.title(), QStringLiteral("pickAppearance"), [self, raw = mode.rawValue()] {
            if (self)
                self->pickAppearance(raw);
        });
        row.represented = mode.rawValue();
        row.checked = mode.rawValue() == m_services.settings.appearance().rawValue();
        row.oneOfSeveral = true;
        theme.submenu << row;
    }
    return theme;
}

// The target and source pickers, the languages page and the history.
void AppDelegate::addLanguageItems(MenuModel& menu)
{
    QPointer<AppDelegate> self(this);
    menu << languageMenu(ShellTexts::translateTo, m_services.settings.target(), false, [self](const QString& code) {
        if (self)
            self->pickTarget(code);
    });
    menu << languageMenu(ShellTexts::translateFrom, m_services.settings.source(), true, [self](const QString& code) {
        if (self)
            self->pickSource(code);
    });
    menu << actionItem(
        ShellTexts::downloadLanguages, QStringLiteral("openLanguages"), whileAlive(self, &AppDelegate::openLanguages));
    menu << actionItem(
        ShellTexts::translationHistory, QStringLiteral("openHistory"), whileAlive(self, &AppDelegate::openHistory));
}

// The actions of the global hot keys, with their keys.
void AppDelegate::addShortcutItems(MenuModel& menu)
{
    QPointer<AppDelegate> self(this);
    menu << actionItem(ShellTexts::replaceLine, QStringLiteral("replaceLine"),
        whileAlive(self, &AppDelegate::replaceLine), QKeySequence(QStringLiteral("Ctrl+Alt+T")));
    menu << actionItem(ShellTexts::copyLastTranslation, QStringLiteral("copyTranslation"),
        whileAlive(self, &AppDelegate::copyTranslation), QKeySequence(QStringLiteral("Ctrl+Alt+C")));
    menu << actionItem(ShellTexts::rewriteSelectionOrLine, QStringLiteral("rewriteFocused"),
        whileAlive(self, &AppDelegate::rewriteFocused), QKeySequence(QStringLiteral("Ctrl+Alt+R")));
}

void AppDelegate::addHelpAboutQuit(MenuModel& menu)
{
    QPointer<AppDelegate> self(this);
    MenuItem help;
    help.title = ShellTexts::help;
    help.opensSubmenu = true;
    std::optional<std::function<void()>> openHelp;
    if (!m_services.account.isPaused())
        openHelp = [self] {
            if (self)
                self->openHelp();
        };
    help.submenu = m_services.support.menuItems(openHelp);
    menu << help;
    menu << actionItem(ShellTexts::aboutBrevanto, QStringLiteral("showAbout"), [self] {
        if (self)
            self->showAbout();
    });
    if (m_services.updater.isAvailable && m_services.updater.isAvailable())
        menu << actionItem(ShellTexts::checkForUpdates, QStringLiteral("checkForUpdates"), [self] {
            if (self)
                self->checkForUpdates();
        });
    menu << actionItem(
        ShellTexts::quitBrevanto, QStringLiteral("terminate"), [] { QCoreApplication::quit(); },
        QKeySequence(QStringLiteral("Ctrl+Q")));
}

MenuModel AppDelegate::makeMainMenu()
{
    QPointer<AppDelegate> self(this);
    MenuModel help = m_services.support.menuItems(whileAlive(self, &AppDelegate::openHelp));
    return { submenu(ShellTexts::appName, applicationMenu()), submenu(ShellTexts::edit, editMenu()),
        submenu(ShellTexts::window, windowMenu()), submenu(ShellTexts::help, help) };
}

MenuModel AppDelegate::applicationMenu()
{
    QPointer<AppDelegate> self(this);
    return {
        actionItem(ShellTexts::aboutBrevanto, QStringLiteral("showAbout"), whileAlive(self, &AppDelegate::showAbout)),
        MenuItem::separator(),
        actionItem(ShellTexts::settingsItem, QStringLiteral("openSettings"),
            whileAlive(self, &AppDelegate::openSettings), commandComma),
        MenuItem::separator(),
        actionItem(ShellTexts::hideBrevanto, QStringLiteral("hide"), toWindow(&QWidget::hide),
            QKeySequence(QStringLiteral("Ctrl+H"))),
        actionItem(
            ShellTexts::quitBrevanto, QStringLiteral("terminate"), [] { QCoreApplication::quit(); },
            QKeySequence(QStringLiteral("Ctrl+Q"))),
    };
}

MenuModel AppDelegate::editMenu()
{
    return {
        actionItem(ShellTexts::undo, QStringLiteral("undo"), toFocus("undo"), QKeySequence::Undo),
        actionItem(
            ShellTexts::redo, QStringLiteral("redo"), toFocus("redo"), QKeySequence(QStringLiteral("Ctrl+Shift+Z"))),
        MenuItem::separator(),
        actionItem(ShellTexts::cut, QStringLiteral("cut"), toFocus("cut"), QKeySequence::Cut),
        actionItem(ShellTexts::copy, QStringLiteral("copy"), toFocus("copy"), QKeySequence::Copy),
        actionItem(ShellTexts::paste, QStringLiteral("paste"), toFocus("paste"), QKeySequence::Paste),
        actionItem(ShellTexts::selectAll, QStringLiteral("selectAll"), toFocus("selectAll"), QKeySequence::SelectAll),
        MenuItem::separator(),
        actionItem(ShellTexts::find, QStringLiteral("find"), {}, QKeySequence::Find),
    };
}

MenuModel AppDelegate::windowMenu()
{
    return {
        actionItem(
            ShellTexts::close, QStringLiteral("close"),
            [] {
                if (QWidget* w = QApplication::activeWindow())
                    w->close();
            },
            QKeySequence(QStringLiteral("Ctrl+W"))),
        actionItem(ShellTexts::minimize, QStringLiteral("minimize"), toWindow(&QWidget::showMinimized),
            QKeySequence(QStringLiteral("Ctrl+M"))),
    };
}

// ---- Menu actions --------------------------------------------------------------------------------------

void AppDelegate::toggleEnabled()
{
    m_services.settings.setEnabled(!m_services.settings.enabled());
    m_services.state.settingsChanged();
}

void AppDelegate::toggleSelectionActions()
{
    m_services.settings.setSelectionActions(!m_services.settings.selectionActions());
    m_services.state.settingsChanged();
}

void AppDelegate::toggleFrontApp(const QString& bundleID)
{
    if (bundleID.isEmpty())
        return;
    m_services.rules.set(bundleID, !m_services.rules.isEnabled(bundleID));
}

void AppDelegate::pickAppearance(const QString& rawValue)
{
    if (const auto mode = AppearanceMode::fromRawValue(rawValue))
        m_services.settings.setAppearance(*mode);
}

void AppDelegate::pickTarget(const QString& code)
{
    m_services.settings.setTarget(code);
    m_services.state.settingsChanged();
}

void AppDelegate::pickSource(const QString& code)
{
    m_services.settings.setSource(code);
    m_services.state.settingsChanged();
}

void AppDelegate::replaceLine()
{
    if (m_services.controller)
        m_services.controller->replaceLine();
}

void AppDelegate::copyTranslation()
{
    if (m_services.controller)
        m_services.controller->copyLastTranslation();
}

void AppDelegate::rewriteFocused()
{
    if (m_services.controller)
        m_services.controller->rewriteFocused();
}

void AppDelegate::grantAccess()
{
    m_services.state.requestAccessibility();
}

void AppDelegate::checkForUpdates()
{
    if (m_services.updater.checkForUpdates)
        m_services.updater.checkForUpdates();
}

void AppDelegate::showAbout()
{
    if (m_services.showAbout)
        m_services.showAbout();
}

} // namespace brevanto
