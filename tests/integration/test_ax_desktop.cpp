// Reading GTK and Qt fields through the accessibility layer over the real desktop.
#include "axdesktopfixture.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

#include <csignal>

using namespace brevanto;
using namespace brevanto::test;
using namespace std::chrono_literals;

class TestAXDesktop : public AXDesktopFixture {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        setUpDesktop();
        QVERIFY(!QTest::currentTestFailed());
    }

    void gtkEntryCaretLine()
    {
        FieldApp app(QStringLiteral("ax_gtk_field.py"), { QStringLiteral("entry") });
        QVERIFY(app.ready());
        app.type(QStringLiteral("hello world"));
        std::optional<TextContext> context;
        QVERIFY2(eventually([&] {
            context = m_ax->focusedContext({});
            return context && context->line == QLatin1String("hello world");
        }),
            qPrintable(m_ax->lastProblem()));
        QCOMPARE(context->pid, app.pid());
        QCOMPARE(context->bundleID, QStringLiteral("org.example.FieldTest"));
        QCOMPARE(m_workspace.frontmostApplication()->name, QStringLiteral("Field Test"));
        QCOMPARE(context->lineRange, (TextRange { 0, 11 }));
        // The focus reaches us as an event through Qt's event loop, not only through the tree search; on a busy
        // machine the event may come after the search found the field.
        QVERIFY(eventually([&] { return m_accessibility.focusEventCount() > 0; }));
        QVERIFY(context->frame && context->frame->width() > 50 && context->frame->height() > 5);
        QVERIFY(QRect(0, 0, 1600, 1000).contains(*context->frame));

        const std::optional<QRect> anchor = m_ax->anchorRect(*context);
        QVERIFY(anchor);
        QVERIFY2(context->frame->adjusted(-2, -2, 2, 2).contains(*anchor),
            qPrintable(QStringLiteral("%1,%2 %3x%4")
                           .arg(anchor->x())
                           .arg(anchor->y())
                           .arg(anchor->width())
                           .arg(anchor->height())));
        QVERIFY(anchor->width() < context->frame->width());

        // The same field, read again, is the same field; the line is written back through EditableText. The reads
        // above may have spent this turn's call time on a busy machine: the read then waits for the next turn.
        QVERIFY2(eventually([&] { return context->isSameField(m_ax->focusedContext({})); }),
            qPrintable(m_ax->lastProblem()));
        QCOMPARE(write(AX::target(*context), QStringLiteral("hola mundo")), AX::WriteResult::Written);
        QVERIFY(eventually([&] {
            auto now = m_ax->focusedContext({});
            return now && now->line == QLatin1String("hola mundo");
        }));
    }

    void gtkTextViewUnicode()
    {
        // An emoji, a combining mark and an object replacement character before the caret's line.
        const QString first = QStringLiteral("first 😀 line e\u0301 \uFFFC end");
        const QString second = QStringLiteral("  second 😀 e\u0301 line  ");
        FieldApp app(QStringLiteral("ax_gtk_field.py"), { QStringLiteral("textview"), first + u'\n' + second });
        QVERIFY(app.ready());
        std::optional<TextContext> context;
        QVERIFY2(eventually([&] {
            context = m_ax->focusedContext({});
            return context && !context->line.isEmpty();
        }),
            qPrintable(m_ax->lastProblem()));
        // GTK counts characters on the bus: positions in the field count an emoji once.
        const auto characters = [](const QString& s) { return s.toUcs4().size(); };
        QCOMPARE(context->line, second.trimmed());
        QCOMPARE(context->lineRange.location, characters(first) + 1 + 2);
        QCOMPARE(context->lineRange.length, characters(second.trimmed()));
        QVERIFY(m_ax->anchorRect(*context));

        // Select the last word from the keyboard and read it as the selection.
        app.key(QStringLiteral("End"));
        app.key(QStringLiteral("shift+ctrl+Left"));
        std::optional<Selection> selection;
        QVERIFY(eventually([&] {
            selection = m_ax->focusedSelection({});
            return selection && selection->text.trimmed() == QLatin1String("line");
        }));
        QVERIFY(selection->isEditable);
        QVERIFY(selection->range);
        QCOMPARE(selection->range->location, characters(first) + 1 + characters(second.first(second.indexOf(u"line"))));
        QVERIFY(!m_ax->anchorRect(*selection, std::nullopt).isEmpty());

        // Written back into the selection, past the emoji.
        QCOMPARE(write(AX::target(*selection), QStringLiteral("row 😀")), AX::WriteResult::Written);
        QVERIFY(eventually([&] {
            auto now = m_ax->focusedContext({});
            return now && now->line == QStringLiteral("second 😀 e\u0301 row 😀");
        }));
    }

    // Qt's editors with more text than their view: at the end, in the middle of the view, after scrolling and
    // near the start, the caret's line is placed where the editor draws it, so that the card stands 0 to 30 px
    // above it.
    void scrolledQtEditorsPlaceTheCaretsLine_data()
    {
        QTest::addColumn<QString>("toolkit"); // "--qt5", or Qt 6
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("lines");
        for (const char* toolkit : { "qt6", "qt5" }) {
            for (const char* kind : { "plaintextedit", "textedit" }) {
                for (int lines : { 60, 20000 }) {
                    QTest::addRow("%s %s, %d lines", toolkit, kind, lines)
                        << (qstrcmp(toolkit, "qt5") == 0 ? QStringLiteral("--qt5") : QString())
                        << QString::fromLatin1(kind) << lines;
                }
            }
        }
    }

    void scrolledQtEditorsPlaceTheCaretsLine()
    {
        QFETCH(QString, toolkit);
        QFETCH(QString, kind);
        QFETCH(int, lines);
        if (!toolkit.isEmpty() && !qt5ReachesTheBus())
            QSKIP("the session publishes no AT_SPI_BUS on the root window: Qt 5 stays off the bus");
        QStringList text;
        for (int i = 0; i < lines; ++i)
            text << QStringLiteral("Line %1 of a long letter with a few words").arg(i + 1);
        QFile file(m_dir.filePath(QStringLiteral("long.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.join(u'\n').toUtf8());
        file.close();
        QStringList args { kind, u'@' + file.fileName() };
        if (!toolkit.isEmpty())
            args.prepend(toolkit);
        FieldApp app(QStringLiteral("ax_qt_field.py"), args);
        QVERIFY(app.ready());
        const QList<std::pair<QString, std::function<void()>>> steps {
            { QStringLiteral("at the end"), [&] { app.key(QStringLiteral("ctrl+End")); } },
            { QStringLiteral("in the middle of the view"),
                [&] {
                    for (int i = 0; i < 8; ++i)
                        app.key(QStringLiteral("Up"));
                } },
            { QStringLiteral("after scrolling"),
                [&] {
                    app.key(QStringLiteral("Page_Up"));
                    app.key(QStringLiteral("Page_Up"));
                } },
            { QStringLiteral("in the middle of the text"), [&] { QVERIFY(app.moveToLine(lines / 2)); } },
            { QStringLiteral("near the start"),
                [&] {
                    app.key(QStringLiteral("ctrl+Home"));
                    for (int i = 0; i < 30; ++i)
                        app.key(QStringLiteral("Down"));
                } },
        };
        for (const auto& [where, move] : steps) {
            move();
            if (QTest::currentTestFailed())
                return;
            // The caret's line as the editor draws it, and where it is placed, once both agree on the caret.
            std::optional<QRect> line;
            std::optional<QRect> anchor;
            const bool placed = eventually(
                [&] {
                    line = app.caret();
                    const std::optional<TextContext> context = m_ax->focusedContext({});
                    anchor = context ? m_ax->anchorRect(*context) : std::nullopt;
                    return line && anchor && app.caret() == line && anchor->top() - 8 <= line->top()
                        && anchor->top() - 8 >= line->top() - 30;
                },
                10000);
            const QString said = QStringLiteral("%1: the line is drawn at y %2, placed at y %3")
                                     .arg(where)
                                     .arg(line ? line->top() : -1)
                                     .arg(anchor ? anchor->top() : -1);
            qInfo("%s", qPrintable(said));
            QVERIFY2(placed, qPrintable(said));
        }
    }

    void gtkPasswordRefused()
    {
        FieldApp app(QStringLiteral("ax_gtk_field.py"), { QStringLiteral("password"), QStringLiteral("secret") });
        QVERIFY(app.ready());
        QVERIFY(eventually([&] {
            return !m_ax->focusedContext({}) && m_ax->lastProblem().endsWith(QLatin1String(": password field"));
        }));
        QVERIFY(!m_ax->focusedSelection({}));
    }

    void unresponsiveApplicationIsBounded()
    {
        FieldApp app(QStringLiteral("ax_gtk_field.py"), { QStringLiteral("textview"), QStringLiteral("some text") });
        QVERIFY(app.ready());
        QVERIFY(eventually([&] { return bool(m_ax->focusedContext({})); }));
        ::kill(pid_t(app.pid()), SIGSTOP);
        QElapsedTimer clock;
        clock.start();
        const auto context = m_ax->focusedContext({});
        const qint64 elapsed = clock.elapsed();
        ::kill(pid_t(app.pid()), SIGCONT);
        QVERIFY(!context);
        QVERIFY2(elapsed < 2500, qPrintable(QString::number(elapsed)));
        // Answering again, it is read again.
        QVERIFY(eventually([&] { return bool(m_ax->focusedContext({})); }));
    }

    // A stopped application is left alone after its first time-out: the typing loop's reads, every 0.2 s,
    // stop calling into it, and once a pause is over it is only pinged without waiting, so our event loop
    // keeps answering within a few milliseconds after that first time-out. Once it runs again, it is read
    // again.
    void stoppedAppLeavesTheEventLoopResponsive()
    {
        FieldApp app(QStringLiteral("ax_gtk_field.py"), { QStringLiteral("textview"), QStringLiteral("some text") });
        QVERIFY(app.ready());
        QVERIFY(eventually([&] { return bool(m_ax->focusedContext({})); }));
        ::kill(pid_t(app.pid()), SIGSTOP);

        // The loop's answer time: how late a 10 ms heartbeat runs.
        QElapsedTimer clock;
        clock.start();
        qint64 lastBeat = 0;
        QList<qint64> lateness;
        QTimer heartbeat;
        heartbeat.setInterval(10);
        connect(&heartbeat, &QTimer::timeout, this, [&] {
            const qint64 now = clock.elapsed();
            lateness << now - lastBeat - 10;
            lastBeat = now;
        });
        int slowTicks = 0;
        QTimer tick;
        tick.setInterval(200);
        connect(&tick, &QTimer::timeout, this, [&] {
            QElapsedTimer one;
            one.start();
            // What the typing loop reads on each tick.
            (void)m_ax->focusedSelection({});
            (void)m_ax->focusedContext({});
            if (one.elapsed() > 100)
                ++slowTicks;
        });
        heartbeat.start();
        tick.start();
        QTest::qWait(5000);
        tick.stop();
        heartbeat.stop();
        ::kill(pid_t(app.pid()), SIGCONT);

        std::sort(lateness.begin(), lateness.end());
        const qint64 median = lateness.isEmpty() ? -1 : lateness.at(lateness.size() / 2);
        qInfo() << "event loop answer time with a stopped app: median" << median << "ms, max" << lateness.last()
                << "ms; slow ticks" << slowTicks << "of 25";
        // Without the pause every tick would wait out the time-out: 25 slow ticks, a median of ~300 ms. With
        // it, only the tick that met the first time-out waits.
        QVERIFY2(slowTicks <= 2, qPrintable(QString::number(slowTicks)));
        QVERIFY2(median <= 20, qPrintable(QString::number(median)));
        // Answering again, it is read again once its pause is over.
        QVERIFY(eventually([&] { return bool(m_ax->focusedContext({})); }, 20000));
    }

    // With no window in front but the window manager's own (nothing focused, applications minimised), the
    // typing loop's reads answer from what the focus events said: after the search that found nothing, none
    // asks any application, however many run, and the reason stays the same. A window given the focus is
    // read again at once.
    void nothingFocusedCostsNoCalls()
    {
        std::vector<std::unique_ptr<FieldApp>> minimised;
        for (int i = 0; i < 3; ++i) {
            minimised.push_back(std::make_unique<FieldApp>(QStringLiteral("ax_gtk_field.py"),
                QStringList { QStringLiteral("entry"), QStringLiteral("app %1").arg(i) }));
            QVERIFY(minimised.back()->ready());
            FieldApp::xdotool(
                { QStringLiteral("windowminimize"), QStringLiteral("--sync"), minimised.back()->window() });
        }
        // The window manager takes the focus onto a window of its own once the last window is minimised.
        const auto ours = [&](qint64 pid) {
            return std::any_of(
                minimised.cbegin(), minimised.cend(), [pid](const auto& app) { return app->pid() == pid; });
        };
        QVERIFY2(eventually([&] {
            const std::optional<RunningApp> front = m_workspace.frontmostApplication();
            return front && !ours(front->pid) && !m_ax->focusedContext({})
                && m_ax->lastProblem().endsWith(QLatin1String(": no focused element"));
        }),
            qPrintable(m_ax->lastProblem()));
        const QString reason = m_ax->lastProblem();
        // A read for the user searches afresh; the ticks after it do not.
        (void)m_ax->privateFocus({});
        const quint64 calls = m_accessibility.callsMade();
        for (int tick = 0; tick < 25; ++tick) {
            QVERIFY(!m_ax->focusedSelection({}, AX::Read::IfChanged));
            QVERIFY(!m_ax->focusedContext({}, AX::Read::IfChanged));
            QCOMPARE(m_ax->lastProblem(), reason);
            QCoreApplication::processEvents();
        }
        QCOMPARE(m_accessibility.callsMade(), calls);

        FieldApp& back = *minimised.front();
        FieldApp::xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), back.window() });
        std::optional<TextContext> context;
        QVERIFY2(eventually([&] { return (context = m_ax->focusedContext({})) && context->pid == back.pid(); }),
            qPrintable(m_ax->lastProblem()));
        QCOMPARE(context->line, QStringLiteral("app 0"));
    }

    // Our own windows make objects that announce themselves on the bus and are never said to be gone (a
    // card's buttons, made anew for each card): the copies libatspi keeps of them are let go while the user
    // types elsewhere, or they would pile up for as long as the application runs.
    void ourOwnObjectsAreLetGo()
    {
        QWidget own;
        own.setAttribute(Qt::WA_ShowWithoutActivating);
        own.resize(200, 100);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        FieldApp app(QStringLiteral("ax_gtk_field.py"), { QStringLiteral("entry") });
        QVERIFY(app.ready());
        QVERIFY(eventually([&] { return bool(m_ax->focusedContext({})); }));
        const int many = 4 * AtspiAccessibility::ownObjectsKept;
        for (int i = 0; i < many; ++i) {
            auto button = std::make_unique<QPushButton>(QString::number(i), &own);
            button->show();
            QCoreApplication::processEvents();
        }
        QVERIFY(eventually([&] { return m_accessibility.ownObjectsHeld() > AtspiAccessibility::ownObjectsKept; }));
        QVERIFY(eventually(
            [&] {
                app.type(QStringLiteral("a"));
                return m_accessibility.ownObjectsHeld() <= AtspiAccessibility::ownObjectsKept;
            },
            20000));
    }

    void ourOwnWindowIsNeverAsked()
    {
        QLineEdit own;
        own.setText(QStringLiteral("ours"));
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        FieldApp::xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(own.winId()) });
        QVERIFY(eventually([&] {
            return !m_ax->focusedContext({}) && m_ax->lastProblem() == QLatin1String("Brevanto itself is frontmost");
        }));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!m_accessibility.focusedElement(QCoreApplication::applicationPid()));
        QVERIFY(clock.elapsed() < 100);
    }
};

QTEST_MAIN(TestAXDesktop)
#include "test_ax_desktop.moc"
