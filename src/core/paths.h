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

} // namespace brevanto::Paths
