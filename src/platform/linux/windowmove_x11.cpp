#include "platform/linux/windowmove_x11.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace brevanto::X11WindowMove {

namespace {

// The window's structure events are off for Qt's connection from construction to destruction.
class QuietWindow {
public:
    // at: where the window stands in the server's pixels, and from: the same place in Qt's.
    QuietWindow(xcb_connection_t* connection, xcb_window_t window, uint32_t events, const xcb_get_geometry_reply_t& at,
        QPoint from, qreal pixelRatio)
        : m_connection(connection)
        , m_window(window)
        , m_events(events)
        , m_at(at)
        , m_nativeFrom(at.x, at.y)
        , m_from(from)
        , m_pixelRatio(pixelRatio)
    {
        const uint32_t quiet = events & ~uint32_t(XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        xcb_change_window_attributes(m_connection, m_window, XCB_CW_EVENT_MASK, &quiet);
    }
    // Qt's events come back, and the configure event Qt missed comes with them: marked as sent, which Qt
    // takes at its word, with no round trip to check the position.
    ~QuietWindow()
    {
        xcb_change_window_attributes(m_connection, m_window, XCB_CW_EVENT_MASK, &m_events);
        xcb_configure_notify_event_t notify {};
        notify.response_type = XCB_CONFIGURE_NOTIFY;
        notify.event = m_window;
        notify.window = m_window;
        notify.above_sibling = XCB_WINDOW_NONE;
        notify.x = m_at.x;
        notify.y = m_at.y;
        notify.width = m_at.width;
        notify.height = m_at.height;
        notify.border_width = m_at.border_width;
        notify.override_redirect = 1;
        xcb_send_event(
            m_connection, 0, m_window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&notify));
        xcb_flush(m_connection);
    }
    QuietWindow(const QuietWindow&) = delete;
    QuietWindow& operator=(const QuietWindow&) = delete;

    void moveTo(QPoint topLeft)
    {
        const QPoint native = m_nativeFrom + ((topLeft - m_from) * m_pixelRatio);
        m_at.x = int16_t(native.x());
        m_at.y = int16_t(native.y());
        const uint32_t values[] = { uint32_t(native.x()), uint32_t(native.y()) };
        xcb_configure_window(m_connection, m_window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_window;
    uint32_t m_events;
    xcb_get_geometry_reply_t m_at;
    QPoint m_nativeFrom;
    QPoint m_from;
    qreal m_pixelRatio;
};

} // namespace

std::function<void(QPoint)> startQuietMove(QWindow* window)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || !window || !window->handle())
        return {};
    const auto id = xcb_window_t(window->winId());
    const xcb_get_window_attributes_cookie_t attributesAsked = xcb_get_window_attributes(connection, id);
    const xcb_get_geometry_cookie_t geometryAsked = xcb_get_geometry(connection, id);
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection, attributesAsked, nullptr), &std::free);
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, geometryAsked, nullptr), &std::free);
    if (!attributes || !geometry)
        return {};
    auto quiet = std::make_shared<QuietWindow>(
        connection, id, attributes->your_event_mask, *geometry, window->position(), window->devicePixelRatio());
    return [quiet](QPoint topLeft) { quiet->moveTo(topLeft); };
}

} // namespace brevanto::X11WindowMove
