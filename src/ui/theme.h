#pragma once

#include <QColor>
#include <QGradientStops>
#include <QLinearGradient>
#include <QList>
#include <QPalette>
#include <QRectF>

#include <cstdint>
#include <functional>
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
    // Draws the widget's text in a colour of its own that follows the look (a status colour): tint(dark) now
    // and again after every change of the application's palette. A later call replaces the tint.
    static void setForeground(QWidget* widget, std::function<QColor(bool dark)> tint);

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

    // Text reads when it stands out this much from what it sits on (WCAG 2, normal text).
    static constexpr double textContrast = 4.5;
    // The contrast ratio of two opaque colours: 1 for the same lightness, 21 for black on white.
    [[nodiscard]] static double contrast(const QColor& a, const QColor& b);
    // A colour made to read as text on each of the backgrounds: the same hue, darkened on light backgrounds
    // and lightened on dark ones just until it reaches textContrast on every one; unchanged when it already
    // does. The colour's fills, dots and symbols keep the colour itself.
    [[nodiscard]] static QColor readableOn(const QColor& colour, const QList<QColor>& backgrounds);
    // The colour as text on the surfaces of a look: paper, cards and sunken areas.
    [[nodiscard]] static QColor textColor(const QColor& colour, bool dark);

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
