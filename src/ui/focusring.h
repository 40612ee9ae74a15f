#pragma once

#include <QColor>
#include <QMargins>
#include <QRectF>

class QPainter;
class QWidget;

// The one sign of the keyboard's place. A focused control shows a ring while its window's focus is being moved by
// the keyboard: Tab brings it, a click that moves the focus takes it away until the next key press (Return and
// Enter excepted: they press a button, they do not move the focus). The state is the window's
// Qt::WA_KeyboardFocusChange.
//
// The ring lies outside the control, after a gap of the window's own colour, in a colour that stands out from the
// accent fill of a main button as well as from the paper and the cards of its variant. One frame widget above the
// window (or the scroll area's viewport) draws it around whatever control has the focus, so no control draws it
// itself; item views, whose focus is a row, draw it around their current row with draw().
namespace brevanto::FocusRing {

// The gap between the control and the ring, and the ring's width.
constexpr qreal gap = 2;
constexpr qreal width = 2;

// Starts following focus changes and key presses in the application (once; later calls do nothing).
void follow();

// Whether the widget shows the ring now.
[[nodiscard]] bool shown(const QWidget* widget);

// The ring's colour in a variant: at least 3:1 against the accent, the paper and the cards of that variant.
[[nodiscard]] QColor colour(bool dark);

// Draws the ring around a shape: the rectangle with corners of the radius (clamped to a capsule), the ring `gap`
// outside it.
void draw(QPainter& painter, const QRectF& shape, qreal radius, bool dark);
// Draws the ring with its outer edge on the area's edge (an item view's row, which has nothing outside it to draw
// on), its corners of the radius.
void drawWithin(QPainter& painter, const QRectF& area, qreal radius, bool dark);

// The shape the ring goes around, for a control whose visible shape is not its rectangle with the style's
// corners: its rectangle less `inset`, with corners of `radius` (a radius past half the height makes a capsule).
void setShape(QWidget* widget, qreal radius, QMargins inset = {});

} // namespace brevanto::FocusRing
