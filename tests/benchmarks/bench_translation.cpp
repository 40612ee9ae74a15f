// The translator against the engine's limit. Three runs; each run takes turns, line by line, between the
// translator with a fixed source, a bare null-flush pipeline started by a shell without any of our code,
// and the translator with the "auto" source, so that all three see the same load. Then the first
// translation of a fresh engine (English-Spanish, and English-French through its pivot) against a bare
// pipeline started cold, the time the event loop spends starting a pivot's processes, and the processes
// left running once the user stopped typing, and later at idle. Prints min/median/max over the runs.
//   build/tests/benchmarks/bench_translation [lines per run]
#include "benchfigures.h"
#include "core/defaults.h"
#include "core/scheduler.h"
#include "pipeline/translation/translator.h"
#include "platform/linux/apertium_catalogue.h"
#include "platform/linux/apertium_engine.h"
#include "platform/linux/apertium_pipeline.h"
#include "platform/linux/cld2_recognizer.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace brevanto;
using brevanto::test::median;
using brevanto::test::report;

namespace {

// The shell command of a mode's stages, as the mode file gives them (with -z).
QString commandFor(const QString& mode)
{
    QFile file(ApertiumEngine::defaultModesDir() + u'/' + mode + QStringLiteral(".mode"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const auto stages = parseModeFile(file.readAll());
    if (!stages)
        return {};
    QString command;
    for (const auto& stage : *stages) {
        command += (command.isEmpty() ? QString() : QStringLiteral(" | ")) + stage.program;
        for (const QString& a : stage.arguments)
            command += QStringLiteral(" '") + a + u'\'';
    }
    return command;
}

// A bare pipeline driven with blocking reads.
class Bare {
public:
    explicit Bare(const QString& command)
    {
        m_process.start(QStringLiteral("sh"), { QStringLiteral("-c"), command });
        m_process.waitForStarted();
    }
    ~Bare()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(5000);
    }
    void translate(const QString& text)
    {
        QByteArray frame = text.toUtf8() + "\n";
        frame.append('\0');
        m_process.write(frame);
        QByteArray got;
        while (!got.contains('\0') && m_process.waitForReadyRead(30000))
            got += m_process.readAllStandardOutput();
    }

private:
    QProcess m_process;
};

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Proportional set size of a process, in MB.
double pssOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(20, atoi(argv[1])) : 300;
    const QStringList words { "the", "house", "is", "big", "and", "my", "friend", "reads", "a", "good", "book", "every",
        "morning", "we", "walk", "to", "school", "with", "our", "dog" };
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        QString line;
        for (int w = 0; line.size() < 20 + (i * 7) % 60; ++w)
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + words[(i * 3 + w * 5) % words.size()];
        lines << line.left(80);
    }
    const QString engSpa = commandFor(QStringLiteral("eng-spa"));
    if (engSpa.isEmpty())
        return 1;

    QtScheduler scheduler;
    QTemporaryDir dir;
    Defaults defaults(dir.path(), QStringLiteral("bench"));
    Settings settings(defaults);
    settings.setNativeLanguage(QStringLiteral("en"));
    Cld2Recognizer recognizer;

    const auto translateWith
        = [&](Translator& translator, const QString& text, const QString& from, const QString& to) {
              QEventLoop loop;
              translator.translate(text, from, to, [&](TranslationOutcome) { loop.quit(); });
              loop.exec();
          };
    const QString en = QStringLiteral("en"), es = QStringLiteral("es"), fr = QStringLiteral("fr");
    const QString automatic = QStringLiteral("auto");

    // The bare route: every leg's stages chained in one shell.
    const auto bareCommand = [](const QString& from, const QString& to) {
        for (const auto& r : apertium::routes(from, to)) {
            QStringList parts;
            for (const auto& leg : r.legs)
                parts << commandFor(leg.name);
            if (!parts.contains(QString()))
                return parts.join(QStringLiteral(" | "));
        }
        return QString();
    };
    struct Cold {
        std::vector<double> ours, bare, ratio;
    };
    // The first translation of a fresh engine, next to a bare pipeline started cold.
    const auto cold = [&](const QString& to, Cold& out) {
        const QString first = QStringLiteral("The first line of the day.");
        ApertiumEngine engine(scheduler);
        Translator translator(engine, recognizer, settings, scheduler, nullptr);
        QElapsedTimer t;
        t.start();
        translateWith(translator, first, en, to);
        out.ours.push_back(msSince(t));
        t.restart();
        Bare bare(bareCommand(en, to));
        bare.translate(first);
        out.bare.push_back(msSince(t));
        out.ratio.push_back(out.ours.back() / out.bare.back());
    };

