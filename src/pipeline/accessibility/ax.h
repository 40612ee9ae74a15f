#pragma once

#include "core/scheduler.h"
#include "pipeline/accessibility/axanchors.h"
#include "pipeline/accessibility/axwriter.h"
#include "pipeline/accessibility/textcontext.h"
#include "platform/accessibility.h"
#include "platform/workspace.h"

#include <QHash>
#include <QRect>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace brevanto {

class Workspace;
class Pasteboard;
class KeySynthesizer;
class Scheduler;
class Settings;

// The only reader of other applications' text and the only writer into it. Every caller polls it on the
// main thread and gets a fresh snapshot or nothing; a refused read leaves a one-line reason in
// lastProblem(). Rectangles are on the screen in logical pixels, y growing downward. It reads here, places
// the bubble through AXAnchors and writes through AXWriter. It must go before the backend and the scheduler
// it was given: it lets go of the backend's events and cancels the waiting steps of its writes when it ends.
class AX final {
public:
    // A focused element whose text cannot be read through accessibility (the copy probe's target).
    struct OpaqueTarget {
        AXElement element;
        qint64 pid = 0;
        QString bundleID;
        std::optional<QRect> frame;
    };

    // What AX asks of the rest of the application; each may be absent.
    struct Hooks {
        // The per-application switch; absent: every application is on.
        std::function<bool(const QString&)> isAppEnabled;
        // Our hot-key grab is held right now, so a synthetic shortcut would combine with it; absent: never.
        std::function<bool()> hotKeyActive;
        // Shows the consent to switch accessibility on; absent: accessibility is switched on directly.
        std::function<void()> trustPrompt;
        // Reads the PRIMARY selection's text (PrimarySelection::readText); absent: text read from PRIMARY is
        // never pasted over.
        AXWriter::PrimaryReader readPrimary;
    };

    AX(AccessibilityBackend& backend, Workspace& workspace, Pasteboard& pasteboard, KeySynthesizer& keys,
        Scheduler& scheduler, const Settings& settings, Hooks hooks = {});
    ~AX();
    AX(const AX&) = delete;
    AX& operator=(const AX&) = delete;

    // How a read may be answered. IfChanged gives the previous answer again while the application has
    // sent no event since that read (it has sent text events before, so it does send them) and that read
    // is less than a second old: the typing loop's reads then cost nothing while nothing happens. Once a
    // second, in case an event was lost, the field is probed (one round trip, shared by the field and the
    // selection reads) and read in full only when the probe differs from the one made at its last read.
    // ForUser is a fresh read the user asked for (a hot key): it is made whatever this turn has spent on
    // accessibility, also of an application left alone after it stopped answering. A read of the caret's
    // line is never postponed for the turn's time either (the card the user waits for comes from it); a
    // selection read is background work and may be.
    enum class Read { Fresh, IfChanged, ForUser };
    // A read for the user that met a slow or resting application (lastReadUnavailable()) may be made again:
    // this many more times, this far apart.
    static constexpr int userReadRetries = 2;
    static constexpr Duration userReadRetryDelay { 250 };
    // Called (on the main thread) for every event of the application whose field was read last.
    void setOnFieldEvent(std::function<void(const AccessibilityEvent&)> fn) { m_onFieldEvent = std::move(fn); }

    [[nodiscard]] bool isTrusted() const;
    void promptForTrust();
    // Every later accessibility call of the process is bounded by 0.3 seconds.
    void configureTimeouts();

