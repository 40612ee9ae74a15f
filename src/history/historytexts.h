#pragma once

#include <QString>

// Every user-visible text and log line of the history, in one place.
namespace brevanto::HistoryTexts {

inline const QString translationsTitle = QStringLiteral("Translations");
inline const QString rewritesTitle = QStringLiteral("Rewrites");

inline const QString logNoKey = QStringLiteral("history: no encryption key; keeping history in memory only");
inline const QString logCouldNotDecrypt = QStringLiteral("history: couldn't decrypt; starting fresh");
inline const QString logCouldNotDecode = QStringLiteral("history: couldn't read the records; starting fresh");
inline const QString logCouldNotSetAside
    = QStringLiteral("history: couldn't set the unreadable file aside; keeping history in memory only");
inline QString logNotRegular(const QString& name, const QString& aside)
{
    return QStringLiteral("history: %1 is not a regular file; set aside as %2, starting fresh").arg(name, aside);
}
inline QString logLegacyNotRegular(const QString& name)
{
    return QStringLiteral("history: %1 is not a regular file; left alone").arg(name);
}
// The keyring holds more than one history key (in more than one collection): the file opened with one that was
// not the first it gave.
inline const QString logOpenedWithOtherKey
    = QStringLiteral("history: opened with another history key the keyring holds; using that one");
inline const QString logSwitchStopped
    = QStringLiteral("history: couldn't set this account's history aside; staying with it");
inline QString logSaveFailed(const QString& reason)
{
    return QStringLiteral("history: couldn't save (%1); keeping the records in memory and trying again").arg(reason);
}
inline const QString logSavedAgain = QStringLiteral("history: saved again");
inline QString logNotWritten(const QString& reason, qsizetype count)
{
    return QStringLiteral("history: couldn't save (%1); %2 entries not written").arg(reason).arg(count);
}
inline const QString logKeyStoredAgain
    = QStringLiteral("history: the history key was missing from the keyring; stored it again");
inline const QString logKeyNotStored
    = QStringLiteral("history: the history key is missing from the keyring and couldn't be stored again");
inline const QString logOtherKey
    = QStringLiteral("history: the keyring holds another history key than the one in use; left as it is");
inline QString logNowShowing(qsizetype count)
{
    return QStringLiteral("history: now showing this account's history (%1 entries)").arg(count);
}

// At launch without a key (the keyring locked, its unlock dismissed, no keyring): no file was opened. The key
// is asked for once per process.
inline const QString logWaitingForKeyring = QStringLiteral(
    "history: file not read, waiting for the keyring (locked, unavailable or no usable key) until the next start; "
    "new records stay in memory");

// Once the file was read at launch and what it gave is in place.
inline QString logLoaded(qsizetype count)
{
    return QStringLiteral("history: file read, %1 entries in place").arg(count);
}

inline QString logRemovedTemporary(const QString& name)
{
    return QStringLiteral("history: removed %1, left by a save that did not finish").arg(name);
}

inline const QString clearedEvent = QStringLiteral("history.cleared");

} // namespace brevanto::HistoryTexts
