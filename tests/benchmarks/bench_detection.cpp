// The cost of recognising a typed line's language (what the "auto" source adds to every translation):
// time and minor page faults per call, min/median/max over three runs, with the allocator as the process
// starts it (the baseline) and then as the application's recognizer sets it. Run by hand:
// build/tests/benchmarks/bench_detection [calls]
#include "benchfigures.h"
#include "platform/linux/cld2_recognizer.h"

#include <QElapsedTimer>
#include <QStringList>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace brevanto;
using brevanto::test::report;

namespace {

long minorFaults()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// Median time per call and faults per call over `calls` recognitions of the lines, in turn.
std::pair<double, double> measure(const Cld2Recognizer& recognizer, const QStringList& lines, int calls)
{
    std::vector<double> ms;
    ms.reserve(size_t(calls));
    const long faultsBefore = minorFaults();
    QElapsedTimer clock;
    for (int i = 0; i < calls; ++i) {
        const QString& line = lines.at(i % lines.size());
        clock.start();
        const auto guesses = recognizer.guesses(line);
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (guesses.isEmpty())
            std::abort();
    }
    const double faults = double(minorFaults() - faultsBefore) / calls;
    std::sort(ms.begin(), ms.end());
    return { ms[ms.size() / 2], faults };
}

} // namespace

int main(int argc, char** argv)
{
    const int calls = argc > 1 ? std::max(100, atoi(argv[1])) : 2000;
    const QStringList lines { QStringLiteral("Good morning my friend, the house is big"),
        QStringLiteral("Nous marchons à l'école avec notre chien chaque jour"),
        QStringLiteral("Wir gehen jeden Tag mit unserem Hund zur Schule, und das Wetter ist schön"),
        QStringLiteral("El perro de mi vecino ladra toda la noche y no puedo dormir bien") };
    const Cld2Recognizer plain(/*keepHeapTop=*/false);
    (void)measure(plain, lines, 50); // tables paged in

    std::vector<double> timeDefault, faultsDefault, timeFixed, faultsFixed;
    for (int run = 0; run < 3; ++run) {
        const auto [t, f] = measure(plain, lines, calls);
        timeDefault.push_back(t);
        faultsDefault.push_back(f);
    }
    const Cld2Recognizer recognizer;
    (void)measure(recognizer, lines, 50);
    for (int run = 0; run < 3; ++run) {
        const auto [t, f] = measure(recognizer, lines, calls);
        timeFixed.push_back(t);
        faultsFixed.push_back(f);
    }
    std::printf("%d calls per run over %lld short lines, 3 runs\n", calls, static_cast<long long>(lines.size()));
    report("recognition, allocator as started (baseline): median", timeDefault, "ms", 4);
    report("recognition, allocator as started (baseline): faults", faultsDefault, "per call", 4);
    report("recognition, as the application sets it: median", timeFixed, "ms", 4);
    report("recognition, as the application sets it: faults", faultsFixed, "per call", 4);
    return 0;
}
