#include "bubble/frost.h"

#include "bubble/aicolors.h"

#include <QWidget>

namespace brevanto::bubble {

namespace {
QColor rgba(int r, int g, int b, double a)
{
    QColor c(r, g, b);
    c.setAlphaF(float(a));
    return c;
}
} // namespace

QColor Frost::fill(bool dark, bool seeThrough)
{
    if (dark)
        return rgba(28, 28, 30, seeThrough ? 0.64 : 0.97);
    return rgba(248, 248, 250, seeThrough ? 0.6 : 0.97);
}
QColor Frost::edge(bool dark)
{
    return rgba(255, 255, 255, dark ? 0.14 : 0.6);
}
QColor Frost::ring(bool dark)
{
    return rgba(0, 0, 0, dark ? 0.5 : 0.14);
}
QColor Frost::caption(bool dark)
{
    return dark ? rgba(235, 235, 245, 0.6) : rgba(60, 60, 67, 0.72);
}
QColor Frost::pill(bool dark)
{
    return rgba(255, 255, 255, dark ? 0.12 : 0.55);
}
std::optional<QColor> Frost::pillRing(bool dark)
{
    if (dark)
        return std::nullopt;
    return rgba(0, 0, 0, 0.1);
}
double Frost::aiAlpha(bool dark)
{
    return dark ? 0.3 : 0.22;
}
QColor Frost::aiEdge(bool dark)
{
    return dark ? rgba(190, 140, 255, 0.4) : rgba(163, 91, 255, 0.35);
}
QList<QColor> Frost::aiColors()
{
    auto colors = AIColors::gradientColors();
    if (!colors.isEmpty())
        colors.removeLast();
    return colors;
}

bool isDark(const QWidget* w)
{
    return w && w->window()->property("brevantoDark").toBool();
}

} // namespace brevanto::bubble
