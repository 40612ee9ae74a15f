// The rewrite flow of the typing controller over the real Rewriter, whose server is a script the test
// answers request by request, on the virtual clock.
#include "controllerdoubles.h"
#include "controllerfixture.h"
#include "core/log.h"
#include "fakedesktop.h"
#include "fakeeventmonitor.h"
#include "memorysecretstore.h"
#include "pipeline/accessibility/ax.h"
#include "pipeline/selection/selectionwatcher.h"
#include "pipeline/translation/translator.h"
#include "pipeline/typing/translatecontroller.h"
#include "recordingusage.h"
#include "rewrite/rewriter.h"
#include "rewrite/rewriteserver.h"
#include "rewrite/rewritetexts.h"
#include "settings/keychain.h"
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

// One request to the product's server, held until the test answers it.
struct ServerRequest {
    nlohmann::json body;
    std::function<void(ServerReply)> done;
};

using Card = OverlayPanel::Card;

const OverlayTab* tab(const Card& card, const QString& title)
{
    for (const OverlayTab& t : card.tabs) {
        if (t.title == title && !t.symbol)
            return &t;
    }
    return nullptr;
}

QStringList tabTitles(const Card& card)
{
    QStringList out;
    for (const OverlayTab& t : card.tabs)
        out << (t.symbol ? QStringLiteral("<") + *t.symbol + QStringLiteral(">") : t.title) + (t.isSelected ? "*" : "");
    return out;
}

} // namespace

class TestRewriteFlow : public QObject, private ControllerFixture {
    Q_OBJECT
private slots:
    void init()
    {
        resetFixture(kPid, kApp);
        m_settings->setSource(QStringLiteral("en"));
        m_settings->setTarget(QStringLiteral("de"));
        m_settings->setDefaultTone(RewriteTone::Professional);
        // Every text translates to its upper-case form; the recognizer is sure of English.
        m_engine->translation = [](const QString& text) { return text.toUpper(); };
        m_engine->languages = { QStringLiteral("en"), QStringLiteral("de") };
        m_recognizer.result = { { QStringLiteral("en"), 0.99 } };
        m_secrets = std::make_unique<MemorySecretStore>(*m_scheduler);
        m_keychain = std::make_unique<Keychain>(*m_secrets);
        m_requests.clear();
        m_serverConfigured = true;
        m_server = std::make_unique<RewriteServerFunctions>([this] { return m_serverConfigured; },
            [this](const QString& path, const nlohmann::json& body, int, std::function<void(ServerReply)> done) {
                QCOMPARE(path, QStringLiteral("v1/rewrite"));
                m_requests.push_back({ body, std::move(done) });
            });
        m_rewriter = std::make_unique<Rewriter>(*m_scheduler, *m_keychain, *m_defaults, m_server.get());
        m_bubble.offersCurrentCard = true;
        makeController(m_rewriter.get());

        m_field = std::make_shared<FakeElement>(QStringLiteral("field"));
        m_field->text = QStringLiteral("first line\nthis are my text");
        m_field->selection = TextRange { m_field->text->size(), 0 };
        m_field->frame = QRect(100, 100, 400, 60);
        // The caret's line is the second row; the first line's row is above it.
        m_field->bounds
            = [](TextRange r) { return std::optional<QRect>(QRect(110, r.location < 11 ? 112 : 130, 200, 18)); };
        m_backend->focused.insert(kPid, m_field);
    }

    void cleanup()
    {
        endController();
        m_rewriter.reset();
    }

