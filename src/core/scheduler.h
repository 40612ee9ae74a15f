#pragma once

#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace brevanto {

using Duration = std::chrono::milliseconds;
using TimerId = std::uint64_t;

// The one clock and timer service of the process. Everything that waits goes through it, so tests can
// replace real time with virtual time. All callbacks run on the main thread, never inline from the call
// that scheduled them.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Runs fn on the next turn of the event loop.
    virtual void post(std::function<void()> fn) = 0;
    // Runs fn once, after delay.
    virtual TimerId after(Duration delay, std::function<void()> fn) = 0;
    // Runs fn every interval; the n-th run is due at start + n * interval, so late runs do not drift.
    virtual TimerId every(Duration interval, std::function<void()> fn) = 0;
    // Cancels a timer; unknown or finished ids are ignored.
    virtual void cancel(TimerId id) = 0;

    // Monotonic time since an arbitrary origin.
    [[nodiscard]] virtual Duration now() const = 0;
    // Wall-clock time, for timestamps that are stored or shown.
    [[nodiscard]] virtual QDateTime wallNow() const = 0;
};

// The real scheduler: QTimers on the thread that created it.
class QtScheduler final : public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;
    QtScheduler(const QtScheduler&) = delete;
    QtScheduler& operator=(const QtScheduler&) = delete;

    void post(std::function<void()> fn) override;
    TimerId after(Duration delay, std::function<void()> fn) override;
    TimerId every(Duration interval, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    [[nodiscard]] Duration now() const override;
    [[nodiscard]] QDateTime wallNow() const override;

    // For the end of the process, once the event loop has ended for good: what waits for the loop can never
    // run, so it is let go now, while the objects it refers to still exist (a task waiting on it ends, and the
    // locals it held with it); what is handed in later is let go at once and never runs.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace brevanto
