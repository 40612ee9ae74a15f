// The bubble over a real X11 screen: a GTK entry in another process keeps the keyboard while the bubble is
// shown, and a click on the bubble's button still reaches its handler.
#include "bubble/overlaypanel.h"
#include "core/scheduler.h"
#include "platform/linux/windowmove_x11.h"
#include "platform/linux/windowshape_x11.h"
#include "platform/linux/x11connection.h"
#include "platform/motion.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <xcb/shape.h>

#include <cstdlib>
#include <functional>
#include <memory>

using namespace brevanto;
using namespace std::chrono_literals;

namespace {

const char* kEntryScript = R"PY(
import sys, gi
gi.require_version('Gtk', '3.0')
gi.require_version('GdkX11', '3.0')
from gi.repository import Gtk, GLib, GdkX11
win = Gtk.Window(title='entry')
win.move(100, 500)
win.set_default_size(400, 60)
entry = Gtk.Entry()
win.add(entry)
win.show_all()
entry.grab_focus()
def ready():
    print('ready', win.get_window().get_xid(), flush=True)
    return False
GLib.idle_add(ready)
def on_input(source, cond):
    line = sys.stdin.readline()
    if not line:
        Gtk.main_quit()
        return False
    print('focus', int(win.has_toplevel_focus() and entry.is_focus()), flush=True)
    return True
GLib.io_add_watch(sys.stdin, GLib.IO_IN, on_input)
Gtk.main()
)PY";

// The window's input region as the X server has it.
QList<QRect> inputShape(QWidget* window)
{
    QList<QRect> out;
    const X11Connection x;
    if (!x.isOpen())
        return out;
    const std::unique_ptr<xcb_shape_get_rectangles_reply_t, decltype(&std::free)> reply(
        xcb_shape_get_rectangles_reply(
            x.get(), xcb_shape_get_rectangles(x.get(), xcb_window_t(window->winId()), XCB_SHAPE_SK_INPUT), nullptr),
        &std::free);
    if (!reply)
        return out;
    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(reply.get());
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply.get()); ++i)
        out << QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    return out;
}

// Where the window's top-left corner stands on the X server's screen.
QPoint serverPosition(QWidget* window)
{
    const X11Connection x;
    const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> reply(
        xcb_translate_coordinates_reply(
            x.get(), xcb_translate_coordinates(x.get(), xcb_window_t(window->winId()), x.root(), 0, 0), nullptr),
        &std::free);
    return reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-1, -1);
}

// Whether a compositing manager owns the screen's selection for it.
bool compositorRuns()
{
    const X11Connection x;
    const QByteArray selection = "_NET_WM_CM_S" + QByteArray::number(x.screenNumber());
    return x.isOpen() && x.selectionOwner(x.atom(selection.constData())) != XCB_WINDOW_NONE;
}

// One pixel of the screen as it shows (as the compositing manager drew it, when one runs).
QColor screenPixel(const QPoint& at)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
}

// Counts the mouse presses that reach any widget of this process.
class PressCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType())
            ++count;
        return false;
    }
};

QString run(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A click of the real pointer at a point of the screen.
void clickAt(const QPoint& at)
{
    run({ QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
        QStringLiteral("1") });
}

// The last button the card shows, or none.
QAbstractButton* lastButton(const OverlayPanel& panel)
{
    QAbstractButton* button = nullptr;
    for (auto* b : panel.content()->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(panel.window()))
            button = b;
    return button;
}

} // namespace

class TestBubbleFocus : public QObject {
    Q_OBJECT

    QProcess m_gtk;
    QString m_xid;
    QTemporaryDir m_dir;

    bool entryHasFocus()
    {
        m_gtk.readAllStandardOutput();
        m_gtk.write("?\n");
        QString answer;
        const bool ok = QTest::qWaitFor(
            [&] {
                answer += QString::fromUtf8(m_gtk.readAllStandardOutput());
                return answer.contains(QLatin1Char('\n'));
            },
            5000);
        return ok && answer.trimmed() == QStringLiteral("focus 1");
    }

