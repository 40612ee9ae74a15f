/*
 * Paints the same glow ring and shimmer twice, once by the widgets and once directly with gradient
 * brushes, and requires the two pictures to agree within a difference of 3. A virtual clock
 * advances each widget to a chosen moment, then the reference takes its angle or phases from that
 * widget. The comparison therefore judges colours and shapes, not the speed of the animation. Both
 * pictures start fully transparent, so uncovered areas must match as well.
 */
#include "bubble/aicolors.h"
#include "bubble/aiglowborder.h"
#include "bubble/ailoadingview.h"
#include "bubble/frameticker.h"
#include "pictures.h"
#include "platform/motion.h"
#include "virtualscheduler.h"

#include <QApplication>
#include <QConicalGradient>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTest>

using namespace brevanto;
using brevanto::test::largestDifference;
using namespace std::chrono_literals;

namespace {

// Spreads the colours evenly from 0 to 1: five colours would land at 0, 0.25, 0.5, 0.75 and 1. It
// needs at least two colours, as the divisor is the count less one.
QGradientStops paletteStops()
{
    QGradientStops stops;
    const auto colors = AIColors::gradientColors();
    for (int i = 0; i < colors.size(); ++i)
        stops.append({ double(i) / (colors.size() - 1), colors[i] });
    return stops;
}

QImage blank(QSize size)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without this fill the unpainted pixels would be
    // random.
    img.fill(Qt::transparent);
    return img;
}

QImage rendered(QWidget& widget)
{
    QImage img = blank(widget.size());
    // Leaving out DrawWindowBackground keeps the widget's background from covering the transparent
    // pixels.
    widget.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// The glow ring as a 2-pixel stroke filled with a conical gradient turned by angle.
QImage strokedRing(QSize size, double radius, double angle)
{
    QImage img = blank(size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), QSizeF(size));
    // Qt measures conical angles counter-clockwise from the right, so 90 starts the colours at the
    // top. An angle of -90 moves that start to the right-hand side.
    QConicalGradient g(r.center(), 90 + angle);
    g.setStops(paletteStops());
    p.setPen(QPen(QBrush(g), 2));
    // The pen straddles its path, so insetting by 1 keeps the whole stroke inside the image, and
    // radius - 1 gives the outer edge the full radius.
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    return img;
}

QLinearGradient sliding(const QRectF& holder, double phase)
{
    const double w = std::max(160.0, holder.width());
    // For a holder 302 wide at phase 0.25 the shift is -75.5; the repeat spread fills what the
    // gradient leaves uncovered on the right.
    const double shift = -w * phase;
    QLinearGradient g(QPointF(holder.left() + shift, 0), QPointF(holder.left() + shift + w, 0));
    g.setStops(paletteStops());
    g.setSpread(QGradient::RepeatSpread);
    return g;
}

// The shimmer as the text's outline and the two bars filled with sliding linear gradients.
QImage filledShimmer(const bubble::AILoadingView& view, const QString& text, double textPhase, double barPhase)
{
    QImage img = blank(view.size());
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = view.font();
    font.setPixelSize(16);
    font.setWeight(QFont::DemiBold);
    const QFontMetricsF fm(font);
    QPainterPath path;
    path.addText(QPointF(1, (22 - fm.height()) / 2 + fm.ascent()), font, text);
    p.save();
    // The clip must end before the bars are drawn, as they lie outside the text strip.
    p.setClipRect(view.textStrip());
    p.fillPath(path, sliding(view.textStrip(), textPhase));
    p.restore();
    p.setOpacity(0.35);
    for (int i = 0; i < 2; ++i) {
        QPainterPath bar;
        bar.addRoundedRect(view.bar(i), 5, 5);
        p.fillPath(bar, sliding(view.bar(i), barPhase));
    }
    return img;
}

} // namespace

// The waiting card's glow and shimmer recolour pictures made once; these tests hold them to the gradient
// fills they stand for, at several moments of their turn.
class TestLoadingLook : public QObject {
    Q_OBJECT

    test::VirtualScheduler m_clock;
    FixedMotionPreference m_motion { false };

private slots:
    void ringLooksLikeAGradientStroke_data()
    {
        QTest::addColumn<int>("elapsed");
        QTest::addColumn<QSize>("size");
        for (int ms : { 0, 420, 1500, 2950 })
            QTest::addRow("%d ms", ms) << ms << QSize(330, 130);
        // With radius 18, a height of 42 leaves just 6 pixels of straight side between the
        // corners.
        QTest::addRow("small card") << 700 << QSize(160, 42);
    }
    void ringLooksLikeAGradientStroke()
    {
        QFETCH(int, elapsed);
        QFETCH(QSize, size);
        bubble::FrameTicker ticker(m_clock, AIColors::animationFrame);
        QWidget card;
        card.resize(size);
        // Declared after its parent, the glow is destroyed first and detaches itself, so the card
        // does not delete a stack object.
        bubble::AIGlowBorder glow(m_clock, ticker, &m_motion, &card);
        glow.layout(QRect(QPoint(0, 0), size), 18);
        m_clock.advance(std::chrono::milliseconds(elapsed));
        const QImage expected = strokedRing(size, 18, glow.angle());
        const int difference = largestDifference(rendered(glow), expected);
        QVERIFY2(difference <= 3, qPrintable(QString::number(difference)));
    }

    void shimmerLooksLikeGradientFills_data()
    {
        QTest::addColumn<int>("elapsed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        for (int ms : { 0, 650, 2100, 2700 })
            QTest::addRow("%d ms", ms) << ms << QStringLiteral("Working…") << 302;
        QTest::addRow("text cut at the card") << 900 << QString(60, QLatin1Char('W')) << 302;
    }
    void shimmerLooksLikeGradientFills()
    {
        QFETCH(int, elapsed);
        QFETCH(QString, text);
        QFETCH(int, width);
        bubble::FrameTicker ticker(m_clock, AIColors::animationFrame);
        QWidget card;
        card.resize(width, bubble::AILoadingView::height);
        bubble::AILoadingView view(text, m_clock, ticker, &m_motion, &card);
        view.setGeometry(0, 0, width, bubble::AILoadingView::height);
        card.show(); // the view takes its size, which starts the slides
        m_clock.advance(std::chrono::milliseconds(elapsed));
        // Text and bars slide with different periods: 650 ms is about 0.30 of the first and 0.23
        // of the second.
        const QImage expected = filledShimmer(view, text, view.phase(2200ms), view.phase(2800ms));
        const int difference = largestDifference(rendered(view), expected);
        QVERIFY2(difference <= 3, qPrintable(QString::number(difference)));
    }
};

QTEST_MAIN(TestLoadingLook)
#include "test_loadinglook.moc"
