#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

namespace brevanto::bubble {

// The opaque paper behind the card.
class PaperSurface final : public QWidget {
    Q_OBJECT
public:
    // seeThrough: the translucent fill even off glass (the developer test modes' preview).
    explicit PaperSurface(bool seeThrough, QWidget* parent = nullptr);
    [[nodiscard]] QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] static QPixmap render(QSize size, qreal dpr, bool dark, const QColor& fill, bool shaped);
    const bool m_seeThrough;
    QPixmap m_picture;
    QSize m_pictureSize;
    bool m_pictureDark = false;
    bool m_pictureShaped = false;
    QColor m_pictureFill;
};

} // namespace brevanto::bubble
