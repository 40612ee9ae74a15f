#pragma once

#include "platform/accessibility.h"

#include <QString>
#include <QStringView>

// Lines in another application's text: where the caret's line begins and ends, what counts as blank, and
// the characters that stand in for something other than typed text.
namespace brevanto::LineText {

// A line longer than this (in UTF-16 units) is read as its end only.
constexpr qsizetype maxLineUnits = 1000;

bool isNewline(QChar c);
// An embedded object (an image, a link, a paragraph kept as an object of its own) or the zero-width no-break
// space some toolkits pad their text with.
bool isStandIn(QChar c);
bool isBlank(QChar c);
bool isAllBlank(QStringView text);
// The text without the stand-ins: only characters the user could have typed go into a field.
QString withoutStandIns(QString text);
// The untrimmed line around a caret: from just after the newline before it to the newline after it.
TextRange lineAround(const QString& text, qsizetype caret);
// The range without blanks at either end; a range of blanks becomes empty at its end.
TextRange trimmed(TextRange range, const QString& text);
// Where a line longer than the cut begins: at the first sentence that starts within its last maxLineUnits
// units, else at the first word that starts there, so that no word is split; a line with no word starting
// there is cut between two characters.
qsizetype cutStart(const QString& text, TextRange line);
// Line breaks in text; CR LF is one.
qsizetype lineBreaks(QStringView text);

} // namespace brevanto::LineText
