#include "ui/focusring.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QPointer>
#include <QWidget>

namespace brevanto::FocusRing {

namespace {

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
            break;
        case QEvent::KeyPress:
            // Any key says the keyboard is in use: the focused control shows where it is.
            if (QWidget* window = widget->window(); !window->testAttribute(Qt::WA_KeyboardFocusChange)) {
                window->setAttribute(Qt::WA_KeyboardFocusChange, true);
                if (QWidget* focused = window->focusWidget())
                    focused->update();
            }
            break;
        default:
            break;
        }
        return false;
    }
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

void draw(QPainter& painter, const QRectF& rect, qreal radius, const QPalette& palette)
{
    QColor ring = palette.color(QPalette::Highlight);
    ring.setAlphaF(0.7f);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ring, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    painter.restore();
}

void paint(QPainter& painter, const QWidget* widget, const QRectF& rect, qreal radius)
{
    if (shown(widget))
        draw(painter, rect, radius, widget->palette());
}

} // namespace brevanto::FocusRing
