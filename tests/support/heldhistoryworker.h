#pragma once

#include "history/historyworker.h"

#include <deque>
#include <functional>
#include <utility>

namespace brevanto::test {

// The history's worker, holding every job until runAll() (or the store's own finish()), so that a test sees
// what the store does while its work waits.
class HeldWorker final : public HistoryWorker {
public:
    void run(std::function<void()> job, std::function<void()> done) override
    {
        m_queue.emplace_back(std::move(job), std::move(done));
    }
    void finish() override { runAll(); }
    void runAll()
    {
        while (!m_queue.empty()) {
            auto [job, done] = std::move(m_queue.front());
            m_queue.pop_front();
            job();
            if (done)
                done();
        }
    }
    [[nodiscard]] size_t waiting() const { return m_queue.size(); }

private:
    std::deque<std::pair<std::function<void()>, std::function<void()>>> m_queue;
};

} // namespace brevanto::test
