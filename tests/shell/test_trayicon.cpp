// The tray's status item: its menu rebuilt without leaving anything behind, its titles, and its icon's colours.
#include "shell/mainmenubar.h"
#include "shell/trayicon.h"
#include "state/texts.h"
#include "ui/menus.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QActionGroup>
#include <QApplication>
#include <QMenuBar>
#include <QPainter>
#include <QStyleOptionMenuItem>
#include <QTest>

#include <cmath>

using namespace brevanto;

Q_DECLARE_METATYPE(std::optional<QColor>)

namespace {

// A menu shaped like the status menu: rows, separators and submenus, one of them nested.
MenuModel menuWithSubmenus()
{
    MenuModel menu;
    for (int i = 0; i < 3; ++i) {
        MenuItem sub;
        sub.title = QStringLiteral("Submenu %1").arg(i);
        sub.opensSubmenu = true;
        for (int j = 0; j < 20; ++j) {
            MenuItem row;
            row.title = QStringLiteral("Row %1").arg(j);
            row.run = [] {};
            // The second submenu is one choice among its rows.
            if (i == 1) {
                row.checked = j == 0;
                row.oneOfSeveral = true;
            }
            sub.submenu << row;
        }
        if (i == 0) {
            MenuItem nested;
            nested.title = QStringLiteral("Nested");
            nested.opensSubmenu = true;
            nested.submenu << sub.submenu.front();
            sub.submenu << nested;
        }
        menu << sub << MenuItem::separator();
    }
    MenuItem quit;
    quit.title = QStringLiteral("Quit");
    menu << quit;
    return menu;
}

int menuCount()
{
    int n = 0;
    for (QWidget* w : QApplication::allWidgets())
        n += qobject_cast<QMenu*>(w) ? 1 : 0;
    return n;
}

QColor pixel(const QIcon& icon, QPoint at)
{
    return icon.pixmap(QSize(18, 16), 1.0).toImage().pixelColor(at);
}

// The contrast ratio of two colours, from 1 (the same) to 21 (black and white).
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The strongest contrast against the panel among the pixels of a column range of the icon drawn on it.
double strongest(const QIcon& icon, const QColor& panel, int fromX, int toX)
{
    QImage shown(18, 16, QImage::Format_ARGB32);
    shown.fill(panel);
    QPainter p(&shown);
    p.drawPixmap(0, 0, icon.pixmap(QSize(18, 16), 1.0));
    p.end();
    double best = 1;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = fromX; x <= toX; ++x)
            best = std::max(best, contrast(shown.pixelColor(x, y), panel));
    return best;
}

} // namespace

