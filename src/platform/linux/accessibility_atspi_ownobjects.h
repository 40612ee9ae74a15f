#pragma once
// libatspi's copies of our own process's objects, let go while they are many.

#include "platform/linux/atspi.h"

#include "core/scheduler.h"
#include "platform/linux/accessibility_atspi_calls.h"

#include <optional>

namespace brevanto {

// libatspi keeps a copy of every object that announced a change, in a table per application, until the
// application says that the object is gone. Our own windows make new objects for each card (its buttons)
// and never say so, and nothing is ever asked of our own process: its copies are let go once there are
// more than `kept`, the way libatspi lets go of an object whose application said it is gone.
class AtspiOwnObjects final {
public:
    AtspiOwnObjects(AtspiCalls& calls, int kept);

    // Lets the copies go when there are too many; cheap while our own process is known.
    void release();
    // The copies held now (looking for our own process afresh).
    [[nodiscard]] int held();

private:
    // Our own process's entry among the desktop's applications (a reference of its own), once it has one.
    AtspiApplication* findOwnApplication();

    AtspiCalls& m_calls;
    const guint m_kept;
    Atspi::Owned<AtspiApplication> m_own;
    // When our own process was last looked for: an application appears on the desktop only once its
    // toolkit has joined the bus.
    std::optional<Duration> m_sought;
    static constexpr Duration kSeekEvery { 10000 };
};

} // namespace brevanto
