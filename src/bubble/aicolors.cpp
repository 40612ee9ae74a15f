#include "bubble/aicolors.h"

#include "platform/motion.h"
#include "ui/theme.h"

namespace brevanto {

QList<QColor> AIColors::gradientColors()
{
    QList<QColor> out;
    for (auto v : hexes)
        out.append(Theme::hex(v));
    return out;
}

bool AIColors::reduceMotion(const MotionPreference* source)
{
    return source && source->reduceMotion();
}

} // namespace brevanto
