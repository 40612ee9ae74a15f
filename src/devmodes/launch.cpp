// The developer modes' own composition root: the real translation and appearance backends over a private
// set of preferences, an in-memory history and no secret store.
#include "account/server.h"
#include "account/signin.h"
#include "core/bundleinfo.h"
#include "core/defaults.h"
#include "core/log.h"
#include "core/scheduler.h"
#include "dashboard/dashboardservices.h"
#include "dashboard/dashboardwindowcontroller.h"
#include "dashboard/historypage.h"
#include "devmodes/devmodes.h"
#include "devmodes/overlayselftest.h"
#include "devmodes/snapshot.h"
#include "devmodes/texts.h"
#include "devmodes/translateselftest.h"
#include "history/appinfo.h"
#include "history/historystore.h"
#include "onboarding/onboardingview.h"
#include "pipeline/translation/languages.h"
#include "pipeline/translation/translator.h"
#include "pipeline/translation/windowtranslator.h"
#include "platform/linux/apertium_engine.h"
#include "platform/linux/appearance_portal.h"
#include "platform/linux/cld2_recognizer.h"
#include "platform/secretstore.h"
#include "settings/apprules.h"
#include "settings/keychain.h"
#include "settings/settings.h"
#include "state/appstate.h"
#include "state/support.h"
#include "state/trustprompt.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

namespace brevanto {

namespace {

// The modes read and keep no secret: every read finds the store unavailable, so the history stays in memory.
// Answers come on a later turn of the loop, as the real store's do.
class NoSecrets final : public SecretStore {
public:
    explicit NoSecrets(Scheduler& scheduler) : m_scheduler(scheduler) { }
    void read(const QString&, const QString&, std::function<void(ReadResult)> done) override
    {
        m_scheduler.post([done = std::move(done)] { done({ Status::Unavailable, {} }); });
    }
    void save(const QString&, const QString&, const QString&, std::function<void(bool)> done) override
    {
        refuse(std::move(done));
    }
    void remove(const QString&, const QString&, std::function<void(bool)> done) override { refuse(std::move(done)); }

private:
    void refuse(std::function<void(bool)> done)
    {
        if (done)
            m_scheduler.post([done = std::move(done)] { done(false); });
    }
    Scheduler& m_scheduler;
};

// The modes record no usage event.
class NoUsage final : public UsageRecorder {
public:
    void record(const UsageEvent&) override { }
};

// The sample state of the pictures: the same on every machine and run. Nothing is asked of the desktop:
// access not granted yet, no login item, no link opened, no package installed.
class SampleDesktop final : public AccessibilityTrust,
                            public TrustPrompt,
                            public LoginItemService,
                            public UrlOpener,
                            public PackageInstaller {
public:
    bool isTrusted() const override { return false; }
    Obstacle obstacle() const override { return Obstacle::None; }
    bool enableAccessibility() override { return false; }
    bool openAccessibilitySettings() override { return false; }
    void promptForTrust() override { }
    bool isEnabled() const override { return false; }
    bool registerItem(QString* error) override { return refuse(error); }
    bool unregisterItem(QString* error) override { return refuse(error); }
    bool openUrl(const QUrl&) override { return false; }
    void install(const QStringList&, std::function<void(std::optional<QString>)> done) override
    {
        done(QStringLiteral("not in a developer mode"));
    }
    bool isInstalling() const override { return false; }

private:
    static bool refuse(QString* error)
    {
        if (error)
            *error = QStringLiteral("not in a developer mode");
        return false;
    }
};

void printTo(std::FILE* stream, const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}
void printLine(const QString& line)
{
    printTo(stdout, line);
}
void printError(const QString& line)
{
    printTo(stderr, line);
}

// What a mode works on instead of the user's profile: a private temporary folder (removed when the mode
// ends) holding preferences that start from the built-in defaults and the log.
struct Sandbox {
    QTemporaryDir folder { QDir::tempPath() + QStringLiteral("/brevanto-devmode-XXXXXX") };
    Defaults defaults { folder.path(), Defaults::appDomain };
    Settings settings { defaults };
    QtScheduler scheduler;
    PortalAppearance appearance { &Theme::apply }; // in memory only: never the "appearance" preference