    [[nodiscard]] const QString& lastProblem() const { return m_lastProblem; }
    // The last read met a call that was refused or ran out of time: made again shortly, it may succeed.
    [[nodiscard]] bool lastReadUnavailable() const { return m_lastReadUnavailable; }
    // The last read found the focus on an object that holds no text or no caret. Some applications pass the
    // focus through such a container for a moment (when the hot key's keyboard grab takes it away and gives
    // it back): a read for the user is made again before it gives up.
    [[nodiscard]] bool lastFocusHeldNoText() const { return m_lastFocusHeldNoText; }
    // The process of the front browser of the Chromium family whose tree showed no focus on the last read:
    // such a browser exposes its pages only when started with accessibility on. Absent otherwise.
    [[nodiscard]] std::optional<qint64> silentBrowser() const { return m_silentBrowser; }
    void setLastProblem(const QString& problem) { m_lastProblem = problem; }

    // The focused field's caret line. Without an argument the ignore set is Settings::ignoredBundleIDs().
    [[nodiscard]] std::optional<TextContext> focusedContext(const QSet<QString>& ignoring, Read read = Read::Fresh);
    [[nodiscard]] std::optional<TextContext> focusedContext();
    [[nodiscard]] std::optional<Selection> focusedSelection(const QSet<QString>& ignoring, Read read = Read::Fresh);
    [[nodiscard]] std::optional<Selection> focusedSelection();
    [[nodiscard]] std::optional<OpaqueTarget> opaqueTarget(const QSet<QString>& ignoring);
    [[nodiscard]] std::optional<OpaqueTarget> opaqueTarget();
    // The keyboard focus is where text is private, and why: a password field, a terminal, or an application
    // on the ignore list (terminals, password managers). Absent anywhere else, and where it cannot be told.
    // Read as for the user (a hot key asks).
    [[nodiscard]] std::optional<QString> privateFocus(const QSet<QString>& ignoring);
    // The keyboard focus is in an application again: a focused element can be found in the frontmost
    // application, or the field is refused for a reason that waiting would not change (ignored, switched
    // off, a password field...). False only while nothing there holds the focus.
    [[nodiscard]] bool hasFocusBack(const QSet<QString>& ignoring);

    // Where the bubble goes for the caret's line; absent when there is no place on screen.
    [[nodiscard]] std::optional<QRect> anchorRect(const TextContext& context);
    // Where the bubble goes for a selection; mouseAnchor is where the last mouse selection gesture ended.
    [[nodiscard]] QRect anchorRect(const Selection& selection, const std::optional<QRect>& mouseAnchor);

    // Where a write goes (a write lands only over that same text, at its current place in the same field),
    // and how it ended.
    using WriteTarget = AXWriter::Target;
    using WriteResult = AXWriter::Result;
    [[nodiscard]] static WriteTarget target(const TextContext& context);
    [[nodiscard]] static WriteTarget target(const Selection& selection);

    // The one way text is written into another application. It re-reads the field and finds the target's
    // text where it is now; identical text is left as it is. It selects exactly the target's range, checks
    // the selection reads back as that range, pastes through the clipboard (so that one undo in the
    // application takes the write back) and reads the field back until the paste shows. Where no paste can
    // be made (the range cannot be selected, the field lost the focus, the key could not be sent) it writes
    // through the field's editable text and reads the field back. Whatever cannot be checked is not written:
    // the text is left on the clipboard (Copied). The text written never holds an object replacement
    // character or a zero-width no-break space. done runs once, from the scheduler or at once.
    void write(const WriteTarget& target, const QString& text, std::function<void(WriteResult)> done = {});
    void sendCopyShortcut();

private:
    struct Focused {
        RunningApp app;
        AXElement element;
        QString bundleID;
        QString role;
    };
    struct Front {
        RunningApp app;
        QString bundleID;
        bool sharesField = false; // the read may take the field another read of its tick found
    };
    // One read's answer, kept for Read::IfChanged.
    template<typename T> struct Memo {
        bool set = false;
        qint64 pid = 0;
        quint64 events = 0;
        Duration at { 0 }; // when it was read, or last found unchanged by a probe
        std::optional<T> value;
        QString problem;
        AXElement field; // the focused field the read found (none when it found none)
        std::optional<FieldProbe> probe; // the field's probe made just before the read, if one was
        std::optional<qint64> silentBrowser; // what silentBrowser() said after the read
    };
    // The last probe of a field, answering for every read of the same tick.
    struct Probe {
        AXElement field;
        quint64 events = 0;
        Duration at { 0 };
        std::optional<FieldProbe> value;
    };
    struct AppEvents {
        quint64 count = 0;
        bool sendsText = false;
    };
    // The last focused field found, answering for the other reads of the same tick.
    struct FoundField {
        Focused value;
        quint64 events = 0;
        Duration at { 0 };
    };

