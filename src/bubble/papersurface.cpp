#include "bubble/papersurface.h"

#include "bubble/frost.h"
#include "bubble/overlaypanel.h"

#include <QPainter>
#include <QPainterPath>

namespace brevanto::bubble {

PaperSurface::PaperSurface(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

QColor PaperSurface::fillColor() const
{
    return Frost::fill(isDark(this), OverlayPanel::previewSeeThrough);
}

void PaperSurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDark(this);
    const QRectF r = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(r, Frost::radius, Frost::radius);
    p.fillPath(shape, fillColor());
    p.setPen(QPen(Frost::edge(dark), 1));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), Frost::radius - 0.5, Frost::radius - 0.5);
    p.setPen(QPen(Frost::ring(dark), 0.5));
    p.drawRoundedRect(r.adjusted(0.25, 0.25, -0.25, -0.25), Frost::radius, Frost::radius);
}

} // namespace brevanto::bubble
