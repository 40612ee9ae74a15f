#include "bubble/cardlayout.h"

#include <QTest>

using namespace brevanto;

namespace {
// A label that is `width` wide on one line and wraps into lines of 20 when narrower.
std::function<QSizeF(double)> fixedText(double width, double lineHeight = 20)
{
    return [width, lineHeight](double limit) {
        if (width <= limit)
            return QSizeF(width, lineHeight);
        const int lines = int(std::ceil(width / limit));
        return QSizeF(limit, lines * lineHeight);
    };
}
} // namespace

class TestCardLayout : public QObject {
    Q_OBJECT
private slots:
    void layout_data()
    {
        QTest::addColumn<bool>("text");
        QTest::addColumn<double>("textWidth");
        QTest::addColumn<bool>("caption");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<double>("tabWidth");
        QTest::addColumn<QSizeF>("row");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QRectF>("rowFrame");
        QTest::addColumn<QRectF>("textFrame");
        QTest::addColumn<QRectF>("captionFrame");
        QTest::addColumn<QRectF>("tabFrame");

        // Selection bar: compact, row plus 12 each way, 6 from the left and bottom.
        QTest::newRow("selection bar") << false << 0.0 << false << false << 0.0 << QSizeF(150.5, 30)
                                       << QSizeF(151 + 2 + 12, 42) << QRectF(6, 6, 150.5, 30) << QRectF() << QRectF()
                                       << QRectF();
        // Caption-only note: not compact; 14 left and right, 12 above and below.
        QTest::newRow("caption note") << false << 0.0 << true << false << 0.0 << QSizeF()
                                      << QSizeF(100 + 2 + 28, 15 + 24) << QRectF() << QRectF()
                                      << QRectF(14, 12, 102, 15) << QRectF();
        // Short text: held at the 180 minimum; row 10 below the text.
        QTest::newRow("text card") << true << 50.0 << false << false << 0.0 << QSizeF(90, 30)
                                   << QSizeF(182 + 28, 12 + 20 + 10 + 30 + 12) << QRectF(14, 12 + 20 + 10, 90, 30)
                                   << QRectF(14, 12, 182, 20) << QRectF() << QRectF();
        // Long text: width limited to 420 (+2), wraps at the content width.
        QTest::newRow("long text") << true << 1000.0 << true << false << 0.0 << QSizeF()
                                   << QSizeF(422 + 28, 12 + 15 + 3 + 60 + 12) << QRectF() << QRectF(14, 30, 422, 60)
                                   << QRectF(14, 12, 422, 15) << QRectF();
        // Loading without text, caption or tabs counts as compact: at least 300 (+2), 58 high.
        QTest::newRow("loading") << false << 0.0 << false << true << 0.0 << QSizeF() << QSizeF(302 + 12, 58 + 12)
                                 << QRectF() << QRectF(6, 6, 302, 58) << QRectF() << QRectF();
        QTest::newRow("loading with text")
            << true << 40.0 << false << true << 0.0 << QSizeF() << QSizeF(302 + 28, 58 + 24) << QRectF()
            << QRectF(14, 12, 302, 58) << QRectF() << QRectF();
        // Tabs, caption and text: tab row 4 left of the content, 8 above the caption, text 3 below it.
        QTest::newRow("tabs") << true << 50.0 << true << false << 200.0 << QSizeF()
                              << QSizeF(202 + 28, 12 + 26 + 8 + 15 + 3 + 20 + 12) << QRectF()
                              << QRectF(14, 12 + 26 + 8 + 15 + 3, 202, 20) << QRectF(14, 12 + 26 + 8, 202, 15)
                              << QRectF(10, 12, 200, 26);
        // A tab row wider than 420 sets the limit; a button row wider still widens the card to hold it.
        QTest::newRow("wide tabs") << false << 0.0 << false << false << 500.0 << QSizeF(600, 30)
                                   << QSizeF(602 + 28, 12 + 26 + 10 + 30 + 12) << QRectF(14, 12 + 26 + 10, 600, 30)
                                   << QRectF() << QRectF() << QRectF(10, 12, 500, 26);
        // A long text over a button row wider than 420: the card holds the row, the text wraps at its width.
        QTest::newRow("wide row") << true << 1000.0 << false << false << 0.0 << QSizeF(470, 30)
                                  << QSizeF(472 + 28, 12 + 60 + 10 + 30 + 12) << QRectF(14, 12 + 60 + 10, 470, 30)
                                  << QRectF(14, 12, 472, 60) << QRectF() << QRectF();
    }

