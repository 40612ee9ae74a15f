// Test doubles live in headers; this file gives the support library a translation unit.
#include "virtualscheduler.h"
#include "memorysecretstore.h"
#include "recordingusage.h"
#include "translationdoubles.h"
