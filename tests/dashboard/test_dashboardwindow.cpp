/*
 * Drives the dashboard window through its controller and checks its frame, pages, look, fade,
 * accessible names and badges. A section chosen by show(), the sidebar or the Help button goes
 * through setSection into the app state, whose signal comes back through sectionChanged(), so
 * tests can read the state and the page alike. Until the first show there is no window, so
 * preferences and flags are set before it. The fade runs on the fixture's scheduler and moves only
 * when a test advances it. The theme is shared by the whole process, so the test that changes it
 * also sets it back.
 */
#include "dashboard/components.h"
#include "dashboard/dashboardwindowcontroller.h"
#include "dashboard/historypage.h"
#include "dashboard/homepage.h"
#include "dashboard/texts.h"
#include "dashboardfixture.h"
#include "mnemonics.h"
#include "settings/settings.h"
#include "state/support.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QtTest>

using namespace brevanto;
using namespace std::chrono_literals;

class TestDashboardWindow : public QObject {
    Q_OBJECT

    struct Window {
        // Declared first so that it outlives the controller, which works on its preferences, state
        // and services.
        test::DashboardFixture f;
        // Both flags are read through callbacks, so a test can still set them once the controller
        // exists.
        bool reduceMotion = false;
        bool compositing = true;
        DashboardWindowController dashboard { { .defaults = f.defaults,
            .setSection = [this](DashboardSection s) { f.state.setDashboardSection(s); },
            .section = [this] { return f.state.dashboardSection(); },
            .reduceMotion = [this] { return reduceMotion; },
            .pages = &f.services,
            .compositing = [this] { return compositing; } } };
        Window()
        {
            // Closes the loop from the app state back to the window. With the dashboard as context
            // the connection ends with it, while the state lives on a little longer.
            QObject::connect(&f.state, &AppState::dashboardSectionChanged, &dashboard,
                [this](DashboardSection s) { dashboard.sectionChanged(s); });
        }
        int pageViews() const
        {
            // Counts page views among all usage events since the fixture was made, whatever the
            // section.
            return int(std::count_if(f.usage.events.begin(), f.usage.events.end(),
                [](const UsageEvent& e) { return e.name == QLatin1String("dashboard.page_viewed"); }));
        }
    };

private slots:
    void firstShowIsCentredAtItsSizeAndTheFrameComesBack()
    {
        QRect moved;
        QTemporaryDir config;
        {
            Window w;
            w.dashboard.show();
            QWidget* window = w.dashboard.currentWindow();
            QCOMPARE(window->windowTitle(), QStringLiteral("Brevanto"));
            // With no frame saved, the window opens at its first size.
            QCOMPARE(window->size(), QSize(960, 640));
            QCOMPARE(window->minimumSize(), QSize(880, 600));
            QVERIFY(qobject_cast<HomePage*>(w.dashboard.currentPage()));
            window->setGeometry(QRect(40, 50, 1000, 700));
            window->close();
            QVERIFY(!window->isVisible());
            QCOMPARE(w.dashboard.currentWindow(), window); // kept when closed
            // Read back from the window rather than assumed, because the platform may place it
            // elsewhere than asked.
            moved = window->geometry();
            // The frame is kept as text, "x y width height": a window left exactly where it was
            // put gives "40 50 1000 700".
            QCOMPARE(w.f.defaults.string(DashboardWindowController::frameKey),
                std::optional<QString>(QStringLiteral("%1 %2 %3 %4")
                                           .arg(moved.x())
                                           .arg(moved.y())
                                           .arg(moved.width())
                                           .arg(moved.height())));
            // A new window over the same preferences opens where the user left it.
            DashboardWindowController again(
                { .defaults = w.f.defaults, .setSection = {}, .section = {}, .reduceMotion = {} });
            // This controller has no pages and empty callbacks, so the frame can come from nowhere
            // but the preferences.
            again.show();
            QCOMPARE(again.currentWindow()->geometry(), moved);
        }
    }

