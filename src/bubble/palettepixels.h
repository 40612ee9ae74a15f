#pragma once

#include <QImage>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace brevanto::bubble {

// A fixed shape filled with the sliding AI palette. The shape's coverage is drawn once; a frame only
// recolours the pixels it covers, which costs far less than filling the shape with a gradient brush again.
class PalettePixels final {
public:
    // Where a point (logical pixels) lies along the palette when the palette has not moved, in turns of it
    // (only the fraction counts).
    using Place = std::function<double(double x, double y)>;
    // Takes every pixel that coverage (the shape drawn in opaque white on transparent) covers.
    void setShape(const QImage& coverage, const Place& place);
    // Writes the shape into target (of the coverage's size and format), the palette moved on by shift turns;
    // pixels outside the shape are left alone.
    void paint(QImage& target, double shift) const;
    [[nodiscard]] bool isEmpty() const { return m_pixels.empty(); }

private:
    struct Pixel {
        std::uint32_t offset; // index into the image's 32-bit pixels
        std::uint16_t place; // in 1/65536 of a turn
        std::uint8_t coverage;
    };
    static constexpr int rampSize = 1024;
    [[nodiscard]] static const std::array<std::uint32_t, rampSize>& ramp();
    std::vector<Pixel> m_pixels;
};

} // namespace brevanto::bubble
