#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevanto::Files {

// What reading one of our files found.
struct Contents {
    enum class Status {
        Read, // `bytes` holds the whole file
        Missing, // nothing is there
        // Something that is neither a regular file nor a folder is there (a FIFO, a socket, a device): none of
        // it was read, and nothing waited on it.
        NotRegular,
        Failed, // it is there but could not be read (permissions, I/O, a folder): `error` says why
    };
    Status status = Status::Missing;
    QByteArray bytes;
    int error = 0; // an errno value, for Failed
};

// Reads a whole file of ours, the way every reader of our files does: opened without waiting (a FIFO put
// where a file belongs would otherwise hold the reader until someone writes to it) and read only once it is
// known to be a regular file. A link is followed.
Contents read(const QString& path);

// Moves the file at `path` to the first free name of `base`, `base`-2, `base`-3 ... (up to -1000), never over
// an existing file, so that a copy set aside earlier is never lost. The name it now has, or nothing when it
// could not be moved: it is then still where it was, and whoever asked must not write over it.
std::optional<QString> setAside(const QString& path, const QString& base);

// The one way a file of ours is replaced, so that a crash or a power loss at any moment leaves either the old
// or the new content whole: a new file with mode 0600 beside the target (`<target>.tmp-XXXXXX`, made by
// mkstemp), written, flushed to disk, renamed over the target, and the rename flushed to disk with the folder.
// A link is written through (the file it points to is replaced, the link stays). True when done; on failure
// errno says why and the target is untouched. `failBeforeRename` stops after the temporary file was written
// (to show what a crash there leaves). A folder that is not there gives the reason it could not be made (a
// read-only file system, no permission) rather than that it is missing, where one can be told.
bool writeAtomically(const QString& path, const QByteArray& bytes, bool failBeforeRename = false);

// Removes what a replacement cut short by a crash left in `folder`: the temporary files of writeAtomically
// whose target's name matches `targetName` as a whole, only regular files of this user. The names removed.
QStringList removeStaleTemporaries(const QString& folder, const QRegularExpression& targetName);

} // namespace brevanto::Files
