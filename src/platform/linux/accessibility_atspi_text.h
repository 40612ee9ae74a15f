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

// A field's text interface with its whole text, read once to convert offsets between the bus's and UTF-16
// units.
struct AtspiTextField {
    AtspiAccessible* accessible = nullptr;
    Atspi::Owned<AtspiText> text;
    QString value;
    bool utf16 = false;

    [[nodiscard]] bool holds(TextRange range) const
    {
        return range.location >= 0 && range.length >= 0 && range.end() <= value.size();
    }
    [[nodiscard]] gint toBus(qsizetype units) const;
    [[nodiscard]] qsizetype fromBus(qint64 offset) const;
};

// Offsets on the bus count code points, some toolkits count UTF-16 units, some pad their text so that the
// two agree: what each application does is learnt from the first text that tells, and the text, selections
// and caret crossing here are converted to and from UTF-16 units.
class AtspiTextFields final {
public:
    explicit AtspiTextFields(AtspiCalls& calls);

    std::optional<AtspiTextField> readField(const AXElement& element);

    std::optional<TextState> textState(const AXElement& element);
    std::optional<QString> selectedText(const AXElement& element);
    bool setSelectedRange(const AXElement& element, TextRange range);
    bool replaceText(const AXElement& element, TextRange range, const QString& replacement);

private:
    std::optional<QString> fullText(AtspiAccessible* accessible, AtspiText* text);
    // The selection (first one) or the caret, in code points: {start, end}.
    std::optional<std::pair<gint, gint>> selectionOrCaret(AtspiAccessible* accessible, AtspiText* text);
    // Selects a range (bus offsets; an empty one places the caret).
    bool select(AtspiAccessible* a, AtspiText* text, std::pair<gint, gint> range);
    bool addSelectionUnanswered(AtspiAccessible* accessible, gint start, gint end);
    bool countsUtf16(AtspiAccessible* accessible, AtspiText* text, const QString& value);
    bool padsText(AtspiAccessible* accessible, const QString& value);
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
        TextRange range; // the same in UTF-16 units
    };
    std::optional<SelectionAsked> m_selectionAsked;
    // A selection that has not shown by then is no longer waited for.
    static constexpr Duration kSelectionAskedFor { 1000 };
    QHash<QString, bool> m_qtByBus; // applications whose toolkit is Qt
};

} // namespace brevanto
