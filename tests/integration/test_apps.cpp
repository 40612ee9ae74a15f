// The built application in the applications people type in, one short story each: a line typed on line 3
// of a multi-line field gets its card above that line (where the application tells where its caret is, or
// where a click under the card lands in the editors); Ctrl+Alt+T puts the translation in place of only
// that line, exactly (read back through the application itself, and through accessibility in the editors,
// which would have to save their files); the line it wrote is not translated again, and pressed again it
// writes nothing; a double-clicked word goes through the selection bar's Translate and a mouse click on
// Replace. The GTK field also answers slowly (every call waits about 100 ms) and still gets its card. xedit
// and Tk, which have no accessibility, take the PRIMARY path: Tk's Replace is its own paste over its selection
// (where Ctrl+V pastes nothing, the line stays selected and the translation waits on the clipboard); in xedit,
// where no key pastes, the translation is only copied, onto PRIMARY too, which its middle button pastes.
// Chromium started without its accessibility switch gets the advice card once. Six writes in a row in Qt 5 and
// Qt 6 line and text edits and in Thunderbird's message body leave each next line's card as quick as the first.
// A line selected in the paragraphs of a Firefox editable block or of Thunderbird's body gets the bar.
#include "appprocess.h"
#include "axdesktopfixture.h"
#include "core/defaults.h"
#include "core/log.h"
#include "core/scheduler.h"
#include "core/text.h"
#include "fieldapp.h"
#include "pipeline/accessibility/ax.h"
#include "pipeline/typing/typingtexts.h"
#include "platform/linux/accessibility_atspi.h"
#include "platform/linux/keysynth_xtest.h"
#include "platform/linux/workspace_x11.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace brevanto;
using namespace brevanto::test;

namespace {

const QString kStart = QStringLiteral("Dear Ann,\nSee you soon.\n");
const QString kLine = QStringLiteral("Good morning, my friend");

// Lines whose translation comes back otherwise when translated again (as English) show a second
// translation at once.
const QString kRetranslatedLine = QStringLiteral("I would like two coffees, please.");
// Tk's text: a line per selection, each different, so that each makes a selection of its own.
const QString kTkText = QStringLiteral("the green garden\nsome words\nthe quiet evening\nmore words\n\n\n");

enum class Kind { Field, Editor, Browser, Xt, Tk, SilentBrowser };

// One application of the table, started on a field that holds kStart with the caret at its end.
class Application {
public:
    virtual ~Application() = default;
    [[nodiscard]] virtual bool ready() const = 0;
    [[nodiscard]] virtual QString window() const = 0;
    // The field's text as the application holds it.
    [[nodiscard]] virtual std::optional<QString> contents() = 0;
    // The caret's line on the screen as the application places it, where it can tell.
    [[nodiscard]] virtual std::optional<QRect> caret() { return std::nullopt; }
    // When the field last changed, in milliseconds since the epoch on the application's clock, where it can tell.
    [[nodiscard]] virtual std::optional<qint64> lastChange() { return std::nullopt; }
    // Where the caret is in the text, as the application says (the editors).
    [[nodiscard]] virtual std::optional<qsizetype> caretOffset() { return std::nullopt; }
};

class Field final : public Application {
public:
    Field(const QString& script, const QStringList& args) : m_app(script, args) { }
    bool ready() const override { return m_app.ready(); }
    QString window() const override { return m_app.window(); }
    std::optional<QString> contents() override { return m_app.contents(); }
    std::optional<QRect> caret() override { return m_app.caret(); }
    std::optional<qint64> lastChange() override { return m_app.lastChange(); }

private:
    FieldApp m_app;
};

// A browser on a page whose title carries the field's value (as JSON, ASCII only, between F markers), so
// that the test reads the field through the browser itself.
class Browser final : public Application {
public:
    // The page's field: a text area, a one-line input, or an editable block with one block per line, as web
    // rich-text editors keep their paragraphs. A long text area's title carries only its last line, so that
    // the report costs the browser nothing.
    enum class Field { TextArea, Input, EditableBlock, LongTextArea };

    Browser(const QString& program, const QStringList& switches, bool input)
        : Browser(program, switches, input ? Field::Input : Field::TextArea, input ? QString() : kStart)
    { }

    // The field holds `value` with the caret at its end.
    Browser(const QString& program, const QStringList& switches, Field kind, const QString& value)
    {
        QString field;
        QString valueOf = QStringLiteral("f.value");
        QString caretAtEnd = QStringLiteral("f.setSelectionRange(f.value.length, f.value.length);");
        switch (kind) {
        case Field::Input:
            field = QStringLiteral("<input id=\"f\" size=\"60\" style=\"font-size:16px\" value=\"%1\">")
                        .arg(value.toHtmlEscaped());
            break;
        case Field::TextArea:
        case Field::LongTextArea:
            field = QStringLiteral("<textarea id=\"f\" rows=\"8\" cols=\"60\" style=\"font-size:16px\">%1</textarea>")
                        .arg(value.toHtmlEscaped());
            if (kind == Field::LongTextArea)
                valueOf = QStringLiteral("f.value.slice(f.value.lastIndexOf('\\n') + 1)");
            break;
        case Field::EditableBlock:
            // Empty, it holds no block: what is typed first goes into the editable block itself, as in a new
            // message of a web mail.
            for (const QString& line : value.isEmpty() ? QStringList() : value.split(u'\n'))
                field += QStringLiteral("<div>%1</div>")
                             .arg(line.isEmpty() ? QStringLiteral("<br>") : line.toHtmlEscaped());
            field
                = QStringLiteral("<div id=\"f\" contenteditable=\"true\" style=\"font-size:16px;width:600px\">%1</div>")
                      .arg(field);
            valueOf = QStringLiteral("f.innerText.replace(/\\n$/, '')");
            caretAtEnd = value.isEmpty() ? QString()
                                         : QStringLiteral("const last = f.lastElementChild.lastChild; "
                                                          "getSelection().collapse(last, last.length || 0);");
            break;
        }
        QFile page(m_dir.filePath(QStringLiteral("field.html")));
        if (!page.open(QIODevice::WriteOnly))
            return;
        page.write(QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>field</title></head>"
                                  "<body style=\"padding-top:200px\">%1<script>\n"
                                  "const f = document.getElementById('f');\n"
                                  "const ascii = s => s.replace(/[\\u007f-\\uffff]/g, c => '\\\\u' + "
                                  "c.charCodeAt(0).toString(16).padStart(4, '0'));\n"
                                  "const report = () => { document.title = 'F' + ascii(JSON.stringify(%2)) + 'F'; };\n"
                                  "f.addEventListener('input', report); setInterval(report, 100);\n"
                                  "f.focus(); %3 report();\n"
                                  "</script></body></html>\n")
                       .arg(field, valueOf, caretAtEnd)
                       .toUtf8());
        page.close();
        const QString profile = m_dir.filePath(QStringLiteral("profile"));
        QDir().mkpath(profile);
        QFile prefs(profile + QStringLiteral("/user.js"));
        if (prefs.open(QIODevice::WriteOnly))
            prefs.write("user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                        "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                        "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                        "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                        "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n");
        prefs.close();
        QStringList args = switches;
        const QString url = QUrl::fromLocalFile(page.fileName()).toString();
        if (program.contains(QLatin1String("firefox")))
            args << QStringLiteral("--no-remote") << QStringLiteral("--new-instance") << QStringLiteral("--profile")
                 << profile << url;
        else
            args << QStringLiteral("--user-data-dir=") + profile << QStringLiteral("--no-first-run")
                 << QStringLiteral("--no-default-browser-check") << QStringLiteral("--no-sandbox")
                 << QStringLiteral("--password-store=basic") << QStringLiteral("--app=") + url;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(program, args);
        if (!m_process.waitForStarted(10000))
            return;
        eventually(
            [&] {
                m_window = runTool(QStringLiteral("xdotool"),
                    { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QStringLiteral("^F\"") })
                               .section(u'\n', 0, 0)
                               .trimmed();
                return !m_window.isEmpty();
            },
            60000);
        if (!m_window.isEmpty())
            FieldApp::xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window });
    }
    ~Browser() override
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    bool ready() const override { return !m_window.isEmpty(); }
    QString window() const override { return m_window; }
    std::optional<QString> contents() override
    {
        const QString title
            = runTool(QStringLiteral("xdotool"), { QStringLiteral("getwindowname"), m_window }).trimmed();
        static const QRegularExpression marked(QStringLiteral("^F(\".*\")F"));
        const QRegularExpressionMatch m = marked.match(title);
        if (!m.hasMatch())
            return std::nullopt;
        const QJsonDocument doc = QJsonDocument::fromJson("[" + m.captured(1).toUtf8() + "]");
        return doc.isArray() ? std::optional<QString>(doc.array().at(0).toString()) : std::nullopt;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_window;
};

