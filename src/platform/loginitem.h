#pragma once

#include <QString>

namespace brevanto {

// Starting the application when the user logs in. On Linux: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/com.brevanto.app.desktop.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;

    [[nodiscard]] virtual bool isEnabled() const = 0;
    // True on success; on failure, false and a one-line description in *error.
    virtual bool registerItem(QString* error) = 0;
    virtual bool unregisterItem(QString* error) = 0;
};

} // namespace brevanto
