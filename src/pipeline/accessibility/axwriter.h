#pragma once

#include "core/lifetimeguard.h"
#include "core/scheduler.h"
#include "core/task.h"
#include "platform/accessibility.h"
#include "platform/workspace.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brevanto {

class KeySynthesizer;

// Writes text into another application's field and checks that it landed, through the clipboard and a
// synthetic paste or the field's editable text; sends the copy shortcut. Every wait goes through the
// scheduler; the waiting steps are cancelled when it ends.
class AXWriter final {
public:
    // Where a write goes: the field, the range its text was read at and that text. A write lands only over
    // that same text, at its current place in the same field.
    struct Target {
        AXElement element;
        qint64 pid = 0;
        TextRange range; // positions in the field
        QString expected;
        bool wholeLine = false; // the text must still be a whole line of its own
        bool viaCopy = false; // read from PRIMARY: no element to write through or to read back
    };
    enum class Result {
        Written, // the field holds the text in place of the target (also when it already did)
        Copied, // nothing was written: the text is on the clipboard for the user to paste
        Gone, // the text to write over is no longer in the field: nothing was written
        // The paste was sent, but the field neither showed it nor stayed as it was: it may hold the text, so
        // no paste by hand is advised (the text is on the clipboard).
        Unverified,
    };
    // holdsFocus: the field has the keyboard focus, given the focused element (it is the field, or the
    // paragraph at its caret is).
    using HoldsFocus = std::function<bool(const AXElement& focused, const AXElement& field)>;
    // Asks for the PRIMARY selection's text; done runs once, later: the text, or nothing.
    using PrimaryReader = std::function<void(std::function<void(std::optional<QString>)> done)>;

    AXWriter(AccessibilityBackend& backend, Workspace& workspace, Pasteboard& pasteboard, KeySynthesizer& keys,
        Scheduler& scheduler, HoldsFocus holdsFocus, std::function<bool()> hotKeyActive = {},
        PrimaryReader readPrimary = {});
    ~AXWriter();
    AXWriter(const AXWriter&) = delete;
    AXWriter& operator=(const AXWriter&) = delete;

    // See AX::write.
    void write(const Target& target, const QString& text, std::function<void(Result)> done = {});
    void sendCopyShortcut();

private:
    struct Write; // one write in progress
    struct Restore; // the user's clipboard, waiting to come back after a paste
    enum class Check { Done, Waiting };
    enum class Shortcut { Paste, Copy };

    // Runs one step that waits; it is cancelled with this object.
    void run(Task task);
    void confirmDirect(std::shared_ptr<Write> write);
    Task confirmDirectLater(std::shared_ptr<Write> write);
    void writeDirectly(std::shared_ptr<Write> write, const QString& pasteProblem);
    [[nodiscard]] bool focusIsOn(const Write& write) const;
    Task pasteOver(std::shared_ptr<Write> write);
    Check selectionShows(const std::shared_ptr<Write>& write, Duration askedAt);
    void takeClipboard(Write& write);
    void pasteSelected(std::shared_ptr<Write> write);
    Task confirmPaste(std::shared_ptr<Write> write, Duration deadline);
    // What the clipboard holds before a paste puts its text there: the user's, which comes back afterwards. It
    // is read away from the event loop (its owner may answer late, or never); done runs later. What was copied
    // while it was read is read in turn, up to `reads` reads in all.
    void readUsersClipboard(std::function<void(ClipboardContents)> done, int reads = 3);
    // Once the paste is in, the user's clipboard comes back a moment later (nothing when it held nothing).
    void restoreLater(Write& write);
    Task restoreAfterDelay(std::shared_ptr<Restore> waiting);
    // The user's clipboard comes back in every form, unless something was copied since the paste's text went
    // there; false then.
    bool restore(const Restore& waiting);
    // Before any key was sent: the user's clipboard comes back, unless they copied something since.
    void giveClipboardBack(Write& write);
    // At the end, a write that holds the clipboard gives the user's back, once a paste already asked for has
    // been handed its text.
    void giveClipboardBackAtEnd(Write& write);
    void copyInstead(const std::shared_ptr<Write>& write, const QString& why);
    // Text read from PRIMARY: the application's own paste over its selection, where it has one, checked
    // against PRIMARY before and after.
    void pasteOverPrimary(std::shared_ptr<Write> write);
    Task pasteOverPrimaryChecked(std::shared_ptr<Write> write, SelectionPaste how);
    // Leaves the text on the clipboard and on PRIMARY, whose middle button pastes it.
    void copyToPrimaryInstead(const std::shared_ptr<Write>& write, const QString& why);
    // With a write, the shortcut is sent only while the clipboard still holds what was put there, and the
    // write notes when it went out.
    void sendCommand(Shortcut shortcut, std::shared_ptr<Write> write, std::function<void(bool sent)> done);
    [[nodiscard]] bool shortcutBlocked() const;
    Task waitForRelease(
        Shortcut shortcut, std::shared_ptr<Write> write, Duration deadline, std::function<void(bool sent)> done);

    AccessibilityBackend& m_backend;
    Workspace& m_workspace;
    Pasteboard& m_pasteboard;
    KeySynthesizer& m_keys;
    Scheduler& m_scheduler;
    HoldsFocus m_holdsFocus;
    std::function<bool()> m_hotKeyActive;
    PrimaryReader m_readPrimary;
    std::vector<TaskHandle> m_tasks; // the waiting steps of writes and shortcuts
    std::vector<std::weak_ptr<Write>> m_writes; // the writes begun, some of them still going on
    std::vector<std::shared_ptr<Restore>> m_restores; // the user's clipboards waiting to come back, oldest first
    LifetimeGuard m_lifetime; // last: the clipboard's answers may come after this object is gone
};

} // namespace brevanto
