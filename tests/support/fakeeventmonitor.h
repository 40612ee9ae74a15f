#pragma once

#include "core/scheduler.h"
#include "platform/eventmonitor.h"

#include <vector>

namespace brevanto::test {

// The global event monitor as a test drives it: each call delivers one event, as the real monitor does
// for another application's window.
class FakeEventMonitor final : public EventMonitor {
public:
    bool start() override
    {
        ++starts;
        return startSucceeds;
    }

    void send(MonitorEvent::Type type, QPoint at, int clicks = 0, Qt::KeyboardModifiers mods = {}, int key = 0)
    {
        MonitorEvent e;
        e.type = type;
        e.location = at;
        e.clickCount = clicks;
        e.modifiers = mods;
        e.key = key;
        emit event(e);
    }
    void press(QPoint at, int clicks = 1, Qt::KeyboardModifiers mods = {})
    {
        send(MonitorEvent::Type::LeftMouseDown, at, clicks, mods);
    }
    void drag(QPoint at) { send(MonitorEvent::Type::LeftMouseDragged, at); }
    void release(QPoint at, int clicks = 1, Qt::KeyboardModifiers mods = {})
    {
        send(MonitorEvent::Type::LeftMouseUp, at, clicks, mods);
    }
    void click(QPoint at, int clicks = 1, Qt::KeyboardModifiers mods = {})
    {
        press(at, clicks, mods);
        release(at, clicks, mods);
    }
    void key(int key, Qt::KeyboardModifiers mods = {}) { send(MonitorEvent::Type::KeyDown, {}, 0, mods, key); }

    int starts = 0;
    bool startSucceeds = true;
};

// A PRIMARY selection whose owner the test sets. Reads are answered on a later turn of the scheduler's
// loop, or held until answerHeldReads() when holdReads is set.
class FakePrimarySelection final : public PrimarySelection {
public:
    explicit FakePrimarySelection(Scheduler& scheduler) : m_scheduler(scheduler) { }

    [[nodiscard]] std::uint64_t ownerChangeCount() const override { return m_count; }
    void readText(std::function<void(std::optional<QString>)> done) override
    {
        ++reads;
        if (holdReads) {
            m_held.push_back(std::move(done));
            return;
        }
        m_scheduler.post([done = std::move(done), text = text] { done(text); });
    }

    // An application (pid, when known) takes the selection with this text (nothing: it offers no text).
    void setOwner(std::optional<QString> newText, std::optional<qint64> pid = std::nullopt)
    {
        text = std::move(newText);
        owner = pid;
        ++m_count;
        emit ownerChanged();
    }
    std::optional<qint64> ownerPid() override { return owner; }
    std::optional<qint64> owner;
    void answerHeldReads()
    {
        for (auto& done : std::exchange(m_held, {}))
            done(text);
    }

    std::optional<QString> text;
    int reads = 0;
    bool holdReads = false;

private:
    Scheduler& m_scheduler;
    std::uint64_t m_count = 0;
    std::vector<std::function<void(std::optional<QString>)>> m_held;
};

} // namespace brevanto::test
