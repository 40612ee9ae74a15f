#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace brevanto {

// One input event seen anywhere on the screen, addressed to another application. Our own windows'
// events are never reported.
struct MonitorEvent {
    enum class Type { LeftMouseDown, LeftMouseUp, LeftMouseDragged, KeyDown };

    Type type = Type::KeyDown;
    // Mouse: the pointer location when the event was handled, in logical pixels, y growing downward.
    QPoint location;
    // Mouse down and up: 1 for a single click, 2 for a double click, ... (0 for other events).
    int clickCount = 0;
    // Modifier keys held with the event (Ctrl, Alt, Shift, Meta).
    Qt::KeyboardModifiers modifiers;
    // KeyDown: the key as a Qt::Key, read without modifiers (Key_A for "a" and "A"); Qt::Key_unknown
    // for keys nothing here tells apart. Presses of modifier keys alone are not reported.
    int key = 0;
};

// The global event monitor: left mouse down, up and dragged, and key presses, for every application
// but ours. Events arrive on the main thread, in order.
class EventMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~EventMonitor() override = default;

    // Starts watching; false when the display offers no way to watch (the monitor then stays silent).
    virtual bool start() = 0;

signals:
    void event(const brevanto::MonitorEvent& event);
};

// The X11 PRIMARY selection: what the user selected last in any application. Read without sending a key
// and without touching the clipboard.
class PrimarySelection : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PrimarySelection() override = default;

    // How many times the selection's owner was set since the start (by any application, again by the
    // same one included). Events of the EventMonitor and owner changes are counted in the order the
    // display server produced them.
    [[nodiscard]] virtual std::uint64_t ownerChangeCount() const = 0;

    // Asks the selection's owner for its text. `done` is called exactly once, on a later turn of the
    // loop: the text exactly as given, or nothing (no owner, refused, not text, no answer in time).
    virtual void readText(std::function<void(std::optional<QString>)> done) = 0;

    // The process that owns the selection now, where it can be told (one round trip to the display server).
    [[nodiscard]] virtual std::optional<qint64> ownerPid() { return std::nullopt; }

signals:
    void ownerChanged();
};

// Counts clicks the way toolkits do: a press counts as the next click of a series when it comes within
// the double-click interval of the previous press and within the double-click distance of it.
class ClickCounter final {
public:
    ClickCounter(int intervalMs, int distance) : m_interval(intervalMs), m_distance(distance) { }

    // Registers a press at a time in milliseconds (any monotonic origin) and a location; gives its count.
    int press(std::int64_t timeMs, QPoint location)
    {
        const bool continues = m_count > 0 && timeMs >= m_lastTime && timeMs - m_lastTime <= m_interval
            && (location - m_lastLocation).manhattanLength() <= m_distance;
        m_count = continues ? m_count + 1 : 1;
        m_lastTime = timeMs;
        m_lastLocation = location;
        return m_count;
    }
    // The count of the last press, which its release reports too.
    [[nodiscard]] int count() const { return m_count; }
    // Another button or a key breaks a series.
    void reset() { m_count = 0; }

private:
    int m_interval;
    int m_distance;
    int m_count = 0;
    std::int64_t m_lastTime = 0;
    QPoint m_lastLocation;
};

} // namespace brevanto
