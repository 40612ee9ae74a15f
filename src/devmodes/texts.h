#pragma once

#include <QString>

// Every line the developer modes print.
namespace brevanto::DevModeTexts {

// The translation self-test.
inline const QString forcedWindowPath = QStringLiteral("forced window path");
inline const QString defaultPath = QStringLiteral("default for this machine");
inline QString pathLine(bool forced, const QString& arch)
{
    return QStringLiteral("path: %1, arch: %2").arg(forced ? forcedWindowPath : defaultPath, arch);
}
inline QString okLine(const QString& from, const QString& to, qint64 ms, const QString& text)
{
    return QStringLiteral("ok   %1>%2 %3ms: %4").arg(from, to).arg(ms).arg(text);
}
inline QString failLine(const QString& from, const QString& to, qint64 ms, const QString& outcome)
{
    return QStringLiteral("FAIL %1>%2 %3ms: %4").arg(from, to).arg(ms).arg(outcome);
}
inline QString doneLine(qint64 ms, int failed)
{
    return QStringLiteral("done in %1ms, %2 failed").arg(ms).arg(failed);
}

// The bubble self-test and the snapshot.
inline QString noLayer(const QString& name)
{
    return name + QStringLiteral(": no layer");
}
inline QString wroteImages(const QString& folder)
{
    return QStringLiteral("wrote overlay test images to ") + folder;
}
// On standard error, the one line of a run that draws nothing: the pictures' folder is not one to write in.
inline QString noFolder(const QString& folder)
{
    return QStringLiteral("brevanto: no folder to write the images in (make it first): ") + folder;
}
inline QString folderNotWritable(const QString& folder)
{
    return QStringLiteral("brevanto: the folder cannot be written in: ") + folder;
}
// On standard error, the one line of a launch that names a picture mode without the folder after it.
inline QString folderNeeded(const QString& flag)
{
    return QStringLiteral("brevanto: %1 needs the folder to write the images in: brevanto %1 FOLDER").arg(flag);
}
// On standard error, one per picture that was expected and is not in the folder.
inline QString notWritten(const QString& path)
{
    return QStringLiteral("brevanto: image not written: ") + path;
}

} // namespace brevanto::DevModeTexts
