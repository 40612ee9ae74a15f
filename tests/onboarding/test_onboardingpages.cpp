#include "guidefixture.h"
#include "mnemonics.h"
#include "onboarding/pages.h"
#include "onboarding/texts.h"
#include "textcontrast.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

using namespace brevanto;
using namespace brevanto::test;
using S = OnboardingStep;

namespace {

// Shows the view offscreen and lets its layouts settle, so that positions and the rendering agree.
void settle(QWidget& view)
{
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
}

// The colour of one pixel of a widget's rendering, at a point in the widget's coordinates.
QColor pixel(QWidget* widget, QPoint at)
{
    const QImage image = widget->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    return image.pixelColor(QPoint(qRound(at.x() * dpr), qRound(at.y() * dpr)));
}

bool near(const QColor& a, const QColor& b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

template<typename Page> Page* pageOf(OnboardingView& view)
{
    return dynamic_cast<Page*>(view.page());
}

// Every text the page's labels show.
QStringList labelTexts(QWidget* page)
{
    QStringList out;
    for (const QLabel* l : page->findChildren<QLabel*>())
        out << l->text();
    return out;
}

} // namespace

class TestOnboardingPages final : public QObject {
    Q_OBJECT

private slots:
    void accountTitles_data()
    {
        QTest::addColumn<bool>("login");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("sign-up") << false << "Ana" << OnboardingTexts::signupTitle;
        QTest::newRow("no name") << true << "" << OnboardingTexts::welcomeBack;
        QTest::newRow("blanks") << true << "   " << OnboardingTexts::welcomeBack;
        QTest::newRow("two leading blanks") << true << "  Ana Maria" << QStringLiteral("Welcome back, Ana");
    }
    void accountTitles()
    {
        QFETCH(bool, login);
        QFETCH(QString, name);
        QFETCH(QString, title);
        QCOMPARE(guide::AccountPage::title(login ? SignIn::Mode::Login : SignIn::Mode::Signup, name), title);
    }

    void signedInLabel()
    {
        QCOMPARE(guide::AccountPage::signedInText(QStringLiteral("Ana"), QStringLiteral("ana@example.org")),
            QStringLiteral("Signed in as Ana (ana@example.org)"));
        QCOMPARE(guide::AccountPage::signedInText({}, QStringLiteral("ana@example.org")),
            QStringLiteral("Signed in (ana@example.org)"));
        QCOMPARE(
            guide::AccountPage::signedInText(QStringLiteral("Ana"), std::nullopt), QStringLiteral("Signed in as Ana"));
        QCOMPARE(guide::AccountPage::signedInText({}, std::nullopt), QStringLiteral("Signed in"));
    }

    void accountPageLinks()
    {
        GuideFixture f;
        guide::AccountPage page(SignIn::Mode::Signup, f.signIn, f.defaults, f.support, {}, {});
        const auto labels = page.findChildren<QLabel*>();
        QLabel* terms = nullptr;
        for (QLabel* l : labels)
            if (l->text().contains(QLatin1String("Terms")))
                terms = l;
        QVERIFY(terms);
        emit terms->linkActivated(QStringLiteral("terms"));
        emit terms->linkActivated(QStringLiteral("privacy"));
        QCOMPARE(f.urlOpener.opened.size(), 2);
        QCOMPARE(f.urlOpener.opened.at(0).path(), QStringLiteral("/terms"));
        QCOMPARE(f.urlOpener.opened.at(1).path(), QStringLiteral("/privacy"));
        QCOMPARE(f.urlOpener.opened.at(0).scheme(), QStringLiteral("https"));
    }

