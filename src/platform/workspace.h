#pragma once

#include <QByteArray>
#include <QList>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace brevanto {

// A running application as the rest of the program sees it.
struct RunningApp {
    qint64 pid = 0;
    QString bundleID; // the application's ID: its desktop-file ID where one is found (see below)
    QString name; // a display name, possibly empty
    quint64 window = 0; // the top-level window it was found at (an X11 window id), 0 when none

    friend bool operator==(const RunningApp&, const RunningApp&) = default;
};

// A top-level window where the window system has it: the process that owns it, its area on the screen
// (logical pixels, without the window manager's frame) and, when the window says so, the part of that area
// its toolkit draws around its content (a shadow, a resize border).
struct WindowPlace {
    qint64 pid = 0;
    QRect area;
    std::optional<QMargins> drawnFrame;
};

// How an application whose text accessibility cannot reach takes a paste over its selection.
enum class SelectionPaste {
    PasteKey, // its paste key (Ctrl+V) replaces the selection
    DeleteThenPasteKey, // its paste key inserts beside the selection (Tk): Delete takes the selection out first
    MiddleButtonOnly, // no key pastes (Xt): only its middle button does, from PRIMARY
};

// The desktop around us: the frontmost application, the pointer and a few system services. On X11 the
// application ID is the desktop-file ID (_GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE, or WM_CLASS
// matched to a desktop entry's StartupWMClass), else the WM_CLASS class, else the executable's base name.
// One resolver serves every subsystem.
class Workspace : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Workspace() override = default;

    [[nodiscard]] virtual std::optional<RunningApp> frontmostApplication() const = 0;
    // The window the user works in; absent when there is none or it cannot be read.
    [[nodiscard]] virtual std::optional<WindowPlace> frontmostWindow() const { return std::nullopt; }
    // The application ID of a process ("" when it has none that can be found).
    [[nodiscard]] virtual QString bundleIDForPid(qint64 pid) const = 0;
    // Pointer position in logical pixels, y growing downward; buttons and modifiers held right now,
    // anywhere on the screen (not only over our windows).
    [[nodiscard]] virtual QPoint pointerLocation() const = 0;
    [[nodiscard]] virtual Qt::MouseButtons pressedMouseButtons() const = 0;
    [[nodiscard]] virtual Qt::KeyboardModifiers pressedModifiers() const = 0;
    virtual void beep() = 0;
    // How the process takes a paste over its selection where accessibility cannot write (its toolkit's way).
    [[nodiscard]] virtual SelectionPaste selectionPaste(qint64) const { return SelectionPaste::PasteKey; }
    // Brings the application back to the front with the keyboard focus: the window it was found at, while that
    // window is still the application's, else one of its windows. A window manager may refuse.
    virtual void activate(const RunningApp&) { }
    // frontmostChanged() comes whenever the focused window changes (also to none): nobody needs to poll for
    // a window while none has the focus.
    [[nodiscard]] virtual bool announcesFrontmostChanges() const { return false; }

signals:
    // The frontmost application changed to another application (window switches inside one
    // application are coalesced away).
    void applicationActivated(const brevanto::RunningApp& app);
    // The focused window changed, to another application's, to one of the same application's, or to none.
    void frontmostChanged();
};

// One form the clipboard offers its content in: the name it is asked for by (a MIME type such as "image/png"
// or "text/html", or a name of the window system's own such as UTF8_STRING), and the bytes it answers with,
// with their type (empty: the name) and item size as the owner gave them.
struct ClipboardForm {
    QString name;
    QByteArray data;
    QString type;
    int itemBits = 8; // 8, 16 or 32

    friend bool operator==(const ClipboardForm&, const ClipboardForm&) = default;
};
// Everything the clipboard holds, in every form it was offered in; empty when it holds nothing.
using ClipboardContents = QList<ClipboardForm>;

// The clipboard (CLIPBOARD selection): its text, or everything it holds.
class Pasteboard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Pasteboard() override = default;

    // The clipboard's text, or every form it holds (one that could not be read is left out): `done` runs once,
    // later, on the event loop. Another application's clipboard is read away from the event loop, which an
    // owner that answers slowly or never holds up in no way; a whole read ends within 2 s.
    virtual void readString(std::function<void(std::optional<QString>)> done) = 0;
    virtual void readContents(std::function<void(ClipboardContents)> done) = 0;
    virtual void setString(const QString& text) = 0;
    // Puts every form back (nothing, for none) while the clipboard holds what we put there last: a copy made
    // since stays, even one the window system learns of only after this call.
    virtual void setContents(const ClipboardContents& contents) = 0;
    // Raised on every change of the clipboard, by us or anyone else.
    [[nodiscard]] virtual qint64 changeCount() const = 0;
    // Offers text as the PRIMARY selection as well, which the middle mouse button pastes in every X
    // application (and which is all that pastes in some). The clipboard and its count are left as they are.
    virtual void setPrimaryString(const QString&) { }

    // A paste whose landing must be known before anything else is done: the next request that process `pid`
    // makes for what we hold on the clipboard is held back, unanswered, until endHold(); `asked` runs on the
    // event loop once it came.
    virtual void holdNextRequest(qint64 pid, std::function<void()> asked) = 0;
    // The request held back, if one came, is answered; later ones are answered at once.
    virtual void endHold() = 0;
    // How many times process `pid` was given a form of what we hold on the clipboard (a paste takes one).
    [[nodiscard]] virtual qint64 deliveries(qint64 pid) const = 0;
    // For the end, when the event loop turns no more: waits until `pid` was given more than `count` forms, at
    // most `wait`; true when it was.
    virtual bool awaitDelivery(qint64 pid, qint64 count, std::chrono::milliseconds wait) = 0;
};

} // namespace brevanto
