#pragma once

#include "platform/appearance.h"

#include <QDBusVariant>
#include <QObject>

#include <functional>
#include <optional>

namespace brevanto {

// Light or dark; "system" follows the desktop portal's org.freedesktop.appearance color-scheme (light when the
// portal does not answer), and keeps following it. What light and dark look like is the caller's: `show`
// is called with each variant chosen (the theme's palette and style, in the application).
class PortalAppearance final : public QObject, public AppearanceBackend {
    Q_OBJECT
public:
    explicit PortalAppearance(std::function<void(bool dark)> show, QObject* parent = nullptr);

    void apply(Scheme scheme) override;
    [[nodiscard]] bool isEffectivelyDark() const override { return m_dark; }

    // The portal's answer: 1 means the desktop prefers dark; nothing when it did not answer.
    static std::optional<uint> readColorScheme();

private slots:
    void settingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

private:
    void setDark(bool dark);

    std::function<void(bool dark)> m_show;
    Scheme m_scheme = Scheme::Light;
    bool m_dark = false;
    bool m_watching = false;
};

} // namespace brevanto
