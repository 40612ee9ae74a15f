#pragma once

#include "bubble/frameticker.h"
#include "bubble/palettepixels.h"
#include "core/scheduler.h"

#include <QImage>
#include <QRegion>
#include <QWidget>

namespace brevanto {
class MotionPreference;
}

namespace brevanto::bubble {

// The thin ring of turning colour around a waiting card.
class AIGlowBorder final : public QWidget {
    Q_OBJECT
public:
    AIGlowBorder(Scheduler& scheduler, FrameTicker& ticker, const MotionPreference* motion, QWidget* parent);
    ~AIGlowBorder() override;
    // Sizes the ring to rect and starts its spin from the beginning (none under Reduce Motion).
    void layout(const QRect& rect, double cornerRadius);
    [[nodiscard]] bool isAnimating() const { return m_step != 0; }
    [[nodiscard]] double angle() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void prepareRing();
    Scheduler& m_scheduler;
    FrameTicker& m_ticker;
    const MotionPreference* m_motion;
    double m_cornerRadius = 18;
    Duration m_start { 0 };
    FrameTicker::StepId m_step = 0;
    // The ring's pixels, the picture they are written into each frame, and the part of the widget they lie
    // in, for the widget's size, pixel ratio and corner radius at the time they were made.
    PalettePixels m_ring;
    QImage m_frame;
    QRegion m_ringArea;
    double m_ringRadius = 0;
};

} // namespace brevanto::bubble
