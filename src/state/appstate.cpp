/*
 * Keeps the values the windows show and turns user actions into calls on the services. The plain
 * setters share one pattern: an equal value returns early, otherwise the new value is stored first
 * and the signal follows, so a slot that calls the getter already sees it. Only references to the
 * services are kept, so they must outlive this object.
 */
#include "state/appstate.h"

#include "core/log.h"
#include "state/texts.h"
#include "state/trustprompt.h"

#include <QPointer>

namespace brevanto {

AppState::AppState(
    Services services, QList<LanguageOption> initialLanguages, QString version, QString logPath, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_languages(std::move(initialLanguages))
    , m_isTrusted(services.trust.isTrusted())
    , m_loginItemEnabled(services.loginItem.isEnabled())
    , m_version(std::move(version))
    , m_logPath(std::move(logPath))
{
    // The trust service is the one source: its changes reach the state (and the icon) at once.
    QPointer<AppState> self(this);
    // The callback may run after this object is destroyed; the guarded pointer is null by then and
    // the call does nothing.
    services.trust.onChanged([self] {
        if (self)
            self->setTrusted(self->m_services.trust.isTrusted());
    });
}

void AppState::setLanguages(const QList<LanguageOption>& rows)
{
    if (rows == m_languages)
        return;
    m_languages = rows;
    emit languagesChanged();
}

void AppState::setTrusted(bool value)
{
    if (value == m_isTrusted)
        return;
    m_isTrusted = value;
    emit isTrustedChanged(value);
}

void AppState::setLoginItemEnabled(bool value)
{
    if (value == m_loginItemEnabled)
        return;
    m_loginItemEnabled = value;
    emit loginItemEnabledChanged(value);
}

void AppState::setDashboardSection(DashboardSection section)
{
    if (section == m_dashboardSection)
        return;
    m_dashboardSection = section;
    emit dashboardSectionChanged(section);
    // Recorded only past the early return: selecting the current page again counts no view, nor
    // does setting Overview on a fresh object, since that is the initial value.
    UsageEvent event;
    event.name = QStringLiteral("dashboard.page_viewed");
    event.detail.insert(QStringLiteral("page"), section.rawValue());
    m_services.usage.record(event);
}

void AppState::setLanguagesVersion(int value)
{
    if (value == m_languagesVersion)
        return;
    m_languagesVersion = value;
    emit languagesVersionChanged(value);
}

void AppState::settingsChanged()
{
    emit settingsWereChanged();
}

void AppState::languagesDownloaded()
{
    m_services.usage.record(UsageEvent { .name = QStringLiteral("languages.downloaded") });
    // Raised before the announcement, so a listener of languagesWereDownloaded reads the new
    // number: the first download takes it from 0 to 1.
    setLanguagesVersion(m_languagesVersion + 1);
    emit languagesWereDownloaded();
}

void AppState::setLoginItem(bool on)
{
    QString error;
    const bool ok = on ? m_services.loginItem.registerItem(&error) : m_services.loginItem.unregisterItem(&error);
    if (!ok)
        Log::info(StateTexts::loginItemFailed + error);
    // The service is asked after success and failure alike, so a refused change leaves the
    // property at what the service reports, not at the requested value.
    setLoginItemEnabled(m_services.loginItem.isEnabled());
}

void AppState::requestAccessibility()
{
    m_services.trustPrompt.promptForTrust();
    // Where trust can't be granted the settings can't help either; the prompt said why.
    if (m_services.trust.obstacle() == AccessibilityTrust::Obstacle::None)
        m_services.trust.openAccessibilitySettings();
}

void AppState::openLog()
{
    m_services.urlOpener.openUrl(QUrl::fromLocalFile(m_logPath));
}

QString AppState::version() const
{
    return m_version.isEmpty() ? QStringLiteral("?") : m_version;
}

} // namespace brevanto
