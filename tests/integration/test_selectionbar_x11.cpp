// The selection bar over the real desktop: text selected in a GTK 3 text view with the mouse and with
// Shift+arrows (xdotool), the typing controller over AT-SPI, XInput2, the real bubble and Apertium; a
// click on the bar's Translate shows the translation card.
#include "core/defaults.h"
#include "core/log.h"
#include "core/scheduler.h"
#include "fieldapp.h"
#include "pipeline/accessibility/ax.h"
#include "pipeline/selection/selectionwatcher.h"
#include "pipeline/translation/translator.h"
#include "pipeline/typing/translatecontroller.h"
#include "platform/linux/accessibility_atspi.h"
#include "platform/linux/apertium_engine.h"
#include "platform/linux/cld2_recognizer.h"
#include "platform/linux/keysynth_xtest.h"
#include "platform/linux/pasteboard_x11.h"
#include "platform/linux/workspace_x11.h"
#include "platform/linux/x11eventmonitor.h"
#include "platform/motion.h"
#include "recordingusage.h"
#include "settings/settings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace brevanto;
using namespace brevanto::test;

namespace {

// The real bubble, with the cards it was given kept for the test.
class WatchedBubble final : public TranslationBubble {
public:
    // The panel is borrowed and must outlive this object.
    explicit WatchedBubble(OverlayPanel& panel) : m_panel(panel) { }
    void show(const OverlayPanel::Card& card) override
    {
        cards.push_back(card);
        m_panel.show(card);
    }
    void hide() override { m_panel.hide(); }
    void markStale() override { m_panel.markStale(); }
    bool isMenuBusy() const override { return m_panel.isMenuBusy(); }
    std::function<void()> currentCard() const override { return m_panel.currentCard(); }
    bool isVisible() const override { return m_panel.isVisible(); }

    // The last card, if it is the selection bar, told by its first action being Translate. A
    // translation card starts with Replace, so once one is shown this gives nothing.
    [[nodiscard]] std::optional<OverlayPanel::Card> bar() const
    {
        if (cards.empty() || cards.back().actions.isEmpty()
            || cards.back().actions.front().title != QLatin1String("Translate"))
            return std::nullopt;
        return cards.back();
    }

    // In the order shown. Hiding the panel removes nothing here, so a card in this list may no
    // longer be on screen.
    std::vector<OverlayPanel::Card> cards;

private:
    OverlayPanel& m_panel;
};

} // namespace

