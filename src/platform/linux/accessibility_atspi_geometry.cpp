/*
 * Asks other applications over AT-SPI where their objects, characters and scroll bars are, and
 * answers in logical pixels. Rectangles from the bus pass through extents() and toLogical(), so
 * those of different calls can be compared and added. windowOf() walks up the tree and fills two
 * maps, from which its later calls and contentOf() answer. The maps share their keys, the element
 * identities, and must be filled and emptied together.
 */
#include "platform/linux/accessibility_atspi_geometry.h"

#include "platform/linux/accessibility_atspi_element.h"

#include <QGuiApplication>
#include <QScreen>

#include <memory>
#include <vector>

namespace brevanto {

using namespace Atspi;

namespace {

constexpr int kWindowDepth = 64; // ancestors walked up to an element's top-level window
constexpr qsizetype kRememberedWindows = 64;
// A field that scrolls itself has a few parts (its view and the holders of its scroll bars); one with more
// holds content (a document's paragraphs), which is not looked through.
constexpr gint kFieldParts = 8;

// Falls back to 1.0 when there is no application object, when it is not a GUI one, or when no
// screen is attached.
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
    // At a ratio of 1.5, an x of 300 becomes 200. Position and size are rounded separately, so a
    // right or bottom edge can land one pixel off the rounded true edge.
    const double r = pixelRatio();
    const QRect out(qRound(rect->x / r), qRound(rect->y / r), qRound(rect->width / r), qRound(rect->height / r));
    g_free(rect);
    return out;
}

AtspiGeometry::AtspiGeometry(AtspiCalls& calls) : m_calls(calls)
{ }

std::optional<QRect> AtspiGeometry::frameOf(AtspiAccessible* accessible)
{
    // This getter has no error argument, so the lambda leaves its own unused. An object without
    // the component interface has no frame.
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
    // The caller keeps its own reference to the accessible; the walk takes another because Owned
    // releases whatever node it holds.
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
        // No parent, or a role that could not be read, ends the walk. Nothing is remembered then,
        // so the next call walks again.
        if (!role)
            return {};
        // The role tested is the parent's, so the window is the node below it: for a button in a
        // panel in a frame under the application, current is the frame by now.
        if (*role == ATSPI_ROLE_APPLICATION) {
            AXElement window = std::make_shared<AtspiElement>(current);
            // At 64 entries both maps are emptied at once rather than trimmed. Clearing only one
            // would let windowOf() answer from its map while contentOf() finds nothing.
            if (m_windowByElement.size() >= kRememberedWindows) {
                m_windowByElement.clear();
                m_contentByElement.clear();
            }
            m_windowByElement.insert(element->identity(), window);
            m_contentByElement.insert(element->identity(), rootPane ? rootPane : window);
            return window;
        }
        // The first root pane met on the way up is kept, so with nested ones the innermost counts.
        if (*role == ATSPI_ROLE_ROOT_PANE && !rootPane)
            rootPane = std::make_shared<AtspiElement>(above);
        node = std::move(up);
    }
    return {};
}

AXElement AtspiGeometry::contentOf(const AXElement& element, AtspiAccessible* accessible)
{
    // Called for its side effect as well: once it returns a window, the content entry for the same
    // identity exists.
    if (!windowOf(element, accessible))
        return {};
    return m_contentByElement.value(element->identity());
}

