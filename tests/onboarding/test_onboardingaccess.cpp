// The guide by keyboard and by assistive technology: which button Return presses, where the focus shows, what
// a screen reader or an on-screen keyboard does to the name field and the look cards, and the names and order
// that assistive technology finds.
#include "guidefixture.h"
#include "onboarding/onboardingwindowcontroller.h"
#include "onboarding/pages.h"
#include "onboarding/texts.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace brevanto;
using namespace brevanto::test;
using S = OnboardingStep;

Q_DECLARE_METATYPE(brevanto::OnboardingStep)

namespace {

template<typename Page> Page* pageOf(OnboardingView& view)
{
    return dynamic_cast<Page*>(view.page());
}

QPushButton* buttonTitled(QWidget* root, const QString& text)
{
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The guide as the application shows it: inside a window of its own, shown and active.
struct GuideWindow {
    explicit GuideWindow(GuideFixture& f, S step, std::function<void(bool)> onFinish = {})
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new OnboardingView(f.services(), step, std::move(onFinish), &window);
        layout->addWidget(view);
        window.show();
        window.activateWindow();
    }
    bool active() { return QTest::qWaitForWindowActive(&window); }
    QWidget window;
    OnboardingView* view;
};

// Sends a key where the keyboard's focus is, as the window system would (to the window when nothing has it).
void press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &window, key, modifiers);
}

