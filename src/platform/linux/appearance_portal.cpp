#include "platform/linux/appearance_portal.h"

#include "platform/linux/portalsettings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

namespace brevanto {

namespace {
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

std::optional<uint> schemeOf(const QVariant& value)
{
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    return ok ? std::optional<uint>(scheme) : std::nullopt;
}
} // namespace

PortalAppearance::PortalAppearance(std::function<void(bool dark)> show, QObject* parent)
    : QObject(parent), m_show(std::move(show))
{ }

std::optional<uint> PortalAppearance::readColorScheme()
{
    const auto value = PortalSettings::read(appearanceNamespace, colorSchemeKey);
    return value ? schemeOf(*value) : std::nullopt;
}

void PortalAppearance::apply(Scheme scheme)
{
    m_scheme = scheme;
    if (scheme == Scheme::System) {
        if (!m_watching) {
            m_watching = PortalSettings::watch(this, SLOT(settingChanged(QString, QString, QDBusVariant)));
        }
        setDark(readColorScheme().value_or(0) == 1);
        return;
    }
    setDark(scheme == Scheme::Dark);
}

void PortalAppearance::settingChanged(const QString& ns, const QString& key, const QDBusVariant& value)
{
    if (m_scheme != Scheme::System || ns != appearanceNamespace || key != colorSchemeKey)
        return;
    setDark(schemeOf(PortalSettings::unwrap(value.variant())).value_or(0) == 1);
}

void PortalAppearance::setDark(bool dark)
{
    m_dark = dark;
    if (m_show)
        m_show(dark);
}

} // namespace brevanto
