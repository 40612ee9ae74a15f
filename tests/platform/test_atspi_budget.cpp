#include "platform/linux/accessibility_atspi_budget.h"

#include "virtualscheduler.h"

#include <QTest>

using namespace brevanto;
using namespace std::chrono_literals;
using Micros = AtspiCallBudget::Micros;

namespace {
const QString kApp = QStringLiteral(":1.42");
const QString kOther = QStringLiteral(":1.7");
constexpr Duration kTimeout = 300ms;
} // namespace

class TestAtspiBudget : public QObject {
    Q_OBJECT
private slots:
    // A call that ran out the time-out leaves its application alone; the pause doubles while it keeps timing
    // out, up to half a minute, and starts over once it has answered for a minute.
    void pausesGrowWhileTheApplicationKeepsTimingOut_data()
    {
        QTest::addColumn<QList<int>>("waits"); // ms from the end of one pause to the next time-out
        QTest::addColumn<QList<int>>("pauses"); // the pause each time-out starts, in ms
        QTest::newRow("first") << QList<int> { 0 } << QList<int> { 1000 };
        QTest::newRow("doubling") << QList<int> { 0, 0, 0, 0 } << QList<int> { 1000, 2000, 4000, 8000 };
        QTest::newRow("capped") << QList<int> { 0, 0, 0, 0, 0, 0, 0 }
                                << QList<int> { 1000, 2000, 4000, 8000, 16000, 30000, 30000 };
        QTest::newRow("forgotten after a minute") << QList<int> { 0, 0, 61000 } << QList<int> { 1000, 2000, 1000 };
    }
    void pausesGrowWhileTheApplicationKeepsTimingOut()
    {
        QFETCH(QList<int>, waits);
        QFETCH(QList<int>, pauses);
        test::VirtualScheduler scheduler;
        AtspiCallBudget budget(scheduler);
        budget.setTimeout(kTimeout);
        for (qsizetype i = 0; i < waits.size(); ++i) {
            scheduler.advance(Duration(waits[i]));
            QVERIFY(budget.mayCall(kApp));
            QCOMPARE(budget.ended(kApp, Micros(kTimeout), true), std::optional<Duration>(pauses[i]));
            // Every further call into it is refused at once, in this turn and until the pause is over;
            // other applications are still asked.
            QVERIFY(!budget.mayCall(kApp));
            QVERIFY(budget.mayCall(kOther));
            scheduler.advance(Duration(pauses[i] - 1));
            QVERIFY(!budget.mayCall(kApp));
            scheduler.advance(1ms);
            QVERIFY(budget.mayCall(kApp));
        }
    }

    // Only a call that failed after running out the time-out is one: a slow call that answered (a long
    // text) or a quick failure leaves its application alone.
    void onlyACallThatFailedAtTheTimeoutRests_data()
    {
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("tookMs");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("rests");
        QTest::newRow("quick failure") << 300 << 5 << true << false;
        QTest::newRow("slow but answered") << 300 << 290 << false << false;
        QTest::newRow("failed at the time-out") << 300 << 270 << true << true;
        QTest::newRow("failed past it") << 300 << 305 << true << true;
        QTest::newRow("no time-out set") << 0 << 2000 << true << false;
    }
    void onlyACallThatFailedAtTheTimeoutRests()
    {
        QFETCH(int, timeoutMs);
        QFETCH(int, tookMs);
        QFETCH(bool, failed);
        QFETCH(bool, rests);
        test::VirtualScheduler scheduler;
        AtspiCallBudget budget(scheduler);
        budget.setTimeout(Duration(timeoutMs));
        QCOMPARE(budget.ended(kApp, Micros(Duration(tookMs)), failed).has_value(), rests);
        QCOMPARE(budget.isResting(kApp), rests);
        QCOMPARE(budget.mayCall(kApp), !rests);
    }

