#include "platform/linux/motion_portal.h"

#include "platform/linux/portalsettings.h"

#include <QDBusVariant>

namespace brevanto {

namespace {
const QString kNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString kKey = QStringLiteral("enable-animations");
} // namespace

PortalMotionPreference::PortalMotionPreference(QObject* parent) : QObject(parent)
{
    if (auto value = PortalSettings::read(kNamespace, kKey))
        apply(*value);
    PortalSettings::watch(this, SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

void PortalMotionPreference::onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value)
{
    if (ns != kNamespace || key != kKey)
        return;
    const bool before = m_reduce;
    apply(PortalSettings::unwrap(value.variant()));
    if (before != m_reduce)
        notifyChanged();
}

void PortalMotionPreference::apply(const QVariant& enableAnimations)
{
    // Only an explicit false asks for less motion.
    m_reduce = enableAnimations.userType() == QMetaType::Bool && !enableAnimations.toBool();
}

} // namespace brevanto
