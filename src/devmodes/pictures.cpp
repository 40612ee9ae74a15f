/*
 * Draws widgets into images, saves them as PNG and sums up the result as an exit status. Failure
 * travels as a null image: render returns one, write turns it into false, and the ledger turns
 * that into a missing path and status 1.
 */
#include "devmodes/pictures.h"

#include "bubble/overlaypanel.h"
#include "bubble/pillbutton.h"
#include "devmodes/texts.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

namespace brevanto::Pictures {

QImage render(QWidget* widget, qreal scale, const QColor& background)
{
    if (!widget)
        return {};
    const QSize points = widget->size();
    // The casts cut off fractions: 101 x 33 points at scale 1.5 give 151 x 49 pixels. A widget
    // without area gives a null image, caught below.
    QImage image(int(points.width() * scale), int(points.height() * scale), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // Set before drawing so that the painter works in points; otherwise at scale 2 the widget
    // would cover only the top left quarter.
    image.setDevicePixelRatio(scale);
    image.fill(background);
    // Only the children and the widget's own painting: a translucent window must not fill its background.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QImage renderPanel(const OverlayPanel& panel, qreal scale, const QColor& background)
{
    QWidget* content = panel.content();
    if (!content)
        return {};
    // The card is the window's surface with the content inside it; both have the content's size.
    return render(panel.window(), scale, background);
}

bool write(const QImage& image, const QString& folder, const QString& name)
{
    if (image.isNull())
        return false;
    return image.save(QDir(folder).filePath(name + QStringLiteral(".png")), "PNG");
}

std::optional<QString> folderProblem(const QString& folder)
{
    const QFileInfo info(folder);
    // A path that does not exist also fails isDir, so it gets this line too.
    if (!info.isDir())
        return DevModeTexts::noFolder(folder);
    if (!info.isWritable())
        return DevModeTexts::folderNotWritable(folder);
    return std::nullopt;
}

QString describeButtonRow(const OverlayPanel& panel)
{
    QWidget* row = panel.buttonRow();
    if (!row || row->isHidden())
        return {};
    QList<QWidget*> items;
    for (QObject* child : row->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !w->isHidden())
            items << w;
    }
    // The order of children() need not be the order on screen, so the buttons are sorted by their
    // left edge.
    std::stable_sort(items.begin(), items.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    QStringList parts;
    for (QWidget* w : items) {
        // Stays "?" for a visible child that is not a PillButton, so the row still shows that
        // something is there.
        QString title = QStringLiteral("?");
        bool icon = false;
        if (auto* button = qobject_cast<bubble::PillButton*>(w)) {
            title = button->text().isEmpty() ? QStringLiteral("⋯") : button->text();
            icon = button->hasImage();
        }
        const auto sublayers = w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size();
        // A button 80 by 28 with an icon and no child widgets reads "Copy[80x28 contents:true
        // sublayers:0]".
        parts << QStringLiteral("%1[%2x%3 contents:%4 sublayers:%5]")
                     .arg(title)
                     .arg(w->width())
                     .arg(w->height())
                     .arg(icon ? QStringLiteral("true") : QStringLiteral("false"))
                     .arg(sublayers);
    }
    return parts.join(u' ');
}

int Ledger::verdict(const std::function<void(QString)>& printError) const
{
    for (const QString& path : m_missing)
        printError(DevModeTexts::notWritten(path));
    return m_missing.isEmpty() ? 0 : 1;
}

} // namespace brevanto::Pictures
