#pragma once

#include "core/scheduler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <deque>
#include <map>
#include <utility>

namespace brevanto::test {

// Virtual time: nothing happens until the test calls advance() or runPending(). Timers fire in order of
// their due time (then of creation); posted work runs before time moves on.
class VirtualScheduler final : public Scheduler {
public:
    void post(std::function<void()> fn) override { m_posted.push_back(std::move(fn)); }

    TimerId after(Duration delay, std::function<void()> fn) override
    {
        const TimerId id = m_nextId++;
        m_timers.emplace(
            std::make_pair(m_now + std::max(delay, Duration(0)), id), Timer { Duration(0), std::move(fn) });
        return id;
    }

    TimerId every(Duration interval, std::function<void()> fn) override
    {
        const TimerId id = m_nextId++;
        interval = std::max(interval, Duration(1));
        m_timers.emplace(std::make_pair(m_now + interval, id), Timer { interval, std::move(fn) });
        return id;
    }

    void cancel(TimerId id) override
    {
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            if (it->first.second == id) {
                m_timers.erase(it);
                return;
            }
        }
    }

    [[nodiscard]] Duration now() const override { return m_now; }
    [[nodiscard]] QDateTime wallNow() const override { return m_wallOrigin.addMSecs(m_now.count()); }

    void setWallOrigin(const QDateTime& origin) { m_wallOrigin = origin; }

    // Runs posted work (and work it posts) at the current time.
    void runPending()
    {
        for (int guard = 0; !m_posted.empty() && guard < 100000; ++guard) {
            auto fn = std::move(m_posted.front());
            m_posted.pop_front();
            fn();
        }
    }

    // Moves time forward by d, firing every timer due by then in order, with posted work in between.
    void advance(Duration d)
    {
        const Duration target = m_now + d;
        runPending();
        while (!m_timers.empty() && m_timers.begin()->first.first <= target) {
            auto node = m_timers.extract(m_timers.begin());
            m_now = node.key().first;
            const TimerId id = node.key().second;
            Timer timer = std::move(node.mapped());
            if (timer.interval.count() > 0)
                m_timers.emplace(std::make_pair(m_now + timer.interval, id), timer);
            timer.fn();
            runPending();
        }
        m_now = target;
        runPending();
    }

    [[nodiscard]] std::size_t pendingTimers() const { return m_timers.size(); }
    [[nodiscard]] std::size_t pendingPosts() const { return m_posted.size(); }

private:
    struct Timer {
        Duration interval;
        std::function<void()> fn;
    };
    Duration m_now { 0 };
    QDateTime m_wallOrigin = QDateTime(QDate(2026, 1, 5), QTime(9, 0));
    TimerId m_nextId = 1;
    std::deque<std::function<void()>> m_posted;
    std::map<std::pair<Duration, TimerId>, Timer> m_timers;
};

// Runs the real event loop (sockets, Qt's own timers) and the virtual scheduler's posted work until pred holds,
// for at most ms of real time; whether it holds.
template<typename Pred> bool pumpUntil(VirtualScheduler& scheduler, Pred pred, int ms = 10000)
{
    const QDeadlineTimer deadline(ms);
    while (!pred() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        scheduler.runPending();
    }
    return pred();
}

} // namespace brevanto::test
