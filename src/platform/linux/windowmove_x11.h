#pragma once

#include <QPoint>

#include <functional>

class QWindow;

namespace brevanto::X11WindowMove {

// Starts moving one of our own top-level windows in steps that Qt does not follow: each call of the
// returned function moves the window with one request and no round trip, where a step through Qt costs a
// size-hints write and, for the configure event it brings back, five round trips. While the function lives
// Qt's connection hears none of the window's structure events. When its last copy is destroyed they are
// heard again, and Qt is told once where the window stands, as a window manager would tell it.
// Nothing (an empty function) off X11 or before the window exists.
// The function takes the window's new top-left corner in Qt's coordinates.
std::function<void(QPoint)> startQuietMove(QWindow* window);

} // namespace brevanto::X11WindowMove
