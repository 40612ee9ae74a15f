#pragma once

#include <QString>

namespace brevanto::Paths {

// XDG base directories: the variable when it holds an absolute path, else the standard default under $HOME;
// empty when HOME holds no absolute path either (nothing of ours then goes anywhere).
QString configHome(); // $XDG_CONFIG_HOME or ~/.config
QString dataHome(); // $XDG_DATA_HOME or ~/.local/share
QString stateHome(); // $XDG_STATE_HOME or ~/.local/state

// Creates the folder and its missing parents with mode 0700 for the folders it makes; false on failure (and
// for an empty path).
bool makePrivateFolder(const QString& path);

// The nearest path at or above `path` that exists: the path itself, or where it would be made.
QString nearestExisting(const QString& path);

// Why nothing can be written in the folder at `path`, or, while it doesn't exist, why it can't be made: an
// errno value (ENOTDIR when the nearest existing path above it is not a folder, else what the system says of
// writing there, such as EROFS or EACCES); 0 when it can be written or made.
int writeProblem(const QString& path);

} // namespace brevanto::Paths
