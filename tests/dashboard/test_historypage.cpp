/*
 * Exercises the history page against a fixture that stands in for its services: a test puts
 * records into the history, builds the page on `f.services`, acts on it by calls, keys or its
 * accessibility tree, and reads the outcome from the page or from what the fixture collected, such
 * as clipboard writes and confirmations. Dates come from the scheduler's `wallNow()` and the tests
 * move its time on with `advance()`, so the short-lived "Copied" state is checked without real
 * waiting. The kind on show is read from a stored preference when the page is built, so a test
 * that presets it must do so first.
 */
#include "dashboard/historypage.h"
#include "dashboardfixture.h"
#include "settings/keys.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace brevanto;
using namespace std::chrono_literals;
using View = HistoryPage::View;

class TestHistoryPage : public QObject {
    Q_OBJECT

    static void trigger(QMenu* menu, const QString& title)
    {
        // Picks the action by its visible text, so renaming a menu entry breaks the tests that use
        // it. If no action bears the title nothing is triggered, and it is the checks after the
        // call that fail.
        for (QAction* a : menu->actions())
            if (a->text() == title)
                a->trigger();
        // The menu is done with once its action has run. Each use asks `contextMenu()` for a new
        // one, so none is reused after this.
        delete menu;
    }

private slots:
    void daySectionsNewestFirst()
    {
        test::DashboardFixture f;
        const QDate today = f.scheduler.wallNow().date();
        // The first two records are only two minutes apart, 23:59 and 00:01, yet belong to
        // different sections: the split is by calendar date, not by the time elapsed.
        f.setEntries({ f.record("b", "today", QDateTime(today, QTime(0, 1))),
            f.record("a", "yesterday", QDateTime(today.addDays(-1), QTime(23, 59))),
            f.record("c", "earlier", QDateTime(today.addDays(-2), QTime(12, 0))) });
        HistoryPage page(f.services);
        QCOMPARE(page.view(), View::List);
        const QStringList titles = page.dayTitles();
        QCOMPARE(titles.size(), 3);
        QCOMPARE(titles[0], QStringLiteral("Today"));
        QCOMPARE(titles[1], QStringLiteral("Yesterday"));
        const QDate twoDaysAgo = today.addDays(-2);
        // The third title is a date written for the locale, whose order of parts varies. So the
        // test looks for the day and month names inside it instead of comparing the whole text,
        // and checks that the year is left out.
        QVERIFY(titles[2].contains(QLocale().dayName(twoDaysAgo.dayOfWeek())));
        QVERIFY(titles[2].contains(QLocale().monthName(twoDaysAgo.month())));
        QVERIFY(!titles[2].contains(QString::number(twoDaysAgo.year())));
        QCOMPARE(page.subtitle(), QStringLiteral("3 translations"));
    }

    void searchKindAndEmptyViews()
    {
        test::DashboardFixture f;
        f.addDesktopFile("com.slack.Slack", "Slack");
        HistoryPage page(f.services);
        QCOMPARE(page.view(), View::Empty);
        QCOMPARE(page.emptyTitle(), QStringLiteral("No translations yet"));
        QCOMPARE(page.subtitle(), QStringLiteral("0 translations"));
        QVERIFY(!page.clearButton()->isEnabled());

        const QDateTime now = f.scheduler.wallNow();
        // Three records but two kinds: the rewrite is not counted among the translations, so the
        // subtitle below says 2. The page is already built here and must follow the change of
        // history by itself.
        f.setEntries({ f.record("Hello", "Bonjour", now, "com.slack.Slack"), f.record("cat", "chat", now),
            f.record("draft", "better draft", now, "x", HistoryEntry::Mode::Rewrite) });
        QCOMPARE(page.subtitle(), QStringLiteral("2 translations"));
        page.setSearch("slack"); // the application's name, in lower case
        QCOMPARE(page.days().size(), 1);
        QCOMPARE(page.days()[0].items.size(), 1);
        QCOMPARE(page.subtitle(), QStringLiteral("2 translations")); // counts the whole kind
        page.setSearch("zebra");
        // A search without matches is told apart from a kind without records: this view quotes the
        // search, while Empty says that there is nothing yet.
        QCOMPARE(page.view(), View::NoResults);
        QCOMPARE(page.noResultsText(), QStringLiteral("No Results for “zebra”"));
        page.setSearch(QString());
        page.setKind(HistoryKind::Rewrites);
        QCOMPARE(page.subtitle(), QStringLiteral("1 rewrite"));
        // Choosing a kind also stores it, under the same key that the home page's kind buttons
        // write, so the choice carries over between the two pages.
        QCOMPARE(f.defaults.string(Keys::homeRecentKind), std::optional<QString>("rewrites"));
        QVERIFY(page.clearButton()->isEnabled());
    }

