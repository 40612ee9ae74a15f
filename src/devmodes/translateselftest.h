#pragma once

#include "core/task.h"

#include <QList>
#include <QString>

#include <functional>

namespace brevanto {

class Scheduler;
class Translator;

// Times four sample translations on one translator and gives the verdict as an exit status.
namespace TranslateSelfTest {

struct Case {
    QString text;
    QString from;
    QString to;
};
// The samples, in the order they run.
[[nodiscard]] const QList<Case>& cases();

// Prints the path line, one line per case and the summary, then calls finished with 1 when a case failed,
// else 0. Every outcome but a translation fails its case, on a line that names the outcome (a pair that needs
// its packages, one that nothing on this system serves, a failure, the same language). Times are whole
// milliseconds on the scheduler's clock, cut, not rounded.
Task run(Translator& translator, Scheduler& scheduler, bool windowPathForced, std::function<void(QString)> print,
    std::function<void(int)> finished);

} // namespace TranslateSelfTest

} // namespace brevanto
