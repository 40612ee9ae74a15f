/*
 * Drives a CopySelection on a virtual clock, with fakes for the input events, the primary
 * selection and the workspace. A test plays presses, drags or keys into the monitor, changes the
 * owner or text of the primary selection, and advances the scheduler to the millisecond it cares
 * about. It then checks what the watcher stored in current(), how many reads it made and how often
 * it asked for a target. The fixture's flags and target reach the watcher through callbacks, so a
 * test can change them after init has built it. The order of press, owner change and release
 * matters, because an owner set before the gesture is treated differently from one set during it.
 */
#include "core/defaults.h"
#include "core/log.h"
#include "fakedesktop.h"
#include "fakeeventmonitor.h"
#include "pipeline/selection/selectionwatcher.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "virtualscheduler.h"

#include <QTemporaryDir>
#include <QTest>

using namespace brevanto;
using namespace std::chrono_literals;
using brevanto::test::FakeElement;
using brevanto::test::FakeEventMonitor;
using brevanto::test::FakePrimarySelection;
using brevanto::test::FakeWorkspace;
using brevanto::test::VirtualScheduler;

namespace {

// Front application and probed target must share this pid for a selection to be stored and given
// out; the tests use pid 7 for the application switched to.
constexpr qint64 editorPid = 4242;

// One step of a user's input, for the gesture table.
struct Step {
    // Only some fields count for each kind: Drag uses just the point, Key just the key and
    // modifiers, while Press and Release use point, clicks and modifiers.
    enum Kind { Press, Drag, Release, Key } kind;
    QPoint at;
    // Handed to the monitor as is, so a row can claim a triple click without two earlier ones.
    // Counting clicks from times and places is tested apart, in clickCounter.
    int clicks = 1;
    Qt::KeyboardModifiers mods;
    int key = 0;
};

// Expected rectangles in the tests are worked out from this point; moving it moves them too.
const QPoint origin(100, 100);

} // namespace

// QTest columns and QFETCH pass values through Qt's meta-type system, which must know this type.
// The macro specialises a Qt template, so it stands at global scope, after Step is complete.
Q_DECLARE_METATYPE(std::vector<Step>)

