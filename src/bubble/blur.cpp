#include "bubble/blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace brevanto::bubble {

namespace {
void boxPass(QImage& img, int r, bool horizontal)
{
    const int w = img.width(), h = img.height();
    const int outer = horizontal ? h : w;
    const int inner = horizontal ? w : h;
    std::vector<quint32> line(static_cast<std::size_t>(inner));
    const int window = 2 * r + 1;
    // The pixels are reached from one pointer: asking the image for a row checks for a shared copy every time,
    // which costs more than the blur's own arithmetic.
    uchar* const bits = img.bits();
    const qsizetype stride = img.bytesPerLine();
    for (int o = 0; o < outer; ++o) {
        auto at = [&](int i) -> quint32& {
            return horizontal ? reinterpret_cast<quint32*>(bits + o * stride)[i]
                              : reinterpret_cast<quint32*>(bits + i * stride)[o];
        };
        for (int i = 0; i < inner; ++i)
            line[std::size_t(i)] = at(i);
        int sum[4] = { 0, 0, 0, 0 };
        auto add = [&](int i, int sign) {
            if (i < 0 || i >= inner)
                return;
            const quint32 px = line[std::size_t(i)];
            for (int c = 0; c < 4; ++c)
                sum[c] += sign * int((px >> (c * 8)) & 0xFF);
        };
        for (int i = -r; i <= r; ++i)
            add(i, 1);
        for (int i = 0; i < inner; ++i) {
            quint32 out = 0;
            for (int c = 0; c < 4; ++c)
                out |= quint32(sum[c] / window) << (c * 8);
            at(i) = out;
            add(i - r, -1);
            add(i + r + 1, 1);
        }
    }
}
} // namespace

void blurImage(QImage& image, double radius)
{
    if (radius <= 0.01 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three box passes of this width give about the Gaussian of the given radius.
    const int r = std::max(1, int(std::lround(radius * image.devicePixelRatio() / 2.0)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, r, true);
        boxPass(image, r, false);
    }
}

} // namespace brevanto::bubble
