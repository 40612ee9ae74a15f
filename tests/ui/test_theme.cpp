#include "core/defaults.h"
#include "settings/keys.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/themestyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace brevanto;

class TestTheme : public QObject {
    Q_OBJECT
private slots:
    void palette_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QColor>("light");
        QTest::addColumn<QColor>("dark");
        QTest::newRow("paper") << int(Theme::Role::Paper) << QColor(0xF9, 0xF9, 0xFB) << QColor(0x1C, 0x1C, 0x1E);
        QTest::newRow("card") << int(Theme::Role::Card) << QColor(0xFF, 0xFF, 0xFF) << QColor(0x2C, 0x2C, 0x2E);
        QTest::newRow("sunken") << int(Theme::Role::Sunken) << QColor(0xEF, 0xEF, 0xF2) << QColor(0x26, 0x26, 0x28);
        QTest::newRow("border") << int(Theme::Role::Border) << QColor(0xE3, 0xE3, 0xE8) << QColor(0x3A, 0x3A, 0x3C);
    }
    void palette()
    {
        QFETCH(int, role);
        QTEST(Theme::color(Theme::Role(role), false), "light");
        QTEST(Theme::color(Theme::Role(role), true), "dark");
    }

    // A role asked for in one variant is that variant's colour whatever the application shows at the moment:
    // a card forced dark in a light application (the bubble's self-test) gets dark colours, accent included.
    void rolesDoNotDependOnTheLookOfTheMoment_data()
    {
        QTest::addColumn<int>("role");
        for (const auto& [name, role] : { std::pair { "paper", Theme::Role::Paper }, { "card", Theme::Role::Card },
                 { "sunken", Theme::Role::Sunken }, { "border", Theme::Role::Border }, { "ink", Theme::Role::Ink },
                 { "muted", Theme::Role::Muted }, { "accent", Theme::Role::Accent },
                 { "accent text", Theme::Role::AccentText } })
            QTest::newRow(name) << int(role);
    }
    void rolesDoNotDependOnTheLookOfTheMoment()
    {
        QFETCH(int, role);
        const auto r = Theme::Role(role);
        Theme::apply(false);
        const QColor darkSeenFromLight = Theme::color(r, true), lightSeenFromLight = Theme::color(r, false);
        Theme::apply(true);
        QCOMPARE(Theme::color(r, true), darkSeenFromLight);
        QCOMPARE(Theme::color(r, false), lightSeenFromLight);
        // The application's palette carries the role where setForeground() looks for it.
        QCOMPARE(QApplication::palette().color(Theme::paletteRole(r)), Theme::color(r, true));
        QVERIFY(Theme::isDark());
        Theme::apply(false);
        QCOMPARE(QApplication::palette().color(Theme::paletteRole(r)), Theme::color(r, false));
        QVERIFY(!Theme::isDark());
    }

    // A label bound to a role takes the new look's colour when the look changes, with nothing done to it.
    void foregroundFollowsTheLook()
    {
        Theme::apply(false);
        QWidget window;
        auto* label = new QLabel(QStringLiteral("text"), &window);
        Theme::setForeground(label, Theme::Role::Muted);
        window.show();
        QCOMPARE(label->palette().color(label->foregroundRole()), Theme::muted(false));
        Theme::apply(true);
        QCoreApplication::processEvents();
        QCOMPARE(label->palette().color(label->foregroundRole()), Theme::muted(true));
        Theme::apply(false);
    }

    // A tint of its own (a status colour) follows the look the same way.
    void tintFollowsTheLook()
    {
        Theme::apply(false);
        QWidget window;
        auto* label = new QLabel(QStringLiteral("text"), &window);
        Theme::setForeground(label, [](bool dark) { return dark ? QColor(Qt::yellow) : QColor(Qt::blue); });
        window.show();
        QCOMPARE(label->palette().color(label->foregroundRole()), QColor(Qt::blue));
        Theme::apply(true);
        QCoreApplication::processEvents();
        QCOMPARE(label->palette().color(label->foregroundRole()), QColor(Qt::yellow));
        Theme::apply(false);
    }

    // Every colour the windows draw text in reads at 4.5:1 on each surface it sits on, in either look: the
    // text roles on paper, cards and sunken areas, and the status colours (the guide's, the dashboard's, the
    // download window's and the sign-in window's) as text, through textColor().
    void textColoursRead_data()
    {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("surface");
        const struct {
            const char* name;
            std::uint32_t light, dark;
        } statuses[] = { { "green", 0x34C759, 0x30D158 }, { "dashboard green", 0x34C759, 0x34C759 },
            { "download green", 0x2E9E46, 0x2E9E46 }, { "orange", 0xFF9500, 0xFF9F0A }, { "red", 0xFF3B30, 0xFF453A },
            { "dashboard red", 0xFF3B30, 0xFF3B30 }, { "sign-in red", 0xFF0000, 0xFF0000 } };
        for (const bool dark : { false, true }) {
            const char* look = dark ? "dark" : "light";
            for (const auto& [surfaceName, surface] : { std::pair { "paper", Theme::paper(dark) },
                     { "card", Theme::card(dark) }, { "sunken", Theme::sunken(dark) } }) {
                for (const auto& [roleName, role] : { std::pair { "ink", Theme::Role::Ink },
                         { "muted", Theme::Role::Muted }, { "accent text", Theme::Role::AccentText } })
                    QTest::addRow("%s on %s, %s", roleName, surfaceName, look) << Theme::color(role, dark) << surface;
                for (const auto& status : statuses)
                    QTest::addRow("%s on %s, %s", status.name, surfaceName, look)
                        << Theme::textColor(Theme::hex(dark ? status.dark : status.light), dark) << surface;
            }
        }
    }
    void textColoursRead()
    {
        QFETCH(QColor, text);
        QFETCH(QColor, surface);
        const double ratio = Theme::contrast(text, surface);
        QVERIFY2(ratio >= Theme::textContrast, qPrintable(QString::number(ratio, 'f', 2)));
    }

    // A status colour as text keeps its hue: darker in the light look, lighter in the dark one, and unchanged
    // where it reads already.
    void textColourKeepsTheHue_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("changes");
        QTest::newRow("green, light") << Theme::hex(0x34C759) << false << true;
        QTest::newRow("orange, light") << Theme::hex(0xFF9500) << false << true;
        QTest::newRow("red, dark") << Theme::hex(0xFF453A) << true << true;
        QTest::newRow("green, dark") << Theme::hex(0x30D158) << true << false;
        QTest::newRow("accent text, light") << Theme::accentText(false) << false << false;
    }
    void textColourKeepsTheHue()
    {
        QFETCH(QColor, colour);
        QFETCH(bool, dark);
        QFETCH(bool, changes);
        const QColor text = Theme::textColor(colour, dark);
        QCOMPARE(text != colour, changes);
        QVERIFY2(std::abs(text.hslHueF() - colour.hslHueF()) < 2.0 / 360, qPrintable(text.name()));
        if (changes)
            QCOMPARE(text.lightnessF() > colour.lightnessF(), dark);
        // No darker or lighter than it must be: on the surface where it reads least it reads just enough.
        const double least = std::min({ Theme::contrast(text, Theme::paper(dark)),
            Theme::contrast(text, Theme::card(dark)), Theme::contrast(text, Theme::sunken(dark)) });
        QVERIFY2(least < Theme::textContrast + 0.2 || !changes, qPrintable(QString::number(least)));
    }

    // Check boxes stand out from the card they sit on in both looks: an edge that reads when off, the accent
    // when on. Fusion's own edge, the window colour darkened, all but vanishes on a dark card.
    void checkBoxesReadOnCards_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void checkBoxesReadOnCards()
    {
        QFETCH(bool, dark);
        Theme::apply(dark);
        QWidget card;
        card.setAutoFillBackground(true);
        card.setBackgroundRole(QPalette::Base);
        auto* layout = new QVBoxLayout(&card);
        auto* off = new QCheckBox(&card);
        auto* on = new QCheckBox(&card);
        on->setChecked(true);
        layout->addWidget(off);
        layout->addWidget(on);
        card.show();
        const QImage image = card.grab().toImage();
        const QColor fill = Theme::card(dark);
        const auto box = [&](QCheckBox* b) {
            QStyleOptionButton option;
            option.initFrom(b);
            const QRect r = b->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, b);
            return r.translated(b->pos());
        };
        // The strongest contrast inside the off box's square, against the card.
        float edge = 0;
        const QRect offBox = box(off);
        for (int y = offBox.top(); y <= offBox.bottom(); ++y)
            for (int x = offBox.left(); x <= offBox.right(); ++x)
                edge = std::max(edge, std::abs(image.pixelColor(x, y).lightnessF() - fill.lightnessF()));
        QVERIFY2(edge > 0.25f, qPrintable(QString::number(edge)));
        QCOMPARE(image.pixelColor(box(on).topLeft() + QPoint(box(on).width() / 2, 2)), Theme::accent(dark));
        Theme::apply(false);
    }

    // A button's one-colour icon takes its label's colour: white on a main button, the ink on the others.
    void buttonIconsTakeTheLabelsColour_data()
    {
        QTest::addColumn<bool>("primary");
        QTest::addColumn<bool>("dark");
        QTest::newRow("main, light") << true << false;
        QTest::newRow("main, dark") << true << true;
        QTest::newRow("other, light") << false << false;
        QTest::newRow("other, dark") << false << true;
    }
    void buttonIconsTakeTheLabelsColour()
    {
        QFETCH(bool, primary);
        QFETCH(bool, dark);
        Theme::apply(dark);
        QPushButton button;
        button.setIcon(ui::Icons::icon(QStringLiteral("checkmark")));
        if (primary)
            Theme::primaryAction(&button);
        else
            Theme::secondaryAction(&button);
        button.resize(button.sizeHint());
        const QImage image = button.grab().toImage();
        const QColor label = primary ? QColor(Qt::white) : Theme::ink(dark);
        // The button has no text: what is drawn in the label's colour is the icon.
        int marked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                const auto near = [&c](const QColor& d) {
                    return std::abs(c.red() - d.red()) + std::abs(c.green() - d.green()) + std::abs(c.blue() - d.blue())
                        <= 12;
                };
                marked += near(label) ? 1 : 0;
            }
        QVERIFY2(marked > 6, qPrintable(QString::number(marked)));
        Theme::apply(false);
    }

    // Brevanto's icon: the rounded tile drawn at every size a window or panel asks for, clear in its corners.
    // A message box's buttons (the About box's OK) carry their words alone, even on a desktop that gives dialog
    // buttons icons.
    void dialogButtonsCarryNoIcon()
    {
        class IconsOnDialogButtons final : public QProxyStyle {
        public:
            using QProxyStyle::QProxyStyle;
            int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override
            {
                return hint == SH_DialogButtonBox_ButtonsHaveIcons
                    ? 1
                    : QProxyStyle::styleHint(hint, option, widget, returned);
            }
        };
        ThemeStyle style;
        style.setBaseStyle(new IconsOnDialogButtons(QStyleFactory::create(QStringLiteral("Fusion"))));
        QCOMPARE(style.styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons), 0);
    }

    void appIconAtEverySize()
    {
        const QIcon icon = ui::Icons::appIcon();
        for (const int px : { 16, 22, 24, 32, 48, 64, 128, 256 }) {
            const QImage image = icon.pixmap(QSize(px, px), 1.0).toImage();
            QCOMPARE(image.size(), QSize(px, px));
            QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
            QCOMPARE(image.pixelColor(px / 2, px / 2).alpha(), 255);
        }
    }

    void inkSuitsVariant()
    {
        QVERIFY(Theme::ink(true).lightnessF() > 0.5);
        QVERIFY(Theme::ink(false).lightnessF() < 0.5);
    }

    void hexIgnoresHighBits()
    {
        QCOMPARE(Theme::hex(0xAB4F8CFF), Theme::hex(0x4F8CFF));
        QCOMPARE(Theme::hex(0x4F8CFF), QColor(0x4F, 0x8C, 0xFF));
        QCOMPARE(Theme::hex(0x4F8CFF).alpha(), 255);
    }

    void gradients()
    {
        const QRectF r(10, 20, 100, 50);
        const auto ai = Theme::ai(r);
        QCOMPARE(ai.start(), QPointF(10, 45));
        QCOMPARE(ai.finalStop(), QPointF(110, 45));
        QCOMPARE(ai.stops().size(), 4);
        QCOMPARE(ai.stops().last().second, QColor(0xFF, 0x9F, 0x43));
        const auto diag = Theme::aiDiagonal(r);
        QCOMPARE(diag.start(), r.bottomLeft());
        QCOMPARE(diag.finalStop(), r.topRight());
    }

    void glass_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("consent");
        QTest::newRow("absent") << QVariant() << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("string is not a Boolean") << QVariant(QStringLiteral("false")) << true;
        QTest::newRow("number is not a Boolean") << QVariant(qlonglong(0)) << true;
    }
    void glass()
    {
        QFETCH(QVariant, stored);
        QTemporaryDir dir;
        Defaults defaults(dir.path(), QStringLiteral("test"));
        if (stored.isValid())
            defaults.set(Keys::useGlass, stored);
        QTEST(Theme::glassConsent(defaults), "consent");
    }

    void pointingHandFollowsEnabled()
    {
        QPushButton button;
        Theme::primaryAction(&button);
        QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
        button.setEnabled(false);
        QCOMPARE(button.cursor().shape(), Qt::ArrowCursor);
        button.setEnabled(true);
        QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
    }

    // A widget that already has children (its label, its layout) still gets the card drawn under them, and
    // a second call changes the radius of the one card rather than touching a child.
    void paperCardOnAWidgetWithChildren()
    {
        QWidget widget;
        widget.resize(100, 60);
        auto* label = new QLabel(QStringLiteral("text"), &widget);
        label->move(40, 40);
        Theme::paperCard(&widget, 16);
        Theme::paperCard(&widget, 2);
        QCOMPARE(label->text(), QStringLiteral("text"));
        const QImage image = widget.grab().toImage();
        QCOMPARE(image.pixelColor(50, 20), Theme::card(Theme::isDark()));
        // Radius 2: the corner is filled (16 would leave it clear).
        QVERIFY(image.pixelColor(2, 2) != widget.palette().color(QPalette::Window));
    }

    void paperCardDefaultRadius()
    {
        // Radius 16 by default: the corner pixel stays clear, the border lies inside, the middle is `card`.
        QImage img(100, 60, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            Theme::paintPaperCard(p, QRectF(0, 0, 100, 60), true);
        }
        QCOMPARE(img.pixelColor(1, 1).alpha(), 0);
        QCOMPARE(img.pixelColor(50, 30), Theme::card(true));
        const QColor edge = img.pixelColor(50, 0);
        QVERIFY(edge.alpha() == 255 && edge != Theme::card(true));
        QImage small(100, 60, QImage::Format_ARGB32_Premultiplied);
        small.fill(Qt::transparent);
        {
            QPainter p(&small);
            Theme::paintPaperCard(p, QRectF(0, 0, 100, 60), true, 2);
        }
        QVERIFY(small.pixelColor(1, 1).alpha() > 0);
    }
};

QTEST_MAIN(TestTheme)
#include "test_theme.moc"