// xedit on a file of one repeated word, so that a double-click anywhere in its text lands on a word.
class Xedit final : public Application {
public:
    Xedit()
    {
        QFile file(m_dir.filePath(QStringLiteral("words.txt")));
        if (!file.open(QIODevice::WriteOnly))
            return;
        for (int i = 0; i < 30; ++i)
            file.write("garden garden garden garden garden garden garden garden garden garden\n");
        file.close();
        m_process.start(QStringLiteral("xedit"),
            { QStringLiteral("-geometry"), QStringLiteral("700x500+150+150"), file.fileName() });
        if (!m_process.waitForStarted(5000))
            return;
        eventually(
            [&] {
                m_window = runTool(QStringLiteral("xdotool"),
                    { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                        QStringLiteral("Xedit") })
                               .section(u'\n', 0, 0)
                               .trimmed();
                return !m_window.isEmpty();
            },
            15000);
        if (!m_window.isEmpty())
            FieldApp::xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window });
    }
    ~Xedit() override
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    bool ready() const override { return !m_window.isEmpty(); }
    QString window() const override { return m_window; }
    std::optional<QString> contents() override { return std::nullopt; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_window;
};

// The first visible window whose name matches, waited for; empty when none came.
QString windowNamed(const QString& pattern, int timeoutMs)
{
    QString window;
    eventually(
        [&] {
            window = runTool(QStringLiteral("xdotool"),
                { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern })
                         .section(u'\n', 0, 0)
                         .trimmed();
            return !window.isEmpty();
        },
        timeoutMs);
    if (!window.isEmpty())
        FieldApp::xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), window });
    return window;
}

// Ends a program the test started: asked first, then made to.
void end(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// The text of the process's focused field, as the accessibility bus gives it.
std::optional<QString> focusedText(AccessibilityBackend& reader, qint64 pid)
{
    const std::optional<AXElement> field = reader.focusedElement(pid);
    const std::optional<TextState> state = field ? reader.textState(*field) : std::nullopt;
    return state ? std::optional<QString>(state->text) : std::nullopt;
}

// gedit on a file of its own. Its text is read back through accessibility: saving to read the file would
// send Ctrl+S at every check, into the middle of a write's own keys.
class Gedit final : public Application {
public:
    Gedit(const QString& text, AccessibilityBackend& reader)
        : m_reader(reader), m_file(m_dir.filePath(QStringLiteral("letter.txt")))
    {
        if (!writeFile(m_file, text.toUtf8()))
            return;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("gedit"), { QStringLiteral("--standalone"), m_file });
        if (m_process.waitForStarted(5000))
            m_window = windowNamed(QStringLiteral("^letter.txt"), 30000);
    }
    ~Gedit() override { end(m_process); }
    bool ready() const override { return !m_window.isEmpty(); }
    QString window() const override { return m_window; }
    std::optional<QString> contents() override { return focusedText(m_reader, m_process.processId()); }

private:
    AccessibilityBackend& m_reader;
    QTemporaryDir m_dir;
    QString m_file;
    QProcess m_process;
    QString m_window;
};

// Thunderbird's window for a new message in HTML, over a profile with one account that never connects, read
// back as a screen reader reads it (atspi_document.py).
class Thunderbird final : public Application {
public:
    explicit Thunderbird(const QString& body)
    {
        const QString profile = m_dir.filePath(QStringLiteral("profile"));
        if (!QDir().mkpath(profile)
            || !writeFile(profile + QStringLiteral("/user.js"),
                "user_pref(\"mail.accountmanager.accounts\", \"account1,account2\");\n"
                "user_pref(\"mail.accountmanager.defaultaccount\", \"account1\");\n"
                "user_pref(\"mail.accountmanager.localfoldersserver\", \"server2\");\n"
                "user_pref(\"mail.account.account1.identities\", \"id1\");\n"
                "user_pref(\"mail.account.account1.server\", \"server1\");\n"
                "user_pref(\"mail.account.account2.server\", \"server2\");\n"
                "user_pref(\"mail.identity.id1.fullName\", \"Test\");\n"
                "user_pref(\"mail.identity.id1.useremail\", \"test@example.com\");\n"
                "user_pref(\"mail.identity.id1.smtpServer\", \"smtp1\");\n"
                "user_pref(\"mail.identity.id1.compose_html\", true);\n"
                "user_pref(\"mail.identity.id1.valid\", true);\n"
                "user_pref(\"mail.server.server1.type\", \"pop3\");\n"
                "user_pref(\"mail.server.server1.hostname\", \"127.0.0.1\");\n"
                "user_pref(\"mail.server.server1.port\", 1);\n"
                "user_pref(\"mail.server.server1.userName\", \"test\");\n"
                "user_pref(\"mail.server.server1.login_at_startup\", false);\n"
                "user_pref(\"mail.server.server1.check_new_mail\", false);\n"
                "user_pref(\"mail.server.server1.deferred_to_account\", \"account2\");\n"
                "user_pref(\"mail.server.server2.type\", \"none\");\n"
                "user_pref(\"mail.server.server2.hostname\", \"Local Folders\");\n"
                "user_pref(\"mail.server.server2.userName\", \"nobody\");\n"
                "user_pref(\"mail.smtpservers\", \"smtp1\");\n"
                "user_pref(\"mail.smtp.defaultserver\", \"smtp1\");\n"
                "user_pref(\"mail.smtpserver.smtp1.hostname\", \"127.0.0.1\");\n"
                "user_pref(\"mail.smtpserver.smtp1.port\", 1);\n"
                "user_pref(\"mail.shell.checkDefaultClient\", false);\n"
                "user_pref(\"mailnews.start_page.enabled\", false);\n"
                "user_pref(\"mail.provider.enabled\", false);\n"
                "user_pref(\"mail.rights.version\", 1);\n"
                "user_pref(\"mail.spellcheck.inline\", false);\n"
                "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"))
            return;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("thunderbird"),
            { QStringLiteral("--no-remote"), QStringLiteral("--profile"), profile, QStringLiteral("-compose"),
                QStringLiteral("to=ann@example.com,subject=Hello,body=") + body });
        if (m_process.waitForStarted(10000))
            m_window = windowNamed(QStringLiteral("^Write: Hello"), 90000);
    }
    ~Thunderbird() override { end(m_process); }
    bool ready() const override { return !m_window.isEmpty(); }
    QString window() const override { return m_window; }
    std::optional<QString> contents() override
    {
        const QString out = runTool(QStringLiteral("/usr/bin/python3"),
            { sourcePath(QStringLiteral("tests/integration/atspi_document.py")), QStringLiteral("Thunderbird"),
                QStringLiteral("5") });
        if (!out.startsWith(QLatin1String("TEXT ")))
            return std::nullopt;
        const QJsonDocument doc = QJsonDocument::fromJson("[" + out.mid(5).trimmed().toUtf8() + "]");
        return doc.isArray() ? std::optional<QString>(doc.array().at(0).toString()) : std::nullopt;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_window;
};

// A text editor on a file that holds kStart, the caret at its end. The field's text is read back through
// accessibility (saving would ask the editor to write its file at every check).
class Editor final : public Application {
public:
    Editor(const QString& program, const QStringList& switches, const QByteArray& file, AccessibilityBackend& reader)
        : m_reader(reader)
    {
        QFile text(m_dir.filePath(QStringLiteral("letter.txt")));
        if (!text.open(QIODevice::WriteOnly))
            return;
        text.write(file);
        text.close();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(program, switches + QStringList { text.fileName() });
        if (!m_process.waitForStarted(10000))
            return;
        eventually(
            [&] {
                m_window = runTool(QStringLiteral("xdotool"),
                    { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                        QString::number(m_process.processId()) })
                               .section(u'\n', 0, 0)
                               .trimmed();
                return !m_window.isEmpty();
            },
            60000);
        if (m_window.isEmpty())
            return;
        FieldApp::xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window });
        // The editor's text view takes the focus a moment after its window shows.
        eventually([&] { return contents().has_value(); }, 20000);
        FieldApp::xdotool({ QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+End") });
    }
    ~Editor() override { end(m_process); }
    bool ready() const override { return !m_window.isEmpty(); }
    QString window() const override { return m_window; }
    std::optional<QString> contents() override { return focusedText(m_reader, m_process.processId()); }
    std::optional<qsizetype> caretOffset() override
    {
        const std::optional<AXElement> field = m_reader.focusedElement(m_process.processId());
        const std::optional<TextState> state = field ? m_reader.textState(*field) : std::nullopt;
        return state && state->selectedRange ? std::optional<qsizetype>(state->selectedRange->end()) : std::nullopt;
    }

private:
    AccessibilityBackend& m_reader;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_window;
};

