// The History page's filter and day grouping over a full history (5,000 records), per keystroke, and the
// first show of the dashboard window. Prints the medians; run by hand: build/tests/dashboard/bench_dashboard
#include "benchfigures.h"
#include "dashboard/dashboardwindowcontroller.h"
#include "dashboard/historyfilter.h"
#include "dashboardfixture.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

using namespace brevanto;
using brevanto::test::median;

// Fills one fixture with a full history, times filter and grouping per key, then times a single
// show of the window. The budgets are just printed beside the figures: nothing compares them, and
// the exit code is 0 whatever the result.
int main(int argc, char** argv)
{
    // Has to come before QApplication is built, because Qt picks its platform plugin there. With
    // offscreen the run needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    test::DashboardFixture f;
    f.addDesktopFile("org.gnome.gedit", "Text Editor");
    QList<HistoryEntry> list;
    const QDateTime now = f.scheduler.wallNow();
    for (int i = 0; i < HistoryStore::maxEntries; ++i) {
        // Ten minutes between records: i = 4999 lies 2,999,400 s back, so the grouping has about
        // 35 days to build. Every third record names kate, which has no desktop entry here.
        list << f.record(QStringLiteral("The quick brown fox %1 jumps over the lazy dog").arg(i),
            QStringLiteral("Le renard brun rapide %1 saute par-dessus le chien paresseux").arg(i),
            now.addSecs(-i * 600), i % 3 ? QStringLiteral("org.gnome.gedit") : QStringLiteral("org.kde.kate"));
    }
    f.setEntries(list);
    const auto appName = [&f](const QString& id) { return f.appInfo.name(id); };

    // Typing "renard 4" one key at a time, as the search field sends it.
    const QString typed = QStringLiteral("renard 4");
    std::vector<double> keystrokes;
    for (int run = 0; run < 5; ++run) {
        // typed.left(n) gives "r", "re" and so on up to all 8 characters, so 5 runs yield 40
        // samples.
        for (int n = 1; n <= typed.size(); ++n) {
            QElapsedTimer t;
            t.start();
            const auto filtered
                = HistoryFilter::filter(f.history.entries(), HistoryKind::Translations, typed.left(n), appName);
            const auto days = HistoryFilter::groupByDay(filtered);
            keystrokes.push_back(double(t.nsecsElapsed()) / 1e6);
            Q_UNUSED(days);
        }
    }
    std::printf("history filter and day grouping, 5000 records: median %.2f ms per keystroke (budget 16 ms)\n",
        median(keystrokes));

    DashboardWindowController dashboard({ .defaults = f.defaults,
        .setSection = [&f](DashboardSection s) { f.state.setDashboardSection(s); },
        .section = [&f] { return f.state.dashboardSection(); },
        .reduceMotion = [] { return true; },
        .pages = &f.services });
    // The controller is already built, so the figure covers show() and the events it posts.
    QElapsedTimer t;
    t.start();
    dashboard.show();
    QCoreApplication::processEvents();
    std::printf("first show of the dashboard window: %.1f ms (budget 300 ms)\n", double(t.nsecsElapsed()) / 1e6);
    return 0;
}
