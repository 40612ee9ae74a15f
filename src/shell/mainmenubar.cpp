#include "shell/mainmenubar.h"

#include "ui/menus.h"
#include "ui/plaintext.h"

#include <QMenu>
#include <QMenuBar>

namespace brevanto {

MainMenuBar::MainMenuBar() = default;
MainMenuBar::~MainMenuBar() = default;

void MainMenuBar::install(const MenuModel& menu)
{
    m_bar = std::make_unique<QMenuBar>();
    for (const MenuItem& top : menu) {
        QMenu* submenu = m_bar->addMenu(ui::escapeAmpersands(top.title));
        populateMenu(*submenu, top.submenu);
    }
}

} // namespace brevanto
