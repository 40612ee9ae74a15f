#pragma once

#include "account/account.h"
#include "account/server.h"
#include "account/signin.h"
#include "account/signinrequiredwindow.h"
#include "core/defaults.h"
#include "dashboard/dashboardwindowcontroller.h"
#include "dashboard/support.h"
#include "hotkeys/hotkey.h"
#include "onboarding/onboardingwindowcontroller.h"
#include "pipeline/typing/typingcontroller.h"
#include "platform/accessibilitytrust.h"
#include "platform/hotkeys.h"
#include "platform/loginitem.h"
#include "platform/urlopener.h"
#include "platform/workspace.h"
#include "settings/apprules.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "shell/appdelegate.h"
#include "shell/statusitem.h"
#include "state/appstate.h"
#include "state/trustprompt.h"
#include "virtualscheduler.h"

#include <QTemporaryDir>

#include <memory>

namespace brevanto::test {

// Every step that the tests follow, in the order it happened.
struct Journal {
    QStringList steps;
    void add(const QString& step) { steps << step; }
    [[nodiscard]] qsizetype indexOf(const QString& step) const { return steps.indexOf(step); }
};

class JournalUsage final : public UsageRecorder {
public:
    explicit JournalUsage(Journal& journal) : m_journal(journal) { }
    void record(const UsageEvent& event) override
    {
        events.push_back(event);
        m_journal.add(event.name);
    }
    [[nodiscard]] std::optional<UsageEvent> last(const QString& name) const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->name == name)
                return *it;
        return std::nullopt;
    }
    [[nodiscard]] int count(const QString& name) const
    {
        return int(std::count_if(events.begin(), events.end(), [&](const UsageEvent& e) { return e.name == name; }));
    }
    std::vector<UsageEvent> events;

private:
    Journal& m_journal;
};

class FakeTrust final : public AccessibilityTrust {
public:
    bool trusted = true;
    Obstacle blocked = Obstacle::None;
    [[nodiscard]] bool isTrusted() const override { return trusted; }
    [[nodiscard]] Obstacle obstacle() const override { return blocked; }
    bool enableAccessibility() override { return trusted = true; }
    bool openAccessibilitySettings() override { return false; }
    // The desktop changed its switch: listeners hear of it, as from the bus's signal.
    void set(bool value)
    {
        trusted = value;
        notifyChanged();
    }
};

class FakeTrustPrompt final : public TrustPrompt {
public:
    explicit FakeTrustPrompt(Journal& j) : m_journal(j) { }
    void promptForTrust() override { m_journal.add(QStringLiteral("trustPrompt")); }

private:
    Journal& m_journal;
};

class FakeLoginItem final : public LoginItemService {
public:
    [[nodiscard]] bool isEnabled() const override { return false; }
    bool registerItem(QString*) override { return false; }
    bool unregisterItem(QString*) override { return true; }
};

class FakeUrlOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override
    {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

class FakeAppearance final : public AppearanceBackend {
public:
    explicit FakeAppearance(Journal& j) : m_journal(j) { }
    void apply(Scheme s) override
    {
        scheme = s;
        m_journal.add(QStringLiteral("appearance"));
    }
    [[nodiscard]] bool isEffectivelyDark() const override { return scheme == Scheme::Dark; }
    Scheme scheme = Scheme::Light;

private:
    Journal& m_journal;
};

class FakeStatusItem final : public StatusItem {
public:
    explicit FakeStatusItem(Journal& j) : m_journal(j) { }
    void install(std::function<MenuModel()> m) override
    {
        menu = std::move(m);
        m_journal.add(QStringLiteral("statusItem"));
    }
    void setLook(bool t, bool d, const QString& tip) override
    {
        trusted = t;
        dimmed = d;
        toolTip = tip;
        m_journal.add(QStringLiteral("updateIcon"));
    }
    [[nodiscard]] bool isInTray() const override { return inTray; }
    std::function<MenuModel()> menu;
    bool inTray = true;
    bool trusted = false;
    bool dimmed = false;
    QString toolTip;

private:
    Journal& m_journal;
};

class FakeHotKeys final : public HotKeyBackend {
public:
    explicit FakeHotKeys(Journal& j) : m_journal(j) { }
    bool registerHotKey(quint32 id, int, Qt::KeyboardModifiers) override
    {
        m_journal.add(QStringLiteral("hotKey %1").arg(id));
        return !heldElsewhere.contains(id);
    }
    QSet<quint32> heldElsewhere; // combinations another program holds
    [[nodiscard]] bool isHotKeyActive() const override { return false; }
    void press(quint32 id) { emit pressed(id); }

private:
    Journal& m_journal;
};

class FakeWorkspace final : public Workspace {
public:
    std::optional<RunningApp> front;
    [[nodiscard]] std::optional<RunningApp> frontmostApplication() const override { return front; }
    [[nodiscard]] QString bundleIDForPid(qint64) const override { return {}; }
    [[nodiscard]] QPoint pointerLocation() const override { return {}; }
    [[nodiscard]] Qt::MouseButtons pressedMouseButtons() const override { return {}; }
    [[nodiscard]] Qt::KeyboardModifiers pressedModifiers() const override { return {}; }
    void beep() override { }
};

class FakeController final : public TypingController {
public:
    explicit FakeController(Journal& j) : m_journal(j) { }
    void start() override { m_journal.add(QStringLiteral("controller.start")); }
    void settingsChanged() override { m_journal.add(QStringLiteral("controller.settingsChanged")); }
    void replaceLine() override { m_journal.add(QStringLiteral("controller.replaceLine")); }
    void copyLastTranslation() override { m_journal.add(QStringLiteral("controller.copyLastTranslation")); }
    void rewriteFocused() override { m_journal.add(QStringLiteral("controller.rewriteFocused")); }
    void forgetTranslatorSessions() override { m_journal.add(QStringLiteral("controller.forgetSessions")); }
    void loadSupportedLanguages(std::function<void(QList<LanguageOption>)> done) override
    {
        m_journal.add(QStringLiteral("controller.loadLanguages"));
        done(languages);
    }
    QList<LanguageOption> languages;

private:
    Journal& m_journal;
};

// A fresh set of the delegate's collaborators over doubles, in a temporary preferences folder.
struct ShellFixture {
    explicit ShellFixture(bool serverConfigured = false, QStringList arguments = {})
        : settings(defaults, &appearance)
        , server(defaults, ServerInfo { serverConfigured ? QStringLiteral("https://server.test") : QString(), {}, {} })
        , signIn(server, nullptr)
        , account(server, defaults, settings, nullptr, signIn, nullptr, scheduler)
        , state({ trust, trustPrompt, loginItem, urlOpener, usage }, { { "de", "German" }, { "en", "English" } },
              QStringLiteral("1.2.3"), QString())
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
              .appVersion = QStringLiteral("1.2.3"),
              .systemVersion = QStringLiteral("Debian 12") })
        , hotKeyHandler(hotKeyBackend, scheduler)
    {
        account.setSettingsChanged([this] { state.settingsChanged(); });
        signInRequired.setSettingsChanged([this] { state.settingsChanged(); });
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

    QTemporaryDir dir;
    Journal journal;
    VirtualScheduler scheduler;
    Defaults defaults { dir.path(), QStringLiteral("com.brevanto.app") };
    FakeAppearance appearance { journal };
    Settings settings;
    JournalUsage usage { journal };
    FakeTrust trust;
    FakeTrustPrompt trustPrompt { journal };
    FakeLoginItem loginItem;
    FakeUrlOpener urlOpener;
    Server server;
    SignIn signIn;
    Account account;
    AppState state;
    AppRules rules;
    SignInRequiredWindow signInRequired;
    bool reduceMotion = true;
    bool updatesAvailable = false;
    DashboardWindowController dashboard;
    OnboardingWindowController onboarding;
    Support support;
    FakeStatusItem statusItem { journal };
    FakeWorkspace workspace;
    FakeController controller { journal };
    FakeHotKeys hotKeyBackend { journal };
    HotKeyHandler hotKeyHandler;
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
    for (const MenuItem& item : menu)
        if (!item.isSeparator() && item.title.startsWith(prefix))
            return item;
    return std::nullopt;
}

} // namespace brevanto::test
