#pragma once

#include "core/scheduler.h"

#include <functional>
#include <map>

namespace brevanto::bubble {

// Steps several animations on one timer, so that a frame repaints the window once for all of them rather
// than once for each. The timer runs only while some step is added.
class FrameTicker final {
public:
    FrameTicker(Scheduler& scheduler, Duration frame);
    ~FrameTicker();
    FrameTicker(const FrameTicker&) = delete;
    FrameTicker& operator=(const FrameTicker&) = delete;
    using StepId = int;
    // Runs step on every frame from the next one on, until removed; ids are never 0.
    StepId add(std::function<void()> step);
    void remove(StepId id);

private:
    void tick();
    Scheduler& m_scheduler;
    Duration m_frame;
    TimerId m_timer = 0;
    StepId m_nextId = 1;
    std::map<StepId, std::function<void()>> m_steps;
};

} // namespace brevanto::bubble
