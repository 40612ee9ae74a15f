#include "controllerdoubles.h"
#include "controllerfixture.h"
#include "core/log.h"
#include "fakedesktop.h"
#include "fakeeventmonitor.h"
#include "hotkeys/hotkey.h"
#include "pipeline/accessibility/ax.h"
#include "pipeline/selection/selectionwatcher.h"
#include "pipeline/translation/translator.h"
#include "pipeline/typing/translatecontroller.h"
#include "pipeline/typing/typingloop.h"
#include "pipeline/typing/typingtexts.h"
#include "recordingusage.h"
#include "settings/settings.h"
#include "translationdoubles.h"
#include "virtualscheduler.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace brevanto;
using namespace brevanto::test;
using namespace std::chrono_literals;

namespace {

constexpr qint64 kPid = 4242;
const QString kApp = QStringLiteral("org.example.Editor");

} // namespace

class TestTranslateController : public QObject, private ControllerFixture {
    Q_OBJECT
private slots:
    void init()
    {
        resetFixture(kPid, kApp);
        m_settings->setSource(QStringLiteral("en"));
        m_settings->setTarget(QStringLiteral("es"));
        m_settings->setEnabled(true);
        m_settings->setSelectionActions(false);
        m_scheduler->setWallOrigin(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
        buildController(controllerServices());
        m_controller->followKeyPresses(*m_monitor); // as in the application
        m_field = focus(QStringLiteral("field"));
        m_controller->start();
        m_engine->asked.clear(); // the session warm-up at start is not part of what these tests count
    }

    void cleanup() { endController(); }

    // Typing, pausing and seeing the card; the card's caption, actions, event and unsaved record.
    void pauseShowsTranslation()
    {
        type(QStringLiteral("hello world"));
        tick(); // first sighting of the field: watching only
        QCOMPARE(m_engine->asked.size(), 0);
        type(QStringLiteral("hello world!"));
        tick();
        QVERIFY(m_controller->hasPending());
        m_scheduler->advance(TranslateController::debounce - TranslateController::preparation - 1ms);
        QCOMPARE(m_engine->asked.size(), 0);
        m_scheduler->advance(TranslateController::preparation); // translated shortly before the end, not shown
        QCOMPARE(m_engine->asked, QStringList { QStringLiteral("hello world!") });
        QVERIFY(m_bubble.cards.empty());
        m_scheduler->advance(1ms);
        QVERIFY(m_bubble.visible);
        const OverlayPanel::Card& card = m_bubble.cards.back();
        QCOMPARE(card.text, QStringLiteral("es:hello world!"));
        QVERIFY(card.caption->contains(TypingTexts::captionArrow()));
        QCOMPARE(card.actions.size(), 3);
        QCOMPARE(card.actions[0].title, QStringLiteral("Insert  Ctrl+Alt+T"));
        QVERIFY(card.actions[0].isPrimary);
        QCOMPARE(card.actions[1].title, QStringLiteral("Copy  Ctrl+Alt+C"));
        QCOMPARE(card.actions[2].title, QStringLiteral("Rewrite"));
        QVERIFY(card.actions[2].isAI);
        QCOMPARE(card.anchor, QRectF(100, 200, 60, 20));
        QVERIFY(!card.autoHideAfter);
        QCOMPARE(m_usage.names(), QStringList { QStringLiteral("translation.shown") });
        const UsageEvent& e = m_usage.events.back();
        QCOMPARE(e.app, kApp);
        QCOMPARE(e.from, QStringLiteral("en"));
        QCOMPARE(e.to, QStringLiteral("es"));
        QCOMPARE(e.chars, 12);
        QVERIFY(m_saved.empty());
        QCOMPARE(m_controller->lastDraft()->action, HistoryEntry::Action::Shown);
        QCOMPARE(m_controller->lastDraft()->source, QStringLiteral("hello world!"));
        QCOMPARE(m_controller->lastDraft()->appBundleID, kApp);
        QVERIFY(logText().contains(QStringLiteral("translated 12 chars en → es")));
        QVERIFY(logText().contains(QStringLiteral("watching text in ") + kApp));
    }

    // Each change the user types gets the pair ready, since the engine lets an unused pair go: the first
    // sighting of a field is no change, and a one-character line is one.
    void changesWarmThePair()
    {
        m_engine->warmed.clear();
        type(QStringLiteral("hello"));
        tick();
        QVERIFY(m_engine->warmed.isEmpty());
        for (const char* text : { "hello w", "h" }) {
            type(QString::fromLatin1(text));
            tick();
        }
        QCOMPARE(m_engine->warmed, QStringList(2, QStringLiteral("en>es")));
    }

    // A change the application reports runs the tick at once: the pause counts from the change, not from
    // the next tick. Events of other applications and repeated events start nothing more.
    void textEventRunsTheTickAtOnce()
    {
        type(QStringLiteral("hello world"));
        tick(); // 200 ms: watching
        m_scheduler->advance(50ms);
        type(QStringLiteral("hello world!"));
        m_backend->sendEvent(kPid + 1);
        m_scheduler->runPending();
        QVERIFY(!m_controller->hasPending());
        const int reads = m_backend->textReads;
        m_backend->sendEvent(kPid);
        m_backend->sendEvent(kPid);
        m_scheduler->runPending();
        QVERIFY(m_controller->hasPending());
        QCOMPARE(m_backend->textReads, reads + 1);
        m_scheduler->advance(TranslateController::debounce - 1ms);
        QVERIFY(m_bubble.cards.empty());
        m_scheduler->advance(1ms);
        QCOMPARE(m_engine->asked, QStringList { QStringLiteral("hello world!") });
        QCOMPARE(m_bubble.lastText(), QStringLiteral("es:hello world!"));
    }

    // While the pause runs, the field's text events move its end without a read of their own: the field is
    // read once, when the pause needs it. What they brought decides: the line as typed is translated; a caret
    // gone to another line, or a line down to one character, shows nothing.
    void eventsDuringThePauseAreReadAtItsEnd_data()
    {
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("translated");
        QTest::newRow("typed on") << QStringLiteral("one\nhello there") << -1 << QStringLiteral("hello there");
        QTest::newRow("caret to another line") << QStringLiteral("one\nhello t") << 1 << QString();
        QTest::newRow("one character left") << QStringLiteral("one\nh") << -1 << QString();
    }
    void eventsDuringThePauseAreReadAtItsEnd()
    {
        QFETCH(QString, last);
        QFETCH(int, caret);
        QFETCH(QString, translated);
        type(QStringLiteral("one\nhello"));
        tick(); // watching
        type(QStringLiteral("one\nhello t"));
        m_backend->sendEvent(kPid);
        m_scheduler->runPending(); // the change starts the pause
        QVERIFY(m_controller->hasPending());
        QVERIFY(m_bubble.stale || !m_bubble.visible);
        const int reads = m_backend->textReads;
        for (const QString& text : { QStringLiteral("one\nhello th"), QStringLiteral("one\nhello the"), last }) {
            m_scheduler->advance(60ms);
            type(text, caret < 0 ? std::nullopt : std::optional<TextRange>(TextRange { caret, 0 }));
            m_backend->sendEvent(kPid, AccessibilityEvent::Kind::Text, m_field);
            m_backend->sendEvent(kPid, AccessibilityEvent::Kind::Text, m_field);
            m_scheduler->runPending();
        }
        QCOMPARE(m_backend->textReads, reads);
        m_scheduler->advance(TranslateController::debounce - 1ms);
        QVERIFY(m_bubble.cards.empty());
        m_scheduler->advance(1ms);
        QCOMPARE(m_backend->textReads, reads + 1);
        QCOMPARE(m_engine->asked, translated.isEmpty() ? QStringList() : QStringList { translated });
        QCOMPARE(m_bubble.visible, !translated.isEmpty());
        if (!translated.isEmpty())
            QCOMPARE(m_bubble.lastText(), QStringLiteral("es:") + translated);
        // The read at the pause's end stands for the tick after it: nothing is taken for a change again.
        m_scheduler->advance(1s);
        QCOMPARE(m_engine->asked.size(), translated.isEmpty() ? 0 : 1);
    }

    // Typing on for longer than the safety net waits: the net reads nothing while the field's events come, and
    // the card comes a pause after the last change, not a pause after the net.
    void longTypingIsReadOnceAtThePausesEnd()
    {
        type(QStringLiteral("a"));
        tick(); // watching
        type(QStringLiteral("ab"));
        m_backend->sendEvent(kPid);
        m_scheduler->runPending();
        QVERIFY(m_controller->hasPending());
        const int reads = m_backend->textReads;
        QString text = QStringLiteral("ab");
        for (Duration typed { 0 }; typed < TypingLoop::safetyNetInterval + 300ms; typed += 100ms) {
            m_scheduler->advance(100ms);
            text += u'c';
            type(text);
            m_backend->sendEvent(kPid, AccessibilityEvent::Kind::Text, m_field);
            m_scheduler->runPending();
        }
        m_scheduler->advance(300ms);
        QCOMPARE(m_backend->textReads, reads);
        m_scheduler->advance(TranslateController::debounce - 300ms);
        QCOMPARE(m_backend->textReads, reads + 1);
        QCOMPARE(m_engine->asked, QStringList { text });
        QCOMPARE(m_bubble.lastText(), QStringLiteral("es:") + text);
    }

    // Enter in a rich-text editor puts a new paragraph in the field's place without a focus event, while the
    // pause of the line above still runs and the user types on: the new paragraph's events are read at once,
    // and the line typed there gets its card.
    void eventOfAnotherObjectDuringThePauseIsReadAtOnce()
    {
        type(QStringLiteral("See you"));
        tick(); // watching
        type(QStringLiteral("See you soon."));
        m_backend->sendEvent(kPid, AccessibilityEvent::Kind::Text, m_field);
        m_scheduler->runPending();
        QVERIFY(m_controller->hasPending());
        const int reads = m_backend->textReads;
        const FakeElementPtr paragraph = focus(QStringLiteral("paragraph"), QString(), QRect(100, 230, 400, 40));
        m_backend->sendEvent(kPid, AccessibilityEvent::Kind::Text, paragraph);
        m_scheduler->runPending();
        QCOMPARE(m_backend->textReads, reads + 1);
        for (const QString& text : { QStringLiteral("G"), QStringLiteral("Go"), QStringLiteral("Good morning") }) {
            m_scheduler->advance(60ms);
            type(text);
            m_backend->sendEvent(kPid, AccessibilityEvent::Kind::Text, paragraph);
            m_scheduler->runPending();
        }
        m_scheduler->advance(TranslateController::debounce);
        QCOMPARE(m_engine->asked, QStringList { QStringLiteral("Good morning") });
        QCOMPARE(m_bubble.lastText(), QStringLiteral("es:Good morning"));
    }

    // While no window has the focus the loop's timer stops where the workspace tells when one gets it, and
    // runs on where it does not; a window getting the focus brings the ticks back.
    void noWindowNoTicks_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::newRow("announced") << true;
        QTest::newRow("not announced") << false;
    }
    void noWindowNoTicks()
    {
        QFETCH(bool, announced);
        m_workspace->announcesChanges = announced;
        type(QStringLiteral("hello"));
        tick();
        const std::size_t timers = m_scheduler->pendingTimers();
        m_workspace->front.reset();
        tick();
        m_scheduler->advance(5s);
        QCOMPARE(m_scheduler->pendingTimers(), announced ? timers - 1 : timers);

        m_workspace->front = RunningApp { kPid, kApp, QStringLiteral("Editor") };
        emit m_workspace->frontmostChanged();
        m_scheduler->runPending();
        QCOMPARE(m_scheduler->pendingTimers(), timers);
        tick();
        type(QStringLiteral("hello there"));
        tick();
        QVERIFY(m_controller->hasPending());
    }

