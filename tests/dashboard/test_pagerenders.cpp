#include "dashboard/components.h"
#include "dashboard/dashboardwindowcontroller.h"
#include "dashboard/historypage.h"
#include "dashboard/homepage.h"
#include "dashboard/texts.h"
#include "dashboardfixture.h"
#include "textcontrast.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QApplication>
#include <QPainter>
#include <QScrollArea>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>

using namespace brevanto;

// Home, History and Apps drawn offscreen in both looks: the paper behind the page, the cards and rows on it,
// the text readable against them, and on Home the orange banner of a pair this computer can't translate.
class TestPageRenders : public QObject {
    Q_OBJECT

    // The look the application sets.
    static void usePalette(bool dark) { Theme::apply(dark); }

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
        QVERIFY(share(image, whole, [&](QColor c) { return near(c, paper); }) > 25);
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
            // The hero shows Brevanto's icon.
            QLabel* icon = nullptr;
            for (QLabel* label : page->findChildren<QLabel*>())
                if (!label->pixmap().isNull() && label->size() == QSize(64, 64))
                    icon = label;
            QVERIFY(icon);
            QCOMPARE(icon->pixmap().toImage(), ui::Icons::appIcon().pixmap(64, 64).toImage());
        }
        if (section == QLatin1String("history")) {
            // The rows keep clear of the scroll bar: beside it lies paper, not the row's Copy button.
            auto* tree = page->findChild<QTreeWidget*>();
            QTreeWidgetItem* row = tree->topLevelItem(0)->child(0);
            const QRect item = tree->visualItemRect(row);
            const QPoint nearEdge = tree->viewport()->mapTo(page, QPoint(item.right() - 12, item.center().y()));
            QVERIFY2(near(image.pixelColor(nearEdge), paper), qPrintable(image.pixelColor(nearEdge).name()));
        }
    }

    // The line between two rows of a card starts where the rows' text does: at the padding in rows of text
    // alone, past the icon tile in rows that have one.
    void dividersStartWhereTheTextStarts_data()
    {
        QTest::addColumn<bool>("tiles");
        QTest::newRow("form rows") << false;
        QTest::newRow("rows with tiles") << true;
    }
    void dividersStartWhereTheTextStarts()
    {
        QFETCH(bool, tiles);
        usePalette(true);
        QWidget holder;
        auto* column = new QVBoxLayout(&holder);
        QWidget* card = nullptr;
        QLabel* text = nullptr;
        if (tiles) {
            auto* list = new GroupedList;
            auto* first = new ListRow(
                QStringLiteral("globe"), Theme::accent(true), false, QStringLiteral("One"), QStringLiteral("First"));
            list->addRow(first);
            list->addRow(new ListRow(
                QStringLiteral("globe"), Theme::accent(true), false, QStringLiteral("Two"), QStringLiteral("Second")));
            card = list;
            text = first->findChild<QLabel*>();
        } else {
            auto* form = new FormSection;
            text = form->addRow(QStringLiteral("One"), nullptr);
            form->addRow(QStringLiteral("Two"), nullptr);
            card = form;
        }
        column->addWidget(card);
        holder.resize(480, 240);
        holder.show();
        QCoreApplication::processEvents();
        auto* divider = card->findChild<RowDivider*>();
        QVERIFY(divider);
        const QImage line = divider->grab().toImage();
        int start = -1;
        for (int x = 0; x < line.width() && start < 0; ++x)
            if (near(line.pixelColor(x, 0), Theme::border(true), 2))
                start = x;
        QCOMPARE(start, text->mapTo(divider->parentWidget(), QPoint(0, 0)).x());
    }

    // On a selected row the tags stay readable: white over the accent, as the row's text is.
    void tagsReadOnASelectedRow()
    {
        usePalette(false);
        test::DashboardFixture f;
        const HistoryEntry tagged = f.record(QStringLiteral("Hola"), QStringLiteral("Hello"), f.scheduler.wallNow(),
            QStringLiteral("org.gnome.gedit"), HistoryEntry::Mode::Selection, HistoryEntry::Action::Replaced);
        HistoryEntry plain = tagged;
        plain.mode = HistoryEntry::Mode::Typing;
        plain.action = HistoryEntry::Action::Shown;
        const auto draw = [&f](const HistoryEntry& entry) {
            QImage image(640, HistoryRowPainter::height, QImage::Format_ARGB32);
            image.fill(Theme::accent(false));
            QPainter painter(&image);
            HistoryRowPainter::paint(painter, image.rect(), entry, f.services, false, true);
            return image;
        };
        const QImage withTags = draw(tagged), without = draw(plain);
        // Where the two rows differ, the tags are: light pixels there are the tags' words.
        int light = 0;
        for (int y = 0; y < withTags.height(); ++y)
            for (int x = 0; x < withTags.width(); ++x)
                if (withTags.pixel(x, y) != without.pixel(x, y) && withTags.pixelColor(x, y).lightnessF() > 0.9f)
                    ++light;
        QVERIFY2(light > 20, qPrintable(QString::number(light)));
    }

    // The status lines in a status colour read at 4.5:1 on their card in either look, in the colour's hue, also
    // when the look changed while the page was open.
    void statusTextsRead_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("dark");
        for (const bool dark : { false, true }) {
            const char* look = dark ? "dark" : "light";
            QTest::addRow("access granted, %s", look)
                << QStringLiteral("settings") << QStringLiteral("✓ ") + DashboardTexts::granted << dark;
            QTest::addRow("pair downloaded, %s", look)
                << QStringLiteral("languages") << QStringLiteral("✓ ") + DashboardTexts::downloaded << dark;
        }
    }
    void statusTextsRead()
    {
        QFETCH(QString, section);
        QFETCH(QString, text);
        QFETCH(bool, dark);
        usePalette(!dark);
        test::DashboardFixture f;
        f.state.setTrusted(true);
        f.settings.setNativeLanguage(QStringLiteral("en"));
        f.settings.setTarget(QStringLiteral("es"));
        f.engine.statuses.insert(QStringLiteral("en>es"), PairStatus::Installed);
        DashboardWindowController window({ .defaults = f.defaults,
            .setSection = [&f](DashboardSection s) { f.state.setDashboardSection(s); },
            .section = [&f] { return f.state.dashboardSection(); },
            .reduceMotion = {},
            .pages = &f.services });
        window.show(*DashboardSection::fromRawValue(section));
        for (int i = 0; i < 3; ++i) {
            f.scheduler.runPending();
            QCoreApplication::processEvents();
        }
        usePalette(dark);
        QCoreApplication::processEvents();
        QLabel* shown = nullptr;
        for (QLabel* label : window.currentPage()->findChildren<QLabel*>())
            if (label->text() == text && label->isVisible())
                shown = label;
        QVERIFY(shown);
        for (QWidget* w = shown->parentWidget(); w; w = w->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(w))
                area->ensureWidgetVisible(shown);
        QCoreApplication::processEvents();
        const double contrast = test::drawnTextContrast(shown);
        QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast, 'f', 2)));
        // Still green: the hue of the status.
        const QColor drawn = shown->palette().color(shown->foregroundRole());
        QVERIFY2(std::abs(drawn.hslHue() - QColor(0x34, 0xC7, 0x59).hslHue()) <= 2, qPrintable(drawn.name()));
    }

    // The tags and the rewrite mark of a history row read at 4.5:1 on what they sit on: a tag on its tinted
    // capsule, on the paper and on a selected row's accent, in either look; the rewrite colours along the whole
    // word.
    void tagsAndTheRewriteMarkRead_data()
    {
        QTest::addColumn<QString>("mark");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("dark");
        for (const bool dark : { false, true })
            for (const bool selected : { false, true })
                for (const char* mark : { "Selected", "Inserted", "Copied", "Rewritten" })
                    QTest::addRow("%s%s, %s", mark, selected ? " on a selected row" : "", dark ? "dark" : "light")
                        << QString::fromLatin1(mark) << selected << dark;
    }
    void tagsAndTheRewriteMarkRead()
    {
        QFETCH(QString, mark);
        QFETCH(bool, selected);
        QFETCH(bool, dark);
        usePalette(dark);
        test::DashboardFixture f;
        using Mode = HistoryEntry::Mode;
        using Action = HistoryEntry::Action;
        const auto entry = [&f](Mode mode, Action action) {
            return f.record(QStringLiteral("Hola"), QStringLiteral("Hello"), f.scheduler.wallNow(),
                QStringLiteral("org.gnome.gedit"), mode, action);
        };
        const HistoryEntry plain = entry(Mode::Typing, Action::Shown);
        const HistoryEntry marked = mark == QLatin1String("Selected") ? entry(Mode::Selection, Action::Shown)
            : mark == QLatin1String("Inserted")                       ? entry(Mode::Typing, Action::Replaced)
            : mark == QLatin1String("Copied")                         ? entry(Mode::Typing, Action::Copied)
                                                                      : entry(Mode::Rewrite, Action::Rewritten);
        const auto draw = [&](const HistoryEntry& e) {
            QImage image(640, HistoryRowPainter::height, QImage::Format_ARGB32);
            image.fill(selected ? Theme::accent(dark) : Theme::paper(dark));
            QPainter painter(&image);
            HistoryRowPainter::paint(painter, image.rect(), e, f.services, false, selected);
            return image;
        };
        const QImage image = draw(marked);
        if (mark == QLatin1String("Rewritten")) {
            // The word starts the meta line; each quarter of it reads on its own.
            QFont bold = QApplication::font();
            bold.setPixelSize(11);
            bold.setWeight(QFont::DemiBold);
            const int left = 8 + 26 + 12, width = QFontMetrics(bold).horizontalAdvance(DashboardTexts::rewritten);
            const int top = 5 + 18 + 4 + 17 + 4;
            for (int quarter = 0; quarter < 4; ++quarter) {
                const QRect part(left + quarter * width / 4, top, width / 4, 15);
                const double contrast = test::textContrast(image, part);
                QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("quarter %1: %2").arg(quarter).arg(contrast)));
            }
            return;
        }
        // The tag is where the two rows differ.
        const QImage without = draw(plain);
        QRect tag;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != without.pixel(x, y))
                    tag |= QRect(x, y, 1, 1);
        QVERIFY(!tag.isEmpty());
        const double contrast = test::textContrast(image, tag);
        QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast, 'f', 2)));
    }

    // Home's language menus show their whole choice, "Detect automatically" too.
    void languageMenusShowTheWholeChoice()
    {
        usePalette(false);
        test::DashboardFixture f;
        f.settings.setSource(QStringLiteral("auto"));
        HomePage page(f.services);
        page.resize(760, 900);
        page.show();
        QCoreApplication::processEvents();
        const auto menus = page.findChildren<LanguageMenu*>();
        QVERIFY(!menus.isEmpty());
        bool sawAuto = false;
        for (const LanguageMenu* menu : menus) {
            QFont value = menu->font();
            value.setPixelSize(15);
            value.setWeight(QFont::DemiBold);
            const int needed = QFontMetrics(value).horizontalAdvance(menu->value());
            // The value starts 14 in; the chevron and the right padding take 30 after it.
            QVERIFY2(menu->width() >= 14 + needed + 30, qPrintable(menu->value()));
            sawAuto = sawAuto || menu->value() == QLatin1String("Detect automatically");
        }
        QVERIFY(sawAuto);
    }
};

QTEST_MAIN(TestPageRenders)
#include "test_pagerenders.moc"
