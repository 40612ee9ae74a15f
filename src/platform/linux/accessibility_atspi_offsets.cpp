/*
 * Converts between code points and UTF-16 units by walking the string, and detects or strips the
 * padding some toolkits add. The functions keep no state and share one test for a surrogate pair,
 * so a lone surrogate counts as one character throughout.
 */
#include "platform/linux/accessibility_atspi_offsets.h"

#include <algorithm>

namespace brevanto::BusOffsets {

namespace {

// The index must lie inside the text; only the one after it is checked here.
bool startsPair(const QString& text, qsizetype i)
{
    return text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
}

constexpr char16_t kPadding = 0xFEFF;

} // namespace

// For "a", U+1F600, "b", two code points give offset 3.
qsizetype toUtf16(const QString& text, qint64 codePoints)
{
    codePoints = std::max<qint64>(codePoints, 0);
    qsizetype i = 0;
    for (qint64 n = 0; n < codePoints && i < text.size(); ++n)
        i += startsPair(text, i) ? 2 : 1;
    return i;
}

qint64 toCodePoints(const QString& text, qsizetype units)
{
    const qsizetype end = std::clamp<qsizetype>(units, 0, text.size());
    qint64 n = 0;
    // A low half counts only when no high half precedes it. In the same text, units 2 and 3 both
    // give 2.
    for (qsizetype i = 0; i < end; ++i) {
        if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()))
            ++n;
    }
    return n;
}

std::optional<bool> padsWideCharacters(const QString& text, bool endsText)
{
    std::optional<bool> padded;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!startsPair(text, i))
            continue;
        if (i + 2 >= text.size()) {
            // The last character of a stretch of the text tells only when the text ends there.
            if (endsText)
                return false;
            break;
        }
        // One pair without padding settles the answer for the whole text.
        if (text.at(i + 2) != kPadding)
            return false;
        padded = true;
        ++i;
    }
    return padded;
}

bool startsWithPair(const QString& text)
{
    return !text.isEmpty() && startsPair(text, 0);
}

bool endsWithPair(const QString& text)
{
    return text.size() >= 2 && startsPair(text, text.size() - 2);
}

void dropCharacters(QString& text, int head, int tail)
{
    // A pair goes as a whole, so no half is left behind.
    for (; tail > 0 && !text.isEmpty(); --tail)
        text.chop(endsWithPair(text) ? 2 : 1);
    for (; head > 0 && !text.isEmpty(); --head)
        text.remove(0, startsWithPair(text) ? 2 : 1);
}

QString withoutPadding(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (startsPair(text, i)) {
            out.append(text.at(i));
            out.append(text.at(i + 1));
            // The loop adds one more step, so this passes the low half and, if present, its
            // padding. U+FEFF elsewhere stays.
            i += (i + 2 < text.size() && text.at(i + 2) == kPadding) ? 2 : 1;
            continue;
        }
        out.append(text.at(i));
    }
    return out;
}

} // namespace brevanto::BusOffsets
