#pragma once

#include "core/defaults.h"
#include "fakeappservices.h"
#include "journal.h"
#include "recordingusage.h"
#include "settings/settings.h"
#include "state/appstate.h"
#include "virtualscheduler.h"

#include <QTemporaryDir>

namespace brevanto::test {

// What the delegate, the dashboard and the guide are all built on: preferences in a temporary folder, the
// settings over a recorded appearance, the application state over doubles of the desktop's services, a
// virtual clock, and one journal in which the doubles note their calls in order.
struct AppStateFixture {
    static inline const QString version = QStringLiteral("1.2.3");

    static QList<LanguageOption> fourLanguages()
    {
        return { { "de", "German" }, { "en", "English" }, { "es", "Spanish" }, { "fr", "French" } };
    }

    // The state starts out trusted or not, with these rows as its language list until the translator answers.
    explicit AppStateFixture(bool trusted, QList<LanguageOption> languages = fourLanguages())
        : trust(trusted)
        , state({ trust, trustPrompt, loginItem, urlOpener, usage }, std::move(languages), version, QString())
    { }

    QTemporaryDir config;
    Journal journal;
    VirtualScheduler scheduler;
    Defaults defaults { config.path(), Defaults::appDomain };
    FakeAppearance appearance { &journal };
    Settings settings { defaults, &appearance };
    RecordingUsage usage { &journal };
    FakeAccessibilityTrust trust;
    FakeTrustPrompt trustPrompt { &journal };
    FakeLoginItem loginItem;
    FakeUrlOpener urlOpener;
    AppState state;
};

} // namespace brevanto::test