    // An application that reports its changes is not read while it reports none, except once a second.
    void noEventNoReadUntilTheSafetyNet()
    {
        m_settings->setSelectionActions(true);
        type(QStringLiteral("hello"));
        m_backend->sendEvent(kPid);
        tick(); // the field is read at 200 ms: watching
        const int reads = m_backend->textReads;
        const int selectionReads = m_backend->selectionReads;
        QVERIFY(logText().contains(QStringLiteral("watching text in ")));
        m_scheduler->advance(800ms); // four ticks
        QCOMPARE(m_backend->textReads, reads);
        QCOMPARE(m_backend->selectionReads, selectionReads);

        type(QStringLiteral("hello there")); // not reported
        m_scheduler->advance(200ms); // a second after the last read
        QCOMPARE(m_backend->textReads, reads + 1);
        QCOMPARE(m_backend->selectionReads, selectionReads + 1);
        QVERIFY(m_controller->hasPending());

        m_scheduler->advance(200ms);
        QCOMPARE(m_backend->textReads, reads + 1);
        m_backend->sendEvent(kPid, AccessibilityEvent::Kind::Focus);
        m_scheduler->runPending();
        QCOMPARE(m_backend->textReads, reads + 2);
    }

    // Once an event of the field's application has announced a change, the timer only keeps the safety net:
    // the field is probed 1.2 seconds after the last tick, not on the 0.2 s grid (where the probe comes a
    // second after the last read). A change found by the safety net puts the timer back on the grid.
    void reportingApplicationIsLeftToTheSafetyNet()
    {
        type(QStringLiteral("hello"));
        tick(); // 200 ms: watching
        m_scheduler->advance(10ms);
        type(QStringLiteral("hello there"));
        m_backend->sendEvent(kPid);
        m_scheduler->runPending(); // 210 ms: the change, found by the tick the event asked for
        QVERIFY(m_controller->hasPending());
        const int probes = m_backend->probes;
        m_scheduler->advance(600ms);
        QCOMPARE(m_bubble.lastText(), QStringLiteral("es:hello there"));
        type(QStringLiteral("hello there!")); // not reported
        m_scheduler->advance(TypingLoop::safetyNetInterval - 601ms); // 1409 ms
        QCOMPARE(m_backend->probes, probes);
        QVERIFY(!m_controller->hasPending());
        m_scheduler->advance(1ms); // 1410 ms: the safety net finds the change
        QCOMPARE(m_backend->probes, probes + 1);
        QVERIFY(m_controller->hasPending());

        // Back on the grid: the next probe a second after that read, on a tick of the grid.
        m_scheduler->advance(1s - 1ms);
        QCOMPARE(m_backend->probes, probes + 1);
        m_scheduler->advance(1ms);
        QCOMPARE(m_backend->probes, probes + 2);
    }

    // The safety net comes 1.2 seconds after the last tick, whatever asked for it: a tick of an event puts
    // it off, so that it never comes while the read it checks is less than a second old.
    void eventTickPutsOffTheSafetyNet()
    {
        type(QStringLiteral("hello"));
        tick();
        type(QStringLiteral("hello there"));
        m_backend->sendEvent(kPid);
        m_scheduler->advance(500ms); // the event's tick at 200 ms
        type(QStringLiteral("hello there you"));
        m_backend->sendEvent(kPid);
        m_scheduler->runPending(); // the event's tick at 700 ms
        type(QStringLiteral("hello there you!")); // not reported
        const int probes = m_backend->probes;
        m_scheduler->advance(1199ms); // 1899 ms
        QCOMPARE(m_backend->probes, probes);
        m_scheduler->advance(1ms);
        QCOMPARE(m_backend->probes, probes + 1);
        QVERIFY(m_controller->hasPending());
    }

    // Quiet for long: one probe per safety net and no full read while the field stays as it was.
    void quietFieldIsProbedOncePerSafetyNet()
    {
        type(QStringLiteral("hello"));
        tick();
        type(QStringLiteral("hello there"));
        m_backend->sendEvent(kPid);
        m_scheduler->advance(1s); // the card is shown
        m_scheduler->advance(TypingLoop::safetyNetInterval); // the first safety net reads in full: its baseline
        const int probes = m_backend->probes;
        const int focusReads = m_backend->focusReads;
        m_scheduler->advance(12s);
        QCOMPARE(m_backend->probes, probes + 10);
        QCOMPARE(m_backend->focusReads, focusReads);
    }

    // An application that reports no change is read on every tick of the grid, as before it was known to be
    // silent; a change it makes is seen by the next tick.
    void silentApplicationIsReadEveryTick()
    {
        type(QStringLiteral("hello"));
        tick();
        type(QStringLiteral("hello there"));
        tick();
        QVERIFY(m_controller->hasPending());
        m_scheduler->advance(1s);
        const int focusReads = m_backend->focusReads;
        tick();
        const int perTick = m_backend->focusReads - focusReads;
        QVERIFY(perTick > 0);
        m_scheduler->advance(2s);
        QCOMPARE(m_backend->focusReads, focusReads + 11 * perTick);
        m_scheduler->advance(10ms);
        type(QStringLiteral("hello there!"));
        m_scheduler->advance(TranslateController::tickInterval - 10ms);
        QVERIFY(m_controller->hasPending());
    }

