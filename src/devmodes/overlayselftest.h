#pragma once

#include "core/task.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace brevanto {

class Defaults;
class Scheduler;

// Draws the bubble through a fixed sequence of looks into PNG files and describes each button row: the
// translucent card on light and dark over a dark and a white backdrop, then for the paper and the glass
// surface a growing text, a flip of the panel's own look, the selection bar and a hide-and-show cycle.
namespace OverlaySelfTest {

struct Environment {
    Scheduler& scheduler;
    const Defaults& defaults; // what the panels read (the glass consent)
    // The application's look: light (false), dark (true) or, with nothing, the system's.
    std::function<void(std::optional<bool> dark)> setAppearance;
    std::function<void(QString)> print; // one line of standard output
    std::function<void(QString)> printError; // one line of standard error
};

// Runs the whole sequence: one line per picture, then the closing line and finished(0) when every picture was
// written, else finished(1) with each missing picture named on standard error. Nothing stops the sequence once
// it started; a folder that is not there, or cannot be written in, stops it before the first picture with one
// line on standard error and finished(1).
Task run(Environment env, QString folder, std::function<void(int)> finished);

} // namespace OverlaySelfTest

} // namespace brevanto
