/*
 * Keeps each wording in an inline function that returns a QStringLiteral, so several sources can
 * include the header and the text is laid out at compile time.
 */
#pragma once

#include <QString>

// Every user-visible text and log line of on-device translation, in one place.
namespace brevanto::TranslationTexts {

// Translator reports this when the window path is chosen but it was given no window translator.
inline QString unavailable()
{
    return QStringLiteral("Translation didn't respond. Try again.");
}
inline QString windowPathLog()
{
    return QStringLiteral("translation: using the window path");
}
inline QString windowTimeoutLog()
{
    return QStringLiteral("translation (window path) timed out");
}

inline QString downloadWindowTitle()
{
    return QStringLiteral("Download Language");
}
inline QString downloadWaiting()
{
    return QStringLiteral("Confirm the download when the system asks. It's a one-time download.");
}
inline QString downloadDone()
{
    return QStringLiteral("Downloaded. Taking you back\u2026");
}
// Ends in a space so that a reason can be appended directly.
inline QString downloadFailedPrefix()
{
    return QStringLiteral("The download didn't finish. ");
}
inline QString downloadReady()
{
    return QStringLiteral("Ready");
}
inline QString cancel()
{
    return QStringLiteral("Cancel");
}
inline QString close()
{
    return QStringLiteral("Close");
}
// Ends in a colon and a space, ready for the detail that follows.
inline QString downloadFailedLog()
{
    return QStringLiteral("language download didn't finish: ");
}

} // namespace brevanto::TranslationTexts

namespace brevanto::TranslationTexts {
// Chosen for a crashed engine in place of the engine's own message.
inline QString engineStopped()
{
    return QStringLiteral("Translation stopped unexpectedly. Try again.");
}
inline QString engineTimedOut()
{
    return QStringLiteral("Translation took too long. Try again.");
}
// installPair() answers with this without queueing the request.
inline QString installerBusy()
{
    return QStringLiteral("Another installation is already running.");
}
// Used when the package list is empty and the pair is not installed either.
inline QString noPackages()
{
    return QStringLiteral("No package provides this language pair.");
}
} // namespace brevanto::TranslationTexts