// LibreOffice Writer on a text file that holds kStart, the caret at its end, in a profile of its own. Each
// paragraph is an object of its own: the document is read back as a screen reader reads it
// (atspi_document.py).
class Writer final : public Application {
public:
    Writer()
    {
        // An empty last line of the file is the document's last paragraph; no tip comes up at the start.
        if (!writeFile(m_dir.filePath(QStringLiteral("letter.txt")), (kStart + u'\n').toUtf8())
            || !QDir().mkpath(m_dir.filePath(QStringLiteral("profile/user")))
            || !writeFile(m_dir.filePath(QStringLiteral("profile/user/registrymodifications.xcu")),
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"ShowTipOfTheDay\" "
                "oor:op=\"fuse\"><value>false</value></prop></item>\n"
                "</oor:items>\n"))
            return;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("lowriter"),
            { QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                QStringLiteral("-env:UserInstallation=")
                    + QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("profile"))).toString(),
                m_dir.filePath(QStringLiteral("letter.txt")) });
        if (!m_process.waitForStarted(10000))
            return;
        m_window = windowNamed(QStringLiteral("^letter.txt - LibreOffice"), 90000);
        if (m_window.isEmpty())
            return;
        // The launcher starts the office in a process of its own: that one owns the window.
        m_office
            = runTool(QStringLiteral("xdotool"), { QStringLiteral("getwindowpid"), m_window }).trimmed().toLongLong();
        eventually([&] { return contents().has_value(); }, 30000);
        key(QStringLiteral("ctrl+End"));
    }
    ~Writer() override
    {
        if (m_office > 0) {
            ::kill(pid_t(m_office), SIGTERM);
            (void)QTest::qWaitFor([&] { return ::kill(pid_t(m_office), 0) != 0; }, 5000);
            ::kill(pid_t(m_office), SIGKILL);
        }
        end(m_process);
    }
    bool ready() const override { return !m_window.isEmpty(); }
    QString window() const override { return m_window; }
    std::optional<QString> contents() override { return read().first; }
    std::optional<qsizetype> caretOffset() override { return read().second; }

private:
    // The document's text and the caret's offset in it.
    std::pair<std::optional<QString>, std::optional<qsizetype>> read()
    {
        const QStringList lines = runTool(QStringLiteral("/usr/bin/python3"),
            { sourcePath(QStringLiteral("tests/integration/atspi_document.py")), QStringLiteral("soffice"),
                QStringLiteral("5"), QStringLiteral("--caret") })
                                      .split(u'\n');
        if (lines.size() < 2 || !lines[0].startsWith(QLatin1String("TEXT "))
            || !lines[1].startsWith(QLatin1String("CARET ")))
            return {};
        const QJsonDocument doc = QJsonDocument::fromJson("[" + lines[0].mid(5).trimmed().toUtf8() + "]");
        if (!doc.isArray())
            return {};
        return { doc.array().at(0).toString(), lines[1].mid(6).trimmed().toLongLong() };
    }
    static void key(const QString& keys)
    {
        runTool(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys });
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_window;
    qint64 m_office = 0;
};

std::unique_ptr<Application> open(const QString& name, AccessibilityBackend& reader)
{
    const QString gtk = QStringLiteral("ax_gtk_field.py");
    const QString gtk4 = QStringLiteral("ax_gtk4_field.py");
    const QString qt = QStringLiteral("ax_qt_field.py");
    if (name == QLatin1String("gtk3") || name.startsWith(QLatin1String("gtk3, a line")))
        return std::make_unique<Field>(gtk, QStringList { QStringLiteral("textview"), kStart });
    if (name == QLatin1String("gtk4 entry"))
        return std::make_unique<Field>(gtk4, QStringList { QStringLiteral("entry") });
    if (name == QLatin1String("gtk4 entry filling its window"))
        return std::make_unique<Field>(gtk4, QStringList { QStringLiteral("fillingentry") });
    if (name == QLatin1String("gtk4 textview"))
        return std::make_unique<Field>(gtk4, QStringList { QStringLiteral("textview"), kStart });
    // The editor shows a file's last line break as the end of its last line.
    if (name == QLatin1String("gnome-text-editor"))
        return std::make_unique<Editor>(QStringLiteral("gnome-text-editor"),
            QStringList { QStringLiteral("--standalone") }, (kStart + u'\n').toUtf8(), reader);
    if (name == QLatin1String("writer"))
        return std::make_unique<Writer>();
    if (name == QLatin1String("kwrite"))
        return std::make_unique<Editor>(QStringLiteral("kwrite"), QStringList(), kStart.toUtf8(), reader);
    if (name == QLatin1String("gtk3, slow answers"))
        return std::make_unique<Field>(
            gtk, QStringList { QStringLiteral("--slow=100"), QStringLiteral("textview"), kStart });
    if (name == QLatin1String("tk text"))
        return std::make_unique<Field>(QStringLiteral("ax_tk_field.py"), QStringList { kTkText });
    if (name == QLatin1String("tk text whose Ctrl+V does not paste"))
        return std::make_unique<Field>(
            QStringLiteral("ax_tk_field.py"), QStringList { QStringLiteral("--no-paste-key"), kTkText });
    if (name == QLatin1String("chromium without its switch"))
        return std::make_unique<Browser>(QStringLiteral("chromium"), QStringList(), false);
    if (name == QLatin1String("qt5"))
        return std::make_unique<Field>(
            qt, QStringList { QStringLiteral("--qt5"), QStringLiteral("plaintextedit"), kStart });
    if (name == QLatin1String("qt6"))
        return std::make_unique<Field>(qt, QStringList { QStringLiteral("plaintextedit"), kStart });
    if (name == QLatin1String("firefox textarea") || name == QLatin1String("firefox input"))
        return std::make_unique<Browser>(
            QStringLiteral("firefox-esr"), QStringList(), name == QLatin1String("firefox input"));
    if (name == QLatin1String("chromium"))
        return std::make_unique<Browser>(
            QStringLiteral("chromium"), QStringList { QStringLiteral("--force-renderer-accessibility") }, false);
    return std::make_unique<Xedit>();
}

bool hasGtk4()
{
    return !runTool(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-c"),
            QStringLiteral(
                "import gi; gi.require_version('Gtk', '4.0'); from gi.repository import Gtk; print('yes')") })
                .trimmed()
                .isEmpty();
}

void key(const QString& keys)
{
    runTool(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys });
}

void click(const QPoint& at, int repeat = 1)
{
    runTool(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
            QStringLiteral("--repeat"), QString::number(repeat), QStringLiteral("--delay"), QStringLiteral("80"),
            QStringLiteral("1") });
}

QString clipboard(const QString& selection = QStringLiteral("clipboard"))
{
    return runTool(QStringLiteral("xclip"), { QStringLiteral("-selection"), selection, QStringLiteral("-o") }, 3000);
}

