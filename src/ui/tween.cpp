/*
 * Each tick turns the time elapsed since construction into eased progress for the step callback,
 * until the duration is used up or stop() cancels the timer.
 */
#include "ui/tween.h"

#include <algorithm>
#include <utility>

namespace brevanto::ui {

Tween::Tween(Scheduler& scheduler, Duration duration, QEasingCurve::Type easing, std::function<void(double)> step,
    std::function<void()> done)
    : m_scheduler(scheduler)
    , m_start(scheduler.now())
    , m_duration(duration)
    , m_curve(easing)
    , m_step(std::move(step))
    , m_done(std::move(done))
{
    m_timer = m_scheduler.every(frame, [this] { tick(); });
}

Tween::~Tween()
{
    stop();
}

void Tween::stop()
{
    if (m_timer)
        m_scheduler.cancel(std::exchange(m_timer, 0));
}

void Tween::tick()
{
    // A duration of zero or less finishes on the first tick and avoids dividing by zero; 40 of 160
    // gives t = 0.25.
    const double t = m_duration.count() <= 0
        ? 1.0
        : std::clamp(double((m_scheduler.now() - m_start).count()) / double(m_duration.count()), 0.0, 1.0);
    m_step(m_curve.valueForProgress(t));
    if (t >= 1.0) {
        stop();
        // The completion may replace (and so destroy) this tween: nothing of it is touched afterwards.
        if (auto done = std::exchange(m_done, {}))
            done();
    }
}

} // namespace brevanto::ui
