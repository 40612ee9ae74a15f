#include "platform/linux/panelcolours_x11.h"

#include "platform/linux/portalsettings.h"
#include "platform/linux/x11connection.h"

#include <QSocketNotifier>

namespace brevanto {

namespace {
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
constexpr const char* trayColours = "_NET_SYSTEM_TRAY_COLORS";
constexpr const char* managerMessage = "MANAGER";

std::optional<uint> schemeOf(const QVariant& value)
{
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    return ok ? std::optional<uint>(scheme) : std::nullopt;
}
} // namespace

X11PanelColours::X11PanelColours(const QByteArray& display, QObject* parent) : QObject(parent)
{
    if (const auto value = PortalSettings::read(appearanceNamespace, colorSchemeKey))
        m_scheme = schemeOf(*value);
    PortalSettings::watch(this, SLOT(settingChanged(QString, QString, QDBusVariant)));

    auto x = std::make_unique<X11Connection>(display);
    if (!x->isOpen())
        return;
    m_x = std::move(x);
    const QByteArray selection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(m_x->screenNumber());
    m_x->intern({ selection.constData(), trayColours, managerMessage });
    m_selection = m_x->atom(selection.constData());
    // A manager that takes the tray over says so to the root window's structure listeners.
    m_x->selectEvents(m_x->root(), XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    m_notifier = new QSocketNotifier(m_x->fileDescriptor(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11PanelColours::processEvents);
    readManager();
    m_x->flush();
}

X11PanelColours::~X11PanelColours() = default;

std::optional<QColor> X11PanelColours::foreground() const
{
    if (m_trayColour)
        return m_trayColour;
    if (m_scheme == 1u)
        return onDarkScheme;
    if (m_scheme == 2u)
        return onLightScheme;
    return std::nullopt;
}

void X11PanelColours::settingChanged(const QString& ns, const QString& key, const QDBusVariant& value)
{
    if (ns != appearanceNamespace || key != colorSchemeKey)
        return;
    const Answer before = answer();
    m_scheme = schemeOf(PortalSettings::unwrap(value.variant()));
    changed(before);
}

// The current owner of the tray selection and the colours it publishes; the owner's window is watched for
// new colours and for its end.
void X11PanelColours::readManager()
{
    const Answer before = answer();
    const xcb_window_t owner = m_x->selectionOwner(m_selection);
    if (owner != m_manager) {
        m_manager = owner;
        m_x->selectEvents(owner, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    }
    m_trayColour.reset();
    if (owner != XCB_WINDOW_NONE) {
        const QList<quint32> items = m_x->property(owner, m_x->atom(trayColours), XCB_ATOM_CARDINAL, 12).items32();
        if (items.size() >= 3)
            m_trayColour = QColor::fromRgb(int(items[0] >> 8), int(items[1] >> 8), int(items[2] >> 8));
    }
    changed(before);
}

void X11PanelColours::processEvents()
{
    bool reread = false;
    while (const X11Event event = m_x->pollEvent()) {
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
            reread |= message->type == m_x->atom(managerMessage) && message->data.data32[1] == m_selection;
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            reread |= notify->window == m_manager && notify->atom == m_x->atom(trayColours);
            break;
        }
        case XCB_DESTROY_NOTIFY:
            reread |= reinterpret_cast<const xcb_destroy_notify_event_t*>(event.get())->window == m_manager;
            break;
        default:
            break; // errors (a manager gone before its window was watched) and events of no interest
        }
    }
    if (reread)
        readManager();
    m_x->flush();
}

void X11PanelColours::changed(const Answer& before)
{
    if (answer() != before)
        notifyChanged();
}

} // namespace brevanto