    void choiceCardFollowsThePointer()
    {
        GuideFixture f;
        QList<SignIn::Mode> picked;
        guide::ChoosePage page(f.scheduler, [&](SignIn::Mode mode) { picked << mode; });
        QList<guide::ChoiceCard*> cards;
        for (QWidget* w : page.findChildren<QWidget*>())
            if (auto* card = dynamic_cast<guide::ChoiceCard*>(w))
                cards << card;
        QCOMPARE(cards.size(), 2);
        QCOMPARE(cards.at(1)->accessibleName(), QStringLiteral("Existing user? Sign In"));
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(cards.at(0), &enter);
        QVERIFY(cards.at(0)->isHovering());
        f.scheduler.advance(std::chrono::milliseconds(100));
        QVERIFY(cards.at(0)->hoverProgress() > 0 && cards.at(0)->hoverProgress() < 1);
        f.scheduler.advance(std::chrono::milliseconds(120));
        QCOMPARE(cards.at(0)->hoverProgress(), 1.0);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(cards.at(0), &leave);
        f.scheduler.advance(std::chrono::milliseconds(220));
        QCOMPARE(cards.at(0)->hoverProgress(), 0.0);
        // The whole card is the button, its empty middle included.
        QTest::mouseClick(cards.at(0), Qt::LeftButton, {}, cards.at(0)->rect().center());
        QCOMPARE(picked, QList<SignIn::Mode> { SignIn::Mode::Signup });
    }

    void lookPage()
    {
        GuideFixture f;
        f.defaults.set(Keys::appearance, QStringLiteral("system"));
        OnboardingView view(f.services(), S::Look);
        auto* page = pageOf<guide::LookPage>(view);
        QVERIFY(page);
        QVERIFY(!page->card(false)->isSelected() && !page->card(true)->isSelected());
        QCOMPARE(page->matchButton()->text(), OnboardingTexts::matchingSystem);
        QVERIFY(page->glassSwitch()->isVisible() || !page->glassSwitch()->isHidden());
        // Off and unavailable, whatever consent is stored (none: consent).
        QVERIFY(!page->glassSwitch()->isEnabled() && !page->glassSwitch()->isChecked());
        // Beside the switch that cannot be changed, why; assistive technology reads it as the switch's description.
        settle(view);
        QCOMPARE(page->glassNote()->text(), OnboardingTexts::glassUnavailable);
        QVERIFY(page->glassNote()->isVisibleTo(page));
        QVERIFY(page->glassNote()->x() > page->glassSwitch()->geometry().right());
        QCOMPARE(page->glassSwitch()->accessibleDescription(), OnboardingTexts::glassUnavailable);
        page->card(true)->click();
        QCOMPARE(*f.defaults.string(Keys::appearance), QStringLiteral("dark"));
        QCOMPARE(f.appearance.applied, QList<AppearanceBackend::Scheme> { AppearanceBackend::Scheme::Dark });
        QVERIFY(page->card(true)->isSelected() && !page->card(false)->isSelected());
        QCOMPARE(page->matchButton()->text(), OnboardingTexts::matchSystem);
        page->matchButton()->click();
        QCOMPARE(*f.defaults.string(Keys::appearance), QStringLiteral("system"));

        // Nothing stored reads as light.
        f.defaults.remove(Keys::appearance);
        guide::LookPage fresh(f.defaults, f.settings);
        QVERIFY(fresh.card(false)->isSelected());
    }

    // What the pages promise follows the build and the desktop: an account only with the product's server,
    // the tray only when a tray host shows the icon (else how to open Brevanto's window).
    void promisesFollowTheServerAndTheTray_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<bool>("tray");
        QTest::newRow("default build, tray") << false << true;
        QTest::newRow("default build, no tray") << false << false;
        QTest::newRow("server, tray") << true << true;
    }
    void promisesFollowTheServerAndTheTray()
    {
        QFETCH(bool, server);
        QFETCH(bool, tray);
        GuideFixture f;
        f.serverConfigured = server;
        f.inTray = tray;
        const struct {
            S step;
            QString shown;
        } pages[] = {
            { S::Privacy,
                server ? OnboardingTexts::privacyControlText : OnboardingTexts::privacyControlTextWithoutServer },
            { S::Languages,
                server ? OnboardingTexts::languagesSubtitle : OnboardingTexts::languagesSubtitleWithoutServer },
            { S::Done, tray ? OnboardingTexts::doneSubtitle : OnboardingTexts::doneSubtitleWithoutTray },
        };
        for (const auto& page : pages) {
            OnboardingView view(f.services(), page.step);
            const QStringList texts = labelTexts(view.page());
            QVERIFY2(texts.contains(page.shown), qPrintable(page.shown));
            QCOMPARE(texts.filter(QStringLiteral("account")).isEmpty(), !server || page.step == S::Done);
            QCOMPARE(texts.filter(QStringLiteral("tray")).isEmpty(), !tray || page.step != S::Done);
        }
    }

