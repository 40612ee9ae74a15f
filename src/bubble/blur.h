#pragma once

#include <QImage>

namespace brevanto::bubble {

// Blurs an ARGB32-premultiplied image in place (three box passes approximate a Gaussian).
void blurImage(QImage& image, double radius);
// The half-width in pixels of the box passes that blurImage makes for this radius on an image of this pixel
// ratio (0: none): two radii with the same passes blur alike.
[[nodiscard]] int blurPassRadius(double radius, qreal devicePixelRatio);

} // namespace brevanto::bubble
