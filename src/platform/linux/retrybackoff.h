#pragma once

#include "core/scheduler.h"

#include <functional>

namespace brevanto {

// Tries something again while it gets no answer, waiting longer each time: the first wait, then twice the
// previous one, up to the longest. One try is due at a time; the waits start over once a try answered. What
// is due ends with this object.
class RetryBackoff final {
public:
    RetryBackoff(Scheduler& scheduler, Duration first, Duration longest);
    ~RetryBackoff();
    RetryBackoff(const RetryBackoff&) = delete;
    RetryBackoff& operator=(const RetryBackoff&) = delete;

    // The last try got no answer: attempt runs after the next wait, which is returned. A try already due
    // stays as it is (its wait is returned).
    Duration again(std::function<void()> attempt);
    // The last try answered: nothing is due any more, and the next wait is the first again.
    void answered();
    [[nodiscard]] bool isDue() const { return m_timer != 0; }
    // Tries that got no answer since the last one that did.
    [[nodiscard]] int misses() const { return m_misses; }

private:
    Scheduler& m_scheduler;
    Duration m_first;
    Duration m_longest;
    Duration m_wait;
    Duration m_dueWait { 0 };
    TimerId m_timer = 0;
    int m_misses = 0;
};

} // namespace brevanto
