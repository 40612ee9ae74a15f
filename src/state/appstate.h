#pragma once

#include "core/languageoption.h"
#include "core/usageevents.h"
#include "platform/accessibilitytrust.h"
#include "platform/loginitem.h"
#include "platform/urlopener.h"
#include "state/dashboardsection.h"

#include <QList>
#include <QObject>

namespace brevanto {

class TrustPrompt;

// The application-wide state that the windows read and the application delegate answers. Each observed
// property has a change signal that is emitted only when a written value differs from the stored one.
class AppState final : public QObject {
    Q_OBJECT
public:
    struct Services {
        AccessibilityTrust& trust;
        TrustPrompt& trustPrompt;
        LoginItemService& loginItem;
        UrlOpener& urlOpener;
        UsageRecorder& usage;
    };

    // initialLanguages: the fallback rows used until the system's list has been loaded.
    // version: the application's version from the bundle information ("" when it has none).
    // loginItemEnabled is read from its service once, here; isTrusted here and on every change of the
    // trust service.
    AppState(Services services, QList<LanguageOption> initialLanguages, QString version, QString logPath,
        QObject* parent = nullptr);

    [[nodiscard]] const QList<LanguageOption>& languages() const { return m_languages; }
    void setLanguages(const QList<LanguageOption>& rows);
    [[nodiscard]] bool isTrusted() const { return m_isTrusted; }
    void setTrusted(bool value);
    [[nodiscard]] bool loginItemEnabled() const { return m_loginItemEnabled; }
    void setLoginItemEnabled(bool value);
    [[nodiscard]] DashboardSection dashboardSection() const { return m_dashboardSection; }
    // A different page records "dashboard.page_viewed" with the page's raw value.
    void setDashboardSection(DashboardSection section);
    [[nodiscard]] int languagesVersion() const { return m_languagesVersion; }
    void setLanguagesVersion(int value);

    // Called by whoever changed a preference that the typing loop or the status icon depends on: announces it.
    void settingsChanged();
    // Called after a language pair was installed: records the event, raises languagesVersion, announces it.
    void languagesDownloaded();
    // Registers or unregisters the login item; the switch then shows the item's real state.
    void setLoginItem(bool on);
    // Our consent dialog for accessibility access, then the desktop's accessibility settings.
    void requestAccessibility();
    // Hands the debug log to the user's default application for plain text.
    void openLog();
    // The application's version, "?" when the build carries none.
    [[nodiscard]] QString version() const;

signals:
    // What the application delegate answers from the launch on; before it, nobody listens.
    void settingsWereChanged();
    void languagesWereDownloaded();
    // The user asked to see the welcome guide again.
    void onboardingRequested();
    // The server deleted the account's data.
    void accountDeleted();
    // The user signed out.
    void signedOut();

    void languagesChanged();
    void isTrustedChanged(bool trusted);
    void loginItemEnabledChanged(bool enabled);
    void dashboardSectionChanged(brevanto::DashboardSection section);
    void languagesVersionChanged(int version);

private:
    Services m_services;
    QList<LanguageOption> m_languages;
    bool m_isTrusted = false;
    bool m_loginItemEnabled = false;
    DashboardSection m_dashboardSection = DashboardSection::Overview;
    int m_languagesVersion = 0;
    QString m_version;
    QString m_logPath;
};

} // namespace brevanto