    // Ctrl+Alt+R on the caret's line: the loading card, then the result with Replace, Copy and Again;
    // Replace writes the result over the line and the job keeps one history record.
    void hotKeyOnLineRewritesAndReplaces()
    {
        m_controller->rewriteFocused();
        QCOMPARE(m_bubble.cards.size(), size_t(1));
        const Card loading = m_bubble.last();
        QVERIFY(loading.loading);
        QCOMPARE(loading.text, QStringLiteral("Rewriting…"));
        QCOMPARE(loading.caption, QStringLiteral("Professional"));
        QCOMPARE(loading.anchor, QRectF(110, 130, 200, 18));
        QVERIFY(!loading.autoHideAfter);
        QCOMPARE(tabTitles(loading),
            (QStringList { "Auto", "Warm", "Professional*", "Friendly", "Concise", "Assertive", "Casual" }));
        QCOMPARE(m_usage.names(), QStringList { "rewrite.requested" });
        const UsageEvent& requested = m_usage.events.back();
        QCOMPARE(requested.app, kApp);
        QCOMPARE(requested.tone, QStringLiteral("professional"));
        QCOMPARE(requested.chars, qint64(16));
        QCOMPARE(requested.detail.value("again"), QStringLiteral("no"));
        QCOMPARE(requested.detail.value("canReplace"), QStringLiteral("yes"));

        settle();
        QCOMPARE(m_requests.size(), size_t(1));
        QCOMPARE(bodyText(0, "text"), QStringLiteral("this are my text"));
        QCOMPARE(bodyText(0, "tone"), QStringLiteral("professional"));
        QCOMPARE(m_requests[0].body["variation"].get<bool>(), false);
        answer(0, { { "text", "This is my text." }, { "tone", "professional" } });

        const Card result = m_bubble.last();
        QVERIFY(!result.loading);
        QCOMPARE(result.text, QStringLiteral("This is my text."));
        QCOMPARE(result.caption, QStringLiteral("Professional"));
        QCOMPARE(result.tone, OverlayPanel::Tone::Normal);
        QCOMPARE(tabTitles(result), tabTitles(loading));
        QCOMPARE(result.actions.size(), 3);
        QCOMPARE(result.actions[0].title, QStringLiteral("Replace"));
        QCOMPARE(result.actions[0].symbol, QStringLiteral("arrow.left.arrow.right"));
        QVERIFY(result.actions[0].isPrimary);
        QCOMPARE(result.actions[1].title, QStringLiteral("Copy"));
        QVERIFY(!result.actions[1].isPrimary);
        QCOMPARE(result.actions[2].title, QStringLiteral("Again"));
        QVERIFY(!result.actions[2].isPrimary && !result.actions[2].isAI);
        QVERIFY(!result.autoHideAfter);

        QCOMPARE(m_saved.size(), size_t(1));
        const HistoryEntry shown = m_saved[0].first;
        QCOMPARE(m_saved[0].second, HistoryEntry::Action::Shown);
        QCOMPARE(shown.mode, HistoryEntry::Mode::Rewrite);
        QCOMPARE(shown.source, QStringLiteral("this are my text"));
        QCOMPARE(shown.translation, QStringLiteral("This is my text."));
        QCOMPARE(shown.sourceLanguage, QString());
        QCOMPARE(shown.targetLanguage, QStringLiteral("Professional"));
        QCOMPARE(shown.appBundleID, kApp);
        QVERIFY(shown.date.isValid() && shown.date <= m_scheduler->wallNow());
        QCOMPARE(m_usage.names().last(), QStringLiteral("rewrite.done"));
        QCOMPARE(m_usage.events.back().detail.value("requestedTone"), QStringLiteral("professional"));
        QCOMPARE(m_usage.events.back().chars, qint64(16));

        const int hides = m_bubble.hides;
        result.actions[0].handler();
        m_scheduler->advance(100ms); // the paste is read back
        QCOMPARE(m_bubble.hides, hides + 1);
        QCOMPARE(*m_field->text, QStringLiteral("first line\nThis is my text."));
        QCOMPARE(m_saved.size(), size_t(2));
        QCOMPARE(m_saved[1].first.id, shown.id);
        QCOMPARE(m_saved[1].second, HistoryEntry::Action::Replaced);
        QCOMPARE(m_usage.names().last(), QStringLiteral("rewrite.replaced"));
        QCOMPARE(m_usage.events.back().tone, QStringLiteral("professional"));
    }

