#include "platform/linux/runningapps_x11.h"

#include "platform/linux/x11connection.h"

#include <QCoreApplication>
#include <QSet>

namespace brevanto {

X11RunningApplications::X11RunningApplications(Resolver resolveID) : m_resolveID(std::move(resolveID))
{ }

X11RunningApplications::~X11RunningApplications() = default;

QList<RunningApp> X11RunningApplications::regularApplications() const
{
    // One connection for the object's life; opened again only after the server dropped it.
    if (!m_connection || !m_connection->isOpen())
        m_connection = std::make_unique<X11Connection>();
    const X11Connection& x = *m_connection;
    if (!x.isOpen())
        return {};
    x.intern({ "_NET_CLIENT_LIST", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
        "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_PID" });
    const xcb_atom_t windowType = x.atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t typeNormal = x.atom("_NET_WM_WINDOW_TYPE_NORMAL");
    const xcb_atom_t state = x.atom("_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = x.atom("_NET_WM_STATE_SKIP_TASKBAR");

    QList<RunningApp> out;
    QSet<QString> seen;
    for (const xcb_window_t window : x.clientList().value_or(QList<xcb_window_t>())) {
        const QList<quint32> types = x.property(window, windowType, XCB_ATOM_ATOM).items32();
        if (!types.isEmpty() && !types.contains(typeNormal))
            continue;
        if (x.property(window, state, XCB_ATOM_ATOM).items32().contains(skipTaskbar))
            continue;
        RunningApp app;
        app.pid = x.netWmPid(window).value_or(0);
        if (app.pid == QCoreApplication::applicationPid())
            continue; // our own windows are never one of the user's applications
        if (m_resolveID)
            app.bundleID = m_resolveID(window, app.pid);
        if (app.bundleID.isEmpty() || seen.contains(app.bundleID))
            continue;
        seen.insert(app.bundleID);
        out << app;
    }
    return out;
}

} // namespace brevanto
