#include "platform/linux/hotkeys_x11.h"

#include "core/log.h"
#include "platform/linux/x11connection.h"

#include <QKeySequence>
#include <QSocketNotifier>

#include <cstdlib>

namespace brevanto {

namespace {

constexpr quint16 lockMask = XCB_MOD_MASK_LOCK; // CapsLock
constexpr quint16 numLockMask = XCB_MOD_MASK_2; // NumLock on every common keymap
constexpr quint16 ignoredMasks[] = { 0, lockMask, numLockMask, lockMask | numLockMask };

quint16 xModifiers(Qt::KeyboardModifiers modifiers)
{
    quint16 mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

QString combinationText(int key, Qt::KeyboardModifiers modifiers)
{
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(key))).toString(QKeySequence::PortableText);
}

} // namespace

X11HotKeyBackend::X11HotKeyBackend(const QString& display, QObject* parent) : HotKeyBackend(parent)
{
    auto connection = std::make_unique<X11Connection>(display.toLocal8Bit());
    if (!connection->isOpen()) {
        Log::info(QStringLiteral("hot keys: no X11 display; hot keys are off"), true);
        return;
    }
    m_x = std::move(connection);
    m_connection = m_x->get();
    m_root = m_x->root();
    m_notifier = new QSocketNotifier(m_x->fileDescriptor(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11HotKeyBackend::readEvents);
}

X11HotKeyBackend::~X11HotKeyBackend()
{
    if (!m_connection)
        return;
    for (const Grab& grab : std::as_const(m_grabs)) {
        for (const quint16 extra : ignoredMasks)
            xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.modifiers | extra);
    }
    // A round trip, so the combinations are free for other clients once we return.
    m_x->sync();
}

quint8 X11HotKeyBackend::keycodeFor(int key) const
{
    // The Latin letter's keysym equals its lower-case code; the key is wherever the keymap puts it, in
    // any group, so a non-Latin first layout with a Latin second one still works.
    if (key < Qt::Key_A || key > Qt::Key_Z)
        return 0;
    const xcb_keysym_t lower = xcb_keysym_t('a' + (key - Qt::Key_A));
    const xcb_keysym_t upper = xcb_keysym_t('A' + (key - Qt::Key_A));
    const X11KeyboardMapping mapping = m_x->keyboardMapping();
    // First pass: the unshifted level of the first group, so the usual key wins over an odd placement.
    for (int pass = 0; pass < 2; ++pass) {
        const int levels = pass == 0 ? std::min(mapping.perCode, 2) : mapping.perCode;
        for (int code = 0; code < mapping.codeCount(); ++code) {
            for (int level = 0; level < levels; ++level) {
                if (const xcb_keysym_t sym = mapping.at(code, level); sym == lower || sym == upper)
                    return quint8(mapping.first + code);
            }
        }
    }
    return 0;
}

bool X11HotKeyBackend::registerHotKey(quint32 id, int key, Qt::KeyboardModifiers modifiers)
{
    const QString text = combinationText(key, modifiers);
    if (!m_connection)
        return false;
    const quint8 keycode = keycodeFor(key);
    const quint16 mask = xModifiers(modifiers);
    bool refused = keycode == 0;
    int granted = 0;
    if (!refused) {
        for (const quint16 extra : ignoredMasks) {
            xcb_void_cookie_t cookie = xcb_grab_key_checked(
                m_connection, 1, m_root, mask | extra, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            // BadAccess: another client holds the combination; any other error refuses it as well.
            if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
                refused = true;
                std::free(error);
                break;
            }
            ++granted;
        }
    }
    if (refused) {
        for (int i = 0; i < granted; ++i)
            xcb_ungrab_key(m_connection, keycode, m_root, mask | ignoredMasks[i]);
        xcb_flush(m_connection);
        if (!m_loggedRefusals.contains(text)) {
            m_loggedRefusals.insert(text);
            Log::info(QStringLiteral("hot keys: %1 is held by another application").arg(text));
        }
        return false;
    }
    m_grabs.append({ id, keycode, mask });
    xcb_flush(m_connection);
    // Events may have been queued while the replies above were read.
    QMetaObject::invokeMethod(this, &X11HotKeyBackend::readEvents, Qt::QueuedConnection);
    return true;
}

void X11HotKeyBackend::readEvents()
{
    if (!m_connection)
        return;
    if (xcb_connection_has_error(m_connection)) {
        m_notifier->setEnabled(false);
        m_held.clear();
        return;
    }
    QList<quint32> fired;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        const quint8 type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS) {
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
            const quint16 state = press->state & ~(lockMask | numLockMask);
            const bool repeat = m_held.contains(press->detail)
                || (press->detail == m_lastReleasedKeycode && press->time == m_lastReleaseTime);
            for (const Grab& grab : std::as_const(m_grabs)) {
                if (grab.keycode == press->detail && grab.modifiers == (state & 0xff)) {
                    m_held.insert(press->detail);
                    if (!repeat)
                        fired.append(grab.id);
                    break;
                }
            }
        } else if (type == XCB_KEY_RELEASE) {
            const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(event);
            m_held.remove(release->detail);
            m_lastReleasedKeycode = release->detail;
            m_lastReleaseTime = release->time;
        }
        std::free(event);
    }
    for (const quint32 id : fired)
        emit pressed(id);
}

} // namespace brevanto
