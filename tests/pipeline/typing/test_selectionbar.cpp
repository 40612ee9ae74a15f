// The selection bar and what its buttons lead to, the problem cards, the More menu with Undo and the
// sign-in nudge, driven through the controller's own tick over the desktop doubles and the virtual clock.
#include "controllerdoubles.h"
#include "controllerfixture.h"
#include "core/log.h"
#include "fakedesktop.h"
#include "fakeeventmonitor.h"
#include "pipeline/accessibility/ax.h"
#include "pipeline/selection/selectionwatcher.h"
#include "pipeline/translation/languages.h"
#include "pipeline/translation/translator.h"
#include "pipeline/typing/translatecontroller.h"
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

QStringList titles(const QList<OverlayAction>& actions)
{
    QStringList out;
    for (const OverlayAction& a : actions)
        out << a.title;
    return out;
}

} // namespace

class TestSelectionBar : public QObject, private ControllerFixture {
    Q_OBJECT
private slots:
    void init()
    {
        resetFixture(kPid, kApp);
        m_settings->setSource(QStringLiteral("en"));
        m_settings->setTarget(QStringLiteral("es"));
        m_settings->setEnabled(true);
        m_settings->setSelectionActions(true);
        m_scheduler->setWallOrigin(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
        m_switches.clear();
        m_downloads.clear();
        TranslateController::Services services = controllerServices();
        services.appName = [](const QString& id) { return id == kApp ? QStringLiteral("Editor") : id; };
        services.setAppEnabled = [this](const QString& id, bool on) { m_switches.push_back({ id, on }); };
        services.downloadLanguage = [this](const QString& from, const QString& to, std::function<void(bool)> done) {
            m_downloads.push_back({ from + u'>' + to, std::move(done) });
        };
        buildController(std::move(services));
        m_field.reset();
        m_controller->start();
        m_engine->asked.clear(); // the session warm-up at start is not part of what these tests count
    }

    void cleanup() { endController(); }

    // The bar's buttons follow the selection (editable, read by the probe) and the clipboard.
    void barButtons_data()
    {
        QTest::addColumn<bool>("editable");
        QTest::addColumn<bool>("probed");
        QTest::addColumn<bool>("clipboardText");
        QTest::addColumn<QStringList>("buttons");
        const QStringList withPaste { "Translate", "Rewrite", "Copy", "Paste" };
        const QStringList withoutPaste { "Translate", "Rewrite", "Copy" };
        QTest::newRow("editable, text on the clipboard") << true << false << true << withPaste;
        QTest::newRow("editable, empty clipboard") << true << false << false << withoutPaste;
        QTest::newRow("read only, text on the clipboard") << false << false << true << withoutPaste;
        QTest::newRow("read by the probe, text on the clipboard") << true << true << true << withPaste;
        QTest::newRow("read by the probe, empty clipboard") << true << true << false << withoutPaste;
    }
    void barButtons()
    {
        QFETCH(bool, editable);
        QFETCH(bool, probed);
        QFETCH(bool, clipboardText);
        QFETCH(QStringList, buttons);
        if (clipboardText)
            m_pasteboard->userCopies(QStringLiteral("on the clipboard"));
        const QString text = QStringLiteral("hello there");
        if (probed)
            probeSelect(text);
        else
            selectInField(text, editable);

        QVERIFY(m_bubble.visible);
        const OverlayPanel::Card& bar = m_bubble.cards.back();
        QCOMPARE(titles(bar.actions), buttons);
        QVERIFY(!bar.text && !bar.caption && !bar.autoHideAfter);
        QCOMPARE(bar.tone, OverlayPanel::Tone::Normal);
        QVERIFY(bar.actions[0].isPrimary);
        QCOMPARE(bar.actions[0].symbol, QStringLiteral("translate"));
        QVERIFY(bar.actions[1].isAI && !bar.actions[1].isPrimary);
        QCOMPARE(bar.actions[1].symbol, QStringLiteral("wand.and.stars"));
        QCOMPARE(bar.actions[2].symbol, QStringLiteral("doc.on.doc"));
        if (buttons.size() == 4)
            QCOMPARE(bar.actions[3].symbol, QStringLiteral("doc.on.clipboard"));

        QCOMPARE(bar.more.size(), 2);
        QCOMPARE(bar.more[0].title, QStringLiteral("Turn Off in Editor"));
        QCOMPARE(bar.more[0].symbol, QStringLiteral("nosign"));
        QVERIFY(!bar.more[0].separatorBefore);
        QCOMPARE(bar.more[1].title, QStringLiteral("Choose Apps…"));
        QCOMPARE(bar.more[1].symbol, QStringLiteral("square.grid.2x2"));
        QVERIFY(bar.more[1].separatorBefore);

        QCOMPARE(m_usage.names(), QStringList { QStringLiteral("selection.bar_shown") });
        const UsageEvent& e = m_usage.events.back();
        QCOMPARE(e.app, kApp);
        QCOMPARE(e.chars, 11);
        QCOMPARE(e.detail.value(QStringLiteral("editable")), editable ? QStringLiteral("yes") : QStringLiteral("no"));
        QCOMPARE(e.detail.value(QStringLiteral("copied")), probed ? QStringLiteral("yes") : QStringLiteral("no"));
        QVERIFY(logText().contains(QStringLiteral("selection: 11 characters, editable: ")
            + (editable ? QStringLiteral("true") : QStringLiteral("false"))));
    }

    // In a field whose application reports its changes, a selection takes the event's tick and gets its bar
    // on the next tick of the grid, as in any other field.
    void barInReportingFieldComesOnTheNextTick()
    {
        type(QStringLiteral("hello there"));
        tick();
        type(QStringLiteral("hello there!"));
        m_backend->sendEvent(kPid);
        m_scheduler->advance(1s);
        m_field->selection = TextRange { 0, 5 };
        m_monitor->press(QPoint(120, 210), 2);
        m_monitor->release(QPoint(120, 210), 2);
        m_backend->sendEvent(kPid);
        m_scheduler->runPending();
        QVERIFY(!m_bubble.visible);
        tick();
        QVERIFY(m_bubble.visible);
        QCOMPARE(titles(m_bubble.cards.back().actions), QStringList({ "Translate", "Rewrite", "Copy" }));
    }

    // An inactive account gets the nudge in place of the bar, at the bar's place, every time.
    void inactiveAccountGetsNudge()
    {
        selectInField(QStringLiteral("hello there"), true);
        const QRectF barAnchor = m_bubble.cards.back().anchor;
        m_field->selection.reset();
        tick();
        m_active = false;
        m_usage.events.clear();
        for (int round = 0; round < 2; ++round) {
            m_bubble.cards.clear();
            selectInField(round ? QStringLiteral("hello") : QStringLiteral("hello there"), true);
            QCOMPARE(m_bubble.cards.size(), size_t(1));
            const OverlayPanel::Card& nudge = m_bubble.cards.back();
            QCOMPARE(nudge.text, QStringLiteral("Sign in to use Brevanto"));
            QCOMPARE(nudge.anchor, barAnchor);
            m_field->selection.reset();
            tick();
        }
        QCOMPARE(m_usage.names(), (QStringList { "sign_in.nudge_shown", "sign_in.nudge_shown" }));
        QVERIFY(m_usage.events.front().app.isEmpty() && !m_usage.events.front().chars);
    }

    // The nudge's texts follow the guide; its buttons hide the bubble and one of them starts signing in.
    void nudgeButtons_data()
    {
        QTest::addColumn<bool>("guideSeen");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("primary");
        QTest::newRow("guide finished") << true << "Sign in to use Brevanto"
                                        << "Sign In";
        QTest::newRow("guide not finished") << false << "Finish setting up Brevanto to use it"
                                            << "Set Up";
    }
    void nudgeButtons()
    {
        QFETCH(bool, guideSeen);
        m_seen = guideSeen;
        m_active = false;
        int signIns = 0;
        QObject::connect(m_controller.get(), &TypingController::signInNeeded, [&signIns] { ++signIns; });
        selectInField(QStringLiteral("hello there"), true);
        const OverlayPanel::Card nudge = m_bubble.cards.back();
        QTEST(*nudge.text, "text");
        QCOMPARE(nudge.caption, QStringLiteral("Brevanto"));
        QCOMPARE(nudge.tone, OverlayPanel::Tone::Warning);
        QCOMPARE(nudge.actions.size(), 2);
        QTEST(nudge.actions[0].title, "primary");
        QCOMPARE(nudge.actions[0].symbol, QStringLiteral("person.crop.circle"));
        QVERIFY(nudge.actions[0].isPrimary);
        QCOMPARE(nudge.actions[1].title, QStringLiteral("Not Now"));
        QCOMPARE(nudge.actions[1].symbol, QStringLiteral("xmark"));
        QVERIFY(nudge.more.isEmpty() && !nudge.autoHideAfter);

        nudge.actions[1].handler();
        QVERIFY(!m_bubble.visible);
        QCOMPARE(signIns, 0);
        m_bubble.visible = true;
        nudge.actions[0].handler();
        QVERIFY(!m_bubble.visible);
        QCOMPARE(signIns, 1);
    }

    // While typing, the nudge comes at most every 120 seconds; in between the bubble is hidden.
    void typingNudgeLimited()
    {
        m_settings->setSelectionActions(false);
        m_active = false;
        const auto pause = [this](const QString& text) {
            type(text.left(text.size() - 1));
            tick();
            type(text);
            tick();
            m_scheduler->advance(600ms);
        };
        pause(QStringLiteral("hello there"));
        QCOMPARE(m_usage.names(), QStringList { QStringLiteral("sign_in.nudge_shown") });
        QVERIFY(m_bubble.visible);
        m_scheduler->advance(100s);
        pause(QStringLiteral("hello again"));
        QCOMPARE(m_usage.events.size(), size_t(1));
        QVERIFY(!m_bubble.visible);
        m_scheduler->advance(20s);
        pause(QStringLiteral("hello at last"));
        QCOMPARE(m_usage.events.size(), size_t(2));
        QVERIFY(m_bubble.visible);
        QVERIFY(m_engine->asked.isEmpty());
    }

    // Translate: a "Translating…" card, then the translation with Replace and Copy, its event and record.
    void translateShowsCard()
    {
        QString shown;
        QObject::connect(
            m_controller.get(), &TranslateController::cardShown, [&shown](const QString& t) { shown = t; });
        m_engine->warmed.clear();
        selectInField(QStringLiteral("  two words\n"), true);
        QCOMPARE(m_engine->warmed, QStringList { QStringLiteral("en>es") }); // the bar gets the pair ready
        const QRectF anchor = m_bubble.cards.back().anchor;
        m_usage.events.clear();
        m_engine->autoAnswer = false;
        m_bubble.cards.back().actions[0].handler();

        const OverlayPanel::Card& translating = m_bubble.cards.back();
        QCOMPARE(translating.text, QStringLiteral("Translating…"));
        QCOMPARE(translating.caption, QStringLiteral("→ ") + Languages::name(QStringLiteral("es")));
        QVERIFY(translating.actions.isEmpty() && !translating.loading);
        QCOMPARE(m_engine->asked, QStringList { QStringLiteral("  two words\n") });

        m_engine->answer();
        m_scheduler->runPending();
        const OverlayPanel::Card& card = m_bubble.cards.back();
        QCOMPARE(card.text, QStringLiteral("es:  two words\n"));
        QCOMPARE(card.caption,
            Languages::name(QStringLiteral("en")) + QStringLiteral(" → ") + Languages::name(QStringLiteral("es")));
        QCOMPARE(card.anchor, anchor);
        QCOMPARE(titles(card.actions), (QStringList { "Replace", "Copy" }));
        QVERIFY(card.actions[0].isPrimary);
        QCOMPARE(card.actions[0].symbol, QStringLiteral("arrow.left.arrow.right"));
        QCOMPARE(card.actions[1].symbol, QStringLiteral("doc.on.doc"));
        QCOMPARE(card.more.size(), 2);
        QVERIFY(!card.autoHideAfter);
        QCOMPARE(shown, QStringLiteral("es:  two words\n"));

        QCOMPARE(m_usage.names(), QStringList { QStringLiteral("selection.translated") });
        const UsageEvent& e = m_usage.events.back();
        QCOMPARE(e.app, kApp);
        QCOMPARE(e.from, QStringLiteral("en"));
        QCOMPARE(e.to, QStringLiteral("es"));
        QCOMPARE(e.chars, 12);
        QCOMPARE(m_controller->lastSourceText(), QStringLiteral("  two words\n"));
        QCOMPARE(m_controller->lastTranslation(), QStringLiteral("es:  two words\n"));
        const HistoryEntry& draft = *m_controller->lastDraft();
        QCOMPARE(draft.mode, HistoryEntry::Mode::Selection);
        QCOMPARE(draft.action, HistoryEntry::Action::Shown);
        QCOMPARE(draft.sourceLanguage, QStringLiteral("en"));
        QCOMPARE(draft.targetLanguage, QStringLiteral("es"));
        QCOMPARE(draft.appBundleID, kApp);
        QVERIFY(m_saved.empty());
    }

    // A browser busy for a moment leaves a tick's selection read unanswered: the bar, and the translation it
    // asked for, stay on screen; a read that answers again decides.
    void aBusyApplicationKeepsItsBar()
    {
        selectInField(QStringLiteral("hello there"), true);
        m_engine->autoAnswer = false;
        m_bubble.cards.back().actions[0].handler();
        m_backend->resting.insert(kPid);
        m_backend->sendEvent(kPid);
        tick();
        tick();
        QVERIFY(m_bubble.visible);
        m_engine->answer();
        m_scheduler->runPending();
        QCOMPARE(m_bubble.lastText(), QStringLiteral("es:hello there"));
        m_backend->resting.clear();
        m_field->selection = TextRange { 11, 0 }; // the selection is gone
        m_backend->sendEvent(kPid);
        tick();
        QVERIFY(!m_bubble.visible);
    }

    // A read-only selection's card has no Replace.
    void readOnlyHasNoReplace()
    {
        selectInField(QStringLiteral("hello there"), false);
        translate();
        QCOMPARE(titles(m_bubble.cards.back().actions), QStringList { QStringLiteral("Copy") });
    }

    // Replace pastes over the selection it read through accessibility, saves and records. A selection read by the
    // probe has no field to read back: nothing is written, the translation waits on the clipboard and as the
    // PRIMARY selection, and the card (naming the middle button), the record and the event say copied.
    void replace_data()
    {
        QTest::addColumn<bool>("probed");
        QTest::newRow("accessibility") << false;
        QTest::newRow("read by the probe") << true;
    }
    void replace()
    {
        QFETCH(bool, probed);
        if (probed)
            probeSelect(QStringLiteral("hello there"));
        else
            selectInField(
                QStringLiteral("hello there"), true, QStringLiteral("say hello there now"), TextRange { 4, 11 });
        translate();
        const OverlayPanel::Card card = m_bubble.cards.back();
        QCOMPARE(titles(card.actions), (QStringList { "Replace", "Copy" }));
        m_usage.events.clear();
        card.actions[0].handler();
        m_scheduler->advance(100ms); // the paste is read back

        // Read from PRIMARY: the application's paste key goes over its selection, which then leaves PRIMARY.
        QCOMPARE(m_keys->sent, QStringList { QStringLiteral("paste:es:hello there") });
        QVERIFY(!m_bubble.visible);
        if (probed)
            QVERIFY(!m_pasteboard->primary);
        else
            QCOMPARE(*m_field->text, QStringLiteral("say es:hello there now"));
        QCOMPARE(m_saved.size(), size_t(1));
        QCOMPARE(m_saved[0].second, HistoryEntry::Action::Replaced);
        QCOMPARE(m_saved[0].first.mode, HistoryEntry::Mode::Selection);
        QCOMPARE(m_usage.names(), QStringList { QStringLiteral("translation.replaced") });
        QCOMPARE(m_usage.events.back().chars, 14);
        QCOMPARE(m_usage.events.back().app, kApp);
        QCOMPARE(m_usage.events.back().detail.value(QStringLiteral("from")), QStringLiteral("selection"));
    }

    // Copy on the translation card: the clipboard, the record saved as copied, the event, a short card.
    void copyTranslation()
    {
        selectInField(QStringLiteral("hello there"), true);
        translate();
        m_usage.events.clear();
        m_bubble.cards.back().actions[1].handler();
        QCOMPARE(m_pasteboard->value, QStringLiteral("es:hello there"));
        QCOMPARE(m_saved.size(), size_t(1));
        QCOMPARE(m_saved[0].second, HistoryEntry::Action::Copied);
        QCOMPARE(m_usage.names(), QStringList { QStringLiteral("translation.copied") });
        QCOMPARE(m_usage.events.back().detail.value(QStringLiteral("from")), QStringLiteral("selection"));
        const OverlayPanel::Card& copied = m_bubble.cards.back();
        QCOMPARE(copied.text, QStringLiteral("es:hello there"));
        QCOMPARE(copied.caption, QStringLiteral("Copied ✓"));
        QCOMPARE(copied.autoHideAfter, Duration(1200));
    }

    // A result that arrives after the user selected something else is logged and dropped.
    void lateResultDropped()
    {
        selectInField(QStringLiteral("hello there"), true);
        m_engine->autoAnswer = false;
        m_bubble.cards.back().actions[0].handler();
        m_field->selection = TextRange { 0, 5 }; // another selection
        tick();
        const size_t cards = m_bubble.cards.size();
        m_usage.events.clear();
        m_engine->answer();
        m_scheduler->runPending();
        QCOMPARE(m_bubble.cards.size(), cards);
        QVERIFY(m_usage.events.empty());
        QVERIFY(!m_controller->lastTranslation());
        QVERIFY(logText().contains(QStringLiteral("translated 11 chars en → es")));
    }

    void sameLanguage()
    {
        m_settings->setSource(QStringLiteral("es"));
        selectInField(QStringLiteral("hola amigos"), true);
        translate();
        const OverlayPanel::Card& card = m_bubble.cards.back();
        QCOMPARE(card.text, QStringLiteral("This is already in ") + Languages::name(QStringLiteral("es")));
        QCOMPARE(card.caption, QStringLiteral("Pick another language in the tray icon's menu"));
        QCOMPARE(card.tone, OverlayPanel::Tone::Warning);
        QCOMPARE(card.autoHideAfter, Duration(2500));
        QVERIFY(card.actions.isEmpty());
        QCOMPARE(m_usage.names(), QStringList { QStringLiteral("selection.same_language") });
        QCOMPARE(m_usage.events.back().to, QStringLiteral("es"));
        QVERIFY(!m_usage.events.back().chars);
    }

    // Each problem: its card (warning, one action at most) and the event with its reason.
    void problems_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("fail");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("reason");
        const QString en = Languages::name(QStringLiteral("en"));
        const QString es = Languages::name(QStringLiteral("es"));
        QTest::newRow("needs download") << int(PairStatus::Supported) << false << "Needs a one-time download first"
                                        << en + " → " + es << QStringList { "Download" } << "needs download";
        QTest::newRow("unsupported") << int(PairStatus::Unsupported) << false
                                     << en + " → " + es + " isn't available yet"
                                     << "Pick another language in the tray icon's menu" << QStringList()
                                     << "unsupported pair";
        QTest::newRow("failed") << int(PairStatus::Installed) << true << "the engine broke"
                                << "Translation failed" << QStringList() << "failed";
    }
    void problems()
    {
        QFETCH(int, status);
        QFETCH(bool, fail);
        m_engine->otherPairs = PairStatus(status);
        if (fail)
            m_engine->next = EngineResult::failed(QStringLiteral("the engine broke"));
        selectInField(QStringLiteral("hello there"), true);
        translate();
        const OverlayPanel::Card& card = m_bubble.cards.back();
        QTEST(*card.text, "text");
        QTEST(*card.caption, "caption");
        QTEST(titles(card.actions), "buttons");
        QCOMPARE(card.tone, OverlayPanel::Tone::Warning);
        QVERIFY(card.more.isEmpty() && !card.autoHideAfter);
        if (!card.actions.isEmpty()) {
            QVERIFY(card.actions[0].isPrimary);
            QCOMPARE(card.actions[0].symbol, QStringLiteral("arrow.down.circle"));
        }
        QCOMPARE(m_usage.names(), QStringList { QStringLiteral("translation.problem") });
        QTEST(m_usage.events.back().detail.value(QStringLiteral("reason")), "reason");
        QCOMPARE(m_usage.events.back().chars, 11);
        QCOMPARE(m_usage.events.back().to, QStringLiteral("es"));
    }

