/*
 * Draws push buttons, check boxes and radio buttons in the palette's colours and hands the
 * elements it doesn't handle to Fusion, which it wraps. Qt asks sizeFromContents() for a button's
 * size, then paints its panel through drawPrimitive() and its label through drawControl(). Colours
 * are read from the style option at each paint and none is kept here, so a new palette needs no
 * more than a repaint. Panel and label must agree on what counts as checked, or the text may not
 * read on its fill.
 */
#include "ui/themestyle.h"

#include "ui/focusring.h"
#include "ui/theme.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

namespace brevanto {

namespace {

// NoChange is the partly checked state: it gets the same filled box as On, with a dash in place of
// the tick.
bool isOn(const QStyleOption* option)
{
    return option->state & (QStyle::State_On | QStyle::State_NoChange);
}

// A colour one step towards the other variant: lighter on a dark fill, darker on a light one.
QColor stepped(const QColor& colour, int percent)
{
    // With 12, a dark fill becomes lighter(112) and a light one darker(112), so a press shows on
    // either.
    return colour.lightnessF() < 0.5 ? colour.lighter(100 + percent) : colour.darker(100 + percent);
}

void drawButtonPanel(QPainter* painter, const QStyleOption* option)
{
    const QPalette& pal = option->palette;
    const bool enabled = option->state & QStyle::State_Enabled;
    const bool checked = option->state & QStyle::State_On;
    const bool pressed = option->state & QStyle::State_Sunken;
    const bool hovered = enabled && (option->state & QStyle::State_MouseOver);
    // A button whose palette fills it with something other than the card (a main button) draws no edge.
    const bool filled = pal.color(QPalette::Button) != pal.color(QPalette::Base);
    QColor fill = checked ? pal.color(QPalette::Highlight) : pal.color(QPalette::Button);
    // Pressed wins over hovered. A plain button takes the sunken colour on hover, because its card
    // fill is white in the light look and can't get lighter.
    if (pressed)
        fill = stepped(fill, 12);
    else if (hovered)
        fill = filled || checked ? fill.lighter(108) : pal.color(QPalette::AlternateBase);
    // Half a pixel in on each side, the 1-px edge fills whole pixels and stays inside the option's
    // rectangle.
    const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!enabled)
        painter->setOpacity(0.5);
    painter->setPen(filled || checked ? QPen(Qt::NoPen) : QPen(pal.color(QPalette::Dark), 1));
    painter->setBrush(fill);
    painter->drawRoundedRect(r, ThemeStyle::buttonRadius, ThemeStyle::buttonRadius);
    painter->restore();
}

void drawIndicator(QPainter* painter, const QStyleOption* option, bool round)
{
    const QPalette& pal = option->palette;
    const bool on = isOn(option);
    const bool enabled = option->state & QStyle::State_Enabled;
    const qreal side = std::min(option->rect.width(), option->rect.height());
    // The largest square centred in the rectangle: 24 by 18 gives a side of 18, moved 3 to the
    // right.
    const QRectF box(QPointF(option->rect.x() + (option->rect.width() - side) / 2.0,
                         option->rect.y() + (option->rect.height() - side) / 2.0),
        QSizeF(side, side));
    const QRectF r = box.adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = round ? r.width() / 2 : 4;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!enabled)
        painter->setOpacity(0.45);
    if (on) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(pal.color(QPalette::Highlight));
    } else {
        const bool hovered = enabled && (option->state & QStyle::State_MouseOver);
        painter->setPen(QPen(pal.color(hovered ? QPalette::Highlight : QPalette::PlaceholderText), 1.2));
        painter->setBrush(pal.color(option->state & QStyle::State_Sunken ? QPalette::AlternateBase : QPalette::Base));
    }
    painter->drawRoundedRect(r, radius, radius);
    if (on) {
        const QColor mark = pal.color(QPalette::HighlightedText);
        if (round) {
            painter->setBrush(mark);
            // There is still no pen here, so the dot's radius is 0.19 of the side and no more:
            // about 3.4 for a side of 18.
            painter->drawEllipse(r.center(), side * 0.19, side * 0.19);
        } else {
            // A ninth of the side, but at least 1.5: a side of 18 gives a width of 2, and below
            // 13.5 the minimum holds.
            QPen pen(mark, std::max(1.5, side / 9.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            const qreal x = r.x(), y = r.y(), w = r.width();
            if (option->state & QStyle::State_NoChange)
                painter->drawLine(QPointF(x + w * 0.28, y + w * 0.5), QPointF(x + w * 0.72, y + w * 0.5));
            else
                painter->drawPolyline(QPolygonF { QPointF(x + w * 0.26, y + w * 0.52),
                    QPointF(x + w * 0.43, y + w * 0.69), QPointF(x + w * 0.75, y + w * 0.33) });
        }
    }
    painter->restore();
}

// A button's one-colour icon in its label's colour (white on a main button, the ink on the others).
QIcon tintedLike(const QStyleOptionButton& label, QPainter* painter)
{
    // Asking at the device's own pixel ratio keeps the icon sharp on scaled screens; without a
    // device 1 is used.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap pixmap = label.icon.pixmap(label.iconSize, dpr);
    if (pixmap.isNull())
        return label.icon;
    QPainter tint(&pixmap);
    // SourceIn keeps the icon's alpha and replaces its colour, so its shape and soft edges survive
    // the fill.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The size is in device pixels while the painter counts logical ones, so at a ratio of 2 the
    // rectangle is larger than needed and the excess is clipped.
    tint.fillRect(QRect(QPoint(0, 0), pixmap.size()), label.palette.color(QPalette::ButtonText));
    tint.end();
    return QIcon(pixmap);
}

} // namespace