class TestSelectionWatcher : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared before the objects that are given a reference to it, so it is destroyed after them.
    // It is not rebuilt between tests: times are measured from wherever the clock stands.
    VirtualScheduler m_scheduler;
    FakeEventMonitor m_monitor;
    std::unique_ptr<FakePrimarySelection> m_primary;
    FakeWorkspace m_workspace;
    std::unique_ptr<Defaults> m_defaults;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<CopySelection> m_watcher;
    bool m_trusted = true;
    bool m_accountActive = true;
    // What the target callback returns, read at the moment the probe asks. Empty means there is no
    // target to copy from.
    std::optional<AX::OpaqueTarget> m_target;
    QSet<QString> m_ignoringSeen;
    // Counts calls of the target callback. As the probe asks for its target when the gesture's
    // delay ends, this shows when a probe really began.
    int m_targetAsks = 0;

    // Gives an empty string when the log cannot be opened, which is the normal case after init
    // removed it and nothing was written since.
    QString logText() const
    {
        QFile f(m_dir.filePath(QStringLiteral("debug.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Feeds the steps to the monitor without moving the clock, so a whole gesture happens at one
    // instant. It does not touch the primary selection; the caller sets the owner.
    void play(const std::vector<Step>& steps)
    {
        for (const Step& s : steps) {
            switch (s.kind) {
            case Step::Press:
                m_monitor.press(s.at, s.clicks, s.mods);
                break;
            case Step::Drag:
                m_monitor.drag(s.at);
                break;
            case Step::Release:
                m_monitor.release(s.at, s.clicks, s.mods);
                break;
            case Step::Key:
                m_monitor.key(s.key, s.mods);
                break;
            }
        }
    }

    // A drag in the editor that selected `text` there.
    void dragSelect(const QString& text, QPoint to = QPoint(160, 100))
    {
        m_monitor.press(origin);
        // The owner changes between press and release, as it does while a real drag selects. Set
        // before the press, it would count as stale and nothing would be stored.
        m_primary->setOwner(text);
        m_monitor.drag(to);
        m_monitor.release(to);
    }

private slots:
    // Runs before every test row and rebuilds the objects in order of need: Settings takes the
    // Defaults, and the watcher takes all the rest.
    void init()
    {
        QVERIFY(m_dir.isValid());
        Log::setPathForTesting(m_dir.filePath(QStringLiteral("debug.log")));
        // The directory outlives a row, so a line logged by an earlier one would break the checks
        // that no selection was logged.
        QFile::remove(m_dir.filePath(QStringLiteral("debug.log")));
        m_primary = std::make_unique<FakePrimarySelection>(m_scheduler);
        m_defaults = std::make_unique<Defaults>(m_dir.path(), Defaults::appDomain);
        // Takes back what the rows of probeStopsWhen switch off, since the defaults live in the
        // shared directory.
        m_defaults->remove(Keys::enabled);
        m_defaults->remove(Keys::selectionActions);
        m_settings = std::make_unique<Settings>(*m_defaults);
        m_workspace.front = RunningApp { editorPid, QStringLiteral("org.example.Editor"), {} };
        // Lies inside the target's 800 by 600 frame set below, so a key gesture gets its anchor
        // hint from the pointer unless a test changes either.
        m_workspace.pointer = QPoint(500, 300);
        m_workspace.buttons = {};
        // Entries are kept by pid and the editor's pid is the same in every row, so a leftover
        // would decide the next row's editability.
        m_workspace.selectionPastes.clear();
        m_trusted = true;
        m_accountActive = true;
        m_target = AX::OpaqueTarget { std::make_shared<FakeElement>(QStringLiteral(":1.5/window")), editorPid,
            QStringLiteral("org.example.Editor"), QRect(0, 0, 800, 600) };
        m_targetAsks = 0;
        // The callbacks capture the fixture and read its members when called, not now. That is
        // what lets a test withdraw trust or swap the target after this point.
        m_watcher = std::make_unique<CopySelection>(CopySelection::Services { m_scheduler, m_monitor, *m_primary,
            m_workspace, *m_settings, [this] { return m_trusted; }, [this] { return m_accountActive; },
            [this](const QSet<QString>& ignoring) {
                ++m_targetAsks;
                m_ignoringSeen = ignoring;
                return m_target;
            } });
        m_watcher->start();
    }

    // The watcher was handed the primary selection and the settings, both of which the next init
    // replaces, so it has to go first.
    void cleanup() { m_watcher.reset(); }

    // Init has already called start, so this is the second call. The count belongs to the monitor,
    // which init keeps; the test stands first in the class, before other watchers have been
    // started on that monitor.
    void startsTheMonitorOnce()
    {
        m_watcher->start();
        QCOMPARE(m_monitor.starts, 1);
    }

    // Mouse gestures wait 150 ms and keyboard gestures 400 ms. Only mouse gestures leave an
    // anchor.
    void gestures_data()
    {
        QTest::addColumn<std::vector<Step>>("steps");
        QTest::addColumn<int>("delayMs"); // 0: no gesture
        QTest::addColumn<bool>("mouseAnchor");

        const QPoint p = origin;
        const auto shift = Qt::ShiftModifier;
        const auto ctrl = Qt::ControlModifier;
        // Moves 3 points on each axis, about 4.24 in a straight line. Looking only at the larger
        // axis would give 3 and miss it. With the row of exactly 4 points below, this pins the
        // limit as "more than 4".
        QTest::newRow("drag just over 4 points") << std::vector<Step> { { Step::Press, p },
            { Step::Drag, p + QPoint(3, 3) }, { Step::Release, p + QPoint(3, 3) } }
                                                 << 150 << true;
        QTest::newRow("double click") << std::vector<Step> { { Step::Press, p }, { Step::Release, p },
            { Step::Press, p, 2 }, { Step::Release, p, 2 } }
                                      << 150 << true;
        QTest::newRow("triple click") << std::vector<Step> { { Step::Press, p, 3 }, { Step::Release, p, 3 } } << 150
                                      << true;
        QTest::newRow("shift click") << std::vector<Step> { { Step::Press, p, 1, shift },
            { Step::Release, p, 1, shift } }
                                     << 150 << true;
        QTest::newRow("plain click") << std::vector<Step> { { Step::Press, p }, { Step::Release, p } } << 0 << false;
        QTest::newRow("drag of exactly 4 points") << std::vector<Step> { { Step::Press, p },
            { Step::Drag, p + QPoint(4, 0) }, { Step::Release, p + QPoint(4, 0) } }
                                                  << 0 << false;
        // The release is at the starting point, yet the pointer was 30 points away in between. So
        // the way the drag took decides, not the distance from press to release.
        QTest::newRow("drag back to the start") << std::vector<Step> { { Step::Press, p },
            { Step::Drag, p + QPoint(30, 0) }, { Step::Drag, p }, { Step::Release, p } }
                                                << 150 << true;
        QTest::newRow("ctrl+a") << std::vector<Step> { { Step::Key, {}, 0, ctrl, Qt::Key_A } } << 400 << false;
        // An added Shift makes it another shortcut and no gesture, while the added Meta in the
        // next row changes nothing.
        QTest::newRow("ctrl+shift+a") << std::vector<Step> { { Step::Key, {}, 0, ctrl | shift, Qt::Key_A } } << 0
                                      << false;
        QTest::newRow("ctrl+meta+a") << std::vector<Step> { { Step::Key, {}, 0, ctrl | Qt::MetaModifier, Qt::Key_A } }
                                     << 400 << false;
        QTest::newRow("plain a") << std::vector<Step> { { Step::Key, {}, 0, {}, Qt::Key_A } } << 0 << false;
        QTest::newRow("left without shift")
            << std::vector<Step> { { Step::Key, {}, 0, {}, Qt::Key_Left } } << 0 << false;
        // Shift alone is not enough, or each capital letter typed would start a probe; the key has
        // to be one that moves the cursor.
        QTest::newRow("shift+x (typing)") << std::vector<Step> { { Step::Key, {}, 0, shift, Qt::Key_X } } << 0 << false;
        QTest::newRow("shift+ctrl+right")
            << std::vector<Step> { { Step::Key, {}, 0, shift | ctrl, Qt::Key_Right } } << 400 << false;
        // Each key that extends a selection with Shift gets its own row, named after the key, so a
        // failure tells which one is missing.
        for (int key : { Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End,
                 Qt::Key_PageUp, Qt::Key_PageDown }) {
            QTest::addRow("shift+%s", qPrintable(QKeySequence(key).toString()))
                << std::vector<Step> { { Step::Key, {}, 0, shift, key } } << 400 << false;
        }
    }

    // A gesture notes its time and starts the probe exactly after its delay; anything else starts nothing.
    void gestures()
    {
        QFETCH(std::vector<Step>, steps);
        QFETCH(int, delayMs);
        QFETCH(bool, mouseAnchor);
        m_scheduler.advance(1s);
        play(steps);
        // Set for the rows without a gesture too: an owner change alone must not start a probe.
        m_primary->setOwner(QStringLiteral("picked"));

        // The time is noted at once, before any delay has passed.
        QCOMPARE(m_watcher->lastGestureAt().has_value(), delayMs > 0);
        // The anchor is 40 by 20 points, centred on the last step. For the drag to (103, 103) that
        // gives a rectangle at (83, 93).
        QCOMPARE(m_watcher->mouseSelectionAnchor().has_value(), mouseAnchor);
        if (mouseAnchor)
            QCOMPARE(*m_watcher->mouseSelectionAnchor(), QRect(steps.back().at - QPoint(20, 10), QSize(40, 20)));
        if (delayMs == 0) {
            // Longer than the longest delay and the whole wait for an owner together, 400 + 400
            // ms, so a probe started by mistake would show.
            m_scheduler.advance(2s);
            QCOMPARE(m_primary->reads, 0);
            QVERIFY(!m_watcher->current());
            return;
        }
        // Stops one millisecond short, at 149 or 399 ms, then takes the last one. A delay that is
        // too short fails the first check, one that is too long the second.
        m_scheduler.advance(std::chrono::milliseconds(delayMs - 1));
        QCOMPARE(m_targetAsks, 0);
        m_scheduler.advance(1ms);
        QCOMPARE(m_targetAsks, 1);
        QCOMPARE(m_primary->reads, 1);
        QCOMPARE(m_watcher->current()->text, QStringLiteral("picked"));
    }

    // Blanks and line breaks around the text are part of what the user selected, so they must
    // survive: trimming serves only to decide whether there is anything to store.
    void storedSelectionIsEditableUntrimmedAndHasNoRange()
    {
        dragSelect(QStringLiteral("  two words \n"));
        m_scheduler.advance(150ms);
        const auto s = m_watcher->current();
        QVERIFY(s);
        QCOMPARE(s->text, QStringLiteral("  two words \n"));
        QVERIFY(s->isEditable);
        QVERIFY(!s->range);
        QVERIFY(s->viaCopy);
        QCOMPARE(s->pid, editorPid);
        QCOMPARE(s->bundleID, QStringLiteral("org.example.Editor"));
        QVERIFY(sameElement(s->element, m_target->element));
        // The drag ended at (160, 100); half of 40 by 20 is taken off to get the corner (140, 90).
        QCOMPARE(s->anchorHint, std::optional<QRect>(QRect(140, 90, 40, 20)));
        // Two blanks, nine characters of "two words", one blank and the newline make 13, so the
        // logged count is that of the untrimmed text.
        QVERIFY(logText().contains(QStringLiteral("selection (copied): 13 characters in org.example.Editor")));
        QCOMPARE(m_ignoringSeen, m_settings->ignoredBundleIDs());
    }

    // A selection in an application without accessibility is pasted over with its toolkit's paste key; where
    // no key pastes (Xt), it is not editable: only copied.
    void aSelectionIsEditableWhereAKeyPastesOverIt_data()
    {
        // The last row repeats the toolkit of the Xt row but has an element, which shows that the
        // toolkit counts only when the element is missing.
        QTest::addColumn<bool>("element");
        QTest::addColumn<int>("toolkit");
        QTest::addColumn<bool>("editable");
        QTest::newRow("Tk") << false << int(SelectionPaste::DeleteThenPasteKey) << true;
        QTest::newRow("a paste key") << false << int(SelectionPaste::PasteKey) << true;
        QTest::newRow("Xt") << false << int(SelectionPaste::MiddleButtonOnly) << false;
        QTest::newRow("an accessible element") << true << int(SelectionPaste::MiddleButtonOnly) << true;
    }
    void aSelectionIsEditableWhereAKeyPastesOverIt()
    {
        QFETCH(bool, element);
        QFETCH(int, toolkit);
        // Empties just the element. The target itself stays, since without a target the probe
        // would stop and store nothing.
        if (!element)
            m_target->element = {};
        m_workspace.selectionPastes.insert(editorPid, SelectionPaste(toolkit));
        dragSelect(QStringLiteral("two words"));
        m_scheduler.advance(150ms);
        const auto s = m_watcher->current();
        QVERIFY(s);
        QTEST(s->isEditable, "editable");
    }

    // The copy is an owner change after the gesture began; the application may take a moment, up to
    // ten 40 ms steps. An application that owned the selection before the gesture and keeps it while it
    // selects anew (Tk's text) makes no change: what it owns is the copy, while another's is stale.
    void waitsForTheOwnerChange_data()
    {
        QTest::addColumn<int>("ownerAfterMs"); // after the release; -1: never; -2: before the press
        QTest::addColumn<bool>("ownedByTheTarget"); // the owner before the press is the probed application
        QTest::addColumn<bool>("stored");
        // The probe starts 150 ms after the release and gives up after ten steps of 40 ms, at 550
        // ms. An owner set at 549 ms is still found by the last step; one set at 551 ms comes too
        // late.
        QTest::newRow("during the drag") << 0 << false << true;
        QTest::newRow("while the probe waits") << 150 + 200 << false << true;
        QTest::newRow("at the last step") << 150 + 399 << false << true;
        QTest::newRow("too late") << 150 + 401 << false << false;
        QTest::newRow("never") << -1 << false << false;
        QTest::newRow("only before the press (stale)") << -2 << false << false;
        QTest::newRow("kept by the application itself") << -2 << true << true;
    }
    void waitsForTheOwnerChange()
    {
        QFETCH(int, ownerAfterMs);
        QFETCH(bool, ownedByTheTarget);
        QFETCH(bool, stored);
        // The pid tells the two early owners apart: with the editor's pid the old ownership is
        // accepted, with none it is stale.
        if (ownerAfterMs == -2)
            m_primary->setOwner(QStringLiteral("old"), ownedByTheTarget ? std::optional(editorPid) : std::nullopt);
        m_monitor.press(origin);
        m_monitor.drag(origin + QPoint(20, 0));
        // Writes the text directly instead of calling setOwner, so the answer changes but no owner
        // change is seen.
        if (ownedByTheTarget)
            m_primary->text = QStringLiteral("new"); // it selected anew and answers with that
        if (ownerAfterMs == 0)
            m_primary->setOwner(QStringLiteral("new"));
        m_monitor.release(origin + QPoint(20, 0));
        if (ownerAfterMs > 0) {
            m_scheduler.advance(std::chrono::milliseconds(ownerAfterMs));
            m_primary->setOwner(QStringLiteral("new"));
        }
        // Takes the clock past the end of the owner wait in every row, so a missing selection is
        // final and not merely late.
        m_scheduler.advance(1s);
        QCOMPARE(m_watcher->current().has_value(), stored);
        // A stale or missing owner is not even read; the wait ends without a request.
        QCOMPARE(m_primary->reads, stored ? 1 : 0);
        if (stored)
            QCOMPARE(m_watcher->current()->text, QStringLiteral("new"));
    }

    // The same for a keyboard gesture: an owner that another application set before the key is stale, also
    // when the last mouse press came before it.
    void aKeyboardGestureTakesNoOwnerSetBeforeIt()
    {
        // This click is no gesture by itself. It only puts a press before the owner change:
        // measured from that press the owner would look new, measured from the key it is old.
        m_monitor.press(origin);
        m_monitor.release(origin);
        m_primary->setOwner(QStringLiteral("old"));
        m_monitor.key(Qt::Key_Right, Qt::ShiftModifier);
        m_scheduler.advance(2s);
        QVERIFY(!m_watcher->current());
        QCOMPARE(m_primary->reads, 0);
    }

    // The test picks its branch by the row's name, and its last branch takes any name it does not
    // know as "no opaque target". A new row therefore needs a branch of its own.
    void probeStopsWhen_data()
    {
        QTest::addColumn<QString>("what");
        for (const char* what : { "switched off", "selection actions off", "not trusted", "account not active",
                 "mouse button held", "no opaque target" })
            QTest::newRow(what) << QString::fromLatin1(what);
    }
    void probeStopsWhen()
    {
        QFETCH(QString, what);
        if (what == QLatin1String("switched off"))
            m_settings->setEnabled(false);
        else if (what == QLatin1String("selection actions off"))
            m_settings->setSelectionActions(false);
        else if (what == QLatin1String("not trusted"))
            m_trusted = false;
        else if (what == QLatin1String("account not active"))
            m_accountActive = false;
        else if (what == QLatin1String("mouse button held"))
            m_workspace.buttons = Qt::LeftButton;
        else
            m_target.reset();
        // The condition is in place before the gesture, and the probe must find it out by itself
        // before it reads anything.
        dragSelect(QStringLiteral("text"));
        m_scheduler.advance(1s);
        QCOMPARE(m_primary->reads, 0);
        QVERIFY(!m_watcher->current());
        // The gesture itself still counts for the controller.
        QVERIFY(m_watcher->userSelectedRecently());
    }

    void nothingStoredFor_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        // Text of nothing but white space counts as empty, although white space around real text
        // is kept.
        QTest::newRow("blanks and newlines") << std::optional<QString>(QStringLiteral(" \n\t "));
        QTest::newRow("empty") << std::optional<QString>(QString());
        QTest::newRow("no text") << std::optional<QString>();
    }
    void nothingStoredFor()
    {
        QFETCH(std::optional<QString>, text);
        dragSelect(QStringLiteral("unused"));
        // Replaces only the answer. The owner change from the drag stands, so the probe gets as
        // far as reading.
        m_primary->text = text;
        m_scheduler.advance(1s);
        // One read proves that the text was fetched and turned down, and that the probe does not
        // ask again.
        QCOMPARE(m_primary->reads, 1);
        QVERIFY(!m_watcher->current());
        QVERIFY(!logText().contains(QStringLiteral("selection (copied)")));
    }

    // The watcher cancels its probe when it goes: nothing of the probe runs after, at whichever wait it was.
    void aWatcherGoneMidProbeDoesNothingMore_data()
    {
        // 50 ms is inside the 150 ms delay. At 200 ms the probe is either waiting for an owner or,
        // if there was one at 150 ms, waiting for the held read.
        QTest::addColumn<int>("waitedMs");
        QTest::addColumn<bool>("ownerSet");
        QTest::addColumn<int>("readsBefore");
        QTest::newRow("the gesture's delay") << 50 << true << 0;
        QTest::newRow("the owner wait") << 200 << false << 0;
        QTest::newRow("the read") << 200 << true << 1;
    }
    void aWatcherGoneMidProbeDoesNothingMore()
    {
        QFETCH(int, waitedMs);
        QFETCH(bool, ownerSet);
        QFETCH(int, readsBefore);
        m_primary->holdReads = true;
        m_monitor.press(origin);
        if (ownerSet)
            m_primary->setOwner(QStringLiteral("text"));
        m_monitor.drag(QPoint(160, 100));
        m_monitor.release(QPoint(160, 100));
        m_scheduler.advance(std::chrono::milliseconds(waitedMs));
        QCOMPARE(m_primary->reads, readsBefore);
        // Differs by row, as the target has not yet been asked for at 50 ms but has been at 200
        // ms; hence the comparison with a saved count.
        const int asks = m_targetAsks;
        m_watcher.reset();
        // From here on each thing the probe could have been waiting for happens: an owner appears,
        // the held read is answered and the timers run out.
        m_primary->setOwner(QStringLiteral("later"));
        m_primary->answerHeldReads();
        m_scheduler.advance(1s);
        QCOMPARE(m_primary->reads, readsBefore);
        QCOMPARE(m_targetAsks, asks);
        QVERIFY(!logText().contains(QStringLiteral("selection (copied)")));
    }

    // The drag's probe was due at 150 ms, but the key comes at 100 ms and starts its own 400 ms.
    // At 499 ms there is still no read, so the first probe is gone, and at 500 ms there is exactly
    // one.
    void newerGestureReplacesThePendingProbe()
    {
        dragSelect(QStringLiteral("first"));
        m_scheduler.advance(100ms);
        m_monitor.key(Qt::Key_Right, Qt::ShiftModifier);
        // Comes after the key, so that it counts as the second gesture's own copy.
        m_primary->setOwner(QStringLiteral("second"));
        m_scheduler.advance(399ms);
        QCOMPARE(m_primary->reads, 0);
        m_scheduler.advance(1ms);
        QCOMPARE(m_primary->reads, 1);
        QCOMPARE(m_watcher->current()->text, QStringLiteral("second"));
    }

    // Typing and mouse presses end both a waiting probe and a stored selection. Ctrl+Alt shortcuts
    // leave both alone, so that a hot key can act on the selection it was pressed for.
    void pressesCancelAndForget_data()
    {
        QTest::addColumn<bool>("pendingProbe");
        QTest::addColumn<int>("key"); // 0: a mouse press
        QTest::addColumn<int>("mods");
        QTest::addColumn<bool>("kept");
        QTest::newRow("typing while a probe is pending") << true << int(Qt::Key_X) << 0 << false;
        QTest::newRow("typing after it stored") << false << int(Qt::Key_X) << 0 << false;
        QTest::newRow("mouse press after it stored") << false << 0 << 0 << false;
        QTest::newRow("mouse press while pending") << true << 0 << 0 << false;
        QTest::newRow("hot key ctrl+alt+t after it stored")
            << false << int(Qt::Key_T) << int(Qt::ControlModifier | Qt::AltModifier) << true;
        QTest::newRow("hot key while pending")
            << true << int(Qt::Key_R) << int(Qt::ControlModifier | Qt::AltModifier) << true;
    }
    void pressesCancelAndForget()
    {
        QFETCH(bool, pendingProbe);
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(bool, kept);
        dragSelect(QStringLiteral("chosen"));
        m_scheduler.advance(pendingProbe ? 100ms : 1s);
        // The delay counts as probing as well: at 100 ms nothing has been asked for yet, but the
        // probe is already pending.
        QCOMPARE(m_watcher->isProbing(), pendingProbe);
        if (key)
            m_monitor.key(key, Qt::KeyboardModifiers(mods));
        else
            m_monitor.press(origin);
        // Gives a surviving probe time to finish. In the row with the hot key while pending, the
        // selection is stored only during this second.
        m_scheduler.advance(1s);
        QCOMPARE(m_watcher->current().has_value(), kept);
    }

    void anchorHint_data()
    {
        QTest::addColumn<std::optional<QRect>>("frame");
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<std::optional<QRect>>("hint");
        QTest::newRow("pointer inside the element") << std::optional<QRect>(QRect(0, 0, 800, 600)) << QPoint(500, 300)
                                                    << std::optional<QRect>(QRect(480, 290, 40, 20));
        // The frame's middle is (200, 150). The hint is 40 wide and centred on it, so it starts at
        // x 180, and its lower edge rests on y 150, so it starts at y 130.
        QTest::newRow("pointer outside: just above the middle") << std::optional<QRect>(
            QRect(100, 100, 200, 100)) << QPoint(900, 900) << std::optional<QRect>(QRect(180, 130, 40, 20));
        // Without a frame there is no way to tell whether the pointer is over the element, so its
        // position is not used and no hint is given.
        QTest::newRow("no frame") << std::optional<QRect>() << QPoint(500, 300) << std::optional<QRect>();
    }
    // Key gestures have no mouse anchor; the element's frame and the pointer stand in.
    void anchorHint()
    {
        QFETCH(std::optional<QRect>, frame);
        QFETCH(QPoint, pointer);
        QFETCH(std::optional<QRect>, hint);
        // Has to be changed before the clock moves: the probe gets a copy of the target when its
        // delay ends.
        m_target->frame = frame;
        m_workspace.pointer = pointer;
        m_monitor.key(Qt::Key_A, Qt::ControlModifier);
        m_primary->setOwner(QStringLiteral("all of it"));
        m_scheduler.advance(400ms);
        QVERIFY(m_watcher->current());
        QCOMPARE(m_watcher->current()->anchorHint, hint);
        QVERIFY(!m_watcher->mouseSelectionAnchor());
    }

    void anotherApplicationInFront()
    {
        // Switched away while the owner was still answering: nothing is stored.
        m_primary->holdReads = true;
        dragSelect(QStringLiteral("text"));
        m_scheduler.advance(150ms);
        QCOMPARE(m_primary->reads, 1);
        m_workspace.front = RunningApp { 7, QStringLiteral("org.example.Other"), {} };
        m_primary->answerHeldReads();
        m_scheduler.advance(1s);
        // Brings the editor back before asking. Otherwise current() would give nothing because of
        // the other application, and the check would not prove that nothing was stored.
        m_workspace.front = RunningApp { editorPid, QStringLiteral("org.example.Editor"), {} };
        QVERIFY(!m_watcher->current());

        // Switched away after it was stored: current gives none and forgets it for good.
        m_primary->holdReads = false;
        dragSelect(QStringLiteral("text"));
        m_scheduler.advance(1s);
        QVERIFY(m_watcher->current());
        m_workspace.front = RunningApp { 7, QStringLiteral("org.example.Other"), {} };
        // This call is itself what drops the selection, which is why the last check finds nothing
        // even with the editor in front again.
        QVERIFY(!m_watcher->current());
        m_workspace.front = RunningApp { editorPid, QStringLiteral("org.example.Editor"), {} };
        QVERIFY(!m_watcher->current());
    }

    // The typing loop asks for the stored selection five times a second; asking while nothing is stored
    // must not cancel the probe that is about to store one.
    void askingWhileNothingIsStoredKeepsThePendingProbe()
    {
        // The questions come at 0 and 200 ms, both before the key's 400 ms are over; the third, at
        // 400 ms, gets the text.
        m_monitor.key(Qt::Key_Down, Qt::ShiftModifier);
        m_primary->setOwner(QStringLiteral("line"));
        for (int i = 0; i < 2; ++i) {
            QVERIFY(!m_watcher->current());
            m_scheduler.advance(200ms);
        }
        QCOMPARE(m_watcher->current()->text, QStringLiteral("line"));
    }

    void clearCancelsAndForgets()
    {
        dragSelect(QStringLiteral("one"));
        m_scheduler.advance(1s);
        QVERIFY(m_watcher->current());
        m_watcher->clear();
        QVERIFY(!m_watcher->current());

        dragSelect(QStringLiteral("two"));
        m_scheduler.advance(100ms);
        m_watcher->clear();
        m_scheduler.advance(1s);
        // The one read belongs to the first drag. The second was cleared at 100 ms, before its
        // probe could read.
        QCOMPARE(m_primary->reads, 1);
        QVERIFY(!m_watcher->current());
    }

    void userSelectedRecently()
    {
        QVERIFY(!m_watcher->userSelectedRecently());
        m_scheduler.advance(10s);
        dragSelect(QStringLiteral("x"));
        // The age has to be less than the limit, not equal to it: 1999 ms passes the default of
        // two seconds but fails a limit of 1999 ms, and one millisecond later the default fails
        // too.
        m_scheduler.advance(1999ms);
        QVERIFY(m_watcher->userSelectedRecently());
        QVERIFY(!m_watcher->userSelectedRecently(1999ms));
        m_scheduler.advance(1ms);
        QVERIFY(!m_watcher->userSelectedRecently());
        QVERIFY(m_watcher->userSelectedRecently(3s));
        // A plain click is no gesture and leaves the time alone.
        m_monitor.click(origin);
        QVERIFY(m_watcher->userSelectedRecently(3s));
    }

    void clickCounter_data()
    {
        QTest::addColumn<QList<int>>("times");
        QTest::addColumn<QList<QPoint>>("points");
        QTest::addColumn<QList<int>>("counts");
        const QPoint p(10, 10);
        QTest::newRow("double") << QList<int> { 0, 300 } << QList<QPoint> { p, p } << QList<int> { 1, 2 };
        QTest::newRow("triple") << QList<int> { 0, 300, 600 } << QList<QPoint> { p, p, p } << QList<int> { 1, 2, 3 };
        QTest::newRow("too slow") << QList<int> { 0, 401 } << QList<QPoint> { p, p } << QList<int> { 1, 1 };
        QTest::newRow("at the interval") << QList<int> { 0, 400 } << QList<QPoint> { p, p } << QList<int> { 1, 2 };
        // The distance is the sum of both axes, and the limit of 5 is still allowed: 4 + 2 = 6
        // begins a new count, while 3 + 2 = 5 in the next row continues it. In a straight line (4,
        // 2) would be under 5.
        QTest::newRow("moved too far") << QList<int> { 0, 100 } << QList<QPoint> { p, p + QPoint(4, 2) }
                                       << QList<int> { 1, 1 };
        QTest::newRow("within the distance")
            << QList<int> { 0, 100 } << QList<QPoint> { p, p + QPoint(3, 2) } << QList<int> { 1, 2 };
        // The difference is 100 - 500 = -400 ms. A negative one must not pass as "within the
        // interval".
        QTest::newRow("clock went back") << QList<int> { 500, 100 } << QList<QPoint> { p, p } << QList<int> { 1, 1 };
    }
    void clickCounter()
    {
        QFETCH(QList<int>, times);
        QFETCH(QList<QPoint>, points);
        QFETCH(QList<int>, counts);
        // 400 ms and 5 points are the limits that the rows above lie on or just beyond.
        ClickCounter counter(400, 5);
        for (qsizetype i = 0; i < times.size(); ++i)
            QCOMPARE(counter.press(times[i], points[i]), counts[i]);
        counter.reset();
        // Ten milliseconds later at the same place would continue the count, so a result of 1 can
        // only come from the reset.
        QCOMPARE(counter.press(times.back() + 10, points.back()), 1);
    }
};

// Starts only a QCoreApplication: input, clock and selection come from the fakes, so no display is
// needed. The moc include after it is required because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestSelectionWatcher)
#include "test_selectionwatcher.moc"
