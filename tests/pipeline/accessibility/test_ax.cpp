#include "core/log.h"
#include "fakedesktop.h"
#include "pipeline/accessibility/ax.h"
#include "settings/settings.h"
#include "virtualscheduler.h"

#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace brevanto;
using namespace brevanto::test;
using namespace std::chrono_literals;

namespace {
constexpr qint64 kPid = 4242;

// How the application under the field answers a write.
enum class App {
    Writes,
    IgnoresWrites,
    NoEditableText,
    NoRangeSelection,
    RangeRefused, // refuses the range, takes editable-text writes
    SelectionNeverShows, // takes the range, never shows it; takes editable-text writes
    CollapsesReselection, // a selection set again over itself collapses (GTK 4); takes editable-text writes
    PasteIgnored
};
// What happens between reading the target and writing.
enum class Meanwhile {
    Nothing,
    LineAddedAbove,
    TypedOntoLine,
    RetypedInPlace,
    OtherTextSelected,
    FocusMoved,
    ModifiersHeld,
    UserCopiesBeforePaste,
    ReadFromPrimary,
    TypedWhileClipboardRead // the clipboard's owner answers late, and the user types onto the line meanwhile
};
using R = AX::WriteResult;

struct WriteCase {
    const char* name;
    const char* text;
    qsizetype caret; // selection start, or the caret with nothing selected (the caret's line is the target)
    qsizetype selected;
    App app;
    Meanwhile meanwhile;
    const char* translation;
    R result;
    const char* after;
    const char* keys;
    const char* clipboard;
};

const WriteCase kWriteCases[] = {
    { "pasted over the line", "first\nhola mundo\nlast", 12, 0, App::Writes, Meanwhile::Nothing, "hello world",
        R::Written, "first\nhello world\nlast", "paste:hello world", "previous" },
    { "identical text is left alone", "Barcelona 2024", 14, 0, App::IgnoresWrites, Meanwhile::Nothing, "Barcelona 2024",
        R::Written, "Barcelona 2024", "", "previous" },
    { "no editable text: pasted", "hola", 4, 0, App::NoEditableText, Meanwhile::Nothing, "hello", R::Written, "hello",
        "paste:hello", "previous" },
    { "range refused: written through editable text", "first\nhola\nlast", 8, 0, App::RangeRefused, Meanwhile::Nothing,
        "hello", R::Written, "first\nhello\nlast", "", "previous" },
    { "selection never shows: written through editable text", "hola", 4, 0, App::SelectionNeverShows,
        Meanwhile::Nothing, "hello", R::Written, "hello", "", "previous" },
    { "range not selectable, no editable text: copied", "hola", 4, 0, App::NoRangeSelection, Meanwhile::Nothing,
        "hello", R::Copied, "hola", "", "hello" },
    { "paste never shows: copied", "hola", 4, 0, App::PasteIgnored, Meanwhile::Nothing, "hello", R::Copied, "hola",
        "paste:hello", "hello" },
    { "modifiers held: written through editable text", "hola", 4, 0, App::Writes, Meanwhile::ModifiersHeld, "hello",
        R::Written, "hello", "", "previous" },
    { "modifiers held, write ignored: copied", "hola", 4, 0, App::IgnoresWrites, Meanwhile::ModifiersHeld, "hello",
        R::Copied, "hola", "", "hello" },
    { "clipboard changed before the paste: the user's copy stays", "hola", 4, 0, App::IgnoresWrites,
        Meanwhile::UserCopiesBeforePaste, "hello", R::Copied, "hola", "", "mine" },
    { "focus moved: written through editable text", "hola", 4, 0, App::Writes, Meanwhile::FocusMoved, "hello",
        R::Written, "hello", "", "previous" },
    { "focus moved, write ignored: copied", "hola", 4, 0, App::IgnoresWrites, Meanwhile::FocusMoved, "hello", R::Copied,
        "hola", "", "hello" },
    { "line moved down: written where it is", "Hi Ann\nhola", 11, 0, App::Writes, Meanwhile::LineAddedAbove, "hello",
        R::Written, "Dear Ann,\nHi Ann\nhello", "paste:hello", "previous" },
    { "line typed onto: nothing", "hola", 4, 0, App::Writes, Meanwhile::TypedOntoLine, "hello", R::Gone, "hola más", "",
        "previous" },
    { "line retyped in place, same length: nothing", "first\nhola\nlast", 8, 0, App::Writes, Meanwhile::RetypedInPlace,
        "hello", R::Gone, "first\nhole\nlast", "", "previous" },
    { "selection: its own range", "say hola please", 4, 4, App::IgnoresWrites, Meanwhile::OtherTextSelected, "hello",
        R::Written, "say hello please", "paste:hello", "previous" },
    { "read from PRIMARY: copied", "say hola please", 4, 4, App::Writes, Meanwhile::ReadFromPrimary, "hello", R::Copied,
        "say hola please", "", "hello" },
    { "selection already the range: pasted over as it is", "say hola please", 4, 4, App::CollapsesReselection,
        Meanwhile::Nothing, "hello", R::Written, "say hello please", "paste:hello", "previous" },
    { "typed onto while the clipboard is read: nothing", "hola", 4, 0, App::Writes, Meanwhile::TypedWhileClipboardRead,
        "hello", R::Gone, "hola más", "", "previous" },

    // An object replacement character or a zero-width no-break space is nothing the user typed.
    { "stand-ins are never written", "hola 😀", 7, 0, App::Writes, Meanwhile::Nothing, "hel\uFEFFlo \uFFFC😀\uFEFF",
        R::Written, "hello 😀", "paste:hello 😀", "previous" },
    { "stand-ins are never copied", "hola", 4, 0, App::NoRangeSelection, Meanwhile::Nothing, "\uFFFChello\uFEFF",
        R::Copied, "hola", "", "hello" },
};
} // namespace

