#pragma once

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace brevanto {

// A thread of its own for slow blocking work (file sealing, keyring calls). Jobs run one after another in
// the order they were handed in; each one's `done` runs afterwards on the thread that built the worker,
// through its event loop, in the same order. Destroying the worker lets the jobs already handed in run to
// their end (a write is never cut short) and drops every `done` not yet delivered, so none reaches an
// owner that is gone.
class SerialWorker final {
public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void run(std::function<void()> job, std::function<void()> done = {});
    // Returns once every job handed in so far has run and their `done`s have run (on the calling thread,
    // the one that built the worker). A `done` may hand in more work or call finish() again.
    void finish();
    // Forgets the jobs not yet started, with their `done`s; the one running goes on to its end.
    void dropPending();

private:
    void loop();
    bool deliverOne();

    QObject m_context; // `done`s are delivered through its thread and dropped with it
    std::mutex m_mutex;
    std::condition_variable m_wake; // a job was handed in, or the worker stops
    std::condition_variable m_idle; // the queue ran empty
    std::deque<std::function<void()>> m_jobs;
    std::deque<std::function<void()>> m_dones; // of jobs that have run, waiting for the owner's thread
    std::deque<std::function<void()>> m_pendingDones; // of jobs not yet run, in the same order
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace brevanto
