#pragma once

#include <QString>

// The debug log: one plain-text file, one timestamped line per message, no levels.
namespace brevanto::Log {

// The file's location, computed once: $XDG_STATE_HOME/Brevanto/debug.log. Creates the folder. Empty (and
// nothing is logged) when there is no state folder at all.
QString path();

// Deletes the file when it is larger than 1,000,000 bytes. Called once at launch, before the first line.
void start();

// Appends "yyyy-MM-dd HH:mm:ss.SSS message\n" (local time). With dedupe, a message equal to the previous
// call's message is dropped. Never fails visibly: a line that cannot be written is lost. A file that grows
// past 1,000,000 bytes while the process runs is cut to its newest lines (at most 500,000 bytes).
void info(const QString& message, bool dedupe = false);

// Sends every later line to another file (the developer modes keep theirs out of the user's folders).
void redirect(const QString& path);

// Tests point the log at a file of their own and forget the previous message.
void setPathForTesting(const QString& path);

} // namespace brevanto::Log
