#pragma once

namespace brevanto {

// Whether we may read other applications through the accessibility bus. On Linux: an X11 session, an
// accessibility bus that answers, and its org.a11y.Status.IsEnabled property true.
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;

    [[nodiscard]] virtual bool isTrusted() const = 0;
    // Switches the desktop's accessibility support on (org.a11y.Status.IsEnabled; never the screen
    // reader switch). False when the bus refused or did not answer.
    virtual bool enableAccessibility() = 0;
    // Opens the desktop's accessibility settings where the desktop has such a page; false otherwise.
    virtual bool openAccessibilitySettings() = 0;
};

} // namespace brevanto
