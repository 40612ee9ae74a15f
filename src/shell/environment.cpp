#include "shell/environment.h"

#include "core/paths.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

namespace brevanto::Environment {

namespace {

// One folder of ours: where it is (empty: nowhere), what names it, what it holds.
struct Folder {
    QString path;
    QString source; // the variable that names it, or the default under HOME
    QString holds;
};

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

QList<Finding> check(const std::function<bool(const QByteArray& display)>& displayOpens)
{
    QList<Finding> findings;
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform.startsWith(QLatin1String("xcb"))) {
        const QByteArray display = qgetenv("DISPLAY");
        if (display.isEmpty())
            findings.append({ QStringLiteral("Brevanto needs an X11 display: DISPLAY is not set."), true });
        else if (displayOpens && !displayOpens(display))
            // Said here: the toolkit would end the process with an abort and advice that doesn't help.
            findings.append({ QStringLiteral("Brevanto needs an X11 display: %1 (DISPLAY) can't be opened.")
                                  .arg(QString::fromLocal8Bit(display)),
                true });
    }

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
        const QString existing = Paths::nearestExisting(folder.path);
        if (!QFileInfo(existing).isDir())
            findings.append({ QStringLiteral("Brevanto can't keep its %1 in %2 (%3): %4 is not a folder.")
                                  .arg(folder.holds, folder.source, folder.path, existing) });
        else if (const int error = Paths::writeProblem(folder.path))
            findings.append(
                { QStringLiteral("Brevanto can't write its %1 in %2 (%3): %4.")
                        .arg(folder.holds, folder.source, folder.path, QString::fromLocal8Bit(std::strerror(error))) });
    }
    return findings;
}

} // namespace brevanto::Environment
