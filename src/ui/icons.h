#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

namespace brevanto::ui {

// One table from the symbol names callers use to an icon: drawn for this project, or a name from the
// freedesktop icon theme.
namespace Icons {
// The symbol as a black-on-transparent image of px logical pixels; a null image for an unknown name.
QImage image(const QString& symbol, int px, qreal dpr = 1.0);
QImage tinted(const QString& symbol, int px, const QColor& color, qreal dpr = 1.0);
// The symbol as an icon in the palette's text colour of the moment it is drawn (its selected and disabled
// colours in those modes); a null icon for an unknown name.
QIcon icon(const QString& symbol);
bool known(const QString& symbol);
// Brevanto's own icon, drawn from its scalable artwork at the sizes windows and panels ask for.
QIcon appIcon();
} // namespace Icons

} // namespace brevanto::ui
