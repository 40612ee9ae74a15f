#include "bubble/aiglowborder.h"
#include "bubble/ailoadingview.h"
#include "bubble/crossfade.h"
#include "bubble/frost.h"
#include "bubble/overlaypanel.h"
#include "bubble/pillbutton.h"
#include "bubble/softshadow.h"
#include "bubble/staleeffect.h"
#include "core/log.h"
#include "pictures.h"
#include "platform/motion.h"
#include "textcontrast.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "virtualscheduler.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace brevanto;
using brevanto::test::largestDifference;
using namespace std::chrono_literals;
using Card = OverlayPanel::Card;

namespace {

const QRectF kAnchor(100, 300, 200, 20);

QList<QAbstractButton*> liveButtons(const OverlayPanel& panel)
{
    QList<QAbstractButton*> out;
    for (auto* b : panel.content()->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(panel.window()))
            out.append(b);
    return out;
}

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool isNear(const QColor& a, const QColor& b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

bool isSaturated(const QColor& c)
{
    return c.alpha() > 0 && c.hsvSaturationF() > 0.25;
}

// What a widget and its children draw over a clear picture.
QImage rendered(QWidget* widget)
{
    QImage img(widget->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    widget->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

} // namespace

class TestOverlayPanel : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<test::VirtualScheduler> m_clock;
    std::unique_ptr<FixedMotionPreference> m_motion;
    std::unique_ptr<OverlayPanel> m_panel;

    OverlayPanel& panel() { return *m_panel; }
    // A new panel in place of the one init() made, over the given window system.
    void rebuildPanel(OverlayPanel::WindowSystem windowSystem)
    {
        m_panel.reset();
        flushDeletes();
        m_panel = std::make_unique<OverlayPanel>(
            *m_clock, m_motion.get(), OverlayPanel::Paper::Standard, std::move(windowSystem));
    }
    void settle() { m_clock->advance(400ms); }

private slots:
    void init()
    {
        m_clock = std::make_unique<test::VirtualScheduler>();
        m_motion = std::make_unique<FixedMotionPreference>(false);
        m_panel = std::make_unique<OverlayPanel>(*m_clock, m_motion.get());
    }
    void cleanup()
    {
        m_panel.reset();
        flushDeletes();
        m_motion.reset();
    }

    // Icons that come from the desktop's theme are drawn offscreen and on a desktop that names no theme, in
    // the one-colour form where one exists (a tint keeps its shape).
    void themeIconsAreDrawn()
    {
        for (const char* symbol : { "keyboard", "text.cursor", "house", "trash", "envelope", "globe", "gearshape",
                 "questionmark.circle", "exclamationmark.triangle" }) {
            const QImage image = ui::Icons::tinted(QString::fromLatin1(symbol), 16, Qt::white, 1.0);
            QVERIFY2(!image.isNull(), symbol);
            int opaque = 0, clear = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    (qAlpha(image.pixel(x, y)) > 128 ? opaque : clear)++;
            QVERIFY2(opaque > 8 && clear > 8, symbol);
        }
    }

    void renderCards_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* k : { "text", "loading", "problem", "selection bar", "tabs", "more" })
            QTest::newRow(k) << QString::fromLatin1(k);
    }

