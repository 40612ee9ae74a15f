#pragma once

#include <QList>
#include <QString>

// What the launch needs from its surroundings, checked before the application object exists and before
// anything is written.
namespace brevanto::Environment {

struct Finding {
    QString message; // one line for standard error
    bool fatal = false; // the application cannot run: it says so and ends with status 1
};

// An X11 display (DISPLAY, unless QT_QPA_PLATFORM names a platform other than xcb), and the folders for
// the preferences, the history and queued events, and the debug log. A folder that cannot be found at all
// (neither its variable nor HOME holds an absolute path) is fatal: nothing is ever put anywhere else, such
// as the file system's root. One that is a file, or lies under one, is said and the application runs
// without it (what would go there stays in memory, or the log is not written).
QList<Finding> check();

} // namespace brevanto::Environment
