/*
 * Builds each message as a new string and keeps no state; the caller decides whether it is logged
 * or handed on as a reason. AXWriter picks a text together with the write's result, so wording
 * that says where the text ended up must match what that path leaves on the clipboard.
 */
#pragma once

#include <QString>

// Every text of the accessibility layer: the one-line reasons of a refused read and its log lines.
namespace brevanto::AXTexts {

inline QString noFrontmostApp()
{
    return QStringLiteral("no frontmost app");
}
inline QString selfFrontmost()
{
    return QStringLiteral("Brevanto itself is frontmost");
}
inline QString ignored(const QString& id)
{
    return id + QStringLiteral(" is on the ignore list");
}
inline QString turnedOff(const QString& id)
{
    return id + QStringLiteral(" is turned off in the Apps settings");
}
inline QString noFocusedElement(const QString& id)
{
    return id + QStringLiteral(": no focused element");
}
inline QString notAnswering(const QString& id)
{
    return id + QStringLiteral(": not answering; left alone for now");
}
inline QString readPostponed(const QString& id)
{
    return id + QStringLiteral(": read on the next tick (this one spent its time on accessibility)");
}
inline QString passwordField(const QString& id)
{
    return id + QStringLiteral(": password field");
}
inline QString terminalField(const QString& id)
{
    return id + QStringLiteral(": terminal");
}
inline QString listRename(const QString& id)
{
    return id + QStringLiteral(": renaming an item in a list");
}
inline QString noTextValue(const QString& id, const QString& role)
{
    return id + QStringLiteral(": focused ") + role + QStringLiteral(" has no text value");
}
inline QString noCaret(const QString& id, const QString& role)
{
    return id + QStringLiteral(": focused ") + role + QStringLiteral(" has no caret position");
}

inline QString prepared(qint64 pid, const QString& id)
{
    return QStringLiteral("ax: prepared process %1 (%2)").arg(pid).arg(id);
}
inline QString preparedBrowser(qint64 pid, const QString& id)
{
    return prepared(pid, id) + QStringLiteral("; this browser is readable only when started with accessibility on");
}
// Writing back: why a write left its text on the clipboard instead, or wrote nothing.
inline QString writeUnverifiable()
{
    return QStringLiteral("ax: write: the field can't be read back; the text is on the clipboard");
}
// Serves both looks at PRIMARY, before and after the user's clipboard is read. The clipboard has
// not been taken yet at either, so the write ends as Gone with nothing to give back.
inline QString primarySelectionGone()
{
    return QStringLiteral("ax: write: the selection is no longer the text that was read; nothing written");
}
inline QString primaryPasteNotAsked()
{
    return QStringLiteral(
        "ax: write: the application did not ask for the paste; its selection stays, the text is on the clipboard");
}
inline QString deleteNotSent()
{
    return QStringLiteral("ax: write: Delete could not be sent; the paste goes beside the selection");
}
inline QString primaryPasteUnconfirmed()
{
    return QStringLiteral("ax: write: the selection stayed after the paste; the text stays on the clipboard");
}
inline QString writeUnreadable()
{
    return QStringLiteral("ax: write: the field's text can't be read; the text is on the clipboard");
}
// Also covers text that moved and now occurs twice: with "ab" expected and no longer at its old
// place, "ab ab" gives no single spot to write over.
inline QString writeTargetGone()
{
    return QStringLiteral("ax: write: the text to write over is no longer where it was; nothing written");
}
inline QString writeIdentical()
{
    return QStringLiteral("ax: write: the field already holds the text; nothing to write");
}
// Logged after the second read, 150 ms after the first; the reason the paste could not be made
// then follows as a line of its own.
inline QString directWriteIgnored()
{
    return QStringLiteral("ax: write: the application took the editable-text write but changed nothing");
}
inline QString writeUnexpected()
{
    return QStringLiteral("ax: write: the field changed otherwise than written; the text is on the clipboard");
}
// A field write passes this along to its editable-text attempt, so it reaches the log only if that
// fails too. A paste over PRIMARY has no such attempt and logs it at once.
inline QString writeNotFocused()
{
    return QStringLiteral("ax: write: the field no longer has the keyboard focus; the text is on the clipboard");
}
inline QString writeSelectionUnverified()
{
    return QStringLiteral("ax: write: the range could not be selected exactly; the text is on the clipboard");
}
inline QString pasteLanded()
{
    return QStringLiteral("ax: write: the paste is in");
}
inline QString clipboardHeldNothing()
{
    return QStringLiteral("ax: write: the clipboard held nothing; the text stays there");
}
inline QString clipboardBackAtQuit()
{
    return QStringLiteral("ax: the user's clipboard given back before the end");
}
// At the 5000 ms deadline the field still reads as it did before, so the write ends as Copied and
// a paste by hand cannot be expected to double what the field shows.
inline QString pasteUnconfirmed()
{
    return QStringLiteral("ax: write: the paste did not show in the field; the text stays on the clipboard");
}
// The other outcome at the deadline, also used when the field gives no text at that moment. The
// write ends as Unverified, since a paste by hand could put the text in twice.
inline QString pasteUnverified()
{
    return QStringLiteral("ax: write: the field changed, but not into the paste; nothing more is written or advised");
}
inline QString pasteNotSent()
{
    return QStringLiteral("ax: write: the paste key could not be sent; the text is on the clipboard");
}
// The paste then counts as not sent, so that path's reason may follow in the log. What the user
// copied stays on the clipboard.
inline QString clipboardChanged()
{
    return QStringLiteral("ax: write: the clipboard changed before the paste; nothing pasted");
}
// Carries no "write:" because a copy shortcut that waited out its 2000 ms ends here too.
inline QString shortcutDropped()
{
    return QStringLiteral("ax: synthetic shortcut not sent: modifier keys or a hot key still held");
}
inline QString lineRowsCounted(qsizetype lines, const QString& reported, const QString& placed)
{
    return QStringLiteral("ax: the field reports every line at its first line's height; %1 lines above: %2 → %3")
        .arg(lines)
        .arg(reported, placed);
}
// rows: the text's rows above the line, -1 when they were not counted; scrolled: the rows out of view above.
inline QString lineRowsCounted(qsizetype rows, qsizetype scrolled, const QString& reported, const QString& placed)
{
    // A negative row count becomes a word: -1 with 3 scrolled reads "uncounted rows above, 3 of
    // them scrolled out of view", while 0 is printed as a number.
    return QStringLiteral(
        "ax: the field reports every line at its first line's height; %1 rows above, %2 of them scrolled out of "
        "view: %3 → %4")
        .arg(rows < 0 ? QStringLiteral("uncounted") : QString::number(rows))
        .arg(scrolled)
        .arg(reported, placed);
}
// Both values go in with one call, so a "%2" inside the id is not taken for the window's
// placeholder.
inline QString positionsFromWindow(const QString& id, const QString& window)
{
    return QStringLiteral("ax: %1 gives positions from its window's corner; placed by its window at %2")
        .arg(id, window);
}
inline QString positionsAboveWindow(const QString& id, int height)
{
    return QStringLiteral("ax: %1 leaves %2 px at the top of its window out of its positions; placed that much lower")
        .arg(id)
        .arg(height);
}
inline QString selectionBubble(
    const QString& choice, const QString& reported, const QString& field, const QString& mouse)
{
    return QStringLiteral("selection bubble at ") + choice + QStringLiteral(": reported ") + reported
        + QStringLiteral(", field ") + field + QStringLiteral(", mouse ") + mouse;
}

} // namespace brevanto::AXTexts
