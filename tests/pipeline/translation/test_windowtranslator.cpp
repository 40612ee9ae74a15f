/*
 * Checks the order, the time limit and the end of life of a window translator against an engine
 * that holds every request until the test answers it. A text goes from ask() through the
 * translator to engine.requests; the answer comes back through the callback and is appended to
 * results, so the order of that list is the order of delivery. Time and queued work move only when
 * the test runs the virtual scheduler, so each step between asking and answering can be observed.
 */
#include "core/log.h"
#include "pipeline/translation/windowtranslator.h"
#include "translationdoubles.h"
#include "virtualscheduler.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace brevanto;

class TestWindowTranslator : public QObject {
    Q_OBJECT

    struct Fixture {
        // Order matters: the engine is built from the scheduler and the window from both, so they
        // are constructed before it and destroyed after it.
        QTemporaryDir dir;
        test::VirtualScheduler scheduler;
        test::FakeEngine engine { scheduler };
        WindowTranslator window { engine, scheduler };
        QStringList results;

        Fixture()
        {
            Log::setPathForTesting(dir.filePath(QStringLiteral("debug.log")));
            engine.autoAnswer = false;
        }
        void ask(const QString& text, const QString& from, const QString& to)
        {
            // The asked text is captured so that a failure can be told apart by job: "queued"
            // failing gives "failed:queued".
            window.translate(text, from, to, [this, text](EngineResult r) {
                results << (r.kind == EngineResult::Kind::Translated ? r.text : QStringLiteral("failed:") + text);
            });
        }
        // Answers whatever the engine holds, one request at a time, until nothing is asked any more.
        void drain()
        {
            // Lets newly asked jobs reach the engine first; with no request there yet the loop
            // would end at once.
            scheduler.runPending();
            while (!engine.requests.empty()) {
                const auto& req = engine.requests.front();
                // The reply names pair and text, such as "en>es:a1", so results also show which
                // pair a job was sent under.
                engine.answer(EngineResult::translated(req.pair + u':' + req.text));
                scheduler.runPending();
            }
        }
    };

private slots:
    void servesRunsOfOnePairOldestFirst()
    {
        Fixture f;
        f.ask(QStringLiteral("a1"), QStringLiteral("en"), QStringLiteral("es"));
        f.scheduler.runPending();
        QCOMPARE(f.window.activePair(), QStringLiteral("en>es"));
        QCOMPARE(f.engine.requests.size(), 1u);
        // While a1 is translated: another pair and more of the first pair queue up.
        f.ask(QStringLiteral("b1"), QStringLiteral("en"), QStringLiteral("fr"));
        f.ask(QStringLiteral("a2"), QStringLiteral("en"), QStringLiteral("es"));
        f.ask(QStringLiteral("b2"), QStringLiteral("en"), QStringLiteral("fr"));
        // a2 was asked before b2 yet comes out after it: b1 switches the pair to en>fr, and that
        // run is finished before en>es gets its turn.
        f.drain();
        // a1 was in flight when the pair switched; then the new pair's jobs, then back to the first.
        QCOMPARE(f.results, (QStringList { "en>es:a1", "en>fr:b1", "en>fr:b2", "en>es:a2" }));
        QCOMPARE(f.window.queued(), 0u);
    }

    void wakesTheWaitingLoopForItsPair()
    {
        Fixture f;
        f.ask(QStringLiteral("a1"), QStringLiteral("en"), QStringLiteral("es"));
        f.drain();
        QCOMPARE(f.window.activePair(), QStringLiteral("en>es")); // waiting for work
        f.ask(QStringLiteral("a2"), QStringLiteral("en"), QStringLiteral("es"));
        f.scheduler.runPending();
        QCOMPARE(f.engine.requests.size(), 1u);
        f.drain();
        QCOMPARE(f.results, (QStringList { "en>es:a1", "en>es:a2" }));
    }

    void timeoutReachesOnlyWaitingJobs()
    {
        Fixture f;
        f.ask(QStringLiteral("slow"), QStringLiteral("en"), QStringLiteral("es"));
        f.ask(QStringLiteral("queued"), QStringLiteral("en"), QStringLiteral("es"));
        // Both jobs were asked at time 0, so 9999 ms is the last moment before the 10 second limit
        // and the next millisecond reaches it.
        f.scheduler.advance(std::chrono::milliseconds(9999));
        QVERIFY(f.results.isEmpty());
        f.scheduler.advance(std::chrono::milliseconds(1));
        QCOMPARE(f.results, QStringList { "failed:queued" });
        f.scheduler.advance(std::chrono::seconds(30));
        f.drain(); // the slow one still gets its translation, and its timer changed nothing
        QCOMPARE(f.results, (QStringList { "failed:queued", "en>es:slow" }));

        QFile log(f.dir.filePath(QStringLiteral("debug.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Exactly one line, for "queued": the timer of "slow" ran out too but logged nothing.
        QCOMPARE(QString::fromUtf8(log.readAll()).count(QStringLiteral("timed out")), 1);
    }

    void engineErrorsReachTheirCaller()
    {
        Fixture f;
        f.ask(QStringLiteral("a"), QStringLiteral("en"), QStringLiteral("es"));
        f.ask(QStringLiteral("b"), QStringLiteral("en"), QStringLiteral("es"));
        f.scheduler.runPending();
        // Fails a, the request being held; the loop must then go on to b.
        f.engine.answer(EngineResult::failed(QStringLiteral("boom")));
        f.drain();
        QCOMPARE(f.results, (QStringList { "failed:a", "en>es:b" }));
    }

    // Once the translator is gone its time-outs and its loop end with it; an answer still in the engine
    // reaches its caller.
    void endsWithItsOwner()
    {
        // Built by hand instead of with Fixture, because the window has to be destroyed while
        // engine, scheduler and results live on.
        QTemporaryDir dir;
        Log::setPathForTesting(dir.filePath(QStringLiteral("debug.log")));
        test::VirtualScheduler scheduler;
        test::FakeEngine engine { scheduler };
        engine.autoAnswer = false;
        QStringList results;
        {
            WindowTranslator window { engine, scheduler };
            for (const QString& text : { QStringLiteral("first"), QStringLiteral("second") })
                window.translate(text, QStringLiteral("en"), QStringLiteral("es"),
                    [&results](EngineResult r) { results << r.text; });
            scheduler.runPending();
        }
        QCOMPARE(engine.requests.size(), 1u);
        engine.answer(EngineResult::translated(QStringLiteral("primero")));
        // Goes well past the 10 second limit: a timer left over for "second" would add another
        // entry to results.
        scheduler.advance(std::chrono::seconds(30));
        QCOMPARE(results, QStringList { QStringLiteral("primero") });
        QCOMPARE(engine.requests.size(), 0u);
    }
};

QTEST_GUILESS_MAIN(TestWindowTranslator)
#include "test_windowtranslator.moc"
