#pragma once
// The few facts about a field that tell whether it changed, asked straight over the application's D-Bus
// connection so that they cost one round trip.

#include "platform/linux/atspi.h"

#include "platform/accessibility.h"
#include "platform/linux/accessibility_atspi_calls.h"

#include <optional>

namespace brevanto::Atspi {

// The field's focus, caret, length and number of selections, asked all at once: one round trip. An object
// without a text interface is not asked (toolkits log every text question it gets as a fault), nor is an
// application too slow to answer all four in time (its field is read in full instead).
std::optional<FieldProbe> probeField(AtspiCalls& calls, AtspiAccessible* accessible);

} // namespace brevanto::Atspi
