#pragma once

class QWidget;

namespace brevanto {

// Brings one of our windows back to the user: shown, out of the minimized state (keeping a maximized or
// full-screen one so), raised and activated. A window manager may still refuse the focus; the window is on
// top either way.
void bringToFront(QWidget* window);

} // namespace brevanto
