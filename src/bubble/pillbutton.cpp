/*
 * Draws a capsule button in one of several kinds and runs its handler when clicked. Size, font and
 * colours are all derived from the style, and the same title font serves both measuring and
 * drawing, so the text fits the size the button gives itself. Painting goes through a cached
 * picture that is redrawn when the size, pixel ratio, pressed state, darkness or text differs from
 * the last one, or after a font, style or palette change has dropped it.
 */
#include "bubble/pillbutton.h"

#include "bubble/frost.h"
#include "bubble/texts.h"
#include "core/log.h"
#include "ui/focusring.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace brevanto::bubble {

namespace {

// What a selected tab's title sits on: its accent tint laid over the card's paper.
QColor tabGround(bool dark)
{
    // Uses the same 0.16 as the fill of an unpressed selected tab, mixed here into one opaque
    // colour so that the title's contrast can be judged against it. A tint channel of 100 over a
    // paper channel of 250 gives 16 + 210 = 226.
    const QColor tint = Theme::accent(dark), paper = Frost::fill(dark, false);
    constexpr float a = 0.16f;
    return QColor::fromRgbF(tint.redF() * a + paper.redF() * (1 - a), tint.greenF() * a + paper.greenF() * (1 - a),
        tint.blueF() * a + paper.blueF() * (1 - a));
}

} // namespace

PillButton::PillButton(const QString& title, const std::optional<QString>& symbol, Style style,
    std::function<void()> handler, QWidget* parent)
    : QAbstractButton(parent), m_style(style), m_handler(std::move(handler))
{
    setText(title);
    setFocusPolicy(Qt::NoFocus);
    FocusRing::setShape(this, 1000); // a capsule
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    // The title and image have to be in place before the resize below, because the size hint
    // depends on both.
    if (symbol) {
        m_symbol = *symbol;
        m_image = ui::Icons::image(*symbol, 14, 2.0);
    }
    setFont(titleFont());
    resize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, &PillButton::fire);
}

QFont PillButton::titleFont() const
{
    // Starts from the widget's current font, so the family is inherited and only size and weight
    // are set here.
    QFont f = font();
    const bool tab = m_style.kind == Kind::Tab;
    f.setPixelSize(tab ? 12 : 13);
    if (tab)
        f.setWeight(m_style.selected ? QFont::DemiBold : QFont::Medium);
    else
        f.setWeight(m_style.kind == Kind::Primary ? QFont::DemiBold : QFont::Medium);
    return f;
}

// Icons and image-only buttons have fixed sizes; the rest grow with their content. A secondary
// button with an image and a title 40.3 wide needs 40.3 + 14 + 4 = 58.3, rounded up to 59, and
// becomes 83 x 30; a tab with the same content becomes 77 x 26.
QSize PillButton::sizeHint() const
{
    if (m_style.kind == Kind::Icon)
        return { 24, 24 };
    const QFontMetricsF fm(titleFont());
    const bool hasTitle = !text().isEmpty();
    if (!hasTitle && hasImage())
        return { 34, 30 };
    double w = hasTitle ? fm.horizontalAdvance(text()) : 0;
    if (hasImage())
        w += 14 + (hasTitle ? 4 : 0);
    const int base = int(std::ceil(w));
    if (m_style.kind == Kind::Tab)
        return { base + 18, 26 };
    return { base + 24, 30 };
}

QColor PillButton::titleColor() const
{
    const bool dark = isDark(this);
    switch (m_style.kind) {
    case Kind::Tab:
        if (!m_style.selected)
            return Theme::muted(dark);
        // The accent text on the tab's accent tint over the card: the same hue, as dark or light as it must be
        // to read there.
        return Theme::readableOn(Theme::accentText(dark), { tabGround(dark) });
    case Kind::Primary:
        return Qt::white;
    case Kind::Icon:
        return Theme::muted(dark);
    case Kind::Secondary:
    case Kind::AI:
        return Theme::ink(dark);
    }
    return Theme::ink(dark);
}

// Pressing multiplies the alpha by 0.7 instead of choosing another colour, so a selected tab drops
// from 0.16 to 0.112. An unselected tab returns an invalid colour, which the painting code takes
// as no fill at all.
QColor PillButton::fillColor() const
{
    const bool dark = isDark(this);
    const double pressed = isDown() ? 0.7 : 1.0;
    QColor c;
    switch (m_style.kind) {
    case Kind::Tab:
        if (!m_style.selected)
            return {};
        c = Theme::accent(dark);
        c.setAlphaF(float(0.16 * pressed));
        return c;
    case Kind::Primary:
        c = Theme::accent(dark);
        c.setAlphaF(float(pressed));
        return c;
    case Kind::Secondary:
    case Kind::AI:
    case Kind::Icon:
        c = Frost::pill(dark);
        c.setAlphaF(float(c.alphaF() * pressed));
        return c;
    }
    return c;
}

