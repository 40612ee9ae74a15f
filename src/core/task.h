#pragma once

#include "core/scheduler.h"

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace brevanto {

// Thrown out of a co_await when the task was cancelled while it waited; the task's frame unwinds and ends.
struct TaskCancelled { };

namespace detail {

// What a task's handles, timers and callbacks share. From the start until the task ends it owns the task's
// frame: a task that nothing can wake any more (no handle, no pending timer, no callback holds its state) is
// destroyed with its state, and the locals it held at its wait with it; no further line of it runs.
struct TaskState : std::enable_shared_from_this<TaskState> {
    TaskState() = default;
    TaskState(const TaskState&) = delete;
    TaskState& operator=(const TaskState&) = delete;
    ~TaskState()
    {
        if (frame)
            std::exchange(frame, {}).destroy();
    }

    Scheduler* scheduler = nullptr;
    bool cancelled = false;
    bool done = false;
    std::coroutine_handle<> frame; // owned from the start until the task ends
    std::coroutine_handle<> waiting; // set while suspended in one of our awaiters
    std::uint64_t waitSeq = 0; // tells one suspension from the next
    TimerId timer = 0; // the sleep timer of the current suspension, if any
    std::function<void()> onDone;

    // Resumes the task on the next turn of the loop, if it is still in suspension number seq.
    static void wake(const std::shared_ptr<TaskState>& self, std::uint64_t seq)
    {
        self->scheduler->post([self, seq] {
            if (!self->waiting || self->waitSeq != seq)
                return;
            auto h = std::exchange(self->waiting, {});
            if (self->timer) {
                self->scheduler->cancel(std::exchange(self->timer, 0));
            }
            h.resume();
        });
    }
};

} // namespace detail

// A handle on a running task: cancel it, ask whether it finished. Copies share the task.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::TaskState> s) : m_state(std::move(s)) { }

    // Marks the task cancelled; a waiting task is woken (on the next turn) and unwinds at its co_await.
    void cancel()
    {
        if (!m_state || m_state->done || m_state->cancelled)
            return;
        m_state->cancelled = true;
        if (m_state->waiting && m_state->waitSeq != 0)
            detail::TaskState::wake(m_state, m_state->waitSeq);
    }
    [[nodiscard]] bool isDone() const { return !m_state || m_state->done; }
    [[nodiscard]] bool isRunning() const { return m_state && !m_state->done && !m_state->cancelled; }
    void reset() { m_state.reset(); }

private:
    std::shared_ptr<detail::TaskState> m_state;
};

// A fire-and-forget coroutine that runs on the main thread over a Scheduler. Write it as a function
// returning Task; start it with start(scheduler, fn(args...)). Every co_await resumes from the event loop,
// never inline, and throws TaskCancelled when the task was cancelled meanwhile, so a cancelled task never
// runs another line past its wait.
//
// Lifetimes, for tasks and callbacks alike:
// - A member task is kept by its object as a TaskHandle and cancelled when the object goes; the task then
//   uses its object after a wait unchecked.
// - Every other object a task uses after a wait, and every object a callback may outlive, is checked before
//   use: a QObject through a QPointer, any other class through its LifetimeGuard (core/lifetimeguard.h).
//
// co_await: nothing in a co_await expression may need destroying (GCC 12 can destroy such a temporary, a
// lambda passed to the starter among them, too early). An awaitCallback is therefore a named local:
//     auto reply = awaitCallback<T>(starter);
//     const T value = co_await reply;
// The compiler refuses co_await on an awaitCallback temporary. sleepFor() and yieldNow() hold a duration
// alone, so awaiting them directly is safe.
class Task {
public:
    struct promise_type {
        // Held here until the task starts; from then on the state owns the frame, and whoever resumes the
        // task holds the state while it runs.
        std::shared_ptr<detail::TaskState> unstarted = std::make_shared<detail::TaskState>();
        detail::TaskState* state = unstarted.get();

        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept
        {
            state->done = true;
            state->frame = {}; // the frame ends itself after this
            if (state->onDone) {
                auto fn = std::move(state->onDone);
                fn();
            }
            return {};
        }
        void return_void() { }
        void unhandled_exception()
        {
            try {
                throw;
            } catch (const TaskCancelled&) { }
            // Any other exception is a programming error: let it terminate loudly.
        }
    };

    Task(Task&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) { }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task()
    {
        if (m_handle)
            m_handle.destroy(); // never started
    }

