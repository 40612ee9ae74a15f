/*
 * Supplies the small widgets, colours and paint helpers that the guide's pages are put together
 * from. A colour travels as a Tint, a function from the dark flag to a colour, and the painted
 * widgets call it inside paintEvent, so a repaint picks up the current look. Wrapped labels get
 * their height from wrapAt() or setTitle(), which measure the text once for a given width.
 */
#include "onboarding/pieces.h"

#include "ui/icons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace brevanto::guide {

namespace {

QColor pair(std::uint32_t light, std::uint32_t dark, bool isDark)
{
    return Theme::hex(isDark ? dark : light);
}

} // namespace

Tint role(Theme::Role r)
{
    return [r](bool dark) { return Theme::color(r, dark); };
}
Tint green()
{
    return [](bool dark) { return pair(0x34C759, 0x30D158, dark); };
}
Tint orange()
{
    return [](bool dark) { return pair(0xFF9500, 0xFF9F0A, dark); };
}
Tint red()
{
    return [](bool dark) { return pair(0xFF3B30, 0xFF453A, dark); };
}
// Wraps another tint instead of a finished colour: asText(green()) called with false sends
// 0x34C759 through Theme::textColor for the light look.
Tint asText(Tint tint)
{
    return [tint = std::move(tint)](bool dark) { return Theme::textColor(tint(dark), dark); };
}

QFont typeface(qreal px, QFont::Weight weight)
{
    QFont f;
    // Qt takes whole pixels here, so 14.5 becomes 15; the rounded size must be above zero.
    f.setPixelSize(qRound(px));
    f.setWeight(weight);
    return f;
}

void setForeground(QWidget* widget, Tint tint)
{
    Theme::setForeground(widget, std::move(tint));
}

// The height is measured from the text and font set at this moment, so call it again after
// changing either one.
void wrapAt(QLabel* label, int width)
{
    label->setWordWrap(true);
    label->setFixedWidth(width);
    // A label's height for a width never comes out below its minimum height: without the reset a shorter text
    // would keep the height of a longer one.
    label->setMinimumHeight(0);
    label->setMinimumHeight(std::max(0, label->heightForWidth(width))); // -1 for an empty text
}

QLabel* label(const QString& text, qreal px, QFont::Weight weight, Tint tint, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(typeface(px, weight));
    setForeground(l, std::move(tint));
    return l;
}

SymbolView::SymbolView(QString symbol, int px, Tint tint, QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_px(px), m_tint(std::move(tint))
{
    setFixedSize(px, px);
}

void SymbolView::setSymbol(const QString& symbol, Tint tint)
{
    m_symbol = symbol;
    m_tint = std::move(tint);
    update();
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QImage img = ui::Icons::tinted(m_symbol, m_px, m_tint(Theme::isDark()), devicePixelRatioF());
    if (img.isNull())
        return;
    // The image is sized in device pixels: 32 pixels at a ratio of 2 are 16 logical ones, which
    // leaves an offset of 2 on each side in a widget 20 wide.
    const QSizeF size = QSizeF(img.size()) / img.devicePixelRatio();
    p.drawImage(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), img);
}

