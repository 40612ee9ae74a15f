#include "bubble/frameticker.h"

#include <utility>
#include <vector>

namespace brevanto::bubble {

FrameTicker::FrameTicker(Scheduler& scheduler, Duration frame) : m_scheduler(scheduler), m_frame(frame)
{ }

FrameTicker::~FrameTicker()
{
    if (m_timer)
        m_scheduler.cancel(m_timer);
}

FrameTicker::StepId FrameTicker::add(std::function<void()> step)
{
    const StepId id = m_nextId++;
    m_steps.emplace(id, std::move(step));
    if (!m_timer)
        m_timer = m_scheduler.every(m_frame, [this] { tick(); });
    return id;
}

void FrameTicker::remove(StepId id)
{
    m_steps.erase(id);
    if (m_steps.empty() && m_timer)
        m_scheduler.cancel(std::exchange(m_timer, 0));
}

void FrameTicker::tick()
{
    // A step may add or remove steps (itself too): each one still added when its turn comes runs, from a
    // copy that outlives its removal.
    std::vector<StepId> ids;
    ids.reserve(m_steps.size());
    for (const auto& entry : m_steps)
        ids.push_back(entry.first);
    for (StepId id : ids) {
        auto it = m_steps.find(id);
        if (it == m_steps.end())
            continue;
        const auto step = it->second;
        step();
    }
}

} // namespace brevanto::bubble
