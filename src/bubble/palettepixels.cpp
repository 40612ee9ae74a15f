/*
 * Turns a coverage image into a compact list of its covered pixels, then recolours just those for
 * every frame. The list holds each pixel's offset, palette position and alpha, so a frame costs
 * one table lookup and one premultiply per covered pixel. The shape has to be set before anything
 * is painted, and a new shape replaces the old list.
 */
#include "bubble/palettepixels.h"

#include "bubble/aicolors.h"

#include <cmath>

namespace brevanto::bubble {

namespace {

constexpr double turnUnits = 65536.0;

// Keeps only the fraction of a turn, also for negative input: -0.25 gives 0.75, stored as 49152. A
// fraction that rounds up to 65536 is masked back to 0, the same point on the circle.
std::uint16_t toTurnUnits(double turns)
{
    const double fraction = turns - std::floor(turns);
    return std::uint16_t(std::lround(fraction * turnUnits) & 0xFFFF);
}

// c * a / 255, rounded, for one 8-bit channel.
std::uint32_t scaled(std::uint32_t c, std::uint32_t a)
{
    // Divides by 255 with shifts alone: 200 at alpha 128 gives t = 25728 and a result of 100.
    const std::uint32_t t = c * a + 128;
    return (t + (t >> 8)) >> 8;
}

} // namespace

const std::array<std::uint32_t, PalettePixels::rampSize>& PalettePixels::ramp()
{
    // The palette's stops spread evenly over one turn, blended linearly between neighbours.
    static const std::array<std::uint32_t, rampSize> table = [] {
        std::array<std::uint32_t, rampSize> out {};
        const auto colors = AIColors::gradientColors();
        const int segments = int(colors.size()) - 1;
        for (int i = 0; i < rampSize; ++i) {
            // Samples at the middle of each entry. With four segments, entry 600 gives t = 2.35,
            // so it lies 35% of the way from stop 2 to stop 3. There must be at least two stops,
            // and the last is not blended back into the first.
            const double t = (i + 0.5) / rampSize * segments;
            const int k = std::min(int(t), segments - 1);
            const double f = t - k;
            const QColor& a = colors[k];
            const QColor& b = colors[k + 1];
            auto mix = [f](int x, int y) { return int(std::lround(x + (y - x) * f)); };
            out[std::size_t(i)] = qRgb(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
        }
        return out;
    }();
    return table;
}

void PalettePixels::setShape(const QImage& coverage, const Place& place)
{
    m_pixels.clear();
    const QImage image = coverage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double dpr = image.devicePixelRatio();
    const int stride = int(image.bytesPerLine() / 4);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(line[x]);
            if (alpha == 0)
                continue;
            const double turns = place((x + 0.5) / dpr, (y + 0.5) / dpr);
            m_pixels.push_back({ std::uint32_t(y * stride + x), toTurnUnits(turns), std::uint8_t(alpha) });
        }
    }
}

void PalettePixels::paint(QImage& target, double shift) const
{
    if (m_pixels.empty())
        return;
    auto* bits = reinterpret_cast<QRgb*>(target.bits());
    const std::uint32_t moved = toTurnUnits(shift);
    const auto& colors = ramp();
    for (const Pixel& px : m_pixels) {
        // Masking wraps the sum past a full turn: 60000 + 10000 becomes 4464, which is entry 69.
        // The largest sum, 65535, gives 1023, so the index stays inside the table.
        const std::uint32_t color = colors[(((px.place + moved) & 0xFFFF) * rampSize) >> 16];
        const std::uint32_t a = px.coverage;
        bits[px.offset]
            = (a << 24) | (scaled(qRed(color), a) << 16) | (scaled(qGreen(color), a) << 8) | scaled(qBlue(color), a);
    }
}

} // namespace brevanto::bubble
