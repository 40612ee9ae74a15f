#include "shell/trayicon.h"

#include "core/log.h"
#include "ui/menus.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCursor>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>

namespace brevanto {

TrayStatusItem::TrayStatusItem(const PanelColours* panel, QObject* parent) : QObject(parent), m_panel(panel)
{
    if (m_panel)
        m_panel->onChanged([this] {
            if (m_look)
                applyLook();
        });
}

TrayStatusItem::~TrayStatusItem() = default;

void TrayStatusItem::install(std::function<MenuModel()> menu)
{
    m_model = std::move(menu);
    m_menu = std::make_unique<QMenu>();
    connect(m_menu.get(), &QMenu::aboutToShow, this, &TrayStatusItem::rebuild);
    m_tray = std::make_unique<QSystemTrayIcon>(menuBarIcon(caretColour(), caretOutlined()));
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A click on the status item opens its menu, as the right button does.
        if (reason == QSystemTrayIcon::Trigger && m_menu && !m_menu->isVisible())
            m_menu->popup(QCursor::pos());
    });
    rebuild();
    m_tray->show();
    if (QSystemTrayIcon::isSystemTrayAvailable())
        Log::info(QStringLiteral("status item: shown in the system tray"));
    else
        Log::info(QStringLiteral("status item: no system tray in this session"));
}

void TrayStatusItem::rebuild()
{
    if (m_menu && m_model)
        populateMenu(*m_menu, m_model());
}

bool TrayStatusItem::isInTray() const
{
    return m_tray && QSystemTrayIcon::isSystemTrayAvailable();
}

QColor TrayStatusItem::caretColour() const
{
    const std::optional<QColor> panel = m_panel ? m_panel->foreground() : std::nullopt;
    return panel.value_or(neutralCaret);
}

bool TrayStatusItem::caretOutlined() const
{
    return !(m_panel && m_panel->isPanelsOwn());
}

void TrayStatusItem::setLook(bool trusted, bool dimmed, const QString& toolTip)
{
    if (!m_tray)
        return;
    m_look = Look { trusted, dimmed, toolTip };
    applyLook();
    rebuild();
}

void TrayStatusItem::applyLook()
{
    const auto [trusted, dimmed, toolTip] = *m_look;
    QIcon base = trusted ? menuBarIcon(caretColour(), caretOutlined())
                         : QIcon::fromTheme(QStringLiteral("dialog-warning"),
                             QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
    if (dimmed) {
        // Tray hosts show only the normal mode of an icon, so the dimmed look is painted in.
        QIcon look;
        for (int size : { 16, 22, 24, 32, 48 }) {
            QPixmap faded(size, size);
            faded.fill(Qt::transparent);
            QPainter p(&faded);
            p.setOpacity(0.4);
            p.drawPixmap(0, 0, base.pixmap(QSize(size, size)));
            p.end();
            look.addPixmap(faded);
        }
        base = look;
    }
    m_tray->setIcon(base);
    m_tray->setToolTip(toolTip);
}

// Four points joined by quadratic curves whose control point is the centre, written as cubics.
QPainterPath TrayStatusItem::spark(QPointF c, double r)
{
    const QPointF pts[4] = { { c.x(), c.y() + r }, { c.x() + r, c.y() }, { c.x(), c.y() - r }, { c.x() - r, c.y() } };
    QPainterPath path(pts[0]);
    for (int i = 0; i < 4; ++i) {
        const QPointF from = pts[i];
        const QPointF to = pts[(i + 1) % 4];
        path.cubicTo(from + (c - from) * (2.0 / 3.0), to + (c - to) * (2.0 / 3.0), to);
    }
    path.closeSubpath();
    return path;
}

QIcon TrayStatusItem::menuBarIcon(const QColor& caretColor, bool outlined)
{
    static QHash<quint64, QIcon> drawn;
    const quint64 key = (quint64(caretColor.rgba()) << 1) | (outlined ? 1 : 0);
    if (const auto it = drawn.constFind(key); it != drawn.constEnd())
        return *it;
    const QColor outline = caretColor.lightnessF() > 0.5 ? QColor(0x1C, 0x1C, 0x1E) : QColor(0xF2, 0xF2, 0xF2);
    QIcon out;
    for (int scale : { 1, 2, 3 }) {
        QPixmap pixmap(QSize(18, 16) * scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // The drawing uses y upwards from the bottom left, so turn the painter over once.
        p.scale(scale, -scale);
        p.translate(0, -16);
        p.setPen(Qt::NoPen);
        const QRectF caret(3.0, 0.8, 2.3, 14.4);
        if (outlined) {
            p.setBrush(outline);
            p.drawRoundedRect(caret.adjusted(-1, -0.8, 1, 0.8), 2.15, 2.15);
        }
        p.setBrush(caretColor);
        p.drawRoundedRect(caret, 1.15, 1.15);
        QPainterPath sparks = spark({ 11.2, 10.4 }, 4.9);
        sparks.addPath(spark({ 14.6, 3.6 }, 2.3));
        // One gradient at 45 degrees across both sparks; without one the sparks are left out.
        if (Theme::aiStops().size() >= 2)
            p.fillPath(sparks, Theme::aiDiagonal(sparks.boundingRect()));
        p.end();
        out.addPixmap(pixmap);
    }
    drawn.insert(key, out);
    return out;
}

} // namespace brevanto
