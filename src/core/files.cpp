#include "core/files.h"

#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevanto::Files {

Contents read(const QString& path)
{
    Contents contents;
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer, for ever.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        contents.error = errno;
        contents.status = contents.error == ENOENT ? Contents::Status::Missing : Contents::Status::Failed;
        return contents;
    }
    struct stat info { };
    const bool known = ::fstat(fd, &info) == 0;
    const int error = errno;
    if (!known || !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (known && !S_ISDIR(info.st_mode)) {
            contents.status = Contents::Status::NotRegular;
        } else {
            contents.status = Contents::Status::Failed;
            contents.error = known ? EISDIR : error;
        }
        return contents;
    }
    QByteArray bytes;
    bytes.reserve(qsizetype(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            contents.status = Contents::Status::Failed;
            contents.error = errno;
            ::close(fd);
            return contents;
        }
        bytes.append(buffer, qsizetype(n));
    }
    ::close(fd);
    contents.status = Contents::Status::Read;
    contents.bytes = std::move(bytes);
    return contents;
}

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

bool writeAtomically(const QString& path, const QByteArray& bytes, bool failBeforeRename)
{
    // A link is written through: the file it points to gets the new content, and the link stays.
    QFileInfo info(path);
    for (int hops = 0; hops < 40 && info.isSymLink(); ++hops)
        info.setFile(info.symLinkTarget());
    const QByteArray target = QFile::encodeName(info.filePath());
    QByteArray temp = target + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC); // created with mode 0600, never over an existing file
    if (fd < 0) {
        // A folder that isn't there was most likely never made: why it couldn't be tells more than its absence.
        if (const int missing = errno; missing == ENOENT) {
            const int why = Paths::writeProblem(info.absolutePath());
            errno = why != 0 ? why : missing;
        }
        return false;
    }
    int error = 0; // the first failure's cause, left in errno for the caller
    const auto check = [&error](bool ok) {
        if (!ok && error == 0)
            error = errno != 0 ? errno : EIO;
        return ok;
    };
    bool ok = check(::fchmod(fd, S_IRUSR | S_IWUSR) == 0);
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = check(false);
            break;
        }
        data += n;
        left -= n;
    }
    ok = ok && check(::fsync(fd) == 0);
    ok = check(::close(fd) == 0) && ok;
    if (failBeforeRename)
        return false; // as if the process died here: the temporary file stays, the target is untouched
    if (!ok || !check(::rename(temp.constData(), target.constData()) == 0)) {
        ::unlink(temp.constData());
        errno = error;
        return false;
    }
    // Make the rename itself durable.
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

QStringList removeStaleTemporaries(const QString& folder, const QRegularExpression& targetName)
{
    static const QRegularExpression suffix(QStringLiteral(R"(^(.+)\.tmp-[A-Za-z0-9]{6}$)"));
    QStringList removed;
    for (const QFileInfo& info :
        QDir(folder).entryInfoList({ QStringLiteral("*.tmp-*") }, QDir::Files | QDir::Hidden)) {
        const auto match = suffix.match(info.fileName());
        if (!match.hasMatch())
            continue;
        const QString target = match.captured(1);
        const auto named = targetName.match(target);
        if (!named.hasMatch() || named.capturedLength() != target.size() || info.isSymLink() || !info.isFile()
            || info.ownerId() != ::getuid())
            continue;
        if (QFile::remove(info.filePath()))
            removed << info.fileName();
    }
    return removed;
}

} // namespace brevanto::Files
