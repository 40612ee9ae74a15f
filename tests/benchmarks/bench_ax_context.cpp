// How long one read of the focused field takes over the real backend: a GTK text view holding 10,000
// characters, the caret on its last line. Then where the card goes (AX::anchorRect) in a single-line GTK
// entry of 1,000 and 10,000 characters and on the last line of a text view, below two short lines, of as
// many, next to the bounds of the whole line asked in one call (the baseline), min/median/max over three
// runs. Placing costs a few calls whatever the length: well under a millisecond. Run inside
// tests/integration/session.sh:
//   tests/integration/session.sh build/tests/benchmarks/bench_ax_context [reads]
#include "core/scheduler.h"
#include "fieldapp.h"
#include "pipeline/accessibility/ax.h"
#include "platform/linux/accessibility_atspi.h"
#include "platform/linux/keysynth_xtest.h"
#include "platform/linux/pasteboard_x11.h"
#include "platform/linux/workspace_x11.h"
#include "settings/settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace brevanto;

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    const int reads = argc > 1 ? std::max(10, atoi(argv[1])) : 500;

    QTemporaryDir dir;
    Defaults defaults(dir.path(), Defaults::appDomain);
    Settings settings(defaults);
    AtspiAccessibility accessibility;
    X11Workspace workspace;
    X11Pasteboard pasteboard;
    XTestKeySynthesizer keys;
    QtScheduler scheduler;
    AX ax(accessibility, workspace, pasteboard, keys, scheduler, settings);
    ax.configureTimeouts();

    QString text;
    for (int line = 0; text.size() < 10000; ++line)
        text += QStringLiteral("Line %1 of a long document, with some words to translate.\n")
                    .arg(line, 4, 10, QChar(u'0'));
    text.truncate(10000);

    test::FieldApp app(QStringLiteral("ax_gtk_field.py"), { QStringLiteral("textview"), text });
    if (!app.ready() || !test::eventually([&] { return bool(ax.focusedContext({})); })) {
        std::fprintf(stderr, "no context: %s\n", qPrintable(ax.lastProblem()));
        return 1;
    }

    std::vector<double> ms;
    ms.reserve(size_t(reads));
    QElapsedTimer clock;
    for (int i = 0; i < reads; ++i) {
        clock.start();
        const auto context = ax.focusedContext({});
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (!context) {
            std::fprintf(stderr, "read %d failed: %s\n", i, qPrintable(ax.lastProblem()));
            return 1;
        }
        QCoreApplication::processEvents();
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    std::printf("focusedContext, GTK text view of 10000 characters, %d reads: median %.2f ms, p95 %.2f ms, "
                "max %.2f ms\n",
        reads, at(0.5), at(0.95), ms.back());

    const std::pair<const char*, int> fields[]
        = { { "entry", 1000 }, { "entry", 10000 }, { "textview", 1000 }, { "textview", 10000 } };
    for (const auto& [kind, length] : fields) {
        QString line;
        while (line.size() < length)
            line += QStringLiteral("words to translate in a long single line ");
        line.truncate(length);
        const bool view = QLatin1String(kind) == QLatin1String("textview");
        test::FieldApp entry(QStringLiteral("ax_gtk_field.py"),
            { QString::fromLatin1(kind), view ? QStringLiteral("Dear Ann,\nSee you soon.\n") + line : line });
        std::optional<TextContext> context;
        if (!entry.ready() || !test::eventually([&] {
                context = ax.focusedContext({});
                return context && context->line.size() > 100;
            })) {
            std::fprintf(stderr, "no entry: %s\n", qPrintable(ax.lastProblem()));
            return 1;
        }
        // The entry lays its text out once before it answers quickly.
        test::eventually([&] { return bool(ax.anchorRect(*context)); }, 15000);
        // anchorRect under the application's time-out; then the baseline, which takes longer than that
        // time-out in a long entry (and a call that runs out of time leaves the application alone for a
        // while, which would fail the calls after it), under a time-out long enough to let it answer.
        std::vector<double> anchor, whole;
        int misses = 0; // calls that found no rectangle at all: timed and counted
        const auto medianOfRun = [&](const std::function<bool()>& call) {
            std::vector<double> v;
            for (int i = 0; i < 10; ++i) {
                clock.start();
                if (!call())
                    ++misses;
                v.push_back(double(clock.nsecsElapsed()) / 1e6);
                QCoreApplication::processEvents();
            }
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        for (int run = 0; run < 3; ++run)
            anchor.push_back(medianOfRun([&] { return bool(ax.anchorRect(*context)); }));
        accessibility.setTimeout(std::chrono::seconds(10));
        for (int run = 0; run < 3; ++run)
            whole.push_back(
                medianOfRun([&] { return bool(accessibility.boundsForRange(context->element, context->lineRange)); }));
        ax.configureTimeouts();
        std::sort(anchor.begin(), anchor.end());
        std::sort(whole.begin(), whole.end());
        std::printf("%-8s last line of %5d characters: anchorRect median of runs min %.2f median %.2f max %.2f ms; "
                    "the line's bounds in one call (baseline) min %.2f median %.2f max %.2f ms; ratio %.3f; "
                    "%d of 60 calls found nothing\n",
            kind, length, anchor[0], anchor[1], anchor[2], whole[0], whole[1], whole[2], anchor[1] / whole[1], misses);
    }
    return 0;
}
