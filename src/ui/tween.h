#pragma once

#include "core/scheduler.h"

#include <QEasingCurve>

#include <functional>

namespace brevanto::ui {

// A value animation stepped by the scheduler's clock, so that virtual time drives it in tests.
class Tween final {
public:
    Tween(Scheduler& scheduler, Duration duration, QEasingCurve::Type easing, std::function<void(double)> step,
        std::function<void()> done = {});
    ~Tween();
    Tween(const Tween&) = delete;
    Tween& operator=(const Tween&) = delete;
    void stop();
    [[nodiscard]] bool isRunning() const { return m_timer != 0; }
    static constexpr Duration frame { 16 };

private:
    void tick();
    Scheduler& m_scheduler;
    Duration m_start;
    Duration m_duration;
    QEasingCurve m_curve;
    std::function<void(double)> m_step;
    std::function<void()> m_done;
    TimerId m_timer = 0;
};

} // namespace brevanto::ui
