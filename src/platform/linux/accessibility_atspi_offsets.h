#pragma once

#include <QString>

#include <optional>

// Offsets on the accessibility bus count characters (code points), while a QString counts UTF-16 units;
// some toolkits count UTF-16 units on the bus all the same, and some pad their text so that the two agree.
// These are the conversions between them, over the text they count in.
namespace brevanto::BusOffsets {

// The UTF-16 offset of the character at the given code-point offset (the text's end past it).
[[nodiscard]] qsizetype toUtf16(const QString& text, qint64 codePoints);
// The code points in the first `units` UTF-16 units (a character cut in two counts whole).
[[nodiscard]] qint64 toCodePoints(const QString& text, qsizetype units);

// Whether every character beyond the Basic Multilingual Plane in the text is followed by a zero-width
// no-break space (U+FEFF), which a toolkit that counts UTF-16 units on the bus adds to make its text's
// code points agree with them; absent when the text has no such character. Of a stretch that does not run to
// the end of its text (endsText false), a character at its very end tells nothing.
[[nodiscard]] std::optional<bool> padsWideCharacters(const QString& text, bool endsText = true);
// The text begins (ends) with a whole character beyond the Basic Multilingual Plane.
[[nodiscard]] bool startsWithPair(const QString& text);
[[nodiscard]] bool endsWithPair(const QString& text);
// Takes `head` characters (code points) off the text's start and `tail` off its end.
void dropCharacters(QString& text, int head, int tail);
// The text without the space that follows each character beyond the Basic Multilingual Plane.
[[nodiscard]] QString withoutPadding(const QString& text);

} // namespace brevanto::BusOffsets
