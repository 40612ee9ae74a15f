#include "core/files.h"

#include <QFile>
#include <QFileInfo>

namespace brevanto::Files {

std::optional<QString> setAside(const QString& path, const QString& base)
{
    // QFile::rename never replaces an existing file.
    for (int n = 1; n <= 1000; ++n) {
        const QString candidate = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        if (QFileInfo::exists(candidate))
            continue;
        if (QFile::rename(path, candidate))
            return candidate;
        // Taken meanwhile: try the next name; anything else (a read-only folder, I/O) will not get better.
        if (!QFileInfo::exists(candidate))
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace brevanto::Files
