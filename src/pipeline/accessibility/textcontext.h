#pragma once

#include "platform/accessibility.h"

#include <QHashFunctions>
#include <QRect>
#include <QString>

#include <optional>

namespace brevanto {

// Text hashes are seeded per run: compare them within one run, never store them.
[[nodiscard]] inline size_t textHashOf(const QString& text)
{
    return qHash(text, QHashSeed::globalSeed());
}

// The focused text field of the frontmost application and the line at its caret, as one snapshot.
struct TextContext {
    AXElement element;
    qint64 pid = 0;
    QString bundleID; // "?" when the application has none
    QString role; // "?" when unreadable
    std::optional<QRect> frame; // on screen, logical pixels, y down
    qsizetype length = 0; // of the field's whole text, in positions (see TextState)
    QString line; // the caret's line, trimmed; of a longer line, its last 1000 UTF-16 units from a sentence's
                  // or a word's start
    TextRange lineRange; // of line within the field's text (positions)
    // Line breaks before the line in what was read of the text around it: all of them when that began at the
    // text's start, else fewer (a read asks for a bounded stretch before the caret).
    qsizetype linesBefore = 0;
    bool cut = false; // the line is longer: line holds its end
    qsizetype caret = 0; // within the field's text (position)

    // The same field as other, also after it grew downwards or upwards.
    [[nodiscard]] bool isSameField(const std::optional<TextContext>& other) const;
    // The field's text is as it was at an earlier read of the same field, as far as reads of the caret's line
    // tell: it is as long, and the line read where the earlier one was says the same (the caret may have moved
    // to another line meanwhile).
    [[nodiscard]] bool showsSameText(const TextContext& earlier) const;
};

// Selected text in the frontmost application.
struct Selection {
    AXElement element;
    qint64 pid = 0;
    QString bundleID; // "?" when the application has none
    QString text; // exactly as read, not trimmed
    std::optional<TextRange> range; // positions in the field
    bool isEditable = false;
    std::optional<QRect> anchorHint; // where the selection is on screen, when the reader knows
    bool viaCopy = false; // read by the copy probe rather than through accessibility

    // Tells one selection from the next: pid, text hash and range location ("-1" without a range).
    [[nodiscard]] QString key() const;
};

inline bool TextContext::isSameField(const std::optional<TextContext>& other) const
{
    if (!other || other->pid != pid)
        return false;
    if (sameElement(element, other->element))
        return true;
    if (role != other->role || !frame || !other->frame)
        return false;
    const QRect& a = *frame;
    const QRect& b = *other->frame;
    const auto near = [](int x, int y) { return std::abs(x - y) < 2; };
    // QRect's bottom() is one less than the maximum y; compare y + height instead.
    return near(a.x(), b.x()) && near(a.width(), b.width())
        && (near(a.y(), b.y()) || near(a.y() + a.height(), b.y() + b.height()));
}

inline bool TextContext::showsSameText(const TextContext& earlier) const
{
    if (length != earlier.length)
        return false;
    const bool samePlace
        = lineRange.location <= earlier.lineRange.end() && earlier.lineRange.location <= lineRange.end();
    return !samePlace || line == earlier.line;
}

inline QString Selection::key() const
{
    return QString::number(pid) + u':' + QString::number(textHashOf(text)) + u':'
        + QString::number(range ? range->location : qsizetype(-1));
}

} // namespace brevanto
