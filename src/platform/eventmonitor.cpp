// Gives the event monitor's interface a translation unit, so its meta-object is built once.
#include "platform/eventmonitor.h"
