#include "settings/appfolder.h"

#include "core/paths.h"
#include "settings/keys.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace brevanto {

const QStringList& Migration::oldBundleIDs()
{
    static const QStringList ids { QStringLiteral("app.brevanto.Brevanto"),
        QStringLiteral("dev.corvalith.Dravenpolisse") };
    return ids;
}

void Migration::run(Defaults& current, const QString& folder)
{
    if (current.boolLenient(Keys::migratedFromOldBundleIDs))
        return;
    for (const QString& id : oldBundleIDs()) {
        const auto domain = Defaults::readDomain(folder, id);
        if (!domain)
            continue;
        for (auto it = domain->begin(); it != domain->end(); ++it) {
            if (!current.contains(it.key()))
                current.set(it.key(), it.value());
        }
    }
    current.set(Keys::migratedFromOldBundleIDs, true);
}

QString AppFolder::resolve(const QString& environmentValue, const QString& dataHome)
{
    if (!environmentValue.isEmpty()) {
        const QString path = QFileInfo(environmentValue).absoluteFilePath();
        Paths::makePrivateFolder(path);
        return path;
    }
    const QString path = dataHome + QStringLiteral("/Brevanto");
    if (!QFileInfo::exists(path)) {
        for (const char* earlier : { "Sorbinel", "Dravenpolisse" }) {
            const QString old = dataHome + QLatin1Char('/') + QLatin1String(earlier);
            if (QFileInfo::exists(old)) {
                QDir().rename(old, path);
                break;
            }
        }
    }
    Paths::makePrivateFolder(path);
    // A folder carried over from an earlier install may have been open to others: close it to them, but
    // leave the user's own bits as the user set them.
    struct stat info { };
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        ::chmod(native.constData(), info.st_mode & S_IRWXU);
    return path;
}

QString AppFolder::path()
{
    static const QString p = resolve(qEnvironmentVariable("BREVANTO_DATA_DIR"), Paths::dataHome());
    return p;
}

} // namespace brevanto
