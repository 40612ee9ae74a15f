#pragma once

#include <QString>

// Every text that the application state writes to the log.
namespace brevanto::StateTexts {

inline const QString loginItemFailed = QStringLiteral("login item change failed: ");

} // namespace brevanto::StateTexts
