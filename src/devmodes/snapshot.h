#pragma once

#include "core/task.h"
#include "history/historyentry.h"

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace brevanto {

class Defaults;
class Scheduler;

// Renders, from fixed sample data and with nothing on screen, the bubble in five states on both surfaces
// and in both looks, the welcome guide's pages and three dashboard pages in dark and light, into PNG files.
namespace Snapshot {

// The 34 sample records, newest first, the newest dated `now`.
[[nodiscard]] QList<HistoryEntry> sampleHistory(const QDateTime& now);
// The icons of the sample records' applications, drawn, so that the pictures do not depend on what is
// installed.
[[nodiscard]] QIcon sampleAppIcon(const QString& desktopID);
// Writes a desktop entry (name and drawn icon) for every sample application into the folder, so that pages
// that look applications up by their desktop entries show the sample names and icons.
void writeSampleDesktopEntries(const QString& folder);

struct Environment {
    Scheduler& scheduler;
    const Defaults& defaults; // what the bubble panels read
    // The application's look: light (false), dark (true) or, with nothing, the system's.
    std::function<void(std::optional<bool> dark)> setAppearance;
    // The system's languages, put into the language menus before any page is built.
    std::function<void()> loadLanguages;
    // The guide's page of a step (0 to 8), built in the look that is set; unset: no guide pictures.
    std::function<std::unique_ptr<QWidget>(int step)> guidePage;
    // The dashboard sections drawn (raw values, of "overview", "history", "apps"), and the page of one,
    // built in the look that is set.
    QStringList dashboardSections;
    std::function<std::unique_ptr<QWidget>(const QString& section)> dashboardPage;
    std::function<void(QString)> printError; // one line of standard error
};

// Writes every picture, then calls finished(1) when one could not be written (each named on standard
// error), else finished(0). Nothing stops the sequence once it started, and nothing is printed on standard
// output; a folder that is not there, or cannot be written in, stops it before the first picture with one line
// on standard error and finished(1).
Task run(Environment env, QString folder, std::function<void(int)> finished);

} // namespace Snapshot

} // namespace brevanto
