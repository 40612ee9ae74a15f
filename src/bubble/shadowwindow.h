#pragma once

#include <QImage>
#include <QWidget>

namespace brevanto::bubble {

// The click-through window under the panel that draws the card's soft shadow.
class ShadowWindow final : public QWidget {
    Q_OBJECT
public:
    ShadowWindow();
    static constexpr int margin = 48;
    bool dark = false;
    [[nodiscard]] static QImage render(QSize size, bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_cache;
    QSize m_cacheSize;
    bool m_cacheDark = false;
};

} // namespace brevanto::bubble
