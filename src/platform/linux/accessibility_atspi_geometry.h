#pragma once
// Where objects and characters of other applications are on the screen, over AT-SPI.

#include "platform/linux/atspi.h"

#include "platform/accessibility.h"
#include "platform/linux/accessibility_atspi_calls.h"

#include <QHash>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

namespace brevanto {

namespace Atspi {

// Takes a rectangle that a call returned (freeing it), in logical pixels.
std::optional<QRect> toLogical(AtspiRect* rect);

} // namespace Atspi

// Rectangles on the screen in logical pixels: of objects, of characters (placed by their window where an
// application gives them from its window's corner), and the top-level window of an element, remembered.
class AtspiGeometry final {
public:
    explicit AtspiGeometry(AtspiCalls& calls);

    // The rectangle a call returns, in logical pixels; nothing when it failed or was refused.
    template<typename Fn> std::optional<QRect> extents(AtspiAccessible* target, Fn&& fn)
    {
        return Atspi::toLogical(m_calls.ask(target, std::forward<Fn>(fn)));
    }

    std::optional<QRect> frameOf(AtspiAccessible* accessible);

    // The element's top-level window: its ancestor right under the application (itself when it is one);
    // nothing when the walk fails.
    AXElement windowOf(const AXElement& element, AtspiAccessible* accessible);
    // The part of that window the application places its objects in: the root pane on the way up, where the
    // toolkit has one (LibreOffice's lies under a menu bar that is not its own), else the window.
    AXElement contentOf(const AXElement& element, AtspiAccessible* accessible);

    // A character's rectangle on the screen (offset: the bus's). An application that refuses screen
    // coordinates for characters is asked for its window's coordinates, placed where it reports that window
    // to be, as its other rectangles are (windowOrigin: asked once per caller).
    std::optional<QRect> characterExtents(const AXElement& element, AtspiAccessible* accessible, AtspiText* text,
        gint offset, std::optional<QPoint>& windowOrigin);

    // The vertical scroll of a field that holds its scroll bars and its view as its own parts.
    std::optional<FieldScroll> verticalScroll(AtspiAccessible* field);

private:
    AtspiCalls& m_calls;
    // The top-level windows of elements asked about lately, by the element's identity: finding one walks up
    // the tree.
    QHash<QString, AXElement> m_windowByElement;
    QHash<QString, AXElement> m_contentByElement;
    // Applications that refuse screen coordinates for characters and give them from their window's corner.
    QSet<QString> m_charactersFromWindow;
};

} // namespace brevanto