ThemeStyle::ThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
    FocusRing::follow();
}

QPalette ThemeStyle::standardPalette() const
{
    return Theme::palette(false);
}

void ThemeStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    switch (element) {
    case PE_PanelButtonCommand:
        drawButtonPanel(painter, option);
        return;
    case PE_FrameDefaultButton:
        return; // the main button is told by its fill
    case PE_FrameFocusRect:
        // The focus ring's frame goes around a focused control; only an item view's rows mark the focus here.
        if (widget && !qobject_cast<const QAbstractItemView*>(widget))
            return;
        // Reached by item views and by calls that pass no widget.
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    case PE_IndicatorCheckBox:
        drawIndicator(painter, option, false);
        return;
    case PE_IndicatorRadioButton:
        drawIndicator(painter, option, true);
        return;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void ThemeStyle::drawControl(
    ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    if (element == CE_PushButtonLabel) {
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            QStyleOptionButton label(*button);
            // A checked bordered button is filled with the highlight, so its label needs that
            // fill's text colour. A checked flat one doesn't take it. A role bound with
            // Theme::setForeground() is copied to ButtonText, the role the base style draws the
            // label in.
            const bool flat = button->features & QStyleOptionButton::Flat;
            if (button->state & State_On && !flat)
                label.palette.setColor(QPalette::ButtonText, label.palette.color(QPalette::HighlightedText));
            else if (widget && widget->foregroundRole() != QPalette::ButtonText)
                label.palette.setColor(QPalette::ButtonText, label.palette.color(widget->foregroundRole()));
            // Comes after the palette changes, because the tint reads ButtonText from this copy.
            if (!label.icon.isNull())
                label.icon = tintedLike(label, painter);
            QProxyStyle::drawControl(element, &label, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

QSize ThemeStyle::sizeFromContents(
    ContentsType type, const QStyleOption* option, const QSize& size, const QWidget* widget) const
{
    // Null for other contents, which then keep the base style's size.
    const auto* button = type == CT_PushButton ? qstyleoption_cast<const QStyleOptionButton*>(option) : nullptr;
    // A flat button reads as a link: its label and a little room, not the width of a bordered button.
    if (button && (button->features & QStyleOptionButton::Flat))
        return size + QSize(2 * flatPadding.width(), 2 * flatPadding.height());
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (button) {
        // An icon alone gets no extra width; the least height below holds with or without text.
        if (!button->text.isEmpty())
            s.rwidth() += 2 * buttonPadding;
        s.setHeight(std::max(s.height(), buttonHeight));
    }
    return s;
}

int ThemeStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    // One size for all four keeps check boxes and radio buttons square and equal, so that labels
    // beside them line up.
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return indicatorSize;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int ThemeStyle::styleHint(
    StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returned) const
{
    // Some desktops give OK a heavy return arrow, which outweighs the word beside it.
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returned);
}

} // namespace brevanto
