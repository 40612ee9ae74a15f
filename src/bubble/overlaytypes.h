#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace brevanto {

// One button of the bubble's button row.
struct OverlayAction {
    QString title;
    QString symbol;
    bool isPrimary = false; // wins over isAI
    bool isAI = false;
    std::function<void()> handler;
};

// One tab of the bubble's tab row. With a symbol the tab is a 24 x 24 icon showing only the symbol.
struct OverlayTab {
    QString title;
    bool isSelected = false;
    std::optional<QString> symbol;
    std::optional<QString> toolTip;
    std::function<void()> handler;
};

// One item of the bubble's More menu.
struct OverlayMenuItem {
    QString title;
    std::optional<QString> symbol;
    bool separatorBefore = false;
    std::function<void()> handler;
};

} // namespace brevanto
