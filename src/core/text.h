#pragma once

#include <QString>

namespace brevanto::Text {

// User-perceived characters (grapheme clusters): one count for every "characters" figure.
[[nodiscard]] qsizetype graphemeCount(const QString& text);

// The text without leading and trailing white space and newlines.
[[nodiscard]] QString trimmed(const QString& text);

// True when the bytes are well-formed UTF-8.
[[nodiscard]] bool isValidUtf8(const QByteArray& bytes);

} // namespace brevanto::Text
