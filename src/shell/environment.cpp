#include "shell/environment.h"

#include "core/paths.h"

#include <QDir>
#include <QFileInfo>

namespace brevanto::Environment {

namespace {

// One folder of ours: where it is (empty: nowhere), what names it, what it holds.
struct Folder {
    QString path;
    QString source; // the variable that names it, or the default under HOME
    QString holds;
};

// The nearest existing path at or above `path`: the folder itself, or the one it would be made in.
QString nearestExisting(const QString& path)
{
    QString p = QDir::cleanPath(path);
    while (!QFileInfo::exists(p)) {
        const QString parent = QFileInfo(p).path();
        if (parent == p)
            break;
        p = parent;
    }
    return p;
}

// The folder under the base named by `variable` (an absolute path), else under HOME's `fallback`.
Folder underBase(
    const char* variable, const QString& fallback, const QString& base, const QString& sub, const QString& holds)
{
    if (base.isEmpty())
        return { QString(), QString::fromLatin1(variable), holds };
    const bool fromVariable = QDir::isAbsolutePath(qEnvironmentVariable(variable));
    return { base + QLatin1Char('/') + sub,
        fromVariable ? QString::fromLatin1(variable) : QStringLiteral("~/") + fallback, holds };
}

} // namespace

QList<Finding> check()
{
    QList<Finding> findings;
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (qEnvironmentVariableIsEmpty("DISPLAY") && (platform.isEmpty() || platform.startsWith(QLatin1String("xcb"))))
        findings.append({ QStringLiteral("Brevanto needs an X11 display: DISPLAY is not set."), true });

    const QString dataDir = qEnvironmentVariable("BREVANTO_DATA_DIR");
    const QList<Folder> folders {
        underBase("XDG_CONFIG_HOME", QStringLiteral(".config"), Paths::configHome(), QStringLiteral("brevanto"),
            QStringLiteral("preferences")),
        dataDir.isEmpty() ? underBase("XDG_DATA_HOME", QStringLiteral(".local/share"), Paths::dataHome(),
            QStringLiteral("Brevanto"), QStringLiteral("history and queued events"))
                          : Folder { QFileInfo(dataDir).absoluteFilePath(), QStringLiteral("BREVANTO_DATA_DIR"),
                              QStringLiteral("history and queued events") },
        underBase("XDG_STATE_HOME", QStringLiteral(".local/state"), Paths::stateHome(), QStringLiteral("Brevanto"),
            QStringLiteral("debug log")),
    };
    for (const Folder& folder : folders) {
        if (folder.path.isEmpty()) {
            findings.append({ QStringLiteral("Brevanto has no folder for its %1: neither HOME nor %2 is set to a "
                                             "full path.")
                                  .arg(folder.holds, folder.source),
                true });
            continue;
        }
        const QString existing = nearestExisting(folder.path);
        if (!QFileInfo(existing).isDir())
            findings.append({ QStringLiteral("Brevanto can't keep its %1 in %2 (%3): %4 is not a folder.")
                                  .arg(folder.holds, folder.source, folder.path, existing) });
    }
    return findings;
}

} // namespace brevanto::Environment
