#include "core/log.h"

#include "core/paths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevanto::Log {

namespace {

QString& overridePath()
{
    static QString p;
    return p;
}

QString& lastMessage()
{
    static QString m;
    return m;
}

constexpr qint64 sizeLimit = 1'000'000;
// What a trim keeps of the newest lines: half the limit, so that a trim comes once per half megabyte.
constexpr qint64 keptByTrim = sizeLimit / 2;

// The file's size as this process knows it: read once from the file, then counted line by line, so that
// keeping the file bounded costs nothing per line. -1 until known.
qint64& knownSize()
{
    static qint64 size = -1;
    return size;
}

// Keeps the newest lines (from a line start, at most keptByTrim bytes) in place of the whole file. Done in
// place, so that the file keeps its mode and a folder that can't be written doesn't matter.
void trim(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        knownSize() = 0; // try again after another limit's worth of lines
        return;
    }
    const qint64 size = file.size();
    if (size <= sizeLimit) { // smaller than counted: another hand removed or cut it meanwhile
        knownSize() = size;
        return;
    }
    QByteArray tail;
    if (file.seek(size - keptByTrim))
        tail = file.readAll();
    const qsizetype lineStart = tail.indexOf('\n');
    tail = lineStart < 0 ? QByteArray() : tail.mid(lineStart + 1);
    const bool trimmed = file.seek(0) && file.write(tail) == tail.size() && file.resize(tail.size());
    knownSize() = trimmed ? tail.size() : 0;
}

} // namespace

QString path()
{
    if (!overridePath().isEmpty())
        return overridePath();
    static const QString p = [] {
        const QString state = Paths::stateHome();
        if (state.isEmpty())
            return QString(); // no folder of the user's: no log
        const QString folder = state + QStringLiteral("/Brevanto");
        Paths::makePrivateFolder(folder);
        return folder + QStringLiteral("/debug.log");
    }();
    return p;
}

void start()
{
    knownSize() = -1;
    const QFileInfo info(path());
    if (info.exists() && info.size() > sizeLimit)
        QFile::remove(info.filePath());
    else if (info.exists())
        QFile::setPermissions(info.filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner); // an earlier 0644 one
}

void info(const QString& message, bool dedupe)
{
    if (dedupe && message == lastMessage())
        return;
    lastMessage() = message;
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
        + QLatin1Char(' ') + message + QLatin1Char('\n');
    const QString target = path();
    // Like every other file of ours, readable by the user alone. Opened without waiting: a FIFO put in its
    // place would otherwise hold the whole application until something reads it.
    const int fd = ::open(QFile::encodeName(target).constData(),
        O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return;
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd); // the line is lost, as with any log that can't be written
        return;
    }
    if (knownSize() < 0)
        knownSize() = info.st_size;
    const QByteArray bytes = line.toUtf8();
    if (::write(fd, bytes.constData(), size_t(bytes.size())) > 0)
        knownSize() += bytes.size();
    ::close(fd);
    if (knownSize() > sizeLimit)
        trim(target);
}

void redirect(const QString& p)
{
    overridePath() = p;
    knownSize() = -1;
}

void setPathForTesting(const QString& p)
{
    overridePath() = p;
    lastMessage().clear();
    knownSize() = -1;
}

} // namespace brevanto::Log
