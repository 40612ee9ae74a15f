#include "account/texts.h"
#include "accountfixture.h"
#include "signin/signinbuttons.h"
#include "signin/signinrequiredwindow.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace brevanto;
using namespace brevanto::test;

namespace {

void usePalette(bool dark)
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, dark ? QColor(0x1C, 0x1C, 0x1E) : QColor(0xF9, 0xF9, 0xFB));
    QApplication::setPalette(palette);
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6
        && std::abs(a.blue() - b.blue()) <= 6;
}

int countNear(const QImage& image, const QColor& colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += near(image.pixelColor(x, y), colour) ? 1 : 0;
    return n;
}

QStringList labels(const QWidget* root)
{
    QStringList out;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            out << label->text();
    return out;
}

// The begin reply that sends the sign-in to a page of the local server.
void offerSignInPage(AccountFixture& f)
{
    f.http.replyTo("POST", "/v1/auth/google/begin",
        AccountFixture::status(200, "{\"url\":\"" + f.http.baseAddress().toUtf8() + "/p\",\"state\":\"S1\"}"));
}

// The sign-in window of an application whose guide is done and whose server offers Google.
struct WindowFixture : AccountFixture {
    SignInRequiredWindow window { defaults, settings, account, signIn, usage };

    WindowFixture()
    {
        defaults.set(Keys::onboardingDone, true);
        signIn.previewOffering({ SignIn::Provider::Google });
    }
};

} // namespace

