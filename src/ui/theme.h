#pragma once

#include <QColor>
#include <QGradientStops>
#include <QLinearGradient>
#include <QPalette>
#include <QRectF>

#include <cstdint>
#include <optional>

class QAbstractButton;
class QPainter;
class QWidget;

namespace brevanto {

class Defaults;

// The look every window shares: palette (light and dark), AI gradients, the glass choice and the view
// styles. Light or dark is chosen when a colour is resolved, normally while a widget paints.
//
// The application's palette and style come from here (apply()): every window, open or opened later, and
// every dialog takes the variant at once through Qt's palette propagation. A widget binds its text to a
// role (setForeground) rather than copying a colour, and a widget that paints itself resolves its colours
// while it paints.
class Theme final {
public:
    Theme() = delete;

    enum class Role { Paper, Card, Sunken, Border, Ink, Muted, Accent, AccentText };

    // The colour of a role in the given variant.
    [[nodiscard]] static QColor color(Role role, bool dark);
    // Whether the application looks dark right now (its palette's window colour is dark).
    [[nodiscard]] static bool isDark();

    // The application palette of a variant, made of the roles: Window paper, Base card, AlternateBase
    // sunken, Mid border, WindowText, Text and ButtonText ink, PlaceholderText muted, Highlight accent, Link
    // accentText.
    [[nodiscard]] static QPalette palette(bool dark);
    // The palette role that carries a theme role in palette().
    [[nodiscard]] static QPalette::ColorRole paletteRole(Role role);
    // Makes the variant the look of the whole application: the theme's style (once) and palette().
    static void apply(bool dark);
    // Draws the widget's text (a label's, a button's) in the role of the application palette of the moment.
    static void setForeground(QWidget* widget, Role role);

    [[nodiscard]] static QColor paper(bool dark) { return color(Role::Paper, dark); }
    [[nodiscard]] static QColor card(bool dark) { return color(Role::Card, dark); }
    [[nodiscard]] static QColor sunken(bool dark) { return color(Role::Sunken, dark); }
    [[nodiscard]] static QColor border(bool dark) { return color(Role::Border, dark); }
    [[nodiscard]] static QColor ink(bool dark) { return color(Role::Ink, dark); }
    [[nodiscard]] static QColor muted(bool dark) { return color(Role::Muted, dark); }
    [[nodiscard]] static QColor accent(bool dark) { return color(Role::Accent, dark); }
    [[nodiscard]] static QColor accentText(bool dark) { return color(Role::AccentText, dark); }
    // The same roles resolved for the application's current variant.
    [[nodiscard]] static QColor color(Role role) { return color(role, isDark()); }

    // 0xRRGGBB as an opaque sRGB colour; bits above 23 are ignored.
    [[nodiscard]] static QColor hex(std::uint32_t value);

    // The AI palette without its repeated last stop, evenly spaced (empty with fewer than two colours).
    [[nodiscard]] static QGradientStops aiStops();
    // Left edge to right edge at the vertical centre of rect.
    [[nodiscard]] static QLinearGradient ai(const QRectF& rect);
    // Bottom-left corner to top-right corner of rect.
    [[nodiscard]] static QLinearGradient aiDiagonal(const QRectF& rect);

    // The user's stored consent to the glass material ("useGlass", only a stored Boolean counts, true when
    // absent). This desktop has no glass material: the bubble is drawn on paper whatever it says, and the
    // settings show it as a switch that can't be changed.
    [[nodiscard]] static bool glassConsent(const Defaults& defaults);

    // View styles. primaryAction: accent-filled button; secondaryAction: bordered button. Both get the
    // pointing hand while enabled.
    static void primaryAction(QAbstractButton* button);
    static void secondaryAction(QAbstractButton* button);
    // A card: filled with `card`, a 1-px `border` line at 0.6 opacity lying wholly inside the edge.
    static void paperCard(QWidget* widget, qreal radius = 16);
    static void paintPaperCard(QPainter& painter, const QRectF& rect, bool dark, qreal radius = 16);
    // The link pointer while the widget is enabled, the ordinary pointer while disabled.
    static void pointingHandCursor(QWidget* widget);
};

} // namespace brevanto
