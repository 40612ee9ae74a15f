#include "core/paths.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace brevanto::Paths {

namespace {

QString fromEnv(const char* name, const QString& fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(name);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    // Not QDir::homePath(): without HOME it answers the file system's root.
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        return {};
    return QDir::cleanPath(home) + QLatin1Char('/') + fallbackUnderHome;
}

} // namespace

QString configHome()
{
    return fromEnv("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString dataHome()
{
    return fromEnv("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString stateHome()
{
    return fromEnv("XDG_STATE_HOME", QStringLiteral(".local/state"));
}

bool makePrivateFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path && !makePrivateFolder(parent))
        return false;
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) == 0)
        return true;
    return QFileInfo(path).isDir();
}

} // namespace brevanto::Paths
