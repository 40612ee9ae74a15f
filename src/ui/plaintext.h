#pragma once

#include <QString>

namespace brevanto::ui {

// A text for a place that reads "&" as the mark of a keyboard mnemonic (a button, a menu's title or item, a label
// with a buddy): each "&" is doubled, so that the text is shown, and read by assistive technology, as written.
[[nodiscard]] inline QString escapeAmpersands(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace brevanto::ui
