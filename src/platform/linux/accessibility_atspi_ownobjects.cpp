#include "platform/linux/accessibility_atspi_ownobjects.h"

#include "platform/linux/accessibility_atspi_element.h"

#include <unistd.h>

namespace brevanto {

using namespace Atspi;

AtspiOwnObjects::AtspiOwnObjects(AtspiCalls& calls, int kept) : m_calls(calls), m_kept(guint(kept))
{ }

AtspiApplication* AtspiOwnObjects::findOwnApplication()
{
    const Owned<AtspiAccessible> app(desktopApplication(m_calls, qint64(::getpid())));
    AtspiApplication* entry = app ? ATSPI_OBJECT(app.get())->app : nullptr;
    return entry ? static_cast<AtspiApplication*>(g_object_ref(entry)) : nullptr;
}

void AtspiOwnObjects::release()
{
    // An entry whose application left the bus has let go of its table.
    if (m_own && !m_own->hash)
        m_own.reset();
    if (!m_own) {
        const Duration now = m_calls.scheduler.now();
        if (m_sought && now - *m_sought < kSeekEvery)
            return;
        m_sought = now;
        m_own.reset(findOwnApplication());
        if (!m_own)
            return;
    }
    if (g_hash_table_size(m_own->hash) <= m_kept)
        return;
    // Disposing an object unlinks it from its parent and its children, which would otherwise keep one
    // another.
    g_hash_table_foreach_remove(
        m_own->hash,
        [](gpointer, gpointer object, gpointer) -> gboolean {
            g_object_run_dispose(G_OBJECT(object));
            return TRUE;
        },
        nullptr);
}

int AtspiOwnObjects::held()
{
    const Owned<AtspiApplication> own(findOwnApplication());
    return own && own->hash ? int(g_hash_table_size(own->hash)) : 0;
}

} // namespace brevanto
