#pragma once

#include "core/scheduler.h"

#include <QFont>
#include <QPainterPath>
#include <QWidget>

namespace brevanto {
class MotionPreference;
}

namespace brevanto::bubble {

// The shimmering gradient text over two skeleton bars that stands in for the text while a card waits.
class AILoadingView final : public QWidget {
    Q_OBJECT
public:
    AILoadingView(const QString& text, Scheduler& scheduler, const MotionPreference* motion, QWidget* parent);
    ~AILoadingView() override;
    static constexpr int height = 58;
    // Re-reads Reduce Motion and starts the slides from the beginning (or stands them still).
    void relayout();
    [[nodiscard]] bool isAnimating() const { return m_timer != 0; }
    [[nodiscard]] QRectF textStrip() const;
    [[nodiscard]] QRectF bar(int index) const;
    // How far each gradient has slid now (0 to 1 of its period).
    [[nodiscard]] double phase(Duration period) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_text;
    Scheduler& m_scheduler;
    const MotionPreference* m_motion;
    QFont m_font;
    QPainterPath m_textPath;
    Duration m_start { 0 };
    TimerId m_timer = 0;
};

} // namespace brevanto::bubble