    // Ctrl+Alt+R right after the last key, before the typing loop has read it: the line the rewrite took is
    // the line the loop has seen, so no translation of it comes after the pause to take the rewrite's place.
    void aLineTypedJustBeforeTheHotKeyIsNotTranslatedOverTheRewrite()
    {
        m_settings->setEnabled(true);
        m_controller->start();
        m_field->text = QStringLiteral("first line\nthis are my te");
        m_field->selection = TextRange { m_field->text->size(), 0 };
        m_scheduler->advance(TranslateController::tickInterval); // the field is followed
        m_field->text = QStringLiteral("first line\nthis are my tex");
        m_field->selection = TextRange { m_field->text->size(), 0 };
        m_scheduler->advance(TranslateController::tickInterval); // the pause has begun
        QVERIFY(m_controller->hasPending());
        m_field->text = QStringLiteral("first line\nthis are my text"); // the last key, not read yet
        m_field->selection = TextRange { m_field->text->size(), 0 };
        m_controller->rewriteFocused();
        settle();
        QCOMPARE(bodyText(0, "text"), QStringLiteral("this are my text"));
        answer(0, { { "text", "This is my text." }, { "tone", "professional" } });
        m_scheduler->advance(3s);
        QCOMPARE(m_bubble.last().text, QStringLiteral("This is my text."));
        QVERIFY(m_bubble.visible);
        QVERIFY(!m_engine->asked.contains(QStringLiteral("this are my text")));

        // A key typed after the rewrite is the user's line again.
        m_field->text = QStringLiteral("first line\nthis are my text!");
        m_field->selection = TextRange { m_field->text->size(), 0 };
        m_scheduler->advance(3s);
        QVERIFY(m_engine->asked.contains(QStringLiteral("this are my text!")));
    }

    // Replace writes over the rewritten line only while it is still there: a line edited since is left alone.
    void replaceLeavesAnEditedLineAlone()
    {
        m_controller->rewriteFocused();
        settle();
        answer(0, { { "text", "This is my text." }, { "tone", "professional" } });
        m_field->text = QStringLiteral("first line\nthis are my text, and more");
        m_field->selection = TextRange { m_field->text->size(), 0 };
        action(m_bubble.last(), "Replace")->handler();
        settle();
        QCOMPARE(*m_field->text, QStringLiteral("first line\nthis are my text, and more"));
        QVERIFY(readLog().contains("no longer where it was; nothing written"));

        // The same line, moved down by a line added above it: written where it is now.
        m_field->text = QStringLiteral("first line\nnew line\nthis are my text");
        m_field->selection = TextRange { m_field->text->size(), 0 };
        action(m_bubble.last(), "Replace")->handler();
        settle();
        QCOMPARE(*m_field->text, QStringLiteral("first line\nnew line\nThis is my text."));
    }

    // The caption names the tone the server used; "Auto picked" only when the tone was automatic.
    void caption_data()
    {
        QTest::addColumn<int>("requested");
        QTest::addColumn<QString>("replyTone"); // empty: no tone in the reply
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("selectedTab");
        QTest::newRow("auto, server picks warm") << int(RewriteTone::Auto) << "warm"
                                                 << "Auto picked Warm"
                                                 << "Auto";
        QTest::newRow("auto, no tone named") << int(RewriteTone::Auto) << ""
                                             << "Auto picked Professional"
                                             << "Auto";
        QTest::newRow("auto, not a tone") << int(RewriteTone::Auto) << "grumpy"
                                          << "Auto picked Professional"
                                          << "Auto";
        QTest::newRow("concise") << int(RewriteTone::Concise) << "concise"
                                 << "Concise"
                                 << "Concise";
        QTest::newRow("warm, server says casual") << int(RewriteTone::Warm) << "casual"
                                                  << "Casual"
                                                  << "Warm";
    }

