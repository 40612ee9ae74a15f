#pragma once

#include "platform/panelcolours.h"

#include <QByteArray>
#include <QDBusVariant>
#include <QObject>

#include <memory>
#include <optional>

class QSocketNotifier;

namespace brevanto {

class X11Connection;

// The panel's foreground on X11. A tray manager of the notification-area kind publishes the colours it draws
// its symbols in as _NET_SYSTEM_TRAY_COLORS on the window that owns _NET_SYSTEM_TRAY_S<screen> (foreground
// first, as 16-bit red, green and blue): that is the panel's own answer. The tray protocol proper carries no
// colour, and a tray reached over D-Bus none either; then the desktop's colour scheme from the portal stands
// in, a light foreground for a dark scheme and a dark one for a light scheme, and without a preference there
// is no answer. The manager, a new manager taking over, its colours and the portal's setting are followed on
// a connection of our own.
class X11PanelColours final : public QObject, public PanelColours {
    Q_OBJECT
public:
    // display: an X display name, or empty for $DISPLAY.
    explicit X11PanelColours(const QByteArray& display = {}, QObject* parent = nullptr);
    ~X11PanelColours() override;

    [[nodiscard]] std::optional<QColor> foreground() const override;
    [[nodiscard]] bool isPanelsOwn() const override { return m_trayColour.has_value(); }

    // What stands in for a dark and for a light colour scheme.
    static inline const QColor onDarkScheme { 0xF2, 0xF2, 0xF2 };
    static inline const QColor onLightScheme { 0x2E, 0x2E, 0x30 };

private slots:
    void settingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

private:
    void readManager();
    void processEvents();
    struct Answer {
        std::optional<QColor> foreground;
        bool panelsOwn = false;
        friend bool operator==(const Answer&, const Answer&) = default;
    };
    [[nodiscard]] Answer answer() const { return { foreground(), isPanelsOwn() }; }
    void changed(const Answer& before);

    std::unique_ptr<X11Connection> m_x;
    QSocketNotifier* m_notifier = nullptr;
    quint32 m_selection = 0;
    quint32 m_manager = 0;
    std::optional<QColor> m_trayColour;
    std::optional<uint> m_scheme;
};

} // namespace brevanto
