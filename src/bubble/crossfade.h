#pragma once

#include <QPixmap>
#include <QWidget>

namespace brevanto::bubble {

// A picture of the previous card laid over the new one while it fades out.
class CrossFade final : public QWidget {
    Q_OBJECT
public:
    CrossFade(QPixmap picture, QWidget* parent);
    double opacity = 1;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_picture;
};

} // namespace brevanto::bubble
