#pragma once

#include <QWidget>

namespace brevanto::bubble {

// The panel's own window: frameless, always on top, and never taking the keyboard.
class PanelWindow final : public QWidget {
    Q_OBJECT
public:
    PanelWindow();
    // useFlag: Qt's own switch sets the input region too, to the window's size at that moment; where the
    // panel sets the region itself the flag stays off, so that Qt never puts back a stale one.
    void setClickThrough(bool on, bool useFlag);
};

} // namespace brevanto::bubble
