#include "bubble/theme.h"
#include "dashboard/dashboardwindowcontroller.h"
#include "dashboard/homepage.h"
#include "dashboardfixture.h"
#include "platform/linux/appearance_portal.h"

#include <QApplication>
#include <QtTest>

using namespace brevanto;

// Home, History and Apps drawn offscreen in both looks: the paper behind the page, the cards and rows on it,
// the text readable against them, and on Home the orange banner of a pair this computer can't translate.
class TestPageRenders : public QObject {
    Q_OBJECT

    // The palette the application sets for each look.
    static void usePalette(bool dark) { QApplication::setPalette(PortalAppearance::palette(dark)); }

    static bool near(QColor a, QColor b, int tolerance = 6)
    {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
            && std::abs(a.blue() - b.blue()) <= tolerance;
    }

    // The share of the image's pixels that match a test, in percent.
    template<typename Test> static double share(const QImage& image, const QRect& area, Test test)
    {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += test(image.pixelColor(x, y)) ? 1 : 0;
        return 100.0 * n / (area.width() * area.height());
    }

private slots:
    void cleanup() { usePalette(false); }

    void pagesOnPaper_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<bool>("dark");
        for (const char* section : { "overview", "history", "apps" }) {
            QTest::addRow("%s light", section) << QString::fromLatin1(section) << false;
            QTest::addRow("%s dark", section) << QString::fromLatin1(section) << true;
        }
    }
    void pagesOnPaper()
    {
        QFETCH(QString, section);
        QFETCH(bool, dark);
        usePalette(dark);
        test::DashboardFixture f;
        f.addDesktopFile(QStringLiteral("org.gnome.gedit"), QStringLiteral("Text Editor"));
        f.addDesktopFile(QStringLiteral("org.kde.kate"), QStringLiteral("Kate"));
        const QDateTime now = f.scheduler.wallNow();
        f.setEntries({ f.record("Guten Morgen", "Good morning", now),
            f.record("Vielen Dank", "Thank you", now.addSecs(-60), QStringLiteral("org.kde.kate")),
            f.record("Bis bald", "See you soon", now.addDays(-1)) });
        f.rules.set(QStringLiteral("org.kde.kate"), false);
        // English to German: a pair this computer can't translate (the engine double knows only en>fr).
        f.settings.setSource(QStringLiteral("en"));
        f.settings.setTarget(QStringLiteral("de"));

        // The page in the dashboard window, at the window's first size.
        DashboardWindowController window({ .defaults = f.defaults,
            .setSection = [&f](DashboardSection s) { f.state.setDashboardSection(s); },
            .section = [&f] { return f.state.dashboardSection(); },
            .reduceMotion = {},
            .pages = &f.services });
        window.show(*DashboardSection::fromRawValue(section));
        // The pair's status answers on the loop; the layouts settle on posted events.
        for (int i = 0; i < 3; ++i) {
            f.scheduler.runPending();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        QWidget* page = window.currentPage();
        const QImage image = page->grab().toImage();
        QVERIFY(!image.isNull());

        const QColor paper = dark ? QColor(0x1C, 0x1C, 0x1E) : QColor(0xF9, 0xF9, 0xFB);
        QCOMPARE(Theme::paper(dark), paper);
        const QRect whole = image.rect();
        // The page stands on the paper: its corners (left of the scroll bar) and much of its surface.
        for (const QPoint corner : { QPoint(3, 3), QPoint(3, whole.bottom() - 3), QPoint(whole.right() - 40, 3) })
            QVERIFY2(near(image.pixelColor(corner), paper),
                qPrintable(image.pixelColor(corner).name() + QStringLiteral(" at corner")));
        QVERIFY(share(image, whole, [&](QColor c) { return near(c, paper); }) > 30);
        // Text in the page's ink: dark on light paper, light on dark paper.
        const double ink
            = share(image, whole, [&](QColor c) { return dark ? c.lightnessF() > 0.8 : c.lightnessF() < 0.25; });
        QVERIFY2(ink > 0.1, qPrintable(QString::number(ink)));

        if (section == QLatin1String("overview")) {
            auto* home = qobject_cast<HomePage*>(page);
            QCOMPARE(home->banner(), HomePage::Banner::Unavailable);
            QWidget* banner = page->findChild<QWidget*>(QStringLiteral("banner"));
            QVERIFY(banner && banner->isVisible());
            const QRect area(banner->mapTo(page, QPoint(0, 0)), banner->size());
            // A card on the paper with the orange warning sign in it.
            QVERIFY(share(image, area, [&](QColor c) { return near(c, Theme::card(dark)); }) > 30);
            QVERIFY(share(image, area, [](QColor c) { return near(c, QColor(0xFF, 0x95, 0x00), 24); }) > 0.2);
        }
    }
};

QTEST_MAIN(TestPageRenders)
#include "test_pagerenders.moc"
