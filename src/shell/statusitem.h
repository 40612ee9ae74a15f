#pragma once

#include "state/menumodel.h"

#include <QString>

#include <functional>

namespace brevanto {

// The application's icon in the system tray with its menu, whose items are built each time it opens.
class StatusItem {
public:
    virtual ~StatusItem() = default;
    // Creates the icon; menu() is asked for the items every time the menu is about to open.
    virtual void install(std::function<MenuModel()> menu) = 0;
    // The icon's look: the application's icon when trusted, else a warning sign; dimmed when translation
    // cannot run.
    virtual void setLook(bool trusted, bool dimmed, const QString& toolTip) = 0;
    // A tray host shows the icon now. Without one the status menu can't be reached.
    [[nodiscard]] virtual bool isInTray() const = 0;
};

} // namespace brevanto