    void caption()
    {
        QFETCH(int, requested);
        QFETCH(QString, replyTone);
        m_settings->setDefaultTone(RewriteTone(RewriteTone::Value(requested)));
        m_controller->rewriteFocused();
        settle();
        nlohmann::json reply = { { "text", "Fine." } };
        if (!replyTone.isEmpty())
            reply["tone"] = replyTone.toStdString();
        answer(0, reply);
        QTEST(*m_bubble.last().caption, "caption");
        QStringList selected;
        for (const OverlayTab& t : m_bubble.last().tabs) {
            if (t.isSelected)
                selected << t.title;
        }
        QFETCH(QString, selectedTab);
        QCOMPARE(selected, QStringList { selectedTab });
    }

    // Three tabs clicked quickly: each cancels the one before; only the last tone's result is shown,
    // whatever order the answers come in.
    void newerRewriteCancelsOlder()
    {
        m_controller->rewriteFocused();
        const Card first = m_bubble.last();
        tab(first, "Warm")->handler();
        tab(first, "Friendly")->handler();
        tab(first, "Casual")->handler();
        settle();
        const QStringList tones = [this] {
            QStringList out;
            for (const ServerRequest& r : m_requests)
                out << QString::fromStdString(r.body["tone"].get<std::string>());
            return out;
        }();
        // A task cancelled before it ran never asks the server.
        QCOMPARE(tones, QStringList { "casual" });
        const size_t shown = m_bubble.cards.size();
        answer(0, { { "text", "Hey, this is my text!" }, { "tone", "casual" } });
        QCOMPARE(m_bubble.cards.size(), shown + 1);
        QCOMPARE(m_bubble.last().caption, QStringLiteral("Casual"));
        QCOMPARE(m_usage.names().count("rewrite.requested"), 4);
        QCOMPARE(m_usage.names().count("rewrite.done"), 1);

        // Tabs clicked while earlier requests are already at the server: their answers are dropped.
        tab(m_bubble.last(), "Warm")->handler();
        settle();
        tab(m_bubble.last(), "Concise")->handler();
        settle();
        QCOMPARE(m_requests.size(), size_t(3));
        const size_t before = m_bubble.cards.size();
        answer(1, { { "text", "Warmly, my text." }, { "tone", "warm" } });
        QCOMPARE(m_bubble.cards.size(), before);
        answer(2, { { "text", "My text." }, { "tone", "concise" } });
        QCOMPARE(m_bubble.last().text, QStringLiteral("My text."));
        QCOMPARE(m_usage.names().count("rewrite.done"), 2);
        // One job, one record, however many tones it was shown in.
        QCOMPARE(m_saved.size(), size_t(2));
        QCOMPARE(m_saved[0].first.id, m_saved[1].first.id);
    }

    // A tone fetched before for this text comes from the cache at once, with the same events; Again asks
    // for a new version and replaces the job's record.
    void cachedToneAndAgain()
    {
        m_controller->rewriteFocused();
        settle();
        answer(0, { { "text", "Professional text." }, { "tone", "professional" } });
        tab(m_bubble.last(), "Warm")->handler();
        settle();
        answer(1, { { "text", "Warm text." }, { "tone", "warm" } });
        tab(m_bubble.last(), "Professional")->handler();
        settle();
        QCOMPARE(m_requests.size(), size_t(2));
        QCOMPARE(m_bubble.last().text, QStringLiteral("Professional text."));
        QCOMPARE(
            m_usage.names().mid(m_usage.names().size() - 2), (QStringList { "rewrite.requested", "rewrite.done" }));
        QCOMPARE(m_usage.events[m_usage.events.size() - 2].detail.value("again"), QStringLiteral("no"));

        action(m_bubble.last(), "Again")->handler();
        QCOMPARE(m_usage.events.back().detail.value("again"), QStringLiteral("yes"));
        settle();
        QCOMPARE(m_requests.size(), size_t(3));
        QCOMPARE(m_requests[2].body["variation"].get<bool>(), true);
        QCOMPARE(bodyText(2, "tone"), QStringLiteral("professional"));
        answer(2, { { "text", "Another professional text." }, { "tone", "professional" } });
        QCOMPARE(m_bubble.last().text, QStringLiteral("Another professional text."));
        QSet<QUuid> ids;
        for (const auto& [entry, act] : m_saved)
            ids.insert(entry.id);
        QCOMPARE(ids.size(), 1);
        QCOMPARE(m_saved.back().first.translation, QStringLiteral("Another professional text."));
    }

