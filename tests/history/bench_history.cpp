// Load and save of a full history (5,000 records, 300-character source and translation each), as the
// application runs them: the file work on a thread of its own, the main thread only handing it over and
// taking the result. Prints min/median/max over three runs of: the whole save done on the calling thread
// (the baseline, as at quit) and its parts; the main thread's share of a scheduled save and of a load, next
// to the time until the file is written or the records are in place.
// Run by hand: build/tests/history/bench_history
#include "benchfigures.h"
#include "core/crypto.h"
#include "historyfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

using namespace brevanto;
using brevanto::test::median;
using brevanto::test::report;
using namespace brevanto::test;
using namespace std::chrono_literals;

namespace {

QString text300(int seed)
{
    QString s;
    while (s.size() < 300)
        s += QStringLiteral("Grüße %1, the quick brown fox / jumps over the lazy dog. ").arg(seed);
    return s.left(300);
}

double ms(const QElapsedTimer& t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// The application's worker, with the time each result takes on the main thread.
class TimedWorker final : public HistoryWorker {
public:
    void run(std::function<void()> job, std::function<void()> done) override
    {
        m_inner.run(std::move(job), [this, done = std::move(done)] {
            QElapsedTimer t;
            t.start();
            if (done)
                done();
            doneMs += ms(t);
        });
    }
    void finish() override { m_inner.finish(); }
    double doneMs = 0;

private:
    ThreadHistoryWorker m_inner;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    HistoryFixture f;
    QList<HistoryEntry> list;
    for (int i = 0; i < HistoryStore::maxEntries; ++i) {
        HistoryEntry e = makeEntry(text300(i), f.scheduler.wallNow().toUTC().addSecs(-i));
        e.source = text300(i + 1);
        list << e;
    }
    auto timed = std::make_unique<TimedWorker>();
    TimedWorker& worker = *timed;
    HistoryStore& store = f.store(std::move(timed));
    worker.finish();
    store.replaceAllForPreview(list);

    constexpr int perRun = 10;
    std::vector<double> saveNow, encodeRuns, sealRuns, writeRuns, scheduledMain, scheduledDone, loadMain, loadDone;
    for (int run = 0; run < 3; ++run) {
        std::vector<double> saves, encodes, seals, writes, mains, dones, loadMains, loadDones;
        for (int i = 0; i < perRun; ++i) {
            QElapsedTimer t;
            t.start();
            if (!store.save())
                return 1;
            saves.push_back(ms(t));

            t.restart();
            const QByteArray json = HistoryStore::encode(store.entries());
            encodes.push_back(ms(t));
            t.restart();
            const auto sealed = Crypto::sealAesGcm(f.key, json);
            seals.push_back(ms(t));
            t.restart();
            Files::writeAtomically(f.path("bench.enc"), *sealed);
            writes.push_back(ms(t));

            // A change, then the scheduled save one second later: what the main thread spends on it, and
            // the time until the file is on disk.
            store.mark(store.entries().front().translation,
                i % 2 ? HistoryEntry::Action::Copied : HistoryEntry::Action::Replaced);
            t.restart();
            f.scheduler.advance(1s);
            mains.push_back(ms(t));
            worker.finish();
            dones.push_back(ms(t));

            // A start: the key comes, the file is read on the worker, the records come back.
            auto loadWorker = std::make_unique<TimedWorker>();
            TimedWorker& lw = *loadWorker;
            HistoryStore again(
                f.dir.path(), f.keychain, f.settings, f.scheduler, nullptr, nullptr, std::move(loadWorker));
            t.restart();
            again.load();
            f.scheduler.runPending();
            const double handOver = ms(t);
            lw.finish();
            loadDones.push_back(ms(t));
            loadMains.push_back(handOver + lw.doneMs);
            if (again.entries().size() != HistoryStore::maxEntries)
                return 1;
        }
        saveNow.push_back(median(saves));
        encodeRuns.push_back(median(encodes));
        sealRuns.push_back(median(seals));
        writeRuns.push_back(median(writes));
        scheduledMain.push_back(median(mains));
        scheduledDone.push_back(median(dones));
        loadMain.push_back(median(loadMains));
        loadDone.push_back(median(loadDones));
    }
    std::printf("history of %d records, file %lld bytes; medians of %d, 3 runs\n", HistoryStore::maxEntries,
        static_cast<long long>(QFileInfo(f.path("history.enc")).size()), perRun);
    report("save on the calling thread (baseline, as at quit)", saveNow, "ms", 2);
    report("  of which encode", encodeRuns, "ms", 2);
    report("  of which seal", sealRuns, "ms", 2);
    report("  of which atomic write with fsync", writeRuns, "ms", 2);
    report("scheduled save: main thread", scheduledMain, "ms", 2);
    report("scheduled save: until written", scheduledDone, "ms", 2);
    report("load: main thread", loadMain, "ms", 2);
    report("load: until the records are in place", loadDone, "ms", 2);
    return 0;
}
