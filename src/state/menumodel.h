#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace brevanto {

// A menu as plain data: built by the code that decides what a menu holds, turned into a QMenu only at the
// edge (ui/menus.h), so that the rows, their titles, states and actions can be checked without a screen.
struct MenuItem {
    enum class Kind { Action, Separator };
    Kind kind = Kind::Action;
    QString title;
    QString action; // the operation's name ("openDashboard"); empty for an item without action
    QString shortcut; // shown beside the title, in portable text ("Ctrl+Q")
    QString represented; // the value the item carries (an application ID, a language code...)
    QString symbol; // icon name, possibly empty
    bool enabled = true;
    std::optional<bool> checked; // set for an item with a check mark state
    bool oneOfSeveral = false; // with the menu's other such items, a choice of one (a radio item); needs `checked`
    std::function<void()> run; // what choosing the item does
    bool opensSubmenu = false; // the item holds a submenu (possibly empty)
    QList<MenuItem> submenu;

    [[nodiscard]] bool isSeparator() const { return kind == Kind::Separator; }
    static MenuItem separator()
    {
        MenuItem item;
        item.kind = Kind::Separator;
        return item;
    }
};

using MenuModel = QList<MenuItem>;

} // namespace brevanto
