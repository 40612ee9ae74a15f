#pragma once

#include "account/server.h"
#include "account/signin.h"
#include "core/defaults.h"
#include "dashboard/support.h"
#include "fakeappservices.h"
#include "onboarding/onboardingview.h"
#include "recordingusage.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "state/appstate.h"
#include "state/trustprompt.h"
#include "translationdoubles.h"
#include "virtualscheduler.h"

#include <QTemporaryDir>

namespace brevanto::test {

class CountingTrustPrompt final : public TrustPrompt {
public:
    void promptForTrust() override { ++prompts; }
    int prompts = 0;
};

class RecordingAppearance final : public AppearanceBackend {
public:
    void apply(Scheme scheme) override { applied << int(scheme); }
    [[nodiscard]] bool isEffectivelyDark() const override { return !applied.isEmpty() && applied.last() == 1; }
    QList<int> applied;
};

// The guide's collaborators over doubles, in a temporary preferences folder, with no sign-in provider
// offered until a test offers one.
struct GuideFixture {
    GuideFixture()
        : settings(defaults, &appearance)
        , server(defaults, ServerInfo { {}, {}, {} })
        , signIn(server, nullptr)
        , state({ trust, trustPrompt, loginItem, urlOpener, usage },
              { { "de", "German" }, { "en", "English" }, { "es", "Spanish" }, { "fr", "French" } },
              QStringLiteral("1.0"), QString())
        , support({ .usage = usage,
              .openUrl = [this](const QUrl& url) { return urlOpener.openUrl(url); },
              .copyText = {},
              .appVersion = QStringLiteral("1.0"),
              .systemVersion = QStringLiteral("Debian 12") })
        , engine(scheduler)
    {
        defaults.set(Keys::nativeLanguage, QStringLiteral("en"));
        defaults.set(Keys::target, QStringLiteral("es"));
    }

    GuideServices services()
    {
        return { .defaults = defaults,
            .settings = settings,
            .state = state,
            .signIn = signIn,
            .usage = usage,
            .scheduler = scheduler,
            .support = support,
            .engine = engine,
            .installer = installer,
            .resumeAfterOnboarding = [this] { ++resumes; },
            .accountConfigured = [this] { return serverConfigured; },
            .inTray = [this] { return inTray; } };
    }

    void offerProviders(bool offer)
    {
        signIn.previewOffering(
            offer ? QList<SignIn::Provider> { SignIn::Provider::Apple } : QList<SignIn::Provider> {});
    }

    // The step numbers of every "onboarding.step_viewed" so far.
    [[nodiscard]] QStringList stepsViewed() const
    {
        QStringList out;
        for (const auto& e : usage.events)
            if (e.name == QLatin1String("onboarding.step_viewed"))
                out << e.detail.value(QStringLiteral("step"));
        return out;
    }

    QTemporaryDir dir;
    VirtualScheduler scheduler;
    Defaults defaults { dir.path(), QStringLiteral("com.brevanto.app") };
    RecordingAppearance appearance;
    Settings settings;
    Server server;
    SignIn signIn;
    RecordingUsage usage;
    FakeAccessibilityTrust trust;
    CountingTrustPrompt trustPrompt;
    FakeLoginItem loginItem;
    FakeUrlOpener urlOpener;
    AppState state;
    Support support;
    FakeEngine engine;
    FakeInstaller installer;
    int resumes = 0;
    bool serverConfigured = false;
    bool inTray = true;
};

} // namespace brevanto::test
