#pragma once

#include <QString>

// Every preference key of the application's defaults domain, in one place.
namespace brevanto::Keys {

inline const QString enabled = QStringLiteral("enabled");
inline const QString selectionActions = QStringLiteral("selectionActions");
inline const QString saveHistory = QStringLiteral("saveHistory");
inline const QString target = QStringLiteral("target");
inline const QString source = QStringLiteral("source");
inline const QString nativeLanguage = QStringLiteral("nativeLanguage");
inline const QString appearance = QStringLiteral("appearance");
inline const QString defaultTone = QStringLiteral("defaultTone");
inline const QString memberSince = QStringLiteral("memberSince");
inline const QString useGlass = QStringLiteral("useGlass");
inline const QString appsOthersEnabled = QStringLiteral("apps.othersEnabled");
inline const QString appsOverrides = QStringLiteral("apps.overrides");
inline const QString migratedFromOldBundleIDs = QStringLiteral("migratedFromOldBundleIDs");
inline const QString historyOwner = QStringLiteral("history.owner");
inline const QString rewriteTestKey = QStringLiteral("RewriteTestKey");
inline const QString debugWindowTranslation = QStringLiteral("debug.windowTranslation");
inline const QString onboardingDone = QStringLiteral("onboardingDone");
inline const QString accountPaused = QStringLiteral("accountPaused");
inline const QString pausedForSignIn = QStringLiteral("pausedForSignIn");
inline const QString profileName = QStringLiteral("profileName");
inline const QString showTips = QStringLiteral("showTips");
inline const QString homeRecentKind = QStringLiteral("homeRecentKind");
inline const QString accountProvider = QStringLiteral("account.provider");
inline const QString accountEmail = QStringLiteral("account.email");
inline const QString accountPrivateEmail = QStringLiteral("account.privateEmail");

} // namespace brevanto::Keys