QImage PillButton::gradientImage(const QImage& image)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto colors = Frost::aiColors();
    // With fewer than two colours the image stays as it is; a single one would also make the stop
    // positions below divide by zero.
    if (colors.size() < 2)
        return out;
    QPainter p(&out);
    // Replaces the image's colours but keeps its alpha, so the gradient shows only within the
    // symbol's own shape.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    const QRectF r(0, 0, out.width(), out.height());
    QLinearGradient g(r.bottomLeft(), r.topRight()); // 45 degrees
    for (int i = 0; i < colors.size(); ++i)
        g.setColorAt(double(i) / (colors.size() - 1), colors[i]);
    p.fillRect(r, g);
    return out;
}

void PillButton::paintEvent(QPaintEvent*)
{
    // Gathers the state the cached picture depends on. A new field that changes the drawing has to
    // go in here or drop the picture in changeEvent, otherwise an outdated picture stays on
    // screen.
    const Look look { size(), devicePixelRatioF(), isDown(), isDark(this), text() };
    if (m_picture.isNull() || !(look == m_pictureLook)) {
        // Allocated in device pixels but painted in logical ones: an 83 x 30 button at ratio 2
        // gets a 166 x 60 picture.
        m_picture = QPixmap(look.size * look.pixelRatio);
        m_picture.setDevicePixelRatio(look.pixelRatio);
        m_picture.fill(Qt::transparent);
        QPainter p(&m_picture);
        paintPill(p, look);
        m_pictureLook = look;
    }
    QPainter(this).drawPixmap(0, 0, m_picture);
}

// The colour helpers read the widget's live state rather than the look passed in. The two agree
// because paintEvent takes the look immediately before calling this.
void PillButton::paintPill(QPainter& p, const Look& look) const
{
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = look.dark;
    const double pressed = look.down ? 0.7 : 1.0;
    const QRectF bounds(QPointF(0, 0), QSizeF(look.size));
    // Inset by half the 0.5 ring's width, so the stroke centred on this path ends exactly at the
    // widget's border and is not cut off.
    const QRectF capsule = bounds.adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath path;
    path.addRoundedRect(capsule, bounds.height() / 2, bounds.height() / 2);

    if (const QColor fill = fillColor(); fill.isValid())
        p.fillPath(path, fill);
    if (m_style.kind == Kind::AI) {
        const auto colors = Frost::aiColors();
        if (colors.size() >= 2) {
            QLinearGradient g(bounds.topLeft(), bounds.topRight());
            for (int i = 0; i < colors.size(); ++i) {
                QColor c = colors[i];
                c.setAlphaF(float(Frost::aiAlpha(dark) * pressed));
                g.setColorAt(double(i) / (colors.size() - 1), c);
            }
            // Lies over the pill fill painted above, so the translucent gradient tints that fill
            // rather than the card.
            p.fillPath(path, g);
        }
        const QRectF edge = bounds.adjusted(0.75, 0.75, -0.75, -0.75);
        p.setPen(QPen(Frost::aiEdge(dark), 0.5));
        p.drawRoundedRect(edge, bounds.height() / 2 - 0.5, bounds.height() / 2 - 0.5);
    } else if (m_style.kind == Kind::Secondary || m_style.kind == Kind::Icon) {
        if (auto ring = Frost::pillRing(dark)) {
            p.setPen(QPen(*ring, 0.5));
            p.drawPath(path);
        }
    }
    // Title and image, centred, the image before the title.
    const QColor tint = titleColor();
    p.setFont(titleFont());
    const QFontMetricsF fm(titleFont());
    // The icon kind never draws its title, even when it has one; the text still serves as the
    // accessible name.
    const bool hasTitle = !text().isEmpty() && m_style.kind != Kind::Icon;
    const double imageW = hasImage() ? 14 : 0;
    const double gap = (hasImage() && hasTitle) ? 4 : 0;
    const double titleW = hasTitle ? fm.horizontalAdvance(text()) : 0;
    // Centres image, gap and title as one block. In the 83 wide button with a 40.3 title, x starts
    // at 12.35 and the title follows at 30.35.
    double x = (bounds.width() - imageW - gap - titleW) / 2;
    if (hasImage()) {
        const QImage img
            = m_style.kind == Kind::AI ? gradientImage(m_image) : ui::Icons::tinted(m_symbol, 14, tint, 2.0);
        p.drawImage(QRectF(x, (bounds.height() - 14) / 2, 14, 14), img);
        x += imageW + gap;
    }
    if (hasTitle) {
        p.setPen(tint);
        // The extra pixel of width is slack, so that rounding in the text layout cannot clip the
        // last glyph.
        p.drawText(QRectF(x, 0, titleW + 1, bounds.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

void PillButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // The font is not part of the look compared in paintEvent, so the picture has to be dropped
    // here for a new one to show.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_picture = {};
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        m_picture = {};
        update();
        Log::info(BubbleTexts::recolored(isDark(this)), true);
    }
}

void PillButton::fire()
{
    // A copy: the handler may show a new card, which retires this button.
    if (auto handler = m_handler)
        handler();
}

} // namespace brevanto::bubble
