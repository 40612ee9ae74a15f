#include "bubble/blur.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>

using namespace brevanto;

namespace {
// The box blur as its definition reads: every channel of every pixel the integer average of the 2r + 1
// pixels around it along a row (then a column), pixels beyond the edges counting as transparent; three times.
QImage plainBlur(QImage image, int r)
{
    const auto pass = [r](const QImage& in, bool horizontal) {
        QImage out(in.size(), in.format());
        out.setDevicePixelRatio(in.devicePixelRatio());
        for (int y = 0; y < in.height(); ++y) {
            for (int x = 0; x < in.width(); ++x) {
                int sums[4] = { 0, 0, 0, 0 };
                for (int d = -r; d <= r; ++d) {
                    const int sx = horizontal ? x + d : x, sy = horizontal ? y : y + d;
                    if (sx < 0 || sy < 0 || sx >= in.width() || sy >= in.height())
                        continue;
                    const quint32 px = reinterpret_cast<const quint32*>(in.constScanLine(sy))[sx];
                    for (int c = 0; c < 4; ++c)
                        sums[c] += int((px >> (8 * c)) & 0xFF);
                }
                quint32 px = 0;
                for (int c = 0; c < 4; ++c)
                    px |= quint32(sums[c] / (2 * r + 1)) << (8 * c);
                reinterpret_cast<quint32*>(out.scanLine(y))[x] = px;
            }
        }
        return out;
    };
    for (int i = 0; i < 3; ++i)
        image = pass(pass(image, true), false);
    return image;
}
} // namespace

class TestBlur final : public QObject {
    Q_OBJECT
private slots:
    // Any picture, also one narrower or lower than the blur's window, opaque white (the largest sums) and
    // seen at twice the pixels, comes out as the plain box blur makes it.
    void blurIsThePlainBoxBlur_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("radius");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<bool>("white");
        QTest::newRow("card") << QSize(61, 23) << 3.5 << 1.0 << false;
        QTest::newRow("twice the pixels") << QSize(40, 17) << 3.5 << 2.0 << false;
        QTest::newRow("smaller than the window") << QSize(3, 2) << 9.0 << 1.0 << false;
        QTest::newRow("one pixel wide") << QSize(1, 12) << 1.0 << 1.0 << false;
        QTest::newRow("wide window, opaque white") << QSize(90, 70) << 60.0 << 1.0 << true;
    }
    void blurIsThePlainBoxBlur()
    {
        QFETCH(QSize, size);
        QFETCH(double, radius);
        QFETCH(qreal, ratio);
        QFETCH(bool, white);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        QRandomGenerator random(7);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const int a = white ? 255 : random.bounded(256);
                const auto channel = [&] { return white ? 255 : random.bounded(a + 1); };
                reinterpret_cast<quint32*>(image.scanLine(y))[x] = qRgba(channel(), channel(), channel(), a);
            }
        }
        const QImage expected = plainBlur(image, std::max(1, int(std::lround(radius * ratio / 2.0))));
        bubble::blurImage(image, radius);
        QCOMPARE(image, expected);
    }
};

QTEST_GUILESS_MAIN(TestBlur)
#include "test_blur.moc"