    // Copy: the clipboard holds the result; a short confirmation without buttons, then it hides.
    void copyPutsResultOnClipboard()
    {
        m_controller->rewriteFocused();
        settle();
        answer(0, { { "text", "Copied text." }, { "tone", "professional" } });
        const QUuid id = m_saved.back().first.id;
        action(m_bubble.last(), "Copy")->handler();
        QCOMPARE(m_pasteboard->value, QStringLiteral("Copied text."));
        const Card& confirmation = m_bubble.last();
        QCOMPARE(confirmation.text, QStringLiteral("Copied text."));
        QCOMPARE(confirmation.caption, QStringLiteral("Copied ✓"));
        QVERIFY(confirmation.tabs.isEmpty() && confirmation.actions.isEmpty());
        QCOMPARE(confirmation.autoHideAfter, std::optional<Duration>(1200ms));
        QCOMPARE(m_saved.back().first.id, id);
        QCOMPARE(m_saved.back().second, HistoryEntry::Action::Copied);
        QCOMPARE(m_usage.names().last(), QStringLiteral("rewrite.copied"));
        QCOMPARE(*m_field->text, QStringLiteral("first line\nthis are my text"));
    }

    // A selection: its text as read; Replace only when it can be written back.
    void selection_data()
    {
        QTest::addColumn<bool>("editable");
        QTest::newRow("editable") << true;
        QTest::newRow("read-only") << false;
    }

    void selection()
    {
        QFETCH(bool, editable);
        m_field->text = QStringLiteral("keep  this one  here");
        m_field->selection = TextRange { 4, 11 }; // "  this one "
        m_field->writable = editable;
        m_controller->rewriteFocused();
        QCOMPARE(m_usage.events.back().detail.value("canReplace"), editable ? QStringLiteral("yes") : "no");
        settle();
        QCOMPARE(bodyText(0, "text"), QStringLiteral("  this one "));
        answer(0, { { "text", "that one" }, { "tone", "professional" } });
        const Card& card = m_bubble.last();
        QCOMPARE(action(card, "Replace") != nullptr, editable);
        QCOMPARE(action(card, "Copy")->isPrimary, !editable);
        QCOMPARE(card.actions.first().title, editable ? QStringLiteral("Replace") : QStringLiteral("Copy"));
        // The typing loop takes this selection for the one on screen and leaves the card alone.
        m_settings->setEnabled(true);
        m_settings->setSelectionActions(true);
        const size_t shown = m_bubble.cards.size();
        const int hides = m_bubble.hides;
        m_controller->tickNow();
        QCOMPARE(m_bubble.cards.size(), shown);
        QCOMPARE(m_bubble.hides, hides);
        if (editable) {
            action(card, "Replace")->handler();
            settle();
            QCOMPARE(*m_field->text, QStringLiteral("keepthat one here"));
        }
    }

