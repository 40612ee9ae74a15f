// Writing back, the clipboard, activation and Qt fields over the real desktop.
#include "appprocess.h"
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

namespace {

// The real backend, less the editable-text interface: every write goes the clipboard way, as in the
// browsers that offer none.
class WithoutEditableText final : public AccessibilityBackend {
public:
    explicit WithoutEditableText(AccessibilityBackend& real) : m(real) { }
    bool isTrusted() const override { return m.isTrusted(); }
    void enableAccessibility() override { m.enableAccessibility(); }
    void setTimeout(std::chrono::milliseconds t) override { m.setTimeout(t); }
    void prepareProcess(qint64 pid) override { m.prepareProcess(pid); }
    void setEventHandler(std::function<void(const AccessibilityEvent&)> h) override { m.setEventHandler(std::move(h)); }
    std::optional<AXElement> focusedElement(qint64 pid) override { return m.focusedElement(pid); }
    std::optional<QString> role(const AXElement& e) override { return m.role(e); }
    std::optional<AXElement> parent(const AXElement& e) override { return m.parent(e); }
    std::optional<qint64> processId(const AXElement& e) override { return m.processId(e); }
    std::optional<QRect> frame(const AXElement& e) override { return m.frame(e); }
    bool isSingleLine(const AXElement& e) override { return m.isSingleLine(e); }
    std::optional<TextState> textState(const AXElement& e) override { return m.textState(e); }
    std::optional<TextState> textNearCaret(const AXElement& e, qsizetype before, qsizetype after) override
    {
        return m.textNearCaret(e, before, after);
    }
    std::optional<TextState> textBetween(const AXElement& e, TextRange r) override { return m.textBetween(e, r); }
    std::optional<QString> selectedText(const AXElement& e) override { return m.selectedText(e); }
    std::optional<TextRange> selectedRange(const AXElement& e) override { return m.selectedRange(e); }
    std::optional<QRect> boundsForRange(const AXElement& e, TextRange r) override { return m.boundsForRange(e, r); }
    QList<std::optional<QRect>> characterBounds(const AXElement& e, const QList<qsizetype>& offsets) override
    {
        return m.characterBounds(e, offsets);
    }
    bool isWritable(const AXElement& e) override { return m.isWritable(e); }
    bool setSelectedRange(const AXElement& e, TextRange r) override { return m.setSelectedRange(e, r); }
    bool replaceText(const AXElement&, TextRange, const QString&) override { return false; }

private:
    AccessibilityBackend& m;
};

} // namespace

