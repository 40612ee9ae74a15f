/*
 * Reads the text of the PRIMARY selection asynchronously and announces when its owner changes. A
 * read asks the owner to store its answer in a property of a hidden window created here, and the
 * answer comes back as events that whoever drains the connection has to pass to handle(). One
 * conversion runs at a time: convert() starts it, selectionNotified() takes the answer, and
 * incrChunk() gathers text sent in pieces. Success, refusal and timeout alike end in
 * finishConversion(), which answers the readers waiting by then.
 */
#include "platform/linux/x11primaryselection.h"

#include "platform/linux/x11connection.h"

#include <xcb/xfixes.h>

#include <cstdlib>

namespace brevanto {

namespace {

// A selection owner that has not answered by then will not answer usefully.
constexpr int conversionTimeoutMs = 1000;
// Larger selections are not read (they are no text anyone wants translated).
constexpr long maxSelectionBytes = 4 * 1024 * 1024;

} // namespace

// With a null connection no window is created: readers get nullopt and ownerPid() returns nothing.
X11PrimarySelection::X11PrimarySelection(X11Connection* x, std::function<void()> processQueued)
    : m_x(x), m_c(x ? x->get() : nullptr), m_processQueued(std::move(processQueued))
{
    m_timeout.setSingleShot(true);
    QObject::connect(&m_timeout, &QTimer::timeout, this, [this] { finishConversion(std::nullopt); });
    if (!m_x)
        return;
    m_x->intern({ "BREVANTO_PRIMARY", "UTF8_STRING", "INCR" });
    m_property = m_x->atom("BREVANTO_PRIMARY");
    m_utf8Atom = m_x->atom("UTF8_STRING");
    m_incrAtom = m_x->atom("INCR");
    m_window = xcb_generate_id(m_c);
    // Without this mask the pieces of an INCR transfer would go unnoticed and the read would time
    // out.
    const quint32 eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, m_x->root(), -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &eventMask);
    watchOwner();
}

X11PrimarySelection::~X11PrimarySelection()
{
    if (m_c && m_window)
        xcb_destroy_window(m_c, m_window);
}

// The owner's changes come through XFixes (which has to be told the version we speak before any request).
void X11PrimarySelection::watchOwner()
{
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(m_c, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return;
    std::free(xcb_xfixes_query_version_reply(m_c, xcb_xfixes_query_version(m_c, 5, 0), nullptr));
    m_xfixesEventBase = xfixes->first_event;
    xcb_xfixes_select_selection_input(
        m_c, m_window, XCB_ATOM_PRIMARY, XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
}

bool X11PrimarySelection::isOwnerChange(quint8 type) const
{
    return m_xfixesEventBase >= 0 && type == m_xfixesEventBase + XCB_XFIXES_SELECTION_NOTIFY;
}

bool X11PrimarySelection::handle(const xcb_generic_event_t* event)
{
    // The top bit marks events sent by another client, as a selection owner's answer is: 159 (31 +
    // 128) becomes 31, XCB_SELECTION_NOTIFY.
    const quint8 type = event->response_type & 0x7f;
    if (isOwnerChange(type)) {
        ++m_ownerChanges;
        emit ownerChanged();
        return true;
    }
    if (type == XCB_SELECTION_NOTIFY) {
        const auto& notify = *reinterpret_cast<const xcb_selection_notify_event_t*>(event);
        if (notify.requestor == m_window)
            selectionNotified(notify);
        return true;
    }
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto& change = *reinterpret_cast<const xcb_property_notify_event_t*>(event);
        // Our own deletions of the property are reported too, with another state, and must not
        // count as pieces.
        if (change.window == m_window && change.atom == m_property && change.state == XCB_PROPERTY_NEW_VALUE)
            incrChunk();
        return true;
    }
    return false;
}

std::optional<qint64> X11PrimarySelection::ownerPid()
{
    if (!m_x)
        return std::nullopt;
    xcb_get_selection_owner_reply_t* reply
        = xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, XCB_ATOM_PRIMARY), nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    std::optional<qint64> pid;
    if (owner != XCB_WINDOW_NONE) {
        // A toolkit's selection window seldom names its process: the server knows which client made it.
        pid = m_x->clientPid(owner);
        if (!pid) {
            if (const std::optional<quint32> named = m_x->netWmPid(owner))
                pid = qint64(*named);
        }
    }
    // Events read during these round trips wait in the connection's queue: they are handled on the next
    // turn, as if the socket had woken us.
    QTimer::singleShot(0, this, [this] { m_processQueued(); });
    return pid;
}

