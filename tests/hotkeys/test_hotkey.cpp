/*
 * Tests the path from a key press to its action, with a fake backend for the grabs and a scheduler
 * that moves only when told. A HotKey registers its combination and action with the handler under
 * an id. A press on the backend leads to that id, and the action runs only once the scheduler's
 * pending work is run. The tests therefore call runPending() before they look at what ran.
 */
#include "fakeappservices.h"
#include "hotkeys/hotkey.h"
#include "virtualscheduler.h"

#include <QTest>

using namespace brevanto;

class TestHotKey : public QObject {
    Q_OBJECT
private slots:
    // Pins id, order and key text together, since a press is resolved by id: R carries 3, so its
    // action is the third.
    void launchRegistrationsAreTheThreeCombinations()
    {
        QStringList texts;
        for (const auto& r : HotKey::launchRegistrations)
            texts << QStringLiteral("%1 %2").arg(r.id).arg(HotKey::text(r.key, r.modifiers));
        QCOMPARE(texts, (QStringList { "1 Ctrl+Alt+T", "2 Ctrl+Alt+C", "3 Ctrl+Alt+R" }));
    }

    void pressRunsTheActionLaterNeverInline()
    {
        test::VirtualScheduler scheduler;
        test::FakeHotKeyBackend backend;
        HotKeyHandler handler(backend, scheduler);
        QStringList ran;
        std::vector<std::unique_ptr<HotKey>> keys;
        for (const auto& r : HotKey::launchRegistrations) {
            // The id is captured by value because the action runs after the loop variable is gone.
            keys.push_back(std::make_unique<HotKey>(
                handler, r.id, r.key, r.modifiers, [&ran, id = r.id] { ran << QString::number(id); }));
            QVERIFY(keys.back()->isRegistered());
            QVERIFY(handler.holds(r.id));
        }
        QCOMPARE(backend.registrations.size(), 3);
        const auto ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
        QVERIFY(backend.press(Qt::Key_R, ctrlAlt));
        QVERIFY(ran.isEmpty());
        scheduler.runPending();
        QCOMPARE(ran, QStringList { "3" });
        backend.press(Qt::Key_T, ctrlAlt);
        backend.press(Qt::Key_C, ctrlAlt);
        scheduler.runPending();
        // Two presses queued before one runPending() both run, in press order: T adds "1", then C
        // adds "2".
        QCOMPARE(ran, (QStringList { "3", "1", "2" }));
        // The modifiers must match exactly.
        QVERIFY(!backend.press(Qt::Key_T, ctrlAlt | Qt::ShiftModifier));
    }

    void sameIdReplacesTheActionForEitherCombination()
    {
        test::VirtualScheduler scheduler;
        test::FakeHotKeyBackend backend;
        HotKeyHandler handler(backend, scheduler);
        QStringList ran;
        const auto ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
        HotKey first(handler, 1, Qt::Key_T, ctrlAlt, [&] { ran << "old"; });
        HotKey second(handler, 1, Qt::Key_Y, ctrlAlt, [&] { ran << "new"; });
        backend.press(Qt::Key_T, ctrlAlt);
        backend.press(Qt::Key_Y, ctrlAlt);
        scheduler.runPending();
        // Both grabs stay registered under id 1, but the id has one action, the latest, so T also
        // gives "new".
        QCOMPARE(ran, (QStringList { "new", "new" }));
        QCOMPARE(backend.registrations.size(), 2);
        // A refused grab under the id keeps the id held: the earlier combination runs the id's action.
        backend.heldElsewhere = { 1 };
        // The refused registration still replaces the action, so T, grabbed by `first`, now gives
        // "third".
        HotKey third(handler, 1, Qt::Key_U, ctrlAlt, [&] { ran << "third"; });
        QVERIFY(!third.isRegistered());
        QVERIFY(handler.holds(1));
        backend.press(Qt::Key_T, ctrlAlt);
        scheduler.runPending();
        QCOMPARE(ran.last(), QStringLiteral("third"));
    }

    void unknownIdAndRefusedGrabDoNothing()
    {
        test::VirtualScheduler scheduler;
        test::FakeHotKeyBackend backend;
        backend.heldElsewhere = { 2 };
        HotKeyHandler handler(backend, scheduler);
        int ran = 0;
        HotKey key(handler, 2, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier, [&] { ++ran; });
        QVERIFY(!key.isRegistered());
        // Unlike a refusal after an earlier grab, a refused first grab leaves the id unheld.
        QVERIFY(!handler.holds(2));
        backend.pressId(9);
        scheduler.runPending();
        QCOMPARE(ran, 0);
    }

    void releasedHotKeyObjectKeepsItsAction()
    {
        test::VirtualScheduler scheduler;
        test::FakeHotKeyBackend backend;
        HotKeyHandler handler(backend, scheduler);
        int ran = 0;
        {
            // The counter lives outside this block because the action, which refers to it, runs
            // after the HotKey is destroyed.
            HotKey key(handler, 1, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier, [&] { ++ran; });
        }
        backend.pressId(1);
        scheduler.runPending();
        QCOMPARE(ran, 1);
    }
};

QTEST_GUILESS_MAIN(TestHotKey)
#include "test_hotkey.moc"
