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
        m_picture = {};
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
    // The toolkit keeps its own reference to the last picture of the card until something in the card asks
    // to be repainted (a frame of the dimming itself does not). While it does, the card is unchanged, and the
    // frame draws the picture it has instead of rendering the card again.
    if (m_picture.isNull() || m_picture.isDetached()) {
        m_picture = sourcePixmap(Qt::LogicalCoordinates, &m_offset, QGraphicsEffect::NoPad);
        if (m_picture.isNull())
            return;
        QImage img = m_picture.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (img != m_source) {
            m_source = std::move(img);
            m_blurredPassRadius = -1;
        }
    }
    // The dimming tween moves the radius on every frame, while the blur changes only with its passes' width.
    const int passRadius = blurPassRadius(m_radius, m_source.devicePixelRatio());
    if (passRadius != m_blurredPassRadius) {
        m_blurred = m_source.copy();
        blurImage(m_blurred, m_radius);
        m_blurredPassRadius = passRadius;
    }
    painter->save();
    painter->setOpacity(painter->opacity() * m_opacity);
    painter->drawImage(m_offset, m_blurred);
    painter->restore();
}

} // namespace brevanto::bubble
