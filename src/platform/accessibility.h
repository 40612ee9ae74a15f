#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace brevanto {

// An accessible object of another application. Opaque to everything above the backend; two handles may
// refer to the same object, which sameElement() tells.
class AccessibleObject {
public:
    virtual ~AccessibleObject() = default;
    // Stable for as long as the object lives (on AT-SPI: bus name and object path).
    [[nodiscard]] virtual QString identity() const = 0;
};
using AXElement = std::shared_ptr<const AccessibleObject>;

[[nodiscard]] inline bool sameElement(const AXElement& a, const AXElement& b)
{
    if (!a || !b)
        return false;
    return a == b || a->identity() == b->identity();
}

// A range of positions within a field's text (see TextState), or of UTF-16 units within a QString.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;

    [[nodiscard]] qsizetype end() const { return location + length; }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// A field's text as read: all of it, or the stretch around its caret. Positions in a field are the field's
// own: its toolkit counts characters (code points) on the bus, or UTF-16 units. A text read carries where it
// starts and which of the two it counts, so that its positions and the UTF-16 units of `text` convert into
// each other within it, and nothing needs to read what lies before it to tell where anything is.
struct TextState {
    QString text;
    std::optional<TextRange> selectedRange; // positions; absent when the element has no caret
    qsizetype start = 0; // the position of text's first unit
    qsizetype length = 0; // the whole text of the field, in positions
    bool countsCharacters = false; // positions count characters (else UTF-16 units)

    // The position just past the text read.
    [[nodiscard]] qsizetype end() const { return positionAt(text.size()); }
    [[nodiscard]] bool reachesEnd() const { return end() >= length; }
    [[nodiscard]] bool isWhole() const { return start == 0 && reachesEnd(); }
    // The position of a unit of text (its size: just past the text).
    [[nodiscard]] qsizetype positionAt(qsizetype index) const
    {
        index = std::clamp<qsizetype>(index, 0, text.size());
        if (!countsCharacters)
            return start + index;
        qsizetype position = start;
        for (qsizetype i = 0; i < index; ++i) {
            if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()))
                ++position;
        }
        return position;
    }
    // The unit of text at a position within what was read; absent outside it.
    [[nodiscard]] std::optional<qsizetype> indexAt(qsizetype position) const
    {
        if (position < start)
            return std::nullopt;
        if (!countsCharacters)
            return position - start <= text.size() ? std::optional<qsizetype>(position - start) : std::nullopt;
        qsizetype index = 0;
        for (qsizetype p = start; p < position; ++p) {
            if (index >= text.size())
                return std::nullopt;
            index += text.at(index).isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate()
                ? 2
                : 1;
        }
        return index;
    }
    // A range of positions as units of text, when it lies within what was read; and back.
    [[nodiscard]] std::optional<TextRange> unitsOf(TextRange positions) const
    {
        const std::optional<qsizetype> from = indexAt(positions.location);
        const std::optional<qsizetype> to = from ? indexAt(positions.end()) : std::nullopt;
        return to && *to >= *from ? std::optional<TextRange>(TextRange { *from, *to - *from }) : std::nullopt;
    }
    [[nodiscard]] TextRange positionsOf(TextRange units) const
    {
        const qsizetype from = positionAt(units.location);
        return { from, positionAt(units.end()) - from };
    }
};

// A few facts about a field that change with almost every change of what it shows: whether it holds the
// keyboard focus, where its caret is, how long its text is and how many selections it has (text replaced by
// text of the same length, the caret staying put, goes unseen). The numbers are the backend's own; compare
// probes only with each other.
struct FieldProbe {
    bool focused = false;
    qint64 caret = -1;
    qint64 characters = -1;
    qint64 selections = -1;
    friend bool operator==(const FieldProbe&, const FieldProbe&) = default;
};

// Something changed in another application that makes its focused field worth reading again.
struct AccessibilityEvent {
    enum class Kind {
        Text, // its text, caret or selection changed
        Focus, // the keyboard focus moved to one of its elements
    };
    qint64 pid = 0;
    Kind kind = Kind::Text;
    AXElement source; // the object it came from, when the backend tells
};

// How far a field's text is scrolled: its vertical scroll bar's value and largest value, in the field's own
// units (pixels in most toolkits, rows in Qt's plain-text editors), and where the part of the text in view
// is on the screen.
struct FieldScroll {
    double value = 0;
    double maximum = 0;
    QRect view;
};

// Role names are the accessibility bus's own lower-case names ("entry", "text", "password text",
// "list", "tree table", "frame", "document web", ...).
//
// Every offset that crosses this interface is a position in the field (see TextState); rectangles are on the screen in
// logical pixels with y growing downward. Every call is bounded by the time-out and answers "absent" / false on any
// failure. The backend never calls into our own process.
class AccessibilityBackend {
public:
    virtual ~AccessibilityBackend() = default;