class TestSignInWindow final : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { usePalette(false); }

    void buttonsAreDrawnInTheProvidersColours_data()
    {
        QTest::addColumn<int>("provider");
        QTest::addColumn<bool>("dark");
        QTest::newRow("google light") << int(SignIn::Provider::Google) << false;
        QTest::newRow("google dark") << int(SignIn::Provider::Google) << true;
        QTest::newRow("apple light") << int(SignIn::Provider::Apple) << false;
        QTest::newRow("apple dark") << int(SignIn::Provider::Apple) << true;
    }
    void buttonsAreDrawnInTheProvidersColours()
    {
        QFETCH(int, provider);
        QFETCH(bool, dark);
        usePalette(dark);
        const auto p = SignIn::Provider(provider);
        ProviderButton button(p, QStringLiteral("Continue with Google"));
        QCOMPARE(button.size(), QSize(280, 44));
        const QImage image = button.grab().toImage();
        const auto colours = ProviderButton::colours(p, dark);
        QVERIFY(near(image.pixelColor(20, 22), colours.fill));
        QVERIFY(near(image.pixelColor(140, 0), colours.border.isValid() ? colours.border : colours.fill));
        QVERIFY(countNear(image, colours.text) > 100);
        if (p == SignIn::Provider::Google) {
            QCOMPARE(colours.fill, dark ? QColor(0x13, 0x13, 0x14) : QColor(Qt::white));
            QCOMPARE(colours.border, dark ? QColor(0x8E, 0x91, 0x8F) : QColor(0x74, 0x77, 0x75));
            QCOMPARE(colours.text, dark ? QColor(0xE3, 0xE3, 0xE3) : QColor(0x1F, 0x1F, 0x1F));
        } else {
            QCOMPARE(colours.fill, dark ? QColor(Qt::white) : QColor(Qt::black));
            QCOMPARE(colours.text, dark ? QColor(Qt::black) : QColor(Qt::white));
        }
    }

    void theColumnFollowsTheSignIn()
    {
        AccountFixture f;
        f.signIn.previewOffering({ SignIn::Provider::Google });
        SignInButtons login(f.signIn, SignIn::Mode::Login);
        QCOMPARE(login.buttons().size(), 1);
        QCOMPARE(login.buttons().first()->text(), QStringLiteral("Sign in with Google"));
        SignInButtons signup(f.signIn, SignIn::Mode::Signup);
        f.signIn.previewOffering({ SignIn::Provider::Apple, SignIn::Provider::Google });
        QCOMPARE(signup.buttons().size(), 2);
        QCOMPARE(signup.buttons().first()->text(), QStringLiteral("Sign up with Apple"));
        SignInButtons verb(f.signIn, SignIn::Mode::Login, AccountTexts::continueWith);
        QCOMPARE(verb.buttons().last()->text(), QStringLiteral("Continue with Google"));
        f.signIn.previewOffering({});
        QVERIFY(signup.buttons().isEmpty());
    }

    void aRunningSignInHoldsTheButtonsBack()
    {
        AccountFixture f;
        f.signIn.previewOffering({ SignIn::Provider::Apple, SignIn::Provider::Google });
        bool signedIn = false;
        SignInButtons column(f.signIn, SignIn::Mode::Signup, {}, [&] { signedIn = true; });
        column.show();
        offerSignInPage(f);
        QTest::mouseClick(column.buttons().last(), Qt::LeftButton);
        QVERIFY(f.pumpUntil([&] { return f.signIn.isWaitingForBrowser(); }));
        QVERIFY(column.buttons().last()->isBusy());
        QVERIFY(!column.buttons().first()->isBusy());
        QVERIFY(!column.buttons().first()->isEnabled() && !column.buttons().last()->isEnabled());
        QVERIFY(labels(&column).contains(AccountTexts::continueInBrowser));
        QPushButton* cancel = nullptr;
        for (auto* b : column.findChildren<QPushButton*>())
            if (b->text() == AccountTexts::cancel)
                cancel = b;
        QVERIFY(cancel && cancel->isVisible() && cancel->isEnabled());
        cancel->click();
        QCOMPARE(f.signIn.phase().kind, SignIn::Phase::Idle);
        QVERIFY(!signedIn);
        QVERIFY(column.buttons().first()->isEnabled());
        QVERIFY(!cancel->isVisible());
    }

    void theWindowAsksAndRemembersThatItWaits()
    {
        WindowFixture f;
        auto& window = f.window;
        QSignalSpy changed(&window, &SignInRequiredWindow::settingsChanged);
        QVERIFY(window.isNeeded());
        window.pauseAndShow();
        QVERIFY(f.account.isPaused());
        QVERIFY(!f.settings.enabled());
        QCOMPARE(changed.count(), 1);
        QVERIFY(window.isWaiting());
        QWidget* w = window.window();
        QVERIFY(w && w->isVisible());
        QCOMPARE(w->windowTitle(), AccountTexts::signInRequiredTitle);
        bool icon = false; // Brevanto's icon heads the window
        for (const QLabel* label : w->findChildren<QLabel*>())
            icon = icon || label->pixmap().toImage() == ui::Icons::appIcon().pixmap(72, 72).toImage();
        QVERIFY(icon);
        const QStringList texts = labels(w);
        QVERIFY(texts.contains(AccountTexts::keepUsing));
        QVERIFY(texts.contains(AccountTexts::staysPaused));
        QVERIFY(texts.join(u' ').contains(QStringLiteral("every computer")));
        const auto* buttons = w->findChild<SignInButtons*>();
        QCOMPARE(buttons->buttons().first()->text(), QStringLiteral("Continue with Google"));

        // Showing it again brings the same window forward; pausing again leaves "enabled" alone.
        f.settings.setEnabled(true);
        window.pauseAndShow();
        QCOMPARE(window.window(), w);
        QVERIFY(f.settings.enabled());
        QCOMPARE(changed.count(), 1);

        // A failed sign-in shows its sentence in red under the buttons, a red that reads on the window.
        f.http.replyTo("POST", "/v1/auth/google/begin", AccountFixture::status(500));
        QTest::mouseClick(buttons->buttons().first(), Qt::LeftButton);
        QVERIFY(f.pumpUntil([&] { return f.signIn.phase().kind == SignIn::Phase::Failed; }));
        const auto* failure = w->findChild<QLabel*>(QStringLiteral("failure"));
        QVERIFY(failure->isVisibleTo(w));
        QCOMPARE(failure->text(), AccountTexts::signInFailed);
        const QColor red = failure->palette().color(QPalette::WindowText);
        QCOMPARE(red.hslHue(), QColor(Qt::red).hslHue());
        QVERIFY(Theme::contrast(red, Theme::paper(Theme::isDark())) >= Theme::textContrast);

        // Not Now closes the window; the application still waits.
        for (auto* b : w->findChildren<QPushButton*>())
            if (b->text() == AccountTexts::notNow)
                b->click();
        QVERIFY(!window.window() || !window.window()->isVisible());
        QVERIFY(window.isWaiting());
        QVERIFY(f.account.isPaused());
    }

    // The message under the title shows all its lines.
    void theMessageShowsWhole()
    {
        WindowFixture f;
        f.window.pauseAndShow();
        QWidget* w = f.window.window();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QLabel* message = nullptr;
        for (QLabel* label : w->findChildren<QLabel*>())
            if (label->text() == AccountTexts::keepUsingMessage)
                message = label;
        QVERIFY(message);
        QVERIFY2(message->height() >= message->heightForWidth(message->width()),
            qPrintable(
                QStringLiteral("%1 < %2").arg(message->height()).arg(message->heightForWidth(message->width()))));
        QVERIFY(w->rect().contains(QRect(message->mapTo(w, QPoint(0, 0)), message->size())));
    }

    // Assistive technology reads a window, and a minimized window comes back when it is asked for again.
    void aWindowThatComesBack()
    {
        WindowFixture f;
        f.window.pauseAndShow();
        QWidget* w = f.window.window();
        QCOMPARE(QAccessible::queryAccessibleInterface(w)->role(), QAccessible::Window);
        w->showMinimized();
        QVERIFY(w->isMinimized());
        f.window.show();
        QCOMPARE(f.window.window(), w);
        QVERIFY(!w->isMinimized() && w->isVisible());
    }

    void signingInFromTheWindowEndsTheWait()
    {
        WindowFixture f;
        auto& window = f.window;
        window.pauseAndShow();
        const auto* buttons = window.window()->findChild<SignInButtons*>();
        offerSignInPage(f);
        f.http.replyTo("POST", "/v1/auth/finish", AccountFixture::status(200, R"({"token":"token-A-5ecret"})"));
        QTest::mouseClick(buttons->buttons().first(), Qt::LeftButton);
        QVERIFY(f.pumpUntil([&] { return f.signIn.isWaitingForBrowser(); }));
        f.signIn.handleCallback(QUrl(QStringLiteral("brevanto://cb?state=S1&code=C")));
        QVERIFY(f.pumpUntil([&] { return !window.isWaiting(); }));
        QVERIFY(!window.window() || !window.window()->isVisible());
        QVERIFY(!f.account.isPaused());
        QVERIFY(f.signIn.isSignedIn());
    }
};

QTEST_MAIN(TestSignInWindow)
#include "test_signinwindow.moc"
