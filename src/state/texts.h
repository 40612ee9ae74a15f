#pragma once

#include <QString>

// Every text of the application state: what it writes to the log and the Help menus' support items.
namespace brevanto::StateTexts {

inline const QString loginItemFailed = QStringLiteral("login item change failed: ");

// ---- Support menus and mail
inline const QString helpItem = QStringLiteral("Brevanto Help…");
inline QString emailItem(const QString& email)
{
    return QStringLiteral("Email ") + email + QStringLiteral("…");
}
inline const QString copyEmailItem = QStringLiteral("Copy Support Email");
inline const QString contactItem = QStringLiteral("Contact Page");
inline const QString securityItem = QStringLiteral("Privacy & Security");
inline const QString mailSubject = QStringLiteral("Brevanto help");

} // namespace brevanto::StateTexts
