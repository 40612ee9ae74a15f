#pragma once

#include <QString>

// Every text that the updater writes to the log or shows to the user.
namespace brevanto::UpdaterTexts {

// Log lines.
inline const QString updatesOn = QStringLiteral("updates: on");
inline const QString updatesOffNoKey = QStringLiteral("updates: off (this build has no update key)");
inline const QString updatesOffNoFeed = QStringLiteral("updates: off (this build has no update feed)");
inline const QString updatesOffInsecureFeed = QStringLiteral("updates: off (the update feed address is not https)");
inline const QString updatesCheckFailed = QStringLiteral("updates: check failed: ");

// The updater's messages.
inline const QString updateAvailableTitle = QStringLiteral("Software Update");
inline QString updateAvailable(const QString& version)
{
    return QStringLiteral("Brevanto %1 is available.").arg(version);
}
inline QString updateCurrentVersion(const QString& version)
{
    return QStringLiteral("You have version %1.").arg(version);
}
inline const QString updateOpenPage = QStringLiteral("Open Download Page");
inline const QString updateLater = QStringLiteral("Later");
inline const QString upToDateTitle = QStringLiteral("You're up to date!");
inline QString upToDate(const QString& version)
{
    return QStringLiteral("Brevanto %1 is the newest version available.").arg(version);
}
inline const QString updateErrorTitle = QStringLiteral("Update Error!");
inline const QString updateErrorText = QStringLiteral("Brevanto could not check for updates.");

// Why a feed was not accepted (shown after a check the user asked for, and logged).
inline const QString feedUnreadable = QStringLiteral("the update feed could not be read");
inline const QString feedBadSignature = QStringLiteral("the update feed's signature is not valid");
inline const QString feedBadKey = QStringLiteral("this build's update key is not valid");
inline const QString feedTooLarge = QStringLiteral("the update feed is too large");
inline const QString feedNetwork = QStringLiteral("the update server could not be reached");

} // namespace brevanto::UpdaterTexts