    bool xFocusIsEntryWindow() { return run({ QStringLiteral("getwindowfocus") }) == m_xid; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString script = m_dir.filePath(QStringLiteral("entry.py"));
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kEntryScript);
        f.close();
        m_gtk.start(QStringLiteral("/usr/bin/python3"), { script });
        QVERIFY(m_gtk.waitForStarted(5000));
        QString out;
        QVERIFY(QTest::qWaitFor(
            [&] {
                out += QString::fromUtf8(m_gtk.readAllStandardOutput());
                return out.contains(QLatin1Char('\n'));
            },
            15000));
        const QStringList words = out.trimmed().split(QLatin1Char(' '));
        QCOMPARE(words.value(0), QStringLiteral("ready"));
        m_xid = words.value(1);
        // No window manager on this screen: give the entry's window the keyboard by hand.
        run({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_xid });
        QVERIFY(QTest::qWaitFor([&] { return entryHasFocus(); }, 5000));
    }

    void cleanupTestCase()
    {
        if (m_gtk.state() != QProcess::NotRunning) {
            m_gtk.closeWriteChannel();
            if (!m_gtk.waitForFinished(3000)) {
                m_gtk.kill();
                m_gtk.waitForFinished(3000);
            }
        }
    }

    void entryKeepsFocusAndButtonTakesClick()
    {
        QtScheduler scheduler;
        FixedMotionPreference motion(false);
        OverlayPanel panel(scheduler, &motion);

        int clicks = 0;
        OverlayPanel::Card card;
        card.caption = QStringLiteral("English → Spanish");
        card.text = QStringLiteral("Hola");
        card.actions = { { .title = QStringLiteral("Insert"),
            .symbol = QStringLiteral("text.insert"),
            .isPrimary = true,
            .handler = [&] { ++clicks; } } };
        card.anchor = QRectF(110, 520, 300, 20);
        panel.show(card);
        QVERIFY(QTest::qWaitForWindowExposed(panel.window()));
        QVERIFY(QTest::qWaitFor([&] { return panel.alpha() >= 1.0; }, 3000));
        QTest::qWait(100); // let any focus change the show might cause arrive
        QVERIFY(xFocusIsEntryWindow());
        QVERIFY(entryHasFocus());
        QVERIFY(panel.frame().bottom() < 520); // above the line

        QAbstractButton* button = lastButton(panel);
        QVERIFY(button);
        clickAt(button->mapToGlobal(button->rect().center()));
        QVERIFY(QTest::qWaitFor([&] { return clicks == 1; }, 5000));
        QTest::qWait(100);
        QVERIFY(xFocusIsEntryWindow());
        QVERIFY(entryHasFocus());

        const QString dir = qEnvironmentVariable("BREVANTO_BINARY_DIR") + QStringLiteral("/artifacts");
        QDir().mkpath(dir);
        QVERIFY(panel.window()->grab().save(dir + QStringLiteral("/bubble-xvfb.png")));
    }

    // A card without buttons lets clicks through; the next card, larger and with buttons, takes clicks over
    // all of it, its rightmost button included, whatever the order of the resize and the switch.
    void inputRegionFollowsEveryCard()
    {
        QtScheduler scheduler;
        FixedMotionPreference motion(false);
        OverlayPanel panel(
            scheduler, &motion, OverlayPanel::Paper::Standard, { .setInputRegion = &X11WindowShape::setInputRegion });

        OverlayPanel::Card copied;
        copied.caption = QStringLiteral("Copied ✓");
        copied.anchor = QRectF(110, 520, 300, 20);
        panel.show(copied);
        QVERIFY(QTest::qWaitForWindowExposed(panel.window()));
        QVERIFY(QTest::qWaitFor([&] { return inputShape(panel.window()).isEmpty(); }, 3000));

        int clicks = 0;
        OverlayPanel::Card card;
        card.caption = QStringLiteral("English → Spanish");
        card.text = QStringLiteral("Buenos días, mi amigo. ¿Cómo estás hoy?");
        card.actions = { { .title = QStringLiteral("Insert  Ctrl+Alt+T"),
                             .symbol = QStringLiteral("arrow.down.to.line"),
                             .isPrimary = true,
                             .handler = {} },
            { .title = QStringLiteral("Copy  Ctrl+Alt+C"),
                .symbol = QStringLiteral("doc.on.doc"),
                .handler = [&] { ++clicks; } },
            { .title = QStringLiteral("Rewrite"),
                .symbol = QStringLiteral("wand.and.stars"),
                .isAI = true,
                .handler = {} } };
        card.more = { { .title = QStringLiteral("Turn Off"), .handler = {} } };
        card.anchor = copied.anchor;
        panel.show(card);
        QVERIFY(QTest::qWaitFor([&] { return panel.alpha() >= 1.0; }, 3000));
        const QRect whole(QPoint(0, 0), panel.frame().size());
        QVERIFY(whole.width() > 250 && whole.height() > 80);
        QTRY_COMPARE_WITH_TIMEOUT(inputShape(panel.window()), QList<QRect> { whole }, 3000);

        // Every button, the More button at the row's end included, lies inside the card.
        QAbstractButton* copy = nullptr;
        int buttons = 0;
        for (auto* b : panel.content()->findChildren<QAbstractButton*>()) {
            if (!b->isVisibleTo(panel.window()))
                continue;
            ++buttons;
            QVERIFY(whole.contains(QRect(b->mapTo(panel.window(), QPoint(0, 0)), b->size())));
            if (b->text().startsWith(QLatin1String("Copy")))
                copy = b;
        }
        QCOMPARE(buttons, 4);
        QVERIFY(copy);
        clickAt(copy->mapToGlobal(copy->rect().center()));
        QVERIFY(QTest::qWaitFor([&] { return clicks == 1; }, 5000));
        QVERIFY(entryHasFocus());

        // And back to a card without buttons: clicks pass again.
        panel.show(copied);
        QTRY_VERIFY_WITH_TIMEOUT(inputShape(panel.window()).isEmpty(), 3000);
        panel.hide();
        QVERIFY(QTest::qWaitFor([&] { return !panel.isVisible(); }, 3000));
    }

    // A quiet move reaches the X server while Qt hears nothing of it; once it ends Qt knows where the window
    // stands (also when its own placing then changes nothing on the server, which then sends no event), and
    // follows the window's moves again.
    void quietMoveLeavesQtInStep()
    {
        QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        window.setGeometry(100, 100, 200, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWindow* handle = window.windowHandle();
        QTRY_COMPARE(handle->position(), QPoint(100, 100));

        std::function<void(QPoint)> move = X11WindowMove::startQuietMove(handle);
        QVERIFY(move);
        move(QPoint(150, 130));
        move(QPoint(300, 250));
        QTRY_COMPARE(serverPosition(&window), QPoint(300, 250));
        QTest::qWait(100);
        QCOMPARE(handle->position(), QPoint(100, 100));
        move = {};
        QTRY_COMPARE(handle->position(), QPoint(300, 250));
        QCOMPARE(window.geometry(), QRect(300, 250, 200, 80));
        QCOMPARE(window.mapToGlobal(QPoint(10, 10)), QPoint(310, 260));

        move = X11WindowMove::startQuietMove(handle);
        move(QPoint(320, 270));
        move = {};
        window.move(320, 270);
        QTRY_COMPARE(handle->position(), QPoint(320, 270));
        window.move(50, 60);
        QTRY_COMPARE(handle->position(), QPoint(50, 60));
        QCOMPARE(serverPosition(&window), QPoint(50, 60));
    }

    // With a compositing manager the panel's window carries the shadow around the card: the window is larger
    // than the card, the X server's input region is the card alone, so a click on the shadow reaches the
    // application beneath while the card's button still takes its click. Under a real compositing manager
    // the shadow darkens what lies below the card.
    void shadowInsideTheWindowLetsClicksThrough()
    {
        QtScheduler scheduler;
        FixedMotionPreference motion(false);
        OverlayPanel panel(scheduler, &motion, OverlayPanel::Paper::Standard,
            { .isCompositing = [] { return true; }, .setInputRegion = &X11WindowShape::setInputRegion });
        int clicks = 0;
        OverlayPanel::Card card;
        card.text = QStringLiteral("Hola");
        card.actions = { { .title = QStringLiteral("Insert"),
            .symbol = QStringLiteral("text.insert"),
            .isPrimary = true,
            .handler = [&] { ++clicks; } } };
        card.anchor = QRectF(110, 520, 300, 20);
        panel.show(card);
        QVERIFY(QTest::qWaitForWindowExposed(panel.window()));
        QVERIFY(QTest::qWaitFor([&] { return panel.alpha() >= 1.0; }, 3000));
        const QRect frame = panel.frame();
        QVERIFY(frame.bottom() < 520);
        QCOMPARE(panel.window()->geometry(), frame.adjusted(-48, -48, 48, 48));
        QVERIFY(!panel.shadowWindow()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(
            inputShape(panel.window()), QList<QRect> { QRect(QPoint(48, 48), frame.size()) }, 3000);

        // The shadow below the card lies over the entry: a click there is the entry's.
        const QPoint onShadow(frame.center().x(), frame.bottom() + 12);
        const bool realCompositor = compositorRuns();
        PressCounter presses;
        QApplication::instance()->installEventFilter(&presses);
        clickAt(onShadow);
        QTest::qWait(300);
        QCOMPARE(presses.count, 0);
        QVERIFY(entryHasFocus());
        const QColor withCard = realCompositor ? screenPixel(onShadow) : QColor();

        QAbstractButton* button = lastButton(panel);
        QVERIFY(button);
        clickAt(button->mapToGlobal(button->rect().center()));
        QVERIFY(QTest::qWaitFor([&] { return clicks == 1; }, 5000));

        panel.hide();
        QVERIFY(QTest::qWaitFor([&] { return !panel.isVisible(); }, 3000));
        if (realCompositor) {
            // The compositing manager repaints where the shadow was in its own time.
            QColor without;
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             without = screenPixel(onShadow);
                             return withCard.lightness() + 8 < without.lightness();
                         },
                         3000),
                qPrintable(withCard.name() + QLatin1Char(' ') + without.name()));
        }
    }

    // Xvfb runs no compositing manager: a translucent shadow window would be an opaque black band over the
    // text beneath the card, so it must stay hidden there, and show again once one runs.
    void shadowOnlyWithACompositor()
    {
        QtScheduler scheduler;
        FixedMotionPreference motion(true);
        bool compositing = false;
        OverlayPanel panel(
            scheduler, &motion, OverlayPanel::Paper::Standard, { .isCompositing = [&] { return compositing; } });
        OverlayPanel::Card card;
        card.text = QStringLiteral("Hola");
        card.anchor = QRectF(110, 520, 300, 20);
        panel.show(card);
        QVERIFY(QTest::qWaitForWindowExposed(panel.window()));
        QVERIFY(!panel.shadowWindow()->isVisible());
        // Cut to the card's rounded outline: the transparent corners are not part of the window.
        const QRegion outline = panel.window()->mask();
        const QRect whole = panel.window()->rect();
        QVERIFY(!outline.contains(whole.topLeft()) && !outline.contains(whole.bottomRight()));
        QVERIFY(outline.contains(whole.center()) && outline.contains(QPoint(whole.center().x(), 0)));
        // Along the rounded edge every pixel the window keeps shows the paper's edge, not a dark blend of a
        // half-covered pixel with nothing (no compositor blends it with what lies behind).
        const QPoint corner = panel.window()->mapToGlobal(QPoint(0, 0));
        const QImage seen = QGuiApplication::primaryScreen()->grabWindow(0, corner.x(), corner.y(), 14, 14).toImage();
        int darkest = 255;
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 14; ++x)
                if (outline.contains(QPoint(x, y)))
                    darkest = std::min(darkest, seen.pixelColor(x, y).lightness());
        QVERIFY2(darkest > 200, qPrintable(QString::number(darkest)));
        compositing = true;
        card.text = QStringLiteral("Hola, amigo");
        panel.show(card);
        QVERIFY(QTest::qWaitFor([&] { return panel.shadowWindow()->isVisible(); }, 3000));
        QVERIFY(panel.window()->mask().isEmpty());

        // A card with nothing to click lets the click through to the application below.
        OverlayPanel::Card note;
        note.caption = QStringLiteral("Copied");
        note.anchor = card.anchor;
        panel.show(note);
        QTest::qWait(300);
        QVERIFY(panel.window()->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));

        panel.hide();
        QVERIFY(QTest::qWaitFor([&] { return !panel.isVisible(); }, 3000));
        QVERIFY(entryHasFocus());
    }
};

QTEST_MAIN(TestBubbleFocus)
#include "test_bubble_focus.moc"
