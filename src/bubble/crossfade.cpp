#include "bubble/crossfade.h"

#include <QPainter>

namespace brevanto::bubble {

CrossFade::CrossFade(QPixmap picture, QWidget* parent) : QWidget(parent), m_picture(std::move(picture))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CrossFade::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setOpacity(opacity);
    p.drawPixmap(0, 0, m_picture);
}

} // namespace brevanto::bubble