    // From a translation card: a back tab first; Back shows the translation again and drops a result on its way.
    void backTabFromTranslationCard()
    {
        m_settings->setEnabled(true);
        m_controller->start();
        m_scheduler->advance(200ms);
        m_field->text = *m_field->text + QStringLiteral(" now");
        m_field->selection = TextRange { m_field->text->size(), 0 };
        m_scheduler->advance(1000ms);
        const Card translation = m_bubble.last();
        QCOMPARE(translation.text, QStringLiteral("THIS ARE MY TEXT NOW"));
        action(translation, "Rewrite")->handler();

        const Card loading = m_bubble.last();
        QVERIFY(loading.loading);
        QCOMPARE(loading.tabs.size(), 8);
        const OverlayTab& back = loading.tabs.first();
        QCOMPARE(back.title, QString());
        QVERIFY(!back.isSelected);
        QCOMPARE(back.symbol, QStringLiteral("chevron.left"));
        QCOMPARE(back.toolTip, QStringLiteral("Back to translation"));
        QCOMPARE(m_usage.events.back().detail.value("canReplace"), QStringLiteral("yes"));
        // The translation was sent on to a rewrite.
        QCOMPARE(m_saved.back().second, HistoryEntry::Action::Rewritten);

        m_scheduler->advance(10ms);
        QCOMPARE(m_requests.size(), size_t(1));
        QCOMPARE(bodyText(0, "text"), QStringLiteral("this are my text now"));
        back.handler();
        QCOMPARE(m_usage.names().last(), QStringLiteral("rewrite.back"));
        QCOMPARE(m_usage.events.back().app, kApp);
        QCOMPARE(m_bubble.last().text, translation.text);
        QCOMPARE(m_bubble.last().actions.size(), translation.actions.size());
        const size_t shown = m_bubble.cards.size();
        answer(0, { { "text", "These are my texts now." }, { "tone", "professional" } });
        QCOMPARE(m_bubble.cards.size(), shown);
        QVERIFY(!m_usage.names().contains("rewrite.done"));

        // Switching to another application hides the bubble but leaves a running rewrite alone.
        action(translation, "Rewrite")->handler();
        tab(m_bubble.last(), "Warm")->handler();
        m_scheduler->advance(10ms);
        QCOMPARE(m_requests.size(), size_t(2));
        emit m_workspace->applicationActivated(RunningApp { 7, QStringLiteral("org.example.Other"), {} });
        QVERIFY(!m_bubble.visible);
        answer(1, { { "text", "Done." }, { "tone", "warm" } });
        QVERIFY(m_bubble.visible);
        QCOMPARE(m_bubble.last().text, QStringLiteral("Done."));
        QCOMPARE(m_bubble.last().anchor, loading.anchor);
    }

    // A failed rewrite: the warning card with the error's sentence, and Try Again asks for a new version; a copy
    // set up with neither a server nor a test key offers no Try Again, which could not succeed.
    void failure_data()
    {
        QTest::addColumn<int>("setup"); // 0 server reply, 1 no server and no test key, 2 no rewriter
        QTest::addColumn<int>("status"); // server reply: HTTP status, -1 network failure, 0 empty text
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<bool>("tryAgain");
        const QString unavailable = "Rewrite isn't available right now. Try again later.";
        QTest::newRow("429") << 0 << 429 << "Rewrite is busy right now. Try again in a moment." << true;
        QTest::newRow("500") << 0 << 500 << unavailable << true;
        QTest::newRow("network") << 0 << -1 << "Rewrite couldn't connect. Check your internet connection and try again."
                                 << true;
        QTest::newRow("empty text") << 0 << 0 << "Couldn't rewrite this text. Try another tone or try again." << true;
        QTest::newRow("nothing configured") << 1 << 0 << RewriteTexts::needsServer << false;
        QTest::newRow("no rewriter") << 2 << 0 << unavailable << true;
    }

