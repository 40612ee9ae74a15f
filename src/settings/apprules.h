#pragma once

#include "core/defaults.h"
#include "core/usageevents.h"
#include "platform/runningapps.h"
#include "settings/settings.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace brevanto {

// An application that the history knows: its ID and its stored display name.
struct AppRulesKnownApp {
    QString bundleID;
    QString name;
};

// Where the list of known applications comes from.
struct AppRulesSources {
    // The applications of the history (may be empty until the history store exists).
    std::function<QList<AppRulesKnownApp>()> historyApps;
    // The running applications shown in the task bar.
    RunningApplications* running = nullptr;
    // A display name for an ID (the desktop entry's name); "" when unknown.
    std::function<QString(const QString&)> displayName;
};

// The per-application switches: one default for every application and an explicit switch per
// application ID. Loaded once from the preferences ("apps.othersEnabled", "apps.overrides"), kept in
// memory and written back on every change. changed() is emitted only when a value differs (set() always
// emits).
class AppRules final : public QObject {
    Q_OBJECT
public:
    using Overrides = QHash<QString, bool>;
    using KnownApp = AppRulesKnownApp;
    using Sources = AppRulesSources;

    AppRules(Defaults& defaults, const Settings& settings, UsageRecorder& usage, QString ownBundleID,
        Sources sources = {}, QObject* parent = nullptr);

    [[nodiscard]] bool othersEnabled() const { return m_othersEnabled; }
    void setOthersEnabled(bool value);
    [[nodiscard]] const Overrides& overrides() const { return m_overrides; }
    void setOverrides(const Overrides& value);

    // The application's own switch when it has one, else othersEnabled. One hash lookup.
    [[nodiscard]] bool isEnabled(const QString& bundleID) const;
    [[nodiscard]] bool hasOwnSwitch(const QString& bundleID) const { return m_overrides.contains(bundleID); }
    // Gives the application its own switch and records "app.turned_on"/"app.turned_off", every time.
    void set(const QString& bundleID, bool enabled);
    // Switches every application on or off, replacing every own switch.
    void setAll(bool enabled);
    // The IDs the Apps page lists, sorted by display name; rebuilt on every call.
    [[nodiscard]] QStringList knownApps() const;

    void setSources(Sources sources) { m_sources = std::move(sources); }

signals:
    void changed();

private:
    void storeOverrides();

    Defaults& m_defaults;
    const Settings& m_settings;
    UsageRecorder& m_usage;
    QString m_ownBundleID;
    Sources m_sources;
    bool m_othersEnabled = true;
    Overrides m_overrides;
};

} // namespace brevanto