    // The typing loop's problems get the same cards.
    void typingProblemCard()
    {
        m_settings->setSelectionActions(false);
        m_engine->next = EngineResult::failed(QStringLiteral("the engine broke"));
        type(QStringLiteral("hello ther"));
        tick();
        type(QStringLiteral("hello there"));
        tick();
        m_scheduler->advance(600ms);
        QVERIFY(m_bubble.visible);
        QCOMPARE(m_bubble.cards.back().text, QStringLiteral("the engine broke"));
        QCOMPARE(m_bubble.cards.back().caption, QStringLiteral("Translation failed"));
    }

    // Download hides the bubble and opens the download window; a successful download translates the
    // selection again even after the tick let go of it; a failed one does nothing more.
    void download_data()
    {
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("downloaded") << true;
        QTest::newRow("failed or closed") << false;
    }
    void download()
    {
        QFETCH(bool, succeeds);
        m_engine->otherPairs = PairStatus::Supported;
        selectInField(QStringLiteral("hello there"), true);
        translate();
        m_bubble.cards.back().actions[0].handler();
        QVERIFY(!m_bubble.visible);
        QCOMPARE(m_downloads.size(), size_t(1));
        QCOMPARE(m_downloads[0].first, QStringLiteral("en>es"));

        m_field->selection.reset(); // the selection is gone meanwhile: the tick clears the bar's key
        tick();
        m_engine->otherPairs = PairStatus::Installed;
        m_translator->forgetSessions();
        const int requests = m_engine->asked.size();
        m_bubble.cards.clear();
        m_downloads[0].second(succeeds);
        m_scheduler->runPending();
        QCOMPARE(m_engine->asked.size(), requests + (succeeds ? 1 : 0));
        QCOMPARE(m_bubble.visible, succeeds);
        if (succeeds)
            QCOMPARE(m_bubble.cards.back().text, QStringLiteral("es:hello there"));
    }

