#include "bubble/staleeffect.h"

#include "bubble/blur.h"

#include <QPainter>

namespace brevanto::bubble {

void StaleEffect::setValues(double radius, double opacity)
{
    if (qFuzzyCompare(radius + 1, m_radius + 1) && qFuzzyCompare(opacity + 1, m_opacity + 1))
        return;
    m_radius = radius;
    m_opacity = opacity;
    // A fresh card paints directly: an enabled effect would re-render the whole card for every frame of
    // the shimmer and glow.
    setEnabled(m_radius > 0.01 || m_opacity < 0.999);
    if (!isEnabled()) {
        m_source = {};
        m_blurred = {};
    }
    update();
}

QRectF StaleEffect::boundingRectFor(const QRectF& rect) const
{
    return rect;
}

void StaleEffect::draw(QPainter* painter)
{
    if (m_radius <= 0.01 && m_opacity >= 0.999) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (source.isNull())
        return;
    QImage img = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The dimming tween moves the radius on every frame, while the blur changes only with its passes' width.
    const int passRadius = blurPassRadius(m_radius, img.devicePixelRatio());
    if (img != m_source || passRadius != m_blurredPassRadius) {
        m_source = img;
        m_blurred = img.copy();
        blurImage(m_blurred, m_radius);
        m_blurredPassRadius = passRadius;
    }
    painter->save();
    painter->setOpacity(painter->opacity() * m_opacity);
    painter->drawImage(offset, m_blurred);
    painter->restore();
}

} // namespace brevanto::bubble
