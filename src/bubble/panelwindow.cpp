/*
 * Sets up a top-level window that refuses focus, switches whether it takes clicks, and paints the
 * shadow around the card. The shadow state only changes through its setter, which schedules a
 * repaint; painting then skips the regions where the shadow picture is clear.
 */
#include "bubble/panelwindow.h"

#include "bubble/frost.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWindow>
#include <QtMath>

namespace brevanto::bubble {

PanelWindow::PanelWindow()
    : QWidget(nullptr,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint
            | Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint)
{
    // Set before the native window exists, because translucency has to be known when that window
    // is created.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("brevantoBubble"));
}

void PanelWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_lookChanged)
        m_lookChanged();
}

void PanelWindow::setClickThrough(bool on, bool useFlag)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, on);
    if (!useFlag)
        return;
    // An existing native window is switched directly, since changing a widget's window flags hides
    // a visible window. Before there is one, the widget stores the flag for its creation.
    if (QWindow* w = windowHandle())
        w->setFlag(Qt::WindowTransparentForInput, on);
    else
        setWindowFlag(Qt::WindowTransparentForInput, on);
}

void PanelWindow::setShadow(bool shown, bool dark)
{
    if (shown == m_shadowShown && dark == m_shadowDark)
        return;
    m_shadowShown = shown;
    m_shadowDark = dark;
    update();
}

void PanelWindow::paintEvent(QPaintEvent* event)
{
    if (!m_shadowShown)
        return;
    // The picture is clear where the card stands: the card's repaints (the waiting card's glow and shimmer)
    // need nothing from it inside the card's straight edges.
    constexpr int m = SoftShadow::margin;
    const int r = qCeil(Frost::radius);
    const QRect card = rect().adjusted(m, m, -m, -m);
    // The two rectangles form a cross that leaves out just the four r by r corners, where the
    // rounded outline lets shadow show. With r = 12, a 300 x 100 card keeps four 12 x 12 squares
    // to paint.
    const QRegion clearPart = QRegion(card.adjusted(r, 0, -r, 0)) + QRegion(card.adjusted(0, r, 0, -r));
    const QRegion todo = event->region() - clearPart;
    if (todo.isEmpty())
        return;
    const QImage& picture = m_shadow.picture(size(), m_shadowDark);
    QPainter p(this);
    // Copies the picture's alpha as it is instead of blending it over what the window already
    // holds.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& part : todo) {
        p.setClipRect(part);
        p.drawImage(0, 0, picture);
    }
}

} // namespace brevanto::bubble
