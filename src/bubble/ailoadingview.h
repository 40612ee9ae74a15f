#pragma once

#include "bubble/frameticker.h"
#include "bubble/palettepixels.h"
#include "core/scheduler.h"

#include <QFont>
#include <QImage>
#include <QWidget>

namespace brevanto {
class MotionPreference;
}

namespace brevanto::bubble {

// The shimmering gradient text over two skeleton bars that stands in for the text while a card waits.
class AILoadingView final : public QWidget {
    Q_OBJECT
public:
    AILoadingView(const QString& text, Scheduler& scheduler, FrameTicker& ticker, const MotionPreference* motion,
        QWidget* parent);
    ~AILoadingView() override;
    static constexpr int height = 58;
    // Re-reads Reduce Motion and starts the slides from the beginning (or stands them still).
    void relayout();
    [[nodiscard]] bool isAnimating() const { return m_step != 0; }
    [[nodiscard]] QRectF textStrip() const;
    [[nodiscard]] QRectF bar(int index) const;
    // How far each gradient has slid now (0 to 1 of its period).
    [[nodiscard]] double phase(Duration period) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void prepareShapes();
    QString m_text;
    Scheduler& m_scheduler;
    FrameTicker& m_ticker;
    const MotionPreference* m_motion;
    QFont m_font;
    double m_textWidth = 0;
    Duration m_start { 0 };
    FrameTicker::StepId m_step = 0;
    // The text's and the bars' pixels and the picture they are written into each frame, for the widget's
    // size and pixel ratio at the time they were made.
    PalettePixels m_textPixels;
    PalettePixels m_barPixels;
    QImage m_frame;
};

} // namespace brevanto::bubble