PageTitle::PageTitle(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent)
    , m_title(label(title, 28, QFont::Bold, role(Theme::Role::Ink), this))
    , m_subtitle(label(subtitle, 15, QFont::Normal, role(Theme::Role::Muted), this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    m_subtitle->setAlignment(Qt::AlignHCenter);
    m_subtitle->setWordWrap(true);
    // Wrapped labels take their height from their width, so both get a width of their own: the subtitle
    // at most 480, the title the whole head.
    wrapAt(m_subtitle, 480);
    // setTitle() measures the title at 480, so the head may not get narrower or the title could
    // need more lines than its reserved height. A wider head needs no more lines.
    setMinimumWidth(480);
    column->addWidget(m_title);
    column->addWidget(m_subtitle, 0, Qt::AlignHCenter);
    // The label already holds this text; the call is made for the height it reserves.
    setTitle(title);
}

void PageTitle::setTitle(const QString& title)
{
    m_title->setText(title);
    // Reset first: the height for a width never comes out below the minimum height already set.
    m_title->setMinimumHeight(0);
    m_title->setMinimumHeight(std::max(0, m_title->heightForWidth(480)));
}

IconTile::IconTile(QString symbol, Tint tint, int size, QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_tint(std::move(tint)), m_size(size)
{
    setFixedSize(size, size);
}

void IconTile::setSymbol(const QString& symbol, Tint tint)
{
    m_symbol = symbol;
    m_tint = std::move(tint);
    update();
}

void IconTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor base = m_tint(Theme::isDark());
    QLinearGradient fill(QPointF(0, 0), QPointF(0, m_size));
    fill.setColorAt(0, base.lighter(112));
    fill.setColorAt(1, base);
    // Corner and symbol scale with the tile: at size 64 the radius is 16.64 and the symbol is 29
    // pixels, drawn 17.5 from the left and top edges.
    const qreal radius = 0.26 * m_size;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, m_size, m_size), radius, radius);
    p.fillPath(shape, fill);
    const int px = qRound(0.45 * m_size);
    const QImage img = ui::Icons::tinted(m_symbol, px, Qt::white, devicePixelRatioF());
    if (!img.isNull())
        p.drawImage(QPointF((m_size - px) / 2.0, (m_size - px) / 2.0), img);
}

Bullet::Bullet(const QString& symbol, const QString& text, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* icon = new SymbolView(symbol, 16, role(Theme::Role::AccentText), this);
    // Overrides the 16 pixel square set by SymbolView's constructor. The symbol is still drawn at
    // 16, centred in the larger box.
    icon->setFixedSize(20, 20);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* words = label(text, 14, QFont::Normal, role(Theme::Role::Ink), this);
    words->setWordWrap(true);
    row->addWidget(words, 1, Qt::AlignVCenter);
}

void roundedFill(QPainter& p, const QRectF& rect, qreal radius, const QColor& color)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    p.fillPath(path, color);
}

// Paint the shadow before the shape it belongs to, because the layers also cover the rectangle
// itself.
void softShadow(QPainter& p, const QRectF& rect, qreal radius, qreal opacity, qreal blur, qreal dy)
{
    // A few widening layers, each a share of the opacity, stand in for a blur.
    const int steps = 4;
    // The widest layer comes first. With blur 16 and opacity 0.2 the layers reach 8, 6, 4 and 2
    // beyond the rectangle at alpha 0.05 each; where all four overlap they add up to about 0.19,
    // so the shadow darkens towards the shape. The radius grows by the same reach, which keeps the
    // corners parallel.
    for (int i = steps; i >= 1; --i) {
        const qreal grow = blur * i / steps;
        QColor c(0, 0, 0);
        c.setAlphaF(float(opacity / steps));
        roundedFill(p, rect.adjusted(-grow / 2, -grow / 2 + dy, grow / 2, grow / 2 + dy), radius + grow / 2, c);
    }
}

// The layout must not be null or already belong to a widget: the card takes ownership of it, and
// widgets added to it earlier become the card's children. Its margins are replaced by the padding.
QWidget* paperCard(QWidget* parent, int padding, QBoxLayout* layout)
{
    auto* card = new QWidget(parent);
    Theme::paperCard(card);
    card->setLayout(layout);
    layout->setContentsMargins(padding, padding, padding, padding);
    return card;
}

QBoxLayout* pageStack(QWidget* page, int spacing)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    // Aligning the column itself keeps it at its preferred height at the top, so spare page height
    // stays below it instead of spreading between the widgets.
    column->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return column;
}

void addCentred(QBoxLayout* layout, QWidget* widget)
{
    // With an alignment the widget keeps its preferred width; without one the layout would stretch
    // it across the column.
    layout->addWidget(widget, 0, Qt::AlignHCenter);
}

} // namespace brevanto::guide