    void renderCards()
    {
        QFETCH(QString, kind);
        Card card;
        card.anchor = kAnchor;
        auto noop = [] {};
        if (kind == QLatin1String("text")) {
            card.caption = QStringLiteral("English → Spanish");
            card.text = QStringLiteral("Hola, ¿cómo estás?");
            card.actions = { { .title = QStringLiteral("Insert"),
                                 .symbol = QStringLiteral("text.insert"),
                                 .isPrimary = true,
                                 .handler = noop },
                { .title = QStringLiteral("Copy"), .symbol = QStringLiteral("doc.on.doc"), .handler = noop } };
        } else if (kind == QLatin1String("loading")) {
            card.loading = true;
        } else if (kind == QLatin1String("problem")) {
            card.tone = OverlayPanel::Tone::Warning;
            card.caption = QStringLiteral("Translation unavailable");
            card.text = QStringLiteral("The language pair is not installed.");
            card.actions = { { .title = QStringLiteral("Rewrite"),
                .symbol = QStringLiteral("wand.and.stars"),
                .isAI = true,
                .handler = noop } };
        } else if (kind == QLatin1String("selection bar")) {
            card.actions
                = { { .title = QStringLiteral("Translate"), .symbol = QStringLiteral("translate"), .handler = noop },
                      { .title = QStringLiteral("Rewrite"),
                          .symbol = QStringLiteral("wand.and.stars"),
                          .isAI = true,
                          .handler = noop } };
        } else if (kind == QLatin1String("tabs")) {
            card.tabs = { { .title = QStringLiteral("Back"),
                              .symbol = QStringLiteral("chevron.left"),
                              .toolTip = QStringLiteral("Back"),
                              .handler = noop },
                { .title = QStringLiteral("Friendly"), .isSelected = true, .handler = noop },
                { .title = QStringLiteral("Formal"), .handler = noop } };
            card.text = QStringLiteral("A calmer version of the text.");
        } else {
            card.text = QStringLiteral("Hello");
            card.actions = { { .title = QStringLiteral("Copy"),
                .symbol = QStringLiteral("doc.on.doc"),
                .isPrimary = true,
                .handler = noop } };
            card.more = { { .title = QStringLiteral("Settings"), .handler = noop } };
        }
        panel().show(card);
        settle();
        QVERIFY(panel().isVisible());
        QCOMPARE(panel().alpha(), 1.0);

        const QSize size = panel().geometry().size.toSize();
        QCOMPARE(panel().frame().size(), size);
        QWidget* surface = panel().content()->parentWidget();
        const QImage img = surface->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(img.size() / img.devicePixelRatio(), size);
        QDir().mkpath(qEnvironmentVariable("BREVANTO_BINARY_DIR") + QStringLiteral("/artifacts"));
        img.save(qEnvironmentVariable("BREVANTO_BINARY_DIR") + QStringLiteral("/artifacts/bubble-")
            + QString(kind).replace(QLatin1Char(' '), QLatin1Char('-')) + QStringLiteral(".png"));

        // Rounded corners stay clear; inside the edge lies the paper.
        QCOMPARE(img.pixelColor(0, 0).alpha(), 0);
        const QColor paper = bubble::Frost::fill(false, false);
        QVERIFY2(isNear(img.pixelColor(size.width() - 4, size.height() / 2), paper),
            qPrintable(img.pixelColor(size.width() - 4, size.height() / 2).name()));

        const auto buttons = liveButtons(panel());
        if (kind == QLatin1String("text")) {
            QCOMPARE(buttons.size(), 2);
            // The primary button is filled with the accent.
            const QRect b = buttons[0]->geometry().translated(buttons[0]->parentWidget()->pos());
            QVERIFY(isNear(img.pixelColor(b.left() + 6, b.center().y()), Theme::accent(false), 10));
            // The text is drawn in ink inside its frame.
            const QRect t = panel().geometry().text.toRect();
            bool ink = false;
            for (int x = t.left(); x < t.right() && !ink; ++x)
                for (int y = t.top(); y < t.bottom() && !ink; ++y)
                    ink = img.pixelColor(x, y).lightness() < 90;
            QVERIFY(ink);
        } else if (kind == QLatin1String("loading")) {
            QCOMPARE(panel().geometry().text.height(), 58.0);
            QVERIFY(panel().geometry().size.width() >= 302 + 12);
            // The gradient text and the glow ring carry the AI colours.
            const QRect t = panel().geometry().text.toRect();
            int coloured = 0;
            for (int x = t.left(); x < t.left() + 80; ++x)
                for (int y = t.top(); y < t.top() + 22; ++y)
                    coloured += isSaturated(img.pixelColor(x, y)) ? 1 : 0;
            QVERIFY(coloured > 20);
            QVERIFY(isSaturated(img.pixelColor(size.width() / 2, 0)));
        } else if (kind == QLatin1String("problem")) {
            QCOMPARE(buttons.size(), 1);
            const QRect b = buttons[0]->geometry().translated(buttons[0]->parentWidget()->pos());
            int coloured = 0;
            for (int x = b.left(); x < b.right(); ++x)
                coloured += img.pixelColor(x, b.center().y()).hsvSaturationF() > 0.08 ? 1 : 0;
            QVERIFY(coloured > 3); // the AI button's gradient
        } else if (kind == QLatin1String("selection bar")) {
            QVERIFY(panel().geometry().compact);
            QCOMPARE(size.height(), 30 + 12);
            QCOMPARE(buttons[0]->geometry().topLeft() + buttons[0]->parentWidget()->pos(), QPoint(6, 6));
        } else if (kind == QLatin1String("tabs")) {
            QCOMPARE(buttons.size(), 3);
            QCOMPARE(buttons[0]->size(), QSize(24, 24));
            QCOMPARE(buttons[0]->accessibleName(), QStringLiteral("Back"));
            QCOMPARE(buttons[1]->height(), 26);
            QCOMPARE(buttons[1]->x(), 24 + 6);
            QCOMPARE(buttons[2]->x(), buttons[1]->x() + buttons[1]->width() + 2);
            const QRect sel = buttons[1]->geometry().translated(buttons[1]->parentWidget()->pos());
            QVERIFY(!isNear(img.pixelColor(sel.left() + 4, sel.center().y()), paper, 3)); // selected tab fill
        } else {
            QCOMPARE(buttons.size(), 2);
            QCOMPARE(buttons[1]->size(), QSize(34, 30));
            QCOMPARE(buttons[1]->accessibleName(), QStringLiteral("More"));
            QCOMPARE(buttons[1]->toolTip(), QStringLiteral("More"));
        }
    }