    // A new field, of the same application or of another one, is followed on the grid until an event
    // announces one of its changes.
    void newFieldStartsOnTheGrid()
    {
        type(QStringLiteral("hello"));
        tick();
        type(QStringLiteral("hello there"));
        m_backend->sendEvent(kPid);
        m_scheduler->advance(1s); // 1200 ms; the safety net is due at 1400 ms

        focus(QStringLiteral("other"), QStringLiteral("something"), QRect(100, 400, 400, 40));
        m_backend->sendEvent(kPid, AccessibilityEvent::Kind::Focus);
        m_scheduler->runPending(); // 1200 ms: watching the other field
        QCOMPARE(logText().count(QStringLiteral("watching text in ")), 2);
        const int probes = m_backend->probes;
        m_scheduler->advance(1s); // the grid's tick a second after the read probes it
        QCOMPARE(m_backend->probes, probes + 1);

        type(QStringLiteral("something else"));
        m_backend->sendEvent(kPid);
        m_scheduler->runPending(); // the event's tick: the timer waits for the safety net
        const qint64 otherPid = kPid + 1;
        auto field = std::make_shared<FakeElement>(QStringLiteral("third"));
        field->text = QStringLiteral("bonjour");
        field->selection = TextRange { 7, 0 };
        field->frame = QRect(100, 190, 400, 40);
        m_backend->focused.insert(otherPid, field);
        m_workspace->front = RunningApp { otherPid, QStringLiteral("org.example.Other"), {} };
        emit m_workspace->applicationActivated(*m_workspace->front);
        tick();
        QVERIFY(logText().contains(QStringLiteral("watching text in org.example.Other")));
    }

    // Every keystroke seen by a tick pushes the translation back; one translation per pause.
    void debounceRestartsOnEachChange()
    {
        type(QStringLiteral("he"));
        tick();
        for (const QString& t : { QStringLiteral("hel"), QStringLiteral("hell"), QStringLiteral("hello") }) {
            type(t);
            tick();
            m_scheduler->advance(200ms);
        }
        QCOMPARE(m_engine->asked.size(), 0);
        m_scheduler->advance(300ms);
        QCOMPARE(m_engine->asked, QStringList { QStringLiteral("hello") });
    }

    // The pause counts from the key press that made the change, however late the change is seen; a change
    // without a key press of its own counts from when it is seen. Nothing is shown before the pause ends.
    void pauseCountsFromTheKeyPress_data()
    {
        QTest::addColumn<int>("keyBefore"); // ms before the change is made; -1: no key
        QTest::addColumn<bool>("reported"); // the application reports the change (else the next tick sees it)
        QTest::addColumn<int>("pauseFrom"); // ms from the change being made
        QTest::newRow("key, change reported") << 40 << true << -40;
        QTest::newRow("key, change seen by the next tick") << 20 << false << -20;
        QTest::newRow("no key: a paste with the mouse") << -1 << true << 0;
        QTest::newRow("key long before the change") << 300 << true << 0;
        QTest::newRow("no key, change seen by the next tick") << -1 << false << 100;
    }
    void pauseCountsFromTheKeyPress()
    {
        QFETCH(int, keyBefore);
        QFETCH(bool, reported);
        QFETCH(int, pauseFrom);
        type(QStringLiteral("hello world"));
        tick(); // 200 ms: watching
        const Duration changeAt = 500ms; // ticks at 400 and 600 ms
        if (keyBefore >= 0) {
            m_scheduler->advance(changeAt - Duration(keyBefore) - m_scheduler->now());
            m_monitor->key(Qt::Key_A);
        }
        m_scheduler->advance(changeAt - m_scheduler->now());
        type(QStringLiteral("hello world!"));
        if (reported)
            m_backend->sendEvent(kPid);
        const Duration cardAt = changeAt + Duration(pauseFrom) + TranslateController::debounce;
        m_scheduler->advance(cardAt - 1ms - m_scheduler->now());
        QVERIFY(m_controller->hasPending());
        QVERIFY(m_bubble.cards.empty());
        m_scheduler->advance(1ms);
        QCOMPARE(m_bubble.lastText(), QStringLiteral("es:hello world!"));
        QCOMPARE(m_engine->asked, QStringList { QStringLiteral("hello world!") });
    }

    // A key pressed while the pause lasts starts it again; when it changed nothing, the translation made
    // for the line still serves.
    void keyPressDuringThePausePushesTheCard()
    {
        type(QStringLiteral("hello world"));
        tick();
        m_monitor->key(Qt::Key_A);
        type(QStringLiteral("hello world!"));
        m_backend->sendEvent(kPid);
        m_scheduler->advance(TranslateController::debounce - 10ms);
        QCOMPARE(m_engine->asked.size(), 1);
        m_monitor->key(Qt::Key_Right);
        m_scheduler->advance(TranslateController::debounce - 1ms);
        QVERIFY(m_bubble.cards.empty());
        m_scheduler->advance(1ms);
        QCOMPARE(m_bubble.lastText(), QStringLiteral("es:hello world!"));
        QCOMPARE(m_engine->asked.size(), 1);
    }

    // A change seen while the line's translation is made cancels it: that translation is logged and dropped,
    // and only the newer line's card is shown, a whole pause after its key.
    void laterChangeCancelsThePreparedTranslation()
    {
        m_engine->autoAnswer = false;
        type(QStringLiteral("good"));
        tick();
        m_monitor->key(Qt::Key_G);
        type(QStringLiteral("good morning"));
        m_backend->sendEvent(kPid);
        m_scheduler->advance(TranslateController::debounce - 20ms);
        QCOMPARE(m_engine->asked, QStringList { QStringLiteral("good morning") });
        m_monitor->key(Qt::Key_Exclam);
        type(QStringLiteral("good morning!"));
        m_backend->sendEvent(kPid);
        m_scheduler->runPending();
        m_engine->answer();
        m_scheduler->advance(TranslateController::debounce - 1ms);
        QVERIFY(m_bubble.cards.empty());
        QVERIFY(logText().contains(QStringLiteral("translated 12 chars en → es")));
        QCOMPARE(m_engine->asked.size(), 2);
        m_engine->answer();
        m_scheduler->advance(1ms);
        QCOMPARE(int(m_bubble.cards.size()), 1);
        QCOMPARE(m_bubble.lastText(), QStringLiteral("es:good morning!"));
        QCOMPARE(m_usage.names(), QStringList { QStringLiteral("translation.shown") });
    }

    // One character (or none) is not translated; a second one is.
    void singleCharacterShowsNothing()
    {
        type(QString());
        tick();
        type(QStringLiteral("h"));
        tick();
        m_scheduler->advance(1s);
        QVERIFY(m_engine->asked.isEmpty());
        QVERIFY(!m_bubble.visible);
        type(QStringLiteral("hi"));
        tick();
        m_scheduler->advance(500ms);
        QCOMPARE(m_engine->asked, QStringList { QStringLiteral("hi") });
    }

