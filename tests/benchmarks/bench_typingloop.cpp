// The typing loop over the real desktop: a GTK entry, AT-SPI, Apertium's English-Spanish pair and the
// bubble on the X screen. Prints (1) the time from the tick that sees the last change to the card handed
// to the bubble, less the 0.45-second debounce, and (2) the cost of an idle tick on an unchanged field.
// Run inside tests/integration/session.sh:
//   tests/integration/session.sh build/tests/benchmarks/bench_typingloop [idle ticks]
#include "app/settings.h"
#include "bubble/overlaypanel.h"
#include "core/scheduler.h"
#include "fakeeventmonitor.h"
#include "fieldapp.h"
#include "pipeline/ax.h"
#include "pipeline/selectionwatcher.h"
#include "pipeline/translatecontroller.h"
#include "pipeline/translator.h"
#include "platform/linux/accessibility_atspi.h"
#include "platform/linux/apertium_engine.h"
#include "platform/linux/cld2_recognizer.h"
#include "platform/linux/keysynth_xtest.h"
#include "platform/linux/workspace_x11.h"
#include "recordingusage.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace brevanto;

namespace {
// Runs the event loop until cond holds, waking for every event (no polling interval to blur the figure).
bool waitUntil(const std::function<bool()>& cond, int timeoutMs = 10000)
{
    QTimer wake;
    wake.start(5);
    const QDeadlineTimer deadline(timeoutMs);
    while (!cond() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return cond();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    const int idleTicks = argc > 1 ? std::max(10, atoi(argv[1])) : 300;

    QTemporaryDir dir;
    Defaults defaults(dir.path(), Defaults::appDomain);
    Settings settings(defaults);
    settings.setSource(QStringLiteral("en"));
    settings.setTarget(QStringLiteral("es"));
    settings.setEnabled(true);
    QtScheduler scheduler;
    AtspiAccessibility accessibility;
    X11Workspace workspace;
    QtPasteboard pasteboard;
    XTestKeySynthesizer keys;
    AX ax(accessibility, workspace, pasteboard, keys, scheduler, settings);
    ax.configureTimeouts();
    ApertiumEngine engine(scheduler);
    Cld2Recognizer recognizer;
    Translator translator(engine, recognizer, settings, scheduler, nullptr);
    test::FakeEventMonitor monitor;
    test::FakePrimarySelection primary(scheduler);
    CopySelection copySelection({ scheduler, monitor, primary, workspace, settings, [&ax] { return ax.isTrusted(); },
        [] { return true; }, [](const QSet<QString>&) { return std::optional<AX::OpaqueTarget>(); } });
    OverlayPanel panel(scheduler, defaults);
    OverlayBubble bubble(panel);
    test::RecordingUsage usage;
    TranslateController controller({ .scheduler = scheduler,
        .settings = settings,
        .ax = ax,
        .translator = translator,
        .overlay = bubble,
        .copySelection = copySelection,
        .workspace = workspace,
        .pasteboard = pasteboard,
        .usage = usage });
    bool shown = false;
    controller.onCardShown = [&shown](const QString&) { shown = true; };

    test::FieldApp app(QStringLiteral("ax_gtk_field.py"), { QStringLiteral("entry") });
    if (!app.ready() || !test::eventually([&] { return bool(ax.focusedContext({})); })) {
        std::fprintf(stderr, "no field: %s\n", qPrintable(ax.lastProblem()));
        return 1;
    }
    controller.tickNow(); // watching the field

    // The pipeline's first start is not what the user waits for on every pause.
    bool warm = false;
    translator.translate(QStringLiteral("warm up"), QStringLiteral("en"), QStringLiteral("es"),
        [&warm](TranslationOutcome) { warm = true; });
    test::eventually([&] { return warm; }, 20000);

    std::vector<double> toCard;
    const QStringList words
        = { QStringLiteral("Good morning"), QStringLiteral(" my friend"), QStringLiteral(" how are"),
              QStringLiteral(" you today"), QStringLiteral(" at the office"), QStringLiteral(" and home") };
    QString typed;
    for (const QString& word : words) {
        typed += word;
        app.type(word);
        if (!test::eventually([&] {
                const auto c = ax.focusedContext({});
                return c && c->line == typed.trimmed();
            })) {
            std::fprintf(stderr, "typing did not arrive\n");
            return 1;
        }
        shown = false;
        QElapsedTimer clock;
        clock.start();
        controller.tickNow(); // the tick that sees the last change
        if (!waitUntil([&] { return shown; })) {
            std::fprintf(stderr, "no card for \"%s\"\n", qPrintable(typed));
            return 1;
        }
        toCard.push_back(double(clock.nsecsElapsed()) / 1e6 - 450.0);
    }

    // Where the time goes: the translation alone, one read of the field, one card shown.
    std::vector<double> translation;
    for (int i = 0; i < 5; ++i) {
        bool done = false;
        QElapsedTimer t;
        t.start();
        translator.translate(typed + QString::number(i), QStringLiteral("en"), QStringLiteral("es"),
            [&done](TranslationOutcome) { done = true; });
        waitUntil([&] { return done; });
        translation.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::vector<double> read;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        (void)ax.focusedContext({});
        (void)ax.focusedSelection({});
        read.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::vector<double> trust;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        (void)ax.isTrusted();
        trust.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::vector<double> show;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        OverlayPanel::Card card;
        card.text = typed;
        card.caption = QStringLiteral("English → Spanish");
        card.anchor = QRectF(100, 300 + i, 200, 20);
        panel.show(card);
        show.push_back(double(t.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
    }
    std::printf("parts: translation median %.1f ms; "
                "field + selection read median %.2f ms; trust check median %.2f ms; card show median %.1f ms\n",
        median(translation), median(read), median(trust), median(show));

    std::vector<double> idle;
    idle.reserve(size_t(idleTicks));
    QElapsedTimer clock;
    for (int i = 0; i < idleTicks; ++i) {
        clock.start();
        controller.tickNow();
        idle.push_back(double(clock.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
    }
    std::printf("tick seeing the last change -> card on screen: 450 ms debounce + median %.1f ms, max %.1f ms "
                "(%zu pauses)\n",
        median(toCard), *std::max_element(toCard.begin(), toCard.end()), toCard.size());
    std::sort(idle.begin(), idle.end());
    std::printf("idle tick on an unchanged GTK entry, selection actions on: median %.3f ms, p95 %.3f ms (%d ticks)\n",
        median(idle), idle[size_t(0.95 * double(idle.size()))], idleTicks);
    settings.setSelectionActions(false);
    idle.clear();
    for (int i = 0; i < idleTicks; ++i) {
        clock.start();
        controller.tickNow();
        idle.push_back(double(clock.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
    }
    std::sort(idle.begin(), idle.end());
    std::printf("idle tick on an unchanged GTK entry, selection actions off: median %.3f ms, p95 %.3f ms\n",
        median(idle), idle[size_t(0.95 * double(idle.size()))]);
    return 0;
}
