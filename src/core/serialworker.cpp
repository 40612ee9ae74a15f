#include "core/serialworker.h"

namespace brevanto {

SerialWorker::SerialWorker() : m_thread([this] { loop(); })
{ }

SerialWorker::~SerialWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void SerialWorker::run(std::function<void()> job, std::function<void()> done)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        m_pendingDones.push_back(std::move(done));
    }
    m_wake.notify_one();
}

void SerialWorker::dropPending()
{
    std::lock_guard lock(m_mutex);
    m_jobs.clear();
    // The running job's `done` stays: it is the first one pending.
    m_pendingDones.resize(m_busy ? 1 : 0);
    if (!m_busy)
        m_idle.notify_all();
}

void SerialWorker::loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty()) {
            return; // stopping, and every job handed in has run
        }
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        lock.unlock();
        job();
        lock.lock();
        m_busy = false;
        m_dones.push_back(std::move(m_pendingDones.front()));
        m_pendingDones.pop_front();
        if (m_jobs.empty())
            m_idle.notify_all();
        if (!m_stopping)
            QMetaObject::invokeMethod(
                &m_context, [this] { deliverOne(); }, Qt::QueuedConnection);
    }
}

// One `done` per call: each job posts one call, and a `done` may destroy the worker's owner, so nothing
// here touches the worker once it has run.
bool SerialWorker::deliverOne()
{
    std::function<void()> done;
    {
        std::lock_guard lock(m_mutex);
        if (m_dones.empty())
            return false;
        done = std::move(m_dones.front());
        m_dones.pop_front();
    }
    if (done)
        done();
    return true;
}

void SerialWorker::finish()
{
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
        }
        while (deliverOne()) { }
        std::lock_guard lock(m_mutex);
        if (m_jobs.empty() && !m_busy && m_dones.empty())
            return; // a `done` handed in nothing more
    }
}

} // namespace brevanto