    // The field has the keyboard focus: it is the focused element, or the paragraph at its caret.
    bool holdsFocus(const AXElement& focused, const AXElement& field);

    // The frontmost application when its fields may be read (the rules before the element).
    std::optional<Front> frontApp(const QSet<QString>& ignoring);
    std::optional<Focused> focusedField(const Front& front);
    std::optional<Focused> findFocusedField(const Front& front);
    std::optional<Focused> focusedField(const QSet<QString>& ignoring);
    std::optional<TextContext> readContext(const Front& front);
    // The caret's line in the text read around the caret, as units of state.text; a line that goes on past
    // what was read is read further (into state) up to its end.
    struct CaretLine {
        qsizetype start = 0;
        qsizetype end = 0;
        bool startRead = true; // the line's start is in what was read (else it began earlier)
    };
    CaretLine caretLine(const AXElement& element, TextState& state);
    void enterParagraphAtCaret(Focused& focused, TextState& state);
    std::optional<Selection> readSelection(const Front& front);
    // What is selected within the objects that the object characters of a selection stand for.
    struct SelectedInObjects {
        AXElement element; // the one object that holds the whole selection, or the element itself
        QString text;
        std::optional<TextRange> range; // in element
        bool spansObjects = false; // the selection runs over several of them
    };
    std::optional<SelectedInObjects> selectedInObjects(
        const AXElement& element, const QString& selected, int depth, int& objectsLeft);
    // awaited: the read is one the user waits for, never postponed for the turn's time.
    template<typename T>
    std::optional<T> remembered(
        Memo<T>& memo, const Front& front, Read read, bool awaited, std::optional<T> (AX::*reader)(const Front&));
    // The memo may answer: no event since its read, and younger than the safety net or found unchanged
    // by a probe of its field (made into probe).
    template<typename T> bool memoStands(Memo<T>& memo, qint64 pid, Read read, std::optional<FieldProbe>& probe);
    std::optional<FieldProbe> probeField(const AXElement& field, quint64 events);
    void noteEvent(const AccessibilityEvent& event);
    bool isListRenameField(const AXElement& element);

    AccessibilityBackend& m_backend;
    Workspace& m_workspace;
    Scheduler& m_scheduler;
    const Settings& m_settings;
    std::function<bool(const QString&)> m_isAppEnabled;
    std::function<void()> m_trustPrompt;
    std::function<void(const AccessibilityEvent&)> m_onFieldEvent;

    QString m_lastProblem;
    bool m_lastReadUnavailable = false;
    bool m_lastFocusHeldNoText = false;
    std::optional<qint64> m_silentBrowser;
    bool m_focusMissing = false; // the last focusedField() found no frontmost app or no focused element
    QSet<qint64> m_preparedPIDs;
    std::optional<std::pair<AXElement, bool>> m_lastListCheck;
    AXElement m_geometryAsked; // the last field whose characters' geometry was asked for when it was read
    QHash<qint64, AppEvents> m_events;
    qint64 m_readPid = 0; // the application whose field was read last
    Memo<TextContext> m_contextMemo;
    Memo<Selection> m_selectionMemo;
    Probe m_lastProbe;
    std::optional<FoundField> m_foundField;
    AXElement m_readField; // the focused field the read in progress found
    AXAnchors m_anchors;
    AXWriter m_writer; // last: its waiting steps end before anything they use
};

} // namespace brevanto