// The window's frame on the screen.
QRect geometryOf(const QString& window)
{
    const QString geometry = runTool(QStringLiteral("xdotool"), { QStringLiteral("getwindowgeometry"), window });
    static const QRegularExpression at(QStringLiteral("Position: (\\d+),(\\d+).*Geometry: (\\d+)x(\\d+)"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = at.match(geometry);
    if (!m.hasMatch())
        return {};
    return QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
}

} // namespace

class TestApplications final : public AXDesktopFixture {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_app.prepare(R"({"onboardingDone": true, "memberSince": 1.0, "source": "en", "target": "es"})"));
        QVERIFY2(m_app.startLoggingCards(), "the application did not start with accessibility access");
        setUpDesktop();
        QVERIFY(!QTest::currentTestFailed());
    }

    void cleanupTestCase() { m_app.stop(); }

    void story_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("typed"); // on line 3
        QTest::addColumn<QString>("inTranslation"); // a word of its translation
        const auto row = [](const char* name, Kind kind, const char* program, const QString& typed = kLine,
                             const QString& inTranslation = QStringLiteral("amigo")) {
            QTest::newRow(name) << QString::fromLatin1(name) << int(kind) << QString::fromLatin1(program) << typed
                                << inTranslation;
        };
        row("gtk3", Kind::Field, "/usr/bin/python3");
        row("gtk4 entry", Kind::Field, "/usr/bin/python3");
        // Its line is in its middle, far below its top: the card stands above the line, not over the title bar.
        row("gtk4 entry filling its window", Kind::Field, "/usr/bin/python3");
        row("gtk4 textview", Kind::Field, "/usr/bin/python3");
        row("gnome-text-editor", Kind::Editor, "gnome-text-editor");
        row("kwrite", Kind::Editor, "kwrite");
        row("writer", Kind::Editor, "lowriter");
        row("gtk3, a line that reads otherwise when translated again", Kind::Field, "/usr/bin/python3",
            kRetranslatedLine, QStringLiteral("cafés"));
        row("gtk3, slow answers", Kind::Field, "/usr/bin/python3");
        row("qt5", Kind::Field, "/usr/bin/python3");
        row("qt6", Kind::Field, "/usr/bin/python3");
        row("firefox textarea", Kind::Browser, "firefox-esr");
        row("firefox input", Kind::Browser, "firefox-esr");
        row("chromium", Kind::Browser, "chromium");
        row("chromium without its switch", Kind::SilentBrowser, "chromium");
        row("xedit", Kind::Xt, "xedit");
        row("tk text", Kind::Tk, "/usr/bin/python3");
        row("tk text whose Ctrl+V does not paste", Kind::Tk, "/usr/bin/python3");
    }

    void story()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(QString, program);
        QFETCH(QString, typed);
        QFETCH(QString, inTranslation);
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP(qPrintable(program + QStringLiteral(" is not installed (scripts/install-deps --tests)")));
        if ((name == QLatin1String("qt5") || name == QLatin1String("kwrite")) && !qt5ReachesTheBus())
            QSKIP("the session publishes no AT_SPI_BUS on the root window: Qt 5 stays off the bus");
        if (name.startsWith(QLatin1String("gtk4")) && !hasGtk4())
            QSKIP("GTK 4's introspection data is not installed (scripts/install-deps --tests)");
        const qsizetype rowStart = m_app.log().size();
        std::unique_ptr<Application> app = open(name, m_accessibility);
        QVERIFY2(app->ready(), qPrintable(name + QStringLiteral(" did not show its window")));
        // Single-line fields start empty.
        const bool input = name == QLatin1String("firefox input") || name.startsWith(QLatin1String("gtk4 entry"));
        const QString before = input ? QString() : kStart;

        if (Kind(kind) == Kind::Xt) {
            primaryPath(*app);
            return;
        }
        if (Kind(kind) == Kind::Tk) {
            tkPath(*app, !name.contains(QLatin1String("does not paste")));
            return;
        }
        if (Kind(kind) == Kind::SilentBrowser) {
            adviceOnce(*app, rowStart);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(app->contents(), std::optional(before), 15000);
        waitUntilFollowed(rowStart);
        if (QTest::currentTestFailed())
            return;

        // Typing on line 3: the card of the whole line, above that line.
        const qsizetype logged = m_app.log().size();
        runTool(QStringLiteral("xdotool"),
            { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("--window"),
                app->window(), typed });
        QVERIFY2(eventually([&] { return app->contents() == before + typed; }, 15000),
            qPrintable(QStringLiteral("the field holds \"%1\"").arg(app->contents().value_or(QStringLiteral("?")))));
        static const QRegularExpression cardLine(QStringLiteral("test: card (-?\\d+),(-?\\d+),(\\d+),(\\d+): (.*)"));
        QRegularExpressionMatch card;
        const auto wholeCard = [&] {
            const QString log = m_app.log().mid(logged);
            const qsizetype at = log.lastIndexOf(QStringLiteral("translated %1 chars en → es").arg(typed.size()));
            return at < 0 ? QRegularExpressionMatch() : cardLine.match(log, at);
        };
        QVERIFY2(eventually([&] { return (card = wholeCard()).hasMatch(); }, 20000),
            qPrintable(m_app.log().mid(rowStart).right(3000)));
        const QString translation = card.captured(5).trimmed();
        QVERIFY2(translation.contains(inTranslation), qPrintable(translation));
        std::optional<QRect> line = app->caret();
        if (!line) {
            std::optional<TextContext> context;
            QVERIFY2(
                eventually([&] { return bool(context = m_ax->focusedContext({})); }), qPrintable(m_ax->lastProblem()));
            line = m_ax->anchorRect(*context);
        }
        QVERIFY(line);
        const int bottom = card.captured(2).toInt() + card.captured(4).toInt();
        const QString placement = QStringLiteral("card ends at %1, line 3 starts at %2").arg(bottom).arg(line->top());
        qInfo("%s: %s", qPrintable(name), qPrintable(placement));
        QVERIFY2(bottom <= line->top() + 2 && bottom >= line->top() - 40, qPrintable(placement));
        if (Kind(kind) == Kind::Editor) {
            // The editor says itself where the card stands: a click just under the card lands on line 3.
            Application* editor = app.get();
            click(QPoint(card.captured(1).toInt() + 24, bottom + 10));
            QVERIFY2(eventually([&] {
                const std::optional<qsizetype> at = editor->caretOffset();
                return at && *at >= kStart.size() && *at < kStart.size() + kLine.size();
            }),
                qPrintable(QStringLiteral("%1; the click put the caret at %2")
                               .arg(placement)
                               .arg(editor->caretOffset().value_or(-1))));
        }
        const bool firefox = name.startsWith(QLatin1String("firefox"));

        // Ctrl+Alt+T: only line 3 changes, to exactly the translation.
        qsizetype from = m_app.log().size();
        key(QStringLiteral("ctrl+alt+t"));
        if (firefox && !eventually([&] { return app->contents() == before + translation; }, 10000)) {
            // Firefox takes editable-text writes without applying them, and a paste may not show: then
            // nothing may have been written anywhere, and the translation waits on the clipboard. The
            // write says so once its last check is over, which in a loaded session can take a while.
            QCOMPARE(app->contents(), std::optional(before + kLine));
            // The clipboard is looked at once the write has ended, not while its checks still run.
            QVERIFY2(
                eventually([&] { return m_app.log().mid(from).contains(QStringLiteral("on the clipboard")); }, 30000),
                qPrintable(m_app.log().mid(from).right(2000)));
            QTRY_COMPARE_WITH_TIMEOUT(clipboard(), translation, 5000);
            qInfo("%s: nothing written, the translation left on the clipboard", qPrintable(name));
            return;
        }
        expectContents(*app, before + translation, from);
        // What was written is the translation: the loop leaves it as it is (translated again as English, it
        // would come back otherwise, on a card of its own).
        QTest::qWait(2500);
        const QString afterInsert = m_app.log().mid(from);
        QVERIFY2(
            !afterInsert.contains(QStringLiteral("translated ")) && !afterInsert.contains(QStringLiteral("test: card")),
            qPrintable(afterInsert.right(1500)));
        // Again on the line that already holds it: nothing is written, the line stays as it is.
        from = m_app.log().size();
        key(QStringLiteral("ctrl+alt+t"));
        QVERIFY2(eventually(
                     [&] {
                         return m_app.log().mid(from).contains(
                             QStringLiteral("insert: nothing written: the line already holds the translation"));
                     },
                     10000),
            qPrintable(m_app.log().mid(from).right(1500)));
        expectContents(*app, before + translation, from);
        // The word's story needs no second line, nor a slow application: the other rows tell it.
        if (typed != kLine || name == QLatin1String("gtk3, slow answers"))
            return;
        // Firefox shows no bar for a double-clicked word reliably enough to test (its selection reaches the
        // accessibility bus late), and GTK 4 and the editors report no range bounds to aim the double-click
        // with: the word's story runs in the other applications.
        if (input || firefox || Kind(kind) == Kind::Editor || name.startsWith(QLatin1String("gtk4")))
            return;

        // A double-clicked word, the bar's Translate and a mouse click on the card's Replace.
        std::optional<TextContext> context;
        QVERIFY2(eventually([&] { return bool(context = m_ax->focusedContext({})); }), qPrintable(m_ax->lastProblem()));
        const std::optional<QRect> word = m_accessibility.boundsForRange(context->element, TextRange { 0, 4 });
        QVERIFY(word && word->width() > 4);
        const qsizetype beforeBar = m_app.log().size();
        click(word->center(), 2);
        clickButton(QStringLiteral("Translate"));
        if (QTest::currentTestFailed())
            return;
        QRegularExpressionMatch wordCard;
        QTRY_VERIFY_WITH_TIMEOUT((wordCard = cardLine.match(m_app.log().mid(beforeBar))).hasMatch(), 15000);
        const QString wordTranslation = wordCard.captured(5).trimmed();
        QVERIFY(!wordTranslation.isEmpty() && wordTranslation != QLatin1String("Dear"));
        from = m_app.log().size();
        clickButton(QStringLiteral("Replace"));
        if (QTest::currentTestFailed())
            return;
        QString expected = before + translation;
        expected.replace(0, 4, wordTranslation);
        expectContents(*app, expected, from);
    }

    // Lines with emoji, a ZWJ sequence and a combining mark, all in one field of a browser page: each line in
    // turn gets its card, and Ctrl+Alt+T puts exactly the translation in place of exactly that line, with no
    // character the user didn't type (the browser's padding after an emoji, an object character) and
    // nothing left on the clipboard instead. The editable block keeps each line as a paragraph of its own,
    // as web rich-text editors do.
    void emojiLines_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("switches");
        QTest::addColumn<int>("field");
        const QStringList firefox;
        const QStringList chromium { QStringLiteral("--force-renderer-accessibility") };
        QTest::newRow("firefox textarea") << "firefox-esr" << firefox << int(Browser::Field::TextArea);
        QTest::newRow("firefox editable block") << "firefox-esr" << firefox << int(Browser::Field::EditableBlock);
        QTest::newRow("chromium textarea") << "chromium" << chromium << int(Browser::Field::TextArea);
        QTest::newRow("chromium editable block") << "chromium" << chromium << int(Browser::Field::EditableBlock);
    }

    void emojiLines()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, switches);
        QFETCH(int, field);
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP(qPrintable(program + QStringLiteral(" is not installed (scripts/install-deps --tests)")));
        const QStringList lines { QStringLiteral("😀 Good morning my friend"),
            QStringLiteral("Good morning 😀 my friend"), QStringLiteral("Good morning my friend 😀"),
            QStringLiteral("👨\u200d👩\u200d👧 e\u0301 good morning"), QStringLiteral("Good morning my friend") };
        const QStringList cases { QStringLiteral("emoji at the start"), QStringLiteral("emoji in the middle"),
            QStringLiteral("emoji at the end"), QStringLiteral("a ZWJ sequence and a combining mark"),
            QStringLiteral("a line after emoji lines") };
        const qsizetype rowStart = m_app.log().size();
        Browser app(program, switches, Browser::Field(field), lines.join(u'\n'));
        QVERIFY2(app.ready(), qPrintable(program + QStringLiteral(" did not show its window")));
        QTRY_COMPARE_WITH_TIMEOUT(app.contents(), std::optional(lines.join(u'\n')), 15000);
        waitUntilFollowed(rowStart);
        if (QTest::currentTestFailed())
            return;
        for (int i = 0; i < lines.size(); ++i) {
            insertOnLine(app, i, cases[i]);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // One Ctrl+Z after Ctrl+Alt+T brings the typed line back, as after the application's own paste over a
    // selection (the write is one paste, not a delete and an insert); so does one after the selection bar's
    // Paste over a line the user selected, in a GTK 4 editor.
    void undoInOneStep_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("gedit") << "gedit";
        QTest::newRow("qt6 line edit") << "/usr/bin/python3";
        QTest::newRow("gnome-text-editor, the bar's Paste") << "gnome-text-editor";
    }

    void undoInOneStep()
    {
        QFETCH(QString, program);
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP(qPrintable(program + QStringLiteral(" is not installed (scripts/install-deps --tests)")));
        const bool gedit = program == QLatin1String("gedit");
        const qsizetype rowStart = m_app.log().size();
        if (program == QLatin1String("gnome-text-editor")) {
            pasteFromTheBar(rowStart);
            return;
        }
        std::unique_ptr<Application> app;
        if (gedit)
            app = std::make_unique<Gedit>(kStart, m_accessibility);
        else
            app = std::make_unique<Field>(QStringLiteral("ax_qt_field.py"), QStringList { QStringLiteral("lineedit") });
        QVERIFY2(app->ready(), qPrintable(program + QStringLiteral(" did not show its window")));
        const QString before = gedit ? kStart : QString();
        if (gedit) {
            // gedit opens with the caret at the top, and keeps the file's last line break out of the document.
            key(QStringLiteral("ctrl+End"));
            key(QStringLiteral("Return"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(app->contents(), std::optional(before), 15000);
        waitUntilFollowed(rowStart);
        if (QTest::currentTestFailed())
            return;

        const qsizetype logged = m_app.log().size();
        runTool(QStringLiteral("xdotool"),
            { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("--window"),
                app->window(), kLine });
        QTRY_COMPARE_WITH_TIMEOUT(app->contents(), std::optional(before + kLine), 10000);
        const QString translation = waitForCard(logged, kLine);
        QVERIFY(!translation.isEmpty());
        const qsizetype from = m_app.log().size();
        key(QStringLiteral("ctrl+alt+t"));
        expectContents(*app, before + translation, from);
        if (QTest::currentTestFailed())
            return;
        key(QStringLiteral("ctrl+z"));
        expectContents(*app, before + kLine, from);
    }

    // The clipboard holds another application's copy; the user selects line 2 by keyboard, and the bar's Paste
    // puts the copy in its place: one Ctrl+Z brings the line back.
    void pasteFromTheBar(qsizetype rowStart)
    {
        const std::unique_ptr<Application> app = open(QStringLiteral("gnome-text-editor"), m_accessibility);
        QVERIFY2(app->ready(), "gnome-text-editor did not show its window");
        QTRY_COMPARE_WITH_TIMEOUT(app->contents(), std::optional(kStart), 15000);
        waitUntilFollowed(rowStart);
        if (QTest::currentTestFailed())
            return;
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), { QStringLiteral("-selection"), QStringLiteral("clipboard") });
        xclip.write("a copied line");
        xclip.closeWriteChannel();
        QVERIFY(xclip.waitForFinished(5000));
        QTRY_COMPARE_WITH_TIMEOUT(clipboard(), QStringLiteral("a copied line"), 5000);
        key(QStringLiteral("Up"));
        key(QStringLiteral("End"));
        key(QStringLiteral("shift+Home"));
        const qsizetype from = m_app.log().size();
        clickButton(QStringLiteral("Paste"));
        if (QTest::currentTestFailed())
            return;
        const QString pasted = QStringLiteral("Dear Ann,\na copied line\n");
        expectContents(*app, pasted, from);
        if (QTest::currentTestFailed())
            return;
        key(QStringLiteral("ctrl+z"));
        expectContents(*app, kStart, from);
    }

    // Thunderbird's message body and a web page's editable block keep each paragraph as an object of its own:
    // the line typed in the third paragraph gets its card above that line (never a blank one over the header
    // fields, never the first line's), and Ctrl+Alt+T writes the translation into that paragraph alone. In
    // the page, the first line is typed into the empty block itself, and Chromium keeps it there, beside the
    // paragraphs each Return makes.
    void richTextParagraphs_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("role"); // of the paragraph the line is read from
        QTest::newRow("thunderbird") << "thunderbird"
                                     << "paragraph";
        QTest::newRow("chromium editable block") << "chromium"
                                                 << "section";
        QTest::newRow("firefox editable block") << "firefox-esr"
                                                << "section";
    }

    void richTextParagraphs()
    {
        QFETCH(QString, program);
        QFETCH(QString, role);
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP(qPrintable(program + QStringLiteral(" is not installed (scripts/install-deps --tests)")));
        const qsizetype logged = m_app.log().size();
        std::unique_ptr<Application> opened;
        if (program == QLatin1String("thunderbird")) {
            // A comma would end the body in Thunderbird's arguments.
            opened = std::make_unique<Thunderbird>(QStringLiteral("Dear Ann"));
        } else {
            const QStringList switches = program == QLatin1String("chromium")
                ? QStringList { QStringLiteral("--force-renderer-accessibility") }
                : QStringList();
            opened = std::make_unique<Browser>(program, switches, Browser::Field::EditableBlock, QString());
        }
        Application& app = *opened;
        QVERIFY2(app.ready(), qPrintable(program + QStringLiteral(" did not show its window")));
        if (program != QLatin1String("thunderbird")) {
            expectContents(app, QString(), logged);
            waitUntilFollowed(logged);
            if (QTest::currentTestFailed())
                return;
            runTool(QStringLiteral("xdotool"),
                { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                    QStringLiteral("Dear Ann") });
        }
        expectContents(app, QStringLiteral("Dear Ann"), logged);
        if (QTest::currentTestFailed())
            return;
        key(QStringLiteral("ctrl+End"));
        key(QStringLiteral("Return"));
        runTool(QStringLiteral("xdotool"),
            { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                QStringLiteral("See you soon.") });
        key(QStringLiteral("Return"));
        const QString before = QStringLiteral("Dear Ann\nSee you soon.\n");
        expectContents(app, before, logged);
        if (QTest::currentTestFailed())
            return;

        const qsizetype typed = m_app.log().size();
        runTool(QStringLiteral("xdotool"),
            { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), kLine });
        expectContents(app, before + kLine, typed);
        if (QTest::currentTestFailed())
            return;
        const QString translation = waitForCard(typed, kLine);
        QVERIFY(!translation.isEmpty());
        std::optional<TextContext> context;
        QVERIFY2(eventually([&] {
            context = m_ax->focusedContext({});
            return context && context->line == kLine;
        }),
            qPrintable(context ? context->line : m_ax->lastProblem()));
        QCOMPARE(context->role, role);
        const std::optional<QRect> line = m_ax->anchorRect(*context);
        QVERIFY(line);
        static const QRegularExpression cardLine(QStringLiteral("test: card (-?\\d+),(-?\\d+),(\\d+),(\\d+): (.*)"));
        QRegularExpressionMatchIterator cards = cardLine.globalMatch(m_app.log().mid(logged));
        QRegularExpressionMatch card;
        while (cards.hasNext()) {
            card = cards.next();
            QVERIFY2(!card.captured(5).trimmed().remove(QChar(0xFFFC)).isEmpty(), "a blank card was shown");
        }
        const int bottom = card.captured(2).toInt() + card.captured(4).toInt();
        QVERIFY2(bottom <= line->top() + 2 && bottom >= line->top() - 40,
            qPrintable(QStringLiteral("card ends at %1, the line starts at %2").arg(bottom).arg(line->top())));

        const qsizetype from = m_app.log().size();
        key(QStringLiteral("ctrl+alt+t"));
        expectContents(app, before + translation, from);
    }

    // A rich-text editor that keeps each paragraph as an object (a web page's editable block, Thunderbird's
    // message body) selects within the paragraph: the line selected with Shift+Home or a mouse drag gets the
    // bar, and its Translate the card of that line.
    void selectionInParagraphs_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("drag");
        QTest::newRow("firefox editable block, Shift+Home") << "firefox-esr" << false;
        QTest::newRow("firefox editable block, mouse drag") << "firefox-esr" << true;
        QTest::newRow("thunderbird body, Shift+Home") << "thunderbird" << false;
        QTest::newRow("thunderbird body, mouse drag") << "thunderbird" << true;
    }

    void selectionInParagraphs()
    {
        QFETCH(QString, program);
        QFETCH(bool, drag);
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP(qPrintable(program + QStringLiteral(" is not installed (scripts/install-deps --tests)")));
        const qsizetype rowStart = m_app.log().size();
        std::unique_ptr<Application> app;
        if (program == QLatin1String("thunderbird")) {
            app = std::make_unique<Thunderbird>(QStringLiteral("Dear Ann"));
            QVERIFY2(app->ready(), "thunderbird did not show its window for a new message");
            expectContents(*app, QStringLiteral("Dear Ann"), rowStart);
            if (QTest::currentTestFailed())
                return;
            key(QStringLiteral("ctrl+End"));
            key(QStringLiteral("Return"));
            const qsizetype typed = m_app.log().size();
            runTool(QStringLiteral("xdotool"),
                { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), kLine });
            expectContents(*app, QStringLiteral("Dear Ann\n") + kLine, typed);
            // The typed line's own card comes first.
            QVERIFY(!waitForCard(typed, kLine).isEmpty());
        } else {
            app = std::make_unique<Browser>(program, QStringList(), Browser::Field::EditableBlock, kStart + kLine);
            QVERIFY2(app->ready(), qPrintable(program + QStringLiteral(" did not show its window")));
            QTRY_COMPARE_WITH_TIMEOUT(app->contents(), std::optional(kStart + kLine), 15000);
            waitUntilFollowed(rowStart);
        }
        if (QTest::currentTestFailed())
            return;
        // The paragraph that holds the line, as the test's own reader finds it.
        std::optional<TextContext> context;
        QVERIFY2(eventually([&] {
            context = m_ax->focusedContext({});
            return context && context->line == kLine;
        }),
            qPrintable(context ? context->line : m_ax->lastProblem()));

        const qsizetype before = m_app.log().size();
        if (drag) {
            QList<std::optional<QRect>> ends;
            QVERIFY(eventually([&] {
                ends = m_accessibility.characterBounds(
                    context->element, { context->lineRange.location, context->lineRange.end() - 1 });
                return ends.size() == 2 && ends[0] && ends[1] && ends[0]->width() > 0 && ends[1]->width() > 0;
            }));
            dragOver(QPoint(ends[0]->left() + 1, ends[0]->center().y()),
                QPoint(ends[1]->right() - 1, ends[1]->center().y()));
        } else {
            key(QStringLiteral("shift+Home"));
        }
        const QString selected = QStringLiteral("selection: %1 characters").arg(kLine.size());
        QVERIFY2(eventually([&] { return m_app.log().mid(before).contains(selected); }, 15000),
            qPrintable(m_app.log().mid(before).right(2000)));
        const qsizetype beforeCard = m_app.log().size();
        // Where the line's own card is still up, the bar travels from it to the selection: its place is read
        // once it stands still.
        const QStringList translateAt = buttonAt(QStringLiteral("Translate"), 20).trimmed().split(u' ');
        QVERIFY2(translateAt.size() == 3 && translateAt[0] == QLatin1String("AT"),
            qPrintable(QStringLiteral("no Translate on screen; log:\n") + m_app.log().mid(before).right(3000)));
        click(QPoint(translateAt[1].toInt(), translateAt[2].toInt()));
        const QString translation = waitForCard(beforeCard, kLine);
        QVERIFY2(translation.contains(QStringLiteral("amigo")), qPrintable(translation));
    }

    // Typing at the end of a Firefox text area of 20,000 lines: the browser lays its text out again after each
    // key and now and then goes quiet for longer than the time-out. It is not taken for hung: it is never left
    // alone for seconds on end, and every line gets its card.
    void longFirefoxTextArea()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("firefox-esr")).isEmpty())
            QSKIP("firefox-esr is not installed (scripts/install-deps --tests)");
        QString text;
        for (int n = 0; n < 20000; ++n)
            text += QStringLiteral("Line %1 of a long document, with a few words to translate.\n").arg(n);
        const qsizetype rowStart = m_app.log().size();
        Browser app(QStringLiteral("firefox-esr"), QStringList(), Browser::Field::LongTextArea, text);
        QVERIFY2(app.ready(), "firefox-esr did not show its window");
        // The page puts the caret at the end before the browser's accessibility may follow it: a key does too.
        key(QStringLiteral("ctrl+End"));
        waitUntilFollowed(rowStart);
        if (QTest::currentTestFailed())
            return;
        const QStringList lines { QStringLiteral("Good morning my friend"), QStringLiteral("We walk to school"),
            QStringLiteral("The house is big"), QStringLiteral("Our dog is happy today") };
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                key(QStringLiteral("Return"));
            const qsizetype logged = m_app.log().size();
            runTool(QStringLiteral("xdotool"),
                { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("90"), lines[i] }, 30000);
            const qint64 sent = QDateTime::currentMSecsSinceEpoch();
            qint64 shownAt = 0;
            const QString translation = waitForCard(logged, lines[i], 60000, &shownAt);
            QVERIFY2(!translation.isEmpty(),
                qPrintable(
                    QStringLiteral("line %1: no card; log:\n%2").arg(i + 1).arg(m_app.log().mid(logged).right(3000))));
            qInfo("line %lld: card %lld ms after the last key", i + 1, shownAt - sent);
        }
        static const QRegularExpression rest(QStringLiteral("did not answer; left alone for (\\d+) s"));
        QRegularExpressionMatchIterator rests = rest.globalMatch(m_app.log().mid(rowStart));
        while (rests.hasNext()) {
            const QRegularExpressionMatch r = rests.next();
            QVERIFY2(r.captured(1).toInt() < 4, qPrintable(r.captured(0)));
        }
    }

    // Ctrl+Alt+T pastes, and the application asks us for the clipboard while it pastes: six writes in a row
    // leave it as quick to follow as before the first, each next line's card on screen within 1.5 s of that
    // line's last key (by the application's clock where it tells when its text changed, else when the last
    // key was sent; the card's time is the log's), and each write lands.
    void writesInARow_data()
    {
        QTest::addColumn<QString>("toolkit"); // --qt5, Qt 6 (empty) or Thunderbird's message body
        QTest::addColumn<QString>("kind");
        QTest::newRow("qt5 line edit") << "--qt5"
                                       << "lineedit";
        QTest::newRow("qt5 text edit") << "--qt5"
                                       << "textedit";
        QTest::newRow("qt6 line edit") << ""
                                       << "lineedit";
        QTest::newRow("qt6 text edit") << ""
                                       << "textedit";
        QTest::newRow("thunderbird") << "thunderbird"
                                     << "";
    }

    void writesInARow()
    {
        QFETCH(QString, toolkit);
        QFETCH(QString, kind);
        const bool thunderbird = toolkit == QLatin1String("thunderbird");
        if (thunderbird && QStandardPaths::findExecutable(toolkit).isEmpty())
            QSKIP("thunderbird is not installed (scripts/install-deps --tests)");
        if (toolkit == QLatin1String("--qt5") && !qt5ReachesTheBus())
            QSKIP("the session publishes no AT_SPI_BUS on the root window: Qt 5 stays off the bus");
        const qsizetype rowStart = m_app.log().size();
        std::unique_ptr<Application> app;
        QString text; // what the field holds
        if (thunderbird) {
            app = std::make_unique<Thunderbird>(QStringLiteral("Dear Ann"));
            QVERIFY2(app->ready(), "thunderbird did not show its window for a new message");
            expectContents(*app, QStringLiteral("Dear Ann"), rowStart);
            if (QTest::currentTestFailed())
                return;
            key(QStringLiteral("ctrl+End"));
            key(QStringLiteral("Return"));
            text = QStringLiteral("Dear Ann\n");
        } else {
            QStringList args { kind };
            if (!toolkit.isEmpty())
                args.prepend(toolkit);
            app = std::make_unique<Field>(QStringLiteral("ax_qt_field.py"), args);
            QVERIFY2(app->ready(), "the Qt field did not show its window");
        }
        expectContents(*app, text, rowStart);
        if (QTest::currentTestFailed())
            return;
        waitUntilFollowed(rowStart);
        if (QTest::currentTestFailed())
            return;

        const bool oneLine = kind == QLatin1String("lineedit");
        const QStringList lines { QStringLiteral("Good morning, my friend"), QStringLiteral("I would like a coffee"),
            QStringLiteral("The house is very big"), QStringLiteral("See you tomorrow at noon"),
            QStringLiteral("Thank you for the letter"), QStringLiteral("The weather is nice today"),
            QStringLiteral("We are going to the beach") };
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                // The next line: a new paragraph, or in a line edit the whole field typed over.
                key(oneLine ? QStringLiteral("ctrl+a") : QStringLiteral("Return"));
                text = oneLine ? QString() : text + u'\n';
            }
            const qsizetype logged = m_app.log().size();
            runTool(QStringLiteral("xdotool"),
                { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), lines[i] });
            const qint64 sent = QDateTime::currentMSecsSinceEpoch();
            expectContents(*app, text + lines[i], logged);
            if (QTest::currentTestFailed())
                return;
            const qint64 lastKey = app->lastChange().value_or(sent);
            qint64 shownAt = 0;
            const QString translation = waitForCard(logged, lines[i], 20000, &shownAt);
            QVERIFY2(!translation.isEmpty(), qPrintable(QStringLiteral("line %1: no card").arg(i + 1)));
            const QString took = QStringLiteral("line %1 (after %2 writes): card %3 ms after the last key")
                                     .arg(i + 1)
                                     .arg(i)
                                     .arg(shownAt - lastKey);
            qInfo("%s: %s", QTest::currentDataTag(), qPrintable(took));
            QVERIFY2(shownAt - lastKey <= 1500,
                qPrintable(took + QStringLiteral("; log:\n") + m_app.log().mid(logged).right(3000)));
            if (i + 1 == lines.size())
                break; // the card that follows the sixth write
            const qsizetype from = m_app.log().size();
            key(QStringLiteral("ctrl+alt+t"));
            text += translation;
            expectContents(*app, text, from);
            if (QTest::currentTestFailed())
                return;
        }
    }

