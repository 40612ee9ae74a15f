/*
 * Resolves theme roles to light or dark colours, builds the application palette from them and
 * dresses single widgets. The variant has no flag of its own: apply() puts a palette in
 * QApplication, and isDark() reads the variant back from its window colour. Looks that a widget
 * can't get from that palette alone live in event filters owned by the widget, and filterOf()
 * finds one already there so that a repeated call doesn't stack a second.
 */
#include "ui/theme.h"

#include "ui/themestyle.h"

#include "core/defaults.h"
#include "settings/keys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace brevanto {

namespace {

constexpr std::uint32_t kAiPalette[] = { 0x4F8CFF, 0xA35BFF, 0xFF5FA2, 0xFF9F43 };

QColor dynamic(std::uint32_t light, std::uint32_t dark, bool isDark)
{
    return Theme::hex(isDark ? dark : light);
}

// Keeps the cursor in step with the enabled state, which can change after the style was applied.
class PointingHandFilter final : public QObject {
public:
    using QObject::QObject;
    static void apply(QWidget* w) { w->setCursor(w->isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt also sends this to a widget whose parent was enabled or disabled, so the cursor
        // follows a whole group being switched.
        if (event->type() == QEvent::EnabledChange)
            if (auto* w = qobject_cast<QWidget*>(watched))
                apply(w);
        return false;
    }
};

// Paints the card behind a widget's own drawing: a filter sees the paint event before the widget
// does, and returning false lets the widget then paint its content on top.
class PaperCardFilter final : public QObject {
public:
    PaperCardFilter(QObject* parent, qreal radius) : QObject(parent), m_radius(radius) { }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            auto* w = static_cast<QWidget*>(watched);
            // Lives only in this block, so it has ended before the widget opens its own painter; a
            // paint device takes one painter at a time.
            QPainter p(w);
            Theme::paintPaperCard(p, QRectF(w->rect()), Theme::isDark(), m_radius);
        }
        return false;
    }
    qreal m_radius;
};

// Applies a tint to the widget's text whenever the application's palette changes. A widget inside a window
// hears of that only as a change of its own palette (Qt sends the application's change to windows).
class TintFilter final : public QObject {
public:
    TintFilter(QWidget* widget, std::function<QColor(bool)> tint) : QObject(widget), m_tint(std::move(tint))
    {
        apply(widget);
    }
    void setTint(std::function<QColor(bool)> tint, QWidget* widget)
    {
        m_tint = std::move(tint);
        apply(widget);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Applying sets the palette once more, which changes nothing the second time round.
        if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
            apply(static_cast<QWidget*>(watched));
        return false;
    }

private:
    void apply(QWidget* widget) const
    {
        QPalette pal = widget->palette();
        const QColor c = m_tint(Theme::isDark());
        // Labels, text fields and buttons draw with different roles, so all three are set. Without
        // a colour group, setColor() writes every group, so disabled text takes the tint too.
        for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
            pal.setColor(role, c);
        widget->setPalette(pal);
    }
    std::function<QColor(bool)> m_tint;
};

// The relative luminance of an sRGB colour (WCAG 2).
double luminance(const QColor& c)
{
    const auto channel
        = [](float v) { return v <= 0.04045f ? double(v) / 12.92 : std::pow((double(v) + 0.055) / 1.055, 2.4); };
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

// The filter of this kind that a widget already owns. The filters carry no meta-object of their own, so
// findChild<>() would take any child for one; a dynamic_cast tells them apart.
template<typename Filter> Filter* filterOf(QWidget* widget)
{
    for (QObject* child : widget->children())
        if (auto* filter = dynamic_cast<Filter*>(child))
            return filter;
    return nullptr;
}

} // namespace

QColor Theme::color(Role role, bool dark)
{
    switch (role) {
    case Role::Paper:
        return dynamic(0xF9F9FB, 0x1C1C1E, dark);
    case Role::Card:
        return dynamic(0xFFFFFF, 0x2C2C2E, dark);
    case Role::Sunken:
        return dynamic(0xEFEFF2, 0x262628, dark);
    case Role::Border:
        return dynamic(0xE3E3E8, 0x3A3A3C, dark);
    case Role::Ink:
        return dynamic(0x1D1D20, 0xECECEE, dark);
    case Role::Muted:
        // Secondary text: as grey as it can be while it still reads on paper, cards and sunken areas.
        return dynamic(0x6C6C74, 0x939398, dark);
    case Role::Accent:
        // One fill for both variants: white text on it stays readable on paper of either.
        return hex(0x2F6FEB);
    case Role::AccentText:
        // Text on paper: darker in light, lighter in dark, so that it reads as well as the ink beside it.
        return dynamic(0x2A63D4, 0x6E9BFF, dark);
    }
    return {};
}