// Builds the whole selection pipeline once in initTestCase() and shares it between the tests. Each
// test starts its own GTK field, selects a word with real input, waits for the bar and then hands
// over to translateFromBar(). Recorded cards and the log carry over from one test to the next.
class TestSelectionBarX11 : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared in the order they are built: later objects are handed references to earlier ones,
    // and members are destroyed in reverse.
    std::unique_ptr<QtScheduler> m_scheduler;
    std::unique_ptr<Defaults> m_defaults;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<AtspiAccessibility> m_accessibility;
    std::unique_ptr<X11Workspace> m_workspace;
    std::unique_ptr<X11Pasteboard> m_pasteboard;
    std::unique_ptr<XTestKeySynthesizer> m_keys;
    std::unique_ptr<AX> m_ax;
    std::unique_ptr<X11EventMonitor> m_monitor;
    std::unique_ptr<CopySelection> m_copy;
    std::unique_ptr<ApertiumEngine> m_engine;
    Cld2Recognizer m_recognizer;
    std::unique_ptr<Translator> m_translator;
    FixedMotionPreference m_motion { true };
    std::unique_ptr<OverlayPanel> m_panel;
    std::unique_ptr<WatchedBubble> m_bubble;
    RecordingUsage m_usage;
    std::unique_ptr<TranslateController> m_controller;

    // Where a character of the focused field is on screen.
    std::optional<QRect> charBounds(qint64 pid, int index)
    {
        // Looked up anew on each call, since the focused element may not be there yet while the
        // application starts.
        const std::optional<AXElement> element = m_accessibility->focusedElement(pid);
        if (!element)
            return std::nullopt;
        // A range of one character, counted from 0: in "the house is big", index 4 is the h of
        // "house" and 8 its e.
        return m_accessibility->boundsForRange(*element, TextRange { index, 1 });
    }

    static void tool(const QStringList& args)
    {
        // The event loop keeps running while xdotool works, so every event is seen as it happens.
        QProcess p;
        // QVERIFY needs a void function and returns only from this one: on a failure the test is
        // marked failed, but the caller goes on.
        p.start(QStringLiteral("xdotool"), args);
        QVERIFY(p.waitForStarted(5000));
        QVERIFY(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000));
    }

    // Waits for the bar over a selection of `text`; its card.
    std::optional<OverlayPanel::Card> waitForBar(const QString& text)
    {
        // Three things must hold at once: the last card is the bar, the panel is on screen, and
        // the log has the selection's length. For "house" that is "selection: 5 characters". The
        // log gives no text, only the count.
        const bool shown = eventually(
            [&] {
                // The recorded card stays after a hide, so the panel itself is asked too.
                if (!m_bubble->bar() || !m_panel->isVisible())
                    return false;
                const QString log = logText();
                return log.contains(QStringLiteral("selection: %1 characters").arg(text.size()));
            },
            15000);
        return shown ? m_bubble->bar() : std::nullopt;
    }

    QString logText() const
    {
        // The same path that initTestCase() gives the log. A file that can't be opened reads as
        // empty, so pollers simply try again.
        QFile f(m_dir.filePath(QStringLiteral("debug.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Clicks the bubble's button with this title, as the user would.
    bool clickButton(const QString& title)
    {
        QAbstractButton* button = nullptr;
        for (auto* b : m_panel->content()->findChildren<QAbstractButton*>()) {
            // Buttons hidden inside the panel are passed over; if several visible ones share the
            // title, the last one found is used.
            if (b->isVisibleTo(m_panel->window()) && b->text() == title)
                button = b;
        }
        if (!button)
            return false;
        // The pointer is moved on the real screen, so the button's centre has to be in global
        // coordinates.
        const QPoint at = button->mapToGlobal(button->rect().center());
        tool({ QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
            QStringLiteral("1") });
        return true;
    }

    // Translate on the bar: the translation card for the selection comes up.
    void translateFromBar(const OverlayPanel::Card& bar, const QString& expected)
    {
        QString shown;
        // Connected before the click, so that the signal can't come before anyone listens.
        const QMetaObject::Connection announced = QObject::connect(
            m_controller.get(), &TranslateController::cardShown, [&shown](const QString& t) { shown = t; });
        // The panel's alpha has to reach 1 before its button is pressed, for which it gets 3
        // seconds.
        QVERIFY(QTest::qWaitFor([&] { return m_panel->alpha() >= 1.0; }, 3000));
        QVERIFY(clickButton(QStringLiteral("Translate")));
        QVERIFY2(eventually([&] { return !shown.isEmpty(); }, 20000), qPrintable(logText()));
        // Lower-cased first, so a capital at the start of the translation makes no difference.
        QCOMPARE(shown.toLower(), expected);
        const OverlayPanel::Card& card = m_bubble->cards.back();
        QCOMPARE(card.text, shown);
        // Replace in first place tells the translation card from the bar, which has Translate
        // there.
        QCOMPARE(card.actions.front().title, QStringLiteral("Replace"));
        // The translation takes over the bar's anchor, so it belongs to the same selection on
        // screen.
        QCOMPARE(card.anchor, bar.anchor);
        // The lambda writes to the local `shown`; left connected, the next card would write to a
        // variable that is gone.
        QObject::disconnect(announced);
    }

private slots:
    void initTestCase()
    {
        // A skip here skips every test of the class, as they all need the objects built below.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X11 display (run inside tests/integration/session.sh)");
        QVERIFY(m_dir.isValid());
        // Set before the other objects are made, so that what they log lands in the file logText()
        // reads.
        Log::setPathForTesting(m_dir.filePath(QStringLiteral("debug.log")));
        m_scheduler = std::make_unique<QtScheduler>();
        m_defaults = std::make_unique<Defaults>(m_dir.path(), Defaults::appDomain);
        m_settings = std::make_unique<Settings>(*m_defaults);
        // Settings are in place before the controller starts. English to Spanish is what makes
        // "house" come out as "casa" in both tests.
        m_settings->setEnabled(true);
        m_settings->setSelectionActions(true);
        m_settings->setSource(QStringLiteral("en"));
        m_settings->setTarget(QStringLiteral("es"));
        m_accessibility = std::make_unique<AtspiAccessibility>();
        m_workspace = std::make_unique<X11Workspace>();
        QVERIFY(m_workspace->isConnected());
        m_pasteboard = std::make_unique<X11Pasteboard>();
        m_keys = std::make_unique<XTestKeySynthesizer>();
        m_ax = std::make_unique<AX>(*m_accessibility, *m_workspace, *m_pasteboard, *m_keys, *m_scheduler, *m_settings);
        QVERIFY(m_ax->isTrusted());
        m_monitor = std::make_unique<X11EventMonitor>();
        QVERIFY(m_monitor->isConnected());
        // The lambda asks m_ax for its trust at the time of the call, so m_ax has to live as long
        // as the watcher.
        m_copy = std::make_unique<CopySelection>(CopySelection::Services { *m_scheduler, *m_monitor,
            m_monitor->primarySelection(), *m_workspace, *m_settings, [this] { return m_ax->isTrusted(); },
            [] { return true; }, probeTarget(*m_ax, *m_accessibility, *m_workspace) });
        m_engine = std::make_unique<ApertiumEngine>(*m_scheduler);
        m_translator = std::make_unique<Translator>(*m_engine, m_recognizer, *m_settings, *m_scheduler, nullptr);
        m_panel = std::make_unique<OverlayPanel>(*m_scheduler, &m_motion);
        m_bubble = std::make_unique<WatchedBubble>(*m_panel);
        // The services are passed by dereferencing the owners above; the controller owns none of
        // them.
        m_controller = std::make_unique<TranslateController>(TranslateController::Services {
            .scheduler = *m_scheduler,
            .settings = *m_settings,
            .ax = *m_ax,
            .translator = *m_translator,
            .overlay = *m_bubble,
            .copySelection = *m_copy,
            .workspace = *m_workspace,
            .pasteboard = *m_pasteboard,
            .usage = m_usage,
        });
        m_controller->start();
    }

    void cleanupTestCase()
    {
        // Users go before what they use: the controller first, then the bubble that refers to the
        // panel, then the panel. The rest falls to the members' reverse order.
        m_controller.reset();
        m_bubble.reset();
        m_panel.reset();
        m_copy.reset();
    }

    // A mouse drag over a word shows the bar over the selection; Translate shows its translation.
    void dragSelection()
    {
        FieldApp app(
            QStringLiteral("ax_gtk_field.py"), { QStringLiteral("textview"), QStringLiteral("the house is big") });
        QVERIFY(app.ready());
        std::optional<QRect> first;
        std::optional<QRect> last;
        // Retried because the window and its accessibility tree take time to appear; a zero width
        // means the text is not laid out yet.
        QVERIFY(eventually([&] {
            first = charBounds(app.pid(), 4);
            last = charBounds(app.pid(), 8);
            return first && last && first->width() > 0;
        }));
        // One pixel inside the outer edges of the h and the e, so the drag covers the word and
        // stays off the spaces around it.
        const QPoint from(first->left() + 1, first->center().y());
        const QPoint to(last->right() - 1, last->center().y());
        const QString y = QString::number(from.y());
        // One xdotool command line holds the whole gesture, so the button stays down between the
        // moves. The pauses give the text view time to handle each step.
        QStringList drag { QStringLiteral("mousemove"), QString::number(from.x()), y, QStringLiteral("sleep"),
            QStringLiteral("0.1"), QStringLiteral("mousedown"), QStringLiteral("1") };
        // Steps of 6 pixels that stop short of the end: from 33 to 70 it goes 39, 45, 51, 57, 63,
        // 69, and the move after the loop lands on 70.
        for (int x = from.x() + 6; x < to.x(); x += 6)
            drag << QStringLiteral("sleep") << QStringLiteral("0.05") << QStringLiteral("mousemove")
                 << QString::number(x) << y;
        drag << QStringLiteral("mousemove") << QString::number(to.x()) << y << QStringLiteral("sleep")
             << QStringLiteral("0.1") << QStringLiteral("mouseup") << QStringLiteral("1");
        tool(drag);
        const std::optional<OverlayPanel::Card> bar = waitForBar(QStringLiteral("house"));
        QVERIFY2(bar, qPrintable(logText()));
        // The first three actions must be these, in this order; the card needs at least three for
        // the indexing to be valid.
        QVERIFY(QStringList({ QStringLiteral("Translate"), QStringLiteral("Rewrite"), QStringLiteral("Copy") })
            == QStringList({ bar->actions[0].title, bar->actions[1].title, bar->actions[2].title }));
        // Over the selection: the anchor lies on the selected text's line, and the bubble stands next to it.
        const QRect selected = first->united(*last);
        // The anchor is grown by 30 pixels on each side before the test, which leaves room for it
        // to lie a little off the characters' own boxes.
        QVERIFY2(bar->anchor.toAlignedRect().adjusted(-30, -30, 30, 30).intersects(selected),
            qPrintable(QStringLiteral("anchor %1,%2").arg(bar->anchor.x()).arg(bar->anchor.y())));
        const QRect frame = m_panel->frame();
        // Sideways, the centres may be less than one panel width apart, since a panel near the
        // screen's edge can't be centred on the word.
        QVERIFY(std::abs(frame.center().x() - bar->anchor.center().x()) < frame.width());
        // The panel is wholly above or wholly below the anchor, with one pixel allowed for
        // rounding, so it never covers the selected text.
        QVERIFY(frame.bottom() <= bar->anchor.top() + 1 || frame.top() >= bar->anchor.bottom() - 1);
        QVERIFY(m_usage.names().contains(QStringLiteral("selection.bar_shown")));

        translateFromBar(*bar, QStringLiteral("casa"));
    }

    // Shift+arrows from the caret select text from the keyboard; the bar follows, and Translate works.
    void keyboardSelection()
    {
        FieldApp app(
            QStringLiteral("ax_gtk_field.py"), { QStringLiteral("textview"), QStringLiteral("I see a big house") });
        QVERIFY(app.ready());
        // The keys are sent only once the field can be read through AX; earlier ones could go to a
        // window without focus.
        QVERIFY(eventually([&] { return m_ax->focusedContext({}).has_value(); }));
        // Drops the cards of earlier tests, so bar() can only return one shown for this selection.
        m_bubble->cards.clear();
        // The caret goes behind the last letter; five steps left then select exactly the five
        // letters of "house", from back to front.
        app.key(QStringLiteral("End"));
        for (int i = 0; i < 5; ++i)
            app.key(QStringLiteral("shift+Left"));
        const std::optional<OverlayPanel::Card> bar = waitForBar(QStringLiteral("house"));
        QVERIFY2(bar, qPrintable(logText()));
        translateFromBar(*bar, QStringLiteral("casa"));
    }
};

// Makes a QApplication, which the panel's widgets need.
QTEST_MAIN(TestSelectionBarX11)
#include "test_selectionbar_x11.moc"