QAccessibleInterface* accessible(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// Gives the widget the focus as Tab would.
void tabTo(QWidget* widget)
{
    widget->clearFocus();
    widget->setFocus(Qt::TabFocusReason);
}

// The widget's rectangle in its window.
QRect inWindow(const QWidget* widget)
{
    return { widget->mapTo(widget->window(), QPoint(0, 0)), widget->size() };
}

// The window's picture of a rectangle, as the keyboard's focus shows it, or as if the focus had come from the mouse.
QImage asShown(QWidget* widget, const QRect& rect, bool keyboard)
{
    QWidget* window = widget->window();
    const bool was = window->testAttribute(Qt::WA_KeyboardFocusChange);
    window->setAttribute(Qt::WA_KeyboardFocusChange, keyboard);
    const QImage image = window->grab(rect).toImage();
    window->setAttribute(Qt::WA_KeyboardFocusChange, was);
    return image;
}

// Whether the keyboard's focus ring shows around the widget now: the window around it looks otherwise when drawn
// as if the focus had come from the mouse.
bool ringDrawn(QWidget* widget)
{
    if (!widget->hasFocus() || !widget->window()->testAttribute(Qt::WA_KeyboardFocusChange))
        return false;
    const QRect around = inWindow(widget).adjusted(-6, -6, 6, 6);
    return asShown(widget, around, true) != asShown(widget, around, false);
}

// The contrast ratio of two colours (relative luminance, sRGB).
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

class TestOnboardingAccess final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Theme::apply(false); // the application's style and palette, which draw the ring
    }

    // Return and Enter press the focused button (Space does too) while its ring shows, the keyboard having put the
    // focus there; after a click gave a button the focus, and with the focus anywhere else, they press the primary
    // button.
    void returnPressesTheFocusedButton_data()
    {
        QTest::addColumn<S>("step");
        QTest::addColumn<QString>("focus"); // a button's title, "login switch", "dark card" or "" for none
        QTest::addColumn<bool>("clicked"); // the focus came from a click on it rather than from Tab
        QTest::addColumn<int>("key");
        QTest::addColumn<S>("after");
        QTest::addColumn<int>("prompts"); // the accessibility consent asked for
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<int>("finished");
        const bool tab = false;
        const bool click = true;
        QTest::newRow("Return on Open Accessibility Settings")
            << S::Permission << OnboardingTexts::permissionOpen << tab << int(Qt::Key_Return) << S::Permission << 1
            << "" << 0;
        QTest::newRow("Enter on Open Accessibility Settings") << S::Permission << OnboardingTexts::permissionOpen << tab
                                                              << int(Qt::Key_Enter) << S::Permission << 1 << "" << 0;
        QTest::newRow("Space on Open Accessibility Settings") << S::Permission << OnboardingTexts::permissionOpen << tab
                                                              << int(Qt::Key_Space) << S::Permission << 1 << "" << 0;
        QTest::newRow("Return on Back") << S::Privacy << OnboardingTexts::back << tab << int(Qt::Key_Return)
                                        << S::HowItWorks << 0 << "" << 0;
        QTest::newRow("Return on the primary button") << S::Privacy << OnboardingTexts::continueTitle << tab
                                                      << int(Qt::Key_Return) << S::Permission << 0 << "" << 0;
        QTest::newRow("Return on a look card")
            << S::Look << "dark card" << tab << int(Qt::Key_Return) << S::Look << 0 << "dark" << 0;
        QTest::newRow("Return on a check box")
            << S::Done << "login switch" << tab << int(Qt::Key_Return) << S::Done << 0 << "" << 1;
        QTest::newRow("Return with nothing focused")
            << S::Privacy << "" << tab << int(Qt::Key_Return) << S::Permission << 0 << "" << 0;
        // The click itself does what the button does; Return then moves on.
        QTest::newRow("Return after a click on Back")
            << S::Privacy << OnboardingTexts::back << click << int(Qt::Key_Return) << S::Privacy << 0 << "" << 0;
        QTest::newRow("Enter after a click on Back")
            << S::Privacy << OnboardingTexts::back << click << int(Qt::Key_Enter) << S::Privacy << 0 << "" << 0;
        QTest::newRow("Return after a click on Swap") << S::Languages << OnboardingTexts::swapLanguages << click
                                                      << int(Qt::Key_Return) << S::Look << 0 << "" << 0;
        QTest::newRow("Return after a click on a look card")
            << S::Look << "dark card" << click << int(Qt::Key_Return) << S::Done << 0 << "dark" << 0;
        QTest::newRow("Return after a click on Open Accessibility Settings")
            << S::Permission << OnboardingTexts::permissionOpen << click << int(Qt::Key_Return) << S::Languages << 1
            << "" << 0;
    }
    void returnPressesTheFocusedButton()
    {
        QFETCH(S, step);
        QFETCH(QString, focus);
        QFETCH(bool, clicked);
        QFETCH(int, key);
        QFETCH(S, after);
        QFETCH(int, prompts);
        QFETCH(QString, appearance);
        QFETCH(int, finished);
        GuideFixture f;
        // On the languages step Continue is open: a name, and the pair ready either way round.
        f.defaults.set(Keys::profileName, QStringLiteral("Ana"));
        for (const char* pair : { "en>es", "es>en" })
            f.engine.statuses.insert(QString::fromLatin1(pair), PairStatus::Installed);
        int finishes = 0;
        GuideWindow guide(f, step, [&](bool) { ++finishes; });
        QVERIFY(guide.active());
        OnboardingView& view = *guide.view;
        QWidget* target = nullptr;
        if (focus == QLatin1String("dark card"))
            target = pageOf<guide::LookPage>(view)->card(true);
        else if (focus == QLatin1String("login switch"))
            target = pageOf<guide::DonePage>(view)->loginSwitch();
        else if (focus == OnboardingTexts::swapLanguages)
            target = pageOf<guide::LanguagesPage>(view)->swapButton();
        else if (!focus.isEmpty())
            target = buttonTitled(&view, focus);
        if (target && clicked) {
            f.scheduler.runPending();
            QTest::mouseClick(target, Qt::LeftButton);
            f.scheduler.runPending();
            QVERIFY(target->hasFocus());
        } else if (target) {
            tabTo(target);
            QVERIFY(target->hasFocus());
        } else if (QWidget* w = QApplication::focusWidget()) {
            w->clearFocus();
        }
        press(guide.window, Qt::Key(key));
        QCOMPARE(view.step(), after);
        QCOMPARE(f.trustPrompt.prompts, prompts);
        QCOMPARE(f.defaults.string(Keys::appearance).value_or(QString()), appearance);
        QCOMPARE(finishes, finished);
        QVERIFY(!f.loginItem.enabled); // Return never ticks a check box
    }

    // Return in the name field leaves the languages step; the focus, which was on that page, goes to the main
    // button of each page that follows, with its ring, so the keyboard goes on from there.
    void theMainButtonTakesTheFocusLeftOnAPage()
    {
        GuideFixture f;
        f.engine.statuses.insert(QStringLiteral("en>es"), PairStatus::Installed);
        GuideWindow guide(f, S::Languages);
        QVERIFY(guide.active());
        OnboardingView& view = *guide.view;
        f.scheduler.advance(std::chrono::milliseconds(400)); // the name field takes the focus
        QLineEdit* field = pageOf<guide::LanguagesPage>(view)->nameField();
        QVERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("Ana"));
        for (const S step : { S::Look, S::Done }) {
            press(guide.window, Qt::Key_Return);
            QCOMPARE(view.step(), step);
            QCOMPARE(QApplication::focusWidget(), view.primaryButton());
            QVERIFY(ringDrawn(view.primaryButton()));
        }
    }

    // The focused button shows one ring while the keyboard is in use: Tab brings it and moves it, a click
    // focuses without it, and the next key brings it back. It is drawn around the button, which looks the same.
    void theFocusShows()
    {
        GuideFixture f;
        GuideWindow guide(f, S::Privacy);
        QVERIFY(guide.active());
        OnboardingView& view = *guide.view;
        QPushButton* back = view.backButton();
        tabTo(back);
        QVERIFY(ringDrawn(back));
        const QRect own = inWindow(back).adjusted(3, 3, -3, -3); // the button's pixels, its round corners aside
        QCOMPARE(asShown(back, own, true), asShown(back, own, false));

        // Tab moves the focus and the ring with it.
        press(guide.window, Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        QVERIFY(next && next != back);
        QVERIFY(ringDrawn(next));
        QVERIFY(!ringDrawn(back));

        QPushButton* link = buttonTitled(view.page(), OnboardingTexts::privacyLink);
        tabTo(link);
        QVERIFY(ringDrawn(link));

        // A click focuses without a ring; the next key brings it.
        view.move(+1);
        f.scheduler.advance(std::chrono::milliseconds(500));
        f.scheduler.runPending();
        QPushButton* open = buttonTitled(view.page(), OnboardingTexts::permissionOpen);
        QTest::mouseClick(open, Qt::LeftButton);
        QVERIFY(open->hasFocus());
        QVERIFY(!ringDrawn(open));
        press(guide.window, Qt::Key_Shift);
        QVERIFY(ringDrawn(open));
    }

    // The guide's custom-painted buttons show the same ring under the keyboard's focus.
    void customButtonsShowTheRing_data()
    {
        QTest::addColumn<S>("step");
        QTest::newRow("look cards") << S::Look;
        QTest::newRow("choice cards") << S::Choose;
    }
    void customButtonsShowTheRing()
    {
        QFETCH(S, step);
        GuideFixture f;
        GuideWindow guide(f, step);
        QVERIFY(guide.active());
        QList<QAbstractButton*> buttons;
        for (QAbstractButton* b : guide.view->page()->findChildren<QAbstractButton*>())
            if (dynamic_cast<guide::LookCard*>(b) || dynamic_cast<guide::ChoiceCard*>(b))
                buttons << b;
        QVERIFY(!buttons.isEmpty());
        for (QAbstractButton* b : buttons) {
            tabTo(b);
            QVERIFY2(ringDrawn(b), qPrintable(b->accessibleName()));
        }
    }

    // The ring stands out in either look: around every focus stop, on the middle of each edge, its pixels are at
    // least 3:1 against what the window shows there without it and against the control's own edge, and a gap of
    // the window lies between the two.
    void theRingStandsOut_data()
    {
        QTest::addColumn<S>("step");
        QTest::addColumn<QString>("control"); // a button's title, "from picker", "dark card" or "login switch"
        QTest::addColumn<bool>("dark");
        for (const bool dark : { false, true }) {
            const auto row = [dark](const char* name, S step, const QString& control) {
                QTest::addRow("%s, %s", name, dark ? "dark" : "light") << step << control << dark;
            };
            row("Get Started", S::Welcome, OnboardingTexts::getStarted);
            row("Back on the access step", S::Permission, OnboardingTexts::back);
            row("Open Accessibility Settings", S::Permission, OnboardingTexts::permissionOpen);
            row("Skip for Now", S::Permission, OnboardingTexts::skipForNow);
            row("the From picker", S::Languages, QStringLiteral("from picker"));
            row("the selected look card", S::Look, QStringLiteral("dark card"));
            row("a check box", S::Done, QStringLiteral("login switch"));
        }
    }
    void theRingStandsOut()
    {
        QFETCH(S, step);
        QFETCH(QString, control);
        QFETCH(bool, dark);
        Theme::apply(dark);
        const auto light = qScopeGuard([] { Theme::apply(false); });
        GuideFixture f;
        f.defaults.set(Keys::appearance, QStringLiteral("dark"));
        GuideWindow guide(f, step);
        QVERIFY(guide.active());
        QWidget* target = nullptr;
        QRect shape; // where the control is drawn, in its own coordinates
        if (control == QLatin1String("from picker")) {
            target = pageOf<guide::LanguagesPage>(*guide.view)->fromPicker();
        } else if (control == QLatin1String("dark card")) {
            target = pageOf<guide::LookPage>(*guide.view)->card(true);
            shape = guide::LookCard::windowRect().toRect();
        } else if (control == QLatin1String("login switch")) {
            target = pageOf<guide::DonePage>(*guide.view)->loginSwitch();
        } else {
            target = buttonTitled(guide.view, control);
        }
        QVERIFY(target);
        if (shape.isNull())
            shape = target->rect();
        tabTo(target);
        QVERIFY(target->hasFocus());
        const QRect whole = guide.window.rect();
        const QImage ring = asShown(target, whole, true);
        const QImage plain = asShown(target, whole, false);
        const qreal ratio = ring.devicePixelRatio();
        const auto at = [ratio](const QImage& image, QPoint p) { return image.pixelColor(p * ratio); };
        shape.translate(target->mapTo(&guide.window, QPoint(0, 0)));
        const QPoint mid = shape.center();
        // For each edge: a pixel of the ring (3 past the edge), of the gap (1 past it) and of the control (2 in).
        struct Edge {
            const char* name;
            QPoint ring, gap, inside;
        };
        const Edge edges[] = {
            { "top", { mid.x(), shape.top() - 3 }, { mid.x(), shape.top() - 1 }, { mid.x(), shape.top() + 2 } },
            { "bottom", { mid.x(), shape.bottom() + 3 }, { mid.x(), shape.bottom() + 1 },
                { mid.x(), shape.bottom() - 2 } },
            { "left", { shape.left() - 3, mid.y() }, { shape.left() - 1, mid.y() }, { shape.left() + 2, mid.y() } },
            { "right", { shape.right() + 3, mid.y() }, { shape.right() + 1, mid.y() }, { shape.right() - 2, mid.y() } },
        };
        for (const Edge& e : edges) {
            const QColor drawn = at(ring, e.ring);
            const double behind = contrast(drawn, at(plain, e.ring));
            const double control = contrast(drawn, at(ring, e.inside));
            QVERIFY2(behind >= 3.0 && control >= 3.0,
                qPrintable(QStringLiteral("%1 edge: %2 against the window, %3 against the control")
                               .arg(QLatin1String(e.name))
                               .arg(behind, 0, 'f', 2)
                               .arg(control, 0, 'f', 2)));
            QCOMPARE(at(ring, e.gap), at(plain, e.gap));
        }
    }

    // An on-screen keyboard or dictation sets the name through assistive technology: it is stored and
    // Continue follows it.
    void aNameSetThroughAssistiveTechnologyCounts()
    {
        GuideFixture f;
        f.engine.statuses.insert(QStringLiteral("en>es"), PairStatus::Installed);
        OnboardingView view(f.services(), S::Languages);
        f.scheduler.runPending();
        QVERIFY(!view.primaryButton()->isEnabled());
        QLineEdit* field = pageOf<guide::LanguagesPage>(view)->nameField();
        QAccessibleEditableTextInterface* text = accessible(field)->editableTextInterface();
        QVERIFY(text);
        text->insertText(0, QStringLiteral("Ana"));
        QCOMPARE(field->text(), QStringLiteral("Ana"));
        QCOMPARE(f.defaults.string(Keys::profileName), std::optional<QString>(QStringLiteral("Ana")));
        QVERIFY(view.primaryButton()->isEnabled());
        text->deleteText(0, 3);
        QCOMPARE(f.defaults.string(Keys::profileName), std::optional<QString>(QString()));
        QVERIFY(!view.primaryButton()->isEnabled());
    }

    // The two look cards are one choice, radio buttons to assistive technology, as Settings' theme is. Toggling
    // one chooses its look, and only that card is selected; with the system's look neither is.
    void aLookCardToggledThroughAssistiveTechnology()
    {
        GuideFixture f;
        f.defaults.set(Keys::appearance, QStringLiteral("light"));
        OnboardingView view(f.services(), S::Look);
        auto* page = pageOf<guide::LookPage>(view);
        for (const bool dark : { false, true }) {
            QCOMPARE(accessible(page->card(dark))->role(), QAccessible::RadioButton);
            QCOMPARE(accessible(page->card(dark))->state().checked, !dark);
        }
        const auto toggle = [](QWidget* card) {
            QAccessibleActionInterface* actions = accessible(card)->actionInterface();
            QVERIFY(actions && actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
            actions->doAction(QAccessibleActionInterface::toggleAction());
        };
        toggle(page->card(true));
        QCOMPARE(f.defaults.string(Keys::appearance), std::optional<QString>(QStringLiteral("dark")));
        QCOMPARE(f.appearance.applied, QList<AppearanceBackend::Scheme> { AppearanceBackend::Scheme::Dark });
        QVERIFY(accessible(page->card(true))->state().checked);
        QVERIFY(!accessible(page->card(false))->state().checked);
        // Toggling the chosen card leaves it chosen.
        toggle(page->card(true));
        QCOMPARE(f.defaults.string(Keys::appearance), std::optional<QString>(QStringLiteral("dark")));
        QVERIFY(page->card(true)->isSelected() && page->card(true)->isChecked());
        QVERIFY(!page->card(false)->isChecked());
        page->matchButton()->click();
        QVERIFY(!accessible(page->card(false))->state().checked && !accessible(page->card(true))->state().checked);
        toggle(page->card(false));
        QCOMPARE(f.defaults.string(Keys::appearance), std::optional<QString>(QStringLiteral("light")));
        QVERIFY(page->card(false)->isChecked() && !page->card(true)->isChecked());
    }

    // The pickers are named by what they choose, their language being their value; Tab goes From, Swap, To.
    void languagePickersAreNamedAndInRowOrder()
    {
        GuideFixture f;
        OnboardingView view(f.services(), S::Languages);
        auto* page = pageOf<guide::LanguagesPage>(view);
        for (const auto& [picker, name, value] : { std::tuple { page->fromPicker(), OnboardingTexts::from, "English" },
                 std::tuple { page->toPicker(), OnboardingTexts::to, "Spanish" } }) {
            QAccessibleInterface* iface = accessible(picker);
            QCOMPARE(iface->role(), QAccessible::ComboBox);
            QCOMPARE(iface->text(QAccessible::Name), name);
            QCOMPARE(iface->text(QAccessible::Value), QString::fromLatin1(value));
        }
        QList<QWidget*> order;
        for (QWidget* w = page->nameField()->nextInFocusChain(); w != page->nameField() && order.size() < 3;
             w = w->nextInFocusChain())
            if ((w->focusPolicy() & Qt::TabFocus) && page->isAncestorOf(w))
                order << w;
        QCOMPARE(order, (QList<QWidget*> { page->fromPicker(), page->swapButton(), page->toPicker() }));
    }

    // Granting the permission while its page is open turns the two-line request into the one-line title
    // without leaving the request's height behind.
    void theGrantedTitleTakesItsOwnHeight()
    {
        GuideFixture f;
        OnboardingView view(f.services(), S::Permission);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* page = pageOf<guide::PermissionPage>(view);
        QLabel* title = nullptr;
        for (QWidget* w : page->findChildren<QWidget*>()) // the pieces carry no meta-object of their own
            if (auto* head = dynamic_cast<guide::PageTitle*>(w))
                title = head->titleLabel();
        QVERIFY(title);
        const int asking = title->height();
        f.state.setTrusted(true);
        // The layouts settle over a few turns, from the title up to the page.
        for (int turn = 0; turn < 10 && title->height() != title->heightForWidth(title->width()); ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(title->text(), OnboardingTexts::permissionGranted);
        QCOMPARE(title->height(), title->heightForWidth(title->width()));
        QVERIFY(title->height() < asking);
    }

    // A second opening brings a minimized guide back as it was, not a new one.
    void aMinimizedGuideIsRestored()
    {
        GuideFixture f;
        OnboardingWindowController controller({ .defaults = f.defaults,
            .scheduler = f.scheduler,
            .accountPaused = [] { return false; },
            .reduceMotion = [] { return true; },
            .makeGuide = [&f](OnboardingWindowController::FinishHandler finish) -> QWidget* {
                return new OnboardingView(f.services(), S::Welcome, std::move(finish));
            } });
        controller.show(false, {});
        QWidget* window = controller.window();
        window->findChild<OnboardingView*>()->move(+1);
        window->showMinimized();
        QVERIFY(window->isMinimized());
        controller.show(false, {});
        QCOMPARE(controller.window(), window);
        QVERIFY(!window->isMinimized() && window->isVisible());
        QCOMPARE(window->findChild<OnboardingView*>()->step(), S::HowItWorks);
        QCOMPARE(accessible(window)->role(), QAccessible::Window);
        QCOMPARE(accessible(window)->text(QAccessible::Name), OnboardingTexts::windowTitle);
    }
};

QTEST_MAIN(TestOnboardingAccess)
#include "test_onboardingaccess.moc"
