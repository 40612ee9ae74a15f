#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPixmap>

#include <functional>
#include <optional>

namespace brevanto::bubble {

class PillButton final : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { Tab, Primary, Secondary, AI, Icon };
    struct Style {
        Kind kind = Kind::Secondary;
        bool selected = false; // tabs only
    };
    PillButton(const QString& title, const std::optional<QString>& symbol, Style style, std::function<void()> handler,
        QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
    [[nodiscard]] Style style() const { return m_style; }
    [[nodiscard]] bool hasImage() const { return !m_image.isNull(); }
    // The fill drawn under the title, after the pressed factor (invalid for none).
    [[nodiscard]] QColor fillColor() const;
    [[nodiscard]] QColor titleColor() const;
    // The image tinted with the AI gradient over its own pixels.
    static QImage gradientImage(const QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // What the button's picture depends on besides its title, symbol and style, which it keeps.
    struct Look {
        QSize size;
        qreal pixelRatio = 1;
        bool down = false;
        bool dark = false;
        QString title;
        friend bool operator==(const Look&, const Look&) = default;
    };
    void fire();
    void paintPill(QPainter& p, const Look& look) const;
    [[nodiscard]] QFont titleFont() const;
    Style m_style;
    // The last picture painted and what it shows: a card is painted several times as it appears (its window's
    // first showing, the picture its cross-fade starts from, its dimming), the button unchanged.
    QPixmap m_picture;
    Look m_pictureLook;
    QString m_symbol;
    QImage m_image; // black shape, tinted when drawn
    std::function<void()> m_handler;
};

} // namespace brevanto::bubble