    // Copy on the bar copies the selection exactly as it is.
    void barCopy()
    {
        const QString text = QStringLiteral("  line one\n\tline two  \n");
        selectInField(text, true);
        m_usage.events.clear();
        const QRectF anchor = m_bubble.cards.back().anchor;
        action(m_bubble.cards.back(), QStringLiteral("Copy"))->handler();
        QCOMPARE(m_pasteboard->value, text);
        QCOMPARE(m_usage.names(), QStringList { QStringLiteral("selection.copied") });
        QCOMPARE(m_usage.events.back().chars, text.size());
        const OverlayPanel::Card& copied = m_bubble.cards.back();
        QVERIFY(!copied.text);
        QCOMPARE(copied.caption, QStringLiteral("Copied ✓"));
        QCOMPARE(copied.autoHideAfter, Duration(1000));
        QCOMPARE(copied.anchor, anchor);
    }

    // Paste puts the clipboard's text over the selection: through accessibility, or, over a selection read by
    // the probe, with the application's own paste key.
    void barPaste_data() { replace_data(); }
    void barPaste()
    {
        QFETCH(bool, probed);
        m_pasteboard->userCopies(QStringLiteral("pasted"));
        if (probed)
            probeSelect(QStringLiteral("hello there"));
        else
            selectInField(
                QStringLiteral("hello there"), true, QStringLiteral("say hello there now"), TextRange { 4, 11 });
        m_usage.events.clear();
        action(m_bubble.cards.back(), QStringLiteral("Paste"))->handler();
        m_scheduler->advance(1s); // the paste is read back, the clipboard given back
        QCOMPARE(m_usage.names(), QStringList { QStringLiteral("selection.pasted") });
        QVERIFY(!m_usage.events.back().chars);
        QCOMPARE(m_keys->sent, QStringList { QStringLiteral("paste:pasted") });
        QVERIFY(!m_bubble.visible);
        if (!probed)
            QCOMPARE(*m_field->text, QStringLiteral("say pasted now"));
        QCOMPARE(m_pasteboard->value, QStringLiteral("pasted"));
    }

