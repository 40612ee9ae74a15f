#pragma once

#include <QColor>
#include <QWidget>

namespace brevanto::bubble {

// The opaque paper behind the card.
class PaperSurface final : public QWidget {
    Q_OBJECT
public:
    explicit PaperSurface(QWidget* parent = nullptr);
    [[nodiscard]] QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace brevanto::bubble
