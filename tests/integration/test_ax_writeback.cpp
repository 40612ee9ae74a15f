// Writing back, the clipboard, activation and Qt fields over the real desktop.
#include "axdesktopfixture.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

using namespace brevanto;
using namespace brevanto::test;
using namespace std::chrono_literals;

class TestAXWriteBack : public AXDesktopFixture {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        setUpDesktop();
        QVERIFY(!QTest::currentTestFailed());
    }

    void pasteFallbackRestoresClipboard()
    {
        FieldApp app(QStringLiteral("ax_gtk_field.py"), { QStringLiteral("entry"), QStringLiteral("abc ") });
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
        FieldApp app(QStringLiteral("ax_gtk_field.py"), { QStringLiteral("entry") });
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
        xclip.start(QStringLiteral("xclip"), { QStringLiteral("-selection"), QStringLiteral("clipboard") });
        xclip.write("user copy");
        xclip.closeWriteChannel();
        QVERIFY(xclip.waitForFinished(5000));
        QTest::qWait(1000);
        QCOMPARE(m_pasteboard.string(), std::optional<QString>(QStringLiteral("user copy")));
    }

    void activationFollowsTheActiveWindow()
    {
        FieldApp gtk(QStringLiteral("ax_gtk_field.py"), { QStringLiteral("entry") });
        FieldApp qt(QStringLiteral("ax_qt_field.py"), { QStringLiteral("lineedit") });
        QVERIFY(gtk.ready() && qt.ready());
        QSignalSpy spy(&m_workspace, &Workspace::applicationActivated);
        // Stand in for a window manager: it announces the active window on the root window.
        const auto activate = [](const FieldApp& app) {
            QProcess::execute(QStringLiteral("xprop"),
                { QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("_NET_ACTIVE_WINDOW"),
                    QStringLiteral("32x"), QStringLiteral("-set"), QStringLiteral("_NET_ACTIVE_WINDOW"),
                    app.window() });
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
        QProcess::execute(QStringLiteral("xprop"),
            { QStringLiteral("-root"), QStringLiteral("-remove"), QStringLiteral("_NET_ACTIVE_WINDOW") });
    }

    void qtFields_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("location");
        QTest::newRow("line edit") << "lineedit" << QString("a😀b ") << QString("a😀b typed here") << 0;
        QTest::newRow("text edit") << "textedit" << QString("😀 earlier\n😀 x ") << QString("😀 x typed here") << 11;
    }

    void qtFields()
    {
        QFETCH(QString, kind);
        QFETCH(QString, initial);
        QFETCH(QString, line);
        QFETCH(int, location);
        FieldApp app(QStringLiteral("ax_qt_field.py"), { kind, initial });
        QVERIFY(app.ready());
        app.type(QStringLiteral("typed here"));
        std::optional<TextContext> context;
        QVERIFY2(eventually([&] {
            context = m_ax->focusedContext({});
            return context && context->line.endsWith(QLatin1String("typed here"));
        }),
            qPrintable(m_ax->lastProblem()));
        QCOMPARE(context->line, line);
        QCOMPARE(context->lineRange, (TextRange { location, line.size() }));
        QCOMPARE(context->pid, app.pid());
        QVERIFY(context->frame && context->frame->width() > 50);
        QVERIFY(m_ax->anchorRect(*context));

        app.key(QStringLiteral("shift+ctrl+Left"));
        std::optional<Selection> selection;
        QVERIFY(eventually([&] {
            selection = m_ax->focusedSelection({});
            return selection && selection->text == QLatin1String("here");
        }));
        QCOMPARE(selection->range, (std::optional<TextRange>(TextRange { location + line.size() - 4, 4 })));

        QVERIFY(m_ax->replace(*context, QStringLiteral("written 😀 back")));
        QVERIFY(eventually([&] {
            auto now = m_ax->focusedContext({});
            return now && now->line == QStringLiteral("written 😀 back");
        }));
    }
};

QTEST_MAIN(TestAXWriteBack)
#include "test_ax_writeback.moc"