    // Accessibility is usable: an X11 session, the accessibility bus answers and is switched on.
    [[nodiscard]] virtual bool isTrusted() const = 0;
    // Switches the desktop's accessibility on (the user agreed to it).
    virtual void enableAccessibility() = 0;
    virtual void setTimeout(std::chrono::milliseconds timeout) = 0;
    // The once-per-process preparation; there is no per-process switch on this desktop.
    virtual void prepareProcess(qint64 pid) = 0;
    // One read of the focused field (several calls) begins: false when this turn of the event loop has
    // spent its time on accessibility calls already; the read is then made on a later turn. A read that
    // has begun runs to its end, so that none is cut off halfway. Each begin that answered true is matched
    // by one endRead(). Calls made outside a read are never refused for time.
    [[nodiscard]] virtual bool beginRead() { return true; }
    // A read the user asked for (a hot key) begins; it is matched by one endRead(). It is never postponed
    // for the turn's time, and its calls go also to an application left alone after it stopped answering,
    // until one of them runs out the time-out.
    virtual void beginUserRead() { }
    // A read the user waits for without a key (the line being typed, for its card) begins; it is matched by
    // one endRead(). It is never postponed for the turn's time, which defers only background reads; an
    // application left alone after it stopped answering is still left alone.
    virtual void beginAwaitedRead() { }
    virtual void endRead() { }
    // Calls and reads refused so far, because their application was left alone after it stopped
    // answering or because the turn's time was spent. A read that met a refusal answered "unavailable"
    // rather than "absent": it may succeed on a later turn.
    [[nodiscard]] virtual quint64 refusedCalls() const { return 0; }
    // Calls that ran out the time-out so far: a read that met one answered "unavailable" too.
    [[nodiscard]] virtual quint64 timedOutCalls() const { return 0; }

    // Called on the main thread for each text, caret, selection or focus event of another application
    // (an empty function stops the calls).
    virtual void setEventHandler(std::function<void(const AccessibilityEvent&)> handler) = 0;

    // The element that has the keyboard focus in the process.
    [[nodiscard]] virtual std::optional<AXElement> focusedElement(qint64 pid) = 0;
    [[nodiscard]] virtual std::optional<QString> role(const AXElement& element) = 0;
    [[nodiscard]] virtual std::optional<AXElement> parent(const AXElement& element) = 0;
    [[nodiscard]] virtual std::optional<qint64> processId(const AXElement& element) = 0;
    // The element's frame on screen.
    [[nodiscard]] virtual std::optional<QRect> frame(const AXElement& element) = 0;
    // The element holds a single line of text (an entry rather than a text view).
    [[nodiscard]] virtual bool isSingleLine(const AXElement& element) = 0;
    // The frame of the top-level window that holds the element (of its root pane, where the toolkit has one),
    // as its application reports it. Set beside where the window system has that window, it tells whether
    // the application's rectangles are on the screen or counted from its window's corner (some toolkits
    // cannot tell where their windows are), and what of the window they leave out above them.
    [[nodiscard]] virtual std::optional<QRect> windowFrame(const AXElement&) { return std::nullopt; }

    // The field's vertical scroll, where the field holds its scroll bars and its view as parts of its own (Qt's
    // text editors); absent otherwise. A field that shows no vertical scroll bar is not scrolled.
    [[nodiscard]] virtual std::optional<FieldScroll> verticalScroll(const AXElement&) { return std::nullopt; }

    // The field's probe, at the cost of one round trip into its application: a field whose probe did not
    // change since its last full read is taken to show what it showed then. Absent when the field cannot be
    // probed (it is then read in full).
    [[nodiscard]] virtual std::optional<FieldProbe> probeField(const AXElement&) { return std::nullopt; }

    // Text interface; absent when the element has none.
    // The whole text. In a long document it costs as much as the document: it is read only for what the user
    // asked for (a write), never while the user types.
    [[nodiscard]] virtual std::optional<TextState> textState(const AXElement& element) = 0;
    // The stretch of text from `before` positions ahead of the caret to `after` positions past it (from the
    // text's start when there is no caret), with the caret or selection: what reading the caret's line costs,
    // whatever the length of the document.
    [[nodiscard]] virtual std::optional<TextState> textNearCaret(
        const AXElement& element, qsizetype before, qsizetype after)
        = 0;
    // The text within a range of positions (cut to the text), without the selection.
    [[nodiscard]] virtual std::optional<TextState> textBetween(const AXElement& element, TextRange range) = 0;
    [[nodiscard]] virtual std::optional<QString> selectedText(const AXElement& element) = 0;
    [[nodiscard]] virtual std::optional<TextRange> selectedRange(const AXElement& element) = 0;
    [[nodiscard]] virtual std::optional<QRect> boundsForRange(const AXElement& element, TextRange range) = 0;
    // The rectangles of single characters, one entry per position (none past the text's end): a few calls
    // whatever the length of the text, where a range's bounds may cost time in proportion to the range. Some
    // toolkits give characters a height of 0 (the top of their row is right).
    [[nodiscard]] virtual QList<std::optional<QRect>> characterBounds(
        const AXElement& element, const QList<qsizetype>& positions)
        = 0;
    // The object that the object replacement character (U+FFFC) at the position of the element's text stands
    // for: an embedded paragraph, image or link. Absent when there is none.
    [[nodiscard]] virtual std::optional<AXElement> embeddedObject(const AXElement&, qsizetype) { return std::nullopt; }

    // The user can edit the element's text (it is in the editable state), whether or not it offers the
    // editable-text interface.
    [[nodiscard]] virtual bool isWritable(const AXElement& element) = 0;
    // Selects the range (an empty range places the caret); false when the application refused.
    virtual bool setSelectedRange(const AXElement& element, TextRange range) = 0;
    // Replaces the range with text through the editable-text interface and puts the caret after it; false
    // when the element has none or the application refused. Success says only that it was accepted.
    virtual bool replaceText(const AXElement& element, TextRange range, const QString& text) = 0;
};

} // namespace brevanto