std::optional<FieldScroll> AtspiGeometry::verticalScroll(AtspiAccessible* field)
{
    // Gives an empty list both for a node with more than kFieldParts children and for one whose
    // count could not be read. A child that fails to arrive is left out.
    const auto partsOf = [this](AtspiAccessible* node) {
        std::vector<Owned<AtspiAccessible>> parts;
        const gint count
            = m_calls.ask(node, [node](GError** e) { return atspi_accessible_get_child_count(node, e); }).value_or(0);
        if (count > kFieldParts)
            return parts;
        for (gint i = 0; i < count; ++i) {
            Owned<AtspiAccessible> part(
                m_calls.ask(node, [node, i](GError** e) { return atspi_accessible_get_child_at_index(node, i, e); }));
            if (part)
                parts.push_back(std::move(part));
        }
        return parts;
    };
    const auto isScrollBar = [this](AtspiAccessible* node) {
        return m_calls.ask(node, [node](GError** e) { return atspi_accessible_get_role(node, e); })
            == ATSPI_ROLE_SCROLL_BAR;
    };
    bool hasScrollBar = false;
    std::optional<FieldScroll> scroll;
    // A scroll bar on the screen is vertical when it is taller than wide; a hidden one (the text fits) has no
    // size and scrolls nothing.
    const auto takeBar = [&](AtspiAccessible* bar) {
        // Set before the bar is measured: a hidden or horizontal bar still shows that the field
        // scrolls itself, even though it gives no position.
        hasScrollBar = true;
        const std::optional<QRect> at = frameOf(bar);
        // The first vertical bar with readable values wins. One of 15 by 400 is taken, one of 400
        // by 15 is not.
        if (scroll || !at || at->height() <= at->width())
            return;
        const Owned<AtspiValue> value(
            m_calls.ask(bar, [bar](GError**) { return atspi_accessible_get_value_iface(bar); }));
        AtspiValue* v = value.get();
        const std::optional<double> current
            = v ? m_calls.ask(bar, [v](GError** e) { return atspi_value_get_current_value(v, e); }) : std::nullopt;
        const std::optional<double> maximum
            = v ? m_calls.ask(bar, [v](GError** e) { return atspi_value_get_maximum_value(v, e); }) : std::nullopt;
        // With only one of the two values the scroll stays empty, and a later bar can still fill
        // it.
        if (current && maximum)
            scroll = FieldScroll { *current, *maximum, {} };
    };
    // The view is the largest part that is no scroll bar; scroll bars sit in parts of their own or right under
    // the field.
    std::optional<QRect> view;
    for (const Owned<AtspiAccessible>& part : partsOf(field)) {
        if (isScrollBar(part.get())) {
            takeBar(part.get());
            continue;
        }
        const std::optional<QRect> at = frameOf(part.get());
        // The areas are compared in 64 bits because the product of two int sides may not fit in an
        // int.
        if (at && (!view || qint64(at->width()) * at->height() > qint64(view->width()) * view->height()))
            view = at;
        // Only one level deeper is searched for bars, and the inner parts never compete for the
        // view.
        for (const Owned<AtspiAccessible>& inner : partsOf(part.get())) {
            if (isScrollBar(inner.get()))
                takeBar(inner.get());
        }
    }
    if (!hasScrollBar)
        return std::nullopt;
    // Without a usable part, the field's own frame serves as the view.
    if (!view || view->isEmpty())
        view = frameOf(field);
    if (!view)
        return std::nullopt;
    // A field whose bars gave no position still gets an answer: default scroll values with the
    // view filled in.
    FieldScroll out = scroll.value_or(FieldScroll {});
    out.view = *view;
    return out;
}

std::optional<QRect> AtspiGeometry::characterExtents(const AXElement& element, AtspiAccessible* accessible,
    AtspiText* text, gint offset, std::optional<QPoint>& windowOrigin)
{
    const auto asked = [&](AtspiCoordType type) {
        return extents(accessible,
            [text, offset, type](GError** e) { return atspi_text_get_character_extents(text, offset, type, e); });
    };
    const QString app = busOf(accessible);
    // An application already known to refuse screen coordinates is spared the question that would
    // fail for each character.
    if (!m_charactersFromWindow.contains(app)) {
        if (std::optional<QRect> onScreen = asked(ATSPI_COORD_TYPE_SCREEN))
            return onScreen;
    }
    const std::optional<QRect> inWindow = asked(ATSPI_COORD_TYPE_WINDOW);
    if (!inWindow)
        return std::nullopt;
    // Marked only after window coordinates did arrive, so an application that answered neither
    // question is asked both again next time.
    m_charactersFromWindow.insert(app);
    if (!windowOrigin) {
        const AXElement window = windowOf(element, accessible);
        AtspiAccessible* top = window ? usable(m_calls, window) : nullptr;
        const std::optional<QRect> frame = top ? frameOf(top) : std::nullopt;
        windowOrigin = frame ? frame->topLeft() : QPoint();
    }
    // Both parts are already logical: a character at 40,12 in a window at 100,50 ends up at
    // 140,62.
    return inWindow->translated(*windowOrigin);
}

} // namespace brevanto
