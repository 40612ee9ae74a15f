#include "bubble/shadowwindow.h"

#include <QPainter>
#include <QSurfaceFormat>
#include <QVariant>

namespace brevanto::bubble {

ShadowWindow::ShadowWindow()
{
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint
        | Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint);
    // Translucent: the shadow fades into what lies beneath.
    QSurfaceFormat translucent = format();
    translucent.setAlphaBufferSize(8);
    setFormat(translucent);
    // Shown without taking activation from the application the user types in.
    setProperty("_q_showWithoutActivating", true);
}

void ShadowWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, m_shadow.picture(size(), dark));
}

} // namespace brevanto::bubble
