#pragma once

#include <QGraphicsEffect>
#include <QImage>
#include <QPixmap>

namespace brevanto::bubble {

// Dims and blurs the card while its text is stale.
class StaleEffect final : public QGraphicsEffect {
    Q_OBJECT
public:
    using QGraphicsEffect::QGraphicsEffect;
    void setValues(double radius, double opacity);
    [[nodiscard]] double radius() const { return m_radius; }
    [[nodiscard]] double opacity() const { return m_opacity; }

protected:
    void draw(QPainter* painter) override;
    QRectF boundingRectFor(const QRectF& rect) const override;

private:
    double m_radius = 0;
    double m_opacity = 1;
    // The last picture of the card, where it goes, and the card blurred: a frame that finds the card unchanged
    // draws that blur again instead of making it anew (at the same blur passes). Let go once the card is fresh.
    QPixmap m_picture;
    QPoint m_offset;
    QImage m_source;
    QImage m_blurred;
    int m_blurredPassRadius = -1;
};

} // namespace brevanto::bubble
