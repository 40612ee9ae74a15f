#include "bubble/panelwindow.h"

#include <QWindow>

namespace brevanto::bubble {

PanelWindow::PanelWindow()
    : QWidget(nullptr,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint
            | Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("brevantoBubble"));
}

void PanelWindow::setClickThrough(bool on, bool useFlag)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, on);
    if (!useFlag)
        return;
    if (QWindow* w = windowHandle())
        w->setFlag(Qt::WindowTransparentForInput, on);
    else
        setWindowFlag(Qt::WindowTransparentForInput, on);
}

} // namespace brevanto::bubble
