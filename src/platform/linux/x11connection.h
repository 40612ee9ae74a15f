#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRect>
#include <QString>

#include <xcb/xcb.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>

namespace brevanto {

// A window property as the server returned it. `type` is XCB_ATOM_NONE when the window has no such property
// or is gone; when the property has another type than the one asked for, `type` names it and `data` is empty.
struct X11Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    quint8 format = 0; // 8, 16 or 32 bits per item
    QByteArray data; // the items as sent (32-bit items take four bytes each)
    quint32 bytesAfter = 0; // what is left of the property beyond the part read

    // The items of a 32-bit property (windows, atoms, cardinals); empty for other formats.
    [[nodiscard]] QList<quint32> items32() const;
};

// WM_CLASS: the instance and class names a client gave its window.
struct X11WmClass {
    QString instance;
    QString className;
};

// The pointer on the root window, and the buttons and modifiers held (the core protocol's key-button mask).
struct X11Pointer {
    int x = 0, y = 0;
    quint16 mask = 0;
};

// An event or error as xcb hands it out (allocated with malloc).
struct X11EventFree {
    void operator()(xcb_generic_event_t* event) const { std::free(event); }
};
using X11Event = std::unique_ptr<xcb_generic_event_t, X11EventFree>;

// The keyboard's core mapping: `perCode` keysyms for each keycode from `first` on.
struct X11KeyboardMapping {
    quint8 first = 0;
    int perCode = 0;
    QList<xcb_keysym_t> keysyms;

    [[nodiscard]] int codeCount() const { return perCode > 0 ? int(keysyms.size()) / perCode : 0; }
    [[nodiscard]] xcb_keysym_t at(int code, int level) const { return keysyms[code * perCode + level]; }
    // The keycode that produces `sym` in the lowest column of the mapping, searched column by column (as
    // XKeysymToKeycode does); 0 when no key has it.
    [[nodiscard]] quint8 keycodeOf(xcb_keysym_t sym) const;
};

// One connection of our own to the X server, with its screen's root window, a cache of interned atoms and the
// window reads the X11 backends share. xcb reports a failed request with that request (a window closed between
// two calls answers empty), so no process-wide error handler is involved.
class X11Connection {
public:
    // displayName: an X display name, or empty for $DISPLAY.
    explicit X11Connection(const QByteArray& displayName = {});
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // Connected, and the connection has not failed since.
    [[nodiscard]] bool isOpen() const;
    [[nodiscard]] xcb_connection_t* get() const { return m_connection; }
    [[nodiscard]] xcb_window_t root() const { return m_root; }
    [[nodiscard]] int screenNumber() const { return m_screenNumber; }
    [[nodiscard]] int fileDescriptor() const;
    // Whether the server offers the extension (its data is cached by xcb).
    [[nodiscard]] bool hasExtension(xcb_extension_t* extension) const;
    void flush() const;
    // A round trip: every request sent before has been processed once this returns.
    void sync() const;

    // The atom of that name, interned once per connection. intern() asks for several in one round trip.
    xcb_atom_t atom(const char* name) const;
    void intern(std::initializer_list<const char*> names) const;

    // type: the property type asked for, or XCB_GET_PROPERTY_TYPE_ANY. longLength counts 32-bit units.
    X11Property property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, quint32 longLength = 4096,
        bool deleteAfterRead = false) const;
    // The first item of a 32-bit property.
    std::optional<quint32> cardinal(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const;
    // An 8-bit property read as UTF-8.
    QString text(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const;
    std::optional<X11WmClass> wmClass(xcb_window_t window) const;
    // _NET_WM_PID, the process a client says owns the window.
    std::optional<quint32> netWmPid(xcb_window_t window) const;
    // The root's _NET_CLIENT_LIST (the managed top-level windows); nothing without a window manager that keeps one.
    std::optional<QList<xcb_window_t>> clientList() const;

    // The window's area in root coordinates (inside its border, in the server's pixels); nothing when it is gone.
    [[nodiscard]] std::optional<QRect> rootArea(xcb_window_t window) const;
    // The window's parent (0 when the window is gone), and its children bottom to top.
    [[nodiscard]] xcb_window_t parent(xcb_window_t window) const;
    [[nodiscard]] QList<xcb_window_t> children(xcb_window_t window) const;
    // The process of the client that created the window, as the server knows it (the X Resource extension;
    // local clients only).
    std::optional<qint64> clientPid(xcb_window_t window) const;
    X11KeyboardMapping keyboardMapping() const;

    // The window holding the input focus (XCB_INPUT_FOCUS_POINTER_ROOT, or none, when no window holds it).
    [[nodiscard]] xcb_window_t inputFocus() const;
    [[nodiscard]] std::optional<X11Pointer> pointer() const;
    // The window that owns the selection, or none.
    [[nodiscard]] xcb_window_t selectionOwner(xcb_atom_t selection) const;
    void bell() const;

    // Replaces this client's event mask on the window. Sent unchecked: on a window that is gone, the error
    // arrives among the events.
    void selectEvents(xcb_window_t window, quint32 mask) const;
    // The next event or error already received, without waiting; nothing when none is queued.
    [[nodiscard]] X11Event pollEvent() const;

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    int m_screenNumber = 0;
    mutable QHash<QByteArray, xcb_atom_t> m_atoms;
};

} // namespace brevanto