    // A selected tab's title reads at 4.5:1 on its accent tint over the card, in either look.
    void aSelectedTabReads_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void aSelectedTabReads()
    {
        QFETCH(bool, dark);
        QWidget window;
        window.setProperty("brevantoDark", dark);
        bubble::PillButton tab(
            QStringLiteral("Formal"), std::nullopt, { bubble::PillButton::Kind::Tab, true }, {}, &window);
        QColor paper = bubble::Frost::fill(dark, false);
        paper.setAlpha(255);
        QImage image(tab.size(), QImage::Format_ARGB32);
        image.fill(paper);
        tab.render(&image, QPoint(), QRegion(), {});
        const double contrast = test::textContrast(image, image.rect());
        QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast, 'f', 2)));
    }

    void pressedButtonFillsAt70Percent()
    {
        bubble::PillButton b(QStringLiteral("Copy"), std::nullopt, { bubble::PillButton::Kind::Secondary }, {});
        const double normal = b.fillColor().alphaF();
        b.setDown(true);
        QVERIFY(qAbs(b.fillColor().alphaF() - normal * 0.7) < 0.01);
        b.setDown(false);
        QCOMPARE(b.fillColor().alphaF(), normal);
        // Primary wins over AI.
        Card card;
        card.anchor = kAnchor;
        card.actions = { { .title = QStringLiteral("Go"), .isPrimary = true, .isAI = true, .handler = [] {} } };
        panel().show(card);
        auto* pill = qobject_cast<bubble::PillButton*>(liveButtons(panel()).first());
        QCOMPARE(pill->style().kind, bubble::PillButton::Kind::Primary);
    }

    // A button painted again shows what it is at that moment, as a button just made so would: pressed, let
    // go, in a window that turned dark, with another title.
    void aButtonPaintedAgainShowsItsStateOfTheMoment()
    {
        const auto made = [](const QString& title, bool down, bool dark) {
            QWidget window;
            window.setProperty("brevantoDark", dark);
            bubble::PillButton b(title, QStringLiteral("ellipsis"), { bubble::PillButton::Kind::AI }, {}, &window);
            b.setDown(down);
            return b.grab().toImage();
        };
        QWidget window;
        bubble::PillButton b(
            QStringLiteral("Copy"), QStringLiteral("ellipsis"), { bubble::PillButton::Kind::AI }, {}, &window);
        const QImage first = b.grab().toImage();
        QCOMPARE(first, made(QStringLiteral("Copy"), false, false));
        b.setDown(true);
        QCOMPARE(b.grab().toImage(), made(QStringLiteral("Copy"), true, false));
        QVERIFY(b.grab().toImage() != first);
        b.setDown(false);
        QCOMPARE(b.grab().toImage(), first);
        window.setProperty("brevantoDark", true);
        QCOMPARE(b.grab().toImage(), made(QStringLiteral("Copy"), false, true));
        b.setText(QStringLiteral("Cut"));
        b.resize(b.sizeHint());
        QCOMPARE(b.grab().toImage(), made(QStringLiteral("Cut"), false, true));
    }

    void fadeInAndMove()
    {
        Card card { QStringLiteral("One"), std::nullopt };
        card.anchor = kAnchor;
        panel().show(card);
        QCOMPARE(panel().alpha(), 0.0);
        m_clock->advance(80ms);
        QVERIFY(panel().alpha() > 0.3 && panel().alpha() < 0.7);
        m_clock->advance(100ms);
        QCOMPARE(panel().alpha(), 1.0);
        const QRect first = panel().frame();

        // Already showing: moves to the new place over 0.22 s, no fade from zero. What waits for the card
        // to settle sees it at its final place; a card that came in between drops the wait.
        card.anchor = kAnchor.translated(200, 100);
        panel().show(card);
        QVERIFY(!panel().content()->parentWidget()->findChild<bubble::CrossFade*>()); // the same look only moves
        std::optional<QRect> settledAt;
        panel().whenSettled([&] { settledAt = panel().frame(); });
        QCOMPARE(panel().alpha(), 1.0);
        QCOMPARE(panel().frame(), first);
        m_clock->advance(110ms);
        QVERIFY(panel().frame().x() > first.x() && panel().frame().x() < first.x() + 200);
        QVERIFY(!settledAt);
        m_clock->advance(120ms);
        QCOMPARE(panel().frame().topLeft(), first.topLeft() + QPoint(200, 100));
        QCOMPARE(settledAt, std::optional(panel().frame()));
        bool now = false;
        panel().whenSettled([&] { now = true; });
        QVERIFY(now);
        card.anchor = kAnchor;
        panel().show(card);
        bool superseded = false;
        panel().whenSettled([&] { superseded = true; });
        card.anchor = kAnchor.translated(0, 50);
        panel().show(card);
        m_clock->advance(400ms);
        QVERIFY(!superseded);
        QCOMPARE(panel().shadowWindow()->geometry(), panel().frame().adjusted(-48, -48, 48, 48));
    }

    // A card replaced in view fades out from a picture of itself, taken before its content went.
    void crossFadeStartsFromTheOldCard()
    {
        Card old { QStringLiteral("One"), std::nullopt };
        old.anchor = kAnchor;
        old.actions = { { .title = QStringLiteral("Insert"), .isPrimary = true, .handler = [] {} } };
        panel().show(old);
        settle();
        auto* button = liveButtons(panel()).first();
        const QPoint inButton = button->mapTo(panel().content(), QPoint(6, button->height() / 2));
        auto accentShows = [&] {
            const QImage img = panel().content()->parentWidget()->grab().toImage();
            return isNear(img.pixelColor(inButton), Theme::accent(false), 10);
        };
        QVERIFY(accentShows());

        Card next { QStringLiteral("Two"), std::nullopt };
        next.anchor = kAnchor;
        next.actions = { { .title = QStringLiteral("Copy"), .handler = [] {} } };
        panel().show(next);
        flushDeletes();
        QVERIFY(accentShows());
        settle();
        flushDeletes();
        QVERIFY(!accentShows());
    }

    void hideFadesAndShowDuringFadeWins()
    {
        Card card { QStringLiteral("One"), std::nullopt };
        card.anchor = kAnchor;
        panel().show(card);
        settle();
        panel().hide();
        m_clock->advance(70ms);
        QVERIFY(panel().isVisible());
        QVERIFY(panel().alpha() < 0.7 && panel().alpha() > 0.05);
        // A new card during the fade moves in; the old fade's end leaves it alone.
        card.text = QStringLiteral("Two");
        panel().show(card);
        m_clock->advance(500ms);
        QVERIFY(panel().isVisible());
        QCOMPARE(panel().alpha(), 1.0);

        panel().hide();
        m_clock->advance(139ms);
        QVERIFY(panel().isVisible());
        m_clock->advance(20ms);
        QVERIFY(!panel().isVisible());
        QVERIFY(!panel().shadowWindow()->isVisible());
        panel().hide(); // hidden: nothing happens
        QVERIFY(!panel().isVisible());
    }

    void autoHide()
    {
        Card card { std::nullopt, QStringLiteral("Copied") };
        card.anchor = kAnchor;
        card.autoHideAfter = 2000ms;
        panel().show(card);
        m_clock->advance(1900ms);
        QVERIFY(panel().isVisible());
        m_clock->advance(300ms);
        QVERIFY(!panel().isVisible());

        // A newer card cancels the pending auto-hide.
        panel().show(card);
        m_clock->advance(1000ms);
        Card settled { QStringLiteral("Stays"), std::nullopt };
        settled.anchor = kAnchor;
        panel().show(settled);
        m_clock->advance(5000ms);
        QVERIFY(panel().isVisible());

        // An auto-hide that fires after the panel is gone does nothing.
        panel().show(card);
        m_panel.reset();
        m_clock->advance(3000ms);
    }

    void staleLook()
    {
        panel().markStale(); // hidden: nothing
        QVERIFY(!panel().isStale());
        Card card { QStringLiteral("One"), std::nullopt };
        card.anchor = kAnchor;
        panel().show(card);
        settle();
        auto* effect = qobject_cast<bubble::StaleEffect*>(panel().content()->graphicsEffect());
        QVERIFY(effect);
        panel().hide(); // fading out: it keeps its look
        panel().markStale();
        QVERIFY(!panel().isStale());
        panel().show(card);
        settle();
        panel().markStale();
        QVERIFY(panel().isStale());
        m_clock->advance(120ms);
        QVERIFY(effect->radius() > 0.5 && effect->radius() < 3.5);
        m_clock->advance(200ms);
        QCOMPARE(effect->radius(), 3.5);
        QCOMPARE(effect->opacity(), 0.55);
        panel().markStale(); // already stale: no new animation
        QCOMPARE(m_clock->pendingTimers(), std::size_t(0));

        // The stale look draws the text dimmed: its darkest pixel is lighter than before.
        auto darkest = [&] {
            const QImage img = panel().content()->parentWidget()->grab().toImage();
            const QRect t = panel().geometry().text.toRect();
            int best = 255;
            for (int x = t.left(); x < t.right(); ++x)
                for (int y = t.top(); y < t.bottom(); ++y)
                    best = std::min(best, img.pixelColor(x, y).lightness());
            return best;
        };
        const int staleInk = darkest();

        panel().show(card);
        m_clock->advance(250ms);
        QVERIFY(!panel().isStale());
        QCOMPARE(effect->radius(), 0.0);
        QCOMPARE(effect->opacity(), 1.0);
        QVERIFY2(darkest() + 40 < staleInk, qPrintable(QString::number(staleInk)));

        // The end of an animated hide clears it too, at once: nothing is left to animate on a hidden card.
        panel().markStale();
        panel().hide();
        m_clock->advance(150ms);
        QVERIFY(!panel().isVisible());
        QVERIFY(!panel().isStale());
        QCOMPARE(effect->radius(), 0.0);
        QCOMPARE(effect->opacity(), 1.0);
        QCOMPARE(m_clock->pendingTimers(), std::size_t(0));
    }

    void moreMenuBusyRule()
    {
        int chosen = 0;
        Card card { QStringLiteral("One"), std::nullopt };
        card.anchor = kAnchor;
        card.more = { { .title = QStringLiteral("Turn Off in Tom & Jerry"),
                          .symbol = QStringLiteral("gearshape"),
                          .handler = [&] { ++chosen; } },
            { .title = QStringLiteral("Pause"), .separatorBefore = true, .handler = [&] { ++chosen; } } };
        panel().show(card);
        settle();
        QVERIFY(!panel().isMenuBusy());
        // Only More items: the card still takes clicks.
        QVERIFY(!panel().window()->testAttribute(Qt::WA_TransparentForMouseEvents));
        panel().openMoreMenu();
        QVERIFY(panel().menu());
        QVERIFY(panel().isMenuBusy());
        QCOMPARE(panel().menu()->actions().size(), 3); // one separator
        // An application's name is shown as written: its ampersand is no mnemonic mark.
        QCOMPARE(QAccessible::queryAccessibleInterface(panel().menu())->child(0)->text(QAccessible::Name),
            QStringLiteral("Turn Off in Tom & Jerry"));
        m_clock->advance(5000ms);
        QVERIFY(panel().isMenuBusy());

        // A new card while the menu is open retires the ellipsis button; the menu's items still work.
        Card other { QStringLiteral("Two"), std::nullopt };
        other.anchor = kAnchor;
        panel().show(other);
        flushDeletes();
        QVERIFY(panel().window()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QMenu* menu = panel().menu();
        menu->actions().constLast()->trigger();
        QCOMPARE(chosen, 1);
        menu->close();
        flushDeletes();
        QVERIFY(panel().isMenuBusy());
        m_clock->advance(799ms);
        QVERIFY(panel().isMenuBusy());
        m_clock->advance(2ms);
        QVERIFY(!panel().isMenuBusy());
    }

    void handlerShowingANewCard()
    {
        int clicks = 0;
        Card card { QStringLiteral("One"), std::nullopt };
        card.anchor = kAnchor;
        card.actions
            = { { .title = QStringLiteral("Again"), .symbol = QStringLiteral("arrow.clockwise"), .handler = [&] {
                     ++clicks;
                     Card next { QStringLiteral("Two"), std::nullopt };
                     next.anchor = kAnchor;
                     next.actions = card.actions; // the same handler, in a new button
                     panel().show(next);
                 } } };
        panel().show(card);
        settle();
        for (int i = 0; i < 3; ++i) {
            auto* b = liveButtons(panel()).first();
            QTest::mouseClick(b, Qt::LeftButton);
            flushDeletes();
            settle();
        }
        QCOMPARE(clicks, 3);
        QCOMPARE(liveButtons(panel()).size(), 1);
    }

    void currentCardKeepsTheSettledCard()
    {
        QVERIFY(!panel().currentCard());
        Card settled { QStringLiteral("Settled"), QStringLiteral("en → es") };
        settled.anchor = kAnchor;
        panel().show(settled);
        Card loading { std::nullopt, std::nullopt };
        loading.loading = true;
        loading.anchor = kAnchor.translated(0, 100);
        panel().show(loading);
        Card note { std::nullopt, QStringLiteral("Copied") };
        note.anchor = kAnchor.translated(0, 100);
        note.autoHideAfter = 1000ms;
        panel().show(note);
        settle();
        auto again = panel().currentCard();
        QVERIFY(again);
        again();
        settle();
        const auto* label = panel().content()->findChildren<QLabel*>().at(1);
        QCOMPARE(label->text(), QStringLiteral("Settled"));
        m_clock->advance(3000ms); // not auto-hiding
        QVERIFY(panel().isVisible());
        QCOMPARE(panel().geometry().text.height() > 0, true);
    }

    void reduceMotion()
    {
        m_motion->set(true);
        Card card { std::nullopt, std::nullopt };
        card.loading = true;
        card.anchor = kAnchor;
        panel().show(card);
        QCOMPARE(panel().alpha(), 1.0); // no fade-in
        auto* loading = panel().content()->findChild<bubble::AILoadingView*>();
        auto* glow = panel().content()->findChild<bubble::AIGlowBorder*>();
        QVERIFY(loading && glow);
        QVERIFY(!loading->isAnimating());
        QVERIFY(!glow->isAnimating());
        // Switching it off starts both from the beginning; on again stops them.
        m_motion->set(false);
        QVERIFY(loading->isAnimating() && glow->isAnimating());
        QCOMPARE(m_clock->pendingTimers(), std::size_t(1)); // they step together: one repaint a frame
        m_clock->advance(750ms);
        QCOMPARE(glow->angle(), -90.0);
        QVERIFY(qAbs(loading->phase(2200ms) - 750.0 / 2200.0) < 1e-9);
        m_motion->set(true);
        QVERIFY(!loading->isAnimating() && !glow->isAnimating());
        QCOMPARE(m_clock->pendingTimers(), std::size_t(0));

        panel().markStale();
        QCOMPARE(qobject_cast<bubble::StaleEffect*>(panel().content()->graphicsEffect())->radius(), 3.5);
        panel().hide();
        QVERIFY(!panel().isVisible()); // at once
        QVERIFY(panel().isStale()); // kept until the next show
    }

    void loadingStripAndBars()
    {
        Card card { QStringLiteral("Hi"), std::nullopt };
        card.loading = true;
        card.anchor = kAnchor;
        panel().show(card);
        auto* loading = panel().content()->findChild<bubble::AILoadingView*>();
        const QRectF strip = loading->textStrip();
        QVERIFY(strip.width() < 60); // a short text: its own width plus 2
        QCOMPARE(strip.height(), 22.0);
        QCOMPARE(loading->bar(0), QRectF(0, 30, loading->width(), 10));
        QCOMPARE(loading->bar(1), QRectF(0, 46, 0.62 * loading->width(), 10));
        // Without text the shimmer reads "Working…"; a long text is clipped to the card.
        Card long_ { QString(300, QLatin1Char('W')), std::nullopt };
        long_.loading = true;
        long_.anchor = kAnchor;
        panel().show(long_);
        flushDeletes();
        loading = panel().content()->findChild<bubble::AILoadingView*>();
        QCOMPARE(loading->textStrip().width(), double(loading->width()));
    }

    // A card in view takes a change of the application's look at once (its text, its surface, its buttons); a
    // panel given a look of its own keeps it.
    void aCardInViewFollowsTheApplicationsLook()
    {
        Theme::apply(false);
        Card card { QStringLiteral("One"), std::nullopt };
        card.anchor = kAnchor;
        card.actions = { { .title = QStringLiteral("Insert"), .isPrimary = true, .handler = [] {} } };
        panel().show(card);
        settle();
        const auto lookOf = [this] { return panel().window()->property("brevantoDark").toBool(); };
        QLabel* text = nullptr;
        for (QLabel* label : panel().content()->findChildren<QLabel*>())
            if (label->text() == QLatin1String("One"))
                text = label;
        QVERIFY(text);
        QVERIFY(!lookOf());
        Theme::apply(true);
        QCoreApplication::processEvents();
        QVERIFY(lookOf());
        QCOMPARE(text->palette().color(QPalette::WindowText), Theme::ink(true));

        panel().setAppearance(false);
        Theme::apply(false);
        QCoreApplication::processEvents();
        Theme::apply(true);
        QCoreApplication::processEvents();
        QVERIFY(!lookOf());
        QCOMPARE(text->palette().color(QPalette::WindowText), Theme::ink(false));
        panel().setAppearance(std::nullopt);
        Theme::apply(false);
    }

    void appearanceChangeRecolorsWithOneLogLine()
    {
        const QString log = m_dir.filePath(QStringLiteral("debug.log"));
        Log::setPathForTesting(log);
        Card card { QStringLiteral("One"), std::nullopt };
        card.anchor = kAnchor;
        card.actions = { { .title = QStringLiteral("A"), .handler = [] {} },
            { .title = QStringLiteral("B"), .handler = [] {} }, { .title = QStringLiteral("C"), .handler = [] {} } };
        panel().show(card);
        settle();
        const QPalette before = QApplication::palette();
        QPalette dark = before;
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        QApplication::setPalette(dark);
        QApplication::processEvents();
        QApplication::setPalette(before);
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QCOMPARE(text.count(QStringLiteral("bubble buttons recolored for")), 1);
    }

    // With a compositing manager and an input region setter the panel's window draws the shadow around the
    // card: one window moves, the card's rectangle is still what frame() says, and only the card takes
    // clicks. Once translucent windows stop showing, the window shrinks to the card again.
    void shadowInsideThePanelsWindow()
    {
        bool compositing = true;
        QList<QRegion> regions;
        rebuildPanel({ .isCompositing = [&] { return compositing; },
            .setInputRegion = [&](QWindow*, const QRegion& region) { regions.append(region); } });
        const QMargins shadow(48, 48, 48, 48);
        Card card { QStringLiteral("One"), std::nullopt };
        card.anchor = kAnchor;
        card.actions = { { .title = QStringLiteral("Insert"), .isPrimary = true, .handler = [] {} } };
        panel().show(card);
        settle();
        const QRect first = panel().frame();
        const QSize size = panel().geometry().size.toSize();
        QCOMPARE(first.size(), size);
        QCOMPARE(panel().window()->geometry(), first.marginsAdded(shadow));
        QCOMPARE(panel().content()->parentWidget()->geometry(), QRect(QPoint(48, 48), size));
        QCOMPARE(regions, QList<QRegion> { QRegion(QRect(QPoint(48, 48), size)) });
        QVERIFY(!panel().shadowWindow()->isVisible());

        card.anchor = kAnchor.translated(200, 100);
        panel().show(card);
        QCOMPARE(panel().frame(), first);
        m_clock->advance(110ms);
        QVERIFY(panel().frame().x() > first.x() && panel().frame().x() < first.x() + 200);
        QCOMPARE(panel().window()->geometry(), panel().frame().marginsAdded(shadow));
        settle();
        QCOMPARE(panel().frame(), first.translated(200, 100));
        QCOMPARE(regions.size(), 1); // the same card: nothing to set again

        Card note { std::nullopt, QStringLiteral("Copied") };
        note.anchor = card.anchor;
        panel().show(note);
        QCOMPARE(regions.constLast(), QRegion());
        settle();

        // No compositing manager any more: the next card's window is the card, with no margin from the start
        // of its move on.
        compositing = false;
        const QRect before = panel().frame();
        panel().show(card);
        QCOMPARE(panel().frame(), before);
        QCOMPARE(panel().window()->geometry(), before);
        settle();
        QCOMPARE(panel().window()->geometry(), panel().frame());
        QCOMPARE(panel().frame().size(), size);
        QCOMPARE(panel().content()->parentWidget()->pos(), QPoint(0, 0));
        QCOMPARE(regions.constLast(), QRegion(QRect(QPoint(0, 0), size)));
    }

    // A card that travels moves its window past the toolkit: every step but the last goes to the quiet mover,
    // the toolkit's geometry stays put meanwhile, and the last step (or anything that cuts the move short)
    // lets the mover go and places the window where the card stands. A card of another size takes its size
    // through the toolkit first.
    void travelsPastTheToolkit()
    {
        struct Mover {
            int started = 0, released = 0;
            QList<QPoint> steps;
        } mover;
        rebuildPanel({ .isCompositing = [] { return true; },
            .setInputRegion = [](QWindow*, const QRegion&) {},
            .startQuietMove = [&mover](QWindow*) -> std::function<void(QPoint)> {
                ++mover.started;
                std::shared_ptr<void> release(nullptr, [&mover](void*) { ++mover.released; });
                return [&mover, release](QPoint p) { mover.steps.append(p); };
            } });
        const QMargins shadow(48, 48, 48, 48);
        Card card { QStringLiteral("One"), std::nullopt };
        card.anchor = kAnchor;
        panel().show(card);
        settle();
        QCOMPARE(mover.started, 0); // a card that appears does not travel
        const QRect first = panel().frame();

        // Another card where this one stands: the window is not moved on any step.
        panel().show(card);
        settle();
        QCOMPARE(mover.started, 0);
        QVERIFY(mover.steps.isEmpty());
        QCOMPARE(panel().frame(), first);
        QCOMPARE(panel().window()->geometry(), first.marginsAdded(shadow));

        card.anchor = kAnchor.translated(200, 100);
        panel().show(card);
        m_clock->advance(110ms);
        QCOMPARE(mover.started, 1);
        QCOMPARE(mover.released, 0);
        QVERIFY(panel().frame().x() > first.x() && panel().frame().x() < first.x() + 200);
        QCOMPARE(mover.steps.constLast(), panel().frame().marginsAdded(shadow).topLeft());
        QCOMPARE(panel().window()->geometry(), first.marginsAdded(shadow));
        settle();
        QCOMPARE(mover.released, 1);
        QCOMPARE(panel().frame(), first.translated(200, 100));
        QCOMPARE(panel().window()->geometry(), panel().frame().marginsAdded(shadow));

        // Cut short by a hide, and by a new card: the window stands where the last step left it.
        for (const bool byHide : { true, false }) {
            card.anchor = kAnchor.translated(byHide ? 0 : 100, 0);
            panel().show(card);
            m_clock->advance(60ms);
            const QRect midway = panel().frame();
            QVERIFY(midway != first.translated(200, 100));
            const int released = mover.released;
            if (byHide) {
                panel().hide();
            } else {
                card.anchor = kAnchor.translated(100, 200);
                panel().show(card);
            }
            QCOMPARE(mover.released, released + 1);
            QCOMPARE(panel().window()->geometry(), midway.marginsAdded(shadow));
            QCOMPARE(panel().frame(), midway);
            settle();
            if (byHide)
                card.anchor = kAnchor.translated(200, 100);
            panel().show(card);
            settle();
        }

        // A longer text: the window takes the new size through the toolkit at the first step, then travels.
        const int started = mover.started;
        mover.steps.clear();
        card.text = QStringLiteral("One, two, three, four, five, six, seven");
        card.anchor = kAnchor;
        panel().show(card);
        const QSize longer = panel().geometry().size.toSize();
        QVERIFY(longer.width() > first.width());
        m_clock->advance(20ms);
        QCOMPARE(panel().window()->size(), longer.grownBy(shadow));
        settle();
        QCOMPARE(mover.started, started + 1);
        QVERIFY(!mover.steps.isEmpty());
        QCOMPARE(panel().window()->geometry(), panel().frame().marginsAdded(shadow));
    }

    // The shadow drawn in the panel's window looks as the shadow window under the card looked, in the light
    // and the dark appearance.
    void shadowInsideLooksAsTheShadowWindow()
    {
        rebuildPanel({ .isCompositing = [] { return true; }, .setInputRegion = [](QWindow*, const QRegion&) {} });
        Card card { QStringLiteral("Hola, ¿cómo estás?"), QStringLiteral("English → Spanish") };
        card.anchor = kAnchor;
        card.actions = { { .title = QStringLiteral("Insert"),
            .symbol = QStringLiteral("text.insert"),
            .isPrimary = true,
            .handler = [] {} } };
        for (const bool dark : { false, true }) {
            panel().setAppearance(dark);
            panel().show(card);
            settle();
            QWidget* window = panel().window();
            QWidget* surface = panel().content()->parentWidget();
            const QImage picture = rendered(window);
            QImage expected = bubble::SoftShadow::render(window->size(), dark);
            QPainter(&expected).drawImage(surface->pos(), rendered(surface));
            QVERIFY2(largestDifference(picture, expected) <= 2,
                qPrintable(QString::number(largestDifference(picture, expected))));
            // The shadow shows below the card, where the card's own window ended before.
            QVERIFY(qAlpha(picture.pixel(window->width() / 2, window->height() - 48 + 8)) > 20);
            QDir().mkpath(qEnvironmentVariable("BREVANTO_BINARY_DIR") + QStringLiteral("/artifacts"));
            picture.save(qEnvironmentVariable("BREVANTO_BINARY_DIR") + QStringLiteral("/artifacts/bubble-shadow-")
                + QLatin1String(dark ? "dark" : "light") + QStringLiteral(".png"));
        }
    }

    void shadowStaysOutsideTheCard()
    {
        const QImage light = bubble::SoftShadow::render(QSize(300, 200), false);
        const QImage dark = bubble::SoftShadow::render(QSize(300, 200), true);
        QCOMPARE(light.pixelColor(150, 100).alpha(), 0); // the card area is clear
        // Below the card (offset downward) is darker than above it; dark shadows are stronger.
        QVERIFY(light.pixelColor(150, 200 - 48 + 6).alpha() > light.pixelColor(150, 48 - 6).alpha());
        QVERIFY(dark.pixelColor(150, 200 - 48 + 6).alpha() > light.pixelColor(150, 200 - 48 + 6).alpha());
    }
};

QTEST_MAIN(TestOverlayPanel)
#include "test_overlaypanel.moc"
