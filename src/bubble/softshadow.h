#pragma once

#include <QImage>
#include <QSize>

namespace brevanto::bubble {

// The card's soft shadow: a blurred, slightly lowered copy of the card's outline around a card that stands
// `margin` pixels inside a picture of `size`. The card's own area stays clear.
class SoftShadow final {
public:
    static constexpr int margin = 48;
    [[nodiscard]] static QImage render(QSize size, bool dark);

    // The picture for this size and look, drawn again only when one of them changed.
    [[nodiscard]] const QImage& picture(QSize size, bool dark);

private:
    QImage m_cache;
    QSize m_cacheSize;
    bool m_cacheDark = false;
};

} // namespace brevanto::bubble
