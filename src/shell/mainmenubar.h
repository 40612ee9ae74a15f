#pragma once

#include "state/menumodel.h"

#include <memory>

class QMenuBar;

namespace brevanto {

// The application's menu bar, built from the delegate's main menu. It has no parent window: desktops with a
// global menu bar pick it up from there.
class MainMenuBar final {
public:
    MainMenuBar();
    ~MainMenuBar();
    MainMenuBar(const MainMenuBar&) = delete;
    MainMenuBar& operator=(const MainMenuBar&) = delete;

    // Replaces the menus with the given ones.
    void install(const MenuModel& menu);
    [[nodiscard]] QMenuBar* bar() const { return m_bar.get(); }

private:
    std::unique_ptr<QMenuBar> m_bar;
};

} // namespace brevanto
