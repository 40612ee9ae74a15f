#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace brevanto {

class OverlayPanel;

// Drawing windows into PNG files for the developer modes. Widgets are drawn with QWidget::render, so
// nothing has to be on a screen (the offscreen platform works too).
namespace Pictures {

// The widget and its children at `scale` device pixels per point, over `background` (transparent: none).
[[nodiscard]] QImage render(QWidget* widget, qreal scale, const QColor& background = Qt::transparent);
// The bubble's card as the user sees it: its surface and content, over the backdrop.
[[nodiscard]] QImage renderPanel(const OverlayPanel& panel, qreal scale, const QColor& background = Qt::transparent);
// Writes the image as PNG to `name` + ".png" in the folder (which is not made); true when written.
bool write(const QImage& image, const QString& folder, const QString& name);
// Why the pictures cannot go into the folder (not a folder that is there, or not one to write in), as the line
// for standard error; nothing when they can.
[[nodiscard]] std::optional<QString> folderProblem(const QString& folder);

// The bubble's action row, one item per button in order: the title ("⋯" for the untitled More button) and
// "[<w>x<h> contents:<draws an icon> sublayers:<child widgets>]". Empty when the card has no row.
[[nodiscard]] QString describeButtonRow(const OverlayPanel& panel);

// Records which of the expected pictures could not be written; the mode's verdict.
class Ledger {
public:
    void note(const QString& path, bool written)
    {
        if (!written)
            m_missing << path;
    }
    [[nodiscard]] const QStringList& missing() const { return m_missing; }
    // Names each missing picture on standard error; 1 when one is missing, else 0.
    [[nodiscard]] int verdict(const std::function<void(QString)>& printError) const;

private:
    QStringList m_missing;
};

} // namespace Pictures

} // namespace brevanto
