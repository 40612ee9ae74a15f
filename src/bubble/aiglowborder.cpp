#include "bubble/aiglowborder.h"

#include "bubble/aicolors.h"

#include <QConicalGradient>
#include <QPainter>

#include <cmath>
#include <utility>

namespace brevanto::bubble {

AIGlowBorder::AIGlowBorder(Scheduler& scheduler, const MotionPreference* motion, QWidget* parent)
    : QWidget(parent), m_scheduler(scheduler), m_motion(motion)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

AIGlowBorder::~AIGlowBorder()
{
    if (m_timer)
        m_scheduler.cancel(m_timer);
}

void AIGlowBorder::layout(const QRect& rect, double cornerRadius)
{
    setGeometry(rect);
    m_cornerRadius = cornerRadius;
    if (m_timer)
        m_scheduler.cancel(std::exchange(m_timer, 0));
    m_start = m_scheduler.now();
    if (!AIColors::reduceMotion(m_motion))
        m_timer = m_scheduler.every(AIColors::animationFrame, [this] {
            if (!isVisible())
                return;
            // Only the ring changes; the card under it is left alone.
            const QRect r = this->rect();
            const int band = int(std::ceil(m_cornerRadius)) + 2;
            update(QRegion(r) - QRegion(r.adjusted(3, band, -3, -band)) - QRegion(r.adjusted(band, 3, -band, -3)));
        });
    update();
}

double AIGlowBorder::angle() const
{
    if (!m_timer)
        return 0;
    constexpr long long period = 3000;
    const auto elapsed = (m_scheduler.now() - m_start).count() % period;
    // Turning clockwise on screen, one turn every three seconds.
    return -360.0 * double(elapsed) / double(period);
}

void AIGlowBorder::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    QConicalGradient g(r.center(), 90 + angle());
    const auto colors = AIColors::gradientColors();
    for (int i = 0; i < colors.size(); ++i)
        g.setColorAt(double(i) / (colors.size() - 1), colors[i]);
    p.setPen(QPen(QBrush(g), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), m_cornerRadius - 1, m_cornerRadius - 1);
}

} // namespace brevanto::bubble
