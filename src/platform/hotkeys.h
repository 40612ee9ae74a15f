#pragma once

#include <QObject>

namespace brevanto {

// System-wide key combinations. On X11: a passive grab on the root window of the key with exactly the
// given modifiers (the NumLock and CapsLock variants included), read from a connection of our own.
class HotKeyBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~HotKeyBackend() override = default;

    // Grabs the combination under id. key is a Qt::Key of a Latin letter (Qt::Key_T); modifiers must
    // match exactly (Control+Alt does not fire for Control+Alt+Shift). False when the system refused
    // the grab, for example because another client holds the same combination. A registration stays
    // active until the backend is destroyed.
    virtual bool registerHotKey(quint32 id, int key, Qt::KeyboardModifiers modifiers) = 0;

    // Whether a key of one of our combinations is held down right now (from its press to its release).
    // A synthetic paste must not be sent meanwhile: the X server would still deliver it to our grab.
    [[nodiscard]] virtual bool isHotKeyActive() const = 0;

signals:
    // One press of a registered combination (auto-repeat is left out). Emitted from the event loop.
    void pressed(quint32 id);
};

} // namespace brevanto
