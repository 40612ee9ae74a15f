#pragma once
// The text of fields of other applications over AT-SPI: reading, selecting and writing it, and how the
// toolkits depart from the bus's rules in it.

#include "platform/linux/atspi.h"

#include "core/scheduler.h"
#include "platform/accessibility.h"
#include "platform/linux/accessibility_atspi_calls.h"

#include <QHash>
#include <QString>

#include <optional>
#include <utility>

namespace brevanto {

// A field's text interface with its whole text (for writes: the user asked for them), and how its positions
// count.
struct AtspiTextField {
    AtspiAccessible* accessible = nullptr;
    Atspi::Owned<AtspiText> text;
    QString value;
    bool utf16 = false; // positions count UTF-16 units of value, else characters

    // The text's length in positions.
    [[nodiscard]] qsizetype positions() const;
    [[nodiscard]] bool holds(TextRange range) const
    {
        return range.location >= 0 && range.length >= 0 && range.end() <= positions();
    }
};

// Offsets on the bus count code points, some toolkits count UTF-16 units, some pad their text so that the
// two agree: what each application does is learnt from the first text that tells. Positions cross here as the
// bus has them; each text read carries how they count, so that a stretch of the text is read and converted
// on its own.
class AtspiTextFields final {
public:
    explicit AtspiTextFields(AtspiCalls& calls);

    std::optional<AtspiTextField> readField(const AXElement& element);
    std::optional<gint> characterCount(AtspiAccessible* accessible, AtspiText* text);

    std::optional<TextState> textState(const AXElement& element);
    std::optional<TextState> textNearCaret(const AXElement& element, qsizetype before, qsizetype after);
    std::optional<TextState> textBetween(const AXElement& element, TextRange range);
    std::optional<QString> selectedText(const AXElement& element);
    std::optional<TextRange> selectedRange(const AXElement& element);
    bool setSelectedRange(const AXElement& element, TextRange range);
    bool replaceText(const AXElement& element, TextRange range, const QString& replacement);

private:
    std::optional<QString> fullText(AtspiAccessible* accessible, AtspiText* text);
    // The text between two bus offsets of a text of `count` positions, as a stretch of its own.
    std::optional<TextState> stretch(AtspiAccessible* accessible, AtspiText* text, gint from, gint to, gint count);
    // The first selection when it is not empty, in bus offsets: {start, end}.
    std::optional<std::pair<gint, gint>> firstSelection(AtspiAccessible* accessible, AtspiText* text);
    // The selection (first one) or the caret, in bus offsets: {start, end}.
    std::optional<std::pair<gint, gint>> selectionOrCaret(AtspiAccessible* accessible, AtspiText* text);
    // Selects a range (bus offsets; an empty one places the caret).
    bool select(AtspiAccessible* a, AtspiText* text, std::pair<gint, gint> range);
    bool addSelectionUnanswered(AtspiAccessible* accessible, gint start, gint end);
    // Whether the application counts UTF-16 units, told by a text read over a known number of positions that
    // holds a character beyond the Basic Multilingual Plane (positions absent: asked when needed).
    bool countsUtf16(
        AtspiAccessible* accessible, AtspiText* text, const QString& value, std::optional<qint64> positions);
    // endsText: the text read runs to the end of the field's text.
    bool padsText(AtspiAccessible* accessible, const QString& value, bool endsText);
    bool isQt(AtspiAccessible* accessible);
    std::optional<TextRange> askedSelectionShows(const QString& fieldId, const AtspiTextField& field);

    AtspiCalls& m_calls;
    QHash<QString, bool> m_utf16ByBus; // applications whose offsets count UTF-16 units, not code points
    // Applications that pad each character beyond the Basic Multilingual Plane with a zero-width no-break
    // space, so that their offsets count UTF-16 units of the text without it (true), or that do not (false).
    QHash<QString, bool> m_paddedByBus;
    // The last selection asked of a field whose offsets differ between code points and UTF-16 units before
    // its end, while it is waited for (see askedSelectionShows).
    struct SelectionAsked {
        QString field;
        Duration at { 0 };
        std::pair<gint, gint> wanted; // bus offsets
    };
    std::optional<SelectionAsked> m_selectionAsked;
    // A selection that has not shown by then is no longer waited for.
    static constexpr Duration kSelectionAskedFor { 1000 };
    QHash<QString, bool> m_qtByBus; // applications whose toolkit is Qt
};

} // namespace brevanto