class TestTrayIcon : public QObject {
    Q_OBJECT
private slots:
    // Every rebuild replaces the menu's rows and submenus; after a hundred, no more objects are alive than
    // after the first.
    void rebuildingTheMenuLeavesNothingBehind()
    {
        TrayStatusItem item;
        item.install(&menuWithSubmenus);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QMenu* menu = item.trayIcon()->contextMenu();
        QVERIFY(menu);
        const int menus = menuCount();
        const qsizetype actions = menu->findChildren<QAction*>().size();
        QCOMPARE(menu->findChildren<QMenu*>().size(), 4);
        QCOMPARE(menu->findChildren<QActionGroup*>().size(), 1);
        for (int i = 0; i < 100; ++i) {
            item.setLook(true, i % 2 == 0, QStringLiteral("Brevanto"));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QCOMPARE(menuCount(), menus);
        QCOMPARE(menu->findChildren<QMenu*>().size(), 4);
        QCOMPARE(menu->findChildren<QAction*>().size(), actions);
        QCOMPARE(menu->findChildren<QActionGroup*>().size(), 1);
    }

    // Rows that are one choice of several (the theme, the languages) are radio items: drawn with a radio mark,
    // exclusive while the menu is open, and handed to a tray host that draws the menu itself as one group.
    // A switch (Translate While Typing) stays a check item.
    void oneOfSeveralRowsAreRadioItems()
    {
        class ShownMenu final : public QMenu {
        public:
            QStyleOptionMenuItem::CheckType checkType(QAction* action) const
            {
                QStyleOptionMenuItem option;
                initStyleOption(&option, action);
                return option.checkType;
            }
        };
        MenuModel model;
        MenuItem toggle;
        toggle.title = QStringLiteral("Translate While Typing");
        toggle.checked = true;
        toggle.run = [] {};
        model << toggle << MenuItem::separator();
        for (const char* title : { "Light", "Dark", "Match system" }) {
            MenuItem row;
            row.title = QString::fromLatin1(title);
            row.checked = row.title == QLatin1String("Light");
            row.oneOfSeveral = true;
            row.run = [] {};
            model << row;
        }
        ShownMenu menu;
        populateMenu(menu, model);
        const QList<QAction*> rows = menu.actions();
        QCOMPARE(menu.checkType(rows.at(0)), QStyleOptionMenuItem::NonExclusive);
        QVERIFY(!rows.at(0)->actionGroup());
        for (QAction* row : rows.mid(2)) {
            QCOMPARE(menu.checkType(row), QStyleOptionMenuItem::Exclusive);
            QVERIFY(row->actionGroup() && row->actionGroup()->isExclusive());
        }
        QCOMPARE(rows.at(2)->actionGroup(), rows.at(4)->actionGroup());
        rows.at(3)->trigger();
        QVERIFY(!rows.at(2)->isChecked() && rows.at(3)->isChecked());
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(&menu);
        QVERIFY(shown->child(3)->state().checked && !shown->child(2)->state().checked);
    }

    // A title is shown as written: its ampersand is no mnemonic mark (what the menu shows is what assistive
    // technology reads), in the menus and in the menu bar's titles.
    void ampersandsInTitlesAreShown()
    {
        MenuItem row;
        row.title = StateTexts::securityItem;
        row.run = [] {};
        MenuItem help;
        help.title = QStringLiteral("Tips & Help");
        help.opensSubmenu = true;
        help.submenu << row;
        QMenu menu;
        populateMenu(menu, { help });
        QAccessibleInterface* top = QAccessible::queryAccessibleInterface(&menu);
        QCOMPARE(top->child(0)->text(QAccessible::Name), QStringLiteral("Tips & Help"));
        QMenu* sub = menu.actions().constFirst()->menu();
        QCOMPARE(QAccessible::queryAccessibleInterface(sub)->child(0)->text(QAccessible::Name),
            QStringLiteral("Privacy & Security"));

        MainMenuBar bar;
        bar.install({ help });
        QCOMPARE(QAccessible::queryAccessibleInterface(bar.bar())->child(0)->text(QAccessible::Name),
            QStringLiteral("Tips & Help"));
        QVERIFY(QKeySequence::mnemonic(bar.bar()->actions().constFirst()->text()).isEmpty());
    }

    // The caret takes the panel's colour, whatever look the application has: drawn again when the panel's
    // colour changes, and grey (which shows on light and dark panels) when the desktop tells nothing.
    void caretFollowsThePanelNotTheApplication()
    {
        const QPalette before = QApplication::palette();
        FixedPanelColours panel(QColor(0x20, 0x20, 0x20));
        TrayStatusItem item(&panel);
        item.install([] { return MenuModel {}; });
        item.setLook(true, false, QStringLiteral("Brevanto"));
        const QPoint caret(4, 8);
        QCOMPARE(pixel(item.trayIcon()->icon(), caret), QColor(0x20, 0x20, 0x20));

        QPalette dark = before;
        dark.setColor(QPalette::Window, QColor(0x1c, 0x1c, 0x1e));
        dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
        QApplication::setPalette(dark);
        QCoreApplication::processEvents();
        QCOMPARE(pixel(item.trayIcon()->icon(), caret), QColor(0x20, 0x20, 0x20));
        QApplication::setPalette(before);

        panel.set(QColor(0xf0, 0xf0, 0xf0));
        QCOMPARE(pixel(item.trayIcon()->icon(), caret), QColor(0xf0, 0xf0, 0xf0));
        panel.set(std::nullopt);
        QCOMPARE(pixel(item.trayIcon()->icon(), caret), TrayStatusItem::neutralCaret);
    }

    // A panel that publishes no colours may be light or dark whatever the desktop's colour scheme says: the
    // caret and the sparks show on either (at least 3:1 against the panel). The colour a panel told is the
    // caret's alone.
    void theIconShowsOnLightAndDarkPanels_data()
    {
        QTest::addColumn<std::optional<QColor>>("foreground");
        QTest::addColumn<bool>("panelsOwn");
        QTest::newRow("dark scheme, no panel colours") << std::optional<QColor>(QColor(0xF2, 0xF2, 0xF2)) << false;
        QTest::newRow("light scheme, no panel colours") << std::optional<QColor>(QColor(0x2E, 0x2E, 0x30)) << false;
        QTest::newRow("nothing told") << std::optional<QColor>() << false;
    }
    void theIconShowsOnLightAndDarkPanels()
    {
        QFETCH(std::optional<QColor>, foreground);
        QFETCH(bool, panelsOwn);
        FixedPanelColours panel(foreground, panelsOwn);
        TrayStatusItem item(&panel);
        item.install([] { return MenuModel {}; });
        item.setLook(true, false, QStringLiteral("Brevanto"));
        const QIcon icon = item.trayIcon()->icon();
        for (const QColor background :
            { QColor(Qt::white), QColor(0xEE, 0xEE, 0xEE), QColor(0x2B, 0x2B, 0x2B), QColor(Qt::black) }) {
            const double caret = strongest(icon, background, 0, 6);
            const double sparks = strongest(icon, background, 7, 17);
            QVERIFY2(caret >= 3, qPrintable(QStringLiteral("caret %1:1 on %2").arg(caret).arg(background.name())));
            QVERIFY2(sparks >= 3, qPrintable(QStringLiteral("sparks %1:1 on %2").arg(sparks).arg(background.name())));
        }

        // Once the panel tells its colour, the caret is that colour and nothing else: no outline around it.
        panel.set(QColor(0xF2, 0xF2, 0xF2));
        QCOMPARE(pixel(item.trayIcon()->icon(), QPoint(2, 8)).alpha(), 0);
        QCOMPARE(pixel(item.trayIcon()->icon(), QPoint(4, 8)), QColor(0xF2, 0xF2, 0xF2));
    }

    // Inside the large spark the colour is the theme's AI gradient at that point, laid from the bottom left to
    // the top right of both sparks (in the icon's y-up drawing).
    void sparksUseTheAIPalette()
    {
        QPainterPath sparks = TrayStatusItem::spark({ 11.2, 10.4 }, 4.9);
        sparks.addPath(TrayStatusItem::spark({ 14.6, 3.6 }, 2.3));
        const QRectF box = sparks.boundingRect();
        const QPointF from(box.left(), box.bottom()), to(box.right(), box.top());
        const QPointF at(11.5, 16 - 5.5); // the centre of pixel (11, 5), turned back into y-up
        const QPointF d = to - from;
        const double t = QPointF::dotProduct(at - from, d) / QPointF::dotProduct(d, d);
        const QGradientStops stops = Theme::aiStops();
        QVERIFY(stops.size() >= 2);
        QColor expected = stops.back().second;
        for (qsizetype i = 1; i < stops.size(); ++i) {
            if (t <= stops[i].first) {
                const double f = (t - stops[i - 1].first) / (stops[i].first - stops[i - 1].first);
                const QColor a = stops[i - 1].second, b = stops[i].second;
                expected = QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * f),
                    float(a.greenF() + (b.greenF() - a.greenF()) * f), float(a.blueF() + (b.blueF() - a.blueF()) * f));
                break;
            }
        }
        const QColor seen = pixel(TrayStatusItem::menuBarIcon(QColor(Qt::black)), QPoint(11, 5));
        QVERIFY2(qAbs(seen.red() - expected.red()) <= 6 && qAbs(seen.green() - expected.green()) <= 6
                && qAbs(seen.blue() - expected.blue()) <= 6,
            qPrintable(seen.name() + QStringLiteral(" where the theme gives ") + expected.name()));
    }
};

QTEST_MAIN(TestTrayIcon)
#include "test_trayicon.moc"
