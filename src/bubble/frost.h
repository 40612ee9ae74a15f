#pragma once

#include <QColor>
#include <QList>

#include <optional>

class QWidget;

namespace brevanto::bubble {

// The bubble's colours.
namespace Frost {
inline constexpr double radius = 18;
QColor fill(bool dark, bool seeThrough);
QColor edge(bool dark);
QColor ring(bool dark);
QColor caption(bool dark);
QColor pill(bool dark);
std::optional<QColor> pillRing(bool dark);
double aiAlpha(bool dark);
QColor aiEdge(bool dark);
QList<QColor> aiColors();
} // namespace Frost

// Whether the bubble window that holds w is drawn dark (set by the panel at every show).
bool isDark(const QWidget* w);

} // namespace brevanto::bubble
