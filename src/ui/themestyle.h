#pragma once

#include <QProxyStyle>

namespace brevanto {

// The application's style: Fusion with the theme's controls. Push buttons are rounded, filled with their
// palette's button colour (card, or the accent for a main button) and edged in the border colour, with
// room around their label; a checked button takes the accent. A flat button is a link: as wide as its label.
// The keyboard's focus is drawn by FocusRing's frame around the control, not by the style.
// Check boxes and radio buttons are edged in the muted colour, so that they read on cards of either
// variant, and take the accent when on. A button's label is drawn in the widget's foreground role, and its
// icon, drawn in one colour, in the label's colour. A dialog's buttons carry their words alone, without the
// desktop's icons for them.
// Everything is resolved from the option's palette while painting, so a change of palette needs nothing
// more than a repaint.
class ThemeStyle final : public QProxyStyle {
public:
    ThemeStyle();

    [[nodiscard]] QPalette standardPalette() const override;
    void drawPrimitive(
        PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override;
    void drawControl(
        ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override;
    [[nodiscard]] QSize sizeFromContents(
        ContentsType type, const QStyleOption* option, const QSize& size, const QWidget* widget) const override;
    [[nodiscard]] int pixelMetric(
        PixelMetric metric, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;
    [[nodiscard]] int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
        QStyleHintReturn* returned = nullptr) const override;

    static constexpr int buttonRadius = 7;
    static constexpr int buttonHeight = 30;
    static constexpr int buttonPadding = 8; // on each side of the label, beyond Fusion's own margin
    static constexpr int indicatorSize = 16;
    static constexpr QSize flatPadding { 4, 2 };
};

} // namespace brevanto