bool Theme::isDark()
{
    // HSL lightness: light paper gives about 0.98 and dark paper about 0.11, far on either side of
    // the limit.
    return QApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
}

// The one mapping used both to fill the palette and to bind a widget's text. A new role needs a
// case here and a place in the list in palette().
QPalette::ColorRole Theme::paletteRole(Role role)
{
    switch (role) {
    case Role::Paper:
        return QPalette::Window;
    case Role::Card:
        return QPalette::Base;
    case Role::Sunken:
        return QPalette::AlternateBase;
    case Role::Border:
        return QPalette::Mid;
    case Role::Ink:
        return QPalette::WindowText;
    case Role::Muted:
        return QPalette::PlaceholderText;
    case Role::Accent:
        return QPalette::Highlight;
    case Role::AccentText:
        return QPalette::Link;
    }
    return QPalette::WindowText;
}

QPalette Theme::palette(bool dark)
{
    QPalette p;
    const auto set = [&p, dark](QPalette::ColorRole target, Role role) { p.setColor(target, color(role, dark)); };
    for (const Role role :
        { Role::Paper, Role::Card, Role::Sunken, Role::Border, Role::Ink, Role::Muted, Role::Accent, Role::AccentText })
        set(paletteRole(role), role);
    set(QPalette::Text, Role::Ink);
    set(QPalette::Button, Role::Card);
    set(QPalette::ButtonText, Role::Ink);
    set(QPalette::ToolTipBase, Role::Card);
    set(QPalette::ToolTipText, Role::Ink);
    set(QPalette::LinkVisited, Role::AccentText);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::BrightText, Qt::white);
    const QColor card = color(Role::Card, dark);
    const QColor border = color(Role::Border, dark);
    p.setColor(QPalette::Light, dark ? card.lighter(130) : card);
    p.setColor(QPalette::Midlight, dark ? card.lighter(115) : color(Role::Sunken, dark));
    // The edge ThemeStyle draws around a plain button, moved away from the card's colour in both
    // looks.
    p.setColor(QPalette::Dark, dark ? border.lighter(140) : border.darker(130));
    p.setColor(QPalette::Shadow, Qt::black);
    // The disabled colours come after the rest: a setColor() without a group writes the disabled
    // group too and would overwrite them.
    const QColor muted = color(Role::Muted, dark);
    for (const auto target : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(QPalette::Disabled, target, muted);
    p.setColor(QPalette::Disabled, QPalette::Button, color(Role::Sunken, dark));
    p.setColor(QPalette::Disabled, QPalette::Highlight, muted);
    return p;
}

void Theme::apply(bool dark)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // The style goes in before the palette, because a change of style can reset the application's
    // palette. Later calls find the style in place and change the palette alone.
    if (!dynamic_cast<ThemeStyle*>(QApplication::style()))
        QApplication::setStyle(new ThemeStyle);
    QApplication::setPalette(palette(dark));
}

void Theme::setForeground(QWidget* widget, Role role)
{
    widget->setForegroundRole(paletteRole(role));
}

void Theme::setForeground(QWidget* widget, std::function<QColor(bool dark)> tint)
{
    // Two filters on one widget would both write its palette at each change, so the one in place
    // takes the new tint.
    if (auto* existing = filterOf<TintFilter>(widget)) {
        existing->setTint(std::move(tint), widget);
        return;
    }
    widget->installEventFilter(new TintFilter(widget, std::move(tint)));
}

double Theme::contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    // The larger luminance goes on top, so the order of the arguments doesn't matter, and 0.05
    // keeps black from dividing by zero. White on the accent gives about 1.05 / 0.23 = 4.57, just
    // above textContrast.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The first background alone decides the direction, so the list should hold surfaces of one look.
