// Not a test: prints how long showing a card takes on the main thread, the CPU a whole move and a whole
// cross-fade cost, and what the loading card's glow and shimmer cost while it waits; each CPU figure as
// min/median/max over three runs. Run it on a real screen (inside session.sh) or offscreen. On X11 the panel
// asks whether a compositing manager runs, sets its input region and moves its window as the application's does.
#include "benchfigures.h"
#include "bubble/overlaypanel.h"
#include "core/scheduler.h"
#include "platform/linux/windowmove_x11.h"
#include "platform/linux/windowshape_x11.h"
#include "platform/linux/x11connection.h"
#include "platform/motion.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace brevanto;
using brevanto::test::median;
using namespace std::chrono_literals;

namespace {

double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void printRuns(const char* what, const char* unit, const std::vector<double>& runs)
{
    std::printf("%s: min %.1f, median %.1f, max %.1f %s (%zu runs)\n", what,
        *std::min_element(runs.begin(), runs.end()), median(runs), *std::max_element(runs.begin(), runs.end()), unit,
        runs.size());
}

// Runs the event loop (sleeping between events) for ms.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

OverlayPanel::Card textCard(int i)
{
    OverlayPanel::Card c;
    c.caption = QStringLiteral("English → Spanish");
    c.text
        = QStringLiteral("Hola, ¿cómo estás? Esta es la traducción número %1 de una frase bastante larga.").arg(i % 10);
    c.actions = { { .title = QStringLiteral("Insert"),
                      .symbol = QStringLiteral("text.insert"),
                      .isPrimary = true,
                      .handler = [] {} },
        { .title = QStringLiteral("Copy"), .symbol = QStringLiteral("doc.on.doc"), .handler = [] {} },
        { .title = QStringLiteral("Rewrite"), .symbol = QStringLiteral("wand.and.stars"), .isAI = true, .handler = [] {
         } } };
    c.more = { { .title = QStringLiteral("Settings"), .handler = [] {} } };
    c.anchor = QRectF(200 + (i % 7) * 40, 400 + (i % 5) * 30, 300, 20);
    return c;
}

// CPU spent per transition, each started by showing cardAt(i) over the card on screen and run to its end
// (the move lasts 0.22 s; 0.26 s are given).
double cpuPerTransition(OverlayPanel& panel, const std::function<OverlayPanel::Card(int)>& cardAt, int count)
{
    panel.show(cardAt(0));
    spin(300);
    const double c0 = cpuSeconds();
    for (int i = 1; i <= count; ++i) {
        panel.show(cardAt(i));
        spin(260);
    }
    return (cpuSeconds() - c0) * 1000 / count;
}

// A core's share spent over ms of the event loop.
double coreShare(int ms)
{
    const double c0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    spin(ms);
    return 100.0 * (cpuSeconds() - c0) / (double(wall.elapsed()) / 1000);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QtScheduler scheduler;
    FixedMotionPreference motion(false);
    const X11Connection x;
    const QByteArray compositorSelection = "_NET_WM_CM_S" + QByteArray::number(x.screenNumber());
    auto isCompositing = [&x, &compositorSelection] {
        return x.isOpen() && x.selectionOwner(x.atom(compositorSelection.constData())) != XCB_WINDOW_NONE;
    };
    OverlayPanel::WindowSystem windowSystem;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        windowSystem = { .isCompositing = isCompositing,
            .setInputRegion = &X11WindowShape::setInputRegion,
            .startQuietMove = &X11WindowMove::startQuietMove };
    }
    OverlayPanel panel(scheduler, &motion, OverlayPanel::Paper::Standard, std::move(windowSystem));
    std::printf(
        "platform %s, compositing %s\n", qPrintable(QGuiApplication::platformName()), isCompositing() ? "yes" : "no");

    // Showing a card from hidden: the call plus the events it causes (layout, first paint).
    const int rounds = 30;
    std::vector<double> show;
    for (int i = 0; i < rounds; ++i) {
        motion.set(true);
        panel.hide();
        motion.set(false);
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        panel.show(textCard(i));
        QApplication::processEvents();
        show.push_back(double(t.nsecsElapsed()) / 1e6);
        spin(200);
    }
    std::printf("show a card: median %.2f ms, max %.2f ms (%d rounds)\n", median(show),
        *std::max_element(show.begin(), show.end()), rounds);

    // A move: the same card stands next to another line. A cross-fade: new text in the card at its place.
    auto moved = [](int i) {
        OverlayPanel::Card c = textCard(0);
        c.anchor = c.anchor.translated(i % 2 ? 200 : 0, i % 2 ? 100 : 0);
        return c;
    };
    auto retexted = [](int i) {
        OverlayPanel::Card c = textCard(i);
        c.anchor = textCard(0).anchor;
        return c;
    };
    std::vector<double> move, fade;
    for (int run = 0; run < 3; ++run) {
        move.push_back(cpuPerTransition(panel, moved, 10));
        fade.push_back(cpuPerTransition(panel, retexted, 10));
    }
    printRuns("move a card (CPU per move)", "ms", move);
    printRuns("cross-fade new text (CPU per cross-fade)", "ms", fade);

    // A loading card waiting: glow ring and shimmer running.
    OverlayPanel::Card loading;
    loading.loading = true;
    loading.anchor = QRectF(300, 400, 300, 20);
    panel.show(loading);
    spin(500);
    std::vector<double> glow;
    for (int run = 0; run < 3; ++run)
        glow.push_back(coreShare(3000));
    printRuns("loading card waiting", "% of one core", glow);
    motion.set(true);
    spin(300);
    std::printf("loading card waiting, Reduce Motion: %.1f%% of one core\n", coreShare(3000));
    return 0;
}
