/*
 * Builds an AppDelegate for a test, with the real account, rules and window classes around it and
 * doubles for the tray, workspace, hot keys and typing controller. The doubles and the callbacks
 * passed in here write to one journal, so a test can check the order of steps made by different
 * objects. A test sets flags on the members, calls the delegate or emits a signal, and then reads
 * the journal, the usage events or the windows. Two helpers reduce a menu to its titles or to a
 * single row for comparing.
 */
#pragma once

#include "account/account.h"
#include "account/server.h"
#include "account/signin.h"
#include "appstatefixture.h"
#include "dashboard/dashboardwindowcontroller.h"
#include "fakeappservices.h"
#include "fakedesktop.h"
#include "hotkeys/hotkey.h"
#include "onboarding/onboardingwindowcontroller.h"
#include "settings/apprules.h"
#include "settings/keys.h"
#include "shell/appdelegate.h"
#include "shelldoubles.h"
#include "signin/signinrequiredwindow.h"
#include "state/support.h"

#include <memory>

namespace brevanto::test {

// A fresh set of the delegate's collaborators over doubles, in a temporary preferences folder, trusted,
// with two languages until the translator answers.
struct ShellFixture : AppStateFixture {
    // With false the server address is empty, and a test can run with nobody signed in. Members
    // are built in the order of their declarations, not of this list, so a member that uses
    // another while being built has to be declared after it.
    explicit ShellFixture(bool serverConfigured = false, QStringList arguments = {})
        : AppStateFixture(true, { { "de", "German" }, { "en", "English" } })
        , server(defaults, ServerInfo { serverConfigured ? QStringLiteral("https://server.test") : QString(), {}, {} })
        , signIn(server, nullptr)
        , account(server, defaults, settings, nullptr, signIn, nullptr, scheduler)
        , rules(defaults, settings, usage, QStringLiteral("com.brevanto.app"))
        , signInRequired(defaults, settings, account, signIn, usage)
        , dashboard({ .defaults = defaults,
              .setSection = [this](DashboardSection s) { state.setDashboardSection(s); },
              .section = [this] { return state.dashboardSection(); },
              .reduceMotion = [this] { return reduceMotion; },
              .scheduler = &scheduler })
        , onboarding({ .defaults = defaults,
              .scheduler = scheduler,
              .accountPaused = [this] { return account.isPaused(); },
              .reduceMotion = [this] { return reduceMotion; } })
        , support({ .usage = usage,
              .openUrl = {},
              .copyText = {},
              .appVersion = version,
              .systemVersion = QStringLiteral("Debian 12") })
        , hotKeyHandler(hotKeyBackend, scheduler)
    {
        // Neither object is given the state, so their settingsChanged signals are passed on to it
        // here.
        QObject::connect(&account, &Account::settingsChanged, &state, [this] { state.settingsChanged(); });
        QObject::connect(
            &signInRequired, &SignInRequiredWindow::settingsChanged, &state, [this] { state.settingsChanged(); });
        // The delegate comes last because its services are the members built above. Callbacks with
        // nothing to do in a test only write to the journal, which makes their place in the order
        // visible.
        delegate = std::make_unique<AppDelegate>(AppDelegate::Services {
            .scheduler = scheduler,
            .defaults = defaults,
            .settings = settings,
            .state = state,
            .rules = rules,
            .usage = usage,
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
            .hotKeys = &hotKeyHandler,
            .controller = &controller,
            .updater = { .start = [this] { journal.add(QStringLiteral("updater.start")); },
                .isAvailable = [this] { return updatesAvailable; },
                .checkForUpdates = [this] { journal.add(QStringLiteral("updater.check")); } },
            .importTestKey = [this] { journal.add(QStringLiteral("importTestKey")); },
            .saveHistory = [this] { journal.add(QStringLiteral("saveHistory")); },
            .discardPendingEvents = [this] { journal.add(QStringLiteral("discardPending")); },
            .languageName = {},
            .appName =
                [](const QString& id) {
                    // Only this ID has a name. For others the empty answer makes the menu fall
                    // back to the ID itself, as in Turn Off in brevanto.
                    return id == QStringLiteral("org.gnome.gedit") ? QStringLiteral("Text Editor") : QString();
                },
            .installMainMenu = [this](const MenuModel&) { journal.add(QStringLiteral("mainMenu")); },
            .showAbout = [this] { journal.add(QStringLiteral("about")); },
            .arguments = std::move(arguments),
            .bundlePath = QStringLiteral("/opt/brevanto/brevanto"),
        });
    }

    // The state after the guide was finished once, trusted, not paused.
    void finishedGuide() { defaults.set(Keys::onboardingDone, true); }

    Server server;
    SignIn signIn;
    Account account;
    AppRules rules;
    SignInRequiredWindow signInRequired;
    // Read through a callback at each use, so a test can change it after construction. True spares
    // the tests the fade; the sign-out test sets it to false to watch it.
    bool reduceMotion = true;
    bool updatesAvailable = false;
    DashboardWindowController dashboard;
    OnboardingWindowController onboarding;
    Support support;
    FakeStatusItem statusItem { &journal };
    FakeWorkspace workspace;
    FakeTypingController controller { &journal };
    FakeHotKeyBackend hotKeyBackend { &journal };
    HotKeyHandler hotKeyHandler;
    // Declared last, so it is destroyed before the members it refers to.
    std::unique_ptr<AppDelegate> delegate;
};

// The titles of a menu's rows, separators as "-".
inline QStringList titles(const MenuModel& menu)
{
    QStringList out;
    for (const MenuItem& item : menu)
        out << (item.isSeparator() ? QStringLiteral("-") : item.title);
    return out;
}

// A copy of the first row whose title starts with prefix, so that it outlives a temporary menu.
inline std::optional<MenuItem> find(const MenuModel& menu, const QString& prefix)
{
    // Separators are skipped and the first match wins, so a prefix has to be long enough to tell
    // rows apart: Translate alone would give Translate While Typing.
    for (const MenuItem& item : menu)
        if (!item.isSeparator() && item.title.startsWith(prefix))
            return item;
    // The empty result lets a test check that a row is absent, as with the row that asks for
    // access.
    return std::nullopt;
}

} // namespace brevanto::test
