#include "bubble/papersurface.h"

#include "bubble/frost.h"
#include "bubble/overlaypanel.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

namespace brevanto::bubble {

PaperSurface::PaperSurface(bool seeThrough, QWidget* parent) : QWidget(parent), m_seeThrough(seeThrough)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

QColor PaperSurface::fillColor() const
{
    return Frost::fill(isDark(this), m_seeThrough);
}

QPixmap PaperSurface::render(QSize size, qreal dpr, bool dark, const QColor& fill, bool shaped)
{
    QPixmap picture(size * dpr);
    picture.setDevicePixelRatio(dpr);
    // A window cut to the card's outline shows every pixel of its mask as it is, with no compositor to blend
    // a half-covered one with what lies behind: those along the rounded edge would come out dark. Opaque
    // paper under the card makes them the paper's edge instead; what lies outside the mask never shows.
    if (shaped) {
        QColor under = fill;
        under.setAlpha(255);
        picture.fill(under);
    } else {
        picture.fill(Qt::transparent);
    }
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), QSizeF(size));
    QPainterPath shape;
    shape.addRoundedRect(r, Frost::radius, Frost::radius);
    p.fillPath(shape, fill);
    p.setPen(QPen(Frost::edge(dark), 1));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), Frost::radius - 0.5, Frost::radius - 0.5);
    p.setPen(QPen(Frost::ring(dark), 0.5));
    p.drawRoundedRect(r.adjusted(0.25, 0.25, -0.25, -0.25), Frost::radius, Frost::radius);
    return picture;
}

void PaperSurface::paintEvent(QPaintEvent* event)
{
    // The paper is drawn once per size and look: the animations over it repaint small parts of it often.
    const bool dark = isDark(this);
    const bool shaped = window()->property(OverlayPanel::shapedProperty).toBool();
    const QColor fill = fillColor();
    const qreal dpr = devicePixelRatioF();
    if (m_picture.isNull() || m_pictureSize != size() || m_picture.devicePixelRatio() != dpr || m_pictureDark != dark
        || m_pictureShaped != shaped || m_pictureFill != fill) {
        m_picture = render(size(), dpr, dark, fill, shaped);
        m_pictureSize = size();
        m_pictureDark = dark;
        m_pictureShaped = shaped;
        m_pictureFill = fill;
    }
    QPainter p(this);
    // One rectangle at a time: under a plain rectangular clip the picture is blended in one piece, where a
    // clip of many rectangles (the ring of a waiting card) would blend it line by line.
    for (const QRect& part : event->region()) {
        p.setClipRect(part);
        p.drawPixmap(0, 0, m_picture);
    }
}

} // namespace brevanto::bubble
