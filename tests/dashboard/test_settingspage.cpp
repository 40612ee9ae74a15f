/*
 * Builds the settings page over a dashboard fixture and checks its wiring in both directions: a
 * control that is moved writes its preference, and a preference written elsewhere moves its
 * control. Each test makes the fixture first and the page second, because the page works on
 * services the fixture owns. Preference switches and the tone list are found by object name, which
 * is the preference key itself. Effects are read from the fixture's counters and recorded
 * callbacks, so a test answers a confirmation or a deletion itself instead of waiting for one.
 */
#include "dashboard/settingspage.h"
#include "dashboard/texts.h"
#include "dashboardfixture.h"
#include "settings/keys.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace brevanto;

class TestSettingsPage : public QObject {
    Q_OBJECT

private slots:
    void sevenSectionsAndNoAccountRowWithoutAServer()
    {
        test::DashboardFixture f;
        SettingsPage page(f.services);
        // Lists compare element by element, so this fixes the order of the sections as well as
        // their names.
        QCOMPARE(page.sectionTitles(),
            (QStringList {
                "Translation", "Appearance", "Rewrite", "Keyboard shortcuts", "Privacy", "System", "About" }));
        // The fixture has no account configured unless a test sets accountConfigured, and then
        // there is no button at all, not a disabled one.
        QVERIFY(!page.deleteButton());
        QVERIFY(!page.clearButton()->isEnabled());
        QCOMPARE(f.settingsChanged, 0); // opening the page calls nothing
    }

    // There is no glass material on this desktop: the switch shows off and can't be changed, also to assistive
    // technology, whatever consent is stored; the stored value stays as it was.
    void theGlassSwitchShowsOffAndUnavailable()
    {
        test::DashboardFixture f;
        f.defaults.set(Keys::useGlass, true);
        SettingsPage page(f.services);
        auto* glass = page.findChild<QCheckBox*>(Keys::useGlass);
        QVERIFY(!glass->isEnabled() && !glass->isChecked());
        const QAccessible::State read = QAccessible::queryAccessibleInterface(glass)->state();
        QVERIFY(read.disabled && !read.checked);
        // The value goes off and on again so that real changes reach the page after it was built;
        // the second write would tick a switch that simply followed its preference.
        f.defaults.set(Keys::useGlass, false);
        f.defaults.set(Keys::useGlass, true);
        QVERIFY(!glass->isChecked());
        QCOMPARE(f.defaults.object(Keys::useGlass), QVariant(true));
    }

