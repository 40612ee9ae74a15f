#include "ui/menus.h"

#include "ui/plaintext.h"

#include <QActionGroup>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>

namespace brevanto {

void populateMenu(QMenu& menu, const MenuModel& model)
{
    // clear() deletes the menu's own actions but not the submenus made for them: those go too. Later,
    // not now: a row of one of them may be what started this rebuild.
    for (QAction* action : menu.actions()) {
        if (QMenu* sub = action->menu(); sub && sub->parent() == &menu) {
            sub->hide();
            menu.removeAction(action);
            sub->deleteLater();
        }
    }
    for (QActionGroup* group : menu.findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly))
        group->deleteLater();
    menu.clear();
    // The menu's one-of-several rows: drawn as radio items, and told to assistive technology and to a tray host
    // that shows the menu itself as one choice.
    QActionGroup* choice = nullptr;
    for (const MenuItem& item : model) {
        if (item.isSeparator()) {
            menu.addSeparator();
            continue;
        }
        if (item.opensSubmenu) {
            QMenu* sub = menu.addMenu(ui::escapeAmpersands(item.title));
            sub->setEnabled(item.enabled);
            populateMenu(*sub, item.submenu);
            continue;
        }
        QAction* action = menu.addAction(ui::escapeAmpersands(item.title));
        if (!item.symbol.isEmpty())
            action->setIcon(QIcon::fromTheme(item.symbol));
        action->setEnabled(item.enabled);
        if (!item.shortcut.isEmpty()) {
            action->setShortcut(QKeySequence(item.shortcut, QKeySequence::PortableText));
            // Shown only: the same combinations are global hot keys or window shortcuts elsewhere.
            action->setShortcutContext(Qt::WidgetShortcut);
        }
        if (item.checked) {
            action->setCheckable(true);
            action->setChecked(*item.checked);
            if (item.oneOfSeveral) {
                if (!choice)
                    choice = new QActionGroup(&menu);
                choice->addAction(action);
            }
        }
        if (item.run)
            QObject::connect(action, &QAction::triggered, &menu, [run = item.run] { run(); });
    }
}

} // namespace brevanto
