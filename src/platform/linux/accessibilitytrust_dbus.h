#pragma once

#include "core/scheduler.h"
#include "platform/accessibilitytrust.h"
#include "platform/linux/retrybackoff.h"

#include <QDBusConnection>
#include <QString>

#include <memory>

namespace brevanto {

// Trust read over the session bus: org.a11y.Bus at /org/a11y/bus answering GetAddress, and its property
// org.a11y.Status.IsEnabled. Both are read once when built; after that the answer is kept and follows the
// property's PropertiesChanged signal and the bus name's owner changes, so isTrusted() costs nothing.
// Not trusted outside an X11 session. Only answers decide: a read that failed or got no answer in time (a
// busy session) leaves trust as it was and is made again on the scheduler, waiting longer each time, until
// the bus answers; only an answer "disabled" (or "no such bus") counts as not granted.
class DBusAccessibilityTrust final : public AccessibilityTrust {
public:
    // isX11: whether the application runs on the xcb platform. scheduler: what waits between reads that got
    // no answer. bus: the session bus (another only in tests).
    DBusAccessibilityTrust(
        bool isX11, Scheduler& scheduler, const QDBusConnection& bus = QDBusConnection::sessionBus());
    ~DBusAccessibilityTrust() override;

    [[nodiscard]] bool isTrusted() const override;
    [[nodiscard]] Obstacle obstacle() const override;
    bool enableAccessibility() override;
    bool openAccessibilitySettings() override;

    // The D-Bus timeout for each call; the bus is local and answers quickly when it exists.
    static constexpr int timeoutMs = 1000;
    // A read that got no answer is made again after these waits, doubling from the first to the longest.
    static constexpr Duration firstRetry { 500 };
    static constexpr Duration longestRetry { 30000 };

private:
    class Watcher;
    friend class Watcher;

    // What the launcher said of its bus.
    enum class Bus { Unknown, Present, Absent };

    // Reads the address and the switch again (the bus name changed hands, or the last read got no answer).
    void reread();
    void setEnabled(bool enabled);

    bool m_isX11;
    QDBusConnection m_bus;
    Bus m_hasBus = Bus::Unknown;
    bool m_enabled = false;
    RetryBackoff m_retry;
    std::unique_ptr<Watcher> m_watcher;
};

} // namespace brevanto
