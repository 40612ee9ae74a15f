#pragma once

// GLib-based headers use "signals" as a field name, which Qt defines as a keyword macro. Include them
// through this file, and include it only from .cpp files of the Linux backends.
#pragma push_macro("signals")
#undef signals
#include <glib.h>
#include <libsecret/secret.h>
#pragma pop_macro("signals")
