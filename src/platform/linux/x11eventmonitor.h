#pragma once

#include "platform/eventmonitor.h"

#include <memory>

namespace brevanto {

// The global event monitor over XInput2 raw events on the root window, and the PRIMARY selection over
// XFixes, on one X connection of their own, read through a socket notifier on the main thread. Both
// share the connection so that input events and selection owner changes reach their users in the order
// the X server produced them.
class X11EventMonitor final : public EventMonitor {
    Q_OBJECT
public:
    explicit X11EventMonitor(QObject* parent = nullptr);
    ~X11EventMonitor() override;

    // False when there is no X display, or it lacks XInput 2 raw events.
    bool start() override;
    // The PRIMARY selection reader on the same connection (it works without start()).
    [[nodiscard]] PrimarySelection& primarySelection();
    // The display could be opened.
    [[nodiscard]] bool isConnected() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace brevanto