    // The calls of one turn share 50 ms: once spent, new background reads are refused until the next turn,
    // while the calls of one that has begun still go through, and the read the user waits for (the line being
    // typed) still begins: a selection read that spent the turn first never starves it.
    void aTurnSpendsAtMostItsBudgetOnNewReads()
    {
        test::VirtualScheduler scheduler;
        AtspiCallBudget budget(scheduler);
        budget.setTimeout(kTimeout);
        for (int i = 0; i < 4; ++i) {
            QVERIFY(budget.mayStart());
            QVERIFY(budget.mayCall(kApp));
            budget.ended(kApp, Micros(12'000), false);
        }
        QCOMPARE(budget.spent(), Micros(48'000));
        QVERIFY(budget.mayStart());
        budget.ended(kApp, Micros(2'500), false);
        QVERIFY(!budget.mayStart());
        QVERIFY(!budget.mayStart());
        QVERIFY(budget.mayStart(AtspiCallBudget::Read::Awaited));
        QCOMPARE(budget.refusals(), quint64(2));
        QVERIFY(budget.mayCall(kApp));
        QVERIFY(!budget.isResting(kApp));

        // The next turn starts with the whole budget.
        scheduler.runPending();
        QCOMPARE(budget.spent(), Micros(0));
        QVERIFY(budget.mayStart());
        budget.ended(kOther, Micros(60'000), false);
        QVERIFY(!budget.mayStart());
        scheduler.runPending();
        QVERIFY(budget.mayStart());
    }

    // A stopped application costs one time-out per pause: a read every 200 ms for five seconds waits on
    // it three times (at 0 s, after 1 s and after 2 s more), never twice in one turn.
    void aStoppedApplicationCostsOneTimeoutPerPause()
    {
        test::VirtualScheduler scheduler;
        AtspiCallBudget budget(scheduler);
        budget.setTimeout(kTimeout);
        int waits = 0;
        QList<int> callsPerTick;
        scheduler.every(200ms, [&] {
            int calls = 0;
            // A focus walk asks the application many times in one read.
            for (int i = 0; i < 10 && budget.mayStart(); ++i) {
                if (!budget.mayCall(kApp))
                    continue;
                ++calls;
                ++waits;
                budget.ended(kApp, Micros(kTimeout), true);
            }
            callsPerTick << calls;
        });
        scheduler.advance(5000ms);
        QCOMPARE(waits, 3);
        QCOMPARE(*std::max_element(callsPerTick.cbegin(), callsPerTick.cend()), 1);
    }

    // A stopped application is checked every second while its checks go unanswered; a resting application
    // that sends an event is checked at once, and its answer ends the rest: once a stopped process was
    // continued, or once an application that was busy for a moment (waiting on our clipboard while it
    // pastes) answers again, it is read at once, not after a pause that grew meanwhile.
    void aRestingApplicationThatAnswersIsReadAtOnce()
    {
        test::VirtualScheduler scheduler;
        AtspiCallBudget budget(scheduler);
        budget.setTimeout(kTimeout);
        int checks = 0;
        budget.setProbe([&](const QString&) { ++checks; });
        QVERIFY(budget.mayCall(kApp));
        QCOMPARE(budget.ended(kApp, Micros(kTimeout), true), std::optional<Duration>(1000ms));
        scheduler.advance(1000ms);
        QVERIFY(!budget.mayCall(kApp));
        QCOMPARE(checks, 1);
        budget.probed(kApp, false);
        scheduler.advance(999ms);
        QVERIFY(!budget.mayCall(kApp));
        QCOMPARE(checks, 1);
        scheduler.advance(1ms);
        QVERIFY(!budget.mayCall(kApp));
        QCOMPARE(checks, 2);
        budget.probed(kApp, false);

        scheduler.advance(100ms);
        budget.heardFrom(kApp);
        budget.heardFrom(kApp); // one check at a time
        QCOMPARE(checks, 3);
        budget.probed(kApp, true);
        QVERIFY(!budget.isResting(kApp));
        QVERIFY(budget.mayCall(kApp));

        // It ran since its time-out (it sent events): its next one is a busy moment's, checked at once, whose
        // answer ends the rest long before the pause would.
        QCOMPARE(budget.ended(kApp, Micros(kTimeout), true), std::optional<Duration>(1000ms));
        QVERIFY(budget.isBusy(kApp));
        QCOMPARE(checks, 4);
        scheduler.advance(300ms);
        QVERIFY(!budget.mayCall(kApp)); // until it answers
        budget.probed(kApp, true);
        QVERIFY(budget.mayCall(kApp));
        // Nothing from it since but a check's answer: a hang's time-out, whose pause doubles. The first event
        // after it sends the check; one that goes unanswered leaves it resting, and is sent again a second
        // later.
        QCOMPARE(budget.ended(kApp, Micros(kTimeout), true), std::optional<Duration>(2000ms));
        QVERIFY(!budget.isBusy(kApp));
        QCOMPARE(checks, 4);
        budget.heardFrom(kApp);
        QCOMPARE(checks, 5);
        budget.probed(kApp, false);
        scheduler.advance(999ms);
        QVERIFY(!budget.mayCall(kApp));
        QCOMPARE(checks, 5);
        scheduler.advance(1ms);
        QVERIFY(!budget.mayCall(kApp));
        QCOMPARE(checks, 6);
    }

    // A browser laying out a long text while the user types goes quiet for longer than the time-out now and
    // then, and answers again a moment later: each time-out after it answered or sent events is a busy
    // moment's, checked at once and asked again as soon as it answers, however often it comes; the pause
    // never grows. A hung application that answers checks from a thread of its own costs one time-out more,
    // then rests with growing pauses.
    void aBusyApplicationIsNotTakenForAHungOne()
    {
        test::VirtualScheduler scheduler;
        AtspiCallBudget budget(scheduler);
        budget.setTimeout(kTimeout);
        int checks = 0;
        budget.setProbe([&](const QString&) { ++checks; });
        for (int i = 1; i <= 8; ++i) {
            QVERIFY(budget.mayCall(kApp));
            QCOMPARE(budget.ended(kApp, Micros(kTimeout), true), std::optional<Duration>(1000ms));
            QVERIFY(budget.isBusy(kApp));
            QCOMPARE(checks, i);
            QVERIFY(!budget.mayCall(kApp)); // the rest of that read
            scheduler.advance(400ms);
            budget.probed(kApp, true);
            // Answered again: its next read, and its text events, come in.
            QVERIFY(budget.mayCall(kApp));
            if (i % 2 == 0)
                budget.heardFrom(kApp);
            else
                QVERIFY(!budget.ended(kApp, Micros(2'000), false));
            scheduler.advance(2000ms);
        }

        // Hung: it answers the check, never a call.
        QVERIFY(budget.mayCall(kApp));
        QCOMPARE(budget.ended(kApp, Micros(kTimeout), true), std::optional<Duration>(1000ms));
        budget.probed(kApp, true);
        QVERIFY(budget.mayCall(kApp));
        QCOMPARE(budget.ended(kApp, Micros(kTimeout), true), std::optional<Duration>(2000ms));
        QVERIFY(!budget.isBusy(kApp));
        scheduler.advance(2000ms);
        QVERIFY(!budget.mayCall(kApp)); // the check first
        budget.probed(kApp, true);
        QCOMPARE(budget.ended(kApp, Micros(kTimeout), true), std::optional<Duration>(4000ms));
        QCOMPARE(checks, 10);
        QCOMPARE(budget.timeouts(), quint64(11));
    }

    // A read the user asked for goes to a resting application at once (no liveness check first); an answer
    // wakes it, and a time-out sends it back to rest and refuses the rest of that read only. Background
    // calls are refused as before.
    void aReadForTheUserAsksARestingApplicationOnce()
    {
        test::VirtualScheduler scheduler;
        AtspiCallBudget budget(scheduler);
        budget.setTimeout(kTimeout);
        int probes = 0;
        budget.setProbe([&](const QString&) { ++probes; });
        QVERIFY(budget.mayCall(kApp));
        budget.ended(kApp, Micros(kTimeout), true);
        QVERIFY(!budget.mayCall(kApp));
        QCOMPARE(probes, 1); // it has not answered it

        budget.beginUserRead();
        QVERIFY(budget.mayCall(kApp));
        QVERIFY(!budget.ended(kApp, Micros(5'000), false));
        budget.endUserRead();
        QVERIFY(!budget.isResting(kApp));
        QVERIFY(budget.mayCall(kApp));

        QCOMPARE(budget.ended(kApp, Micros(kTimeout), true), std::optional<Duration>(1000ms));
        budget.beginUserRead();
        QVERIFY(budget.mayCall(kApp));
        QCOMPARE(budget.ended(kApp, Micros(kTimeout), true), std::optional<Duration>(2000ms));
        QVERIFY(!budget.mayCall(kApp));
        QVERIFY(budget.mayCall(kOther));
        budget.endUserRead();
        QVERIFY(!budget.mayCall(kApp));
        budget.beginUserRead(); // the next press asks again
        QVERIFY(budget.mayCall(kApp));
        budget.endUserRead();

        scheduler.advance(2000ms);
        QVERIFY(!budget.mayCall(kApp)); // the background waits for the liveness check still on its way
        QCOMPARE(probes, 1);
        QCOMPARE(budget.timeouts(), quint64(3));
    }
};

QTEST_GUILESS_MAIN(TestAtspiBudget)
#include "test_atspi_budget.moc"
