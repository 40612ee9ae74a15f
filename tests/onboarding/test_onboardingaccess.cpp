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
#include <QTest>
#include <QVBoxLayout>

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

// Whether the widget draws the keyboard's focus ring now: it looks otherwise when drawn as if its focus had come
// from the mouse.
bool ringDrawn(QWidget* widget)
{
    QWidget* window = widget->window();
    if (!widget->hasFocus() || !window->testAttribute(Qt::WA_KeyboardFocusChange))
        return false;
    const QImage keyboard = widget->grab().toImage();
    window->setAttribute(Qt::WA_KeyboardFocusChange, false);
    const QImage mouse = widget->grab().toImage();
    window->setAttribute(Qt::WA_KeyboardFocusChange, true);
    return keyboard != mouse;
}

// Whether the widget's keyboard focus shows anywhere just around it, outside its own rectangle.
bool drawnAround(QWidget& view, QWidget* widget)
{
    const QRect inner(widget->mapTo(&view, QPoint(0, 0)), widget->size());
    const QRect outer = inner.adjusted(-6, -6, 6, 6);
    const QImage focused = view.grab(outer).toImage();
    widget->clearFocus();
    const QImage unfocused = view.grab(outer).toImage();
    tabTo(widget);
    const qreal ratio = focused.devicePixelRatio();
    for (int y = 0; y < focused.height(); ++y)
        for (int x = 0; x < focused.width(); ++x) {
            const QPoint at = outer.topLeft() + QPointF(x / ratio, y / ratio).toPoint();
            if (!inner.contains(at) && focused.pixel(x, y) != unfocused.pixel(x, y))
                return true;
        }
    return false;
}

} // namespace

class TestOnboardingAccess final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Theme::apply(false); // the application's style and palette, which draw the ring
    }

    // Return and Enter press the focused button (Space does too); with the focus anywhere else they press the
    // primary button.
    void returnPressesTheFocusedButton_data()
    {
        QTest::addColumn<S>("step");
        QTest::addColumn<QString>("focus"); // a button's title, "login switch", "dark card" or "" for none
        QTest::addColumn<int>("key");
        QTest::addColumn<S>("after");
        QTest::addColumn<int>("prompts"); // the accessibility consent asked for
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<int>("finished");
        QTest::newRow("Return on Open Accessibility Settings")
            << S::Permission << OnboardingTexts::permissionOpen << int(Qt::Key_Return) << S::Permission << 1 << "" << 0;
        QTest::newRow("Enter on Open Accessibility Settings")
            << S::Permission << OnboardingTexts::permissionOpen << int(Qt::Key_Enter) << S::Permission << 1 << "" << 0;
        QTest::newRow("Space on Open Accessibility Settings")
            << S::Permission << OnboardingTexts::permissionOpen << int(Qt::Key_Space) << S::Permission << 1 << "" << 0;
        QTest::newRow("Return on Back") << S::Privacy << OnboardingTexts::back << int(Qt::Key_Return) << S::HowItWorks
                                        << 0 << "" << 0;
        QTest::newRow("Return on the primary button")
            << S::Privacy << OnboardingTexts::continueTitle << int(Qt::Key_Return) << S::Permission << 0 << "" << 0;
        QTest::newRow("Return on a look card")
            << S::Look << "dark card" << int(Qt::Key_Return) << S::Look << 0 << "dark" << 0;
        QTest::newRow("Return on a check box")
            << S::Done << "login switch" << int(Qt::Key_Return) << S::Done << 0 << "" << 1;
        QTest::newRow("Return with nothing focused")
            << S::Privacy << "" << int(Qt::Key_Return) << S::Permission << 0 << "" << 0;
    }
    void returnPressesTheFocusedButton()
    {
        QFETCH(S, step);
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(S, after);
        QFETCH(int, prompts);
        QFETCH(QString, appearance);
        QFETCH(int, finished);
        GuideFixture f;
        int finishes = 0;
        GuideWindow guide(f, step, [&](bool) { ++finishes; });
        QVERIFY(guide.active());
        OnboardingView& view = *guide.view;
        QWidget* target = nullptr;
        if (focus == QLatin1String("dark card"))
            target = pageOf<guide::LookPage>(view)->card(true);
        else if (focus == QLatin1String("login switch"))
            target = pageOf<guide::DonePage>(view)->loginSwitch();
        else if (!focus.isEmpty())
            target = buttonTitled(&view, focus);
        if (target) {
            target->setFocus(Qt::TabFocusReason);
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

    // The focused button shows one ring while the keyboard is in use: Tab brings it and moves it, a click
    // focuses without it, and the next key brings it back. It is drawn by the button, nothing around it.
    void theFocusShows()
    {
        GuideFixture f;
        GuideWindow guide(f, S::Privacy);
        QVERIFY(guide.active());
        OnboardingView& view = *guide.view;
        QPushButton* back = view.backButton();
        tabTo(back);
        QVERIFY(ringDrawn(back));
        QVERIFY(!drawnAround(view, back));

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

    // Assistive technology toggles a look card: the card's look is chosen, and only that card is selected.
    void aLookCardToggledThroughAssistiveTechnology()
    {
        GuideFixture f;
        f.defaults.set(Keys::appearance, QStringLiteral("light"));
        OnboardingView view(f.services(), S::Look);
        auto* page = pageOf<guide::LookPage>(view);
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
