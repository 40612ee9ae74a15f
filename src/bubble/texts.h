/*
 * Holds fixed wording as inline constants that including sources share, and builds one message
 * whose last word follows the dark flag.
 */
#pragma once

#include <QString>

// Every text the bubble itself shows.
namespace brevanto::BubbleTexts {

inline const QString more = QStringLiteral("More");
inline const QString working = QStringLiteral("Working…");
inline const QString ellipsis = QStringLiteral("…");
inline QString recolored(bool dark)
{
    return QStringLiteral("bubble buttons recolored for ") + (dark ? QStringLiteral("dark") : QStringLiteral("light"));
}

} // namespace brevanto::BubbleTexts