    void reactionsToRealChanges_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("settingsChanged");
        QTest::newRow("enabled") << Keys::enabled << QVariant(false) << 1;
        QTest::newRow("useGlass") << Keys::useGlass << QVariant(false) << 1;
        QTest::newRow("selectionActions") << Keys::selectionActions << QVariant(false) << 1;
        // The test stores true before the page exists, so writing true again changes nothing and
        // must not be reported.
        QTest::newRow("the same value again") << Keys::enabled << QVariant(true) << 0;
        // From here on the values do change, but these preferences don't call settingsChanged.
        QTest::newRow("saveHistory") << Keys::saveHistory << QVariant(false) << 0;
        QTest::newRow("defaultTone") << Keys::defaultTone << QVariant("warm") << 0;
        QTest::newRow("appearance") << Keys::appearance << QVariant("dark") << 0;
    }
    void reactionsToRealChanges()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(int, settingsChanged);
        test::DashboardFixture f;
        // Stored before the page is built, so the count starts at 0 and the row that repeats the
        // value has something to repeat.
        f.defaults.set(Keys::enabled, true);
        SettingsPage page(f.services);
        f.defaults.set(key, value);
        QCOMPARE(f.settingsChanged, settingsChanged);
    }

    void switchesWriteTheirPreference()
    {
        test::DashboardFixture f;
        SettingsPage page(f.services);
        page.findChild<QCheckBox*>(Keys::enabled)->setChecked(false);
        QVERIFY(!f.settings.enabled());
        QCOMPARE(f.settingsChanged, 1);
        // The theme is a group of buttons, not a switch; each is named "appearance." followed by
        // the value it stores.
        page.findChild<QPushButton*>("appearance.dark")->click();
        QCOMPARE(f.defaults.string(Keys::appearance), std::optional<QString>("dark"));
    }

    // A preference changed elsewhere (the tray's menu, a paused account, the theme button) shows at once.
    void controlsFollowTheirPreference_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("translate while typing") << Keys::enabled << QVariant(false);
        QTest::newRow("selection actions") << Keys::selectionActions << QVariant(false);
        QTest::newRow("save history") << Keys::saveHistory << QVariant(false);
        QTest::newRow("theme") << Keys::appearance << QVariant("dark");
        QTest::newRow("tone") << Keys::defaultTone << QVariant("warm");
    }
    void controlsFollowTheirPreference()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        test::DashboardFixture f;
        SettingsPage page(f.services);
        // Reads back what the page displays, in the same form as the stored value, from whichever
        // control serves the key: one of three buttons, a list or a switch. With no theme button
        // checked it gives an invalid QVariant, which equals none of the values in the table.
        const auto shown = [&]() -> QVariant {
            if (key == Keys::appearance) {
                for (const QString raw : { "light", "dark", "system" })
                    if (page.findChild<QPushButton*>(QStringLiteral("appearance.") + raw)->isChecked())
                        return raw;
                return {};
            }
            if (key == Keys::defaultTone)
                return page.findChild<QComboBox*>(key)->currentData();
            return page.findChild<QCheckBox*>(key)->isChecked();
        };
        // The control has to start on another value, otherwise the comparison after the write
        // would pass even if the page ignored the change.
        QVERIFY(shown() != value);
        f.defaults.set(key, value);
        QCOMPARE(shown(), value);
        QCOMPARE(f.defaults.object(key), value); // showing it wrote nothing back
    }

    void deletionRunsOnceAtATime_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("deleted");
        QTest::newRow("success") << true << "" << 1;
        QTest::newRow("failure") << false << "Couldn't delete. Try again." << 0;
    }
    void deletionRunsOnceAtATime()
    {
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QFETCH(int, deleted);
        test::DashboardFixture f;
        f.accountConfigured = true;
        int accountDeleted = 0;
        QObject::connect(&f.state, &AppState::accountDeleted, [&] { ++accountDeleted; });
        SettingsPage page(f.services);
        QVERIFY(page.deleteButton());
        // A declined confirmation must leave no deletion behind; the same click with a yes then
        // starts one.
        f.confirmAnswer = false;
        page.deleteButton()->click();
        QVERIFY(f.deletions.isEmpty());
        f.confirmAnswer = true;
        page.deleteButton()->click();
        QCOMPARE(f.confirmations.last().title, QStringLiteral("Delete your account data?"));
        QCOMPARE(f.confirmations.last().destructiveButton, QStringLiteral("Delete Account Data"));
        QCOMPARE(page.accountMessage(), QStringLiteral("Deleting…"));
        QVERIFY(!page.deleteButton()->isEnabled());
        // Called directly because a click on the disabled button would do nothing and so would not
        // reach the page's own check.
        page.deleteAccountData(); // a second request while one runs starts nothing
        QCOMPARE(f.deletions.size(), 1);
        // The fixture keeps the completion callback of each deletion, so the running state above
        // can be looked at before the answer is given.
        f.deletions.first()(ok);
        f.deletions.first()(ok); // an answer delivered twice is taken once
        QCOMPARE(page.accountMessage(), message);
        // In the success row a second delivery that was taken would make this 2 instead of 1.
        QCOMPARE(accountDeleted, deleted);
        QVERIFY(page.deleteButton()->isEnabled());
    }

    void clearHistoryAsksFirst()
    {
        test::DashboardFixture f;
        // One record is enough to enable the button; with an empty history it starts disabled.
        f.setEntries({ f.record("a", "b", f.scheduler.wallNow()) });
        SettingsPage page(f.services);
        QVERIFY(page.clearButton()->isEnabled());
        page.clearButton()->click();
        QCOMPARE(f.confirmations.size(), 1);
        QVERIFY(f.history.entries().isEmpty());
        QVERIFY(!page.clearButton()->isEnabled());
    }

    void loginSwitchShowsTheRealState()
    {
        test::DashboardFixture f;
        f.loginItem.failRegister = true;
        SettingsPage page(f.services);
        auto* login = page.findChild<QCheckBox*>("openAtLogin");
        login->setChecked(true);
        // Registration failed, so the switch has to fall back by itself; left on, it would claim a
        // login item that doesn't exist.
        QVERIFY(!login->isChecked());
        f.loginItem.failRegister = false;
        login->setChecked(true);
        QVERIFY(login->isChecked());
    }

    // Show Again asks for the welcome guide through the app state, which the application delegate answers.
    void showAgainAsksForTheGuide()
    {
        test::DashboardFixture f;
        SettingsPage page(f.services);
        QSignalSpy asked(&f.state, &AppState::onboardingRequested);
        // The button is found by its text. If none carried it, nothing would be clicked and the
        // count below would be 0, so the test can't pass by missing it.
        for (auto* b : page.findChildren<QPushButton*>())
            if (b->text() == DashboardTexts::showAgain)
                b->click();
        QCOMPARE(asked.count(), 1);
    }
};

QTEST_MAIN(TestSettingsPage)
#include "test_settingspage.moc"
