/*
 * Wraps one xcb connection in blocking queries that return plain Qt values. The constructor either
 * keeps a working connection with its root window or leaves the object closed, and the queries
 * then answer with an empty value, zero or nullopt. Most queries send a request, wait for its
 * reply and copy what they need before the reply is freed. Names become atoms through a cache that
 * the const methods fill, so a name costs a round trip only until it is known. Requests without a
 * reply may stay in xcb's output buffer until a flush or a later wait for a reply.
 */
#include "platform/linux/x11connection.h"

#include <xcb/res.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace brevanto {

namespace {

// xcb hands out replies allocated with malloc.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template<typename T> using Reply = std::unique_ptr<T, FreeReply>;

} // namespace

QList<quint32> X11Property::items32() const
{
    // A format 8 or 16 value gives an empty list. Xcb delivers format 32 items as packed four-byte
    // values, so 12 bytes make three items.
    QList<quint32> out;
    if (format != 32)
        return out;
    out.resize(data.size() / 4);
    std::memcpy(out.data(), data.constData(), size_t(out.size()) * 4);
    return out;
}

quint8 X11KeyboardMapping::keycodeOf(xcb_keysym_t sym) const
{
    // Levels form the outer loop so that a key giving the symbol with fewer modifiers wins. With
    // first 8, a symbol at code 5 level 1 and code 9 level 0 gives 17, not 13.
    for (int level = 0; level < perCode; ++level) {
        for (int code = 0; code < codeCount(); ++code) {
            if (at(code, level) == sym)
                return quint8(first + code);
        }
    }
    // Zero can mean "not found" because X keycodes start at 8.
    return 0;
}

X11Connection::X11Connection(const QByteArray& displayName)
{
    int screenNumber = 0;
    xcb_connection_t* connection
        = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    // xcb_connect returns an object even on failure, and that object must still be released with
    // xcb_disconnect.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The display name selects the screen: ":0.1" gives screenNumber 1, so the iterator moves
    // once. A number past the last screen runs rem down to 0.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    m_root = it.data->root;
    m_screenNumber = screenNumber;
}

X11Connection::~X11Connection()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11Connection::isOpen() const
{
    // A connection can fail after it was opened, so the pointer alone does not tell.
    return m_connection && !xcb_connection_has_error(m_connection);
}

int X11Connection::fileDescriptor() const
{
    return m_connection ? xcb_get_file_descriptor(m_connection) : -1;
}

bool X11Connection::hasExtension(xcb_extension_t* extension) const
{
    if (!m_connection)
        return false;
    // The data belongs to xcb's own cache and must not be freed. The first question about an
    // extension may wait for the server.
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(m_connection, extension);
    return data && data->present;
}

void X11Connection::flush() const
{
    if (m_connection)
        xcb_flush(m_connection);
}

void X11Connection::sync() const
{
    // The server handles a client's requests in order, so once this reply is in, all earlier
    // requests have been processed. The answer itself is unused.
    if (m_connection)
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

void X11Connection::intern(std::initializer_list<const char*> names) const
{
    if (!m_connection)
        return;
    // All requests go out before the first reply is read, so many new names cost about one round
    // trip instead of one each.
    std::vector<std::pair<QByteArray, xcb_intern_atom_cookie_t>> asked;
    for (const char* name : names) {
        const QByteArray key(name);
        // The 0 lets the server create an atom that does not exist yet. Names already cached are
        // not asked for again.
        if (!m_atoms.contains(key))
            asked.emplace_back(key, xcb_intern_atom(m_connection, 0, quint16(key.size()), key.constData()));
    }
    for (const auto& [key, cookie] : asked) {
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection, cookie, nullptr));
        // A failed reply leaves the name out of the cache, so a later call asks again.
        if (reply)
            m_atoms.insert(key, reply->atom);
    }
}

xcb_atom_t X11Connection::atom(const char* name) const
{
    // The raw key borrows the caller's characters for the lookup only. The key that intern stores
    // is a copy of its own and outlives the name.
    if (const auto it = m_atoms.constFind(QByteArray::fromRawData(name, qsizetype(std::strlen(name))));
        it != m_atoms.constEnd())
        return *it;
    intern({ name });
    return m_atoms.value(QByteArray(name), XCB_ATOM_NONE);
}

X11Property X11Connection::property(
    xcb_window_t window, xcb_atom_t name, xcb_atom_t type, quint32 longLength, bool deleteAfterRead) const
{
    X11Property out;
    if (!m_connection || !window)
        return out;
    // longLength counts four-byte units, so 2048 allows 8192 bytes, and bytesAfter tells how much
    // was left unread. The server deletes the property only when the type matches and nothing is
    // left.
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, deleteAfterRead, window, name, type, 0, longLength), nullptr));
    if (!reply)
        return out;
    out.type = reply->type;
    out.format = reply->format;
    out.bytesAfter = reply->bytes_after;
    out.data = QByteArray(
        static_cast<const char*>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get()));
    return out;
}

