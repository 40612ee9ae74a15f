#include "bubble/aiglowborder.h"

#include "bubble/aicolors.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <numbers>
#include <utility>

namespace brevanto::bubble {

AIGlowBorder::AIGlowBorder(Scheduler& scheduler, FrameTicker& ticker, const MotionPreference* motion, QWidget* parent)
    : QWidget(parent), m_scheduler(scheduler), m_ticker(ticker), m_motion(motion)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

AIGlowBorder::~AIGlowBorder()
{
    if (m_step)
        m_ticker.remove(m_step);
}

void AIGlowBorder::layout(const QRect& rect, double cornerRadius)
{
    setGeometry(rect);
    m_cornerRadius = cornerRadius;
    if (m_step)
        m_ticker.remove(std::exchange(m_step, 0));
    m_start = m_scheduler.now();
    if (!AIColors::reduceMotion(m_motion))
        m_step = m_ticker.add([this] {
            if (!isVisible())
                return;
            prepareRing();
            // Only the ring changes; the card under it is left alone.
            update(m_ringArea);
        });
    update();
}

double AIGlowBorder::angle() const
{
    if (!m_step)
        return 0;
    constexpr long long period = 3000;
    const auto elapsed = (m_scheduler.now() - m_start).count() % period;
    // Turning clockwise on screen, one turn every three seconds.
    return -360.0 * double(elapsed) / double(period);
}

// Draws the ring's outline once for the current size and takes its pixels; each pixel's colour is the one a
// conical gradient from the widget's centre, starting at twelve o'clock and running anticlockwise, gives it.
void AIGlowBorder::prepareRing()
{
    const qreal dpr = devicePixelRatioF();
    if (!m_frame.isNull() && m_frame.size() == size() * dpr && m_frame.devicePixelRatio() == dpr
        && m_ringRadius == m_cornerRadius)
        return;
    QImage coverage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    coverage.setDevicePixelRatio(dpr);
    coverage.fill(Qt::transparent);
    const QRectF r = QRectF(rect());
    {
        QPainter p(&coverage);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), m_cornerRadius - 1, m_cornerRadius - 1);
    }
    const QPointF centre = r.center();
    m_ring.setShape(coverage, [centre](double x, double y) {
        const double degrees = std::atan2(centre.y() - y, x - centre.x()) * 180 / std::numbers::pi;
        return (degrees - 90) / 360;
    });
    m_frame = coverage;
    m_frame.fill(Qt::transparent);
    m_ringRadius = m_cornerRadius;
    const QRect whole = rect();
    const int band = int(std::ceil(m_cornerRadius)) + 2;
    m_ringArea
        = QRegion(whole) - QRegion(whole.adjusted(3, band, -3, -band)) - QRegion(whole.adjusted(band, 3, -band, -3));
}

void AIGlowBorder::paintEvent(QPaintEvent* event)
{
    prepareRing();
    // The palette turns with the ring's angle: a whole turn of the angle is a whole turn of the palette.
    m_ring.paint(m_frame, -angle() / 360);
    QPainter p(this);
    // One rectangle at a time: a picture drawn under a plain rectangular clip is copied straight, where a
    // clip of many rectangles would blend it line by line.
    for (const QRect& part : event->region()) {
        p.setClipRect(part);
        p.drawImage(0, 0, m_frame);
    }
}

} // namespace brevanto::bubble