    void failure()
    {
        QFETCH(int, setup);
        QFETCH(int, status);
        QFETCH(QString, sentence);
        QFETCH(bool, tryAgain);
        if (setup == 1)
            m_serverConfigured = false;
        if (setup == 2)
            makeController(nullptr);
        m_controller->rewriteFocused();
        settle();
        if (setup == 0) {
            if (status > 0)
                m_requests[0].done(AccountError { AccountError::Http, status });
            else if (status < 0)
                m_requests[0].done(AccountError { AccountError::Network });
            else
                m_requests[0].done(nlohmann::json { { "text", "  " } });
            settle();
        }
        const Card card = m_bubble.last();
        QVERIFY(!card.loading);
        QCOMPARE(card.text, sentence);
        QCOMPARE(card.caption, QStringLiteral("Rewrite"));
        QCOMPARE(card.tone, OverlayPanel::Tone::Warning);
        QCOMPARE(card.tabs.size(), 7);
        QCOMPARE(m_usage.names(), (QStringList { "rewrite.requested", "rewrite.failed" }));
        QCOMPARE(m_usage.events.back().tone, QStringLiteral("professional"));
        QCOMPARE(m_usage.events.back().chars, qint64(16));
        QVERIFY(m_saved.empty());
        QVERIFY(readLog().contains("rewrite failed: " + sentence));
        QCOMPARE(card.actions.size(), tryAgain ? 1 : 0);
        if (!tryAgain)
            return;
        QCOMPARE(card.actions[0].title, QStringLiteral("Try Again"));
        QVERIFY(card.actions[0].isPrimary);

        card.actions[0].handler();
        QCOMPARE(m_usage.events.back().detail.value("again"), QStringLiteral("yes"));
        if (setup == 0) {
            settle();
            QCOMPARE(m_requests.size(), size_t(2));
            QCOMPARE(m_requests[1].body["variation"].get<bool>(), true);
        }
    }

