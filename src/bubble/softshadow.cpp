/*
 * Draws a blurred shadow of a rounded card and keeps the last result. The cached path calls the
 * static renderer only when nothing is stored or the size or darkness differs, so repeated paints
 * reuse one picture. Rendering goes from a quarter-size shape, through the blur, to an enlarged
 * copy with the card cut out.
 */
#include "bubble/softshadow.h"

#include "bubble/blur.h"
#include "bubble/frost.h"

#include <QPainter>
#include <QPainterPath>

namespace brevanto::bubble {

QImage SoftShadow::render(QSize size, bool dark)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    if (size.width() <= 2 * margin || size.height() <= 2 * margin)
        return img;
    const QRectF card = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(margin, margin, -margin, -margin);
    QPainterPath cardPath;
    cardPath.addRoundedRect(card, Frost::radius, Frost::radius);
    // The blur is soft enough to be computed at a quarter of the size and scaled up.
    constexpr int scale = 4;
    // Dividing a QSize rounds to nearest, so adding 3 first keeps the enlarged copy from falling
    // short: width 101 gives 26, which covers 104 pixels.
    QImage small((size + QSize(scale - 1, scale - 1)) / scale, QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::transparent);
    {
        QPainter p(&small);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(1.0 / scale, 1.0 / scale);
        p.fillPath(cardPath.translated(0, 10), QColor::fromRgbF(0, 0, 0, dark ? 0.45F : 0.25F));
    }
    // The radius shrinks with the picture: 7.5 small pixels span 30 full ones.
    blurImage(small, 30.0 / scale);
    QPainter p(&img);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(0, 0, small.width() * scale, small.height() * scale), small);
    // The card's own area stays clear: only the shadow outside it shows.
    p.setRenderHint(QPainter::Antialiasing);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillPath(cardPath, Qt::black);
    return img;
}

const QImage& SoftShadow::picture(QSize size, bool dark)
{
    if (m_cache.isNull() || m_cacheSize != size || m_cacheDark != dark) {
        m_cache = render(size, dark);
        m_cacheSize = size;
        m_cacheDark = dark;
    }
    return m_cache;
}

} // namespace brevanto::bubble
