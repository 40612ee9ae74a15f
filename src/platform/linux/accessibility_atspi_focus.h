#pragma once
// Which element of another application holds the keyboard focus, over AT-SPI.

#include "platform/linux/atspi.h"

#include "platform/accessibility.h"
#include "platform/linux/accessibility_atspi_calls.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace brevanto {

// The focused element of each process: from a cache fed by focus events and caret moves, checked against the
// focused state on every read, with a search of the application's tree as the fallback. A focused container
// without text stands for the focused text inside it, and a focused editable text for the paragraph inside it
// that holds the caret. A search that found nothing stands, without a call, until an event says the focus
// may have moved.
class AtspiFocus final {
public:
    // A search that found no focused element is made again after this long at the soonest while no event
    // came (a toolkit that moves its focus without saying so), then after twice the previous wait, up to the
    // longest.
    static constexpr Duration firstSearchAgain { 1000 };
    static constexpr Duration longestSearchAgain { 8000 };

    explicit AtspiFocus(AtspiCalls& calls);

    // The last search of the process found no focused element, and nothing since says that may have changed.
    [[nodiscard]] bool knowsNothingFocused(qint64 pid) const;
    // The element the focus events last named, while it still says it is focused.
    std::optional<AXElement> cachedFocus(qint64 pid);
    // The focused element from a search of the application's tree.
    std::optional<AXElement> searchedFocus(qint64 pid);

    // An application sent a focus or text event: what it shows may have changed.
    void noteEvent();
    // A focus event named the element, and one that holds editable text.
    void noteFocus(qint64 pid, const AXElement& element);
    void noteTextFocus(qint64 pid, const AXElement& element);
    // A text event came from the process: something there has text, and maybe the focus.
    void noteText(qint64 pid);
    // The element's caret moved.
    void noteCaret(qint64 pid, const AXElement& element);
    // The user asked for a read (a hot key): the focus is searched afresh.
    void noteUserRead();

private:
    std::optional<AXElement> caretFocus(qint64 pid);
    std::optional<AXElement> paragraphAtCaret(qint64 pid, AtspiAccessible* editor);
    bool isParagraphOf(AtspiAccessible* paragraph, AtspiAccessible* editor);
    bool isContainer(AtspiAccessible* accessible);
    AtspiAccessible* applicationOf(qint64 pid);
    AtspiAccessible* queryFocused(AtspiAccessible* app);
    gint childCount(AtspiAccessible* node);
    AtspiAccessible* childAt(AtspiAccessible* node, gint i);
    AtspiAccessible* walkFocused(AtspiAccessible* app);
    AtspiAccessible* searchFocused(AtspiAccessible* app);
    AtspiAccessible* focusedTextWithin(AtspiAccessible* container);
    AXElement caretHolder(const AXElement& element, AtspiAccessible* accessible);

    AtspiCalls& m_calls;
    QHash<qint64, AXElement> m_focusByPid;
    // The last focused element per process that holds editable text.
    QHash<qint64, AXElement> m_textFocusByPid;
    // The element per process whose caret moved last.
    QHash<qint64, AXElement> m_caretByPid;
    // Applications whose Collection query failed (some toolkits never answer it): walked at once.
    QSet<QString> m_withoutCollection;
    // Containers whose walk found no focused text: not walked again until an application sends a focus
    // or text event (the typing loop asks many times a second).
    QSet<QString> m_walkedInVain;
    // Processes whose last search found no focused element: when it was made, and how long it stands.
    struct SearchedInVain {
        Duration at { 0 };
        Duration stands { 0 };
    };
    QHash<qint64, SearchedInVain> m_searchedInVain;
    // The last caret element asked about and the editor it was checked against: whether it is a paragraph
    // of that editor (the check walks up the tree).
    struct ParagraphCheck {
        QString paragraph;
        QString editor;
        bool inside = false;
    };
    std::optional<ParagraphCheck> m_paragraphCheck;
};

} // namespace brevanto
