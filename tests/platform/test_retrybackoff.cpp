#include "platform/linux/retrybackoff.h"

#include "virtualscheduler.h"

#include <QTest>

#include <memory>

using namespace brevanto;
using namespace std::chrono_literals;

class TestRetryBackoff : public QObject {
    Q_OBJECT
private slots:
    // A try that keeps getting no answer is made after waits that double, up to the longest; once one
    // answered, the next wait is the first again.
    void waitsDoubleUpToTheLongestAndStartOverOnAnAnswer()
    {
        test::VirtualScheduler scheduler;
        RetryBackoff retry(scheduler, 500ms, 4000ms);
        QList<Duration> tries;
        bool answers = false;
        std::function<void()> attempt = [&] {
            tries << scheduler.now();
            if (answers)
                retry.answered();
            else
                retry.again(attempt);
        };
        QCOMPARE(retry.again(attempt), Duration(500));
        scheduler.advance(20000ms);
        // At 0.5 s, then 1, 2, 4, 4, 4… s after the one before.
        const QList<Duration> expected { 500ms, 1500ms, 3500ms, 7500ms, 11500ms, 15500ms, 19500ms };
        QCOMPARE(tries, expected);
        QCOMPARE(retry.misses(), 8);

        answers = true;
        scheduler.advance(4000ms);
        QCOMPARE(tries.size(), 8);
        QVERIFY(!retry.isDue());
        QCOMPARE(retry.misses(), 0);
        answers = false;
        QCOMPARE(retry.again(attempt), Duration(500));
    }

    // One try is due at a time: asking again while one waits changes nothing; an answer, or the end of the
    // object, cancels what is due.
    void oneTryIsDueAtATime()
    {
        test::VirtualScheduler scheduler;
        int tries = 0;
        auto retry = std::make_unique<RetryBackoff>(scheduler, 500ms, 4000ms);
        QCOMPARE(retry->again([&] { ++tries; }), Duration(500));
        scheduler.advance(300ms);
        QCOMPARE(retry->again([&] { tries += 100; }), Duration(500));
        scheduler.advance(200ms);
        QCOMPARE(tries, 1);

        retry->again([&] { ++tries; });
        retry->answered();
        scheduler.advance(5000ms);
        QCOMPARE(tries, 1);

        retry->again([&] { ++tries; });
        retry.reset();
        scheduler.advance(5000ms);
        QCOMPARE(tries, 1);
        QCOMPARE(scheduler.pendingTimers(), size_t(0));
    }
};

QTEST_GUILESS_MAIN(TestRetryBackoff)
#include "test_retrybackoff.moc"