    // Ctrl+Alt+R with nothing to rewrite, without permission or without an active account. Each beep logs one
    // line saying why, never the field's text.
    void hotKeyRefusals_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("placed");
        QTest::addColumn<QString>("logged"); // empty: no beep
        QTest::newRow("no permission") << false << true << "text" << true << "accessibility access not granted";
        QTest::newRow("no permission, inactive")
            << false << false << "text" << true << "accessibility access not granted";
        QTest::newRow("empty line") << true << true << "first\n" << true << "the caret's line is empty";
        QTest::newRow("no place on screen") << true << true << "text" << false << "the line has no place on the screen";
        QTest::newRow("inactive, empty line: the nudge") << true << false << "first\n" << true << "";
        QTest::newRow("inactive, nowhere to show the nudge")
            << true << false << "text" << false << "the line has no place on the screen";
    }

    void hotKeyRefusals()
    {
        QFETCH(bool, trusted);
        QFETCH(bool, active);
        QFETCH(QString, text);
        QFETCH(bool, placed);
        QFETCH(QString, logged);
        m_backend->trusted = trusted;
        m_active = active;
        m_field->text = text;
        m_field->selection = TextRange { text.size(), 0 };
        if (!placed) {
            m_field->frame.reset();
            m_field->bounds = {};
        }
        m_controller->rewriteFocused();
        settle();
        QCOMPARE(m_workspace->beeps > 0, !logged.isEmpty());
        QVERIFY(m_requests.empty());
        QVERIFY(!m_usage.names().join(' ').contains(QStringLiteral("rewrite.")));
        for (const Card& card : m_bubble.cards)
            QVERIFY(card.text != QStringLiteral("Rewriting…"));
        const QString log = readLog();
        QCOMPARE(log.count(QStringLiteral("rewrite: nothing asked: ")), logged.isEmpty() ? 0 : 1);
        if (!logged.isEmpty())
            QVERIFY2(log.contains(QStringLiteral("rewrite: nothing asked: ") + logged), qPrintable(log));
        QVERIFY(text.trimmed().isEmpty() || !log.contains(text.trimmed()));
    }

    // The key is the user's: its reads are made whatever this turn spent on accessibility, also of an
    // application left alone, and made again 250 ms apart while the application runs out of time; after
    // three reads it gives up and says why.
    void hotKeyReadsForTheUser_data()
    {
        QTest::addColumn<bool>("turnSpent");
        QTest::addColumn<bool>("resting");
        QTest::addColumn<int>("timeOuts");
        QTest::addColumn<int>("askedAfterMs"); // -1: never
        QTest::newRow("turn spent") << true << false << 0 << 0;
        QTest::newRow("application left alone") << false << true << 0 << 0;
        QTest::newRow("second read") << false << false << 1 << 250;
        QTest::newRow("third read") << false << false << 2 << 500;
        QTest::newRow("never") << false << false << 3 << -1;
    }
    void hotKeyReadsForTheUser()
    {
        QFETCH(bool, turnSpent);
        QFETCH(bool, resting);
        QFETCH(int, timeOuts);
        QFETCH(int, askedAfterMs);
        m_backend->turnSpent = turnSpent;
        if (resting)
            m_backend->resting.insert(kPid);
        m_backend->focusTimeOuts = timeOuts;
        m_controller->rewriteFocused();
        for (int ms = 0; ms < 1000; ms += 50) {
            QCOMPARE(m_bubble.cards.empty(), askedAfterMs < 0 || ms < askedAfterMs);
            m_scheduler->advance(50ms);
        }
        QCOMPARE(m_workspace->beeps, askedAfterMs < 0 ? 1 : 0);
        QCOMPARE(readLog().count(QStringLiteral("rewrite: nothing asked: the application did not answer in time")),
            askedAfterMs < 0 ? 1 : 0);
    }

    // An inactive account with a selection gets no rewrite either, and the selection is not taken as shown.
    void inactiveAccountWithSelection()
    {
        m_active = false;
        m_field->selection = TextRange { 0, 5 };
        m_controller->rewriteFocused();
        settle();
        QCOMPARE(m_workspace->beeps, 0);
        QVERIFY(m_requests.empty());
        QVERIFY(!m_usage.names().join(' ').contains(QStringLiteral("rewrite.")));
    }

    // The debug log after a rewrite and a failure holds neither the text nor its rewrite.
    void logHoldsNoText()
    {
        m_controller->rewriteFocused();
        settle();
        answer(0, { { "text", "Secretive rewritten words." }, { "tone", "warm" } });
        action(m_bubble.last(), "Again")->handler();
        settle();
        m_requests[1].done(AccountError { AccountError::Http, 500 });
        settle();
        const QString log = readLog();
        QVERIFY(log.contains("rewrite failed"));
        QVERIFY(!log.contains("this are my text"));
        QVERIFY(!log.contains("Secretive"));
    }

    // A result that arrives after the controller is gone is dropped.
    void resultAfterControllerIsGone()
    {
        m_controller->rewriteFocused();
        settle();
        const Card loading = m_bubble.last();
        m_controller.reset();
        answer(0, { { "text", "Late." }, { "tone", "professional" } });
        QCOMPARE(m_bubble.last().text, loading.text);
        loading.tabs[1].handler(); // a tab of a card still on screen does nothing now
        settle();
        QCOMPARE(m_requests.size(), size_t(1));
    }

private:
    void makeController(Rewriter* rewriter)
    {
        TranslateController::Services services = controllerServices();
        services.rewriter = rewriter;
        buildController(std::move(services));
    }

    void settle() { m_scheduler->advance(1ms); }

    QString bodyText(size_t index, const char* key) const
    {
        if (index >= m_requests.size() || !m_requests[index].body.contains(key))
            return QStringLiteral("<none>");
        return QString::fromStdString(m_requests[index].body[key].get<std::string>());
    }

    void answer(size_t index, const nlohmann::json& reply)
    {
        QVERIFY(index < m_requests.size());
        m_requests[index].done(reply);
        settle();
    }

    QString readLog() const
    {
        QFile file(m_dir->filePath("debug.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }

    std::unique_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<Keychain> m_keychain;
    std::unique_ptr<RewriteServerFunctions> m_server;
    std::unique_ptr<Rewriter> m_rewriter;
    std::vector<ServerRequest> m_requests;
    FakeElementPtr m_field;
    bool m_serverConfigured = true;
};

QTEST_MAIN(TestRewriteFlow)
#include "test_rewriteflow.moc"
