#pragma once

#include <QString>

#include <optional>

namespace brevanto::Files {

// Moves the file at `path` to the first free name of `base`, `base`-2, `base`-3 ... (up to -1000), never over
// an existing file, so that a copy set aside earlier is never lost. The name it now has, or nothing when it
// could not be moved: it is then still where it was, and whoever asked must not write over it.
std::optional<QString> setAside(const QString& path, const QString& base);

} // namespace brevanto::Files
