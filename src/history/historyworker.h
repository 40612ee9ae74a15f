#pragma once

#include "core/serialworker.h"

#include <functional>
#include <utility>

namespace brevanto {

// Where the history's slow work runs: encoding, sealing and writing the file, reading and opening it. Jobs
// run one after another in the order they were handed in; each one's `done` runs afterwards on the main
// thread, in the same order.
class HistoryWorker {
public:
    virtual ~HistoryWorker() = default;

    virtual void run(std::function<void()> job, std::function<void()> done) = 0;
    // Returns once every job handed in so far has run and their `done`s have run (main thread). A `done`
    // may hand in more work or call finish() again.
    virtual void finish() = 0;
};

// Runs each job and then its `done` at once, inside run(): the store works as one thread (unit tests,
// developer modes).
class InlineHistoryWorker final : public HistoryWorker {
public:
    void run(std::function<void()> job, std::function<void()> done) override
    {
        job();
        if (done)
            done();
    }
    void finish() override { }
};

// The application's worker: a thread of its own (see SerialWorker for the order, the hand-back and what
// destroying it does).
class ThreadHistoryWorker final : public HistoryWorker {
public:
    void run(std::function<void()> job, std::function<void()> done) override
    {
        m_worker.run(std::move(job), std::move(done));
    }
    void finish() override { m_worker.finish(); }

private:
    SerialWorker m_worker;
};

} // namespace brevanto
