#include "hotkeys/hotkey.h"

#include <QKeySequence>
#include <QPointer>

namespace brevanto {

HotKeyHandler::HotKeyHandler(HotKeyBackend& backend, Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_backend(backend), m_scheduler(scheduler)
{
    connect(&m_backend, &HotKeyBackend::pressed, this, &HotKeyHandler::onPressed);
}

void HotKeyHandler::setAction(quint32 id, std::function<void()> action)
{
    m_actions.insert(id, std::move(action));
}

bool HotKeyHandler::grab(quint32 id, int key, Qt::KeyboardModifiers modifiers)
{
    // A registration stays until the process ends, so a later refusal under the same id leaves the id held.
    const bool held = m_backend.registerHotKey(id, key, modifiers);
    if (held)
        m_held.insert(id);
    return held;
}

void HotKeyHandler::onPressed(quint32 id)
{
    // The action is looked up when it runs, so a replacement made meanwhile wins.
    QPointer<HotKeyHandler> self(this);
    m_scheduler.post([self, id] {
        if (!self)
            return;
        const auto it = self->m_actions.constFind(id);
        if (it != self->m_actions.constEnd() && *it)
            (*it)();
    });
}

const HotKey::Registration HotKey::launchRegistrations[3] = {
    { ReplaceLine, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier },
    { CopyLastTranslation, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier },
    { RewriteFocused, Qt::Key_R, Qt::ControlModifier | Qt::AltModifier },
};

HotKey::HotKey(
    HotKeyHandler& handler, quint32 id, int key, Qt::KeyboardModifiers modifiers, std::function<void()> action)
{
    handler.setAction(id, std::move(action));
    m_registered = handler.grab(id, key, modifiers);
}

QString HotKey::text(int key, Qt::KeyboardModifiers modifiers)
{
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(key))).toString(QKeySequence::PortableText);
}

} // namespace brevanto
