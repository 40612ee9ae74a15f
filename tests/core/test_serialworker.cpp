// The worker thread shared by the history and the keyring: order, hand-back to the owner's thread, and
// what its end and dropPending() do to work in hand.
#include "core/serialworker.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

using namespace brevanto;

namespace {

// Keeps the worker's current job waiting until the test opens it.
class Gate {
public:
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    void waitUntilEntered()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_entered; });
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_open = false;
};

} // namespace

class TestSerialWorker : public QObject {
    Q_OBJECT
private slots:
    // Jobs run one after another off the main thread; their results come back on the main thread in the
    // same order, and finish() returns only when everything handed in (also from a result) is done.
    void runsInOrderAndHandsBackOnTheMainThread()
    {
        SerialWorker worker;
        QThread* const main = QThread::currentThread();
        std::vector<int> ran, returned;
        std::mutex ranMutex;
        bool jobOffMain = true, doneOnMain = true;
        for (int i = 0; i < 5; ++i) {
            worker.run(
                [&, i] {
                    std::lock_guard lock(ranMutex);
                    jobOffMain = jobOffMain && QThread::currentThread() != main;
                    ran.push_back(i);
                },
                [&, i] {
                    doneOnMain = doneOnMain && QThread::currentThread() == main;
                    returned.push_back(i);
                    if (i == 4)
                        worker.run([&] { ran.push_back(5); }, [&] { returned.push_back(5); });
                });
        }
        worker.finish();
        QCOMPARE(ran, (std::vector<int> { 0, 1, 2, 3, 4, 5 }));
        QCOMPARE(returned, (std::vector<int> { 0, 1, 2, 3, 4, 5 }));
        QVERIFY(jobOffMain);
        QVERIFY(doneOnMain);
    }

    // Work handed in is never cut short by the end of the worker; only its result is dropped, also one
    // already waiting in the event loop.
    void destroyedWorkerCompletesItsJobs()
    {
        std::atomic<int> ran = 0;
        bool returned = false;
        {
            SerialWorker worker;
            for (int i = 0; i < 3; ++i)
                worker.run([&ran] { ++ran; }, [&returned] { returned = true; });
        }
        QCOMPARE(ran.load(), 3);
        QCoreApplication::processEvents();
        QVERIFY(!returned);
    }

    // Jobs not yet started are forgotten with their results; the running one ends and reports.
    void dropPendingKeepsOnlyTheRunningJob()
    {
        SerialWorker worker;
        Gate gate;
        std::vector<int> ran, returned;
        worker.run(
            [&] {
                gate.wait();
                ran.push_back(0);
            },
            [&] { returned.push_back(0); });
        for (int i = 1; i < 3; ++i)
            worker.run([&ran, i] { ran.push_back(i); }, [&returned, i] { returned.push_back(i); });
        gate.waitUntilEntered();
        worker.dropPending();
        gate.open();
        worker.finish();
        worker.run([&ran] { ran.push_back(3); }, [&returned] { returned.push_back(3); });
        worker.finish();
        QCOMPARE(ran, (std::vector<int> { 0, 3 }));
        QCOMPARE(returned, (std::vector<int> { 0, 3 }));
    }

    // A result that ends the worker's owner stops the delivery there: the results after it are dropped
    // and the worker is not touched again.
    void resultMayDestroyTheWorker()
    {
        auto worker = std::make_unique<SerialWorker>();
        std::atomic<int> ran = 0;
        std::vector<int> returned;
        for (int i = 0; i < 3; ++i)
            worker->run([&ran] { ++ran; },
                [&worker, &returned, i] {
                    returned.push_back(i);
                    worker.reset();
                });
        QTRY_VERIFY(!worker);
        QCOMPARE(ran.load(), 3);
        QCoreApplication::processEvents();
        QCOMPARE(returned, std::vector<int> { 0 });
    }
};

QTEST_GUILESS_MAIN(TestSerialWorker)
#include "test_serialworker.moc"