    void searchWithoutRecordsOfTheKindShowsNoResults()
    {
        test::DashboardFixture f;
        f.setEntries({ f.record("a", "b", f.scheduler.wallNow()) });
        // Has to come before the page is built, since the page takes its kind from this preference
        // at construction. The only record is a translation, so the rewrites are empty even though
        // the history is not.
        f.defaults.set(Keys::homeRecentKind, QStringLiteral("rewrites"));
        HistoryPage page(f.services);
        QCOMPARE(page.view(), View::Empty);
        QCOMPARE(page.emptyTitle(), QStringLiteral("No rewrites yet"));
        page.setSearch("a");
        // An active search decides the view even when the kind has no records at all. "a" would
        // match the translation's source, but the search stays within the chosen kind.
        QCOMPARE(page.view(), View::NoResults);
    }

    void deleteFollowsTheSelectionOnlyWhenTheRowIsInIt_data()
    {
        // Index of the row whose menu is opened, among four records of which 0, 1 and 2 are
        // selected.
        QTest::addColumn<int>("clicked");
        QTest::addColumn<int>("left");
        // Row 3 is not selected, so Delete takes it alone and leaves the selection be: 4 - 1 = 3.
        QTest::newRow("outside the selection") << 3 << 3;
        // Row 1 is one of the three selected, so Delete takes all three: 4 - 3 = 1.
        QTest::newRow("inside the selection") << 1 << 1;
    }
    void deleteFollowsTheSelectionOnlyWhenTheRowIsInIt()
    {
        QFETCH(int, clicked);
        QFETCH(int, left);
        test::DashboardFixture f;
        QList<HistoryEntry> entries;
        for (int i = 0; i < 4; ++i)
            entries << f.record(QStringLiteral("s%1").arg(i), QStringLiteral("t%1").arg(i), f.scheduler.wallNow());
        f.setEntries(entries);
        HistoryPage page(f.services);
        page.setSelection({ entries[0].id, entries[1].id, entries[2].id });
        // Copying ignores the selection in both cases. With row 1 clicked inside a selection of
        // three, the clipboard gets "t1" alone and not three texts.
        trigger(page.contextMenu(entries[clicked].id, &page), "Copy Translation");
        QCOMPARE(f.clipboard, QStringList { entries[clicked].translation });
        trigger(page.contextMenu(entries[clicked].id, &page), "Copy Original");
        QCOMPARE(f.clipboard.last(), entries[clicked].source);
        trigger(page.contextMenu(entries[clicked].id, &page), "Delete");
        QCOMPARE(f.history.entries().size(), left);
    }

    void deleteKeyDeletesTheSelectionOrNothing()
    {
        test::DashboardFixture f;
        const QDateTime now = f.scheduler.wallNow();
        f.setEntries({ f.record("a", "b", now), f.record("c", "d", now) });
        HistoryPage page(f.services);
        auto* list = page.findChild<QTreeWidget*>("historyList");
        // Nothing is selected yet. The key must not fall back on the current row or on the whole
        // list, so both records stay.
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(f.history.entries().size(), 2);
        // Top-level items are the day sections and their children the records, so this is the
        // second record of today, "c". That is why "a" is the one left at the end.
        list->topLevelItem(0)->child(1)->setSelected(true);
        QCOMPARE(page.selection().size(), 1);
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(f.history.entries().size(), 1);
        QCOMPARE(f.history.entries().first().source, QStringLiteral("a"));
    }

    void clearAsksAndClearsBothKinds()
    {
        test::DashboardFixture f;
        f.setEntries({ f.record("x", "y", f.scheduler.wallNow(), "x", HistoryEntry::Mode::Rewrite) });
        HistoryPage page(f.services); // shows translations: none
        QCOMPARE(page.view(), View::Empty);
        // The button goes by the whole history and not by the kind on show: the view is empty, yet
        // there is a rewrite to clear.
        QVERIFY(page.clearButton()->isEnabled());
        // The fixture answers the confirmation in place of a dialog. A refusal must leave the
        // record alone, and both clicks must have asked, hence the two confirmations counted
        // below.
        f.confirmAnswer = false;
        page.clearButton()->click();
        QCOMPARE(f.history.entries().size(), 1);
        f.confirmAnswer = true;
        page.clearButton()->click();
        QCOMPARE(f.confirmations.size(), 2);
        QCOMPARE(f.confirmations[0].title, QStringLiteral("Clear all translation history?"));
        QCOMPARE(f.confirmations[0].destructiveButton, QStringLiteral("Clear History"));
        QVERIFY(f.history.entries().isEmpty());
        QVERIFY(!page.clearButton()->isEnabled());
    }

