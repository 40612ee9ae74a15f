// The accessibility layer over the real desktop: AT-SPI, X11, XTest and the clipboard, against GTK 3
// and Qt fields in the private session of session.sh.
#include "app/settings.h"
#include "core/log.h"
#include "core/scheduler.h"
#include "fieldapp.h"
#include "pipeline/ax.h"
#include "platform/linux/accessibility_atspi.h"
#include "platform/linux/keysynth_xtest.h"
#include "platform/linux/workspace_x11.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace brevanto;
using namespace brevanto::test;
using namespace std::chrono_literals;

class TestAXDesktop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A desktop entry that claims the GTK helper's window class: its ID is the application's ID.
        const QString apps = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/applications");
        QVERIFY(QDir().mkpath(apps));
        QFile entry(apps + QStringLiteral("/org.example.FieldTest.desktop"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Field Test\nExec=true\n"
                    "StartupWMClass=brevanto-gtk-field\n");
        entry.close();

        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs the X11 session of session.sh");
        Log::setPathForTesting(m_dir.filePath("debug.log"));
        m_defaults = std::make_unique<Defaults>(m_dir.path(), Defaults::appDomain);
        m_settings = std::make_unique<Settings>(*m_defaults);
        m_ax = std::make_unique<AX>(m_accessibility, m_workspace, m_pasteboard, m_keys, m_scheduler, *m_settings);
        m_ax->configureTimeouts();
        QVERIFY(m_workspace.isConnected());
        QVERIFY(m_ax->isTrusted());
    }

    void gtkEntryCaretLine()
    {
        FieldApp app(QStringLiteral("ax_gtk_field.py"), {QStringLiteral("entry")});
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
        QCOMPARE(context->lineRange, (TextRange{0, 11}));
        // The focus reached us as an event through Qt's event loop, not only through the tree search.
        QVERIFY(m_accessibility.focusEventCount() > 0);
        QVERIFY(context->frame && context->frame->width() > 50 && context->frame->height() > 5);
        QVERIFY(QRect(0, 0, 1600, 1000).contains(*context->frame));

        const std::optional<QRect> anchor = m_ax->anchorRect(*context);
        QVERIFY(anchor);
        QVERIFY2(context->frame->adjusted(-2, -2, 2, 2).contains(*anchor), qPrintable(QStringLiteral("%1,%2 %3x%4")
                     .arg(anchor->x()).arg(anchor->y()).arg(anchor->width()).arg(anchor->height())));
        QVERIFY(anchor->width() < context->frame->width());

        // The same field, read again, is the same field; the line is written back through EditableText.
        QVERIFY(context->isSameField(m_ax->focusedContext({})));
        QVERIFY(m_ax->replace(*context, QStringLiteral("hola mundo")));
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
        FieldApp app(QStringLiteral("ax_gtk_field.py"), {QStringLiteral("textview"), first + u'\n' + second});
        QVERIFY(app.ready());
        std::optional<TextContext> context;
        QVERIFY2(eventually([&] {
                     context = m_ax->focusedContext({});
                     return context && !context->line.isEmpty();
                 }),
                 qPrintable(m_ax->lastProblem()));
        QCOMPARE(context->line, second.trimmed());
        QCOMPARE(context->lineRange.location, first.size() + 1 + 2);
        QCOMPARE(context->lineRange.length, second.trimmed().size());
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
        QCOMPARE(selection->range->location, first.size() + 1 + second.indexOf(QLatin1String("line")));
        QVERIFY(!m_ax->anchorRect(*selection, std::nullopt).isEmpty());

        // Written back into the selection, in UTF-16 offsets converted right past the emoji.
        m_ax->replace(*selection, QStringLiteral("row 😀"));
        QVERIFY(eventually([&] {
            auto now = m_ax->focusedContext({});
            return now && now->line == QStringLiteral("second 😀 e\u0301 row 😀");
        }));
    }

    void gtkPasswordRefused()
    {
        FieldApp app(QStringLiteral("ax_gtk_field.py"), {QStringLiteral("password"), QStringLiteral("secret")});
        QVERIFY(app.ready());
        QVERIFY(eventually([&] {
            return !m_ax->focusedContext({}) && m_ax->lastProblem().endsWith(QLatin1String(": password field"));
        }));
        QVERIFY(!m_ax->focusedSelection({}));
    }

    void pasteFallbackRestoresClipboard()
    {
        FieldApp app(QStringLiteral("ax_gtk_field.py"), {QStringLiteral("entry"), QStringLiteral("abc ")});
        QVERIFY(app.ready());
        QVERIFY(eventually([&] { return bool(m_ax->focusedContext({})); }));
        m_pasteboard.setString(QStringLiteral("previous"));
        QTest::qWait(100);

        m_ax->paste(QStringLiteral("pasted"));
        QVERIFY(eventually([&] {
            auto now = m_ax->focusedContext({});
            return now && now->line == QLatin1String("abc pasted");
        }));
        QVERIFY(eventually([&] { return m_pasteboard.string() == QStringLiteral("previous"); }, 3000));
    }

    void pasteKeepsWhatTheUserCopiedMeanwhile()
    {
        FieldApp app(QStringLiteral("ax_gtk_field.py"), {QStringLiteral("entry")});
        QVERIFY(app.ready());
        QVERIFY(eventually([&] { return bool(m_ax->focusedContext({})); }));
        m_pasteboard.setString(QStringLiteral("previous"));
        m_ax->paste(QStringLiteral("pasted"));
        QVERIFY(eventually([&] {
            auto now = m_ax->focusedContext({});
            return now && now->line == QLatin1String("pasted");
        }));
        // Another application copies something before the restore is due.
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")});
        xclip.write("user copy");
        xclip.closeWriteChannel();
        QVERIFY(xclip.waitForFinished(5000));
        QTest::qWait(1000);
        QCOMPARE(m_pasteboard.string(), std::optional<QString>(QStringLiteral("user copy")));
    }

    void ourOwnWindowIsNeverAsked()
    {
        QLineEdit own;
        own.setText(QStringLiteral("ours"));
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        FieldApp::xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(own.winId())});
        QVERIFY(eventually([&] {
            return !m_ax->focusedContext({}) && m_ax->lastProblem() == QLatin1String("Brevanto itself is frontmost");
        }));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!m_accessibility.focusedElement(QCoreApplication::applicationPid()));
        QVERIFY(clock.elapsed() < 100);
    }

    void activationFollowsTheActiveWindow()
    {
        FieldApp gtk(QStringLiteral("ax_gtk_field.py"), {QStringLiteral("entry")});
        FieldApp qt(QStringLiteral("ax_qt_field.py"), {QStringLiteral("lineedit")});
        QVERIFY(gtk.ready() && qt.ready());
        QSignalSpy spy(&m_workspace, &Workspace::applicationActivated);
        // Stand in for a window manager: it announces the active window on the root window.
        const auto activate = [](const FieldApp& app) {
            QProcess::execute(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-f"),
                                                        QStringLiteral("_NET_ACTIVE_WINDOW"), QStringLiteral("32x"),
                                                        QStringLiteral("-set"), QStringLiteral("_NET_ACTIVE_WINDOW"),
                                                        app.window()});
        };
        activate(qt);
        QVERIFY(eventually([&] { return !spy.isEmpty() && spy.last().at(0).value<RunningApp>().pid == qt.pid(); }));
        activate(qt); // the same application again: no activation
        activate(gtk);
        QVERIFY(eventually([&] { return spy.last().at(0).value<RunningApp>().pid == gtk.pid(); }));
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.last().at(0).value<RunningApp>().bundleID, QStringLiteral("org.example.FieldTest"));
        QCOMPARE(m_workspace.frontmostApplication()->pid, gtk.pid());
        QCOMPARE(m_workspace.bundleIDForPid(gtk.pid()), QStringLiteral("org.example.FieldTest"));
        QVERIFY(!m_workspace.bundleIDForPid(qt.pid()).isEmpty());
        QProcess::execute(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-remove"),
                                                    QStringLiteral("_NET_ACTIVE_WINDOW")});
    }

    void qtFields_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("line edit") << "lineedit";
        QTest::newRow("text edit") << "textedit";
    }

    void qtFields()
    {
        QFETCH(QString, kind);
        FieldApp app(QStringLiteral("ax_qt_field.py"), {kind, QStringLiteral("earlier\n")});
        QVERIFY(app.ready());
        app.type(QStringLiteral("typed here"));
        std::optional<TextContext> context;
        QVERIFY2(eventually([&] {
                     context = m_ax->focusedContext({});
                     return context && context->line.endsWith(QLatin1String("typed here"));
                 }),
                 qPrintable(m_ax->lastProblem()));
        QCOMPARE(context->pid, app.pid());
        QVERIFY(context->frame && context->frame->width() > 50);
        QVERIFY(m_ax->anchorRect(*context));
        QVERIFY(m_ax->replace(*context, QStringLiteral("written back")));
        QVERIFY(eventually([&] {
            auto now = m_ax->focusedContext({});
            return now && now->line == QLatin1String("written back");
        }));
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Defaults> m_defaults;
    std::unique_ptr<Settings> m_settings;
    AtspiAccessibility m_accessibility;
    X11Workspace m_workspace;
    QtPasteboard m_pasteboard;
    XTestKeySynthesizer m_keys;
    QtScheduler m_scheduler;
    std::unique_ptr<AX> m_ax;
};

QTEST_MAIN(TestAXDesktop)
#include "test_ax_desktop.moc"
