#include "core/scheduler.h"
#include "core/task.h"
#include "virtualscheduler.h"

#include <QCoreApplication>
#include <QTest>

using namespace brevanto;
using namespace std::chrono_literals;

namespace {

Task sleeper(std::vector<QString>& trace, Duration d, QString name)
{
    trace.push_back(name + QStringLiteral(":start"));
    co_await sleepFor(d);
    trace.push_back(name + QStringLiteral(":woke"));
    co_await sleepFor(d);
    trace.push_back(name + QStringLiteral(":end"));
}

// An awaitCallback is awaited as a named local only: a temporary in a co_await expression does not compile.
template<typename A>
concept Awaitable = requires(A&& a)
{
    std::forward<A>(a).operator co_await();
};
static_assert(Awaitable<CallbackAwaiter<int>&>);
static_assert(!Awaitable<CallbackAwaiter<int>>);

Task waiter(std::vector<int>& got, std::function<void(int)>& complete)
{
    auto answer = awaitCallback<int>([&complete](std::function<void(int)> done) { complete = done; });
    const int v = co_await answer;
    got.push_back(v);
}

// Holds `held` in its frame while it waits for `complete` or for its scheduler's timer.
Task holder(std::shared_ptr<int> held, std::function<void(int)>* complete)
{
    if (complete) {
        auto wait = awaitCallback<int>([complete](std::function<void(int)> done) { *complete = done; });
        co_await wait;
    } else {
        co_await sleepFor(1h);
    }
    ++*held;
}

} // namespace

class TestScheduler : public QObject {
    Q_OBJECT
private slots:
    void timersFireInDueOrderThenCreationOrder()
    {
        test::VirtualScheduler s;
        QStringList order;
        s.after(300ms, [&] { order << "c"; });
        s.after(100ms, [&] { order << "a"; });
        s.after(100ms, [&] { order << "b"; });
        const auto cancelled = s.after(200ms, [&] { order << "x"; });
        s.cancel(cancelled);
        s.advance(250ms);
        QCOMPARE(order, QStringList({ "a", "b" }));
        s.advance(50ms);
        QCOMPARE(order, QStringList({ "a", "b", "c" }));
        QCOMPARE(s.now(), 300ms);
    }

    void repeatingTimerKeepsItsPeriodAndCanCancelItself()
    {
        test::VirtualScheduler s;
        std::vector<Duration> at;
        TimerId id = 0;
        id = s.every(200ms, [&] {
            at.push_back(s.now());
            if (at.size() == 5)
                s.cancel(id);
        });
        s.advance(1500ms);
        QCOMPARE(at, (std::vector<Duration> { 200ms, 400ms, 600ms, 800ms, 1000ms }));
    }

    void postedWorkRunsBeforeLaterTimers()
    {
        test::VirtualScheduler s;
        QStringList order;
        s.after(10ms, [&] {
            order << "t1";
            s.post([&] { order << "posted"; });
        });
        s.after(10ms, [&] { order << "t2"; });
        s.advance(10ms);
        QCOMPARE(order, QStringList({ "t1", "posted", "t2" }));
    }

    void taskResumesOnlyFromTheLoop()
    {
        test::VirtualScheduler s;
        std::vector<QString> trace;
        start(s, sleeper(trace, 450ms, "a"));
        QVERIFY(trace.empty()); // starting is posted too
        s.runPending();
        QCOMPARE(trace.size(), 1u);
        s.advance(449ms);
        QCOMPARE(trace.size(), 1u);
        s.advance(1ms);
        QCOMPARE(trace.back(), QStringLiteral("a:woke"));
        s.advance(450ms);
        QCOMPARE(trace.back(), QStringLiteral("a:end"));
    }

    void callbackCompletedInlineStillResumesLater()
    {
        test::VirtualScheduler s;
        int got = 0;
        bool afterAwait = false;
        auto body = [&]() -> Task {
            auto answer = awaitCallback<int>([](std::function<void(int)> done) { done(7); });
            got = co_await answer;
            afterAwait = true;
        };
        start(s, body());
        s.runPending();
        QCOMPARE(got, 7);
        QVERIFY(afterAwait);
    }

    void cancellationIsCheckedAfterEveryWait_data()
    {
        QTest::addColumn<int>("cancelAtMs");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("before start") << -1 << QStringList {};
        QTest::newRow("during first wait") << 100 << QStringList { "a:start" };
        QTest::newRow("during second wait") << 700 << QStringList { "a:start", "a:woke" };
        QTest::newRow("after the end") << 2000 << QStringList { "a:start", "a:woke", "a:end" };
    }
    void cancellationIsCheckedAfterEveryWait()
    {
        QFETCH(int, cancelAtMs);
        QFETCH(QStringList, expected);
        test::VirtualScheduler s;
        std::vector<QString> trace;
        bool done = false;
        auto handle = start(s, sleeper(trace, 450ms, "a"), [&] { done = true; });
        if (cancelAtMs < 0) {
            handle.cancel();
        } else {
            s.advance(Duration(cancelAtMs));
            handle.cancel();
        }
        s.advance(3000ms);
        QCOMPARE(QStringList(trace.begin(), trace.end()), expected);
        QVERIFY(done);
        QVERIFY(handle.isDone());
    }

