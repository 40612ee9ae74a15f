#include "pipeline/accessibility/linetext.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace brevanto::LineText {

namespace {

// Moves start back to the beginning of the user-perceived character it falls in.
qsizetype composedStart(const QString& text, qsizetype start)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(start);
    if (finder.isAtBoundary())
        return start;
    const qsizetype previous = finder.toPreviousBoundary();
    return previous < 0 ? start : previous;
}

} // namespace

bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isStandIn(QChar c)
{
    return c.unicode() == 0xFFFC || c.unicode() == 0xFEFF;
}

bool isBlank(QChar c)
{
    return isStandIn(c) || (!c.isSurrogate() && (c.isSpace() || isNewline(c)));
}

bool isAllBlank(QStringView text)
{
    return std::all_of(text.begin(), text.end(), isBlank);
}

QString withoutStandIns(QString text)
{
    text.removeIf(isStandIn);
    return text;
}

TextRange lineAround(const QString& text, qsizetype caret)
{
    qsizetype start = caret;
    while (start > 0 && !isNewline(text.at(start - 1)))
        --start;
    qsizetype end = caret;
    while (end < text.size() && !isNewline(text.at(end)))
        ++end;
    return { start, end - start };
}

TextRange trimmed(TextRange range, const QString& text)
{
    qsizetype start = range.location;
    qsizetype end = range.end();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    if (start == end)
        return { range.end(), 0 };
    return { start, end - start };
}

qsizetype cutStart(const QString& text, TextRange line)
{
    const qsizetype earliest = line.end() - maxLineUnits;
    // A little of what comes before tells whether the cut falls inside a word or a sentence.
    const qsizetype from = std::max(line.location, earliest - 64);
    const QString tail = text.mid(from, line.end() - from);
    // The part kept starts with a sentence where one starts within it: a translation written over it then
    // meets the text before it between two sentences, never inside one.
    QTextBoundaryFinder sentences(QTextBoundaryFinder::Sentence, tail);
    sentences.setPosition(earliest - from);
    const qsizetype sentence = sentences.isAtBoundary() ? sentences.position() : sentences.toNextBoundary();
    if (sentence >= 0 && sentence < tail.size())
        return from + sentence;
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, tail);
    words.setPosition(earliest - from);
    for (qsizetype at = words.position(); at >= 0 && at < tail.size(); at = words.toNextBoundary()) {
        if (words.isAtBoundary() && words.boundaryReasons().testFlag(QTextBoundaryFinder::StartOfItem))
            return from + at;
    }
    return composedStart(text, earliest);
}

qsizetype lineBreaks(QStringView text)
{
    qsizetype lines = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isNewline(text.at(i)) && !(text.at(i) == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n'))
            ++lines;
    }
    return lines;
}

} // namespace brevanto::LineText