    void rowCopyWritesTheResultAndShowsCopied()
    {
        test::DashboardFixture f;
        HistoryEntry e = f.record("source text", "result text", f.scheduler.wallNow(), "x", HistoryEntry::Mode::Typing,
            HistoryEntry::Action::Shown);
        f.setEntries({ e });
        HistoryPage page(f.services);
        page.copyRow(e.id);
        QCOMPARE(f.clipboard, QStringList { "result text" });
        QVERIFY(page.isCopied(e.id));
        // Copying from this page leaves the record's action as it was, Shown, whereas the Copy
        // button on the home page turns it into Copied.
        QCOMPARE(f.history.entries().first().action, HistoryEntry::Action::Shown);
        f.scheduler.advance(1200ms);
        QVERIFY(!page.isCopied(e.id));
        QVERIFY(f.usage.events.empty());
    }

    // The list by keyboard alone: it is named, the focus shows on its first record before anything is selected,
    // Return presses the current row's Copy, Ctrl+C copies the selected record as Copy does, and the menu key,
    // Shift+F10 and the window system's keyboard menu event open the current row's menu at the row.
    void theListByKeyboard()
    {
        Theme::apply(false);
        test::DashboardFixture f;
        const QDateTime now = f.scheduler.wallNow();
        const QList<HistoryEntry> entries { f.record("a", "first", now), f.record("b", "second", now.addSecs(-60)),
            f.record("c", "third", now.addSecs(-120)) };
        f.setEntries(entries);
        HistoryPage page(f.services);
        page.resize(700, 500);
        page.show();
        page.activateWindow();
        // The test needs real focus, and a widget gets that only in an active window, so it waits
        // for activation before it calls `setFocus()`.
        QVERIFY(QTest::qWaitForWindowActive(&page));
        auto* list = page.findChild<QTreeWidget*>("historyList");
        QCOMPARE(QAccessible::queryAccessibleInterface(list)->text(QAccessible::Name), QStringLiteral("History"));

        list->setFocus(Qt::TabFocusReason);
        QTreeWidgetItem* first = list->topLevelItem(0)->child(0);
        // Tab focus makes the first record current, not the section heading above it, and selects
        // nothing. The keys below depend on this split between the current row and the selection.
        QCOMPARE(list->currentItem(), first);
        QVERIFY(page.selection().isEmpty());
        const QRect row = list->visualItemRect(first);
        const QImage ringed = list->viewport()->grab(row).toImage();
        // Qt sets this attribute on the window when focus moves by keyboard. Turning it off while
        // all else stays the same isolates the focus ring: if the two pictures of the row were
        // equal, no ring was drawn. It is then set again for the rest of the test.
        page.setAttribute(Qt::WA_KeyboardFocusChange, false);
        QVERIFY(list->viewport()->grab(row).toImage() != ringed);
        page.setAttribute(Qt::WA_KeyboardFocusChange, true);

        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(f.clipboard, QStringList { "first" });
        QVERIFY(page.isCopied(entries[0].id));
        // Selecting the third record does not move the current row. So Ctrl+C copies "third",
        // while the menus further down still open at the first row.
        page.setSelection({ entries[2].id });
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(f.clipboard.last(), QStringLiteral("third"));
        QVERIFY(page.isCopied(entries[2].id));

        // The menu's expected corner: a fixed offset from the left edge of the first row, at half
        // its height, in screen coordinates as `QMenu::pos()` gives them for a popup.
        const QPoint atRow = list->viewport()->mapToGlobal(QPoint(row.left() + 12 + 8 + 26, row.center().y()));
        const std::function<void()> openers[] = {
            [list] { QTest::keyClick(list, Qt::Key_Menu); },
            [list] { QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier); },
            [list] {
                // The position (1, 1) is deliberately not that of the row. The menu must still
                // open at the row, so for a keyboard event the page has to use the current row and
                // not the event's own point.
                QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(1, 1), list->mapToGlobal(QPoint(1, 1)));
                QCoreApplication::sendEvent(list, &event);
            },
        };
        for (const auto& open : openers) {
            // Each opener returns while its menu is still up, so the menu can be found as the
            // active popup. A menu run by a blocking `exec()` would hang the test here.
            open();
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            QCOMPARE(menu->pos(), atRow);
            QCOMPARE(menu->actions().first()->text(), QStringLiteral("Copy Translation"));
            // The menu has to be gone before the next opener runs, or the next pass could find
            // this one and succeed without a new menu.
            menu->close();
            QCoreApplication::processEvents();
        }
    }

    // The rows are painted, their Copy buttons too: assistive technology still finds every record as a row named
    // by its result, holding a Copy button named by the record, which copies when pressed and then reads
    // "Copied". The rows follow the list when it changes.
    void everyRecordsCopyIsAButtonInItsRow()
    {
        test::DashboardFixture f;
        const QDateTime now = f.scheduler.wallNow();
        const QList<HistoryEntry> entries { f.record("a", "first", now), f.record("b", "second", now.addSecs(-60)),
            f.record("c", "earlier", now.addDays(-1)) };
        f.setEntries(entries);
        HistoryPage page(f.services);
        page.resize(700, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QAccessibleInterface* list
            = QAccessible::queryAccessibleInterface(page.findChild<QTreeWidget*>(QStringLiteral("historyList")));
        // Writes the accessible tree as one line per visible row, with the names of the row's
        // children in brackets. Each row must also be found again at the index it was read from;
        // if not, its line starts with "misplaced: " and the comparison fails.
        const auto rows = [list] {
            QStringList out;
            for (int i = 0; i < list->childCount(); ++i) {
                QAccessibleInterface* row = list->child(i);
                if (row->state().invisible)
                    continue;
                QString line = row->text(QAccessible::Name);
                for (int j = 0; j < row->childCount(); ++j)
                    line += QStringLiteral(" [%1]").arg(row->child(j)->text(QAccessible::Name));
                out << (list->indexOfChild(row) == i ? line : QStringLiteral("misplaced: ") + line);
            }
            return out;
        };
        QCOMPARE(rows(),
            (QStringList {
                "Today", "first [Copy: first]", "second [Copy: second]", "Yesterday", "earlier [Copy: earlier]" }));
        // Indexes count invisible children too, which `rows()` leaves out. "second" is the third
        // visible row but child 3, so one invisible child comes before it.
        QAccessibleInterface* copy = list->child(3)->child(0);
        QCOMPARE(copy->role(), QAccessible::Button);
        QVERIFY(copy->state().focusable);
        QCOMPARE(copy->parent(), list->child(3));
        QVERIFY(list->child(3)->rect().contains(copy->rect()));
        // A hit test on the list yields the direct child, the row, even at the centre of the
        // button; the button is then reached through the row.
        QCOMPARE(list->childAt(copy->rect().center().x(), copy->rect().center().y()), list->child(3));
        copy->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(f.clipboard, QStringList { "second" });
        QCOMPARE(copy->text(QAccessible::Name), QStringLiteral("Copied: second"));
        f.scheduler.advance(1300ms);
        // The same interface object is read before the press, after it and once the time has
        // passed, so the button's name has to be worked out at each call.
        QCOMPARE(copy->text(QAccessible::Name), QStringLiteral("Copy: second"));

        // A record deleted elsewhere: the rows told are the rows shown.
        f.history.deleteEntries({ entries[0].id });
        QCOMPARE(rows(), (QStringList { "Today", "second [Copy: second]", "Yesterday", "earlier [Copy: earlier]" }));
    }

    void metaLine()
    {
        test::DashboardFixture f;
        const QDateTime now = f.scheduler.wallNow();
        const auto rewrite = f.record("a", "b", now, "x", HistoryEntry::Mode::Rewrite, HistoryEntry::Action::Rewritten);
        QCOMPARE(HistoryRowPainter::metaParts(rewrite, f.services).first(), QStringLiteral("Rewritten · Warm"));
        const auto selection
            = f.record("a", "b", now, "x", HistoryEntry::Mode::Selection, HistoryEntry::Action::Replaced);
        const QStringList parts = HistoryRowPainter::metaParts(selection, f.services);
        QCOMPARE(parts.first(), QStringLiteral("English → French"));
        // Parts 1 and 2 are skipped without a check. Selection mode reads "Selected" and the
        // Replaced action "Inserted", so the words shown differ from the enumerators.
        QCOMPARE(parts.mid(3), (QStringList { "Selected", "Inserted" }));
    }
};

QTEST_MAIN(TestHistoryPage)
#include "test_historypage.moc"
