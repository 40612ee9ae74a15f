/*
 * Checks the profile, help and settings pages by acting on them as a user or a settings change
 * would, then reading the outcome from the page and from the test doubles. Apart from the
 * initials, each test builds its own DashboardFixture and declares it before the pages, so the
 * services outlive the widgets that use them. The fixture keeps what the code sends out:
 * confirmations asked, links opened, text copied, usage names. Time and queued work move when a
 * test drives f.scheduler, so results that arrive through it are read after runPending or advance.
 */
#include "dashboard/components.h"
#include "dashboard/helppage.h"
#include "dashboard/profilepage.h"
#include "dashboard/settingspage.h"
#include "dashboard/texts.h"
#include "dashboardfixture.h"
#include "settings/keys.h"
#include "signin/signinbuttons.h"

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QUrlQuery>
#include <QtTest>

using namespace brevanto;
using namespace std::chrono_literals;

class TestProfileAndHelp : public QObject {
    Q_OBJECT

private slots:
    // Each word gives its first character as a reader sees it, upper-cased, which may be several
    // code units long. So neither side of a row can be assumed to have one QChar per initial.
    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("two words") << "Vor Vuvezezo"
                                   << "VV";
        QTest::newRow("lower case, extra blanks") << "  vor   vuvezezo  "
                                                  << "VV";
        QTest::newRow("only the first two words") << "Dazu Dava Vivizi"
                                                  << "DD";
        QTest::newRow("one word") << "maren"
                                  << "M";
        // Upper-casing can lengthen the text: the single letter ß becomes two, so one word gives
        // "SS" here while "maren" gives "M".
        QTest::newRow("sharp s becomes SS") << "ßeta"
                                            << "SS";
        // The first character is three code points held together by a zero-width joiner. Cutting
        // after the first code unit or code point would break the picture apart.
        QTest::newRow("emoji") << "👩‍💻 Kim"
                               << "👩‍💻K";
        // The accent is a code point of its own after the e and has to stay with it when the
        // letter is upper-cased.
        QTest::newRow("combining mark") << "e\u0301mile zola"
                                        << "E\u0301Z";
        // A name without any word still needs something to draw, hence the question mark, for
        // blanks as well as for no text at all.
        QTest::newRow("empty") << ""
                               << "?";
        QTest::newRow("blanks") << "   "
                                << "?";
    }
    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        QCOMPARE(AvatarView::initials(name), initials);
    }

    void statsRows()
    {
        test::DashboardFixture f;
        {
            // This page goes away at the end of the block, so the figures further down come from a
            // page built after the entries were set.
            ProfilePage page(f.services);
            const auto rows = page.stats();
            QCOMPARE(rows.size(), 4); // no favourite pair
            QCOMPARE(rows[0].second, QStringLiteral("0"));
            QCOMPARE(rows[3].second, QStringLiteral("0 days"));
            QVERIFY(page.sinceText().startsWith("Using Brevanto since "));
        }
        const QDateTime now = f.scheduler.wallNow();
        // Three words and one word make the 4 expected below, so the source texts are counted, not
        // the translations. Both entries carry the same time, which gives "1 day" in the singular.
        f.setEntries({ f.record("one two three", "a", now), f.record("four", "b", now) });
        ProfilePage page(f.services);
        const auto rows = page.stats();
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows[0].second, QStringLiteral("2"));
        QCOMPARE(rows[1].second, QStringLiteral("4"));
        QCOMPARE(rows[2].second, QStringLiteral("1"));
        QCOMPARE(rows[3].second, QStringLiteral("1 day"));
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro's arguments.
        QCOMPARE(rows[4], (std::pair<QString, QString>("Favourite pair", "English → French")));
    }

    void accountFormFollowsTheOfferedProviders()
    {
        test::DashboardFixture f;
        {
            ProfilePage page(f.services);
            QCOMPARE(page.accountForm(), ProfilePage::AccountForm::None);
        }
        // The offer is made before the second page is built, so this covers the form a page opens
        // with, not a change while it is open.
        f.signIn.previewOffering({ SignIn::Provider::Google });
        {
            ProfilePage page(f.services);
            QCOMPARE(page.accountForm(), ProfilePage::AccountForm::SignIn);
            QVERIFY(page.findChild<SignInButtons*>());
        }
    }

    // Either Sign Out button asks first; only the destructive answer signs out, and the page then shows the
    // signed-out form without the header's button.
    void signOutAsksFirst_data()
    {
        // The button is found by its exact text. The two labels differ only in the ellipsis, which
        // is what tells the header's button from the account section's.
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("header, cancelled") << "Sign Out" << false;
        QTest::newRow("header, confirmed") << "Sign Out" << true;
        QTest::newRow("account section, confirmed") << "Sign Out…" << true;
    }
    void signOutAsksFirst()
    {
        QFETCH(QString, button);
        QFETCH(bool, confirmed);
        test::DashboardFixture f;
        // The provider is stored before the services are handed over; with it in place the page
        // opens in its signed-in form.
        f.defaults.set(Keys::accountProvider, QStringLiteral("google"));
        int signedOut = 0;
        f.signIn.setServices({ .defaults = &f.defaults, .scheduler = &f.scheduler });
        QObject::connect(&f.signIn, &SignIn::signedOut, [&] { ++signedOut; });
        ProfilePage page(f.services);
        QCOMPARE(page.accountForm(), ProfilePage::AccountForm::SignedIn);
        // Looks the button up anew on each call, since a pointer kept from before the click may no
        // longer be valid once the page changes its form. Hidden buttons are found too, so the
        // last check of the test needs the header's button to be gone, not just hidden.
        auto pushButton = [&page](const QString& text) -> QPushButton* {
            for (auto* b : page.findChildren<QPushButton*>())
                if (b->text() == text)
                    return b;
            return nullptr;
        };
        QVERIFY(pushButton(button));
        // The answer has to be set before the click, because the question may be answered during
        // it.
        f.confirmAnswer = confirmed;
        pushButton(button)->click();
        f.scheduler.runPending();
        QCOMPARE(f.confirmations.size(), 1);
        QCOMPARE(f.confirmations[0].title, QStringLiteral("Sign out of Brevanto?"));
        QCOMPARE(f.confirmations[0].destructiveButton, QStringLiteral("Sign Out"));
        QCOMPARE(f.signIn.isSignedIn(), !confirmed);
        // Counting the signal, rather than noting that it came, also catches a sign-out announced
        // twice.
        QCOMPARE(signedOut, confirmed ? 1 : 0);
        QCOMPARE(f.defaults.contains(Keys::accountProvider), !confirmed);
        // Signing out leads to None, not SignIn, because this fixture offers no provider.
        QCOMPARE(page.accountForm(), confirmed ? ProfilePage::AccountForm::None : ProfilePage::AccountForm::SignedIn);
        QCOMPARE(pushButton(QStringLiteral("Sign Out")) != nullptr, !confirmed);
    }

    void languagePickersTellTheTypingLoop()
    {
        test::DashboardFixture f;
        ProfilePage page(f.services);
        f.settings.setNativeLanguage("de");
        f.settings.setTarget("es");
        f.defaults.set(Keys::profileName, QStringLiteral("Kim"));
        // One notice for each of the two language setters; storing the name adds none.
        QCOMPARE(f.settingsChanged, 2);
        f.scheduler.runPending();
        QCOMPARE(page.displayName(), QStringLiteral("Kim"));
    }

    // The name and the languages are named for assistive technology, take a name set through it, and show
    // what is stored when it changes elsewhere.
    void aboutYouIsNamedAndFollowsThePreferences()
    {
        test::DashboardFixture f;
        f.settings.setNativeLanguage(QStringLiteral("de"));
        f.settings.setTarget(QStringLiteral("en"));
        ProfilePage page(f.services);
        auto* name = page.findChild<QLineEdit*>(QStringLiteral("profileName"));
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(name);
        QCOMPARE(field->text(QAccessible::Name), DashboardTexts::name);
        // Inserting at position 0 puts the text before whatever is there, so the exact "Kim" below
        // also shows that the field began empty. The store is read without running the scheduler:
        // the edit is saved at once.
        field->editableTextInterface()->insertText(0, QStringLiteral("Kim"));
        QCOMPARE(f.defaults.string(Keys::profileName), std::optional<QString>(QStringLiteral("Kim")));

        f.scheduler.runPending();
        QHash<QString, QComboBox*> pickers;
        for (QComboBox* box : page.findChildren<QComboBox*>())
            if (box->isVisibleTo(&page))
                pickers.insert(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name), box);
        // The pickers are keyed by accessible name, so two boxes sharing a name would fall
        // together and fail this count.
        QCOMPARE(pickers.size(), 2);
        QComboBox* speak = pickers.value(DashboardTexts::iSpeak);
        QComboBox* target = pickers.value(DashboardTexts::iTranslateTo);
        QVERIFY(speak && target);
        QCOMPARE(QAccessible::queryAccessibleInterface(speak)->text(QAccessible::Value), QStringLiteral("German"));
        // The scheduler is not run after these changes, so the open pickers have to follow at
        // once.
        f.settings.setNativeLanguage(QStringLiteral("fr"));
        f.settings.setTarget(QStringLiteral("es"));
        QCOMPARE(speak->currentData().toString(), QStringLiteral("fr"));
        QCOMPARE(target->currentData().toString(), QStringLiteral("es"));
        QCOMPARE(f.settings.nativeLanguage(), QStringLiteral("fr")); // showing it wrote nothing back
    }

    // The profile and settings speak of a Brevanto account only when there is a server to hold one.
    void anAccountIsPromisedOnlyWithAServer()
    {
        for (const bool server : { false, true }) {
            test::DashboardFixture f;
            // Set before the pages are built, as their texts are read straight after construction.
            f.accountConfigured = server;
            ProfilePage profile(f.services);
            SettingsPage settings(f.services);
            QStringList footers;
            QStringList texts;
            // The casts give the list one element type. Texts of both pages are pooled, so it
            // doesn't matter which page holds which footer.
            for (QWidget* page : { static_cast<QWidget*>(&profile), static_cast<QWidget*>(&settings) }) {
                for (const FormSection* section : page->findChildren<FormSection*>())
                    footers << section->footer();
                for (const QLabel* label : page->findChildren<QLabel*>())
                    texts << label->text();
            }
            QVERIFY(footers.contains(
                server ? DashboardTexts::aboutYouFooter : DashboardTexts::aboutYouFooterWithoutServer));
            QVERIFY(
                footers.contains(server ? DashboardTexts::privacyFooter : DashboardTexts::privacyFooterWithoutServer));
            // Matches the word anywhere in a label in any case: one stray mention without a server
            // fails, and so does having none with a server.
            QCOMPARE(texts.filter(QStringLiteral("account"), Qt::CaseInsensitive).isEmpty(), !server);
        }
    }

    void mailCarriesSubjectAndBody()
    {
        test::DashboardFixture f;
        HelpPage page(f.services);
        page.mailButton()->click();
        QCOMPARE(f.urlOpener.opened.size(), 1);
        const QUrl mail = f.urlOpener.opened.first();
        QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
        QCOMPARE(mail.path(), Support::email);
        // The address is the path of a mailto link; subject and body follow as its query. Full
        // decoding brings back the line breaks and the dash, which travel percent-encoded.
        const QUrlQuery query(mail);
        QCOMPARE(query.queryItemValue("subject", QUrl::FullyDecoded), QStringLiteral("Brevanto help"));
        QCOMPARE(query.queryItemValue("body", QUrl::FullyDecoded),
            QStringLiteral("\n\n\n—\nBrevanto 1.2.3 · Debian GNU/Linux 12 (bookworm)"));
        QCOMPARE(f.usage.names(), QStringList { "help.email_opened" });
        QVERIFY(page.footer().contains("(1.2.3)"));
        QVERIFY(page.footer().contains("(Debian GNU/Linux 12 (bookworm))"));
    }

    void copiedIsNotExtendedByASecondPress()
    {
        test::DashboardFixture f;
        HelpPage page(f.services);
        page.copyButton()->click();
        QCOMPARE(page.copyButton()->text(), QStringLiteral("Copied"));
        // The second press comes at 1500 ms and the check at 2000 ms, only 500 ms after it. Had
        // that press restarted the wait, the label would still read "Copied". Both presses still
        // copy and are counted.
        f.scheduler.advance(1500ms);
        page.copyButton()->click();
        f.scheduler.advance(500ms);
        QCOMPARE(page.copyButton()->text(), QStringLiteral("Copy Email"));
        QCOMPARE(f.clipboard, (QStringList { Support::email, Support::email }));
        QCOMPARE(f.usage.names(), (QStringList { "help.email_copied", "help.email_copied" }));
    }

    void menuItems()
    {
        test::DashboardFixture f;
        QCOMPARE(f.support.menuItems(std::nullopt).size(), 5);
        // The callback does nothing and is not called here; its presence alone adds two items,
        // with the help item first.
        const MenuModel withHelp = f.support.menuItems([] {});
        QCOMPARE(withHelp.size(), 7);
        QCOMPARE(withHelp.first().title, QStringLiteral("Brevanto Help…"));
    }

    void supportEmailLineOpensOneMail()
    {
        test::DashboardFixture f;
        SupportEmailLine line(f.support);
        QVERIFY(line.text().contains("Need help?"));
        // Emitting the label's signal stands in for a click on the link. The count of one fails if
        // the activation is handled twice.
        emit line.linkActivated(QStringLiteral("mail"));
        QCOMPARE(f.urlOpener.opened.size(), 1);
        QCOMPARE(f.usage.names(), QStringList { "help.email_opened" });
        line.copyEmail();
        QCOMPARE(f.clipboard, QStringList { Support::email });
        QCOMPARE(f.usage.names().last(), QStringLiteral("help.email_copied"));
    }
};

// The macro supplies a main that creates the application object widgets need. The moc include
// after it is required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestProfileAndHelp)
#include "test_profilehelp.moc"
