#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// What the launch needs from its surroundings, checked before the application object exists and before
// anything is written.
namespace brevanto::Environment {

struct Finding {
    QString message; // one line for standard error
    bool fatal = false; // the application cannot run: it says so and ends with status 1
};

// An X11 display (DISPLAY, unless QT_QPA_PLATFORM names a platform other than xcb) that `displayOpens` can
// open, and the folders for the preferences, the history and queued events, and the debug log. A display that
// is not set or can't be opened is fatal, and so is a folder that cannot be found at all (neither its variable
// nor HOME holds an absolute path): nothing is ever put anywhere else, such as the file system's root. A
// folder that is a file, or lies under one, or can't be written (or made) is said with the reason, and the
// application runs without it (what would go there stays in memory, or the log is not written).
QList<Finding> check(const std::function<bool(const QByteArray& display)>& displayOpens);

} // namespace brevanto::Environment
