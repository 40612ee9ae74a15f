/*
 * Holds objects of other applications and puts the common questions to them through AtspiCalls. A
 * handle keeps its object alive, and usable() lends out the raw pointer without a new reference,
 * so the handle must outlive its use. States and text interfaces come back owned by the caller,
 * null when the call was refused or failed.
 */
#include "platform/linux/accessibility_atspi_element.h"

namespace brevanto {

AtspiElement::AtspiElement(AtspiAccessible* accessible) : m_accessible(accessible)
{
    g_object_ref(m_accessible);
    const AtspiObject* object = ATSPI_OBJECT(accessible);
    // Bus name and path together, so two handles of one object have the same identity.
    m_identity = Atspi::busOf(accessible) + u'|' + QString::fromUtf8(object->path ? object->path : "");
}

AtspiElement::~AtspiElement()
{
    g_object_unref(m_accessible);
}

namespace Atspi {

AtspiAccessible* usable(AtspiCalls& calls, const AXElement& element)
{
    const auto* native = dynamic_cast<const AtspiElement*>(element.get());
    // An empty element or one of another kind casts to null and is refused before any call is
    // made.
    if (!native || !calls.isForeign(native->accessible()))
        return nullptr;
    return native->accessible();
}

AtspiAccessible* desktopApplication(AtspiCalls& calls, qint64 pid)
{
    const Owned<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return nullptr;
    AtspiAccessible* root = desktop.get();
    // A failed count becomes 0, which skips the loop and ends in null.
    const gint count
        = calls.ask(root, [root](GError** e) { return atspi_accessible_get_child_count(root, e); }).value_or(0);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* app
            = calls.ask(root, [root, i](GError** e) { return atspi_accessible_get_child_at_index(root, i, e); });
        if (!app)
            continue;
        const std::optional<qint64> appPid = calls.pidOf(app);
        // The match keeps the reference its call returned, which the caller must drop; the others
        // are dropped here.
        if (appPid && *appPid == pid)
            return app;
        g_object_unref(app);
    }
    return nullptr;
}

Owned<AtspiStateSet> statesOf(AtspiCalls& calls, AtspiAccessible* accessible)
{
    return Owned<AtspiStateSet>(
        calls.ask(accessible, [accessible](GError**) { return atspi_accessible_get_state_set(accessible); }));
}

bool hasState(AtspiCalls& calls, AtspiAccessible* accessible, AtspiStateType state)
{
    const Owned<AtspiStateSet> set = statesOf(calls, accessible);
    // No answer reads as not having the state.
    return set && atspi_state_set_contains(set.get(), state);
}

bool isHidden(AtspiCalls& calls, AtspiAccessible* accessible)
{
    const Owned<AtspiStateSet> set = statesOf(calls, accessible);
    // One of the two states is enough: visible without showing is not hidden. No answer counts as
    // hidden, so a walk does not go down into a silent object.
    return !set
        || (!atspi_state_set_contains(set.get(), ATSPI_STATE_SHOWING)
            && !atspi_state_set_contains(set.get(), ATSPI_STATE_VISIBLE));
}

Owned<AtspiText> textOf(AtspiCalls& calls, AtspiAccessible* accessible)
{
    return Owned<AtspiText>(
        calls.ask(accessible, [accessible](GError**) { return atspi_accessible_get_text_iface(accessible); }));
}

} // namespace Atspi

} // namespace brevanto
