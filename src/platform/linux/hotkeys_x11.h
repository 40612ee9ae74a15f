#pragma once

#include "platform/hotkeys.h"

#include <QHash>
#include <QSet>

#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

namespace brevanto {

class X11Connection;

// Hot keys over a connection of our own to the X server: XGrabKey on the root window for the
// combination and its NumLock/CapsLock variants; events arrive through a socket notifier, so the backend
// works whatever Qt platform plugin the application runs on.
class X11HotKeyBackend final : public HotKeyBackend {
    Q_OBJECT
public:
    // display: an X display name, or empty for $DISPLAY.
    explicit X11HotKeyBackend(const QString& display = {}, QObject* parent = nullptr);
    ~X11HotKeyBackend() override;

    // False when no X server could be reached.
    [[nodiscard]] bool isConnected() const { return m_connection != nullptr; }

    bool registerHotKey(quint32 id, int key, Qt::KeyboardModifiers modifiers) override;
    [[nodiscard]] bool isHotKeyActive() const override { return !m_held.isEmpty(); }

private:
    struct Grab {
        quint32 id;
        quint8 keycode;
        quint16 modifiers;
    };
    void readEvents();
    [[nodiscard]] quint8 keycodeFor(int key) const;

    std::unique_ptr<X11Connection> m_x;
    xcb_connection_t* m_connection = nullptr; // m_x's, for the xcb calls; null when there is no display
    quint32 m_root = 0;
    QSocketNotifier* m_notifier = nullptr;
    QList<Grab> m_grabs;
    QSet<quint8> m_held;
    quint8 m_lastReleasedKeycode = 0;
    quint32 m_lastReleaseTime = 0;
    QSet<QString> m_loggedRefusals;
};

} // namespace brevanto
