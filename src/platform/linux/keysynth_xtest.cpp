#include "platform/linux/keysynth_xtest.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace brevanto {

XTestKeySynthesizer::XTestKeySynthesizer()
{
    Display* display = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (display && !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        display = nullptr;
    }
    m_display = display;
}

XTestKeySynthesizer::~XTestKeySynthesizer()
{
    if (m_display)
        XCloseDisplay(static_cast<Display*>(m_display));
}

bool XTestKeySynthesizer::sendPaste()
{
    return sendControl(XK_v);
}

bool XTestKeySynthesizer::sendCopy()
{
    return sendControl(XK_c);
}

bool XTestKeySynthesizer::sendControl(unsigned long keysym)
{
    auto* display = static_cast<Display*>(m_display);
    if (!display)
        return false;
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode key = XKeysymToKeycode(display, KeySym(keysym));
    if (control == 0 || key == 0)
        return false;
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XSync(display, False);
    return true;
}

} // namespace brevanto
