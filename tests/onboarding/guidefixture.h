#pragma once

#include "account/server.h"
#include "account/signin.h"
#include "appstatefixture.h"
#include "onboarding/onboardingview.h"
#include "settings/keys.h"
#include "state/support.h"
#include "translationdoubles.h"

namespace brevanto::test {

// The guide's collaborators over doubles, in a temporary preferences folder, not yet trusted, with no
// sign-in provider offered until a test offers one.
struct GuideFixture : AppStateFixture {
    GuideFixture()
        : AppStateFixture(false)
        , server(defaults, ServerInfo { {}, {}, {} })
        , signIn(server, nullptr)
        , support({ .usage = usage,
              .openUrl = [this](const QUrl& url) { return urlOpener.openUrl(url); },
              .copyText = {},
              .appVersion = version,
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

    Server server;
    SignIn signIn;
    Support support;
    FakeEngine engine;
    FakeInstaller installer;
    int resumes = 0;
    bool serverConfigured = false;
    bool inTray = true;
};

} // namespace brevanto::test
