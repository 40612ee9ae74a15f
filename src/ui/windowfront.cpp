#include "ui/windowfront.h"

#include <QWidget>

namespace brevanto {

void bringToFront(QWidget* window)
{
    if (!window)
        return;
    // Raising alone leaves a minimized window where it is: without a task bar or a tray it could not be reached.
    if (window->windowState() & Qt::WindowMinimized)
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace brevanto
