#include "platform/linux/loginitem_autostart.h"

#include "core/files.h"
#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace brevanto {

namespace {
const QString entryName = QStringLiteral("com.brevanto.app.desktop");
} // namespace

AutostartLoginItem::AutostartLoginItem(QString configHome, QString executable)
    : m_configHome(std::move(configHome)), m_executable(std::move(executable))
{ }

QString AutostartLoginItem::entryPath() const
{
    QString home = m_configHome;
    if (home.isEmpty())
        home = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        home = QDir::homePath() + QStringLiteral("/.config");
    return home + QStringLiteral("/autostart/") + entryName;
}

bool AutostartLoginItem::isEnabled() const
{
    // Read at the start: a FIFO in the entry's place must not hold the launch up, and counts as no entry.
    const Files::Contents file = Files::read(entryPath());
    if (file.status == Files::Contents::Status::NotRegular)
        Log::info(QStringLiteral("login item: %1 is not a regular file; left alone").arg(entryName), true);
    if (file.status != Files::Contents::Status::Read)
        return false;
    bool inEntry = false;
    bool hasExec = false;
    for (const QByteArray& raw : file.bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return false;
        if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"))
            return false;
        if (key == QLatin1String("Exec") && !value.isEmpty())
            hasExec = true;
    }
    return hasExec;
}

QString AutostartLoginItem::execValue(const QString& program)
{
    // Inside double quotes the desktop entry rules escape ", `, $ and \ with a backslash; the string
    // level then escapes every backslash once more. A literal % is written %%.
    QString quoted;
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    quoted.replace(QLatin1String("%"), QLatin1String("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool AutostartLoginItem::registerItem(QString* error)
{
    const QString path = entryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create the folder %1").arg(QFileInfo(path).absolutePath());
        return false;
    }
    if (m_executable.isEmpty() || m_executable.contains(QLatin1Char('\n'))) {
        if (error)
            *error = QStringLiteral("the application's program path is unknown");
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Brevanto\n"
                                        "Exec=%1\n"
                                        "Icon=com.brevanto.app\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(execValue(m_executable));
    file.write(text.toUtf8());
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool AutostartLoginItem::unregisterItem(QString* error)
{
    QFile file(entryPath());
    if (!file.exists())
        return true;
    if (!file.remove()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace brevanto
