// The guide by keyboard and by assistive technology: which button Return presses, where the focus shows, what
// a screen reader or an on-screen keyboard does to the name field and the look cards, and the names and order
// that assistive technology finds.
#include "guidefixture.h"
#include "onboarding/onboardingwindowcontroller.h"
#include "onboarding/pages.h"
#include "onboarding/texts.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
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

} // namespace

class TestOnboardingAccess final : public QObject {
    Q_OBJECT

private slots:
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

    // The focused button wears a ring in the keyboard's colour; a button focused by a click shows none until a
    // key is pressed.
    void theFocusShows()
    {
        GuideFixture f;
        GuideWindow guide(f, S::Privacy);
        QVERIFY(guide.active());
        OnboardingView& view = *guide.view;
        QWidget* ring = view.focusRing();
        view.backButton()->setFocus(Qt::TabFocusReason);
        QVERIFY(ring->isVisible());
        const QRect back(view.backButton()->mapTo(&view, QPoint(0, 0)), view.backButton()->size());
        QVERIFY(ring->geometry().contains(back));
        QVERIFY(!ring->geometry().adjusted(6, 6, -6, -6).contains(back)); // drawn just around it

        // Tab moves the focus and the ring with it.
        press(guide.window, Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        QVERIFY(next && next != view.backButton());
        QVERIFY(ring->isVisible());
        QVERIFY(ring->geometry().contains(QRect(next->mapTo(&view, QPoint(0, 0)), next->size())));

        // The page slides out with its focused button, and the ring goes with it until the page is gone.
        QPushButton* link = buttonTitled(view.page(), OnboardingTexts::privacyLink);
        link->setFocus(Qt::TabFocusReason);
        const int before = ring->x();
        view.move(+1);
        f.scheduler.advance(std::chrono::milliseconds(100));
        QVERIFY(ring->isVisible());
        QVERIFY(ring->x() < before - 20);
        f.scheduler.advance(std::chrono::milliseconds(400));
        f.scheduler.runPending();
        QVERIFY(!ring->isVisible());

        // A click focuses without a ring; the next key brings it.
        QPushButton* open = buttonTitled(view.page(), OnboardingTexts::permissionOpen);
        QTest::mouseClick(open, Qt::LeftButton);
        QVERIFY(open->hasFocus());
        QVERIFY(!ring->isVisible());
        press(guide.window, Qt::Key_Shift);
        QVERIFY(ring->isVisible());
        QVERIFY(ring->geometry().contains(QRect(open->mapTo(&view, QPoint(0, 0)), open->size())));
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
