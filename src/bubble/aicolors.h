#pragma once

#include <QColor>
#include <QList>

#include <array>
#include <chrono>
#include <cstdint>

namespace brevanto {

class MotionPreference;

// The application's AI palette and the one Reduce Motion switch that every animation consults.
class AIColors final {
public:
    AIColors() = delete;
    // Blue, violet, pink, orange, blue again: a gradient over the list starts and ends on one colour.
    static constexpr std::array<std::uint32_t, 5> hexes { 0x4F8CFF, 0xA35BFF, 0xFF5FA2, 0xFF9F43, 0x4F8CFF };
    // The palette as opaque sRGB colours, in the same order.
    [[nodiscard]] static QList<QColor> gradientColors();
    // Asked anew at every read; false without a source.
    [[nodiscard]] static bool reduceMotion(const MotionPreference* source);
    // 20 frames a second for the waiting card's shimmer and glow: the colours move slowly (a step moves each
    // palette by at most a 44th of its cycle), and each frame costs a repaint of the card's edge and strip and
    // a round trip to the display.
    static constexpr std::chrono::milliseconds animationFrame { 50 };
};

} // namespace brevanto