class TestAX : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_ax.reset(); // before the backend and the scheduler it uses are replaced
        m_dir = std::make_unique<QTemporaryDir>();
        Log::setPathForTesting(m_dir->filePath("debug.log"));
        m_defaults = std::make_unique<Defaults>(m_dir->path(), Defaults::appDomain);
        m_settings = std::make_unique<Settings>(*m_defaults);
        m_backend = FakeAccessibility();
        m_workspace = std::make_unique<FakeWorkspace>();
        m_pasteboard = std::make_unique<FakePasteboard>();
        m_keys = FakeKeys();
        m_keys.clipboard = [this] { return m_pasteboard->value; };
        m_scheduler = std::make_unique<VirtualScheduler>();
        m_enabled = true;
        m_hotKey = false;
        m_prompts = 0;
        m_ax = std::make_unique<AX>(m_backend, *m_workspace, *m_pasteboard, m_keys, *m_scheduler, *m_settings,
            AX::Hooks { .isAppEnabled = [this](const QString&) { return m_enabled; },
                .hotKeyActive = [this] { return m_hotKey; },
                .trustPrompt = [this] { ++m_prompts; } });
        m_workspace->front = RunningApp { kPid, QStringLiteral("org.example.Editor"), QStringLiteral("Editor") };
        m_field = focus(QStringLiteral("field"), QString(), TextRange { 0, 0 });
    }

    void caretLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("selLocation");
        QTest::addColumn<int>("selLength");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("location");
        QTest::addColumn<int>("length");

        QTest::newRow("caret at start of second line") << "hello\nworld" << 6 << 0 << "world" << 6 << 5;
        QTest::newRow("caret right after newline at end") << "hello\n" << 6 << 0 << "" << 6 << 0;
        QTest::newRow("caret at very start") << "first\nsecond" << 0 << 0 << "first" << 0 << 5;
        QTest::newRow("blanks trimmed") << "x\n  foo bar \t\ny" << 4 << 0 << "foo bar" << 4 << 7;
        QTest::newRow("line of only spaces") << "a\n    \nb" << 3 << 0 << "" << 6 << 0;
        QTest::newRow("selection end picks the line") << "ab\ncd\nef" << 1 << 3 << "cd" << 3 << 2;
        QTest::newRow("caret past the end is clamped") << "abc" << 99 << 0 << "abc" << 0 << 3;
        QTest::newRow("CRLF and paragraph separators") << QString("one\r\ntwo\u2029three") << 6 << 0 << "two" << 5 << 3;
        QTest::newRow("emoji counted in UTF-16")
            << QString("hi 😀 there") << 11 << 0 << QString("hi 😀 there") << 0 << 11;
        QTest::newRow("object replacement character")
            << QString("a\uFFFCb\nz") << 2 << 0 << QString("a\uFFFCb") << 0 << 3;
        QTest::newRow("combining marks kept whole")
            << QString("e\u0301\u0301") << 3 << 0 << QString("e\u0301\u0301") << 0 << 3;
        QTest::newRow("empty field") << "" << 0 << 0 << "" << 0 << 0;
        QTest::newRow("object characters at the ends")
            << QString("\uFFFCHello there \uFFFC\nz") << 5 << 0 << "Hello there" << 1 << 11;
        QTest::newRow("a line of object characters only") << QString("\uFFFC\uFFFC\uFFFC") << 1 << 0 << "" << 3 << 0;
        QTest::newRow("ZWJ sequence after an emoji line")
            << QString("hi 😀\n👨\u200d👩\u200d👧 family") << 18 << 0 << QString("👨\u200d👩\u200d👧 family") << 6 << 15;
    }

    void caretLine()
    {
        QFETCH(QString, text);
        QFETCH(int, selLocation);
        QFETCH(int, selLength);
        m_field->text = text;
        m_field->selection = TextRange { selLocation, selLength };
        m_ax->setLastProblem(QStringLiteral("stale"));

        const std::optional<TextContext> context = m_ax->focusedContext({});
        QVERIFY(context);
        QTEST(context->line, "line");
        QTEST(int(context->lineRange.location), "location");
        QTEST(int(context->lineRange.length), "length");
        QCOMPARE(context->line, text.mid(context->lineRange.location, context->lineRange.length));
        QCOMPARE(m_ax->lastProblem(), QString());
        QCOMPARE(context->pid, kPid);
        QCOMPARE(context->bundleID, QStringLiteral("org.example.Editor"));
        QCOMPARE(context->length, text.size());
    }

    void longLineKeepsItsLastThousandUnits_data()
    {
        QTest::addColumn<QString>("atCut"); // placed so that the 1000-unit cut falls inside it
        QTest::addColumn<int>("expectedLength");
        QTest::newRow("plain") << QString("ab") << 1000;
        QTest::newRow("emoji across the cut, before a word") << QString("😀") << 999;
        QTest::newRow("combining sequence across the cut") << QString("e\u0301\u0301") << 1002;
    }

    void longLineKeepsItsLastThousandUnits()
    {
        QFETCH(QString, atCut);
        QFETCH(int, expectedLength);
        const qsizetype cut = 4000;
        // The special sequence ends one unit past the cut, so the cut lands on its last unit.
        QString text = QString(cut + 1 - atCut.size(), u'a') + atCut;
        text += QString(5000 - text.size(), u'b');
        m_field->text = text;
        m_field->selection = TextRange { text.size(), 0 };

        const auto context = m_ax->focusedContext({});
        QVERIFY(context);
        QCOMPARE(int(context->lineRange.end()), 5000);
        QCOMPARE(int(context->lineRange.length), expectedLength);
        QCOMPARE(context->line, text.right(expectedLength));
    }

    void hugeField()
    {
        QString text(60000, u'x');
        text += u'\n';
        text += QString(40000, u'y');
        m_field->text = text;
        m_field->selection = TextRange { 30000, 0 };
        auto context = m_ax->focusedContext({});
        QVERIFY(context);
        QCOMPARE(context->lineRange, (TextRange { 59000, 1000 }));
        m_field->selection = TextRange { text.size(), 0 };
        context = m_ax->focusedContext({});
        QCOMPARE(context->lineRange, (TextRange { text.size() - 1000, 1000 }));
        QCOMPARE(context->line, QString(1000, u'y'));
        // The caret at the start of a line far longer than what one read asks for: the line is read on up to
        // its end, and its end is what counts.
        const QString longLine = QString(199999, u'z') + u'!';
        m_field->text = QStringLiteral("first\n") + longLine + QStringLiteral("\nlast");
        m_field->selection = TextRange { 6, 0 };
        context = m_ax->focusedContext({});
        QVERIFY(context);
        QVERIFY(context->cut);
        QCOMPARE(context->lineRange, (TextRange { 6 + longLine.size() - 1000, 1000 }));
        QCOMPARE(context->line, longLine.right(1000));
    }

    // A long document is read around the caret only, and its positions are the field's own: where the toolkit
    // counts characters, an emoji far above the line (which a read around the caret never sees) makes them
    // differ from UTF-16 units. The line is placed by its own characters and written where it is.
    void longDocumentReadAroundTheCaret_data()
    {
        QTest::addColumn<bool>("countsCharacters");
        QTest::newRow("positions count characters") << true;
        QTest::newRow("positions count UTF-16 units") << false;
    }

    void longDocumentReadAroundTheCaret()
    {
        QFETCH(bool, countsCharacters);
        QString above = QStringLiteral("😀 Dear Ann,\n");
        while (above.size() < 100000)
            above += QStringLiteral("A line of a long document 😀 with words.\n");
        const QString line = QStringLiteral("good 😀 morning");
        const auto positions = [&](const QString& s) { return countsCharacters ? s.toUcs4().size() : s.size(); };
        m_field->countsCharacters = countsCharacters;
        m_field->text = above + line + QStringLiteral("\nlast line");
        m_field->selection = TextRange { positions(above + line), 0 };
        m_field->frame = QRect(0, 100, 500, 300);
        m_field->bounds = [](TextRange) { return std::optional<QRect>(QRect(10, 120, 8, 18)); };

        const auto context = m_ax->focusedContext({});
        QVERIFY(context);
        QVERIFY2(m_backend.unitsRead < 5000, qPrintable(QString::number(m_backend.unitsRead)));
        QCOMPARE(context->line, line);
        QCOMPARE(context->lineRange, (TextRange { positions(above), positions(line) }));
        QCOMPARE(context->caret, context->lineRange.end());
        QCOMPARE(context->length, positions(*m_field->text));
        m_backend.boundsAsked.clear();
        QVERIFY(m_ax->anchorRect(*context));
        QCOMPARE(m_backend.boundsAsked.first(), (TextRange { positions(above), 1 }));
        QVERIFY(m_backend.boundsAsked.contains(TextRange { positions(above + line) - 1, 1 }));

        m_keys.onPaste = [this] { m_backend.paste(kPid, m_pasteboard->value); };
        std::optional<AX::WriteResult> result;
        m_ax->write(AX::target(*context), QStringLiteral("buenos 😀 días"), [&](AX::WriteResult r) { result = r; });
        m_scheduler->advance(1s);
        QCOMPARE(result, std::optional(AX::WriteResult::Written));
        QCOMPARE(*m_field->text, above + QStringLiteral("buenos 😀 días\nlast line"));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("problem");
        QTest::newRow("no frontmost") << "noFront"
                                      << "no frontmost app";
        QTest::newRow("ourselves") << "self"
                                   << "Brevanto itself is frontmost";
        QTest::newRow("ignored") << "ignored"
                                 << "org.example.Editor is on the ignore list";
        QTest::newRow("switched off") << "off"
                                      << "org.example.Editor is turned off in the Apps settings";
        QTest::newRow("no focus") << "noFocus"
                                  << "org.example.Editor: no focused element";
        QTest::newRow("no ID") << "noId"
                               << "?: no focused element";
        QTest::newRow("password") << "password"
                                  << "org.example.Editor: password field";
        QTest::newRow("terminal in any application") << "terminal"
                                                     << "org.example.Editor: terminal";
        QTest::newRow("rename in a list") << "listRename"
                                          << "org.example.Editor: renaming an item in a list";
        QTest::newRow("rename in a tree table") << "treeRename"
                                                << "org.example.Editor: renaming an item in a list";
        QTest::newRow("entry in a web page inside a list") << "webEntry"
                                                           << "";
        QTest::newRow("list too far up") << "farList"
                                         << "";
        QTest::newRow("no text interface") << "noText"
                                           << "org.example.Editor: focused push button has no text value";
        QTest::newRow("no caret") << "noCaret"
                                  << "org.example.Editor: focused text has no caret position";
        QTest::newRow("unreadable role") << "noRole"
                                         << "org.example.Editor: focused ? has no text value";
    }

    void refusals()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, problem);
        m_field->text = QStringLiteral("hello");
        QSet<QString> ignoring { QStringLiteral("other") };
        const auto chain = [&](const QStringList& roles) {
            FakeElementPtr child = m_field;
            for (const QString& r : roles) {
                auto p = std::make_shared<FakeElement>(r + QString::number(roles.indexOf(r)));
                p->role = r;
                child->parent = p;
                child = p;
            }
        };
        if (scenario == "noFront")
            m_workspace->front.reset();
        else if (scenario == "self")
            m_workspace->front->pid = ::getpid();
        else if (scenario == "ignored")
            ignoring.insert(QStringLiteral("org.example.Editor"));
        else if (scenario == "off")
            m_enabled = false;
        else if (scenario == "noFocus")
            m_backend.focused.clear();
        else if (scenario == "noId") {
            m_workspace->front->bundleID.clear();
            m_backend.focused.clear();
        } else if (scenario == "password")
            m_field->role = QStringLiteral("password text");
        else if (scenario == "terminal")
            m_field->role = QStringLiteral("terminal");
        else if (scenario == "listRename" || scenario == "treeRename") {
            m_field->singleLine = true;
            chain({ QStringLiteral("panel"),
                scenario == "listRename" ? QStringLiteral("list") : QStringLiteral("tree table"),
                QStringLiteral("frame") });
        } else if (scenario == "webEntry") {
            m_field->role = QStringLiteral("entry");
            chain({ QStringLiteral("section"), QStringLiteral("document web"), QStringLiteral("list") });
        } else if (scenario == "farList") {
            m_field->role = QStringLiteral("entry");
            chain({ "a", "b", "c", "d", "e", "f", "list" });
        } else if (scenario == "noText") {
            m_field->role = QStringLiteral("push button");
            m_field->text.reset();
        } else if (scenario == "noCaret")
            m_field->selection.reset();
        else if (scenario == "noRole") {
            m_field->role.reset();
            m_field->text.reset();
        }

        const auto context = m_ax->focusedContext(ignoring);
        QCOMPARE(bool(context), problem.isEmpty());
        if (!problem.isEmpty())
            QCOMPARE(m_ax->lastProblem(), problem);
        // Where text is private (a copy then leaves the clipboard alone): these reasons, and no others.
        const bool isPrivate = scenario == "ignored" || scenario == "password" || scenario == "terminal";
        QCOMPARE(m_ax->privateFocus(ignoring), isPrivate ? std::optional<QString>(problem) : std::nullopt);
    }

    void ignoreSetDefaultsToSettings()
    {
        m_workspace->front->bundleID = QStringLiteral("org.gnome.Terminal");
        QVERIFY(!m_ax->focusedContext());
        QCOMPARE(m_ax->lastProblem(), QStringLiteral("org.gnome.Terminal is on the ignore list"));
    }

    void processIsPreparedOnce()
    {
        m_backend.focused.clear(); // refused after the preparation
        QVERIFY(!m_ax->focusedContext({}));
        QVERIFY(!m_ax->focusedContext({}));
        QCOMPARE(m_backend.prepared, QList<qint64> { kPid });
        // Refused before the preparation: not prepared.
        m_workspace->front = RunningApp { 7, QStringLiteral("org.example.Other"), {} };
        QVERIFY(!m_ax->focusedContext({ QStringLiteral("org.example.Other") }));
        QCOMPARE(m_backend.prepared, QList<qint64> { kPid });
    }

    void listCheckIsRememberedForTheSameField()
    {
        m_field->role = QStringLiteral("entry");
        auto list = std::make_shared<FakeElement>(QStringLiteral("list"));
        list->role = QStringLiteral("list");
        m_field->parent = list;
        QVERIFY(!m_ax->focusedContext({}));
        list->role = QStringLiteral("panel"); // the answer for this field is not asked again
        QVERIFY(!m_ax->focusedContext({}));
        focus(QStringLiteral("other"), QStringLiteral("x"), TextRange { 1, 0 });
        QVERIFY(m_ax->focusedContext({}));
    }

    void sameField_data()
    {
        QTest::addColumn<QRect>("other");
        QTest::addColumn<QString>("otherRole");
        QTest::addColumn<bool>("same");
        const QRect base(100, 200, 300, 40);
        QTest::newRow("grew downwards") << QRect(100, 200, 300, 60) << "text" << true;
        QTest::newRow("grew upwards") << QRect(100, 180, 300, 60) << "text" << true;
        QTest::newRow("one point off") << QRect(101, 200, 301, 40) << "text" << true;
        QTest::newRow("moved sideways") << QRect(102, 200, 300, 40) << "text" << false;
        QTest::newRow("wider") << QRect(100, 200, 302, 40) << "text" << false;
        QTest::newRow("moved down") << QRect(100, 230, 300, 40) << "text" << false;
        QTest::newRow("other role") << base << "entry" << false;
    }

    void sameField()
    {
        QFETCH(QRect, other);
        QFETCH(QString, otherRole);
        QFETCH(bool, same);
        TextContext a;
        a.element = std::make_shared<FakeElement>(QStringLiteral("a"));
        a.pid = 1;
        a.role = QStringLiteral("text");
        a.frame = QRect(100, 200, 300, 40);
        TextContext b = a;
        b.element = std::make_shared<FakeElement>(QStringLiteral("b"));
        b.role = otherRole;
        b.frame = other;
        QCOMPARE(a.isSameField(b), same);

        // The same element is the same field wherever it is; another process never is.
        TextContext c = a;
        c.frame = QRect(0, 0, 1, 1);
        QVERIFY(a.isSameField(c));
        c.pid = 2;
        QVERIFY(!a.isSameField(c));
        QVERIFY(!a.isSameField(std::nullopt));
        b.frame.reset();
        QVERIFY(!a.isSameField(b));
    }

    void selection()
    {
        m_field->text = QStringLiteral("say  hello world\n");
        m_field->selection = TextRange { 3, 8 }; // "  hello "
        auto selection = m_ax->focusedSelection({});
        QVERIFY(selection);
        QCOMPARE(selection->text, QStringLiteral("  hello "));
        QCOMPARE(selection->range, (std::optional<TextRange>(TextRange { 3, 8 })));
        QVERIFY(selection->isEditable);
        QVERIFY(!selection->viaCopy);
        QVERIFY(!selection->anchorHint);
        QCOMPARE(selection->key(), QStringLiteral("%1:%2:3").arg(kPid).arg(textHashOf(QStringLiteral("  hello "))));
        QCOMPARE(m_ax->focusedSelection({})->key(), selection->key());

        m_field->writable = false;
        QVERIFY(!m_ax->focusedSelection({})->isEditable);

        m_field->selection = TextRange { 16, 1 }; // only a newline
        QVERIFY(!m_ax->focusedSelection({}));
        m_field->selection = TextRange { 4, 0 };
        QVERIFY(!m_ax->focusedSelection({}));

        Selection probed = *selection;
        probed.range.reset();
        QVERIFY(probed.key().endsWith(QStringLiteral(":-1")));

        m_workspace->front.reset();
        QVERIFY(!m_ax->focusedSelection({}));
        QCOMPARE(m_ax->lastProblem(), QStringLiteral("no frontmost app"));
    }

    // A rich-text editor that keeps its paragraphs as objects selects within them, and its own selection shows
    // only their object characters: the text is read from the paragraphs (a link inside one from the link),
    // where a selection within one paragraph is that paragraph's, written back there; one over several
    // paragraphs is their lines, which no single range can be written over.
    void aSelectionInAnEditorsParagraphs_data()
    {
        QTest::addColumn<int>("from"); // in the editor's text of three object characters
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("editable");
        QTest::newRow("within one paragraph") << 1 << 1 << "p1"
                                              << "morning" << true;
        QTest::newRow("over two paragraphs") << 0 << 2 << "editor"
                                             << "Dear Ann,\nGood morning" << false;
        QTest::newRow("from a paragraph's end on") << 1 << 2 << "editor"
                                                   << "\nour site today" << false;
        QTest::newRow("over part of a link and on") << 2 << 1 << "p2"
                                                    << "site today" << false;
        QTest::newRow("nothing selected inside") << 0 << 1 << ""
                                                 << "" << false;
        QTest::newRow("object characters that stand for nothing") << 0 << 5 << "editor"
                                                                  << "A \uFFFC\uFFFC\uFFFC" << true;
    }
    void aSelectionInAnEditorsParagraphs()
    {
        QFETCH(int, from);
        QFETCH(int, length);
        const TextRange selected { from, length };
        QFETCH(QString, element);
        QFETCH(QString, text);
        QFETCH(bool, editable);
        const auto paragraph = [](const char* id, const QString& value, std::optional<TextRange> selection) {
            auto p = std::make_shared<FakeElement>(QString::fromLatin1(id));
            p->role = QStringLiteral("paragraph");
            p->text = value;
            p->selection = selection;
            return p;
        };
        const bool first = selected.location == 0;
        const bool second = selected.location <= 1 && selected.end() >= 2;
        const bool third = selected.end() == 3;
        m_field->id = QStringLiteral("editor");
        m_field->role = QStringLiteral("section");
        m_field->text = QStringLiteral("\uFFFC\uFFFC\uFFFC");
        m_field->selection = selected;
        m_field->embedded.insert(0,
            paragraph("p0", QStringLiteral("Dear Ann,"),
                first && selected.length > 1 ? std::optional(TextRange { 0, 9 }) : std::nullopt));
        m_field->embedded.insert(1,
            paragraph("p1", QStringLiteral("Good morning"),
                !second ? std::nullopt
                        : std::optional(selected.length == 1 ? TextRange { 5, 7 }
                                                             : (first ? TextRange { 0, 12 } : TextRange { 12, 0 }))));
        // The third paragraph's link is an object of its own too.
        const FakeElementPtr p2 = paragraph(
            "p2", QStringLiteral("Visit \uFFFC today"), third ? std::optional(TextRange { 6, 7 }) : std::nullopt);
        p2->embedded.insert(6,
            paragraph(
                "link", QStringLiteral("our site"), selected.length == 1 ? TextRange { 4, 4 } : TextRange { 0, 8 }));
        m_field->embedded.insert(2, p2);
        if (length == 5) {
            // A plain field's pictures: no object behind their characters.
            m_field->text = QStringLiteral("A \uFFFC\uFFFC\uFFFC picture");
            m_field->embedded.clear();
        }

        const std::optional<Selection> selection = m_ax->focusedSelection({});
        QCOMPARE(selection.has_value(), !text.isEmpty());
        if (!selection)
            return;
        QCOMPARE(selection->element->identity(), element);
        QCOMPARE(selection->text, text);
        QCOMPARE(selection->isEditable, editable);
        QCOMPARE(selection->range, FakeAccessibility::of(selection->element)->selection);
    }

    void opaqueTarget()
    {
        m_field->role = QStringLiteral("frame");
        m_field->text.reset();
        m_field->frame = QRect(10, 20, 300, 200);
        auto target = m_ax->opaqueTarget({});
        QVERIFY(target);
        QCOMPARE(target->pid, kPid);
        QCOMPARE(target->frame, std::optional<QRect>(QRect(10, 20, 300, 200)));
        m_field->text = QString(); // readable, even if empty
        QVERIFY(!m_ax->opaqueTarget({}));
        m_field->text.reset();
        m_field->role = QStringLiteral("push button");
        QVERIFY(!m_ax->opaqueTarget({}));
    }

    void lineAnchor_data()
    {
        // A made-up layout: characters 8×18 px, rows wrap after `wrap` characters, the first character of
        // the text at x 10 - scroll; newlines start a row.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("wrap");
        QTest::addColumn<int>("scroll");
        QTest::addColumn<QRect>("expected"); // null: none
        const QRect field(0, 100, 500, 300);
        QTest::newRow("second line") << "one\ntwo" << 7 << 100 << 0 << QRect(10, 118, 24, 18);
        QTest::newRow("caret inside a line") << "one\ntwo words\nx" << 6 << 100 << 0 << QRect(10, 118, 72, 18);
        QTest::newRow("wrapped line spans its rows") << "abcdefghij" << 10 << 4 << 0 << QRect(10, 100, 16, 54);
        QTest::newRow("single character") << "a\nb" << 3 << 100 << 0 << QRect(10, 118, 8, 18);
        QTest::newRow("scrolled out of the field is clipped")
            << QString(200, u'x') << 200 << 1000 << 1200 << QRect(0, 100, 410, 18);
        QTest::newRow("empty line: the field") << "one\n" << 4 << 100 << 0 << field;
        QTest::newRow("longer than the cut: the caret's row")
            << QString(1500, u'x') << 1500 << 50 << 0 << QRect(402, 622, 8, 18);
    }

    void lineAnchor()
    {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(int, wrap);
        QFETCH(int, scroll);
        m_field->text = text;
        m_field->selection = TextRange { caret, 0 };
        m_field->frame = QRect(0, 100, 500, 300);
        m_field->bounds = [&](TextRange r) -> std::optional<QRect> {
            int row = 0;
            int column = 0;
            for (qsizetype i = 0; i < r.location; ++i) {
                if (text.at(i) == u'\n' || ++column == wrap) {
                    ++row;
                    column = 0;
                }
            }
            return QRect(10 - scroll + 8 * column, 100 + 18 * row, 8 * int(r.length), 18);
        };
        const auto context = m_ax->focusedContext({});
        QVERIFY(context);
        QTEST(m_ax->anchorRect(*context).value_or(QRect()), "expected");
    }

    void lineAnchorWhenEveryLineReportsTheFirstLine_data()
    {
        // Characters 8×18 px, rows of 20, that report their rows within their own paragraph only, as if
        // every paragraph began at the text's first line (y 100).
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("fieldHeight");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("third line") << "Dear Ann,\nSee you soon.\nGood morning" << 300 << QRect(10, 136, 96, 18);
        QTest::newRow("CR LF is one break") << "a\r\nb\r\nccc" << 300 << QRect(10, 136, 24, 18);
        QTest::newRow("wrapped line keeps its rows") << "ab\nabcdefghijklmnopqrstuvw" << 300 << QRect(10, 118, 24, 36);
        QTest::newRow("first line as reported") << "Good morning" << 300 << QRect(10, 100, 96, 18);
        QTest::newRow("below the field: its last row") << "1\n2\n3\n4\n5\n6\n7\nabc" << 60 << QRect(10, 142, 24, 18);
    }

    void lineAnchorWhenEveryLineReportsTheFirstLine()
    {
        QFETCH(QString, text);
        QFETCH(int, fieldHeight);
        m_field->text = text;
        m_field->selection = TextRange { text.size(), 0 };
        m_field->frame = QRect(0, 100, 500, fieldHeight);
        m_field->bounds = [&](TextRange r) -> std::optional<QRect> {
            qsizetype start = r.location;
            while (start > 0 && text.at(start - 1) != u'\n')
                --start;
            const int column = int(r.location - start);
            return QRect(10 + 8 * (column % 20), 100 + 18 * (column / 20), 8, 18);
        };
        const auto context = m_ax->focusedContext({});
        QVERIFY(context);
        QTEST(m_ax->anchorRect(*context).value_or(QRect()), "expected");
    }

    void lineAnchorInAScrolledPlainTextEditor_data()
    {
        // Qt's plain-text editors: characters 8×18 px on rows of 18 px, a view 300 px high from y 100 (16 rows:
        // its height less twice its 4-px margin and a pixel), a line of about 20 characters per row. Each
        // character is reported within its paragraph only and that many pixels higher as rows are scrolled out
        // of view; a paragraph above the view that was never shown gives no rectangle.
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("caretLine");
        QTest::addColumn<int>("scrolled");
        QTest::addColumn<int>("top"); // where the line is drawn
        QTest::newRow("at the end") << 60 << 59 << 44 << 370;
        QTest::newRow("in the middle, counted from the end") << 60 << 35 << 25 << 280;
        QTest::newRow("near the start, counted from the start") << 60 << 10 << 2 << 244;
        QTest::newRow("not scrolled") << 10 << 9 << 0 << 262;
        QTest::newRow("20,000 lines, at the end") << 20000 << 19999 << 19984 << 370;
        QTest::newRow("20,000 lines, scrolled up from the end") << 20000 << 19900 << 19890 << 280;
        QTest::newRow("20,000 lines, near the start") << 20000 << 40 << 30 << 280;
        QTest::newRow("20,000 lines, in the middle") << 20000 << 10000 << 9990 << 280;
        // Too far from either end to count its rows: the view's top, never above it.
        QTest::newRow("60,000 lines, in the middle") << 60000 << 30000 << 29990 << 100;
    }

    void lineAnchorInAScrolledPlainTextEditor()
    {
        QFETCH(int, lines);
        QFETCH(int, caretLine);
        QFETCH(int, scrolled);
        QStringList all;
        for (int i = 0; i < lines; ++i)
            all << QStringLiteral("Line %1 of the text").arg(i);
        const QString text = all.join(u'\n');
        const QRect view(0, 100, 500, 300);
        m_field->text = text;
        qsizetype caret = 0;
        for (int i = 0; i <= caretLine; ++i)
            caret += all[i].size() + (i < caretLine ? 1 : 0);
        m_field->selection = TextRange { caret, 0 };
        m_field->frame = view.adjusted(-1, -1, 1, 1);
        m_field->scroll = FieldScroll { double(scrolled), double(std::max(0, lines - 16)), view };
        m_field->bounds = [&](TextRange r) -> std::optional<QRect> {
            const qsizetype paragraph = text.first(r.location).count(u'\n');
            if (scrolled > 0 && paragraph < scrolled - 20)
                return std::nullopt;
            const qsizetype column = r.location - (r.location > 0 ? text.lastIndexOf(u'\n', r.location - 1) + 1 : 0);
            return QRect(10 + 8 * int(column % 60), view.top() + 18 * int(column / 60) - scrolled, 8, 18);
        };
        const auto context = m_ax->focusedContext({});
        QVERIFY(context);
        const std::optional<QRect> anchor = m_ax->anchorRect(*context);
        QVERIFY(anchor);
        QFETCH(int, top);
        QCOMPARE(anchor->top(), top);
        QCOMPARE(anchor->height(), 18);
        QCOMPARE(anchor->left(), 10);
    }

    void lineAnchorFallsBackToTheField()
    {
        m_field->text = QStringLiteral("one\ntwo");
        m_field->selection = TextRange { 7, 0 };
        m_field->frame = QRect(0, 100, 500, 300);
        std::optional<QRect> first = QRect(0, 0, 8, 18); // at the origin: not usable
        m_field->bounds = [&](TextRange r) { return r.location == 4 ? first : QRect(26, 118, -285, -324); };
        const auto context = m_ax->focusedContext({});
        QCOMPARE(m_ax->anchorRect(*context), std::optional<QRect>(QRect(0, 100, 500, 300)));
        first = QRect(10, 118, 8, 18); // the first character alone will do
        QCOMPARE(m_ax->anchorRect(*context), std::optional<QRect>(QRect(10, 118, 8, 18)));
        m_field->bounds = {};
        m_field->frame.reset();
        QVERIFY(!m_ax->anchorRect(*m_ax->focusedContext({})));
        // A single-line field draws its line across its middle, however tall it is.
        focus(QStringLiteral("entry"), QStringLiteral("Good morning"), TextRange { 12, 0 });
        m_field->singleLine = true;
        m_field->frame = QRect(0, 100, 500, 300);
        QCOMPARE(m_ax->anchorRect(*m_ax->focusedContext({})), std::optional<QRect>(QRect(0, 240, 500, 20)));
    }

    void cutFallsOnASentenceOrWordBoundary_data()
    {
        // The line ends with `around` and `fill` repeated, 1000 + `into` units in all, after words: the cut
        // falls `into` units into `around`.
        QTest::addColumn<QString>("around");
        QTest::addColumn<int>("into");
        QTest::addColumn<QString>("fill");
        QTest::addColumn<QString>("begins"); // what the line read must begin with
        const QString words = QStringLiteral(" dolor");
        // What is written over the part kept then meets the text before it between two sentences.
        QTest::newRow("a sentence starts within: there")
            << "the river is old. The little house" << 2 << words << "The little house";
        QTest::newRow("inside a word: the next word") << "Today, así que" << 2 << words << "así que";
        QTest::newRow("at a word's start") << "Today, así" << 0 << words << "Today, así";
        QTest::newRow("on the blank before a word") << "  Today" << 1 << words << "Today";
        QTest::newRow("inside a number") << "2024 and" << 2 << words << "and";
        QTest::newRow("a word with an apostrophe stays whole") << "isn't it" << 2 << words << "it";
        QTest::newRow("no word after the cut: between characters") << "😀" << 1 << "!"
                                                                   << "😀!!";
        QTest::newRow("one word longer than the cut: between characters") << "ab" << 1 << "c"
                                                                          << "bccc";
    }

    void cutFallsOnASentenceOrWordBoundary()
    {
        QFETCH(QString, around);
        QFETCH(int, into);
        QFETCH(QString, fill);
        QString tail = around;
        while (tail.size() < 1000 + into)
            tail += fill;
        tail.truncate(1000 + into);
        const QString text = QStringLiteral("Lorem ipsum ").repeated(200) + tail;
        m_field->text = text;
        m_field->selection = TextRange { text.size(), 0 };

        const auto context = m_ax->focusedContext({});
        QVERIFY(context);
        QCOMPARE(context->lineRange.end(), text.size());
        QVERIFY(context->lineRange.length <= 1000 + 1);
        QCOMPARE(context->line, text.mid(context->lineRange.location, context->lineRange.length));
        QFETCH(QString, begins);
        QVERIFY2(context->line.startsWith(begins), qPrintable(context->line.left(20)));

        // What was read can be written back over: a cut line is still the end of its line.
        m_keys.onPaste = [this] { m_backend.paste(kPid, m_pasteboard->value); };
        bool written = false;
        m_ax->write(AX::target(*context), QStringLiteral("hecho"),
            [&](AX::WriteResult r) { written = r == AX::WriteResult::Written; });
        m_scheduler->advance(1s);
        QVERIFY(written);
        QCOMPARE(*m_field->text, text.first(context->lineRange.location) + QStringLiteral("hecho"));
    }

    void placementAsksAFewCharactersWhateverTheLength_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("singleLine");
        QTest::addColumn<int>("characters"); // asked for the caret's line
        QTest::addColumn<int>("again"); // asked when it is placed again
        QString words;
        while (words.size() < 10000)
            words += QStringLiteral("words to translate ");
        const QString shorter = words.first(900);
        const QString above = QStringLiteral("Dear Ann,\n");
        QTest::newRow("an entry's line longer than the cut") << QString(10000, u'x') << true << 1 << 1;
        QTest::newRow("an entry's line of words") << shorter << true << 1 << 1;
        // A line longer than the cut spans many rows: the caret's row places it.
        QTest::newRow("a text view's line longer than the cut") << words << false << 1 << 1;
        QTest::newRow("a text view's line") << shorter << false << 3 << 3;
        // The text's first character tells whether later lines are reported on their own rows; once they
        // were, it is not asked again (another paragraph's character makes a toolkit lay the line out again).
        QTest::newRow("a text view's line below another") << above + shorter << false << 4 << 3;
        // A line longer than the cut is placed by its caret's character, which tells nothing of where its
        // paragraph begins.
        QTest::newRow("a line longer than the cut below another") << above + words << false << 1 << 1;
    }

    void placementAsksAFewCharactersWhateverTheLength()
    {
        // The bounds of whole ranges grow with their length in some toolkits, and reading the text again
        // costs as much: placing asks a few characters in one call, and reads no text.
        QFETCH(QString, text);
        QFETCH(bool, singleLine);
        m_field->text = text;
        m_field->singleLine = singleLine;
        m_field->selection = TextRange { text.size() - 500, 0 };
        m_field->frame = QRect(0, 100, 500, 30);
        m_field->bounds = [&](TextRange r) {
            return QRect(10 + int(r.location), 105 + 20 * int(text.first(r.location).count(u'\n')), 8, 18);
        };
        const auto context = m_ax->focusedContext({});
        QVERIFY(context);
        m_backend.boundsAsked.clear();
        const int reads = m_backend.textReads;
        QVERIFY(m_ax->anchorRect(*context));
        QCOMPARE(m_backend.textReads, reads);
        QTEST(int(m_backend.boundsAsked.size()), "characters");
        m_backend.boundsAsked.clear();
        QVERIFY(m_ax->anchorRect(*context));
        QTEST(int(m_backend.boundsAsked.size()), "again");
        m_backend.boundsAsked.clear();
        m_field->selection = TextRange { 0, text.size() };
        QVERIFY(!m_ax->anchorRect(*m_ax->focusedSelection({}), std::nullopt).isNull());
        QCOMPARE(m_backend.boundsAsked.size(), 2);
        for (const TextRange& r : std::as_const(m_backend.boundsAsked))
            QCOMPARE(r.length, 1);
    }

    void geometryKeptOnlyOnceAskedFor()
    {
        // The application answers empty rectangles until its text's geometry has been asked for once. The
        // field is first read with its caret on an empty last line, then typed on.
        const QString start = QStringLiteral("Dear Ann,\nSee you soon.\n");
        m_field->text = start;
        m_field->selection = TextRange { start.size(), 0 };
        m_field->frame = QRect(0, 100, 500, 300);
        bool asked = false;
        m_field->bounds = [&](TextRange r) {
            const QString before = m_field->text->first(r.location);
            const int row = int(before.count(u'\n'));
            const int column = int(r.location - before.lastIndexOf(u'\n') - 1);
            return std::optional<QRect>(
                std::exchange(asked, true) ? QRect(10 + 8 * column, 100 + 19 * row, 8, 19) : QRect());
        };
        QVERIFY(m_ax->focusedContext({}));
        m_field->text = start + QStringLiteral("Good morning");
        m_field->selection = TextRange { m_field->text->size(), 0 };
        const auto context = m_ax->focusedContext({});
        QVERIFY(context);
        QCOMPARE(m_ax->anchorRect(*context), std::optional<QRect>(QRect(10, 138, 96, 19)));
    }

    void charactersWithoutHeight_data()
    {
        // Characters 8 px wide on rows 17 px apart that report a height of 0 at their row's top (line breaks
        // report nonsense); rows wrap after 20 characters.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("a line with another below")
            << "Dear Ann,\nGood morning\nSee you" << 22 << QRect(10, 117, 96, 17);
        QTest::newRow("the last line") << "Dear Ann,\nSee you\nGood morning" << 30 << QRect(10, 134, 96, 17);
        QTest::newRow("a wrapped line") << "Dear Ann,\nabcdefghijklmnopqrstuvwxyz\nSee" << 36 << QRect(10, 117, 48, 34);
        QTest::newRow("the only line: its top") << "Good morning" << 12 << QRect(10, 100, 96, 0);
    }

    void charactersWithoutHeight()
    {
        QFETCH(QString, text);
        QFETCH(int, caret);
        m_field->text = text;
        m_field->selection = TextRange { caret, 0 };
        m_field->frame = QRect(0, 100, 500, 300);
        m_field->bounds = [&](TextRange r) -> std::optional<QRect> {
            if (r.location >= text.size())
                return std::nullopt;
            if (text.at(r.location) == u'\n')
                return QRect(300, 700, -285, -324);
            int row = 0;
            int column = 0;
            for (qsizetype i = 0; i < r.location; ++i) {
                if (text.at(i) == u'\n' || ++column == 20) {
                    ++row;
                    column = 0;
                }
            }
            return QRect(10 + 8 * column, 100 + 17 * row, 8, 0);
        };
        const auto context = m_ax->focusedContext({});
        QVERIFY(context);
        QTEST(m_ax->anchorRect(*context).value_or(QRect()), "expected");
    }

    void rectanglesCountedFromTheWindow_data()
    {
        // The field's window as its application reports it, and where the window system has it.
        QTest::addColumn<QRect>("reported");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QMargins>("drawn"); // null: the window does not say
        QTest::addColumn<qint64>("owner");
        QTest::addColumn<QPoint>("shift"); // what places the reported rectangles on the screen
        const QRect area(500, 350, 600, 300);
        QTest::newRow("from the window's corner")
            << QRect(0, 0, 600, 300) << area << QMargins() << kPid << QPoint(500, 350);
        QTest::newRow("from the corner inside a drawn border")
            << QRect(0, 0, 690, 510) << QRect(450, 240, 700, 520) << QMargins() << kPid << QPoint(455, 245);
        QTest::newRow("from the corner inside a shadow the window names")
            << QRect(0, 0, 654, 474) << QRect(100, 100, 700, 520) << QMargins(23, 20, 23, 26) << kPid
            << QPoint(123, 120);
        QTest::newRow("on the screen") << area << area << QMargins() << kPid << QPoint();
        QTest::newRow("on the screen, with the window manager's frame")
            << QRect(499, 330, 602, 321) << area << QMargins() << kPid << QPoint();
        QTest::newRow("another window of the application")
            << QRect(0, 0, 300, 200) << area << QMargins() << kPid << QPoint();
        QTest::newRow("another application's window")
            << QRect(0, 0, 600, 300) << area << QMargins() << kPid + 1 << QPoint();
        QTest::newRow("a window at the screen's corner")
            << QRect(0, 0, 600, 300) << QRect(0, 0, 600, 300) << QMargins() << kPid << QPoint();
        // The window without its menu bar, and everything in it as far above where it is drawn.
        QTest::newRow("without the menu bar, on the screen")
            << QRect(500, 350, 600, 275) << area << QMargins() << kPid << QPoint(0, 25);
        QTest::newRow("without the menu bar, at the screen's corner")
            << QRect(0, 0, 600, 275) << QRect(0, 0, 600, 300) << QMargins() << kPid << QPoint(0, 25);
    }

    void rectanglesCountedFromTheWindow()
    {
        QFETCH(QRect, reported);
        QFETCH(QRect, area);
        QFETCH(QMargins, drawn);
        QFETCH(qint64, owner);
        QFETCH(QPoint, shift);
        auto window = std::make_shared<FakeElement>(QStringLiteral("window"));
        window->role = QStringLiteral("frame");
        window->frame = reported;
        m_field->parent = window;
        m_workspace->window
            = WindowPlace { owner, area, drawn.isNull() ? std::nullopt : std::optional<QMargins>(drawn) };
        m_field->text = QStringLiteral("Dear Ann,\nGood morning");
        m_field->selection = TextRange { 22, 0 };
        m_field->frame = QRect(0, 16, 600, 284);
        const QRect word(10, 34, 40, 16);
        m_field->bounds = [&](TextRange r) -> std::optional<QRect> {
            if (r.location < 10)
                return QRect(10, 16, 8, 16);
            return r.length == 1 ? std::optional<QRect>(word) : std::nullopt;
        };
        const auto context = m_ax->focusedContext({});
        QVERIFY(context);
        QCOMPARE(m_ax->anchorRect(*context), std::optional<QRect>(word.translated(shift)));
        // A field without character rectangles (an entry) is placed by its frame.
        m_field->bounds = {};
        QCOMPARE(m_ax->anchorRect(*context), std::optional<QRect>(QRect(0, 16, 600, 284).translated(shift)));

        // A selection's rectangle, and a field without text, likewise.
        m_field->bounds = [&](TextRange) { return std::optional<QRect>(word); };
        m_field->selection = TextRange { 10, 4 };
        const auto selection = m_ax->focusedSelection({});
        QVERIFY(selection);
        QCOMPARE(m_ax->anchorRect(*selection, std::nullopt), word.translated(shift));
        m_field->role = QStringLiteral("frame");
        m_field->text.reset();
        const auto opaque = m_ax->opaqueTarget({});
        QVERIFY(opaque);
        QCOMPARE(opaque->frame, std::optional<QRect>(QRect(0, 16, 600, 284).translated(shift)));
    }

    void aWindowCountedFromItsCornerIsFollowedWhereItGoes()
    {
        auto window = std::make_shared<FakeElement>(QStringLiteral("window"));
        window->frame = QRect(0, 0, 600, 300);
        m_field->parent = window;
        m_field->text = QStringLiteral("Good morning");
        m_field->selection = TextRange { 12, 0 };
        m_field->frame = QRect(9, 17, 582, 32);
        m_workspace->window = WindowPlace { kPid, QRect(500, 350, 600, 300), std::nullopt };
        const auto context = m_ax->focusedContext({});
        QCOMPARE(m_ax->anchorRect(*context), std::optional<QRect>(QRect(509, 367, 582, 32)));
        m_workspace->window->area.moveTo(20, 40);
        QCOMPARE(m_ax->anchorRect(*context), std::optional<QRect>(QRect(29, 57, 582, 32)));
        // At the screen's corner, the window still counts from its own.
        m_workspace->window->area.moveTo(0, 0);
        window->frame = QRect(0, 0, 600, 300);
        QCOMPARE(m_ax->anchorRect(*context), std::optional<QRect>(QRect(9, 17, 582, 32)));
    }

    void selectionAnchor_data()
    {
        QTest::addColumn<QRect>("field"); // null: none
        QTest::addColumn<QRect>("reported"); // null: none
        QTest::addColumn<QRect>("mouse"); // null: none
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<QString>("word");
        const QRect field(100, 100, 400, 200);
        const QRect inside(150, 150, 60, 16);
        const QRect pointer(980, 490, 40, 20); // pointer at (1000, 500)
        QTest::newRow("reported inside") << field << inside << QRect() << inside << "reported";
        QTest::newRow("reported, mouse near") << field << inside << QRect(200, 170, 4, 4) << inside << "reported";
        QTest::newRow("reported, mouse far")
            << field << inside << QRect(400, 280, 4, 4) << QRect(400, 280, 4, 4) << "mouse";
        QTest::newRow("reported outside field, mouse")
            << field << QRect(900, 900, 20, 10) << QRect(120, 120, 4, 4) << QRect(120, 120, 4, 4) << "mouse";
        QTest::newRow("reported outside field, no mouse")
            << field << QRect(900, 900, 20, 10) << QRect() << field << "field";
        QTest::newRow("reported just outside field")
            << field << QRect(505, 150, 10, 10) << QRect() << QRect(505, 150, 10, 10) << "reported";
        QTest::newRow("nothing reported, mouse")
            << field << QRect() << QRect(120, 120, 4, 4) << QRect(120, 120, 4, 4) << "mouse";
        QTest::newRow("nothing reported, small field") << field << QRect() << QRect() << field << "field";
        QTest::newRow("nothing reported, tall field")
            << QRect(0, 0, 800, 400) << QRect() << QRect() << pointer << "pointer";
        QTest::newRow("nothing at all") << QRect() << QRect() << QRect() << pointer << "pointer";
        QTest::newRow("reported at origin is none") << field << QRect(0, 0, 10, 10) << QRect() << field << "field";
    }

    void selectionAnchor()
    {
        QFETCH(QRect, field);
        QFETCH(QRect, reported);
        QFETCH(QRect, mouse);
        QFETCH(QString, word);
        m_workspace->pointer = QPoint(1000, 500);
        m_field->text = QStringLiteral("some text here");
        m_field->selection = TextRange { 5, 4 };
        m_field->frame = field.isNull() ? std::nullopt : std::optional<QRect>(field);
        m_field->bounds = [&](TextRange) { return reported.isNull() ? std::nullopt : std::optional<QRect>(reported); };
        const auto selection = m_ax->focusedSelection({});
        QVERIFY(selection);
        QTEST(m_ax->anchorRect(*selection, mouse.isNull() ? std::nullopt : std::optional<QRect>(mouse)), "expected");

        QFile log(m_dir->filePath("debug.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString last = QString::fromUtf8(log.readAll()).trimmed().split(u'\n').last();
        QVERIFY2(last.contains(QStringLiteral("selection bubble at ") + word + QStringLiteral(": reported ")),
            qPrintable(last));

        Selection hinted = *selection;
        hinted.anchorHint = QRect(1, 2, 3, 4);
        QCOMPARE(m_ax->anchorRect(hinted, std::nullopt), QRect(1, 2, 3, 4));
    }

    void selectionAnchorLogLine()
    {
        m_field->text = QStringLiteral("abc");
        m_field->selection = TextRange { 0, 3 };
        m_field->frame = QRect(100, 100, 400, 200);
        m_field->bounds = [](TextRange) { return std::optional<QRect>(QRect(150, 150, 60, 16)); };
        (void)m_ax->anchorRect(*m_ax->focusedSelection({}), std::nullopt);
        QFile log(m_dir->filePath("debug.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll())
                    .contains(QStringLiteral("selection bubble at reported: reported (150,150 60×16), field "
                                             "(100,100 400×200), mouse none")));
    }

    // Every write goes through one path: read the field, find the target's text where it is now, write it
    // through editable text and read it back; else select exactly that range and paste; else leave it on
    // the clipboard and write nothing.
    void write_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(kWriteCases)); ++i)
            QTest::newRow(kWriteCases[i].name) << i;
    }

    void write()
    {
        QFETCH(int, row);
        const WriteCase& c = kWriteCases[row];
        m_field->text = QString(c.text);
        m_field->selection = TextRange { c.caret, c.selected };
        m_field->ignoresWrites = c.app == App::IgnoresWrites || c.app == App::PasteIgnored;
        m_field->refusesWrites = c.app == App::NoEditableText || c.app == App::NoRangeSelection;
        m_field->acceptsRange = c.app != App::NoRangeSelection && c.app != App::RangeRefused;
        m_field->appliesRange = c.app != App::SelectionNeverShows;
        m_field->collapsesReselection = c.app == App::CollapsesReselection;
        m_keys.onPaste = [this, &c] {
            if (c.app != App::PasteIgnored)
                m_backend.paste(kPid, m_pasteboard->value);
        };
        m_pasteboard->value = QStringLiteral("previous");

        AX::WriteTarget target;
        if (c.selected > 0)
            target = AX::target(*m_ax->focusedSelection({}));
        else
            target = AX::target(*m_ax->focusedContext({}));
        target.viaCopy = c.meanwhile == Meanwhile::ReadFromPrimary;
        switch (c.meanwhile) {
        case Meanwhile::Nothing:
        case Meanwhile::ReadFromPrimary:
            break;
        case Meanwhile::TypedWhileClipboardRead:
            m_pasteboard->holdReads = true;
            break;

        case Meanwhile::LineAddedAbove:
            m_field->text->prepend(QStringLiteral("Dear Ann,\n"));
            break;
        case Meanwhile::TypedOntoLine:
            m_field->text->append(QStringLiteral(" más"));
            break;
        case Meanwhile::RetypedInPlace:
            m_field->text = QStringLiteral("first\nhole\nlast");
            break;
        case Meanwhile::OtherTextSelected:
            m_field->selection = TextRange { 0, 3 };
            break;
        case Meanwhile::FocusMoved:
            m_backend.focused.insert(kPid, std::make_shared<FakeElement>(QStringLiteral("other")));
            break;
        case Meanwhile::ModifiersHeld:
            m_workspace->modifiers = Qt::ControlModifier;
            break;
        case Meanwhile::UserCopiesBeforePaste:
            m_workspace->modifiers = Qt::ControlModifier;
            m_scheduler->after(300ms, [this] {
                m_pasteboard->userCopies(QStringLiteral("mine"));
                m_workspace->modifiers = Qt::NoModifier;
            });
            break;
        }

        std::optional<AX::WriteResult> result;
        m_ax->write(target, QString(c.translation), [&](AX::WriteResult r) {
            QVERIFY(!result);
            result = r;
        });
        if (c.meanwhile == Meanwhile::TypedWhileClipboardRead) {
            // Nothing is selected while the clipboard is read: the keys the user types go where the caret is.
            m_scheduler->advance(1s);
            QCOMPARE(m_pasteboard->heldReads.size(), size_t(1));
            QCOMPARE(m_field->selection, std::optional(TextRange { c.caret, 0 }));
            m_field->text->append(QStringLiteral(" más"));
            m_pasteboard->answerReads();
        }
        m_scheduler->advance(6s);
        QVERIFY(result);
        QCOMPARE(int(*result), int(c.result));
        QCOMPARE(*m_field->text, QString(c.after));
        QCOMPARE(m_keys.sent.join(u','), QString(c.keys));
        QCOMPARE(m_pasteboard->value.value_or(QString()), QString(c.clipboard));
        // Only text read from PRIMARY waits there too: its application pastes nothing else.
        QCOMPARE(m_pasteboard->primary,
            c.meanwhile == Meanwhile::ReadFromPrimary ? std::optional(QString(c.translation)) : std::nullopt);
    }

    void pasteRestoresTheClipboardOnlyOnceItLanded()
    {
        m_field->text = QStringLiteral("hola");
        m_field->selection = TextRange { 4, 0 };
        m_field->ignoresWrites = true;
        bool landed = false;
        m_keys.onPaste = [&] { landed = true; };
        m_pasteboard->value = QStringLiteral("previous");
        std::optional<AX::WriteResult> result;
        m_ax->write(AX::target(*m_ax->focusedContext({})), QStringLiteral("hello"), [&](auto r) { result = r; });
        m_scheduler->advance(200ms);
        QVERIFY(landed);
        // The application reads the clipboard late: until the field shows the text it stays on the clipboard.
        m_scheduler->advance(1000ms);
        QVERIFY(!result);
        QCOMPARE(*m_pasteboard->value, QStringLiteral("hello"));
        *m_field->text = QStringLiteral("hello");
        m_scheduler->advance(60ms);
        QCOMPARE(result, std::optional(AX::WriteResult::Written));
        m_scheduler->advance(550ms);
        QCOMPARE(*m_pasteboard->value, QStringLiteral("hello"));
        m_scheduler->advance(60ms);
        QCOMPARE(*m_pasteboard->value, QStringLiteral("previous"));
    }

    // An end (the AX going away, as at a quit) at any step of a write leaves the user's clipboard there, never the
    // text of the paste: while the clipboard is read, while the key waits for the user to let go of Ctrl, and
    // once the key is out (after the application took its text).
    void anEndLeavesTheUsersClipboard_data()
    {
        QTest::addColumn<int>("step"); // 0: the clipboard is read; 1: the key waits; 2: the key is out
        QTest::addColumn<int>("waits"); // how often the end waited for the application to take its text
        QTest::newRow("while the clipboard is read") << 0 << 0;
        QTest::newRow("while the key waits") << 1 << 0;
        QTest::newRow("once the key is out") << 2 << 1;
    }
    void anEndLeavesTheUsersClipboard()
    {
        QFETCH(int, step);
        QFETCH(int, waits);
        m_field->text = QStringLiteral("hola");
        m_field->selection = TextRange { 4, 0 };
        m_pasteboard->value = QStringLiteral("previous");
        m_pasteboard->holdReads = step == 0;
        if (step == 1)
            m_workspace->modifiers = Qt::ControlModifier;
        // The application takes the text; the field shows the paste only later.
        m_keys.onPaste = [this] { m_pasteboard->request(kPid); };
        std::optional<AX::WriteResult> result;
        m_ax->write(AX::target(*m_ax->focusedContext({})), QStringLiteral("hello"), [&](auto r) { result = r; });
        m_scheduler->advance(300ms);
        QCOMPARE(m_keys.sent.size(), step == 2 ? 1 : 0);
        m_ax.reset();
        m_scheduler->advance(10ms); // the write's steps unwind
        QCOMPARE(m_pasteboard->value, std::optional(QStringLiteral("previous")));
        QCOMPARE(m_pasteboard->deliveryWaits, waits);
        QCOMPARE(result, std::optional(AX::WriteResult::Copied));
    }

    // Once the paste key is out, the paste may show late (a busy application): it is waited for, and a paste
    // by hand is advised only while the field still reads as it was, never when the text may be in it.
    void aLatePasteIsWaitedFor_data()
    {
        QTest::addColumn<int>("showsAt"); // ms after the key; -1: never
        QTest::addColumn<QString>("shows");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("clipboard");
        QTest::newRow("after two seconds") << 2000 << "Hi,\nhello\nbye" << int(R::Written) << "previous";
        QTest::newRow("with the user typing on") << 2500 << "Hi,\nhello there\nbye" << int(R::Written) << "previous";
        QTest::newRow("never") << -1 << "" << int(R::Copied) << "hello";
        QTest::newRow("the field changed otherwise") << 1000 << "Hi,\nhola!\nbye" << int(R::Unverified) << "hello";
        QTest::newRow("the field changed, the line still there")
            << 1000 << "Hi,\nhola\nbye!" << int(R::Unverified) << "hello";
    }
    void aLatePasteIsWaitedFor()
    {
        QFETCH(int, showsAt);
        QFETCH(QString, shows);
        QFETCH(int, result);
        QFETCH(QString, clipboard);
        m_field->text = QStringLiteral("Hi,\nhola\nbye");
        m_field->selection = TextRange { 8, 0 };
        m_pasteboard->value = QStringLiteral("previous");
        m_keys.onPaste = [&] {
            if (showsAt >= 0)
                m_scheduler->after(std::chrono::milliseconds(showsAt), [&] { m_field->text = shows; });
        };
        QList<AX::WriteResult> results;
        m_ax->write(AX::target(*m_ax->focusedContext({})), QStringLiteral("hello"),
            [&](AX::WriteResult r) { results.append(r); });
        m_scheduler->advance(10s);
        QCOMPARE(m_keys.sent, QStringList { QStringLiteral("paste:hello") });
        QCOMPARE(results, QList<AX::WriteResult> { AX::WriteResult(result) });
        QCOMPARE(m_pasteboard->value, std::optional(clipboard));
    }

    // Text read from PRIMARY stands for a field accessibility cannot read: the application's own paste goes
    // over its selection, only while PRIMARY still holds that selection, and counts as written once PRIMARY no
    // longer does. Where no key pastes (Xt), or the application is no longer in front, the text is left on
    // the clipboard and on PRIMARY for the middle button.
    void pasteOverTextReadFromPrimary_data()
    {
        QTest::addColumn<int>("toolkit"); // SelectionPaste
        QTest::addColumn<bool>("element"); // the target is an accessible element without text
        QTest::addColumn<QString>("selected"); // PRIMARY when the write begins; empty: nothing
        QTest::addColumn<bool>("lands");
        QTest::addColumn<bool>("inFront");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("offered"); // what went to PRIMARY; empty: nothing
        const int key = int(SelectionPaste::PasteKey);
        const int tk = int(SelectionPaste::DeleteThenPasteKey);
        const int xt = int(SelectionPaste::MiddleButtonOnly);
        QTest::newRow("Tk: its paste key, then Delete while it waits for the text")
            << tk << false << "green" << true << true << int(R::Written) << "paste:verde,delete"
            << "previous"
            << "";
        QTest::newRow("Tk: its paste key pastes nothing")
            << tk << false << "green" << false << true << int(R::Copied) << "paste:verde"
            << "verde"
            << "";
        QTest::newRow("its paste key") << key << false << "green" << true << true << int(R::Written) << "paste:verde"
                                       << "previous"
                                       << "";
        QTest::newRow("an element without text")
            << tk << true << "green" << true << true << int(R::Written) << "paste:verde"
            << "previous"
            << "";
        QTest::newRow("Xt: no key pastes") << xt << false << "green" << true << true << int(R::Copied) << ""
                                           << "verde"
                                           << "verde";
        QTest::newRow("the selection is gone") << tk << false << "" << true << true << int(R::Gone) << ""
                                               << "previous"
                                               << "";
        QTest::newRow("another selection") << tk << false << "garden" << true << true << int(R::Gone) << ""
                                           << "previous"
                                           << "";
        QTest::newRow("another application in front")
            << key << false << "green" << true << false << int(R::Copied) << ""
            << "verde"
            << "verde";
        QTest::newRow("the paste never lands")
            << key << false << "green" << false << true << int(R::Copied) << "paste:verde"
            << "verde"
            << "";
    }
    void pasteOverTextReadFromPrimary()
    {
        QFETCH(int, toolkit);
        QFETCH(bool, element);
        QFETCH(QString, selected);
        QFETCH(bool, lands);
        QFETCH(bool, inFront);
        QFETCH(int, result);
        m_primary = selected.isEmpty() ? std::nullopt : std::optional(selected);
        // PRIMARY answers on a later turn, as its owner does.
        m_ax = std::make_unique<AX>(m_backend, *m_workspace, *m_pasteboard, m_keys, *m_scheduler, *m_settings,
            AX::Hooks { .readPrimary = [this](auto done) { m_scheduler->post([this, done] { done(m_primary); }); } });
        m_workspace->selectionPastes.insert(kPid, SelectionPaste(toolkit));
        if (!inFront)
            m_workspace->front = RunningApp { kPid + 1, QStringLiteral("org.example.Other"), {} };
        // The application asks for the text, and its paste takes the selection's place; Tk's Delete takes the
        // selection out first. An application whose paste key pastes nothing asks for nothing.
        QString field = QStringLiteral("the green garden");
        bool stillSelected = true;
        const auto deleteSelection = [&] {
            if (stillSelected)
                field.remove(4, 5);
            stillSelected = false;
            m_primary.reset();
        };
        const bool pastesBeside = SelectionPaste(toolkit) == SelectionPaste::DeleteThenPasteKey && !element;
        m_keys.onPaste = [&] {
            if (lands)
                m_pasteboard->request(kPid, [&](const std::optional<QString>& text) {
                    if (!pastesBeside)
                        deleteSelection();
                    field.insert(4, text.value_or(QString()));
                    m_primary.reset();
                });
        };
        m_keys.onDelete = deleteSelection;
        m_pasteboard->value = QStringLiteral("previous");
        const AX::WriteTarget target { element ? AXElement(m_field) : AXElement(), kPid, TextRange { -1, 0 },
            QStringLiteral("green"), false, true };
        QList<AX::WriteResult> results;
        m_ax->write(target, QStringLiteral("verde"), [&](AX::WriteResult r) { results.append(r); });
        m_scheduler->advance(7s);
        QCOMPARE(results, QList<AX::WriteResult> { AX::WriteResult(result) });
        QTEST(m_keys.sent.join(u','), "keys");
        QTEST(m_pasteboard->value.value_or(QString()), "clipboard");
        QTEST(m_pasteboard->primary.value_or(QString()), "offered");
        // Written: the text in place of the selection; else the selection as it was.
        if (result == int(R::Written))
            QCOMPARE(field, QStringLiteral("the verde garden"));
        else if (result == int(R::Copied) && inFront && SelectionPaste(toolkit) != SelectionPaste::MiddleButtonOnly)
            QCOMPARE(field, QStringLiteral("the green garden"));
    }

    // An application that shows its selection late may show another change first: a change elsewhere in the
    // field (or a line break it keeps at a paragraph's end) leaves the write going on, one over the line does
    // not.
    void aChangeWhileTheSelectionIsWaitedFor_data()
    {
        QTest::addColumn<QString>("changed");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("after");
        QTest::newRow("a line added below") << "Hi\nhola\nbye" << int(R::Written) << "Hi\nhello\nbye";
        QTest::newRow("a line break kept at the end") << "Hi\nhola\n" << int(R::Written) << "Hi\nhello\n";
        QTest::newRow("typed onto the line") << "Hi\nhola!" << int(R::Copied) << "Hi\nhola!";
        QTest::newRow("a line added above") << "Hey\nHi\nhola" << int(R::Copied) << "Hey\nHi\nhola";
    }
    void aChangeWhileTheSelectionIsWaitedFor()
    {
        QFETCH(QString, changed);
        QFETCH(int, expected);
        QFETCH(QString, after);
        std::optional<AX::WriteResult> result;
        writeOverASelectionShownLate(result);
        m_scheduler->advance(60ms);
        m_field->text = changed;
        m_scheduler->advance(60ms);
        m_field->selection = TextRange { 3, 4 }; // shown at last
        m_scheduler->advance(5s);
        QCOMPARE(result, std::optional(AX::WriteResult(expected)));
        QCOMPARE(*m_field->text, after);
    }

    // A selection that shows late is waited for, and the paste goes over it: a busy browser applies it a second
    // after it accepted it, and an application left alone after a slow answer says nothing while it rests.
    void aSelectionShownLateIsPastedOver_data()
    {
        QTest::addColumn<bool>("rests");
        QTest::addColumn<int>("showsAfter"); // ms
        QTest::newRow("applied a second late") << false << 1000;
        QTest::newRow("read only once the application answers again") << true << 2500;
    }
    void aSelectionShownLateIsPastedOver()
    {
        QFETCH(bool, rests);
        QFETCH(int, showsAfter);
        std::optional<AX::WriteResult> result;
        writeOverASelectionShownLate(result);
        if (rests)
            m_backend.resting.insert(kPid);
        m_scheduler->advance(std::chrono::milliseconds(showsAfter));
        QVERIFY(!result);
        m_field->selection = TextRange { 3, 4 };
        m_backend.resting.remove(kPid);
        m_scheduler->advance(5s);
        QCOMPARE(result, std::optional(AX::WriteResult::Written));
        QCOMPARE(*m_field->text, QStringLiteral("Hi\nhello"));
    }

    // The user's clipboard comes back in every form it held (a picture, rich text, text) once the paste
    // showed, also when we quit before its time, but never over what they copied after the paste (while it
    // was waited for, or before the clipboard's return). A clipboard that held nothing keeps the pasted text.
    void theUsersClipboardComesBackWhole_data()
    {
        QTest::addColumn<int>("copiesAt"); // ms after the key; -1: never
        QTest::addColumn<int>("quitsAt"); // ms after the key; -1: never
        QTest::addColumn<bool>("held"); // the clipboard held the user's copy before the write
        QTest::addColumn<bool>("comesBack");
        QTest::newRow("nothing copied: the clipboard comes back") << -1 << -1 << true << true;
        QTest::newRow("copied while the paste was waited for") << 100 << -1 << true << false;
        QTest::newRow("copied after the paste showed") << 400 << -1 << true << false;
        QTest::newRow("a quit after the paste showed") << -1 << 300 << true << true;
        QTest::newRow("copied, then a quit") << 250 << 300 << true << false;
        QTest::newRow("an empty clipboard keeps the pasted text") << -1 << -1 << false << true;
    }
    void theUsersClipboardComesBackWhole()
    {
        QFETCH(int, copiesAt);
        QFETCH(int, quitsAt);
        QFETCH(bool, held);
        QFETCH(bool, comesBack);
        m_field->text = QStringLiteral("hola");
        m_field->selection = TextRange { 4, 0 };
        if (held) {
            m_pasteboard->value = QStringLiteral("previous");
            m_pasteboard->others = { { QStringLiteral("text/html"), "<b>previous</b>" },
                { QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n\0\0", 10), QStringLiteral("image/png") } };
        }
        const ClipboardContents before = m_pasteboard->contents();
        m_keys.onPaste
            = [this] { m_scheduler->after(200ms, [this] { m_backend.paste(kPid, QStringLiteral("hello")); }); };
        if (copiesAt >= 0)
            m_scheduler->after(
                std::chrono::milliseconds(copiesAt), [this] { m_pasteboard->userCopies(QStringLiteral("mine")); });
        if (quitsAt >= 0)
            m_scheduler->after(std::chrono::milliseconds(quitsAt), [this] { m_ax.reset(); });
        std::optional<AX::WriteResult> result;
        m_ax->write(AX::target(*m_ax->focusedContext({})), QStringLiteral("hello"), [&](auto r) { result = r; });
        m_scheduler->advance(5s);
        QCOMPARE(result, std::optional(AX::WriteResult::Written));
        QCOMPARE(*m_field->text, QStringLiteral("hello"));
        const ClipboardContents mine { { QStringLiteral("text/plain"), "mine" } };
        const ClipboardContents pasted { { QStringLiteral("text/plain"), "hello" } };
        QCOMPARE(m_pasteboard->contents(), comesBack ? (held ? before : pasted) : mine);
    }

    // A second write before the first one's clipboard came back: the user's clipboard comes back after both.
    void writesInARowGiveTheUsersClipboardBack()
    {
        m_field->text = QStringLiteral("hola\nadiós");
        m_field->selection = TextRange { 4, 0 };
        m_pasteboard->value = QStringLiteral("previous");
        m_pasteboard->others = { { QStringLiteral("text/html"), "<b>previous</b>" } };
        const ClipboardContents before = m_pasteboard->contents();
        m_keys.onPaste = [this] { m_backend.paste(kPid, m_pasteboard->value); };
        QList<AX::WriteResult> results;
        m_ax->write(AX::target(*m_ax->focusedContext({})), QStringLiteral("hello"),
            [&](AX::WriteResult r) { results.append(r); });
        m_scheduler->advance(200ms);
        m_field->selection = TextRange { 11, 0 };
        m_ax->write(AX::target(*m_ax->focusedContext({})), QStringLiteral("bye"),
            [&](AX::WriteResult r) { results.append(r); });
        m_scheduler->advance(5s);
        QCOMPARE(results, (QList<AX::WriteResult> { AX::WriteResult::Written, AX::WriteResult::Written }));
        QCOMPARE(*m_field->text, QStringLiteral("hello\nbye"));
        QCOMPARE(m_pasteboard->contents(), before);
    }

    // A rich-text editor that keeps its paragraphs as objects of their own shows one object character for
    // each: the line is read from the paragraph at the caret, which a write then goes into, and a line of
    // object characters alone is no text.
    void theParagraphAtTheCaretHoldsTheLine_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("line"); // the paragraph's id and its line
        QTest::newRow("second paragraph") << "\uFFFC\uFFFC\uFFFC" << 1 << "p1: Second 😀 line";
        QTest::newRow("caret at the editor's end") << "\uFFFC\uFFFC\uFFFC" << 3 << "p2: Third";
        QTest::newRow("a paragraph without the caret") << "\uFFFC\uFFFC\uFFFC" << 0 << "editor: ";
        QTest::newRow("an item of a list") << "\uFFFC\uFFFC\uFFFC" << 2 << "item: Buy milk";
        QTest::newRow("a link inside a line of text") << "Visit \uFFFC today" << 6 << "editor: Visit \uFFFC today";
    }
    void theParagraphAtTheCaretHoldsTheLine()
    {
        QFETCH(QString, editor);
        QFETCH(int, caret);
        QFETCH(QString, line);
        const auto paragraph = [](const char* id, const QString& text, std::optional<TextRange> selection) {
            auto p = std::make_shared<FakeElement>(QString::fromLatin1(id));
            p->role = QStringLiteral("paragraph");
            p->text = text;
            p->selection = selection;
            return p;
        };
        m_field->id = QStringLiteral("editor");
        m_field->role = QStringLiteral("document web");
        m_field->text = editor;
        m_field->selection = TextRange { caret, 0 };
        const FakeElementPtr item = paragraph("item", QStringLiteral("Buy milk"), TextRange { 8, 0 });
        const FakeElementPtr list = paragraph("list", QStringLiteral("\uFFFC"), TextRange { 0, 0 });
        list->embedded.insert(0, item);
        if (editor.startsWith(u'V')) {
            m_field->embedded.insert(6, paragraph("link", QStringLiteral("our site"), TextRange { 2, 0 }));
        } else {
            m_field->embedded.insert(0, paragraph("p0", QStringLiteral("First"), std::nullopt));
            m_field->embedded.insert(1, paragraph("p1", QStringLiteral("Second 😀 line"), TextRange { 14, 0 }));
            m_field->embedded.insert(
                2, caret == 2 ? list : paragraph("p2", QStringLiteral("Third"), TextRange { 5, 0 }));
        }
        const std::optional<TextContext> context = m_ax->focusedContext({});
        QVERIFY(context);
        QCOMPARE(context->element->identity() + QStringLiteral(": ") + context->line, line);
        if (context->line.isEmpty() || context->element->identity() == m_field->id)
            return;

        // The write goes into the paragraph, which holds the focus as the editor's caret holder.
        auto* holder = FakeAccessibility::of(context->element);
        m_keys.onPaste = [&] {
            holder->text->replace(holder->selection->location, holder->selection->length, *m_pasteboard->value);
        };
        std::optional<AX::WriteResult> result;
        m_ax->write(AX::target(*context), QStringLiteral("Segundo"), [&](auto r) { result = r; });
        m_scheduler->advance(1s);
        QCOMPARE(result, std::optional(AX::WriteResult::Written));
        QCOMPARE(*holder->text, QStringLiteral("Segundo"));
        QCOMPARE(*m_field->text, editor);
        QCOMPARE(m_keys.sent, QStringList { QStringLiteral("paste:Segundo") });
    }

    void pasteWaitsForModifiers_data()
    {
        QTest::addColumn<bool>("viaHotKey");
        QTest::newRow("modifiers held") << false;
        QTest::newRow("hot key grab active") << true;
    }

    void pasteWaitsForModifiers()
    {
        QFETCH(bool, viaHotKey);
        const auto hold = [&](bool on) {
            if (viaHotKey)
                m_hotKey = on;
            else
                m_workspace->modifiers = on ? Qt::ControlModifier | Qt::AltModifier : Qt::NoModifier;
        };
        m_field->text = QStringLiteral("hola");
        m_field->selection = TextRange { 4, 0 };
        m_field->refusesWrites = true;
        m_keys.onPaste = [this] { *m_field->text = *m_pasteboard->value; };
        hold(true);
        std::optional<AX::WriteResult> result;
        m_ax->write(AX::target(*m_ax->focusedContext({})), QStringLiteral("hello"), [&](auto r) { result = r; });
        m_scheduler->advance(500ms);
        QVERIFY(m_keys.sent.isEmpty());
        hold(false);
        m_scheduler->advance(100ms);
        QCOMPARE(m_keys.sent, QStringList { QStringLiteral("paste:hello") });
        QCOMPARE(result, std::optional(AX::WriteResult::Written));
        m_ax->sendCopyShortcut();
        QCOMPARE(m_keys.sent.last(), QStringLiteral("copy"));
    }

    // A read the backend refused (the application is left alone after a time-out, or this turn has spent
    // its time) says "unavailable": it is not remembered, so the next tick reads again even when nothing
    // changed, and a browser left alone is not taken for one that hides its pages. The turn's time defers
    // only background reads (the selection, the focus check): the caret's line, whose card the user waits
    // for, is read whatever the turn spent.
    void refusedReadsAreMadeAgainOnTheNextTick_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<bool>("turnSpent");
        QTest::addColumn<QString>("problem");
        QTest::newRow("left alone") << "org.example.Editor" << false
                                    << "org.example.Editor: not answering; left alone for now";
        QTest::newRow("browser left alone") << "chromium" << false << "chromium: not answering; left alone for now";
        QTest::newRow("turn spent") << "org.example.Editor" << true
                                    << "org.example.Editor: read on the next tick (this one spent its time on "
                                       "accessibility)";
    }
    void refusedReadsAreMadeAgainOnTheNextTick()
    {
        QFETCH(QString, app);
        QFETCH(bool, turnSpent);
        QFETCH(QString, problem);
        m_workspace->front->bundleID = app;
        m_field->text = QStringLiteral("hello");
        m_field->selection = TextRange { 5, 0 };
        // The application sends text events, so that an unchanged field may be answered from memory.
        m_backend.sendEvent(kPid);
        QVERIFY(m_ax->focusedContext({}, AX::Read::IfChanged));

        m_backend.sendEvent(kPid);
        m_backend.turnSpent = turnSpent;
        if (!turnSpent)
            m_backend.resting.insert(kPid);
        QCOMPARE(m_ax->focusedContext({}, AX::Read::IfChanged).has_value(), turnSpent);
        QVERIFY(!m_ax->focusedSelection({}, AX::Read::IfChanged));
        QCOMPARE(m_ax->lastProblem(), problem);
        QVERIFY(m_ax->lastReadUnavailable());
        QVERIFY(!m_ax->silentBrowser());
        QVERIFY(!m_ax->hasFocusBack({}));

        m_backend.turnSpent = false;
        m_backend.resting.clear();
        const std::optional<TextContext> context = m_ax->focusedContext({}, AX::Read::IfChanged);
        QVERIFY(context);
        QCOMPARE(context->line, QStringLiteral("hello"));
        QVERIFY(!m_ax->lastReadUnavailable());
        QVERIFY(m_ax->hasFocusBack({}));
    }

    // A browser of the Chromium family that shows no focus is named as one also when the read is answered
    // from memory (an application that sends events is read again only after one).
    void aSilentBrowserStaysNamedWhenAnsweredFromMemory()
    {
        m_workspace->front->bundleID = QStringLiteral("chromium");
        m_backend.focused.clear();
        m_backend.sendEvent(kPid);
        QVERIFY(!m_ax->focusedContext({}, AX::Read::IfChanged));
        QCOMPARE(m_ax->silentBrowser(), std::optional<qint64>(kPid));
        const int focusReads = m_backend.focusReads;
        QVERIFY(!m_ax->focusedContext({}, AX::Read::IfChanged));
        QCOMPARE(m_backend.focusReads, focusReads);
        QCOMPARE(m_ax->silentBrowser(), std::optional<qint64>(kPid));
    }

    // A read the user asked for is made whatever the turn spent, also of an application left alone. One that
    // met a call that ran out of time says it may succeed when made again; one refused for what the field
    // is does not.
    void aReadForTheUserIsMadeWhateverTheBudget_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<bool>("unavailable");
        QTest::newRow("turn spent") << "turnSpent" << true << false;
        QTest::newRow("left alone") << "resting" << true << false;
        QTest::newRow("slow application") << "timeOut" << false << true;
        QTest::newRow("password field") << "password" << false << false;
    }
    void aReadForTheUserIsMadeWhateverTheBudget()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, answers);
        QFETCH(bool, unavailable);
        m_field->text = QStringLiteral("hello");
        m_field->selection = TextRange { 5, 0 };
        m_backend.turnSpent = meanwhile == QLatin1String("turnSpent");
        if (meanwhile == QLatin1String("resting"))
            m_backend.resting.insert(kPid);
        m_backend.focusTimeOuts = meanwhile == QLatin1String("timeOut") ? 1 : 0;
        if (meanwhile == QLatin1String("password"))
            m_field->role = QStringLiteral("password text");
        const std::optional<TextContext> context = m_ax->focusedContext({}, AX::Read::ForUser);
        QCOMPARE(context.has_value(), answers);
        if (context)
            QCOMPARE(context->line, QStringLiteral("hello"));
        QCOMPARE(m_ax->lastReadUnavailable(), unavailable);
        QCOMPARE(m_backend.userReads, 1);
        QVERIFY(!m_backend.inUserRead);
        QCOMPARE(m_backend.refused, quint64(0));
    }

    // While nothing happens, an application that sends events costs one probe of its field a second, shared
    // by the field and the selection reads; the field is read in full only at the first safety net, which
    // makes the probe the later ones compare with. A field refused for its role is probed the same way.
    void anUnchangedFieldIsOnlyProbed_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("line");
        QTest::newRow("text field") << "text"
                                    << "hello";
        QTest::newRow("password field") << "password text"
                                        << "";
        QTest::newRow("terminal") << "terminal"
                                  << "";
    }
    void anUnchangedFieldIsOnlyProbed()
    {
        QFETCH(QString, role);
        QFETCH(QString, line);
        m_field->role = role;
        m_field->text = QStringLiteral("hello");
        m_field->selection = TextRange { 5, 0 };
        m_backend.sendEvent(kPid);
        tick();
        idleFor(1000ms);
        const int reads = m_backend.focusReads;
        const int probes = m_backend.probes;

        const std::optional<TextContext> context = idleFor(5000ms);
        QCOMPARE(m_backend.focusReads, reads);
        QCOMPARE(m_backend.probes, probes + 5);
        QCOMPARE(context ? context->line : QString(), line);
    }

    // The selection's and the field's reads of one tick look for the focused field once. An event between
    // them, the next tick, a read that must be made afresh, or an application that sends no events looks
    // again: the focus may have moved.
    void aTickLooksForTheFocusedFieldOnce_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<int>("lookups");
        QTest::newRow("nothing") << "nothing" << 1;
        QTest::newRow("an event") << "event" << 2;
        QTest::newRow("the next tick") << "tick" << 2;
        QTest::newRow("fresh read") << "fresh" << 2;
        QTest::newRow("application without events") << "silent" << 2;
    }
    void aTickLooksForTheFocusedFieldOnce()
    {
        QFETCH(QString, between);
        QFETCH(int, lookups);
        m_field->text = QStringLiteral("hello");
        m_field->selection = TextRange { 5, 0 };
        if (between != "silent")
            m_backend.sendEvent(kPid);
        const int before = m_backend.focusReads;

        (void)m_ax->focusedSelection({}, AX::Read::IfChanged); // a caret: no selection
        if (between == "event") {
            m_field->text = QStringLiteral("hello!");
            m_field->selection = TextRange { 6, 0 };
            m_backend.sendEvent(kPid);
        }
        if (between == "tick")
            m_scheduler->advance(200ms);
        const std::optional<TextContext> context
            = m_ax->focusedContext({}, between == "fresh" ? AX::Read::Fresh : AX::Read::IfChanged);
        QCOMPARE(m_backend.focusReads - before, lookups);
        QVERIFY(context);
        QCOMPARE(context->line, *m_field->text);
        QCOMPARE(context->element->identity(), m_field->id);
    }

    // A change whose event was lost shows at the next safety net, as a probe that differs (or, from a
    // backend that cannot probe, a full read every second); until then the last answer stands.
    void aLostEventIsCaughtByTheSafetyNet_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("selected");
        QTest::newRow("typed") << "typed"
                               << "hello!" << 6 << "";
        QTest::newRow("caret moved") << "caret"
                                     << "hello" << 2 << "";
        QTest::newRow("text selected up to the caret") << "selected"
                                                       << "hello" << 5 << "hello";
        QTest::newRow("focus moved to another field") << "focus"
                                                      << "bye" << 3 << "";
        QTest::newRow("typed, backend without probes") << "unprobed"
                                                       << "hello!" << 6 << "";
    }
    void aLostEventIsCaughtByTheSafetyNet()
    {
        QFETCH(QString, change);
        QFETCH(QString, line);
        QFETCH(int, caret);
        QFETCH(QString, selected);
        m_backend.canProbe = change != "unprobed";
        m_field->text = QStringLiteral("hello");
        m_field->selection = TextRange { 5, 0 };
        m_backend.sendEvent(kPid);
        tick();
        idleFor(1000ms);

        if (change == "typed" || change == "unprobed")
            m_field->text = QStringLiteral("hello!");
        if (change != "selected" && change != "focus")
            m_field->selection = TextRange { caret, 0 };
        if (change == "selected")
            m_field->selection = TextRange { 0, 5 };
        if (change == "focus")
            focus(QStringLiteral("other"), QStringLiteral("bye"), TextRange { 3, 0 });
        std::optional<TextContext> context = idleFor(800ms);
        QVERIFY(context);
        QCOMPARE(context->line, QStringLiteral("hello"));
        QCOMPARE(int(context->caret), 5);

        context = idleFor(200ms);
        QVERIFY(context);
        QCOMPARE(context->line, line);
        QCOMPARE(int(context->caret), caret);
        QCOMPARE(context->element->identity(), m_field->id);
        const std::optional<Selection> selection = m_ax->focusedSelection({}, AX::Read::IfChanged);
        QCOMPARE(selection ? selection->text : QString(), selected);
        QCOMPARE(m_backend.probes > 0, m_backend.canProbe);
    }

    // A write still waiting when its AX goes away ends then, once, with nothing more sent or written; the
    // backend's events no longer reach it.
    void aWriteInFlightEndsWithItsOwner_data()
    {
        QTest::addColumn<QString>("waiting");
        QTest::newRow("for a direct write to settle") << "settle";
        QTest::newRow("for the modifiers to be let go") << "modifiers";
        QTest::newRow("for the paste to show") << "paste";
    }
    void aWriteInFlightEndsWithItsOwner()
    {
        QFETCH(QString, waiting);
        m_field->text = QStringLiteral("hola");
        m_field->selection = TextRange { 4, 0 };
        m_field->ignoresWrites = true;
        m_field->refusesWrites = waiting == "modifiers";
        m_workspace->modifiers = waiting == "modifiers" ? Qt::ControlModifier : Qt::NoModifier;
        m_keys.onPaste = [] {}; // the application never shows the paste
        QList<AX::WriteResult> results;
        m_ax->write(AX::target(*m_ax->focusedContext({})), QStringLiteral("hello"),
            [&](AX::WriteResult r) { results.append(r); });
        m_scheduler->advance(waiting == "paste" ? 300ms : 100ms);
        QVERIFY(results.isEmpty());
        const QStringList sent = m_keys.sent;

        m_ax.reset();
        QVERIFY(!m_backend.handler);
        m_workspace->modifiers = Qt::NoModifier;
        m_scheduler->advance(5s);
        QCOMPARE(results, QList<AX::WriteResult> { AX::WriteResult::Copied });
        QCOMPARE(m_keys.sent, sent);
        QCOMPARE(*m_field->text, QStringLiteral("hola"));
    }

    void trustAndTimeout()
    {
        m_backend.trusted = false;
        QVERIFY(!m_ax->isTrusted());
        m_ax->promptForTrust();
        QCOMPARE(m_prompts, 1);
        QVERIFY(!m_backend.trusted); // the prompt asks; it does not switch accessibility on itself
        m_ax->configureTimeouts();
        QCOMPARE(m_backend.timeout, 300ms);
    }

