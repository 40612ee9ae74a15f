#include "bubble/ailoadingview.h"

#include "bubble/aicolors.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace brevanto::bubble {

namespace {
QLinearGradient slidingGradient(const QRectF& holder, Duration period, const AILoadingView& view)
{
    // The palette cycle repeats every w, so sliding by a whole w looks seamless.
    const double w = std::max(160.0, holder.width());
    const double shift = -w * view.phase(period);
    QLinearGradient g(QPointF(holder.left() + shift, 0), QPointF(holder.left() + shift + w, 0));
    const auto colors = AIColors::gradientColors();
    for (int i = 0; i < colors.size(); ++i)
        g.setColorAt(double(i) / (colors.size() - 1), colors[i]);
    g.setSpread(QGradient::RepeatSpread);
    return g;
}
constexpr Duration kTextPeriod { 2200 };
constexpr Duration kBarPeriod { 2800 };
} // namespace

AILoadingView::AILoadingView(const QString& text, Scheduler& scheduler, const MotionPreference* motion, QWidget* parent)
    : QWidget(parent), m_text(text), m_scheduler(scheduler), m_motion(motion)
{
    m_font = font();
    m_font.setPixelSize(16);
    m_font.setWeight(QFont::DemiBold);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

AILoadingView::~AILoadingView()
{
    if (m_timer)
        m_scheduler.cancel(m_timer);
}

double AILoadingView::phase(Duration period) const
{
    if (!m_timer || period.count() <= 0)
        return 0;
    const auto elapsed = (m_scheduler.now() - m_start).count() % period.count();
    return double(elapsed) / double(period.count());
}

QRectF AILoadingView::textStrip() const
{
    const double textW = std::ceil(QFontMetricsF(m_font).horizontalAdvance(m_text)) + 2;
    return { 0, 0, std::min(textW, double(width())), 22 };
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
    if (m_timer)
        m_scheduler.cancel(std::exchange(m_timer, 0));
    m_start = m_scheduler.now();
    if (!AIColors::reduceMotion(m_motion))
        m_timer = m_scheduler.every(AIColors::animationFrame, [this] {
            if (isVisible())
                update();
        });
    update();
}

void AILoadingView::resizeEvent(QResizeEvent*)
{
    relayout();
}

void AILoadingView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF strip = textStrip();
    p.save();
    p.setClipRect(strip);
    if (m_textPath.isEmpty() && !m_text.isEmpty()) {
        // Glyph outlines are the costly part of a frame: made once.
        const QFontMetricsF fm(m_font);
        m_textPath.addText(QPointF(1, (22 - fm.height()) / 2 + fm.ascent()), m_font, m_text);
    }
    p.fillPath(m_textPath, slidingGradient(strip, kTextPeriod, *this));
    p.restore();
    p.setOpacity(0.35);
    for (int i = 0; i < 2; ++i) {
        const QRectF b = bar(i);
        QPainterPath path;
        path.addRoundedRect(b, 5, 5);
        p.fillPath(path, slidingGradient(b, kBarPeriod, *this));
    }
}

} // namespace brevanto::bubble
