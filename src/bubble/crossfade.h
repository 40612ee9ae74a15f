#pragma once

#include <QPixmap>
#include <QWidget>

namespace brevanto::bubble {

// The card while its content changes: a finished picture of the new card under a picture of the old one,
// which fades out. Each frame blends the two pictures; nothing beneath is laid out or painted again.
class CrossFade final : public QWidget {
    Q_OBJECT
public:
    CrossFade(QPixmap before, QPixmap after, QWidget* parent);
    // How much of the old card shows: 1 at the start, 0 at the end.
    void setOpacity(double opacity);
    [[nodiscard]] double opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_before;
    QPixmap m_after;
    double m_opacity = 1;
};

} // namespace brevanto::bubble
