#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

// The desktop portal's Settings interface, shared by the backends that follow a desktop setting.
namespace brevanto::PortalSettings {

// The value of one setting, unwrapped from the variants the portal puts around it; nothing when the portal
// does not answer (it is asked with ReadOne first, then with the older Read).
std::optional<QVariant> read(const QString& settingsNamespace, const QString& key);

// The portal wraps a value in one or two variants depending on its method and version.
QVariant unwrap(QVariant value);

// Connects the portal's SettingChanged(QString, QString, QDBusVariant) signal to a slot of the receiver.
bool watch(QObject* receiver, const char* slot);

} // namespace brevanto::PortalSettings
