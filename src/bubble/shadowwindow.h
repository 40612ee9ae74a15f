#pragma once

#include <QImage>
#include <QRasterWindow>

namespace brevanto::bubble {

// The click-through window under the panel that draws the card's soft shadow. A plain window rather than a
// widget: it moves with the card on every frame of a move, and a plain window's move is only a move (no
// widget bookkeeping, no query of the window manager's frame, no accessibility notice).
class ShadowWindow final : public QRasterWindow {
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