    // startNow runs the first segment before it returns; later segments wait for the loop as with start.
    void startNowRunsTheFirstSegmentAtOnce_data()
    {
        QTest::addColumn<int>("cancelAtMs");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("cancelled at once") << 0 << QStringList { "a:start" };
        QTest::newRow("cancelled during the second wait") << 700 << QStringList { "a:start", "a:woke" };
        QTest::newRow("not cancelled") << -1 << QStringList { "a:start", "a:woke", "a:end" };
    }
    void startNowRunsTheFirstSegmentAtOnce()
    {
        QFETCH(int, cancelAtMs);
        QFETCH(QStringList, expected);
        test::VirtualScheduler s;
        std::vector<QString> trace;
        int done = 0;
        auto handle = startNow(s, sleeper(trace, 450ms, "a"), [&] { ++done; });
        QCOMPARE(trace, std::vector<QString> { "a:start" });
        QVERIFY(handle.isRunning());
        if (cancelAtMs >= 0) {
            s.advance(Duration(cancelAtMs));
            handle.cancel();
        }
        s.advance(3000ms);
        QCOMPARE(QStringList(trace.begin(), trace.end()), expected);
        QCOMPARE(done, 1);
        QVERIFY(handle.isDone());
    }

    void startNowOfATaskWithoutAWaitEndsBeforeItReturns()
    {
        test::VirtualScheduler s;
        bool ran = false;
        bool done = false;
        auto body = [&]() -> Task {
            ran = true;
            co_return;
        };
        auto handle = startNow(s, body(), [&] { done = true; });
        QVERIFY(ran);
        QVERIFY(done);
        QVERIFY(handle.isDone());
        QCOMPARE(s.pendingPosts(), 0u);
    }

    void aResultArrivingAfterCancellationIsDropped()
    {
        test::VirtualScheduler s;
        std::vector<int> got;
        std::function<void(int)> complete;
        auto handle = start(s, waiter(got, complete));
        s.runPending();
        QVERIFY(complete);
        handle.cancel();
        s.runPending();
        QVERIFY(handle.isDone());
        complete(5); // the frame is gone; this must be harmless
        s.runPending();
        QVERIFY(got.empty());
    }

    // A waiting task is owned by what can still wake it: its handle, its timer, its callback. Once none is left
    // its frame goes, with what the frame held, and it runs no further line.
    void aTaskNothingCanWakeIsDestroyed_data()
    {
        QTest::addColumn<bool>("onTimer");
        QTest::addColumn<bool>("keepHandle");
        QTest::newRow("callback dropped") << false << false;
        QTest::newRow("callback dropped, then the handle") << false << true;
        QTest::newRow("scheduler gone with the timer") << true << false;
        QTest::newRow("scheduler gone, then the handle") << true << true;
    }
    void aTaskNothingCanWakeIsDestroyed()
    {
        QFETCH(bool, onTimer);
        QFETCH(bool, keepHandle);
        auto held = std::make_shared<int>(0);
        std::function<void(int)> complete;
        TaskHandle handle;
        {
            test::VirtualScheduler s;
            handle = start(s, holder(held, onTimer ? nullptr : &complete));
            s.runPending();
            QCOMPARE(held.use_count(), 2);
            if (!onTimer)
                complete = nullptr;
            if (!keepHandle)
                handle.reset();
            s.runPending();
        }
        if (keepHandle) {
            QCOMPARE(held.use_count(), 2); // the handle still owns it
            QVERIFY(!handle.isDone());
            handle.reset();
        }
        QCOMPARE(held.use_count(), 1);
        QCOMPARE(*held, 0);
    }

    void realSchedulerPostsAndFiresOnTheEventLoop()
    {
        QtScheduler s;
        QStringList order;
        s.post([&] { order << "posted"; });
        s.after(0ms, [&] { order << "timer"; });
        const auto gone = s.after(0ms, [&] { order << "cancelled"; });
        s.cancel(gone);
        QVERIFY(order.isEmpty());
        QTRY_COMPARE(order, QStringList({ "posted", "timer" }));
        int ticks = 0;
        TimerId id = 0;
        id = s.every(1ms, [&] {
            if (++ticks == 3)
                s.cancel(id);
        });
        QTRY_COMPARE(ticks, 3);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(ticks, 3);
    }

    // Once the loop has ended for good, the real scheduler lets go of what waits for it (a task waiting on a
    // timer ends with it) and of what comes later, and runs none of it.
    void stoppedRealSchedulerLetsGoOfWhatWaits()
    {
        QtScheduler s;
        auto held = std::make_shared<int>(0);
        bool ran = false;
        start(s, holder(held, nullptr));
        QCoreApplication::processEvents(); // the task starts and waits for its timer
        s.post([held, &ran] { ran = true; });
        s.after(0ms, [held, &ran] { ran = true; });
        s.every(1ms, [held, &ran] { ran = true; });
        QCOMPARE(held.use_count(), 5);
        s.stop();
        QCOMPARE(held.use_count(), 1);
        s.post([held, &ran] { ran = true; });
        s.after(0ms, [held, &ran] { ran = true; });
        QCOMPARE(held.use_count(), 1);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QVERIFY(!ran);
        QCOMPARE(*held, 0);
    }
};

QTEST_GUILESS_MAIN(TestScheduler)
#include "test_scheduler.moc"
