#include "platform/linux/keysynth_xtest.h"

#include "platform/linux/x11connection.h"

#include <xcb/xtest.h>

namespace brevanto {

namespace {
// The keysyms of the keys we press (X11/keysymdef.h).
constexpr xcb_keysym_t kControlL = 0xffe3;
constexpr xcb_keysym_t kLatinC = 0x0063;
constexpr xcb_keysym_t kLatinV = 0x0076;
constexpr xcb_keysym_t kDelete = 0xffff;
} // namespace

XTestKeySynthesizer::XTestKeySynthesizer()
{
    auto connection = std::make_unique<X11Connection>();
    if (connection->isOpen() && connection->hasExtension(&xcb_test_id))
        m_x = std::move(connection);
}

XTestKeySynthesizer::~XTestKeySynthesizer() = default;

bool XTestKeySynthesizer::sendPaste()
{
    return sendControl(kLatinV);
}

bool XTestKeySynthesizer::sendCopy()
{
    return sendControl(kLatinC);
}

bool XTestKeySynthesizer::sendDelete()
{
    if (!m_x || !m_x->isOpen())
        return false;
    const quint8 del = m_x->keyboardMapping().keycodeOf(kDelete);
    if (del == 0)
        return false;
    xcb_connection_t* c = m_x->get();
    xcb_test_fake_input(c, XCB_KEY_PRESS, del, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, del, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    // A round trip: the key has been pressed, and its events queued for the focused window, once we return.
    m_x->sync();
    return true;
}

bool XTestKeySynthesizer::sendControl(unsigned long keysym)
{
    if (!m_x || !m_x->isOpen())
        return false;
    const X11KeyboardMapping mapping = m_x->keyboardMapping();
    const quint8 control = mapping.keycodeOf(kControlL);
    const quint8 key = mapping.keycodeOf(xcb_keysym_t(keysym));
    if (control == 0 || key == 0)
        return false;
    xcb_connection_t* c = m_x->get();
    const auto fake = [c](quint8 type, quint8 keycode) {
        xcb_test_fake_input(c, type, keycode, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    };
    fake(XCB_KEY_PRESS, control);
    fake(XCB_KEY_PRESS, key);
    fake(XCB_KEY_RELEASE, key);
    fake(XCB_KEY_RELEASE, control);
    // A round trip, so the keys have been pressed once we return.
    m_x->sync();
    return true;
}

} // namespace brevanto