    // Starts the task on the next turn of the loop.
    TaskHandle start(Scheduler& scheduler, std::function<void()> onDone = {}) &&
    {
        auto h = std::exchange(m_handle, {});
        auto state = std::move(h.promise().unstarted);
        state->frame = h;
        state->scheduler = &scheduler;
        state->onDone = std::move(onDone);
        state->waiting = h;
        scheduler.post([state] {
            if (!state->waiting || state->waitSeq != 0)
                return;
            auto first = std::exchange(state->waiting, {});
            if (state->cancelled) {
                // Cancelled before it ran a line: end it without running.
                state->done = true;
                state->frame = {};
                first.destroy();
                if (state->onDone)
                    std::exchange(state->onDone, {})();
                return;
            }
            first.resume();
        });
        return TaskHandle(state);
    }

    // Runs the task's first segment at once, up to its first co_await (or its end), and returns; every later
    // segment resumes from the loop as with start(). Only for a caller that must have the task's first
    // request issued before it returns; start() is the rule.
    TaskHandle startNow(Scheduler& scheduler, std::function<void()> onDone = {}) &&
    {
        auto h = std::exchange(m_handle, {});
        auto state = std::move(h.promise().unstarted);
        state->frame = h;
        state->scheduler = &scheduler;
        state->onDone = std::move(onDone);
        TaskHandle handle(state);
        h.resume();
        return handle;
    }

private:
    explicit Task(std::coroutine_handle<promise_type> h) : m_handle(h) { }
    std::coroutine_handle<promise_type> m_handle;
};

inline TaskHandle start(Scheduler& scheduler, Task task, std::function<void()> onDone = {})
{
    return std::move(task).start(scheduler, std::move(onDone));
}

inline TaskHandle startNow(Scheduler& scheduler, Task task, std::function<void()> onDone = {})
{
    return std::move(task).startNow(scheduler, std::move(onDone));
}

namespace detail {

// An awaiter lives in the task's frame, which its state owns: it keeps a plain pointer (a shared one would keep
// the frame alive for ever), and what wakes the task holds the state.
struct AwaiterBase {
    TaskState* state = nullptr;

    std::uint64_t suspendIn(std::coroutine_handle<Task::promise_type> h)
    {
        state = h.promise().state;
        state->waiting = h;
        return ++state->waitSeq;
    }
    void checkCancelled() const
    {
        if (state->cancelled)
            throw TaskCancelled {};
    }
};

} // namespace detail

// co_await sleepFor(d): resumes after d on the task's scheduler.
struct SleepFor : detail::AwaiterBase {
    Duration delay;
    explicit SleepFor(Duration d) : delay(d) { }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<Task::promise_type> h)
    {
        const auto seq = suspendIn(h);
        auto s = state->shared_from_this();
        s->timer = s->scheduler->after(delay, [s, seq] {
            if (s->waitSeq == seq)
                s->timer = 0;
            detail::TaskState::wake(s, seq);
        });
        if (s->cancelled)
            detail::TaskState::wake(s, seq);
    }
    void await_resume() const { checkCancelled(); }
};

inline SleepFor sleepFor(Duration d)
{
    return SleepFor(d);
}

// co_await yieldNow(): gives the loop one turn; also a cancellation point.
inline SleepFor yieldNow()
{
    return SleepFor(Duration(0));
}

// co_await awaitCallback<T>(starter): starter receives a callback that completes the wait with a value.
// The callback may be called from any later turn of the loop (not from another thread), at most once
// counts; a callback that arrives after cancellation is ignored.
template<typename T> struct CallbackAwaiter : detail::AwaiterBase {
    std::function<void(std::function<void(T)>)> starter;
    std::shared_ptr<std::optional<T>> result = std::make_shared<std::optional<T>>();

    // co_await on a named awaiter only: a temporary is refused (see Task).
    CallbackAwaiter& operator co_await() & { return *this; }
    void operator co_await() && = delete;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<Task::promise_type> h)
    {
        const auto seq = suspendIn(h);
        auto s = state->shared_from_this();
        auto r = result;
        starter([s, r, seq](T value) {
            if (s->waitSeq != seq || r->has_value())
                return;
            r->emplace(std::move(value));
            detail::TaskState::wake(s, seq);
        });
        if (s->cancelled)
            detail::TaskState::wake(s, seq);
    }
    T await_resume()
    {
        checkCancelled();
        return std::move(**result);
    }
};

// Awaited as a named local only (see Task).
template<typename T> CallbackAwaiter<T> awaitCallback(std::function<void(std::function<void(T)>)> starter)
{
    CallbackAwaiter<T> a;
    a.starter = std::move(starter);
    return a;
}

} // namespace brevanto
