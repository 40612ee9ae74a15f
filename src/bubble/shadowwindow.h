#pragma once

#include "bubble/softshadow.h"

#include <QRasterWindow>

namespace brevanto::bubble {

// The click-through window under the panel that draws the card's soft shadow where the panel's own window
// cannot. A plain window rather than a widget: it moves with the card on every frame of a move, and a plain
// window's move is only a move (no widget bookkeeping, no query of the window manager's frame, no
// accessibility notice).
class ShadowWindow final : public QRasterWindow {
    Q_OBJECT
public:
    ShadowWindow();
    bool dark = false;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SoftShadow m_shadow;
};

} // namespace brevanto::bubble
