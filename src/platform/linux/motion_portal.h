#pragma once

#include "platform/motion.h"

#include <QDBusVariant>
#include <QObject>

namespace brevanto {

// Reduce Motion from the desktop: GNOME's "enable-animations" set to false, read through the desktop
// portal's Settings interface and followed while the application runs. False when nobody answers.
class PortalMotionPreference final : public QObject, public MotionPreference {
    Q_OBJECT
public:
    explicit PortalMotionPreference(QObject* parent = nullptr);
    [[nodiscard]] bool reduceMotion() const override { return m_reduce; }

private slots:
    void onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

private:
    void apply(const QVariant& enableAnimations);
    bool m_reduce = false;
};

} // namespace brevanto