    std::vector<double> fixedRuns, bareRuns, autoRuns, ratioRuns, autoExtraRuns, startRuns;
    Cold direct, pivot;
    for (int run = 0; run < 3; ++run) {
        cold(es, direct);
        cold(fr, pivot);
        {
            // What starting both legs' processes costs the event loop.
            ApertiumEngine engine(scheduler);
            QElapsedTimer t;
            t.start();
            engine.warmUp(en, fr);
            startRuns.push_back(msSince(t));
        }

        // Warm: the three take turns line by line.
        ApertiumEngine engine(scheduler);
        Translator translator(engine, recognizer, settings, scheduler, nullptr);
        Bare bare(engSpa);
        translateWith(translator, QStringLiteral("warm up"), en, es);
        bare.translate(QStringLiteral("warm up"));
        std::vector<double> fixed, theirs, detected;
        QElapsedTimer t;
        for (const QString& line : lines) {
            t.restart();
            translateWith(translator, line, en, es);
            fixed.push_back(msSince(t));
            t.restart();
            bare.translate(line);
            theirs.push_back(msSince(t));
            t.restart();
            translateWith(translator, line, automatic, es);
            detected.push_back(msSince(t));
        }
        fixedRuns.push_back(median(fixed));
        bareRuns.push_back(median(theirs));
        autoRuns.push_back(median(detected));
        ratioRuns.push_back(median(fixed) / median(theirs));
        autoExtraRuns.push_back(median(detected) - median(fixed));
    }

    // What stays running: the likely pair warmed, a pivot used once, and the minute gone by; then the warm
    // pair's two minutes gone by as well.
    ApertiumEngine::Options options = ApertiumEngine::defaultOptions();
    options.idleClose = std::chrono::milliseconds(500); // a minute, shortened for the bench
    options.warmIdleClose = std::chrono::milliseconds(3000); // two minutes, shortened for the bench
    ApertiumEngine engine(scheduler, options);
    Translator translator(engine, recognizer, settings, scheduler, nullptr);
    settings.setSource(en);
    settings.setTarget(es);
    translator.warmUp();
    translateWith(translator, QStringLiteral("The house"), en, fr);
    // The analysers of the target languages run beside the pipelines and count with them.
    const auto processes = [&engine] { return engine.pipelineProcessIds() + engine.analyserProcessIds(); };
    const int busyProcesses = int(processes().size());
    QEventLoop wait;
    scheduler.after(std::chrono::milliseconds(1500), [&] { wait.quit(); });
    wait.exec();
    const auto pssOfPipelines = [&processes] {
        double pss = 0;
        for (qint64 pid : processes())
            pss += pssOf(pid);
        return pss;
    };
    const qsizetype warmProcesses = processes().size();
    const double warmPss = pssOfPipelines();
    scheduler.after(std::chrono::milliseconds(3000), [&] { wait.quit(); });
    wait.exec();
    const qsizetype idleProcesses = processes().size();
    const double idlePss = pssOfPipelines();

    std::printf("%d lines per run, 3 runs\n", count);
    report("warm, translator (fixed source) median per line", fixedRuns);
    report("warm, bare pipeline median per line", bareRuns);
    report("warm, ratio translator / bare", ratioRuns, "x");
    report("warm, translator (\"auto\" source) median per line", autoRuns);
    report("\"auto\" minus fixed source, per line", autoExtraRuns);
    report("cold en-es first translation, translator", direct.ours);
    report("cold en-es first translation, bare", direct.bare);
    report("cold en-es ratio translator / bare", direct.ratio, "x");
    report("cold en-fr (pivot) first translation, translator", pivot.ours);
    report("cold en-fr (pivot) first translation, bare chained", pivot.bare);
    report("cold en-fr ratio translator / bare", pivot.ratio, "x");
    report("cold en-fr, starting both legs (event loop blocked)", startRuns);
    std::printf("pipeline processes after a pivot translation: %d; a minute later: %zu, PSS %.1f MB; "
                "once the warm pair was let go: %zu, PSS %.1f MB\n",
        busyProcesses, size_t(warmProcesses), warmPss, size_t(idleProcesses), idlePss);
    return 0;
}
