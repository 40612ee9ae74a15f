#include "bubble/crossfade.h"

#include <QPainter>

namespace brevanto::bubble {

CrossFade::CrossFade(QPixmap before, QPixmap after, QWidget* parent)
    : QWidget(parent), m_before(std::move(before)), m_after(std::move(after))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // It paints every pixel it covers (the new card's picture holds the card's clear corners too), so the
    // widgets under it are not painted again while it fades.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CrossFade::setOpacity(double opacity)
{
    m_opacity = opacity;
    update();
}

void CrossFade::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawPixmap(0, 0, m_after);
    if (m_opacity <= 0)
        return;
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setOpacity(m_opacity);
    p.drawPixmap(0, 0, m_before);
}

} // namespace brevanto::bubble
