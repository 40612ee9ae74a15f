#pragma once

#include "platform/eventmonitor.h"

#include <QByteArray>
#include <QTimer>

#include <xcb/xcb.h>

#include <deque>
#include <functional>
#include <optional>

namespace brevanto {

class X11Connection;

// The PRIMARY selection: its owner's changes through XFixes and its text through a conversion to a window of
// its own, on the event monitor's connection, which hands it the events that belong to it.
class X11PrimarySelection final : public PrimarySelection {
public:
    // x: the connection (none without a display: no owner, no text); processQueued handles the events that
    // round trips left waiting in the connection's queue.
    X11PrimarySelection(X11Connection* x, std::function<void()> processQueued);
    ~X11PrimarySelection() override;
    X11PrimarySelection(const X11PrimarySelection&) = delete;
    X11PrimarySelection& operator=(const X11PrimarySelection&) = delete;

    [[nodiscard]] std::uint64_t ownerChangeCount() const override { return m_ownerChanges; }
    void readText(std::function<void(std::optional<QString>)> done) override;
    [[nodiscard]] std::optional<qint64> ownerPid() override;

    // The event (of the given response type) tells that the selection's owner changed.
    [[nodiscard]] bool isOwnerChange(quint8 type) const;
    // Takes the event when it belongs to the selection; false when it does not.
    bool handle(const xcb_generic_event_t* event);

private:
    void watchOwner();
    void convert(xcb_atom_t target);
    [[nodiscard]] QString decode(const QByteArray& bytes) const;
    // Reads the whole property and deletes it; nothing when it is missing or too large.
    std::optional<QByteArray> takeProperty(xcb_atom_t* typeOut);
    void selectionNotified(const xcb_selection_notify_event_t& event);
    void incrChunk();
    void finishConversion(std::optional<QString> text);

    X11Connection* m_x = nullptr;
    xcb_connection_t* m_c = nullptr;
    std::function<void()> m_processQueued;
    xcb_window_t m_window = 0; // receives converted selections
    int m_xfixesEventBase = -1;
    xcb_atom_t m_property = 0;
    xcb_atom_t m_utf8Atom = 0;
    xcb_atom_t m_incrAtom = 0;

    std::uint64_t m_ownerChanges = 0;
    std::deque<std::function<void(std::optional<QString>)>> m_waiting;
    bool m_converting = false;
    bool m_incr = false; // the owner sends the text in pieces
    xcb_atom_t m_requestedTarget = 0;
    QByteArray m_incrData;
    QTimer m_timeout;
};

} // namespace brevanto
