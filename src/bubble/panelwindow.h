#pragma once

#include "bubble/softshadow.h"

#include <QWidget>

#include <functional>

namespace brevanto::bubble {

// The panel's own window: frameless, always on top, and never taking the keyboard. Where the screen shows
// translucent windows it can carry the card's soft shadow itself, in a margin around the card.
class PanelWindow final : public QWidget {
    Q_OBJECT
public:
    PanelWindow();
    // useFlag: Qt's own switch sets the input region too, to the window's size at that moment; where the
    // panel sets the region itself the flag stays off, so that Qt never puts back a stale one.
    void setClickThrough(bool on, bool useFlag);
    // Draws the soft shadow in the window's margin (SoftShadow::margin on every side of the card), or
    // nothing there.
    void setShadow(bool shown, bool dark);
    // Called when the application's look changes (the window's palette follows it).
    void onLookChanged(std::function<void()> fn) { m_lookChanged = std::move(fn); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::function<void()> m_lookChanged;
    SoftShadow m_shadow;
    bool m_shadowShown = false;
    bool m_shadowDark = false;
};

} // namespace brevanto::bubble
