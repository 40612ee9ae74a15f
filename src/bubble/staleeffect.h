#pragma once

#include <QGraphicsEffect>
#include <QImage>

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
    // The last card blurred and its blur: a repaint that renders the same card with the same blur passes draws
    // that blur again instead of making it anew. Let go once the card is fresh.
    QImage m_source;
    QImage m_blurred;
    int m_blurredPassRadius = -1;
};

} // namespace brevanto::bubble
