#pragma once

#include "platform/loginitem.h"

namespace brevanto {

// The login item as an XDG autostart entry. Enabled means: the entry exists, starts this executable,
// and is neither hidden nor switched off by the desktop.
class AutostartLoginItem final : public LoginItemService {
public:
    // configHome: the XDG config folder ("" for $XDG_CONFIG_HOME or ~/.config); executable: the
    // program the entry starts.
    AutostartLoginItem(QString configHome, QString executable);

    [[nodiscard]] QString entryPath() const;
    [[nodiscard]] bool isEnabled() const override;
    bool registerItem(QString* error) override;
    bool unregisterItem(QString* error) override;

    // The Exec= value for a program path, quoted by the desktop entry rules.
    static QString execValue(const QString& program);

private:
    QString m_configHome;
    QString m_executable;
};

} // namespace brevanto
