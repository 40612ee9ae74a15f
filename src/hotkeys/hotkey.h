#pragma once

#include "core/scheduler.h"
#include "platform/hotkeys.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>

namespace brevanto {

// The one handler of every hot key of the process and the table from hot-key number to action. Built once
// by the composition root. A press never runs its action inline: the action is posted to the event loop.
class HotKeyHandler final : public QObject {
    Q_OBJECT
public:
    HotKeyHandler(HotKeyBackend& backend, Scheduler& scheduler, QObject* parent = nullptr);

    // Replaces an earlier action with the same id; entries are never removed.
    void setAction(quint32 id, std::function<void()> action);
    // Grabs the combination under id; false when the system refused it (another program may hold it).
    bool grab(quint32 id, int key, Qt::KeyboardModifiers modifiers);
    // Whether a grab under id succeeded: a combination held by another program does nothing here.
    [[nodiscard]] bool holds(quint32 id) const { return m_held.contains(id); }

private:
    void onPressed(quint32 id);

    HotKeyBackend& m_backend;
    Scheduler& m_scheduler;
    QHash<quint32, std::function<void()>> m_actions;
    QSet<quint32> m_held;
};

// One system-wide key combination that runs an action on the main thread. Destroying it does not undo
// the registration: a hot key stays active until the process ends.
class HotKey final {
public:
    // The three combinations registered at launch.
    enum Id : quint32 { ReplaceLine = 1, CopyLastTranslation = 2, RewriteFocused = 3 };
    struct Registration {
        quint32 id;
        int key; // Qt::Key
        Qt::KeyboardModifiers modifiers;
    };
    static const Registration launchRegistrations[3];

    // Stores the action under id (replacing an earlier one) and grabs the combination. A refused grab
    // leaves the hot key silent; the backend logs it once.
    HotKey(HotKeyHandler& handler, quint32 id, int key, Qt::KeyboardModifiers modifiers, std::function<void()> action);

    [[nodiscard]] bool isRegistered() const { return m_registered; }

    // "Ctrl+Alt+T": the combination as the menus show it.
    static QString text(int key, Qt::KeyboardModifiers modifiers);

private:
    bool m_registered = false;
};

} // namespace brevanto