    // A selection read from PRIMARY in an application that no key pastes into (Xt) is only copied: its bar
    // has no Paste, its translation no Replace, and Copy puts the translation on PRIMARY too, for the middle
    // button, as its card says.
    void aSelectionNoKeyPastesIntoIsOnlyCopied()
    {
        m_workspace->selectionPastes.insert(kPid, SelectionPaste::MiddleButtonOnly);
        m_pasteboard->userCopies(QStringLiteral("on the clipboard"));
        probeSelect(QStringLiteral("hello there"), false);
        QCOMPARE(titles(m_bubble.cards.back().actions), (QStringList { "Translate", "Rewrite", "Copy" }));
        translate();
        const OverlayPanel::Card card = m_bubble.cards.back();
        QCOMPARE(titles(card.actions), QStringList { "Copy" });
        card.actions[0].handler();
        QCOMPARE(m_pasteboard->value, QStringLiteral("es:hello there"));
        QCOMPARE(m_pasteboard->primary, QStringLiteral("es:hello there"));
        QCOMPARE(m_bubble.cards.back().caption, QStringLiteral("Copied — click the middle button to paste"));
        QVERIFY(m_keys->sent.isEmpty());
    }

    // Turn Off switches the application off, resets and offers Undo, which switches it back on.
    void turnOffAndUndo()
    {
        selectInField(QStringLiteral("hello there"), true);
        const QRectF anchor = m_bubble.cards.back().anchor;
        m_usage.events.clear();
        const int hides = m_bubble.hides;
        m_bubble.cards.back().more[0].handler();
        QCOMPARE(m_switches, (std::vector<std::pair<QString, bool>> { { kApp, false } }));
        QVERIFY(m_bubble.hides > hides); // the reset hid the bar first
        const OverlayPanel::Card off = m_bubble.cards.back();
        QCOMPARE(off.text, QStringLiteral("Brevanto is off in Editor"));
        QVERIFY(!off.caption);
        QCOMPARE(off.tone, OverlayPanel::Tone::Normal);
        QCOMPARE(off.autoHideAfter, Duration(4000));
        QCOMPARE(off.anchor, anchor);
        QCOMPARE(titles(off.actions), QStringList { QStringLiteral("Undo") });
        QCOMPARE(off.actions[0].symbol, QStringLiteral("arrow.uturn.backward"));
        QVERIFY(!off.actions[0].isPrimary);

        off.actions[0].handler();
        QCOMPARE(m_switches, (std::vector<std::pair<QString, bool>> { { kApp, false }, { kApp, true } }));
        const OverlayPanel::Card& on = m_bubble.cards.back();
        QCOMPARE(on.text, QStringLiteral("Brevanto is back on in Editor"));
        QCOMPARE(on.autoHideAfter, Duration(1500));
        QVERIFY(on.actions.isEmpty());
        QCOMPARE(on.anchor, anchor);
        QVERIFY(m_usage.events.empty()); // the rules record their own events
    }

