#pragma once

#include <QApplication>
#include <QWidget>

namespace brevanto {

// Whether the application presents itself as a regular windowed application or as a tray accessory. There
// is no dock on Linux, so the policy maps to nothing visible; it is kept as state that windows switch and
// tests read.
class ActivationPolicy final {
public:
    enum Policy { Accessory, Regular };

    [[nodiscard]] Policy policy() const { return m_policy; }
    void setPolicy(Policy p) { m_policy = p; }

    // Back to the accessory policy when no visible titled window of ours remains (the window being
    // closed is passed so that it does not count while it is still on its way out).
    void returnToAccessoryUnlessWindowsRemain(const QWidget* closing = nullptr)
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w == closing || !w->isVisible() || !w->isWindow() || w->windowTitle().isEmpty())
                continue;
            if (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog)
                return;
        }
        m_policy = Accessory;
    }

private:
    Policy m_policy = Accessory;
};

} // namespace brevanto
