#pragma once

#include <QImage>

namespace brevanto::bubble {

// Blurs an ARGB32-premultiplied image in place (three box passes approximate a Gaussian).
void blurImage(QImage& image, double radius);

} // namespace brevanto::bubble
