#include "platform/linux/accessibility_atspi_geometry.h"

#include "platform/linux/accessibility_atspi_element.h"

#include <QGuiApplication>
#include <QScreen>

#include <memory>

namespace brevanto {

using namespace Atspi;

namespace {

constexpr int kWindowDepth = 64; // ancestors walked up to an element's top-level window
constexpr qsizetype kRememberedWindows = 64;

double pixelRatio()
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()); app && app->primaryScreen())
        return app->primaryScreen()->devicePixelRatio();
    return 1.0;
}

} // namespace

std::optional<QRect> Atspi::toLogical(AtspiRect* rect)
{
    if (!rect)
        return std::nullopt;
    const double r = pixelRatio();
    const QRect out(qRound(rect->x / r), qRound(rect->y / r), qRound(rect->width / r), qRound(rect->height / r));
    g_free(rect);
    return out;
}

AtspiGeometry::AtspiGeometry(AtspiCalls& calls) : m_calls(calls)
{ }

std::optional<QRect> AtspiGeometry::frameOf(AtspiAccessible* accessible)
{
    const Owned<AtspiComponent> component(
        m_calls.ask(accessible, [accessible](GError**) { return atspi_accessible_get_component_iface(accessible); }));
    if (!component)
        return std::nullopt;
    return extents(accessible,
        [&component](GError** e) { return atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, e); });
}

AXElement AtspiGeometry::windowOf(const AXElement& element, AtspiAccessible* accessible)
{
    if (const auto it = m_windowByElement.constFind(element->identity()); it != m_windowByElement.constEnd())
        return *it;
    Owned<AtspiAccessible> node(static_cast<AtspiAccessible*>(g_object_ref(accessible)));
    AXElement rootPane;
    for (int depth = 0; depth < kWindowDepth; ++depth) {
        AtspiAccessible* current = node.get();
        Owned<AtspiAccessible> up(
            m_calls.ask(current, [current](GError** e) { return atspi_accessible_get_parent(current, e); }));
        AtspiAccessible* above = up.get();
        const std::optional<AtspiRole> role = above
            ? m_calls.ask(above, [above](GError** e) { return atspi_accessible_get_role(above, e); })
            : std::nullopt;
        if (!role)
            return {};
        if (*role == ATSPI_ROLE_APPLICATION) {
            AXElement window = std::make_shared<AtspiElement>(current);
            if (m_windowByElement.size() >= kRememberedWindows) {
                m_windowByElement.clear();
                m_contentByElement.clear();
            }
            m_windowByElement.insert(element->identity(), window);
            m_contentByElement.insert(element->identity(), rootPane ? rootPane : window);
            return window;
        }
        if (*role == ATSPI_ROLE_ROOT_PANE && !rootPane)
            rootPane = std::make_shared<AtspiElement>(above);
        node = std::move(up);
    }
    return {};
}

AXElement AtspiGeometry::contentOf(const AXElement& element, AtspiAccessible* accessible)
{
    if (!windowOf(element, accessible))
        return {};
    return m_contentByElement.value(element->identity());
}

std::optional<QRect> AtspiGeometry::characterExtents(const AXElement& element, AtspiAccessible* accessible,
    AtspiText* text, gint offset, std::optional<QPoint>& windowOrigin)
{
    const auto asked = [&](AtspiCoordType type) {
        return extents(accessible,
            [text, offset, type](GError** e) { return atspi_text_get_character_extents(text, offset, type, e); });
    };
    const QString app = busOf(accessible);
    if (!m_charactersFromWindow.contains(app)) {
        if (std::optional<QRect> onScreen = asked(ATSPI_COORD_TYPE_SCREEN))
            return onScreen;
    }
    const std::optional<QRect> inWindow = asked(ATSPI_COORD_TYPE_WINDOW);
    if (!inWindow)
        return std::nullopt;
    m_charactersFromWindow.insert(app);
    if (!windowOrigin) {
        const AXElement window = windowOf(element, accessible);
        AtspiAccessible* top = window ? usable(m_calls, window) : nullptr;
        const std::optional<QRect> frame = top ? frameOf(top) : std::nullopt;
        windowOrigin = frame ? frame->topLeft() : QPoint();
    }
    return inWindow->translated(*windowOrigin);
}

} // namespace brevanto
