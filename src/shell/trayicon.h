#pragma once

#include "shell/statusitem.h"

#include <QIcon>
#include <QMenu>
#include <QPainterPath>
#include <QPointF>
#include <QSystemTrayIcon>

#include <memory>

namespace brevanto {

// The status item over QSystemTrayIcon: the menu is rebuilt from the model each time it is about to open
// and whenever the icon's look changes (some tray hosts copy the menu before it opens).
class TrayStatusItem final : public QObject, public StatusItem {
    Q_OBJECT
public:
    explicit TrayStatusItem(QObject* parent = nullptr);
    ~TrayStatusItem() override;

    void install(std::function<MenuModel()> menu) override;
    void setLook(bool trusted, bool dimmed, const QString& toolTip) override;

    [[nodiscard]] QSystemTrayIcon* trayIcon() const { return m_tray.get(); }

    // The application's status icon: the caret and two sparks, drawn for the given logical size.
    static QIcon menuBarIcon();
    static QPainterPath spark(QPointF center, double radius);
    // The five colour stops of the sparks' gradient.
    static QList<QColor> sparkColors();

private:
    void rebuild();

    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::unique_ptr<QMenu> m_menu;
    std::function<MenuModel()> m_model;
};

} // namespace brevanto
