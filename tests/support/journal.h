#pragma once

#include <QString>
#include <QStringList>

namespace brevanto::test {

// The steps that several doubles took, in the order they took them, so that a test sees the order of calls
// across services. A double given a journal notes each of its calls there as well as in its own fields.
struct Journal {
    QStringList steps;
    void add(const QString& step) { steps << step; }
    [[nodiscard]] qsizetype indexOf(const QString& step) const { return steps.indexOf(step); }
};

// Notes a step where a double was given a journal; nothing otherwise.
inline void note(Journal* journal, const QString& step)
{
    if (journal)
        journal->add(step);
}

} // namespace brevanto::test