// At the limit of 0.18, white text reaches 1.05 / 0.23 = 4.57 and black 0.23 / 0.05 = 4.6, so on a
// single background the chosen end does read.
QColor Theme::readableOn(const QColor& colour, const QList<QColor>& backgrounds)
{
    const auto reads = [&backgrounds](const QColor& c) {
        return std::all_of(backgrounds.begin(), backgrounds.end(),
            [&c](const QColor& background) { return contrast(c, background) >= textContrast; });
    };
    QColor c = colour.toRgb();
    c.setAlpha(255);
    if (backgrounds.isEmpty() || reads(c))
        return c;
    // Lighter text on dark backgrounds, darker on light ones, one step of lightness at a time: hue and
    // saturation stay as they were.
    const bool darkBackground = luminance(backgrounds.first()) < 0.18;
    const QColor hsl = c.toHsl();
    // Qt reports a grey's hue as -1; it is raised to 0, and with a saturation of 0 the result is
    // still grey.
    const float hue = std::max(0.0f, hsl.hslHueF()), saturation = hsl.hslSaturationF();
    for (int step = 1; step <= 255; ++step) {
        // Each step is 1/255: a lightness of 0.50 on a light background is about 0.30 after 50
        // steps. 255 steps cover the whole range from any start, and the clamp holds the overshoot
        // at black or white.
        const float lightness = hsl.lightnessF() + (darkBackground ? 1.0f : -1.0f) * float(step) / 255.0f;
        const QColor candidate = QColor::fromHslF(hue, saturation, std::clamp(lightness, 0.0f, 1.0f)).toRgb();
        if (reads(candidate))
            return candidate;
    }
    // Left for lists where not even this end reads on every background, such as one that mixes
    // light and dark surfaces.
    return darkBackground ? QColor(Qt::white) : QColor(Qt::black);
}

QColor Theme::textColor(const QColor& colour, bool dark)
{
    // Paper comes first and so sets the direction. Darkened text has its hardest test on the
    // sunken area, the darkest light surface, and lightened text on the card, the lightest dark
    // one.
    return readableOn(colour, { paper(dark), card(dark), sunken(dark) });
}

QColor Theme::hex(std::uint32_t value)
{
    return QColor::fromRgb(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

QGradientStops Theme::aiStops()
{
    QGradientStops stops;
    const int n = int(std::size(kAiPalette));
    if (n < 2)
        return stops;
    for (int i = 0; i < n; ++i)
        stops.append({ double(i) / (n - 1), hex(kAiPalette[i]) });
    return stops;
}

QLinearGradient Theme::ai(const QRectF& rect)
{
    QLinearGradient g(QPointF(rect.left(), rect.center().y()), QPointF(rect.right(), rect.center().y()));
    g.setStops(aiStops());
    return g;
}

QLinearGradient Theme::aiDiagonal(const QRectF& rect)
{
    QLinearGradient g(rect.bottomLeft(), rect.topRight());
    g.setStops(aiStops());
    return g;
}

bool Theme::glassConsent(const Defaults& defaults)
{
    return defaults.boolStrict(Keys::useGlass, true);
}

void Theme::pointingHandCursor(QWidget* widget)
{
    PointingHandFilter::apply(widget);
    if (!filterOf<PointingHandFilter>(widget))
        widget->installEventFilter(new PointingHandFilter(widget));
}

void Theme::primaryAction(QAbstractButton* button)
{
    // Bordered prominent: filled with the accent, text in the accent's contrast colour.
    QPalette pal = button->palette();
    // The accent is the same in both variants, so this copy needs no update when the look changes.
    // As it differs from Base, ThemeStyle treats the button as filled and leaves out the edge.
    pal.setColor(QPalette::Button, accent(isDark()));
    pal.setColor(QPalette::ButtonText, pal.color(QPalette::HighlightedText));
    button->setPalette(pal);
    button->setAutoFillBackground(false);
    if (auto* push = qobject_cast<QPushButton*>(button))
        push->setDefault(true);
    pointingHandCursor(button);
}

void Theme::secondaryAction(QAbstractButton* button)
{
    if (auto* push = qobject_cast<QPushButton*>(button))
        push->setFlat(false);
    pointingHandCursor(button);
}

void Theme::paintPaperCard(QPainter& painter, const QRectF& rect, bool dark, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.fillPath(shape, card(dark));
    QColor line = border(dark);
    line.setAlphaF(0.6f);
    QPen pen(line, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A 1-px line centred half a pixel inside covers just the outermost pixel: with the left edge
    // at 0 it runs from 0 to 1. The radius shrinks by the same half, 16 to 15.5, so that line and
    // fill stay concentric.
    const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(inner, radius - 0.5, radius - 0.5);
    painter.restore();
}

void Theme::paperCard(QWidget* widget, qreal radius)
{
    if (auto* old = filterOf<PaperCardFilter>(widget)) {
        // A new radius causes no repaint by itself, hence update(); a second filter would paint
        // another card over the first.
        old->m_radius = radius;
        widget->update();
        return;
    }
    widget->installEventFilter(new PaperCardFilter(widget, radius));
    widget->update();
}

} // namespace brevanto