    Sandbox() { Log::redirect(folder.filePath(QStringLiteral("debug.log"))); }
    // Light, dark, or the system's again.
    void setAppearance(std::optional<bool> dark)
    {
        if (!dark)
            appearance.apply(AppearanceBackend::Scheme::System);
        else
            appearance.apply(*dark ? AppearanceBackend::Scheme::Dark : AppearanceBackend::Scheme::Light);
    }
};

int runTranslateTest(Sandbox& box, bool forceWindowPath)
{
    ApertiumEngine engine(box.scheduler);
    Cld2Recognizer recognizer;
    WindowTranslator window(engine, box.scheduler);
    Translator translator(engine, recognizer, box.settings, box.scheduler, &window,
        forceWindowPath ? Translator::Path::ForceWindow : Translator::Path::AsConfigured);
    start(box.scheduler, TranslateSelfTest::run(translator, box.scheduler, forceWindowPath, printLine, [](int status) {
        QCoreApplication::exit(status);
    }));
    return QApplication::exec();
}

int runOverlayTest(Sandbox& box, const QString& folder)
{
    box.setAppearance(std::nullopt); // the look the application starts with under built-in preferences
    OverlaySelfTest::Environment env { box.scheduler, box.defaults,
        [&box](std::optional<bool> dark) { box.setAppearance(dark); }, printLine, printError };
    start(box.scheduler, OverlaySelfTest::run(env, folder, [](int status) { QCoreApplication::exit(status); }));
    return QApplication::exec();
}

// What the pictures show, the same on every machine and run: a history of sample records kept in memory only,
// both sign-in providers on offer without asking a server, and sample applications named and drawn by desktop
// entries of their own, so that the pages do not depend on what is installed. Nothing the pages offer opens,
// copies, deletes or asks.
struct SampleWorld {
    explicit SampleWorld(Sandbox& box)
        : noSecrets(box.scheduler)
        , history(emptyFolder(box, QStringLiteral("history")), keychain, box.settings, box.scheduler, nullptr)
        , server(box.defaults)
        , state({ desktop, desktop, desktop, desktop, usage }, Languages::fallback(), BundleInfo::version, Log::path())
        , support({ .usage = usage,
              .openUrl = [](const QUrl&) { return false; },
              .copyText = [](const QString&) {},
              .appVersion = state.version(),
              .systemVersion = {} })
        , engine(box.scheduler)
        , translator(engine, recognizer, box.settings, box.scheduler, nullptr)
        , appInfo({ sampleApplications(box) })
        , rules(box.defaults, box.settings, usage, BundleInfo::bundleIdentifier,
              { .historyApps = [this] { return historyApps(history, appInfo); },
                  .displayName = [this](const QString& id) { return appInfo.name(id); } })
    {
        history.replaceAllForPreview(Snapshot::sampleHistory(QDateTime::currentDateTime()));
        signIn.previewOffering({ SignIn::Provider::Apple, SignIn::Provider::Google });
    }

    static QString emptyFolder(Sandbox& box, const QString& name)
    {
        const QString folder = box.folder.filePath(name);
        QDir().mkpath(folder);
        return folder;
    }

    static QString sampleApplications(Sandbox& box)
    {
        const QString applications = box.folder.filePath(QStringLiteral("applications"));
        Snapshot::writeSampleDesktopEntries(applications);
        return applications;
    }

    GuideServices guideServices(Sandbox& box)
    {
        return { .defaults = box.defaults,
            .settings = box.settings,
            .state = state,
            .signIn = signIn,
            .usage = usage,
            .scheduler = box.scheduler,
            .support = support,
            .engine = engine,
            .installer = desktop,
            .resumeAfterOnboarding = [] {} };
    }

    DashboardServices dashboardServices(Sandbox& box)
    {
        return { .defaults = box.defaults,
            .settings = box.settings,
            .state = state,
            .history = history,
            .rules = rules,
            .appInfo = appInfo,
            .signIn = signIn,
            .scheduler = box.scheduler,
            .engine = engine,
            .installer = desktop,
            .support = support,
            .copyText = [](const QString&) {},
            .accountConfigured = [] { return false; },
            .deleteAccountData = [](std::function<void(bool)> done) { done(false); },
            .confirm = [](QWidget*, const Confirmation&) { return false; },
            .chooseApplications = [](QWidget*) { return QStringList(); } };
    }

    NoSecrets noSecrets;
    Keychain keychain { noSecrets };
    NoUsage usage;
    SampleDesktop desktop;
    HistoryStore history;
    Server server;
    SignIn signIn { server, nullptr };
    AppState state;
    Support support;
    ApertiumEngine engine;
    Cld2Recognizer recognizer;
    Translator translator;
    AppInfo appInfo;
    AppRules rules;
};

int runSnapshot(Sandbox& box, const QString& folder)
{
    box.setAppearance(std::nullopt);
    SampleWorld world(box);
    const GuideServices guide = world.guideServices(box);
    DashboardServices dashboard = world.dashboardServices(box);
    Snapshot::Environment env { .scheduler = box.scheduler,
        .defaults = box.defaults,
        .setAppearance = [&box](std::optional<bool> dark) { box.setAppearance(dark); },
        .loadLanguages =
            [&world] {
                const QStringList codes = world.translator.loadSupportedLanguages();
                if (!codes.isEmpty())
                    world.state.setLanguages(Languages::options(codes));
            },
        .guidePage = [&guide](int step) -> std::unique_ptr<QWidget> {
            return std::make_unique<OnboardingView>(guide, OnboardingSteps::all().at(step));
        },
        .dashboardSections = { QStringLiteral("overview"), QStringLiteral("history"), QStringLiteral("apps") },
        .dashboardPage = [&dashboard](const QString& section) -> std::unique_ptr<QWidget> {
            const std::optional<DashboardSection> page = DashboardSection::fromRawValue(section);
            if (page == DashboardSection::History)
                return std::unique_ptr<QWidget>(makeHistoryRows(dashboard, 7));
            return page ? std::unique_ptr<QWidget>(makeDashboardPage(*page, dashboard)) : nullptr;
        },
        .printError = printError };
    start(box.scheduler, Snapshot::run(env, folder, [](int status) { QCoreApplication::exit(status); }));
    return QApplication::exec();
}

} // namespace

int runDeveloperMode(const DeveloperMode& mode)
{
    Sandbox box;
    if (!box.folder.isValid()) {
        std::fprintf(stderr, "brevanto: no temporary folder for the developer mode\n");
        return 1;
    }
    switch (mode.kind) {
    case DeveloperMode::Kind::TranslateTest:
        return runTranslateTest(box, mode.forceWindowPath);
    case DeveloperMode::Kind::OverlayTest:
        return runOverlayTest(box, mode.folder);
    case DeveloperMode::Kind::Snapshot:
        return runSnapshot(box, mode.folder);
    }
    return 1;
}

} // namespace brevanto
