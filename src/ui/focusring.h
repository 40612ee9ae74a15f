#pragma once

#include <QRectF>

class QPainter;
class QPalette;
class QWidget;

// The one sign of the keyboard's place. A focused control shows a ring while its window's focus is being moved by
// the keyboard: Tab brings it, a click that moves the focus takes it away until the next key press. The state is
// the window's Qt::WA_KeyboardFocusChange, so the style's own buttons and the custom-painted ones follow the same
// rule and draw the same ring.
namespace brevanto::FocusRing {

// Starts following focus changes and key presses in the application (once; later calls do nothing).
void follow();

// Whether the widget shows the ring now.
[[nodiscard]] bool shown(const QWidget* widget);

// The ring: two pixels in the palette's highlight colour, just inside the rectangle.
void draw(QPainter& painter, const QRectF& rect, qreal radius, const QPalette& palette);

// Draws the ring inside the rectangle when the widget shows it.
void paint(QPainter& painter, const QWidget* widget, const QRectF& rect, qreal radius);

} // namespace brevanto::FocusRing