class TestAXWriteBack : public AXDesktopFixture {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        setUpDesktop();
        QVERIFY(!QTest::currentTestFailed());
    }

    // Without a direct write: exactly the line's range is selected and pasted over, the field read back
    // through the application itself, and the user's clipboard comes back once the paste is in.
    void pasteGoesOverExactlyTheTarget()
    {
        FieldApp app(QStringLiteral("ax_gtk_field.py"),
            { QStringLiteral("textview"), QStringLiteral("Dear Ann,\nGood morning\nSee you") });
        QVERIFY(app.ready());
        app.key(QStringLiteral("ctrl+Home"));
        app.key(QStringLiteral("Down"));
        std::optional<TextContext> context;
        QVERIFY(eventually([&] {
            context = m_ax->focusedContext({});
            return context && context->line == QLatin1String("Good morning");
        }));
        WithoutEditableText backend(m_accessibility);
        AX ax(backend, m_workspace, m_pasteboard, m_keys, m_scheduler, *m_settings);
        m_pasteboard.setString(QStringLiteral("previous"));
        QTest::qWait(100);
        // The caret moves elsewhere before the write: the paste still goes over the line it was read at.
        app.key(QStringLiteral("ctrl+End"));
        QTest::qWait(200);

        QCOMPARE(write(ax, AX::target(*context), QStringLiteral("Buenos días")), AX::WriteResult::Written);
        QCOMPARE(app.contents(), QStringLiteral("Dear Ann,\nBuenos días\nSee you"));
        QVERIFY(eventually([&] { return clipboardText() == QStringLiteral("previous"); }, 3000));

        // What the user copies right after is theirs and stays.
        app.key(QStringLiteral("ctrl+Home"));
        app.key(QStringLiteral("Down"));
        QVERIFY2(eventually([&] {
            context = ax.focusedContext({});
            return context && context->line == QStringLiteral("Buenos días");
        }),
            qPrintable(context ? context->line : ax.lastProblem()));
        QCOMPARE(write(ax, AX::target(*context), QStringLiteral("Good day")), AX::WriteResult::Written);
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), { QStringLiteral("-selection"), QStringLiteral("clipboard") });
        xclip.write("user copy");
        xclip.closeWriteChannel();
        QVERIFY(xclip.waitForFinished(5000));
        QTest::qWait(1000);
        QCOMPARE(clipboardText(), std::optional<QString>(QStringLiteral("user copy")));
        QCOMPARE(app.contents(), QStringLiteral("Dear Ann,\nGood day\nSee you"));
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

    // An Xt application sets no _NET_WM_PID: its process comes from the X server's client record, its ID
    // from WM_CLASS.
    void xtApplicationIsFound()
    {
        QProcess xedit;
        xedit.start(QStringLiteral("xedit"), { QStringLiteral("-geometry"), QStringLiteral("500x300+120+120") });
        QVERIFY(xedit.waitForStarted(5000));
        QString window;
        // xdotool finds windows by _NET_WM_PID, which this one lacks: by its class then.
        QVERIFY(eventually([&] {
            window = runTool(QStringLiteral("xdotool"),
                { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                    QStringLiteral("Xedit") })
                         .section(u'\n', 0, 0);
            return !window.isEmpty();
        }));
        FieldApp::xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), window });
        std::optional<RunningApp> front;
        QVERIFY(eventually([&] {
            front = m_workspace.frontmostApplication();
            return front && front->pid == xedit.processId();
        }));
        QCOMPARE(front->bundleID, QStringLiteral("Xedit"));
        QCOMPARE(m_workspace.bundleIDForPid(xedit.processId()), QStringLiteral("Xedit"));
        xedit.terminate();
        if (!xedit.waitForFinished(3000))
            xedit.kill();
        xedit.waitForFinished(2000);
    }

    // The line at the caret is read whole whatever falls at the ends of the stretches read around the caret:
    // Qt counts UTF-16 units and answers a read that cuts an emoji in two with a "?" for each half, which
    // would be neither shown nor written over. Of a line longer than what is kept, the part kept starts with a
    // sentence that starts in it, so that a write joins the text before it between two sentences.
    void longLinesAreReadWhole_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("args"); // before the text
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret"); // -1: at the end
        QTest::addColumn<QString>("begins"); // what the line read begins with
        const auto withEmojiAt = [](int units, int at) {
            QString words;
            while (words.size() < units)
                words += QStringLiteral("Good morning my friend, ");
            return words.first(at) + QStringLiteral("😀") + words.mid(at, units - at - 2);
        };
        const QString shortLine = withEmojiAt(500, 300);
        // What the caret's read asks runs 200 units past the caret, a further read 2000 units more.
        QTest::newRow("qt6 line edit: an emoji where the read around the caret ends")
            << "ax_qt_field.py" << QStringList { QStringLiteral("lineedit") } << shortLine << 101 << shortLine;
        QTest::newRow("qt5 line edit: an emoji where the read around the caret ends")
            << "ax_qt_field.py" << QStringList { QStringLiteral("--qt5"), QStringLiteral("lineedit") } << shortLine
            << 101 << shortLine;
        QTest::newRow("qt6 line edit: an emoji where a further read ends")
            << "ax_qt_field.py" << QStringList { QStringLiteral("lineedit") } << withEmojiAt(2600, 2300) << 101
            << "friend, Good";
        QString paragraph;
        while (paragraph.size() < 3000)
            paragraph += QStringLiteral("The little house near the river is very old. We walk there every day. ");
        paragraph = paragraph.trimmed();
        QTest::newRow("gtk text view: a paragraph longer than what is kept")
            << "ax_gtk_field.py" << QStringList { QStringLiteral("textview") } << paragraph << -1 << "The little";
    }

    void longLinesAreReadWhole()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, args);
        QFETCH(QString, text);
        QFETCH(int, caret);
        if (args.contains(QStringLiteral("--qt5")) && !qt5ReachesTheBus())
            QSKIP("the session publishes no AT_SPI_BUS on the root window: Qt 5 stays off the bus");
        FieldApp app(script, args << text);
        QVERIFY(app.ready());
        QTRY_COMPARE_WITH_TIMEOUT(app.contents(), std::optional(text), 10000);
        app.key(caret < 0 ? QStringLiteral("ctrl+End") : QStringLiteral("Home"));
        if (caret > 0)
            FieldApp::xdotool({ QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("--repeat"),
                QString::number(caret), QStringLiteral("Right") });
        const qsizetype at = caret < 0 ? text.size() : caret;
        std::optional<TextContext> context;
        QVERIFY2(eventually([&] {
            context = m_ax->focusedContext({});
            return context && context->caret == at;
        }),
            qPrintable(context ? QString::number(context->caret) : m_ax->lastProblem()));
        // Both toolkits count UTF-16 units here, or meet no character beyond them before the line.
        const qsizetype start = context->lineRange.location;
        QVERIFY2(!context->line.contains(QLatin1String("??")), "the line holds a character cut in two");
        QCOMPARE(context->line, text.mid(start));
        QVERIFY(context->line.size() <= 1002);
        QFETCH(QString, begins);
        QVERIFY2(context->line.startsWith(begins), qPrintable(context->line.left(40)));

        const QString written = QStringLiteral("Buenos días 😀 señor.");
        QCOMPARE(write(AX::target(*context), written), AX::WriteResult::Written);
        QCOMPARE(app.contents(), text.first(start) + written);
    }

    void qtFields_data()
    {
        QTest::addColumn<QString>("toolkit");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("location");
        QTest::newRow("line edit") << ""
                                   << "lineedit" << QString("a😀b ") << QString("a😀b typed here") << 0;
        QTest::newRow("text edit") << ""
                                   << "textedit" << QString("😀 earlier\n😀 x ") << QString("😀 x typed here") << 11;
        QTest::newRow("Qt 5 plain text edit")
            << "--qt5"
            << "plaintextedit" << QString("earlier\nx ") << QString("x typed here") << 8;
    }

    // Qt's bridge reads the length that comes with written text as UTF-16 units and pads with NUL
    // characters: what the application holds after a write with accents and an emoji is exactly the text.
    void qtFields()
    {
        QFETCH(QString, toolkit);
        QFETCH(QString, kind);
        QFETCH(QString, initial);
        QFETCH(QString, line);
        QFETCH(int, location);
        QStringList args { kind, initial };
        if (!toolkit.isEmpty()) {
            if (!qt5ReachesTheBus())
                QSKIP("the session publishes no AT_SPI_BUS on the root window: Qt 5 stays off the bus");
            args.prepend(toolkit);
        }
        FieldApp app(QStringLiteral("ax_qt_field.py"), args);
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

        const QString written = QStringLiteral("Buenos días 😀 señor");
        QCOMPARE(write(AX::target(*context), written), AX::WriteResult::Written);
        const QString expected = initial.left(location) + written;
        QCOMPARE(app.contents(), expected);
        // The same text again is left as it is: no doubling.
        QVERIFY(eventually([&] {
            context = m_ax->focusedContext({});
            return context && context->line == written;
        }));
        QCOMPARE(write(AX::target(*context), written), AX::WriteResult::Written);
        QCOMPARE(app.contents(), expected);
    }
};

QTEST_MAIN(TestAXWriteBack)
#include "test_ax_writeback.moc"