    // Choosing Dark turns the look page itself dark at once: its title and subtitle take the dark look's ink and
    // muted colours.
    void theLookPageTakesTheChosenLook()
    {
        Theme::apply(false);
        GuideFixture f;
        f.defaults.set(Keys::appearance, QStringLiteral("light"));
        OnboardingView view(f.services(), S::Look);
        settle(view);
        auto* page = pageOf<guide::LookPage>(view);
        // The pieces have no meta-object of their own: told apart by their C++ type.
        const guide::PageTitle* title = nullptr;
        for (QWidget* child : page->findChildren<QWidget*>())
            if (const auto* t = dynamic_cast<const guide::PageTitle*>(child))
                title = t;
        QVERIFY(title);
        for (const bool dark : { true, false }) {
            page->card(dark)->click();
            // What the appearance backend does with the choice in the application.
            Theme::apply(f.appearance.isEffectivelyDark());
            QCoreApplication::processEvents();
            QCOMPARE(title->titleLabel()->palette().color(QPalette::WindowText), Theme::ink(dark));
            QCOMPARE(title->subtitleLabel()->palette().color(QPalette::WindowText), Theme::muted(dark));
        }
    }

    // Status lines and links read at 4.5:1 on the page in either look, also when the look changed while the page
    // was open.
    void textsReadInEitherLook_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<S>("step");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("installed"); // whether English → Spanish is installed
        const QString failure = OnboardingTexts::downloadFailed(QStringLiteral("No network"));
        for (const bool dark : { false, true }) {
            const auto row = [dark](const char* name, S step, const QString& text, bool installed = true) {
                QTest::addRow("%s, %s", name, dark ? "dark" : "light") << dark << step << text << installed;
            };
            row("access granted", S::Permission, OnboardingTexts::permissionReady);
            row("pair ready", S::Languages, OnboardingTexts::pairReady(QStringLiteral("English → Spanish")));
            row("download failed", S::Languages, failure, false);
            row("match the system", S::Look, OnboardingTexts::matchSystem);
            row("security page", S::Privacy, OnboardingTexts::privacyLink);
        }
    }
    void textsReadInEitherLook()
    {
        QFETCH(bool, dark);
        QFETCH(S, step);
        QFETCH(QString, text);
        QFETCH(bool, installed);
        Theme::apply(!dark);
        const auto light = qScopeGuard([] { Theme::apply(false); });
        GuideFixture f;
        f.state.setTrusted(true);
        f.defaults.set(Keys::profileName, QStringLiteral("Ana"));
        f.defaults.set(Keys::appearance, QStringLiteral("light"));
        f.engine.statuses.insert(QStringLiteral("en>es"), installed ? PairStatus::Installed : PairStatus::Supported);
        OnboardingView view(f.services(), step);
        f.scheduler.runPending();
        if (!installed)
            view.model().setMessage(text);
        settle(view);
        Theme::apply(dark);
        QCoreApplication::processEvents();
        QWidget* shown = nullptr;
        for (QWidget* w : view.page()->findChildren<QWidget*>()) {
            const auto* label = qobject_cast<QLabel*>(w);
            const auto* button = qobject_cast<QAbstractButton*>(w);
            if (w->isVisible() && ((label && label->text() == text) || (button && button->text() == text)))
                shown = w;
        }
        QVERIFY(shown);
        const double contrast = drawnTextContrast(shown);
        QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast, 'f', 2)));
    }

    void doneSwitchShowsTheRealLoginItem()
    {
        GuideFixture f;
        f.loginItem.failRegister = true;
        guide::DonePage page(f.state, true);
        page.loginSwitch()->click();
        QVERIFY(!page.loginSwitch()->isChecked());
        f.loginItem.failRegister = false;
        page.loginSwitch()->click();
        QVERIFY(page.loginSwitch()->isChecked());
        QVERIFY(f.loginItem.enabled);
    }

    void privacyLinkOpensTheSecurityPage()
    {
        GuideFixture f;
        guide::PrivacyPage page(f.support, false);
        QPushButton* link = nullptr;
        for (QPushButton* b : page.findChildren<QPushButton*>())
            if (b->text() == OnboardingTexts::privacyLink)
                link = b;
        QVERIFY(link);
        link->click();
        QCOMPARE(f.urlOpener.opened.size(), 1);
        QCOMPARE(f.urlOpener.opened.first().path(), QStringLiteral("/security"));
    }

    // ---- languages page

    void languagesStatusFollowsThePair()
    {
        GuideFixture f;
        f.defaults.set(Keys::profileName, QStringLiteral("Ana"));
        f.engine.statuses.insert(QStringLiteral("en>es"), PairStatus::Installed);
        f.engine.statuses.insert(QStringLiteral("en>fr"), PairStatus::Supported);
        f.engine.statuses.insert(QStringLiteral("es>en"), PairStatus::Supported);
        OnboardingView view(f.services(), S::Languages);
        auto* page = pageOf<guide::LanguagesPage>(view);
        QVERIFY(page->statusText().isEmpty()); // checking
        QList<std::optional<bool>> seen;
        connect(
            &view.model(), &OnboardingModel::languageReadyChanged, this, [&] { seen << view.model().languageReady(); });
        // The pair changes before the first answer is in: the answer about English → Spanish never lands.
        page->toPicker()->setCurrentIndex(page->toPicker()->findData(QStringLiteral("fr")));
        QCOMPARE(*f.defaults.string(Keys::source), QStringLiteral("en"));
        f.scheduler.runPending();
        QCOMPARE(seen, (QList<std::optional<bool>> { false }));
        QCOMPARE(page->statusText(), OnboardingTexts::pairWillDownload(QStringLiteral("English → French")));
        QCOMPARE(page->messageText(), OnboardingTexts::downloadsOnce);
        QVERIFY(view.primaryButton()->isEnabled());

        // Swapping writes both codes and the From code as the typing source.
        page->toPicker()->setCurrentIndex(page->toPicker()->findData(QStringLiteral("es")));
        f.scheduler.runPending();
        QCOMPARE(view.model().languageReady(), std::optional<bool>(true));
        QCOMPARE(page->statusText(), OnboardingTexts::pairReady(QStringLiteral("English → Spanish")));
        page->swapButton()->click();
        QCOMPARE(f.settings.nativeLanguage(), QStringLiteral("es"));
        QCOMPARE(f.settings.target(), QStringLiteral("en"));
        QCOMPARE(*f.defaults.string(Keys::source), QStringLiteral("es"));
        QVERIFY(!view.model().languageReady().has_value());
        f.scheduler.runPending();
        QCOMPARE(view.model().languageReady(), std::optional<bool>(false));

        // The same language on both sides: nothing is checked, and a download request does nothing.
        page->toPicker()->setCurrentIndex(page->toPicker()->findData(QStringLiteral("es")));
        f.scheduler.runPending();
        QCOMPARE(page->statusText(), OnboardingTexts::pickDifferent);
        QVERIFY(!view.model().languageReady().has_value());
        QVERIFY(!view.primaryButton()->isEnabled());
        view.model().requestDownload();
        QVERIFY(!view.model().downloading());
        QVERIFY(f.installer.installed.isEmpty());
    }

    void downloadMovesOnOrKeepsItsFailure()
    {
        GuideFixture f;
        f.defaults.set(Keys::profileName, QStringLiteral("Ana"));
        f.engine.statuses.insert(QStringLiteral("en>es"), PairStatus::Supported);
        f.engine.statuses.insert(QStringLiteral("en>fr"), PairStatus::Supported);
        f.engine.packages.insert(QStringLiteral("en>es"), { QStringLiteral("apertium-eng-spa") });
        OnboardingView view(f.services(), S::Languages);
        auto* page = pageOf<guide::LanguagesPage>(view);
        f.scheduler.runPending();

        // A refused download: the reason in the page, the step stays, and the text outlives a picker change.
        view.primaryAction();
        QCOMPARE(page->statusText(), OnboardingTexts::downloadingPair(QStringLiteral("English → Spanish")));
        QVERIFY(!view.primaryButton()->isEnabled());
        f.installer.finish(QStringLiteral("Authentication was refused"));
        QVERIFY(!view.model().downloading() && !view.model().advanceWhenReady());
        QCOMPARE(view.step(), S::Languages);
        const QString failure = OnboardingTexts::downloadFailed(QStringLiteral("Authentication was refused"));
        QCOMPARE(page->messageText(), failure);
        page->toPicker()->setCurrentIndex(page->toPicker()->findData(QStringLiteral("fr")));
        f.scheduler.runPending();
        QCOMPARE(page->statusText(), OnboardingTexts::pairWillDownload(QStringLiteral("English → French")));
        QCOMPARE(page->messageText(), failure);

        // A download that succeeds clears the text, raises the languages version and moves on.
        page->toPicker()->setCurrentIndex(page->toPicker()->findData(QStringLiteral("es")));
        f.scheduler.runPending();
        view.primaryAction();
        QCOMPARE(view.model().message(), QString());
        QCOMPARE(f.installer.installed.size(), 2);
        f.engine.statuses.insert(QStringLiteral("en>es"), PairStatus::Installed);
        f.installer.finish(std::nullopt);
        QCOMPARE(view.step(), S::Look);
        QCOMPARE(f.state.languagesVersion(), 1);
        QVERIFY(!view.model().downloading() && !view.model().advanceWhenReady());
        QCOMPARE(f.usage.names().count(QStringLiteral("languages.downloaded")), 1);
    }

    void aPairNothingServesCannotBeDownloaded()
    {
        GuideFixture f;
        f.defaults.set(Keys::profileName, QStringLiteral("Ana"));
        f.defaults.set(Keys::target, QStringLiteral("de"));
        f.engine.statuses.insert(QStringLiteral("en>es"), PairStatus::Supported);
        OnboardingView view(f.services(), S::Languages);
        auto* page = pageOf<guide::LanguagesPage>(view);
        f.scheduler.runPending();
        QCOMPARE(page->statusText(), OnboardingTexts::pairUnavailable(QStringLiteral("English → German")));
        QVERIFY(!view.primaryButton()->isEnabled());
        view.primaryAction();
        QVERIFY(f.installer.installed.isEmpty());
        page->toPicker()->setCurrentIndex(page->toPicker()->findData(QStringLiteral("es")));
        f.scheduler.runPending();
        QVERIFY(view.primaryButton()->isEnabled());
        QCOMPARE(view.footer().title, OnboardingTexts::downloadAndContinue);
    }

    void nameFieldTakesTheFocusShortlyAfterShowing()
    {
        GuideFixture f;
        OnboardingView view(f.services(), S::Languages);
        settle(view);
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        auto* page = pageOf<guide::LanguagesPage>(view);
        view.primaryButton()->setFocus();
        f.scheduler.advance(std::chrono::milliseconds(300));
        QVERIFY(!page->nameField()->hasFocus());
        f.scheduler.advance(std::chrono::milliseconds(60));
        QVERIFY(page->nameField()->hasFocus());
        QTest::keyClicks(page->nameField(), QStringLiteral("Ana"));
        QCOMPARE(*f.defaults.string(Keys::profileName), QStringLiteral("Ana"));
    }

    // ---- pictures of the pages

    void currentDotIsTheAccent()
    {
        GuideFixture f;
        OnboardingView view(f.services(), S::Privacy);
        settle(view);
        QWidget* dots = view.dots();
        // Privacy is the third of seven: its dot is the wide one, after two small ones.
        const QPoint current = dots->mapTo(&view, QPoint(2 * 13 + 10, 3));
        const QPoint other = dots->mapTo(&view, QPoint(3, 3));
        QVERIFY(near(pixel(&view, current), Theme::accent(false)));
        QVERIFY(near(pixel(&view, other), Theme::border(false)));
    }

    // The dots stay in the middle of the footer, in one place, while the main button's title grows and shrinks.
    void theDotsStayPutWhateverTheMainButtonSays()
    {
        GuideFixture f;
        OnboardingView view(f.services(), S::Languages);
        settle(view);
        const auto placeOfDots = [&view] {
            view.layout()->activate();
            return view.dots()->geometry();
        };
        const QString downloadTitle = view.primaryButton()->text(); // "Download & Continue"
        const QRect dots = placeOfDots();
        QCOMPARE(dots.center().x(), view.rect().center().x());
        view.model().setLanguageReady(true);
        QCOMPARE(view.primaryButton()->text(), OnboardingTexts::continueTitle);
        QVERIFY(view.primaryButton()->text().size() < downloadTitle.size());
        QCOMPARE(placeOfDots(), dots);
    }

    void permissionTileTurnsGreenWhenTrusted()
    {
        GuideFixture f;
        OnboardingView view(f.services(), S::Permission);
        settle(view);
        auto* page = pageOf<guide::PermissionPage>(view);
        QVERIFY(page);
        QPoint corner = page->tile()->mapTo(&view, QPoint(10, 60));
        QVERIFY(near(pixel(&view, corner), Theme::hex(0xFF9500), 30));
        QCOMPARE(view.primaryButton()->text(), OnboardingTexts::skipForNow);
        f.state.setTrusted(true);
        QCoreApplication::processEvents(); // the page's height changes with its bottom line
        corner = page->tile()->mapTo(&view, QPoint(10, 60));
        QVERIFY2(near(pixel(&view, corner), Theme::hex(0x34C759), 30), qPrintable(pixel(&view, corner).name()));
        QCOMPARE(page->tile()->symbol(), QStringLiteral("checkmark"));
        QCOMPARE(view.primaryButton()->text(), OnboardingTexts::continueTitle);
    }

    void selectedLookCardHasAThickAccentBorder()
    {
        GuideFixture f;
        f.defaults.set(Keys::appearance, QStringLiteral("light"));
        OnboardingView view(f.services(), S::Look);
        settle(view);
        auto* page = pageOf<guide::LookPage>(view);
        // Two points inside the left edge, halfway down: the 3-point line of the selected card is there, the
        // 1-point line of the other one is not.
        const QPoint selected = page->card(false)->mapTo(&view, QPoint(2, 60));
        const QPoint plain = page->card(true)->mapTo(&view, QPoint(2, 60));
        QVERIFY(near(pixel(&view, selected), Theme::accent(false)));
        QVERIFY(!near(pixel(&view, plain), Theme::accent(false)));
    }

    void everyPageRenders()
    {
        GuideFixture f;
        f.offerProviders(true);
        for (const S step : OnboardingSteps::all()) {
            OnboardingView view(f.services(), step);
            settle(view);
            settle(view);
            const QImage image = view.grab().toImage();
            QVERIFY(!image.isNull());
            QVERIFY(view.page()->sizeHint().height() <= 580 - 40 - 70);
            QCOMPARE(test::mnemonicTexts(view), QStringList()); // no "&" taken for a shortcut's mark

            // Drawn into a picture at 1.5× as well, the footer's primary button is there when the step has one.
            QImage picture(view.size() * 1.5, QImage::Format_ARGB32_Premultiplied);
            picture.setDevicePixelRatio(1.5);
            picture.fill(Theme::paper(false));
            view.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
            // Inside the button's fill, clear of its label.
            const QRect button = view.primaryButton()->geometry();
            const QPoint inside(button.left() + 6, button.center().y());
            const QColor drawn = picture.pixelColor(QPoint(qRound(inside.x() * 1.5), qRound(inside.y() * 1.5)));
            QVERIFY2(
                near(drawn, Theme::paper(false), 4) != view.footer().visible, qPrintable(QString::number(int(step))));
        }
    }
};

QTEST_MAIN(TestOnboardingPages)
#include "test_onboardingpages.moc"