private:
    // Starts writing "hello" over "hola", the second line of a field that takes a selection without showing
    // it (the test shows it), refuses editable-text writes and pastes what the clipboard holds.
    void writeOverASelectionShownLate(std::optional<AX::WriteResult>& result)
    {
        m_field->text = QStringLiteral("Hi\nhola");
        m_field->selection = TextRange { 7, 0 };
        m_field->appliesRange = false;
        m_field->refusesWrites = true;
        m_keys.onPaste = [this] { m_backend.paste(kPid, m_pasteboard->value); };
        m_ax->write(AX::target(*m_ax->focusedContext({})), QStringLiteral("hello"), [&result](auto r) { result = r; });
    }

    // Reads the selection and the field as the typing loop's tick does; the field's answer.
    std::optional<TextContext> tick()
    {
        (void)m_ax->focusedSelection({}, AX::Read::IfChanged);
        return m_ax->focusedContext({}, AX::Read::IfChanged);
    }
    // Ticks every 200 ms for the given time; the field's last answer.
    std::optional<TextContext> idleFor(std::chrono::milliseconds span)
    {
        std::optional<TextContext> context;
        for (auto t = 0ms; t < span; t += 200ms) {
            m_scheduler->advance(200ms);
            context = tick();
        }
        return context;
    }

    FakeElementPtr focus(const QString& id, const QString& text, TextRange selection)
    {
        auto element = std::make_shared<FakeElement>(id);
        element->text = text;
        element->selection = selection;
        m_backend.focused.insert(kPid, element);
        m_field = element;
        return element;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Defaults> m_defaults;
    std::unique_ptr<Settings> m_settings;
    FakeAccessibility m_backend;
    std::unique_ptr<FakeWorkspace> m_workspace;
    std::unique_ptr<FakePasteboard> m_pasteboard;
    FakeKeys m_keys;
    std::optional<QString> m_primary; // what PRIMARY holds
    std::unique_ptr<VirtualScheduler> m_scheduler;
    std::unique_ptr<AX> m_ax;
    FakeElementPtr m_field;
    bool m_enabled = true;
    bool m_hotKey = false;
    int m_prompts = 0; // the trust prompt was shown
};

QTEST_GUILESS_MAIN(TestAX)
#include "test_ax.moc"
