#pragma once

#include "core/scheduler.h"

#include <QWidget>

namespace brevanto {
class MotionPreference;
}

namespace brevanto::bubble {

// The thin ring of turning colour around a waiting card.
class AIGlowBorder final : public QWidget {
    Q_OBJECT
public:
    AIGlowBorder(Scheduler& scheduler, const MotionPreference* motion, QWidget* parent);
    ~AIGlowBorder() override;
    // Sizes the ring to rect and starts its spin from the beginning (none under Reduce Motion).
    void layout(const QRect& rect, double cornerRadius);
    [[nodiscard]] bool isAnimating() const { return m_timer != 0; }
    [[nodiscard]] double angle() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Scheduler& m_scheduler;
    const MotionPreference* m_motion;
    double m_cornerRadius = 18;
    Duration m_start { 0 };
    TimerId m_timer = 0;
};

} // namespace brevanto::bubble
