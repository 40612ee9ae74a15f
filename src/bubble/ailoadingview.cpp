#include "bubble/ailoadingview.h"

#include "bubble/aicolors.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <utility>

namespace brevanto::bubble {

namespace {
// The palette repeats every w (at least 160) along a holder, starting at its left edge; sliding by a whole
// w looks seamless.
double placeAlong(const QRectF& holder, double x)
{
    return (x - holder.left()) / std::max(160.0, holder.width());
}
constexpr Duration kTextPeriod { 2200 };
constexpr Duration kBarPeriod { 2800 };
} // namespace

AILoadingView::AILoadingView(
    const QString& text, Scheduler& scheduler, FrameTicker& ticker, const MotionPreference* motion, QWidget* parent)
    : QWidget(parent), m_text(text), m_scheduler(scheduler), m_ticker(ticker), m_motion(motion)
{
    m_font = font();
    m_font.setPixelSize(16);
    m_font.setWeight(QFont::DemiBold);
    // Measured once: the text and its font never change.
    m_textWidth = std::ceil(QFontMetricsF(m_font).horizontalAdvance(m_text)) + 2;
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

AILoadingView::~AILoadingView()
{
    if (m_step)
        m_ticker.remove(m_step);
}

double AILoadingView::phase(Duration period) const
{
    if (!m_step || period.count() <= 0)
        return 0;
    const auto elapsed = (m_scheduler.now() - m_start).count() % period.count();
    return double(elapsed) / double(period.count());
}

QRectF AILoadingView::textStrip() const
{
    return { 0, 0, std::min(m_textWidth, double(width())), 22 };
}

QRectF AILoadingView::bar(int index) const
{
    const double w = width(), h = QWidget::height();
    if (index == 0)
        return { 0, h - (h - 40) - 10, w, 10 };
    return { 0, h - (h - 56) - 10, 0.62 * w, 10 };
}

void AILoadingView::relayout()
{
    if (m_step)
        m_ticker.remove(std::exchange(m_step, 0));
    m_start = m_scheduler.now();
    if (!AIColors::reduceMotion(m_motion))
        m_step = m_ticker.add([this] {
            if (isVisible())
                update();
        });
    update();
}

void AILoadingView::resizeEvent(QResizeEvent*)
{
    relayout();
}

// Draws the text (cut to its strip) and the two bars (at 35 % opacity) once for the current size and takes
// their pixels, each placed along its own holder's palette.
void AILoadingView::prepareShapes()
{
    const qreal dpr = devicePixelRatioF();
    if (!m_frame.isNull() && m_frame.size() == size() * dpr && m_frame.devicePixelRatio() == dpr)
        return;
    QImage coverage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    coverage.setDevicePixelRatio(dpr);
    coverage.fill(Qt::transparent);
    const QRectF strip = textStrip();
    {
        QPainter p(&coverage);
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipRect(strip);
        const QFontMetricsF fm(m_font);
        QPainterPath text;
        text.addText(QPointF(1, (22 - fm.height()) / 2 + fm.ascent()), m_font, m_text);
        p.fillPath(text, Qt::white);
    }
    m_textPixels.setShape(coverage, [strip](double x, double) { return placeAlong(strip, x); });
    coverage.fill(Qt::transparent);
    {
        QPainter p(&coverage);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(0.35);
        for (int i = 0; i < 2; ++i) {
            QPainterPath path;
            path.addRoundedRect(bar(i), 5, 5);
            p.fillPath(path, Qt::white);
        }
    }
    const QRectF first = bar(0), second = bar(1);
    m_barPixels.setShape(
        coverage, [first, second](double x, double y) { return placeAlong(y < second.top() ? first : second, x); });
    m_frame = coverage;
    m_frame.fill(Qt::transparent);
}

void AILoadingView::paintEvent(QPaintEvent* event)
{
    prepareShapes();
    // Each palette slides left as its phase grows: a point further along it reaches every place in turn.
    m_textPixels.paint(m_frame, phase(kTextPeriod));
    m_barPixels.paint(m_frame, phase(kBarPeriod));
    QPainter p(this);
    // One rectangle at a time: a picture drawn under a plain rectangular clip is copied straight.
    for (const QRect& part : event->region()) {
        p.setClipRect(part);
        p.drawImage(0, 0, m_frame);
    }
}

} // namespace brevanto::bubble
