#pragma once

// libatspi's headers pull in GLib, whose "signals" field clashes with Qt's keyword macro.
#pragma push_macro("signals")
#undef signals
#include <atspi/atspi.h>
#pragma pop_macro("signals")