// The callback never runs inside this call, even without a connection: finishConversion() posts it
// to the event loop.
void X11PrimarySelection::readText(std::function<void(std::optional<QString>)> done)
{
    m_waiting.push_back(std::move(done));
    if (!m_x) {
        finishConversion(std::nullopt);
        return;
    }
    if (m_converting)
        return; // the conversion in flight answers every waiting reader
    m_converting = true;
    m_incr = false;
    m_incrData.clear();
    convert(m_utf8Atom);
}

void X11PrimarySelection::convert(xcb_atom_t target)
{
    m_requestedTarget = target;
    // A value left from an earlier conversion must not be taken for this answer.
    xcb_delete_property(m_c, m_window, m_property);
    xcb_convert_selection(m_c, m_window, XCB_ATOM_PRIMARY, target, m_property, XCB_CURRENT_TIME);
    m_x->flush();
    m_timeout.start(conversionTimeoutMs);
}

QString X11PrimarySelection::decode(const QByteArray& bytes) const
{
    return m_requestedTarget == m_utf8Atom ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

// The length is in 32-bit units, so 4 MiB is asked for as 1048576. The server deletes the property
// only when it was read to its end. An empty property still yields an empty array, not nullopt,
// which incrChunk() relies on.
std::optional<QByteArray> X11PrimarySelection::takeProperty(xcb_atom_t* typeOut)
{
    X11Property value = m_x->property(m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, maxSelectionBytes / 4, true);
    if (value.bytesAfter != 0)
        xcb_delete_property(m_c, m_window, m_property); // too large: the server kept it
    *typeOut = value.type;
    if (value.bytesAfter != 0 || value.type == XCB_ATOM_NONE)
        return std::nullopt;
    return std::move(value.data);
}

void X11PrimarySelection::selectionNotified(const xcb_selection_notify_event_t& event)
{
    // An answer that arrives after the timeout finds m_converting false and is dropped.
    if (!m_converting || m_incr || event.selection != XCB_ATOM_PRIMARY)
        return;
    if (event.property == XCB_ATOM_NONE) {
        // Refused: older owners only know STRING.
        if (m_requestedTarget == m_utf8Atom) {
            // This changes m_requestedTarget, so a second refusal ends the read instead of
            // looping. The retry gets a full timeout of its own.
            convert(XCB_ATOM_STRING);
            return;
        }
        finishConversion(std::nullopt);
        return;
    }
    xcb_atom_t type = 0;
    const auto bytes = takeProperty(&type);
    if (!bytes) {
        finishConversion(std::nullopt);
        return;
    }
    if (type == m_incrAtom) {
        // The owner sends the text in pieces, one per deleted property; takeProperty deleted it.
        m_incr = true;
        m_incrData.clear();
        m_timeout.start(conversionTimeoutMs);
        m_x->flush();
        return;
    }
    if (type != m_utf8Atom && type != XCB_ATOM_STRING) {
        finishConversion(std::nullopt);
        return;
    }
    finishConversion(decode(*bytes));
}

void X11PrimarySelection::incrChunk()
{
    // The owner's first write also lands here, ahead of its SelectionNotify; m_incr is still false
    // then, so the value is left for selectionNotified().
    if (!m_converting || !m_incr)
        return;
    xcb_atom_t type = 0;
    const auto bytes = takeProperty(&type);
    m_x->flush();
    if (!bytes) {
        finishConversion(std::nullopt);
        return;
    }
    // An empty piece ends the transfer. Decoding waits until now because a piece may end inside a
    // character, such as between the bytes C3 and A9 of "é".
    if (bytes->isEmpty()) {
        finishConversion(decode(m_incrData));
        return;
    }
    m_incrData += *bytes;
    // takeProperty() limits only the single piece: two of 3 MiB each pass there, but their 6 MiB
    // fail here.
    if (m_incrData.size() > maxSelectionBytes) {
        finishConversion(std::nullopt);
        return;
    }
    // The timeout limits the wait for the next piece, not the whole transfer.
    m_timeout.start(conversionTimeoutMs);
}

void X11PrimarySelection::finishConversion(std::optional<QString> text)
{
    m_timeout.stop();
    m_converting = false;
    m_incr = false;
    m_incrData.clear();
    // The list is emptied before any callback runs, so a reader that calls readText() again starts
    // a new conversion. If this object is destroyed first, the posted callbacks are dropped.
    auto readers = std::exchange(m_waiting, {});
    QTimer::singleShot(0, this, [readers = std::move(readers), text] {
        for (const auto& done : readers)
            done(text);
    });
}

} // namespace brevanto
