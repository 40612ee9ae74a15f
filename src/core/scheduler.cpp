#include "core/scheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>

namespace brevanto {

struct QtScheduler::Impl {
    QObject context;
    QElapsedTimer clock;
    TimerId nextId = 1;
    bool stopped = false;
    std::unordered_map<TimerId, QTimer*> timers;

    struct Repeat {
        Duration interval;
        Duration due;
        std::function<void()> fn;
    };
    std::unordered_map<TimerId, Repeat> repeats;

    Duration now() const { return Duration(clock.elapsed()); }

    void arm(TimerId id, Duration delay, std::function<void()> onFire)
    {
        auto* timer = new QTimer(&context);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, &context, std::move(onFire));
        timers[id] = timer;
        timer->start(static_cast<int>(std::max<Duration::rep>(0, delay.count())));
    }

    void disarm(TimerId id)
    {
        auto it = timers.find(id);
        if (it == timers.end())
            return;
        it->second->stop();
        it->second->deleteLater();
        timers.erase(it);
    }

    void fireRepeat(TimerId id)
    {
        auto it = repeats.find(id);
        auto timer = timers.find(id);
        if (it == repeats.end() || timer == timers.end()) {
            disarm(id);
            return;
        }
        // Schedule the next run from the planned time, not from now, so the period does not drift. The same
        // timer runs again: a run makes no object and leaves none to be deleted on a later turn of the loop.
        Repeat& r = it->second;
        const Duration current = now();
        do {
            r.due += r.interval;
        } while (r.due <= current);
        timer->second->start(static_cast<int>((r.due - current).count()));
        auto fn = r.fn; // the callback may cancel this timer
        fn();
    }
};

QtScheduler::QtScheduler() : m_impl(std::make_unique<Impl>())
{
    m_impl->clock.start();
}

QtScheduler::~QtScheduler() = default;

void QtScheduler::post(std::function<void()> fn)
{
    if (m_impl->stopped)
        return;
    QMetaObject::invokeMethod(&m_impl->context, std::move(fn), Qt::QueuedConnection);
}

TimerId QtScheduler::after(Duration delay, std::function<void()> fn)
{
    const TimerId id = m_impl->nextId++;
    if (m_impl->stopped)
        return id;
    m_impl->arm(id, delay, [this, id, fn = std::move(fn)] {
        m_impl->disarm(id);
        fn();
    });
    return id;
}

TimerId QtScheduler::every(Duration interval, std::function<void()> fn)
{
    const TimerId id = m_impl->nextId++;
    if (m_impl->stopped)
        return id;
    interval = std::max(interval, Duration(1));
    m_impl->repeats[id] = Impl::Repeat { interval, m_impl->now() + interval, std::move(fn) };
    m_impl->arm(id, interval, [this, id] { m_impl->fireRepeat(id); });
    return id;
}

void QtScheduler::cancel(TimerId id)
{
    m_impl->disarm(id);
    m_impl->repeats.erase(id);
}

Duration QtScheduler::now() const
{
    return m_impl->now();
}

QDateTime QtScheduler::wallNow() const
{
    return QDateTime::currentDateTime();
}

void QtScheduler::stop()
{
    Impl& d = *m_impl;
    d.stopped = true;
    // What these hold may end a task, whose locals may cancel or post: both find nothing left to touch. Timers
    // that fired but wait for their deferred deletion still hold their callbacks, so every timer goes.
    d.timers.clear();
    auto repeats = std::exchange(d.repeats, {});
    qDeleteAll(d.context.findChildren<QTimer*>(Qt::FindDirectChildrenOnly));
    repeats.clear();
    QCoreApplication::removePostedEvents(&d.context);
}

} // namespace brevanto
