#include "ui/focusring.h"

#include "ui/theme.h"
#include "ui/themestyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCommonStyle>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <cmath>

namespace brevanto::FocusRing {

namespace {

const char* const radiusProperty = "brevantoFocusRingRadius";
const char* const insetProperty = "brevantoFocusRingInset";

// How far the frame reaches past the control: the gap, the ring and a pixel for its smoothed edge.
const int margin = int(std::ceil(gap + width)) + 1;

// What the frame asks its style: that it lies above everything (in the window, or in the scroll area's viewport
// that holds the control) and how far past the control it reaches.
class FrameStyle final : public QCommonStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_FocusFrameHMargin || metric == PM_FocusFrameVMargin)
            return margin;
        return QCommonStyle::pixelMetric(metric, option, widget);
    }
    int styleHint(
        StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returned) const override
    {
        if (hint == SH_FocusFrame_AboveWidget)
            return 1;
        if (hint == SH_FocusFrame_Mask) // no mask: the ring may lie inside the control's rectangle
            return 0;
        return QCommonStyle::styleHint(hint, option, widget, returned);
    }
};

struct Shape {
    QRectF rect;
    qreal radius;
};

Shape shapeOf(const QWidget* widget)
{
    const QVariant radius = widget->property(radiusProperty);
    if (!radius.isValid()) {
        const bool button = qobject_cast<const QPushButton*>(widget);
        return { QRectF(widget->rect()), button ? qreal(ThemeStyle::buttonRadius) : 4.0 };
    }
    const auto inset = widget->property(insetProperty).value<QMargins>();
    return { QRectF(widget->rect().marginsRemoved(inset)), radius.toReal() };
}

// The frame around the focused control. It follows the control's moves and those of its parents itself.
class Frame final : public QFocusFrame {
public:
    explicit Frame(QWidget* parent) : QFocusFrame(parent)
    {
        static auto* const frameStyle = new FrameStyle;
        setStyle(frameStyle);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QWidget* target = widget();
        if (!shown(target))
            return;
        const Shape shape = shapeOf(target);
        QPainter p(this);
        draw(p, shape.rect.translated(margin, margin), shape.radius, Theme::isDark());
    }
};

// Whether the frame goes around the widget: a control in a window, not in a popup (a menu or a list that drops
// down marks its own row), and not an item view, which rings its current row.
bool framed(const QWidget* widget)
{
    return widget && !widget->isWindow() && widget->window()->windowType() != Qt::Popup
        && !qobject_cast<const QAbstractItemView*>(widget) && !qobject_cast<const QFocusFrame*>(widget);
}

bool pressesButton(const QEvent* event)
{
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

class Follower final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::FocusIn:
            switch (static_cast<QFocusEvent*>(event)->reason()) {
            case Qt::MouseFocusReason:
                widget->window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
                break;
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason:
                widget->window()->setAttribute(Qt::WA_KeyboardFocusChange, true);
                break;
            default: // a window or popup coming back keeps what its focus had
                break;
            }
            surround(widget);
            break;
        case QEvent::FocusOut:
            if (m_frame && m_frame->widget() == widget)
                m_frame->update();
            break;
        case QEvent::KeyPress:
            // Any other key says the keyboard is in use: the focused control shows where it is.
            if (QWidget* window = widget->window();
                !pressesButton(event) && !window->testAttribute(Qt::WA_KeyboardFocusChange)) {
                window->setAttribute(Qt::WA_KeyboardFocusChange, true);
                if (QWidget* focused = window->focusWidget()) {
                    focused->update();
                    if (auto* area = qobject_cast<QAbstractScrollArea*>(focused)) // a list rings its row
                        area->viewport()->update();
                }
                if (m_frame)
                    m_frame->update();
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    void surround(QWidget* widget)
    {
        if (!framed(widget)) {
            if (m_frame)
                m_frame->setWidget(nullptr);
            return;
        }
        if (!m_frame)
            m_frame = new Frame(widget->window());
        m_frame->setWidget(widget);
        m_frame->update();
    }

    // One frame for the application: it moves to the window that has the focus. It is a child of a window (never
    // a window of its own), so it goes with the last window that held it and is made again when needed.
    QPointer<Frame> m_frame;
};

} // namespace

void follow()
{
    static QPointer<Follower> follower;
    if (follower || !qApp)
        return;
    follower = new Follower(qApp);
    qApp->installEventFilter(follower);
}

bool shown(const QWidget* widget)
{
    follow();
    return widget && widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

QColor colour(bool dark)
{
    // Navy on the light variant, a pale blue on the dark one: past 3:1 against the accent on either side, and far
    // past it against paper and cards.
    return Theme::hex(dark ? 0xDCE7FF : 0x0A2258);
}

void draw(QPainter& painter, const QRectF& shape, qreal radius, bool dark)
{
    const qreal out = gap + width / 2;
    const qreal corner = std::clamp(radius, 0.0, std::min(shape.width(), shape.height()) / 2) + out;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour(dark), width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(shape.adjusted(-out, -out, out, out), corner, corner);
    painter.restore();
}

void drawWithin(QPainter& painter, const QRectF& area, qreal radius, bool dark)
{
    const qreal in = gap + width;
    draw(painter, area.adjusted(in, in, -in, -in), radius - in, dark);
}

void setShape(QWidget* widget, qreal radius, QMargins inset)
{
    follow();
    widget->setProperty(radiusProperty, radius);
    widget->setProperty(insetProperty, QVariant::fromValue(inset));
}

} // namespace brevanto::FocusRing
