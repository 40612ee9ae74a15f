#include "platform/linux/retrybackoff.h"

#include <algorithm>

namespace brevanto {

RetryBackoff::RetryBackoff(Scheduler& scheduler, Duration first, Duration longest)
    : m_scheduler(scheduler), m_first(first), m_longest(std::max(longest, first)), m_wait(first)
{ }

RetryBackoff::~RetryBackoff()
{
    m_scheduler.cancel(m_timer);
}

Duration RetryBackoff::again(std::function<void()> attempt)
{
    if (m_timer)
        return m_dueWait;
    ++m_misses;
    m_dueWait = m_wait;
    m_wait = std::min(m_wait * 2, m_longest);
    m_timer = m_scheduler.after(m_dueWait, [this, attempt = std::move(attempt)] {
        m_timer = 0;
        attempt();
    });
    return m_dueWait;
}

void RetryBackoff::answered()
{
    m_scheduler.cancel(m_timer);
    m_timer = 0;
    m_wait = m_first;
    m_misses = 0;
}

} // namespace brevanto
