#pragma once

#include "platform/panelcolours.h"
#include "shell/statusitem.h"

#include <QIcon>
#include <QMenu>
#include <QPainterPath>
#include <QPointF>
#include <QSystemTrayIcon>

#include <memory>
#include <optional>

namespace brevanto {

// The status item over QSystemTrayIcon: the menu is rebuilt from the model each time it is about to open
// and whenever the icon's look changes (some tray hosts copy the menu before it opens). The icon sits on the
// desktop's panel, not in one of Brevanto's windows: its caret takes the panel's colour and is drawn again
// when that changes, whatever look Brevanto's windows have.
class TrayStatusItem final : public QObject, public StatusItem {
    Q_OBJECT
public:
    // panel: what the desktop tells of the panel's colours; may be null (nothing told).
    explicit TrayStatusItem(const PanelColours* panel = nullptr, QObject* parent = nullptr);
    ~TrayStatusItem() override;

    void install(std::function<MenuModel()> menu) override;
    void setLook(bool trusted, bool dimmed, const QString& toolTip) override;
    [[nodiscard]] bool isInTray() const override;

    [[nodiscard]] QSystemTrayIcon* trayIcon() const { return m_tray.get(); }

    // The caret's colour: the panel's foreground when the desktop tells it, else a grey that shows on light
    // and dark panels alike.
    [[nodiscard]] QColor caretColour() const;
    static inline const QColor neutralCaret { 0x8E, 0x8E, 0x93 };
    // Whether the caret is drawn with an outline: unless the panel itself told its colour, the panel may be
    // light or dark whatever the caret's colour, and the outline in the opposite tone shows it on either.
    [[nodiscard]] bool caretOutlined() const;

    // The application's status icon: the caret in the given colour (with an outline in the opposite tone when
    // asked) and two sparks in the theme's AI gradient. Each look is drawn once and kept.
    static QIcon menuBarIcon(const QColor& caret, bool outlined = false);
    static QPainterPath spark(QPointF center, double radius);

private:
    void rebuild();
    void applyLook();

    struct Look {
        bool trusted = true;
        bool dimmed = false;
        QString toolTip;
    };
    const PanelColours* m_panel;
    std::optional<Look> m_look;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::unique_ptr<QMenu> m_menu;
    std::function<MenuModel()> m_model;
};

} // namespace brevanto