    // A saved frame that the screen holds comes back as it was; one that reaches past the screen's edge (the
    // screen got smaller, or its scale factor larger) comes back whole on the screen; one on a screen that is
    // gone opens at the first size in the middle. The test's screen is 1600 by 900.
    void aSavedFrameComesBackOnTheScreen_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QRect>("shown");
        QTest::newRow("inside") << "100 80 1000 700" << QRect(100, 80, 1000, 700);
        // 1000 + 1000 reaches past 1600, so x becomes 1600 - 1000 = 600; 500 + 700 reaches past
        // 900, so y becomes 900 - 700 = 200. The size is kept.
        QTest::newRow("past the right and bottom edges") << "1000 500 1000 700" << QRect(600, 200, 1000, 700);
        // From -300 the window still reaches to 700 across and from -100 to 600 down, so part of
        // it is on the screen and it is moved, not reset.
        QTest::newRow("past the left and top edges") << "-300 -100 1000 700" << QRect(0, 0, 1000, 700);
        // Too large to fit by moving, so the size is cut to the screen's as well.
        QTest::newRow("larger than the screen") << "200 100 2400 1400" << QRect(0, 0, 1600, 900);
        // No part is on the screen, so the saved size is given up too: (1600 - 960) / 2 = 320 and
        // (900 - 640) / 2 = 130.
        QTest::newRow("on a screen that is gone") << "5000 3000 1000 700" << QRect(320, 130, 960, 640);
    }
    void aSavedFrameComesBackOnTheScreen()
    {
        QFETCH(QString, saved);
        Window w;
        // Has to be written before show(), which creates the window and places it.
        w.f.defaults.set(DashboardWindowController::frameKey, saved);
        w.dashboard.show();
        QTEST(w.dashboard.currentWindow()->geometry(), "shown");
    }

    // A change of look reaches everything open at once and keeps the page as it is: the window behind the
    // toolbar and the page, the page's header and texts, the sidebar's icons, the theme button, and a dialog
    // opened over the window afterwards.
    void aChangeOfLookReachesEverythingOpen()
    {
        // A known start: without it the first pass below might change nothing.
        Theme::apply(false);
        Window w;
        w.dashboard.show(DashboardSection::History);
        QWidget* window = w.dashboard.currentWindow();
        auto* page = qobject_cast<HistoryPage*>(w.dashboard.currentPage());
        QVERIFY(page);
        // The fixture's history is empty, so the page shows the title whose colour is checked
        // below.
        QCOMPARE(page->view(), HistoryPage::View::Empty);
        QLabel* emptyTitle = nullptr;
        for (QLabel* label : page->findChildren<QLabel*>())
            if (label->text() == page->emptyTitle())
                emptyTitle = label;
        QVERIFY(emptyTitle);
        auto* header = page->findChild<PageHeader*>();
        auto* sidebar = window->findChild<QListWidget*>(QStringLiteral("sidebar"));
        auto* themeButton = window->findChild<QToolButton*>(QStringLiteral("themeButton"));
        QVERIFY(header && sidebar && themeButton);
        // Starting from light, each of the three passes is a real change, and dark is reached a
        // second time from light.
        for (const bool dark : { true, false, true }) {
            Theme::apply(dark);
            // Delivers the events posted by the change before anything is read.
            QCoreApplication::processEvents();
            // The page must be the same object, not a rebuilt one; header and emptyTitle, fetched
            // before the loop, belong to it.
            QCOMPARE(w.dashboard.currentPage(), page);
            QCOMPARE(window->palette().color(QPalette::Window), Theme::paper(dark));
            QCOMPARE(header->palette().color(QPalette::Window), Theme::paper(dark));
            QCOMPARE(emptyTitle->palette().color(emptyTitle->foregroundRole()), Theme::ink(dark));
            // The strip above the page and the page's empty area, as drawn.
            const QImage shot = window->grab().toImage();
            // A point 24 pixels left of the theme button and halfway down it, where the bare strip
            // shows. Window coordinates serve directly as image pixels, which holds at a scale
            // factor of 1.
            const QPoint strip = themeButton->mapTo(window, QPoint(-24, themeButton->height() / 2));
            QCOMPARE(shot.pixelColor(strip), Theme::paper(dark));
            QCOMPARE(shot.pixelColor(page->mapTo(window, QPoint(8, page->height() - 8))), Theme::paper(dark));
            // Every sidebar icon is drawn in one colour, the text's of the moment.
            for (int i = 0; i < sidebar->count(); ++i) {
                // The ratio of 1.0 asks for 16 by 16 real pixels whatever the screen's scale.
                const QImage icon = sidebar->item(i)->icon().pixmap(QSize(16, 16), 1.0).toImage();
                int drawn = 0;
                for (int y = 0; y < icon.height(); ++y)
                    for (int x = 0; x < icon.width(); ++x) {
                        const QColor c = icon.pixelColor(x, y);
                        // Soft edge pixels are left out, and the rest may differ by 3 in each
                        // channel to allow for rounding.
                        if (c.alpha() < 200)
                            continue;
                        ++drawn;
                        const QColor ink = Theme::ink(dark);
                        QVERIFY2(std::abs(c.red() - ink.red()) <= 3 && std::abs(c.green() - ink.green()) <= 3
                                && std::abs(c.blue() - ink.blue()) <= 3,
                            qPrintable(sidebar->item(i)->text() + u' ' + c.name()));
                    }
                // Without this an empty icon would pass, having no pixel to compare.
                QVERIFY2(drawn > 0, qPrintable(sidebar->item(i)->text()));
            }
            // The tool tip names the look a click leads to, the opposite of the present one.
            QCOMPARE(themeButton->toolTip(), dark ? DashboardTexts::toLight : DashboardTexts::toDark);
            // Never shown: its palette alone tells whether a dialog made after the change takes
            // the new look.
            QMessageBox dialog(window);
            QCOMPARE(dialog.palette().color(QPalette::Window), Theme::paper(dark));
            QCOMPARE(dialog.palette().color(QPalette::WindowText), Theme::ink(dark));
        }
        // Leaves the light theme for the tests that run after this one.
        Theme::apply(false);
    }

    void pagesFollowTheAppStateAndAreViewedOnlyOnChange()
    {
        Window w;
        w.dashboard.show();
        // Opening the window on the section it already has is not a page view.
        QCOMPARE(w.pageViews(), 0);
        w.dashboard.show(DashboardSection::Languages);
        w.dashboard.show(DashboardSection::Languages);
        // Showing Languages a second time changes nothing and so adds no view.
        QCOMPARE(w.pageViews(), 1);
        QCOMPARE(w.dashboard.currentPage()->objectName(), QStringLiteral("languages"));
        w.dashboard.currentWindow()->close();
        w.dashboard.show();
        // show() without a section reopens the page that was left.
        QCOMPARE(w.f.state.dashboardSection(), DashboardSection::Languages);
        w.dashboard.currentWindow()->findChild<QToolButton*>("helpButton")->click();
        QCOMPARE(w.f.state.dashboardSection(), DashboardSection::Help);
        // Languages and Help make two, so closing and reopening in between added none.
        QCOMPARE(w.pageViews(), 2);
        QCOMPARE(w.dashboard.currentWindow()->findChild<QToolButton*>("helpButton")->toolTip(),
            QStringLiteral("Help: email ") + Support::email);

        // A row selected without becoming the current one, as assistive technology selects it, shows its page.
        auto* sidebar = w.dashboard.currentWindow()->findChild<QListWidget*>("sidebar");
        // An empty selection names no page, so the section has to stay at Help instead of being
        // cleared.
        sidebar->clearSelection();
        QCOMPARE(w.f.state.dashboardSection(), DashboardSection::Help);
        sidebar->findItems(QStringLiteral("Profile"), Qt::MatchExactly).first()->setSelected(true);
        QCOMPARE(w.f.state.dashboardSection(), DashboardSection::Profile);
        QCOMPARE(w.dashboard.currentPage()->objectName(), QStringLiteral("profile"));
    }

    void fadeOnlyWhenVisibleWithMotionAndACompositor_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<bool>("compositing");
        QTest::addColumn<bool>("fades");
        // Fading needs a visible window, motion and a compositor. The second row has all three,
        // and each other row lacks exactly one.
        QTest::newRow("never shown") << false << false << true << false;
        QTest::newRow("visible") << true << false << true << true;
        QTest::newRow("reduce motion") << true << true << true << false;
        QTest::newRow("no compositor") << true << false << false << false;
    }
    void fadeOnlyWhenVisibleWithMotionAndACompositor()
    {
        QFETCH(bool, shown);
        QFETCH(bool, reduceMotion);
        QFETCH(bool, compositing);
        QFETCH(bool, fades);
        Window w;
        w.reduceMotion = reduceMotion;
        w.compositing = compositing;
        if (shown)
            w.dashboard.show();
        QStringList steps;
        // Null in the "never shown" row, since asking for the window doesn't create it; the
        // callback checks for that.
        QWidget* window = w.dashboard.currentWindow();
        w.dashboard.fadeOutAndClose([&] {
            steps << QStringLiteral("done");
            if (window)
                steps << (window->isVisible() ? QStringLiteral("visible") : QStringLiteral("closed"));
        });
        // Without a fade the window is already hidden when the callback runs, and all is over
        // before fadeOutAndClose() returns.
        if (!fades) {
            // Closed first, then the callback at once.
            QCOMPARE(steps, shown ? QStringList({ "done", "closed" }) : QStringList({ "done" }));
            return;
        }
        // With a fade nothing has been reported yet: the callback waits for the end.
        QVERIFY(steps.isEmpty());
        // A second call during the fade joins it: its callback runs after the first one's, at the
        // same end.
        w.dashboard.fadeOutAndClose([&] { steps << QStringLiteral("second"); });
        // 150 ms falls inside the fade and 350 ms in all lies past its end. A change of its length
        // has to stay between the two, or these steps must change with it.
        w.f.scheduler.advance(150ms);
        QVERIFY(window->windowOpacity() < 1.0);
        w.f.scheduler.advance(200ms);
        // The first callback still finds the window on screen, unlike the case without a fade:
        // here the window is hidden after it.
        QCOMPARE(steps, QStringList({ "done", "visible", "second" }));
        QVERIFY(!window->isVisible());
        // Opacity is put back once the window is hidden; otherwise the next show would bring up a
        // transparent window.
        QCOMPARE(window->windowOpacity(), 1.0);
        // Another second brings no further callback, so each ran once.
        w.f.scheduler.advance(1s);
        QCOMPARE(steps.size(), 3);
    }

    // A second start brings a minimized dashboard back as it was.
    void aMinimizedWindowIsRestored()
    {
        Window w;
        w.dashboard.show(DashboardSection::Apps);
        QWidget* window = w.dashboard.currentWindow();
        window->showMinimized();
        QVERIFY(window->isMinimized());
        // Called without a section, so it must restore the window and leave the Apps page in
        // place.
        w.dashboard.show();
        QVERIFY(!window->isMinimized() && window->isVisible());
        QCOMPARE(w.f.state.dashboardSection(), DashboardSection::Apps);
    }

    // Assistive technology finds a window, a named list of pages, a Help button that says it opens the Help page
    // (its tool tip offers the support address), and on no page a Tab stop in the invisible scroll area that
    // holds it. No page takes an "&" of its texts for a shortcut's mark.
    void describedToAssistiveTechnology()
    {
        Window w;
        w.dashboard.show();
        QWidget* window = w.dashboard.currentWindow();
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window);
        QCOMPARE(iface->role(), QAccessible::Window);
        QCOMPARE(iface->text(QAccessible::Name), DashboardTexts::windowTitle);
        auto* sidebar = window->findChild<QListWidget*>(QStringLiteral("sidebar"));
        QCOMPARE(QAccessible::queryAccessibleInterface(sidebar)->text(QAccessible::Name), DashboardTexts::sidebarName);
        auto* help = window->findChild<QToolButton*>(QStringLiteral("helpButton"));
        QCOMPARE(QAccessible::queryAccessibleInterface(help)->text(QAccessible::Name), DashboardTexts::help);
        QCOMPARE(QAccessible::queryAccessibleInterface(help)->text(QAccessible::Description),
            DashboardTexts::helpDescription);
        QCOMPARE(help->toolTip(), DashboardTexts::helpTooltip(Support::email));
        for (DashboardSection s : DashboardSection::allCases()) {
            w.dashboard.show(s);
            const auto areas = w.dashboard.currentPage()->findChildren<QScrollArea*>();
            // Makes sure the loop below has something to check. History is excepted, as with no
            // records it may have no scroll area.
            QVERIFY(!areas.isEmpty() || s == DashboardSection::History);
            for (const QScrollArea* area : areas)
                QCOMPARE(area->focusPolicy(), Qt::NoFocus);
            QCOMPARE(test::mnemonicTexts(*w.dashboard.currentPage()), QStringList());
        }
    }

    // What assistive technology reads of the pages' controls, as "<role> <name> / <description>": a button by
    // its own words with its row as its description, each Download button by the pair it downloads, each Copy
    // by the record it copies (cut short), a row's label as written, a choice of one of several as a radio
    // button, and the switch this desktop can't use with why.
    void controlsAreNamedAsTheyRead_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("element");
        // The text has to match in full. An empty description still leaves the slash and a space,
        // as in "button Download English to German / ".
        const auto button = [](const QString& name, const QString& description = {}) {
            return QStringLiteral("button %1 / %2").arg(name, description);
        };
        const auto radio = [](const QString& name) { return QStringLiteral("radio %1 / ").arg(name); };
        // A link's button is named by host and path, without the scheme.
        const auto page = [](const QUrl& url) { return DashboardTexts::openPage(url.host() + url.path()); };
        QTest::newRow("debug log") << "help" << button(DashboardTexts::openDebugLog, DashboardTexts::troubleshooting);
        QTest::newRow("contact form") << "help" << button(page(Support::contactPage()), DashboardTexts::contactForm);
        QTest::newRow("security page") << "help"
                                       << button(page(Support::securityPage()), DashboardTexts::privacySecurity);
        // A single "&" is expected: the name must read as written, neither doubled for Qt nor
        // swallowed as a shortcut's mark.
        QTest::newRow("security row") << "help" << QStringLiteral("label Privacy & security / ");
        QTest::newRow("settings' debug log")
            << "settings" << button(DashboardTexts::openDebugLog, DashboardTexts::troubleshooting);
        QTest::newRow("guide") << "settings" << button(DashboardTexts::showAgain, DashboardTexts::welcomeGuide);
        for (const AppearanceMode mode : AppearanceMode::allCases())
            QTest::addRow("theme %s", qPrintable(mode.rawValue())) << "settings" << radio(mode.title());
        for (const HistoryKind kind : HistoryKind::allCases()) {
            // Each kind is a choice on two pages, so it gets a row for History and one for Home,
            // whose section is "overview".
            QTest::addRow("history %s", qPrintable(kind.rawValue())) << "history" << radio(kind.title());
            QTest::addRow("recent %s", qPrintable(kind.rawValue())) << "overview" << radio(kind.title());
        }
        QTest::newRow("download the pair") << "languages" << button(QStringLiteral("Download English to German"));
        QTest::newRow("download a row") << "languages" << button(QStringLiteral("Download English to Spanish"));
        QTest::newRow("copy a record") << "overview"
                                       << button(DashboardTexts::copyRecord(QStringLiteral("Good morning")));
        // The name comes from the translation, "See you at the station tomorrow at half past
        // eight", cut after "half" and closed with an ellipsis.
        QTest::newRow("copy a long record")
            << "overview" << button(QStringLiteral("Copy: See you at the station tomorrow at half…"));
        QTest::newRow("glass")
            << "settings"
            << QStringLiteral("check box %1 / %2").arg(DashboardTexts::useGlass, DashboardTexts::glassUnavailable);
    }
    void controlsAreNamedAsTheyRead()
    {
        QFETCH(QString, section);
        QFETCH(QString, element);
        Window w;
        // English and German make the pair that "download the pair" expects; Spanish is left as a
        // row of its own.
        w.f.settings.setNativeLanguage(QStringLiteral("en"));
        w.f.settings.setTarget(QStringLiteral("de"));
        // Supported but not installed, so the page has a download to offer. The fixture already
        // has French installed.
        w.f.engine.statuses.insert(QStringLiteral("en>de"), PairStatus::Supported);
        w.f.engine.statuses.insert(QStringLiteral("en>es"), PairStatus::Supported);
        const QDateTime now = w.f.scheduler.wallNow();
        w.f.setEntries({ w.f.record(QStringLiteral("Guten Morgen"), QStringLiteral("Good morning"), now),
            w.f.record(QStringLiteral("Bis morgen"),
                QStringLiteral("See you at the station tomorrow at half past eight"), now.addSecs(-60)) });
        // The section is dereferenced unchecked, so the strings in the data rows must be raw
        // values of DashboardSection.
        w.dashboard.show(*DashboardSection::fromRawValue(section));
        // Lets scheduled updates reach the page before its names are read.
        w.f.scheduler.runPending();
        QStringList read;
        // Goes through children at every depth and doesn't ask whether they are visible.
        for (QWidget* widget : w.dashboard.currentPage()->findChildren<QWidget*>()) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
            const QAccessible::Role role = iface->role();
            // Other roles leave kind empty and are passed over.
            const QString kind = role == QAccessible::Button ? QStringLiteral("button")
                : role == QAccessible::RadioButton           ? QStringLiteral("radio")
                : role == QAccessible::CheckBox              ? QStringLiteral("check box")
                : role == QAccessible::StaticText            ? QStringLiteral("label")
                                                             : QString();
            if (!kind.isEmpty())
                read << QStringLiteral("%1 %2 / %3")
                            .arg(kind, iface->text(QAccessible::Name), iface->text(QAccessible::Description));
        }
        // On failure the message lists everything that was read, which shows how the name differs.
        QVERIFY2(read.contains(element), qPrintable(read.join(u'\n')));
        // The Languages page's Download buttons are told apart by their pairs, Home's Copy buttons by their records.
        if (section == QLatin1String("languages"))
            QCOMPARE(read.filter(QRegularExpression(QStringLiteral("^button Download / "))), QStringList());
        // Matches a button called just "Copy", which several records would share; "button Copy:
        // Good morning / " doesn't match because of the colon.
        if (section == QLatin1String("overview"))
            QCOMPARE(read.filter(QRegularExpression(QStringLiteral("^button Copy / "))), QStringList());
    }

    void badges()
    {
        Window w;
        w.dashboard.show();
        // An empty string means no badge: there are no records, no app is switched off and nothing
        // calls for attention in Settings.
        QCOMPARE(w.dashboard.badge(DashboardSection::History), QString());
        QCOMPARE(w.dashboard.badge(DashboardSection::Apps), QString());
        QCOMPARE(w.dashboard.badge(DashboardSection::Settings), QString());
        w.f.setEntries(
            { w.f.record("a", "b", QDateTime::currentDateTime()), w.f.record("c", "d", QDateTime::currentDateTime()) });
        // Each badge is read right after the change, without running the scheduler, so it has to
        // reflect the models at that moment.
        QCOMPARE(w.dashboard.badge(DashboardSection::History), QStringLiteral("2"));
        w.f.rules.set("org.gnome.gedit", false);
        w.f.rules.set("org.kde.kate", false);
        w.f.rules.set("org.gnome.Epiphany", false);
        // Counts the apps switched off, here the three just set.
        QCOMPARE(w.dashboard.badge(DashboardSection::Apps), QStringLiteral("3 off"));
        // Losing the trusted state marks Settings with "!", and getting it back must clear the
        // mark.
        w.f.state.setTrusted(false);
        QCOMPARE(w.dashboard.badge(DashboardSection::Settings), QStringLiteral("!"));
        w.f.state.setTrusted(true);
        QCOMPARE(w.dashboard.badge(DashboardSection::Settings), QString());
    }
};

QTEST_MAIN(TestDashboardWindow)
#include "test_dashboardwindow.moc"