    // The line shrinking to one user-perceived character (or none) takes the dimmed card away and translates
    // nothing.
    void shrinkingToOneCharacterHidesTheDimmedCard_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("one letter") << QStringLiteral("h");
        QTest::newRow("letter and combining accent") << QStringLiteral("e\u0301");
        QTest::newRow("flag of two code points") << QStringLiteral("\U0001F1EA\U0001F1F8");
        QTest::newRow("nothing") << QString();
    }
    void shrinkingToOneCharacterHidesTheDimmedCard()
    {
        QFETCH(QString, line);
        showCardFor(QStringLiteral("hello there"));
        const int requests = m_engine->asked.size();
        type(QStringLiteral("hello"));
        tick();
        QVERIFY(m_bubble.stale);
        type(line);
        tick();
        QVERIFY(!m_bubble.visible);
        QVERIFY(!m_controller->hasPending());
        m_scheduler->advance(1s);
        QCOMPARE(m_engine->asked.size(), requests);
        QVERIFY(!m_bubble.visible);
    }

    // A translation that arrives after the user typed more is logged and dropped; the newer text follows.
    void lateResultDropped()
    {
        m_engine->autoAnswer = false;
        type(QStringLiteral("first"));
        tick();
        type(QStringLiteral("first line"));
        tick();
        m_scheduler->advance(500ms);
        QCOMPARE(m_engine->asked.size(), 1);
        type(QStringLiteral("first line and more"));
        tick();
        QVERIFY(m_bubble.stale == false); // nothing was shown yet
        m_engine->answer();
        m_scheduler->runPending();
        QVERIFY(m_bubble.cards.empty());
        QVERIFY(logText().contains(QStringLiteral("translated 10 chars en → es")));
        m_scheduler->advance(500ms);
        QCOMPARE(m_engine->asked.size(), 2);
        m_engine->answer();
        m_scheduler->runPending();
        QCOMPARE(m_bubble.lastText(), QStringLiteral("es:first line and more"));
        QCOMPARE(m_usage.names(), QStringList { QStringLiteral("translation.shown") });
    }

    // A caret move to another line hides the card and translates nothing; typing dims it first.
    void caretMoveHides()
    {
        showCardFor(QStringLiteral("one line\nsecond line"));
        type(QStringLiteral("one line\nsecond line!"));
        tick();
        QVERIFY(m_bubble.stale);
        m_scheduler->advance(500ms);
        const int requests = m_engine->asked.size();
        m_field->selection = TextRange { 2, 0 }; // same text, caret on the first line
        tick();
        QVERIFY(!m_bubble.visible);
        QCOMPARE(m_controller->lastLine(), QStringLiteral("one line"));
        m_scheduler->advance(1s);
        QCOMPARE(m_engine->asked.size(), requests);
    }

    // Another field: logged once, bubble hidden, nothing translated until the user types there.
    void fieldSwitch()
    {
        showCardFor(QStringLiteral("hello there"));
        focus(QStringLiteral("other"), QStringLiteral("something else"), QRect(100, 400, 400, 40));
        tick();
        tick();
        QVERIFY(!m_bubble.visible);
        QCOMPARE(logText().count(QStringLiteral("watching text in ")), 2); // first field, then the other
        const int requests = m_engine->asked.size();
        m_scheduler->advance(1s);
        QCOMPARE(m_engine->asked.size(), requests);
    }

    // Switching applications logs the new one and hides the bubble at once; the pending translation goes.
    void applicationSwitch()
    {
        type(QStringLiteral("hello"));
        tick();
        type(QStringLiteral("hello you"));
        tick();
        m_bubble.visible = true;
        emit m_workspace->applicationActivated(RunningApp { 77, QStringLiteral("org.example.Other"), {} });
        QVERIFY(!m_bubble.visible);
        QVERIFY(!m_controller->hasPending());
        QVERIFY(logText().contains(QStringLiteral("switched to org.example.Other")));
        emit m_workspace->applicationActivated(RunningApp { 78, QString(), {} });
        QVERIFY(logText().contains(QStringLiteral("switched to ?")));
        m_scheduler->advance(1s);
        QVERIFY(m_engine->asked.isEmpty());
    }

    // Five ticks without a readable field forget the field; the reason is logged once.
    void missesForgetField()
    {
        showCardFor(QStringLiteral("hello there"));
        m_backend->focused.remove(kPid);
        for (int i = 0; i < 4; ++i)
            tick();
        QVERIFY(m_bubble.visible);
        tick();
        QVERIFY(!m_bubble.visible);
        QCOMPARE(logText().count(QStringLiteral("not watching: ")), 1);
    }

    // An application left alone after it stopped answering says nothing of its field: however long it rests,
    // the field stays followed, so that what the user types once it answers again is translated.
    void aFieldLeftAloneIsNotForgotten()
    {
        showCardFor(QStringLiteral("hello there"));
        m_backend->resting.insert(kPid);
        for (int i = 0; i < 10; ++i)
            tick();
        QVERIFY(m_bubble.visible);
        m_backend->resting.clear();
        type(QStringLiteral("hello there again"));
        tick();
        m_scheduler->advance(600ms);
        QCOMPARE(m_bubble.lastText(), QStringLiteral("es:hello there again"));
    }

    // A browser laying out a long text can leave the pause's read of the line unanswered (a call that ran out
    // the time-out, then a rest until it answers a check): the line is read again a tick later, within the
    // same pause, and its card comes once the application answers, not after a pause started anew, and not
    // never (the ticks would find the text as they last saw it, with nothing to translate).
    void aBusyApplicationsLineIsReadAgainWithinThePause_data()
    {
        QTest::addColumn<int>("busyMs"); // how long the application rests after the read ran out of time
        QTest::addColumn<bool>("card");
        QTest::newRow("answers a moment later") << 300 << true;
        QTest::newRow("answers after a second") << 1000 << true;
        QTest::newRow("answers long after") << 5000 << false;
    }
    void aBusyApplicationsLineIsReadAgainWithinThePause()
    {
        QFETCH(int, busyMs);
        QFETCH(bool, card);
        type(QStringLiteral("hello"));
        tick(); // watching
        type(QStringLiteral("hello there"));
        m_backend->sendEvent(kPid, AccessibilityEvent::Kind::Text, m_field);
        m_scheduler->runPending(); // the pause starts
        QVERIFY(m_controller->hasPending());
        m_backend->focusTimeOuts = 1;
        m_scheduler->advance(TranslateController::debounce);
        QCOMPARE(m_backend->timedOut, quint64(1));
        QVERIFY(m_bubble.cards.empty());
        m_scheduler->advance(Duration(busyMs));
        m_backend->resting.clear(); // it answers
        m_scheduler->advance(TranslateController::tickInterval + 1ms);
        QCOMPARE(m_bubble.visible, card);
        QCOMPARE(m_engine->asked, card ? QStringList { QStringLiteral("hello there") } : QStringList());
        if (card)
            QCOMPARE(m_bubble.lastText(), QStringLiteral("es:hello there"));
    }

    // The gate: trust, the master switch, the guide and the paused sign-in.
    void gate_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("seen");
        QTest::addColumn<bool>("needsSignIn");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("runs");
        QTest::newRow("on") << true << true << true << false << false << true;
        QTest::newRow("not trusted") << false << true << true << false << false << false;
        QTest::newRow("switched off") << true << false << true << false << false << false;
        QTest::newRow("off, guide unfinished") << true << false << false << false << false << true;
        QTest::newRow("off, paused for sign-in") << true << false << true << true << true << true;
        QTest::newRow("off, needs sign-in, not paused") << true << false << true << true << false << false;
    }
    void gate()
    {
        QFETCH(bool, trusted);
        QFETCH(bool, enabled);
        QFETCH(bool, seen);
        QFETCH(bool, needsSignIn);
        QFETCH(bool, paused);
        QFETCH(bool, runs);
        m_backend->trusted = trusted;
        m_settings->setEnabled(enabled);
        m_seen = seen;
        m_needsSignIn = needsSignIn;
        m_paused = paused;
        m_bubble.visible = true;
        type(QStringLiteral("hello"));
        tick();
        type(QStringLiteral("hello you"));
        tick();
        m_scheduler->advance(500ms);
        QCOMPARE(m_engine->asked.size(), runs ? 1 : 0);
        if (!runs)
            QVERIFY(!m_bubble.visible);
    }

    // Trust is reported on the first tick and on every change, not on every tick.
    void trustChanges()
    {
        QList<bool> seen;
        QObject::connect(m_controller.get(), &TypingController::trustChanged, [&seen](bool t) { seen << t; });
        tick();
        tick();
        m_backend->trusted = false;
        tick();
        m_backend->trusted = true;
        tick();
        QCOMPARE(seen, (QList<bool> { true, false, true }));
        QCOMPARE(logText().count(QStringLiteral("accessibility access: granted")), 2);
        QCOMPARE(logText().count(QStringLiteral("accessibility access: NOT granted")), 1);
    }

    // While the More menu is busy, typing neither dims nor moves the card; the loop resumes afterwards.
    void menuBusySkipsTick()
    {
        showCardFor(QStringLiteral("hello there"));
        m_bubble.menuBusy = true;
        type(QStringLiteral("hello there you"));
        tick();
        tick();
        QVERIFY(m_bubble.visible);
        QVERIFY(!m_bubble.stale);
        QVERIFY(!m_controller->hasPending());
        m_bubble.menuBusy = false;
        tick();
        QVERIFY(m_bubble.stale);
        QVERIFY(m_controller->hasPending());
    }

    // A selection merely present stops typing translation; one chosen by the user goes to the bar on its
    // second sighting.
    void selectionBranch()
    {
        m_settings->setSelectionActions(true);
        type(QStringLiteral("hello there"));
        tick();
        m_field->selection = TextRange { 0, 5 };
        type(QStringLiteral("hello there!"), TextRange { 0, 5 });
        tick();
        QVERIFY(!m_controller->hasPending());
        m_monitor->press(QPoint(10, 10), 2);
        m_monitor->release(QPoint(10, 10), 2);
        tick();
        QVERIFY(logText().count(QStringLiteral("selection: ")) == 0);
        tick();
        QVERIFY(logText().contains(QStringLiteral("selection: ")));
        const int hides = m_bubble.hides;
        tick(); // the bar's selection is left alone
        QCOMPARE(m_bubble.hides, hides);
        m_field->selection = TextRange { 3, 0 };
        tick(); // selection gone
        QVERIFY(!m_bubble.visible);
    }

    // A translation that is not usable: logged, recorded with its reason, no card.
    void problems_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("fail");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("reason");
        QTest::newRow("needs download") << int(PairStatus::Supported) << false << "needs download: en → es"
                                        << "needs download";
        QTest::newRow("unsupported") << int(PairStatus::Unsupported) << false << "unsupported pair: en → es"
                                     << "unsupported pair";
        QTest::newRow("failed") << int(PairStatus::Installed) << true << "translation failed: "
                                << "failed";
    }
    void problems()
    {
        QFETCH(int, status);
        QFETCH(bool, fail);
        QFETCH(QString, logLine);
        QFETCH(QString, reason);
        m_engine->otherPairs = PairStatus(status);
        if (fail)
            m_engine->next = EngineResult::failed(QStringLiteral("broken"));
        showCardFor(QStringLiteral("hello there"), false);
        QVERIFY(logText().contains(logLine));
        QCOMPARE(m_usage.names(), QStringList { QStringLiteral("translation.problem") });
        QCOMPARE(m_usage.events.back().detail.value(QStringLiteral("reason")), reason);
        QCOMPARE(m_usage.events.back().to, QStringLiteral("es"));
        QVERIFY(m_usage.events.back().from.isEmpty());
        QVERIFY(!m_controller->lastTranslation());
    }

    void sameLanguageHides()
    {
        m_settings->setSource(QStringLiteral("es"));
        showCardFor(QStringLiteral("hola amigos"), false);
        QVERIFY(m_bubble.cards.empty());
        QVERIFY(logText().contains(QStringLiteral("skipped: text is already in es")));
        QVERIFY(m_usage.events.empty());
    }

    void noPlaceOnScreen()
    {
        m_field->bounds = nullptr;
        m_field->frame.reset();
        showCardFor(QStringLiteral("hello there"), false);
        QVERIFY(m_bubble.cards.empty());
        QVERIFY(logText().contains(QStringLiteral("can't find where the text is on screen in ") + kApp));
    }

    void settingsChangedForgetsTranslation()
    {
        showCardFor(QStringLiteral("hello there"));
        m_controller->settingsChanged();
        QVERIFY(!m_bubble.visible);
        QVERIFY(!m_controller->lastTranslation());
        m_controller->copyLastTranslation();
        QCOMPARE(m_workspace->beeps, 1);
    }

    // A browser of the Chromium family started without accessibility shows no focus: the user is told once,
    // near the pointer, how to start it, after it showed nothing for a second; another application that shows
    // none is only logged. A tick may read the browser before the switch to it is announced, whose reset hides
    // the bubble: the advice still comes, and stays.
    void silentBrowserIsToldOnce()
    {
        m_backend->focused.remove(kPid);
        m_workspace->pointer = QPoint(700, 500);
        for (int i = 0; i < 10; ++i)
            tick();
        QVERIFY(m_bubble.cards.empty());
        m_workspace->front = RunningApp { kPid + 1, QStringLiteral("chromium"), QStringLiteral("Chromium") };
        QStringList announced; // what the application's card log (and its tests) see
        QObject::connect(
            m_controller.get(), &TranslateController::cardShown, [&](const QString& text) { announced << text; });
        tick();
        emit m_workspace->applicationActivated(*m_workspace->front);
        m_scheduler->advance(800ms);
        QVERIFY(m_bubble.cards.empty());
        m_scheduler->advance(400ms);
        QVERIFY(m_bubble.visible);
        QCOMPARE(m_bubble.cards.size(), size_t(1));
        QCOMPARE(m_bubble.lastText(), TypingTexts::browserSilent());
        QVERIFY(m_bubble.cards.back().anchor.contains(QPointF(700, 500)));
        for (int i = 0; i < 20; ++i)
            tick();
        QCOMPARE(m_bubble.cards.size(), size_t(1));
        QCOMPARE(announced, QStringList { TypingTexts::browserSilent() });
    }

    // A hot key that another program holds does nothing here: its button's title names no key.
    void titlesNameOnlyHeldKeys()
    {
        m_heldElsewhere = { HotKey::ReplaceLine };
        showCardFor(QStringLiteral("hello there"));
        const OverlayPanel::Card& card = m_bubble.cards.back();
        QCOMPARE(card.actions[0].title, QStringLiteral("Insert"));
        QCOMPARE(card.actions[1].title, QStringLiteral("Copy  Ctrl+Alt+C"));
    }

    // Insert of the card on screen: no new translation, the card's record saved as replaced.
    void insertShownCard()
    {
        showCardFor(QStringLiteral("hello there"));
        const int requests = m_engine->asked.size();
        m_controller->replaceLine();
        m_scheduler->advance(100ms); // the paste is read back
        QCOMPARE(m_engine->asked.size(), requests);
        QCOMPARE(*m_field->text, QStringLiteral("es:hello there"));
        QVERIFY(!m_bubble.visible);
        QCOMPARE(m_saved.size(), size_t(1));
        QCOMPARE(m_saved[0].second, HistoryEntry::Action::Replaced);
        QCOMPARE(m_saved[0].first.id, m_controller->lastDraft()->id);
        const UsageEvent& e = m_usage.events.back();
        QCOMPARE(e.name, QStringLiteral("translation.inserted"));
        QCOMPARE(e.detail.value(QStringLiteral("result")), QStringLiteral("replaced"));
        QCOMPARE(e.chars, 14);
    }

    // Insert right after typing: the line is translated for the insert; the loop's pending one is cancelled.
    void insertBeforeCard()
    {
        type(QStringLiteral("good"));
        tick();
        type(QStringLiteral("good morning"));
        tick();
        QVERIFY(m_controller->hasPending());
        m_controller->replaceLine();
        m_scheduler->advance(100ms); // the paste is read back
        QCOMPARE(*m_field->text, QStringLiteral("es:good morning"));
        QVERIFY(!m_controller->hasPending());
        QVERIFY(!m_controller->lastTranslation()); // a fresh translation leaves the card's fields alone
        QCOMPARE(m_saved.size(), size_t(1));
        QCOMPARE(m_saved[0].first.source, QStringLiteral("good morning"));
        QCOMPARE(m_saved[0].first.mode, HistoryEntry::Mode::Typing);
    }

    // The user keeps typing while the insert's translation runs: nothing is written over the new text.
    void insertDoesNotOverwriteNewerText()
    {
        m_engine->autoAnswer = false;
        type(QStringLiteral("good morning"));
        m_controller->replaceLine();
        type(QStringLiteral("good morning to all of you"));
        m_engine->answer();
        m_scheduler->runPending();
        QCOMPARE(*m_field->text, QStringLiteral("good morning to all of you"));
        QCOMPARE(m_workspace->beeps, 1);
        QVERIFY(m_saved.empty());
        QVERIFY(m_usage.events.empty());
    }

    // Typing at the end of a long document reads what typing in a short one does: no key, event or tick, and
    // no placing of the card, reads more than the caret's line and a bounded stretch around it. Only the
    // write the user asks for reads the whole text. The application counts characters on the bus, and an
    // emoji far above the line makes them differ from UTF-16 units: the line is still written where it is.
    void typingReadsOnlyAroundTheCaret()
    {
        m_settings->setSelectionActions(true);
        m_field->countsCharacters = true;
        QString document = QStringLiteral("😀 Dear Ann,\n");
        while (document.size() < 300000)
            document += QStringLiteral("Line of a long document, with a few words to translate.\n");
        type(document);
        tick(); // watching
        const qint64 unitsBefore = m_backend->unitsRead;
        const QString line = QStringLiteral("good morning my friend");
        for (qsizetype typed = 1; typed <= line.size(); ++typed) {
            m_field->text = document + line.first(typed);
            m_field->selection = TextRange { document.toUcs4().size() + typed, 0 };
            m_monitor->send(MonitorEvent::Type::KeyDown, {}, 0, {}, Qt::Key_A);
            m_backend->sendEvent(kPid, AccessibilityEvent::Kind::Text, m_field);
            m_scheduler->advance(90ms); // about 11 keys a second: ticks and events in between
        }
        m_scheduler->advance(TranslateController::debounce);
        QCOMPARE(m_bubble.lastText(), QStringLiteral("es:") + line);
        const qint64 unitsRead = m_backend->unitsRead - unitsBefore;
        QVERIFY2(unitsRead < document.size(), qPrintable(QString::number(unitsRead)));

        m_controller->replaceLine();
        m_scheduler->advance(100ms); // the paste is read back
        QCOMPARE(*m_field->text, document + QStringLiteral("es:") + line);
    }

    // Text added on another line meanwhile moves the line: it is written at its new place.
    void insertFollowsMovedLine()
    {
        m_engine->autoAnswer = false;
        type(QStringLiteral("good morning"));
        m_controller->replaceLine();
        m_field->text = QStringLiteral("Dear all,\ngood morning");
        m_field->selection = TextRange { 22, 0 };
        m_engine->answer();
        m_scheduler->runPending();
        QCOMPARE(*m_field->text, QStringLiteral("Dear all,\nes:good morning"));
    }

    // What Insert wrote is the translation: the loop does not translate it again (it would read the target
    // language as the source and offer a worse text), and Ctrl+Alt+T on it writes nothing, also when pressed
    // twice quickly. The same holds for a line that came to hold the card's translation otherwise (pasted).
    // Once the user changes the line, it is translated as any other.
    void aTranslationIsNotTranslatedAgain_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the card's translation inserted") << "card";
        QTest::newRow("inserted before the card") << "fresh";
        QTest::newRow("inserted twice quickly") << "twice";
        QTest::newRow("the card's translation pasted") << "pasted";
    }
    void aTranslationIsNotTranslatedAgain()
    {
        QFETCH(QString, how);
        if (how == QLatin1String("fresh")) {
            type(QStringLiteral("hello"));
            tick();
            type(QStringLiteral("hello there"));
            tick();
        } else {
            showCardFor(QStringLiteral("hello there"));
        }
        if (how == QLatin1String("pasted"))
            type(QStringLiteral("es:hello there"));
        else
            m_controller->replaceLine();
        m_scheduler->runPending();
        if (how == QLatin1String("twice")) {
            m_controller->replaceLine(); // before the loop's next tick
            m_scheduler->runPending();
        }
        QCOMPARE(*m_field->text, QStringLiteral("es:hello there"));
        const int cards = int(m_bubble.cards.size());
        const int requests = m_engine->asked.size();
        for (int i = 0; i < 10; ++i)
            tick();
        QCOMPARE(m_engine->asked.size(), requests);
        QCOMPARE(int(m_bubble.cards.size()), cards);

        m_controller->replaceLine();
        m_scheduler->advance(1s);
        QCOMPARE(*m_field->text, QStringLiteral("es:hello there"));
        QCOMPARE(logText().count(QStringLiteral("insert: nothing written: the line already holds the translation")),
            how == QLatin1String("twice") ? 2 : 1);
        QCOMPARE(m_workspace->beeps, how == QLatin1String("twice") ? 2 : 1);

        type(QStringLiteral("es:hello there!"));
        tick();
        m_scheduler->advance(600ms);
        QCOMPARE(m_bubble.lastText(), QStringLiteral("es:es:hello there!"));
    }

    // Nothing written, the translation on the clipboard instead: the result, the history and the card say
    // copied. Either the application takes neither the write nor the range, or the paste could not be sent
    // (a modifier held past two seconds).
    void insertCopiedInstead_data()
    {
        QTest::addColumn<bool>("modifierHeld");
        QTest::newRow("range refused") << false;
        QTest::newRow("modifier held") << true;
    }

    void insertCopiedInstead()
    {
        QFETCH(bool, modifierHeld);
        showCardFor(QStringLiteral("hello there"));
        m_field->refusesWrites = true;
        m_field->acceptsRange = modifierHeld;
        if (modifierHeld)
            m_workspace->modifiers = Qt::ShiftModifier;
        m_controller->replaceLine();
        m_scheduler->advance(3s);
        QCOMPARE(*m_field->text, QStringLiteral("hello there"));
        QVERIFY(m_keys->sent.isEmpty());
        QCOMPARE(m_pasteboard->value, QStringLiteral("es:hello there"));
        QCOMPARE(m_usage.events.back().detail.value(QStringLiteral("result")), QStringLiteral("copied instead"));
        QCOMPARE(m_saved.size(), size_t(1));
        QCOMPARE(m_saved[0].second, HistoryEntry::Action::Copied);
        QCOMPARE(m_bubble.lastText(), QStringLiteral("Copied — press Ctrl+V to paste"));
        QCOMPARE(m_bubble.cards.back().caption, QStringLiteral("This app doesn't allow direct replacement"));
        QCOMPARE(m_bubble.cards.back().autoHideAfter, std::optional<Duration>(2000ms));
    }

    // A paste the application shows seconds late is waited for: the line holds the translation once, the
    // write counts as replaced, and no card advises pasting it by hand (which would double it).
    void insertWaitsForALatePaste()
    {
        showCardFor(QStringLiteral("hello there"));
        m_keys->onPaste = [this] { m_scheduler->after(2s, [this] { m_backend->paste(kPid, m_pasteboard->value); }); };
        const size_t cards = m_bubble.cards.size();
        m_controller->replaceLine();
        m_scheduler->advance(4s);
        QCOMPARE(*m_field->text, QStringLiteral("es:hello there"));
        QCOMPARE(m_keys->sent, QStringList { QStringLiteral("paste:es:hello there") });
        const auto inserted = std::find_if(m_usage.events.begin(), m_usage.events.end(),
            [](const UsageEvent& e) { return e.name == QLatin1String("translation.inserted"); });
        QVERIFY(inserted != m_usage.events.end());
        QCOMPARE(inserted->detail.value(QStringLiteral("result")), QStringLiteral("replaced"));
        QCOMPARE(m_saved.at(0).second, HistoryEntry::Action::Replaced);
        for (size_t i = cards; i < m_bubble.cards.size(); ++i)
            QVERIFY(m_bubble.cards[i].text != QStringLiteral("Copied — press Ctrl+V to paste"));
    }

    // Ctrl+Alt+T: the grab takes the focus from the field until the keys are up, so the insert waits for
    // it; a write the application takes but ignores falls back to a paste, which waits until Ctrl and Alt
    // are released too.
    void insertWaitsForHotKeyRelease()
    {
        showCardFor(QStringLiteral("hello there"));
        m_field->ignoresWrites = true;
        m_hotKeyHeld = true;
        m_workspace->modifiers = Qt::ControlModifier | Qt::AltModifier;
        m_backend->focused.remove(kPid); // unfocused while grabbed
        m_controller->replaceLine();
        m_scheduler->advance(300ms);
        QVERIFY(m_keys->sent.isEmpty());
        QVERIFY(m_usage.names().count(QStringLiteral("translation.inserted")) == 0);
        m_hotKeyHeld = false;
        m_backend->focused.insert(kPid, m_field);
        m_scheduler->advance(300ms);
        QVERIFY(m_keys->sent.isEmpty()); // Ctrl and Alt still down
        m_workspace->modifiers = {};
        m_scheduler->advance(100ms);
        QCOMPARE(m_keys->sent, QStringList { QStringLiteral("paste:es:hello there") });
        QCOMPARE(*m_field->text, QStringLiteral("es:hello there"));
        QCOMPARE(m_usage.events.back().name, QStringLiteral("translation.inserted"));
        QCOMPARE(m_usage.events.back().detail.value(QStringLiteral("result")), QStringLiteral("replaced"));
        QCOMPARE(m_workspace->beeps, 0);
    }

    // A grab that never ends gives up after a while: the insert then acts on what it can read (a beep).
    void insertGivesUpOnEndlessGrab()
    {
        showCardFor(QStringLiteral("hello there"));
        m_hotKeyHeld = true;
        m_backend->focused.remove(kPid);
        m_controller->replaceLine();
        m_scheduler->advance(3s);
        QCOMPARE(m_workspace->beeps, 1);
    }

    // Once the keys are up and the focus is back, Ctrl+Alt+T and Ctrl+Alt+R act at once, also in a field
    // they refuse (they beep then); a focus that is still missing is waited for, and one on an object
    // without text is read again a moment later before they give up.
    void hotKeyWaitEndsWhenTheFocusIsBack_data()
    {
        QTest::addColumn<bool>("rewrite");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("atOnce");
        for (const bool rewrite : { false, true }) {
            const char* key = rewrite ? "Ctrl+Alt+R, " : "Ctrl+Alt+T, ";
            QTest::newRow(qPrintable(key + QStringLiteral("no text"))) << rewrite << "noText" << false;
            QTest::newRow(qPrintable(key + QStringLiteral("password"))) << rewrite << "password" << true;
            QTest::newRow(qPrintable(key + QStringLiteral("ignored app"))) << rewrite << "ignored" << true;
            QTest::newRow(qPrintable(key + QStringLiteral("focus never back"))) << rewrite << "noFocus" << false;
        }
    }

    void hotKeyWaitEndsWhenTheFocusIsBack()
    {
        QFETCH(bool, rewrite);
        QFETCH(QString, field);
        QFETCH(bool, atOnce);
        m_hotKeyHeld = true;
        m_backend->focused.remove(kPid); // unfocused while grabbed
        if (rewrite)
            m_controller->rewriteFocused();
        else
            m_controller->replaceLine();
        m_scheduler->advance(100ms);
        m_hotKeyHeld = false;
        if (field == QLatin1String("noText")) {
            m_field->role = QStringLiteral("push button");
            m_field->text.reset();
        } else if (field == QLatin1String("password")) {
            m_field->role = QStringLiteral("password text");
        } else if (field == QLatin1String("ignored")) {
            m_workspace->front->bundleID = QStringLiteral("org.gnome.Terminal");
        }
        if (field != QLatin1String("noFocus"))
            m_backend->focused.insert(kPid, m_field);
        m_scheduler->advance(10ms);
        QCOMPARE(m_workspace->beeps, 0);
        m_scheduler->advance(90ms); // a few polls after the release
        QCOMPARE(m_workspace->beeps, atOnce ? 1 : 0);
        m_scheduler->advance(1400ms); // past the longest wait
        QCOMPARE(m_workspace->beeps, 1);
    }

    // Insert that writes nothing beeps and logs one line saying why, never the field's text.
    void insertBeeps_data()
    {
        QTest::addColumn<int>("why");
        QTest::addColumn<QString>("logged");
        QTest::newRow("not trusted") << 0 << "accessibility access not granted";
        QTest::newRow("account inactive") << 1 << "the account is not active";
        QTest::newRow("no field") << 2 << "the focused line can't be read (org.example.Editor: no focused element)";
        QTest::newRow("empty line") << 3 << "the caret's line is empty";
        QTest::newRow("translation not usable") << 4 << "the line was not translated (unsupported pair)";
    }
    void insertBeeps()
    {
        QFETCH(int, why);
        QFETCH(QString, logged);
        type(QStringLiteral("hello there"));
        switch (why) {
        case 0:
            m_backend->trusted = false;
            break;
        case 1:
            m_active = false;
            break;
        case 2:
            m_backend->focused.remove(kPid);
            break;
        case 3:
            type(QString());
            break;
        case 4:
            m_engine->otherPairs = PairStatus::Unsupported;
            break;
        }
        m_controller->replaceLine();
        m_scheduler->runPending();
        QCOMPARE(m_workspace->beeps, 1);
        QVERIFY(m_usage.events.empty());
        QVERIFY(m_saved.empty());
        const QString log = logText();
        QCOMPARE(log.count(QStringLiteral("insert: nothing written: ")), 1);
        QVERIFY2(log.contains(QStringLiteral("insert: nothing written: ") + logged), qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("hello")));
    }

    // The key is the user's: its read is made whatever the typing loop spent on accessibility this turn,
    // and also of an application left alone after a slow call.
    void insertReadsWhateverTheBudget_data()
    {
        QTest::addColumn<bool>("resting");
        QTest::newRow("turn spent") << false;
        QTest::newRow("application left alone") << true;
    }
    void insertReadsWhateverTheBudget()
    {
        QFETCH(bool, resting);
        showCardFor(QStringLiteral("hello there"));
        m_backend->turnSpent = !resting;
        if (resting)
            m_backend->resting.insert(kPid);
        m_controller->replaceLine();
        m_scheduler->runPending();
        QCOMPARE(*m_field->text, QStringLiteral("es:hello there"));
        QCOMPARE(m_workspace->beeps, 0);
    }

    // A read that ran out of time is made again a moment later, twice at most; then Insert gives up and
    // says why.
    void insertReadsASlowApplicationAgain_data()
    {
        QTest::addColumn<int>("timeOuts");
        QTest::addColumn<int>("writtenAfterMs"); // -1: never
        QTest::newRow("second read") << 1 << 250;
        QTest::newRow("third read") << 2 << 500;
        QTest::newRow("never") << 3 << -1;
    }
    void insertReadsASlowApplicationAgain()
    {
        QFETCH(int, timeOuts);
        QFETCH(int, writtenAfterMs);
        showCardFor(QStringLiteral("hello there"));
        m_backend->focusTimeOuts = timeOuts;
        m_controller->replaceLine();
        m_scheduler->runPending();
        for (int ms = 0; ms < 1000; ms += 50) {
            QCOMPARE(*m_field->text == QStringLiteral("es:hello there"), writtenAfterMs >= 0 && ms >= writtenAfterMs);
            m_scheduler->advance(50ms);
        }
        QCOMPARE(m_workspace->beeps, writtenAfterMs < 0 ? 1 : 0);
        QCOMPARE(m_backend->userReads, std::min(timeOuts + 1, 3));
        QCOMPARE(logText().count(QStringLiteral("insert: nothing written: the application did not answer in time "
                                                "(org.example.Editor: no focused element; read 3 times)")),
            writtenAfterMs < 0 ? 1 : 0);
    }

    // Taking the keyboard for the hot key makes some applications pass the focus through a container without
    // text for a moment: Insert reads again while the focus may still come back to the field, and gives up
    // and says why only when it stays there.
    void insertWaitsForTheFocusToLeaveAContainer_data()
    {
        QTest::addColumn<int>("backAfterMs"); // -1: never
        QTest::addColumn<int>("writtenAfterMs"); // -1: never
        QTest::newRow("back before the second read") << 200 << 250;
        QTest::newRow("back before the third read") << 400 << 500;
        QTest::newRow("never") << -1 << -1;
    }
    void insertWaitsForTheFocusToLeaveAContainer()
    {
        QFETCH(int, backAfterMs);
        QFETCH(int, writtenAfterMs);
        showCardFor(QStringLiteral("hello there"));
        const FakeElementPtr field = m_backend->focused.value(kPid);
        const auto panel = std::make_shared<FakeElement>(QStringLiteral("panel"));
        panel->role = QStringLiteral("panel");
        m_backend->focused[kPid] = panel;
        m_controller->replaceLine();
        m_scheduler->runPending();
        for (int ms = 0; ms < 1000; ms += 50) {
            if (ms == backAfterMs)
                m_backend->focused[kPid] = field;
            QCOMPARE(*m_field->text == QStringLiteral("es:hello there"), writtenAfterMs >= 0 && ms >= writtenAfterMs);
            m_scheduler->advance(50ms);
        }
        QCOMPARE(m_workspace->beeps, writtenAfterMs < 0 ? 1 : 0);
        QCOMPARE(logText().count(QStringLiteral(
                     "insert: nothing written: the focused line can't be read (org.example.Editor: focused panel "
                     "has no text value)")),
            writtenAfterMs < 0 ? 1 : 0);
    }

    // Copy: clipboard, record saved as copied, event, confirmation card.
    void copyShownCard()
    {
        showCardFor(QStringLiteral("hello there"));
        m_controller->copyLastTranslation();
        QCOMPARE(m_pasteboard->value, QStringLiteral("es:hello there"));
        QCOMPARE(m_saved.size(), size_t(1));
        QCOMPARE(m_saved[0].second, HistoryEntry::Action::Copied);
        const UsageEvent& e = m_usage.events.back();
        QCOMPARE(e.name, QStringLiteral("translation.copied"));
        QCOMPARE(e.app, kApp);
        QCOMPARE(e.chars, 14);
        QCOMPARE(e.detail.value(QStringLiteral("from")), QStringLiteral("typing"));
        QVERIFY(e.to.isEmpty());
        QCOMPARE(m_bubble.lastText(), QStringLiteral("es:hello there"));
        QCOMPARE(m_bubble.cards.back().caption, QStringLiteral("Copied ✓"));
        QCOMPARE(m_bubble.cards.back().autoHideAfter, std::optional<Duration>(1500ms));
        // Without a field the copy still stands, without a card; trust is not needed.
        m_backend->trusted = false;
        m_backend->focused.remove(kPid);
        const size_t cards = m_bubble.cards.size();
        m_controller->copyLastTranslation();
        QCOMPARE(m_bubble.cards.size(), cards);
        QCOMPARE(m_workspace->beeps, 0);
    }

    // Ctrl+Alt+C in a password field, a terminal or an application on the ignore list leaves the clipboard
    // as it is (a paste there would carry a translation from another application into it): it beeps and says
    // why, and records and shows nothing.
    void copyLeavesTheClipboardAloneWhereTextIsPrivate_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("why"); // empty: copied
        QTest::newRow("password field") << "password"
                                        << "org.example.Other: password field";
        QTest::newRow("terminal in any application") << "terminal"
                                                     << "org.example.Other: terminal";
        QTest::newRow("terminal application") << "ignored"
                                              << "org.gnome.Terminal is on the ignore list";
        QTest::newRow("another text field") << "text"
                                            << "";
    }
    void copyLeavesTheClipboardAloneWhereTextIsPrivate()
    {
        QFETCH(QString, where);
        QFETCH(QString, why);
        showCardFor(QStringLiteral("hello there"));
        m_pasteboard->userCopies(QStringLiteral("mine"));
        m_saved.clear();
        m_usage.events.clear();
        const size_t cards = m_bubble.cards.size();
        // The user moves to another application and presses the key there.
        const qint64 other = kPid + 1;
        m_workspace->front = RunningApp { other,
            where == QLatin1String("ignored") ? QStringLiteral("org.gnome.Terminal")
                                              : QStringLiteral("org.example.Other"),
            {} };
        auto field = std::make_shared<FakeElement>(QStringLiteral("other field"));
        field->text = QStringLiteral("secret");
        field->selection = TextRange { 6, 0 };
        field->frame = QRect(100, 400, 400, 40);
        field->bounds = [](TextRange) { return std::optional<QRect>(QRect(100, 410, 60, 20)); };
        if (where == QLatin1String("password"))
            field->role = QStringLiteral("password text");
        else if (where == QLatin1String("terminal"))
            field->role = QStringLiteral("terminal");
        m_backend->focused.insert(other, field);
        m_hotKeyHeld = true;
        m_controller->copyLastTranslation();
        m_scheduler->advance(100ms);
        m_hotKeyHeld = false;
        m_scheduler->advance(100ms);

        if (why.isEmpty()) {
            QCOMPARE(m_pasteboard->value, QStringLiteral("es:hello there"));
            QCOMPARE(m_usage.names(), QStringList { QStringLiteral("translation.copied") });
            QCOMPARE(m_bubble.cards.back().caption, QStringLiteral("Copied ✓"));
            QCOMPARE(m_workspace->beeps, 0);
            return;
        }
        QCOMPARE(m_pasteboard->value, QStringLiteral("mine"));
        QVERIFY(m_saved.empty());
        QVERIFY(m_usage.events.empty());
        QCOMPARE(m_bubble.cards.size(), cards);
        QCOMPARE(m_workspace->beeps, 1);
        QVERIFY2(
            logText().contains(QStringLiteral("copy: nothing copied: the clipboard is left alone here (") + why + u')'),
            qPrintable(logText().right(300)));
    }

    // Copy with nothing to copy beeps and logs why.
    void copyBeeps()
    {
        m_controller->copyLastTranslation(); // nothing since launch
        QCOMPARE(m_workspace->beeps, 1);
        QVERIFY(logText().contains(QStringLiteral("copy: nothing copied: no translation is shown")));
        showCardFor(QStringLiteral("hello there"));
        m_active = false;
        m_controller->copyLastTranslation();
        QCOMPARE(m_workspace->beeps, 2);
        QVERIFY(logText().contains(QStringLiteral("copy: nothing copied: the account is not active")));
        QVERIFY(!m_pasteboard->value);
    }

    // The card's Insert and Copy buttons run the same operations.
    void cardButtons()
    {
        showCardFor(QStringLiteral("hello there"));
        const OverlayPanel::Card card = m_bubble.cards.back();
        card.actions[1].handler();
        QCOMPARE(m_pasteboard->value, QStringLiteral("es:hello there"));
        card.actions[0].handler();
        m_scheduler->runPending();
        QCOMPARE(*m_field->text, QStringLiteral("es:hello there"));
        card.actions[2].handler();
        QCOMPARE(m_saved.back().second, HistoryEntry::Action::Rewritten);
    }

    void reasons()
    {
        QCOMPARE(TranslateController::reason(TranslationOutcome::translated("a", "en")), QStringLiteral("none"));
        QCOMPARE(TranslateController::reason(TranslationOutcome::sameLanguage()), QStringLiteral("none"));
    }

    // Work still running when the controller goes ends with it: no card, no write, no record, no crash.
    void workInFlightEndsWithTheController_data()
    {
        QTest::addColumn<QString>("work");
        QTest::newRow("pause before translating") << QStringLiteral("pause");
        QTest::newRow("translation of the line") << QStringLiteral("translation");
        QTest::newRow("insert waiting for its translation") << QStringLiteral("insert");
        QTest::newRow("hot key waiting for the focus") << QStringLiteral("focus");
    }
    void workInFlightEndsWithTheController()
    {
        QFETCH(QString, work);
        m_engine->autoAnswer = work == QStringLiteral("pause");
        type(QStringLiteral("good"));
        tick();
        type(QStringLiteral("good morning"));
        if (work == QStringLiteral("pause") || work == QStringLiteral("translation")) {
            tick();
            m_scheduler->advance(work == QStringLiteral("pause") ? 100ms : 500ms);
        } else {
            m_hotKeyHeld = work == QStringLiteral("focus");
            m_controller->replaceLine();
        }
        const int cards = int(m_bubble.cards.size());
        m_controller.reset();
        m_hotKeyHeld = false;
        while (!m_engine->requests.empty())
            m_engine->answer();
        m_scheduler->advance(3s);
        QCOMPARE(int(m_bubble.cards.size()), cards);
        QCOMPARE(*m_field->text, QStringLiteral("good morning"));
        QVERIFY(m_usage.events.empty());
        QVERIFY(m_saved.empty());
    }