    void layout()
    {
        QFETCH(bool, text);
        QFETCH(double, textWidth);
        QFETCH(bool, caption);
        QFETCH(bool, loading);
        QFETCH(double, tabWidth);
        QFETCH(QSizeF, row);
        CardMeasure m;
        m.hasText = text;
        m.textSize = fixedText(textWidth);
        m.hasCaption = caption;
        m.captionSize = [](double limit) { return QSizeF(std::min(100.0, limit), 15); };
        m.loading = loading;
        m.hasTabs = tabWidth > 0;
        m.tabRowWidth = tabWidth;
        m.hasRow = !row.isEmpty();
        m.rowSize = row;
        const CardGeometry g = CardLayout::layout(m);
        QTEST(g.size, "size");
        QTEST(g.buttonRow, "rowFrame");
        QTEST(g.text, "textFrame");
        QTEST(g.caption, "captionFrame");
        QTEST(g.tabRow, "tabFrame");
    }

    void place_data()
    {
        QTest::addColumn<QRectF>("anchor");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QPointF>("origin");
        const QSizeF card(200, 80);
        // Screen 0: 0..1000 x 0..800, available from y 30 (a top panel). Screen 1 to its right, 1000..2000.
        QTest::newRow("above the line") << QRectF(300, 400, 100, 20) << card << QPointF(296, 400 - 8 - 80);
        QTest::newRow("no room above: below") << QRectF(300, 60, 100, 20) << card << QPointF(296, 88);
        QTest::newRow("exactly fits above") << QRectF(300, 30 + 80 + 8, 100, 20) << card << QPointF(296, 30);
        QTest::newRow("a pixel short above: below")
            << QRectF(300, 30 + 80 + 7, 100, 20) << card << QPointF(296, 117 + 20 + 8);
        QTest::newRow("fits neither: held above bottom")
            << QRectF(300, 60, 100, 730) << card << QPointF(296, 800 - 4 - 80);
        QTest::newRow("left edge") << QRectF(1, 400, 10, 20) << card << QPointF(4, 312);
        QTest::newRow("right edge") << QRectF(950, 400, 10, 20) << card << QPointF(1000 - 200 - 4, 312);
        QTest::newRow("wider than screen keeps right margin")
            << QRectF(100, 400, 10, 20) << QSizeF(1200, 80) << QPointF(1000 - 1200 - 4, 312);
        QTest::newRow("second screen") << QRectF(1500, 400, 10, 20) << card << QPointF(1496, 312);
        QTest::newRow("second screen top (no top panel)") << QRectF(1500, 50, 10, 20) << card << QPointF(1496, 78);
        QTest::newRow("caret of zero width on second screen") << QRectF(1500, 400, 0, 20) << card << QPointF(1496, 312);
        QTest::newRow("on no screen: main screen") << QRectF(5000, 400, 10, 20) << card << QPointF(1000 - 200 - 4, 312);
    }

    void place()
    {
        QFETCH(QRectF, anchor);
        QFETCH(QSizeF, size);
        QFETCH(QPointF, origin);
        const QList<ScreenArea> screens { { QRectF(0, 0, 1000, 800), QRectF(0, 30, 1000, 770) },
            { QRectF(1000, 0, 1000, 800), QRectF(1000, 0, 1000, 800) } };
        const QRectF f = CardLayout::place(anchor, size, screens, 0);
        QCOMPARE(f.topLeft(), origin);
        QCOMPARE(f.size(), size);
    }

    void placeWithoutScreens()
    {
        const QRectF f = CardLayout::place(QRectF(100, 100, 10, 10), QSizeF(50, 20), {}, 0);
        QCOMPARE(f, QRectF(96, 72, 50, 20));
    }

    void cutText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString a600(600, QLatin1Char('a'));
        QTest::newRow("600 whole") << a600 << a600;
        QTest::newRow("601 cut") << a600 + QStringLiteral("b") << a600 + QStringLiteral("…");
        // A flag is two code points and four UTF-16 units but one character.
        const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
        QString flags;
        for (int i = 0; i < 601; ++i)
            flags += flag;
        QTest::newRow("graphemes") << flags << flags.left(600 * 4) + QStringLiteral("…");
    }

    void cutText()
    {
        QFETCH(QString, text);
        QTEST(CardLayout::cutText(text), "expected");
    }
};

QTEST_GUILESS_MAIN(TestCardLayout)
#include "test_cardlayout.moc"