std::optional<quint32> X11Connection::cardinal(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const
{
    const X11Property value = property(window, name, type);
    // A missing property has format 0. One of another type reports its real format but carries no
    // data, so both the format and the size are checked.
    if (value.format != 32 || value.data.size() < 4)
        return std::nullopt;
    quint32 first = 0;
    std::memcpy(&first, value.data.constData(), 4);
    return first;
}

QString X11Connection::text(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const
{
    return QString::fromUtf8(property(window, name, type).data);
}

std::optional<X11WmClass> X11Connection::wmClass(xcb_window_t window) const
{
    // Two NUL-terminated strings; a missing terminator ends the value.
    const X11Property value = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 2048);
    if (value.type != XCB_ATOM_STRING || value.format != 8)
        return std::nullopt;
    // "xterm\0XTerm\0" splits into "xterm", "XTerm" and an empty part. Where a part is absent,
    // value() gives an empty string.
    const QList<QByteArray> parts = value.data.split('\0');
    X11WmClass names;
    names.instance = QString::fromUtf8(parts.value(0));
    names.className = QString::fromUtf8(parts.value(1));
    return names;
}

std::optional<quint32> X11Connection::netWmPid(xcb_window_t window) const
{
    return cardinal(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
}

std::optional<QList<xcb_window_t>> X11Connection::clientList() const
{
    const X11Property value = property(m_root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    // Nullopt means no such list could be read, which differs from a list with no windows.
    if (value.format != 32)
        return std::nullopt;
    return value.items32();
}

std::optional<QRect> X11Connection::rootArea(xcb_window_t window) const
{
    if (!m_connection || !window)
        return std::nullopt;
    // Both questions go out before the first answer is awaited: one round trip.
    const xcb_get_geometry_cookie_t geometry = xcb_get_geometry(m_connection, window);
    const xcb_translate_coordinates_cookie_t origin = xcb_translate_coordinates(m_connection, window, m_root, 0, 0);
    const Reply<xcb_get_geometry_reply_t> size(xcb_get_geometry_reply(m_connection, geometry, nullptr));
    const Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(m_connection, origin, nullptr));
    if (!size || !at)
        return std::nullopt;
    // The position comes from the translation, since a window's own geometry is relative to its
    // parent. Ignoring borders, a window at 10,20 inside a frame at 100,50 lies at 110,70.
    return QRect(at->dst_x, at->dst_y, size->width, size->height);
}

xcb_window_t X11Connection::parent(xcb_window_t window) const
{
    if (!m_connection || !window)
        return 0;
    const Reply<xcb_query_tree_reply_t> reply(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
    // Zero stands for a failed query and also for the root window, which has no parent.
    return reply ? reply->parent : 0;
}

QList<xcb_window_t> X11Connection::children(xcb_window_t window) const
{
    if (!m_connection || !window)
        return {};
    const Reply<xcb_query_tree_reply_t> reply(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
    if (!reply)
        return {};
    const xcb_window_t* first = xcb_query_tree_children(reply.get());
    // The children come in stacking order, bottommost first.
    return QList<xcb_window_t>(first, first + xcb_query_tree_children_length(reply.get()));
}

std::optional<qint64> X11Connection::clientPid(xcb_window_t window) const
{
    if (!window || !hasExtension(&xcb_res_id))
        return std::nullopt;
    // Any resource ID names the client that created it, so the window is enough to ask the server
    // for that client's process.
    const xcb_res_client_id_spec_t spec { window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID };
    const Reply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(m_connection, xcb_res_query_client_ids(m_connection, 1, &spec), nullptr));
    if (!reply)
        return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        // The length is in bytes, and a process ID takes four. Entries of another kind or too
        // short are passed over.
        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) || it.data->length < 4)
            continue;
        if (const qint64 pid = *xcb_res_client_id_value_value(it.data); pid > 0)
            return pid;
    }
    return std::nullopt;
}

X11KeyboardMapping X11Connection::keyboardMapping() const
{
    X11KeyboardMapping mapping;
    if (!m_connection)
        return mapping;
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    // Keycodes lie between 8 and 255, so the count is at most 248 and fits the quint8.
    const Reply<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, quint8(count)), nullptr));
    if (!reply)
        return mapping;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    mapping.first = setup->min_keycode;
    mapping.perCode = reply->keysyms_per_keycode;
    // The symbols lie row after row, perCode for each keycode. With first 8 and perCode 7, keycode
    // 9 starts at index 7.
    mapping.keysyms = QList<xcb_keysym_t>(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
    return mapping;
}

xcb_window_t X11Connection::inputFocus() const
{
    if (!m_connection)
        return XCB_WINDOW_NONE;
    const Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    // The server may also report the special value PointerRoot, which is 1 and not a real window.
    return reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
}

std::optional<X11Pointer> X11Connection::pointer() const
{
    if (!m_connection)
        return std::nullopt;
    const Reply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr));
    if (!reply)
        return std::nullopt;
    // The mask holds the pressed buttons and the modifiers together.
    return X11Pointer { reply->root_x, reply->root_y, reply->mask };
}

xcb_window_t X11Connection::selectionOwner(xcb_atom_t selection) const
{
    if (!m_connection)
        return XCB_WINDOW_NONE;
    const Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, selection), nullptr));
    // None means either that nobody owns the selection or that the question failed.
    return reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
}

void X11Connection::bell() const
{
    if (!m_connection)
        return;
    // Zero percent rings at the user's base volume. No reply is awaited, so the flush is what
    // sends the request.
    xcb_bell(m_connection, 0);
    xcb_flush(m_connection);
}

void X11Connection::selectEvents(xcb_window_t window, quint32 mask) const
{
    // The mask replaces this client's earlier choice for the window, so it must name every event
    // still wanted; other clients' masks stay. The request is only queued here.
    if (m_connection && window)
        xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
}

X11Event X11Connection::pollEvent() const
{
    // Does not block. Waiting for a reply can already have moved events from the socket into xcb's
    // queue, so a caller should poll until nothing comes, even when the descriptor shows no input.
    return X11Event(m_connection ? xcb_poll_for_event(m_connection) : nullptr);
}

} // namespace brevanto