private:
    FakeElementPtr focus(const QString& id, const QString& text = QString(), QRect frame = QRect(100, 190, 400, 40))
    {
        auto element = std::make_shared<FakeElement>(id);
        element->text = text;
        element->selection = TextRange { text.size(), 0 };
        element->frame = frame;
        element->bounds = [](TextRange) { return std::optional<QRect>(QRect(100, 200, 60, 20)); };
        m_backend->focused.insert(kPid, element);
        m_field = element;
        return element;
    }
    void type(const QString& text, std::optional<TextRange> selection = std::nullopt)
    {
        m_field->text = text;
        m_field->selection = selection.value_or(TextRange { text.size(), 0 });
    }
    void tick() { m_scheduler->advance(TranslateController::tickInterval); }
    // Types text in two steps and waits for the card.
    void showCardFor(const QString& text, bool expectCard = true)
    {
        type(text.left(text.size() - 1));
        tick();
        type(text);
        tick();
        m_scheduler->advance(600ms);
        if (expectCard)
            QVERIFY(m_bubble.visible);
    }
    QString logText() const
    {
        QFile f(m_dir->filePath("debug.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    FakeElementPtr m_field;
};

QTEST_GUILESS_MAIN(TestTranslateController)
#include "test_translatecontroller.moc"