private:
    // xedit has no accessibility and no key that pastes: the word comes from PRIMARY, and its translation is
    // only copied, onto PRIMARY too, which the middle button pastes.
    void primaryPath(Application& app)
    {
        const QString geometry
            = runTool(QStringLiteral("xdotool"), { QStringLiteral("getwindowgeometry"), app.window() });
        static const QRegularExpression at(QStringLiteral("Position: (\\d+),(\\d+).*Geometry: (\\d+)x(\\d+)"),
            QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch m = at.match(geometry);
        QVERIFY2(m.hasMatch(), qPrintable(geometry));
        const QPoint centre(
            m.captured(1).toInt() + m.captured(3).toInt() / 2, m.captured(2).toInt() + m.captured(4).toInt() / 2);
        const qsizetype beforeBar = m_app.log().size();
        click(centre, 2);
        QVERIFY2(eventually(
                     [&] { return m_app.log().mid(beforeBar).contains(QStringLiteral("selection (copied)")); }, 10000),
            qPrintable(m_app.log().mid(beforeBar).right(1500)));
        clickButton(QStringLiteral("Translate"));
        if (QTest::currentTestFailed())
            return;
        static const QRegularExpression cardLine(QStringLiteral("test: card (-?\\d+),(-?\\d+),(\\d+),(\\d+): (.*)"));
        QRegularExpressionMatch card;
        QVERIFY2(eventually([&] { return (card = cardLine.match(m_app.log().mid(beforeBar))).hasMatch(); }, 25000),
            qPrintable(m_app.log().mid(beforeBar).right(1500)));
        const QString translation = card.captured(5).trimmed();
        QVERIFY(!translation.isEmpty() && translation != QLatin1String("garden"));
        // The card's Copy is there, Replace is not.
        const QString copyAt = buttonAt(QStringLiteral("Copy"), 15);
        QVERIFY2(copyAt.startsWith(QLatin1String("AT ")), qPrintable(copyAt));
        QCOMPARE(buttonAt(QStringLiteral("Replace"), 1).trimmed(), QStringLiteral("NOT FOUND"));
        clickButton(QStringLiteral("Copy"));
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(clipboard(), translation, 10000);
        // Ctrl+V pages down in xedit: the middle button pastes, from PRIMARY.
        QTRY_COMPARE_WITH_TIMEOUT(clipboard(QStringLiteral("primary")), translation, 5000);
    }

    // The translation of the card that came for `line` after the log reached `from` (the last such card); empty
    // when none came. shownAt: when the card was logged, in milliseconds since the epoch.
    QString waitForCard(qsizetype from, const QString& line, int timeoutMs = 20000, qint64* shownAt = nullptr)
    {
        static const QRegularExpression cardLine(QStringLiteral("test: card (-?\\d+),(-?\\d+),(\\d+),(\\d+): (.*)"));
        const QString translated
            = QStringLiteral("translated %1 chars en → es").arg(Text::graphemeCount(line.trimmed()));
        QString translation;
        eventually(
            [&] {
                const QString log = m_app.log().mid(from);
                const qsizetype at = log.lastIndexOf(translated);
                const QRegularExpressionMatch card = at < 0 ? QRegularExpressionMatch() : cardLine.match(log, at);
                translation = card.hasMatch() ? card.captured(5).trimmed() : QString();
                if (shownAt && card.hasMatch()) {
                    // The log line begins with its local time: "yyyy-MM-dd HH:mm:ss.zzz".
                    const qsizetype lineStart = log.lastIndexOf(u'\n', card.capturedStart()) + 1;
                    *shownAt = QDateTime::fromString(log.mid(lineStart, 23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                                   .toMSecsSinceEpoch();
                }
                return !translation.isEmpty();
            },
            timeoutMs);
        if (translation.isEmpty())
            qWarning("no card for %s; log:\n%s", qPrintable(line), qPrintable(m_app.log().mid(from).right(2000)));
        return translation;
    }

    // The caret to the end of the field's line `index`, a letter typed and taken back there (the line gets
    // its card), and Ctrl+Alt+T: only that line changes, to exactly the card's translation.
    void insertOnLine(Application& app, int index, const QString& what)
    {
        key(QStringLiteral("ctrl+Home"));
        for (int i = 0; i < index; ++i)
            key(QStringLiteral("Down"));
        key(QStringLiteral("End"));
        const std::optional<QString> before = app.contents();
        QVERIFY(before);
        QStringList lines = before->split(u'\n');
        QVERIFY(index < lines.size());
        // A letter typed and its card, then the letter taken back: a change the loop is sure to see. A busy
        // browser that stopped answering for a moment is left alone meanwhile, and its field is then new to
        // the loop: the letter is typed again.
        QString translation;
        for (int attempt = 0; attempt < 3 && translation.isEmpty(); ++attempt) {
            qsizetype logged = m_app.log().size();
            key(QStringLiteral("x"));
            const bool typed = !waitForCard(logged, lines[index] + u'x', 10000).isEmpty();
            logged = m_app.log().size();
            key(QStringLiteral("BackSpace"));
            if (typed)
                translation = waitForCard(logged, lines[index], 10000);
        }
        QVERIFY2(!translation.isEmpty(), qPrintable(what + QStringLiteral(": no card")));
        QVERIFY2(!translation.contains(QChar(0xFEFF)) && !translation.contains(QChar(0xFFFC)),
            qPrintable(what + QStringLiteral(": the card shows a character the user didn't type")));
        const QString line = lines[index];
        const QString typed = line.trimmed();
        const qsizetype start = typed.isEmpty() ? 0 : line.indexOf(typed);
        lines[index] = line.left(start) + translation + line.mid(start + typed.size());
        const qsizetype from = m_app.log().size();
        key(QStringLiteral("ctrl+alt+t"));
        expectContents(app, lines.join(u'\n'), from);
        if (QTest::currentTestFailed()) {
            qWarning("%s failed", qPrintable(what));
            return;
        }
        QVERIFY2(!m_app.log().mid(from).contains(QStringLiteral("on the clipboard")),
            qPrintable(what + QStringLiteral(": ") + m_app.log().mid(from).right(1500)));
    }

    // Tk's text has no accessibility either, and keeps PRIMARY from its first selection on, also while it
    // selects anew: every mouse selection still gets the bar. Replace puts the translation in place of the
    // selected line with Tk's own paste (which goes beside a selection: the selection is deleted once Tk asked
    // for the paste, before it takes it in). Where its Ctrl+V does not paste, nothing is deleted: the line
    // stays selected as it was and the translation waits on the clipboard.
    void tkPath(Application& app, bool pastes)
    {
        QTRY_VERIFY_WITH_TIMEOUT(app.contents().has_value(), 10000);
        // Once the switch to it is announced: its reset drops a selection probe already on its way.
        const std::optional<RunningApp> front = m_workspace.frontmostApplication();
        QVERIFY(front);
        QVERIFY2(
            eventually([&] { return m_app.log().contains(QStringLiteral("switched to ") + front->bundleID); }, 10000),
            qPrintable(front->bundleID));
        const QRect frame = geometryOf(app.window());
        QVERIFY2(frame.isValid(), qPrintable(app.window()));
        // Rows of about 20 to 27 pixels: y + 12 is on the first line, y + 58 on the third. A triple click
        // selects the line.
        const auto line = [&](int y) { click(QPoint(frame.left() + 40, y), 3); };
        const qsizetype before = m_app.log().size();
        const auto copies = [&] { return m_app.log().mid(before).count(QStringLiteral("selection (copied)")); };
        line(frame.top() + 12);
        QVERIFY2(eventually([&] { return copies() == 1; }, 10000), qPrintable(m_app.log().mid(before).right(1500)));
        // A click drops the selection; Tk keeps PRIMARY all the same, and takes it no second time.
        click(QPoint(frame.left() + 40, frame.bottom() - 20));
        QTest::qWait(500);
        line(frame.top() + 58);
        QVERIFY2(eventually([&] { return copies() == 2; }, 10000), qPrintable(m_app.log().mid(before).right(1500)));

        const qsizetype beforeCard = m_app.log().size();
        clickButton(QStringLiteral("Translate"));
        if (QTest::currentTestFailed())
            return;
        static const QRegularExpression cardLine(QStringLiteral("test: card (-?\\d+),(-?\\d+),(\\d+),(\\d+): (.*)"));
        QRegularExpressionMatch card;
        QVERIFY2(eventually([&] { return (card = cardLine.match(m_app.log().mid(beforeCard))).hasMatch(); }, 25000),
            qPrintable(m_app.log().mid(beforeCard).right(1500)));
        const QString translation = card.captured(5).trimmed();
        QVERIFY2(translation.contains(QStringLiteral("tarde")), qPrintable(translation));
        const qsizetype beforeReplace = m_app.log().size();
        clickButton(QStringLiteral("Replace"));
        if (QTest::currentTestFailed())
            return;
        if (!pastes) {
            QVERIFY2(eventually(
                         [&] {
                             return m_app.log().mid(beforeReplace).contains(QStringLiteral("ax: write: "))
                                 && clipboard().trimmed() == translation;
                         },
                         20000),
                qPrintable(QStringLiteral("holds %1, the clipboard %2; log:\n%3")
                               .arg(app.contents().value_or(QStringLiteral("?")), clipboard(),
                                   m_app.log().mid(beforeReplace).right(2000))));
            QCOMPARE(app.contents(), std::optional(kTkText));
            QCOMPARE(clipboard(QStringLiteral("primary")), QStringLiteral("the quiet evening\n"));
            return;
        }
        // A line's selection takes its line break too: the translation keeps it.
        QString expected = kTkText;
        expected.replace(QStringLiteral("the quiet evening\n"), translation + u'\n');
        QVERIFY2(eventually([&] { return app.contents() == expected; }, 10000),
            qPrintable(
                QStringLiteral("holds %1; log:\n%2")
                    .arg(app.contents().value_or(QStringLiteral("?")), m_app.log().mid(beforeReplace).right(2000))));
    }

    // Chromium started without its accessibility switch shows no page to read: the user is told once how to
    // start it, however long they type there.
    void adviceOnce(Application& app, qsizetype before)
    {
        const QString advice = QStringLiteral(": ") + TypingTexts::browserSilent();
        const auto told = [&] { return m_app.log().mid(before).count(advice); };
        QVERIFY2(eventually([&] { return told() >= 1; }, 30000), qPrintable(m_app.log().mid(before).right(1500)));
        runTool(QStringLiteral("xdotool"),
            { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("--window"),
                app.window(), kLine });
        QTRY_COMPARE_WITH_TIMEOUT(app.contents(), std::optional(kStart + kLine), 10000);
        QTest::qWait(3000);
        QCOMPARE(told(), 1);
    }

    // Waits until Brevanto follows the field the test types in. A line typed before is, to the loop, text the
    // field already held: it gets no card. A busy session can make the loop's first read of a new
    // application come late, after the application's own accessibility tree answers the test.
    void waitUntilFollowed(qsizetype logFrom)
    {
        std::optional<TextContext> context;
        // The accessibility tree of a browser's page may come a moment after its window.
        QVERIFY2(eventually([&] { return bool(context = m_ax->focusedContext({})); }, 20000),
            qPrintable(m_ax->lastProblem()));
        // The name of the application may differ (its desktop entry is Brevanto's, not the test's).
        const QString watching = TypingTexts::watching(context->role, QString());
        QVERIFY2(eventually([&] { return m_app.log().mid(logFrom).contains(watching); }, 20000),
            qPrintable(watching + QStringLiteral(" never logged: ") + m_app.log().mid(logFrom).right(1500)));
    }

    // Waits for the application to hold text; else says what it holds and what writing logged.
    void expectContents(Application& app, const QString& text, qsizetype logFrom)
    {
        std::optional<QString> now;
        const bool held = eventually(
            [&] {
                now = app.contents();
                return now == text;
            },
            10000);
        // Everything the application logged since: what the write did, and what else happened meanwhile.
        QVERIFY2(held,
            qPrintable(QStringLiteral("holds %1; log:\n%2")
                           .arg(now.value_or(QStringLiteral("?")), m_app.log().mid(logFrom).right(3000))));
    }

    // Where one of our bubble's buttons is ("AT x y"), found by its name on the accessibility bus within the
    // seconds given, else "NOT FOUND".
    static QString buttonAt(const QString& name, int seconds)
    {
        return runTool(QStringLiteral("/usr/bin/python3"),
            { sourcePath(QStringLiteral("tests/integration/atspi_press.py")), QStringLiteral("Brevanto"), name,
                QString::number(seconds), QStringLiteral("--where") },
            (seconds + 5) * 1000);
    }

    // A mouse drag from one point to another on the same line, as a hand makes it.
    static void dragOver(const QPoint& from, const QPoint& to)
    {
        const QString y = QString::number(from.y());
        QStringList drag { QStringLiteral("mousemove"), QString::number(from.x()), y, QStringLiteral("sleep"),
            QStringLiteral("0.1"), QStringLiteral("mousedown"), QStringLiteral("1") };
        for (int x = from.x() + 8; x < to.x(); x += 8)
            drag << QStringLiteral("sleep") << QStringLiteral("0.03") << QStringLiteral("mousemove")
                 << QString::number(x) << y;
        drag << QStringLiteral("mousemove") << QString::number(to.x()) << QString::number(to.y())
             << QStringLiteral("sleep") << QStringLiteral("0.1") << QStringLiteral("mouseup") << QStringLiteral("1");
        runTool(QStringLiteral("xdotool"), drag, 20000);
    }

    // A real mouse click on one of our bubble's buttons, found by its name on the accessibility bus.
    void clickButton(const QString& name)
    {
        const QString where = buttonAt(name, 15);
        const QStringList words = where.trimmed().split(u' ');
        QVERIFY2(words.size() == 3 && words[0] == QLatin1String("AT"), qPrintable(name + QStringLiteral(": ") + where));
        click(QPoint(words[1].toInt(), words[2].toInt()));
    }

    AppProcess m_app;
};

QTEST_MAIN(TestApplications)
#include "test_apps.moc"