    // Undo still switches the application back on when the controller is gone.
    void undoAfterControllerGone()
    {
        selectInField(QStringLiteral("hello there"), true);
        m_bubble.cards.back().more[0].handler();
        const std::function<void()> undo = m_bubble.cards.back().actions[0].handler;
        const size_t cards = m_bubble.cards.size();
        m_controller.reset();
        undo();
        QCOMPARE(m_switches.back(), std::make_pair(kApp, true));
        QCOMPARE(m_bubble.cards.size(), cards);
    }

    // Choose Apps… hides the bubble and opens the apps page when someone listens.
    void chooseApps()
    {
        selectInField(QStringLiteral("hello there"), true);
        m_bubble.cards.back().more[1].handler();
        QVERIFY(!m_bubble.visible);
        int opened = 0;
        QObject::connect(m_controller.get(), &TypingController::openAppsRequested, [&opened] { ++opened; });
        m_bubble.visible = true;
        m_bubble.cards.back().more[1].handler();
        QVERIFY(!m_bubble.visible);
        QCOMPARE(opened, 1);
        QVERIFY(m_switches.empty());
    }

private:
    FakeElementPtr focus(const QString& text, std::optional<TextRange> selection, bool writable)
    {
        auto element = std::make_shared<FakeElement>(QStringLiteral("field"));
        element->text = text;
        element->selection = selection;
        element->writable = writable;
        element->frame = QRect(50, 150, 400, 100);
        element->bounds = [](TextRange) { return std::optional<QRect>(QRect(100, 200, 60, 20)); };
        m_backend->focused.insert(kPid, element);
        m_field = element;
        return element;
    }
    void type(const QString& text)
    {
        if (!m_field)
            focus(text, TextRange { text.size(), 0 }, true);
        m_field->text = text;
        m_field->selection = TextRange { text.size(), 0 };
    }
    // The user double-clicks text in an accessible field; two ticks later the bar is up.
    void selectInField(const QString& selected, bool editable, std::optional<QString> whole = std::nullopt,
        std::optional<TextRange> range = std::nullopt)
    {
        const QString text = whole.value_or(selected);
        if (!m_field)
            focus(text, range.value_or(TextRange { 0, text.size() }), editable);
        m_field->text = text;
        m_field->writable = editable;
        m_field->selection = range.value_or(TextRange { 0, text.size() });
        m_monitor->press(QPoint(120, 210), 2);
        m_monitor->release(QPoint(120, 210), 2);
        tick();
        tick();
    }
    // The user drags over text in a window without accessible text; the probe reads PRIMARY.
    // A selection read from PRIMARY, in an element accessibility cannot read or (without one) in an application
    // without accessibility; the application's paste takes it out of PRIMARY.
    void probeSelect(const QString& selected, bool element = true)
    {
        m_backend->focused.remove(kPid);
        m_field.reset();
        m_opaque = AX::OpaqueTarget { element ? std::make_shared<FakeElement>(QStringLiteral(":1.9/window")) : nullptr,
            kPid, kApp, QRect(0, 0, 800, 600) };
        m_keys->onPaste = [this] { m_primary->text.reset(); };
        m_monitor->press(QPoint(100, 100));
        m_primary->setOwner(selected);
        m_monitor->drag(QPoint(160, 100));
        m_monitor->release(QPoint(160, 100));
        m_scheduler->advance(600ms);
    }
    void translate()
    {
        m_usage.events.clear();
        m_bubble.cards.back().actions[0].handler();
        m_scheduler->runPending();
    }
    void tick() { m_scheduler->advance(TranslateController::tickInterval); }
    QString logText() const
    {
        QFile f(m_dir->filePath("debug.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    std::vector<std::pair<QString, bool>> m_switches;
    std::vector<std::pair<QString, std::function<void(bool)>>> m_downloads;
    FakeElementPtr m_field;
};

QTEST_GUILESS_MAIN(TestSelectionBar)
#include "test_selectionbar.moc"
