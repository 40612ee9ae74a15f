#include "bubble/blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace brevanto::bubble {

namespace {
// floor(sum / window) by one multiplication, exact for every sum a pass makes (at most 255 * window, for
// windows far wider than any blur's): a division per channel and pixel cost more than the rest of the blur.
class Divider {
public:
    explicit Divider(int window) : m_factor((quint64(1) << 32) / quint64(window) + 1) { }
    [[nodiscard]] quint32 operator()(quint32 sum) const { return quint32((quint64(sum) * m_factor) >> 32); }

private:
    quint64 m_factor;
};

// The four channels' sums of the pixels in the window, each pixel's channels read from its four bytes.
inline void addPixel(quint32* sums, quint32 px)
{
    sums[0] += px & 0xFF;
    sums[1] += (px >> 8) & 0xFF;
    sums[2] += (px >> 16) & 0xFF;
    sums[3] += px >> 24;
}

inline void removePixel(quint32* sums, quint32 px)
{
    sums[0] -= px & 0xFF;
    sums[1] -= (px >> 8) & 0xFF;
    sums[2] -= (px >> 16) & 0xFF;
    sums[3] -= px >> 24;
}

inline quint32 averageOf(const quint32* sums, const Divider& divide)
{
    return divide(sums[0]) | (divide(sums[1]) << 8) | (divide(sums[2]) << 16) | (divide(sums[3]) << 24);
}

// Each pixel becomes the average of the 2r + 1 pixels around it along the row; pixels beyond the edges count
// as transparent.
void horizontalPass(QImage& img, int r)
{
    const int w = img.width(), h = img.height();
    const Divider divide(2 * r + 1);
    std::vector<quint32> line(static_cast<std::size_t>(w));
    // The pixels are reached from one pointer: asking the image for a row checks for a shared copy every time,
    // which costs more than the blur's own arithmetic.
    uchar* const bits = img.bits();
    const qsizetype stride = img.bytesPerLine();
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<quint32*>(bits + y * stride);
        std::memcpy(line.data(), row, line.size() * sizeof(quint32));
        quint32 sums[4] = { 0, 0, 0, 0 };
        for (int i = 0; i <= std::min(r, w - 1); ++i)
            addPixel(sums, line[std::size_t(i)]);
        for (int x = 0; x < w; ++x) {
            row[x] = averageOf(sums, divide);
            if (x - r >= 0)
                removePixel(sums, line[std::size_t(x - r)]);
            if (x + r + 1 < w)
                addPixel(sums, line[std::size_t(x + r + 1)]);
        }
    }
}

// The same along the columns, walking the image row by row with a window for every column: reading a column
// at a time would fetch a cache line for every pixel.
void verticalPass(QImage& img, int r)
{
    const int w = img.width(), h = img.height();
    const Divider divide(2 * r + 1);
    uchar* const bits = img.bits();
    const qsizetype stride = img.bytesPerLine();
    const std::size_t rowBytes = std::size_t(w) * sizeof(quint32);
    // The rows as they were: a row leaves the window after it was written.
    std::vector<quint32> source(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        std::memcpy(source.data() + std::size_t(y) * std::size_t(w), bits + y * stride, rowBytes);
    const auto sourceRow = [&](int y) { return source.data() + std::size_t(y) * std::size_t(w); };
    std::vector<quint32> sums(std::size_t(w) * 4, 0);
    for (int y = 0; y <= std::min(r, h - 1); ++y) {
        const quint32* in = sourceRow(y);
        for (int x = 0; x < w; ++x)
            addPixel(&sums[std::size_t(x) * 4], in[x]);
    }
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<quint32*>(bits + y * stride);
        for (int x = 0; x < w; ++x)
            row[x] = averageOf(&sums[std::size_t(x) * 4], divide);
        if (y - r >= 0) {
            const quint32* out = sourceRow(y - r);
            for (int x = 0; x < w; ++x)
                removePixel(&sums[std::size_t(x) * 4], out[x]);
        }
        if (y + r + 1 < h) {
            const quint32* in = sourceRow(y + r + 1);
            for (int x = 0; x < w; ++x)
                addPixel(&sums[std::size_t(x) * 4], in[x]);
        }
    }
}
} // namespace

int blurPassRadius(double radius, qreal devicePixelRatio)
{
    if (radius <= 0.01)
        return 0;
    // Three box passes of this width give about the Gaussian of the given radius.
    return std::max(1, int(std::lround(radius * devicePixelRatio / 2.0)));
}

void blurImage(QImage& image, double radius)
{
    if (radius <= 0.01 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int r = blurPassRadius(radius, image.devicePixelRatio());
    for (int pass = 0; pass < 3; ++pass) {
        horizontalPass(image, r);
        verticalPass(image, r);
    }
}

} // namespace brevanto::bubble
