#pragma once

#include "platform/accessibilitytrust.h"

#include <QString>

namespace brevanto {

// Trust read over the session bus: org.a11y.Bus at /org/a11y/bus, property org.a11y.Status.IsEnabled,
// and the bus answering GetAddress. Not trusted outside an X11 session.
class DBusAccessibilityTrust final : public AccessibilityTrust {
public:
    // isX11: whether the application runs on the xcb platform.
    explicit DBusAccessibilityTrust(bool isX11);

    [[nodiscard]] bool isTrusted() const override;
    bool enableAccessibility() override;
    bool openAccessibilitySettings() override;

    // The D-Bus timeout for each call; the bus is local and answers quickly when it exists.
    static constexpr int timeoutMs = 1000;

private:
    bool m_isX11;
};

} // namespace brevanto
