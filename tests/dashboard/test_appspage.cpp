/*
 * Puts the Apps page on the real app rules and checks both directions: rules and running apps show
 * up in its list, count and texts, and its buttons and row switches write back to the rules. Where
 * the page has to catch up with a change, the test calls scheduler.runPending() before reading it.
 * The fixture is declared ahead of the page in each test, because the page works on the fixture's
 * services and must be destroyed first.
 */
#include "dashboard/appspage.h"
#include "dashboardfixture.h"
#include "settings/keys.h"

#include <QCheckBox>
#include <QPushButton>
#include <QtTest>

using namespace brevanto;

class TestAppsPage : public QObject {
    Q_OBJECT

    struct Fixture : test::DashboardFixture {
        // These entries give the IDs their names. They don't list an app by themselves: the first
        // test starts with an empty page in spite of them.
        Fixture()
        {
            addDesktopFile("org.gnome.gedit", "Text Editor");
            addDesktopFile("org.kde.kate", "Kate");
            addDesktopFile("com.slack.Slack", "Slack");
        }
    };

    // Returns the first button with exactly this text, or nullptr if the page has none.
    static QPushButton* button(QWidget& page, const QString& text)
    {
        for (auto* b : page.findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }

private slots:
    void countsSubtitlesAndEmptyTexts()
    {
        Fixture f;
        AppsPage page(f.services);
        QCOMPARE(page.apps(), QStringList());
        QCOMPARE(page.countText(), QStringLiteral("0 of 0 on"));
        QCOMPARE(page.emptyText(), QStringLiteral("Open an app or choose Add App… to list it here."));
        QCOMPARE(page.othersSubtitle(), QStringLiteral("Brevanto works in every app that isn't switched off below."));

        f.rules.set("org.gnome.gedit", true);
        f.rules.set("org.kde.kate", false);
        f.running.apps = { { 7, "com.slack.Slack", "Slack" } };
        f.scheduler.runPending();
        // The order follows the shown names Kate, Slack, Text Editor; by ID, com.slack.Slack would
        // come first.
        QCOMPARE(page.apps(), (QStringList { "org.kde.kate", "com.slack.Slack", "org.gnome.gedit" }));
        // gedit is on by its own switch and Slack because other apps are on; kate is off.
        QCOMPARE(page.countText(), QStringLiteral("2 of 3 on"));

        f.rules.setOthersEnabled(false);
        f.scheduler.runPending();
        QCOMPARE(page.othersSubtitle(), QStringLiteral("Brevanto stays off in apps that aren't switched on below."));
        QCOMPARE(page.countText(), QStringLiteral("1 of 3 on")); // Slack has no switch of its own

        // Capitals don't matter: "SLA" finds Slack.
        page.setSearch("SLA");
        QCOMPARE(page.apps(), QStringList { "com.slack.Slack" });
        page.setSearch("gnome"); // only in the ID, not in the name
        QCOMPARE(page.apps(), QStringList());
        // The count covers the filtered list, not all three apps.
        QCOMPARE(page.countText(), QStringLiteral("0 of 0 on"));
        QCOMPARE(page.emptyText(), QStringLiteral("No apps match “gnome”."));
    }

    void turnOffEverywhere()
    {
        Fixture f;
        f.rules.set("org.gnome.gedit", true);
        f.running.apps = { { 7, "com.slack.Slack", "Slack" } };
        AppsPage page(f.services);
        button(page, "Turn Off Everywhere")->click();
        f.scheduler.runPending();
        QVERIFY(!f.rules.othersEnabled());
        // gedit had a switch of its own set to on, so turning off the others alone would leave 1
        // of 2.
        QCOMPARE(page.countText(), QStringLiteral("0 of 2 on"));
        // One event for the whole action, not one for each app.
        QCOMPARE(f.usage.names().count("apps.all_turned_off"), 1);
        button(page, "Turn On Everywhere")->click();
        f.scheduler.runPending();
        QCOMPARE(page.countText(), QStringLiteral("2 of 2 on"));
    }

    void addAppSwitchesOnEveryChosenDesktopEntry()
    {
        Fixture f;
        QFile other(f.apps.filePath("notes.txt"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("[Desktop Entry]\n");
        other.close();
        QFile fake(f.apps.filePath("fake.desktop"));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write("not an entry\n");
        fake.close();
        // Each of the last three is refused for another reason: notes.txt has the right header but
        // the wrong ending, fake.desktop the right ending but no header, and missing.desktop
        // doesn't exist.
        f.chosenFiles = { f.apps.filePath("org.kde.kate.desktop"), f.apps.filePath("com.slack.Slack.desktop"),
            f.apps.filePath("notes.txt"), f.apps.filePath("fake.desktop"), f.apps.filePath("missing.desktop") };
        AppsPage page(f.services);
        button(page, "Add App…")->click();
        f.scheduler.runPending();
        QCOMPARE(f.rules.overrides().size(), 2);
        QVERIFY(f.rules.overrides().value("org.kde.kate"));
        QVERIFY(f.rules.overrides().value("com.slack.Slack"));
        QCOMPARE(page.apps(), (QStringList { "org.kde.kate", "com.slack.Slack" }));
    }

    void rowSwitchSetsTheAppsOwnSwitch()
    {
        Fixture f;
        f.rules.set("org.kde.kate", true);
        AppsPage page(f.services);
        // A row is found by its object name, "app:" followed by the app's ID.
        auto* row = page.findChild<QWidget*>("app:org.kde.kate");
        QVERIFY(row);
        // setChecked() emits toggled but not clicked, so the row must react to the change of
        // state. The rule is checked without runPending(), as it has to change at once.
        row->findChild<QCheckBox*>()->setChecked(false);
        QVERIFY(!f.rules.isEnabled("org.kde.kate"));
        QCOMPARE(f.usage.names().last(), QStringLiteral("app.turned_off"));
    }
};

QTEST_MAIN(TestAppsPage)
#include "test_appspage.moc"
