// The user's clipboard around Ctrl+Alt+T, with the built application and a GTK entry: another application
// held the clipboard with a picture, rich text and text; once the translation is written, all of them are on
// the clipboard again, byte for byte. A quit (SIGTERM) right after a write gives them back before the
// application ends: the desktop's clipboard manager is handed the user's clipboard, not the translation.
#include "appprocess.h"
#include "platform/linux/x11connection.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <poll.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

using namespace brevanto;
using namespace brevanto::test;

namespace {

// A picture of one pixel.
const QByteArray kPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
const QString kText = QStringLiteral("the user's copy");

// The user's copy, as an image editor or a browser offers it: a picture, rich text and text.
QHash<QByteArray, QByteArray> usersCopy(const QByteArray& html)
{
    return { { "image/png", kPng }, { "text/html", html }, { "UTF8_STRING", kText.toUtf8() } };
}

// Another application on the X server, through a connection of its own: it stands in for the one the user
// copied in (it owns CLIPBOARD with the forms it was given) and for the desktop's clipboard manager (it owns
// CLIPBOARD_MANAGER and, asked to save the clipboard by an owner that ends, reads every form and keeps it).
// pump() answers what has come; a timer calls it while the test's event loop turns.
class OtherApplication {
public:
    OtherApplication()
    {
        m_x.intern({ "CLIPBOARD", "CLIPBOARD_MANAGER", "SAVE_TARGETS", "TARGETS", "MULTIPLE", "TIMESTAMP",
            "TEST_OTHER_FORM" });
        const quint32 events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        m_window = xcb_generate_id(m_x.get());
        xcb_create_window(m_x.get(), XCB_COPY_FROM_PARENT, m_window, m_x.root(), -10, -10, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        m_x.sync();
        m_pump.callOnTimeout([this] { pump(); });
        m_pump.start(10);
    }
    ~OtherApplication()
    {
        xcb_destroy_window(m_x.get(), m_window);
        m_x.flush();
    }

    // The user copies: the application takes the clipboard with these forms, at the time of the user's key
    // (now, unless given).
    bool copy(const QHash<QByteArray, QByteArray>& forms, xcb_timestamp_t at = XCB_CURRENT_TIME)
    {
        m_offered = forms;
        xcb_set_selection_owner(m_x.get(), m_window, m_x.atom("CLIPBOARD"), at);
        return m_x.selectionOwner(m_x.atom("CLIPBOARD")) == m_window;
    }
    // The server's time now, as an event would carry it (from a change of a property of our own).
    xcb_timestamp_t now()
    {
        const xcb_atom_t property = m_x.atom("TEST_OTHER_FORM");
        xcb_change_property(m_x.get(), XCB_PROP_MODE_APPEND, m_window, property, XCB_ATOM_STRING, 8, 0, nullptr);
        m_x.flush();
        const X11Event event = awaitEvent([&](const xcb_generic_event_t& e) {
            const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(e);
            return (e.response_type & 0x7f) == XCB_PROPERTY_NOTIFY && change.window == m_window
                && change.atom == property;
        });
        if (event)
            return reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->time;
        return XCB_CURRENT_TIME;
    }
    bool becomeClipboardManager()
    {
        xcb_set_selection_owner(m_x.get(), m_window, m_x.atom("CLIPBOARD_MANAGER"), XCB_CURRENT_TIME);
        return m_x.selectionOwner(m_x.atom("CLIPBOARD_MANAGER")) == m_window;
    }
    [[nodiscard]] bool ownsClipboard() const { return m_x.selectionOwner(m_x.atom("CLIPBOARD")) == m_window; }

    // Every form the clipboard's owner offers, read whole (the forms here are small).
    QHash<QByteArray, QByteArray> clipboard()
    {
        QHash<QByteArray, QByteArray> forms;
        const std::optional<QByteArray> list = convert(m_x.atom("TARGETS"));
        for (qsizetype at = 0; list && at + 4 <= list->size(); at += 4) {
            xcb_atom_t target = 0;
            std::memcpy(&target, list->constData() + at, 4);
            const QByteArray name = nameOf(target);
            if (name == "TARGETS" || name == "MULTIPLE" || name == "TIMESTAMP" || name == "SAVE_TARGETS")
                continue;
            if (const std::optional<QByteArray> form = convert(target))
                forms.insert(name, *form);
        }
        return forms;
    }
    // What the clipboard manager was asked to keep; nothing before it was asked.
    [[nodiscard]] const std::optional<QHash<QByteArray, QByteArray>>& saved() const { return m_saved; }

    void pump()
    {
        while (const X11Event event = m_x.pollEvent()) {
            if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST)
                answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event.get()));
        }
    }

private:
    void answer(const xcb_selection_request_event_t& request)
    {
        xcb_selection_notify_event_t notify {};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = XCB_ATOM_NONE;
        const QByteArray target = nameOf(request.target);
        if (request.selection == m_x.atom("CLIPBOARD_MANAGER") && target == "SAVE_TARGETS") {
            m_saved = clipboard();
            notify.property = request.property;
        } else if (request.selection == m_x.atom("CLIPBOARD") && target == "TARGETS") {
            std::vector<xcb_atom_t> targets { request.target };
            for (auto it = m_offered.cbegin(); it != m_offered.cend(); ++it)
                targets.push_back(m_x.atom(it.key().constData()));
            xcb_change_property(m_x.get(), XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM,
                32, quint32(targets.size()), targets.data());
            notify.property = request.property;
        } else if (request.selection == m_x.atom("CLIPBOARD") && m_offered.contains(target)) {
            const QByteArray& data = m_offered[target];
            xcb_change_property(m_x.get(), XCB_PROP_MODE_REPLACE, request.requestor, request.property, request.target,
                8, quint32(data.size()), data.constData());
            notify.property = request.property;
        }
        xcb_send_event(
            m_x.get(), 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        m_x.flush();
    }

    std::optional<QByteArray> convert(xcb_atom_t target)
    {
        const xcb_atom_t property = m_x.atom("TEST_OTHER_FORM");
        xcb_convert_selection(m_x.get(), m_window, m_x.atom("CLIPBOARD"), target, property, XCB_CURRENT_TIME);
        m_x.flush();
        const X11Event event = awaitEvent([&](const xcb_generic_event_t& e) {
            return (e.response_type & 0x7f) == XCB_SELECTION_NOTIFY
                && reinterpret_cast<const xcb_selection_notify_event_t&>(e).requestor == m_window;
        });
        if (!event || reinterpret_cast<const xcb_selection_notify_event_t*>(event.get())->property == XCB_ATOM_NONE)
            return std::nullopt;
        return m_x.property(m_window, property, XCB_GET_PROPERTY_TYPE_ANY, 1 << 20, true).data;
    }

    // The first event within 3 s that `wanted` takes; what comes before it is dropped.
    template<typename Wanted> X11Event awaitEvent(Wanted wanted)
    {
        const QDeadlineTimer deadline(3000);
        while (!deadline.hasExpired()) {
            X11Event event = m_x.pollEvent();
            if (!event) {
                pollfd socket { m_x.fileDescriptor(), POLLIN, 0 };
                ::poll(&socket, 1, 100);
                continue;
            }
            if (wanted(*event))
                return event;
        }
        return {};
    }

    QByteArray nameOf(xcb_atom_t atom) const
    {
        xcb_get_atom_name_reply_t* reply
            = xcb_get_atom_name_reply(m_x.get(), xcb_get_atom_name(m_x.get(), atom), nullptr);
        const QByteArray name
            = reply ? QByteArray(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply)) : QByteArray();
        std::free(reply);
        return name;
    }

    X11Connection m_x;
    xcb_window_t m_window = 0;
    QHash<QByteArray, QByteArray> m_offered;
    std::optional<QHash<QByteArray, QByteArray>> m_saved;
    QTimer m_pump;
};

} // namespace

class TestClipboard final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_app.prepare(R"({"onboardingDone": true, "memberSince": 1.0, "source": "en", "target": "es"})"));
        QVERIFY2(m_app.startLoggingCards(), "the application did not start with accessibility access");
        QVERIFY(m_entry.start());
        const QStringList ready = m_entry.lastLine().split(u' ');
        QCOMPARE(ready.size(), 4);
        m_window = ready[1];
        runTool(QStringLiteral("xdotool"), { QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window });
        // A line typed before Brevanto follows the entry would be, to it, text the entry already held.
        QTRY_VERIFY_WITH_TIMEOUT(m_app.log().contains(QStringLiteral(" watching ")), 20000);
    }

    void cleanupTestCase()
    {
        m_entry.stop();
        m_app.stop();
    }

    // Every form the clipboard held comes back once the write is in. A copy the user made before it came
    // back stays, even when the server takes its request after ours.
    void everyFormComesBack()
    {
        const QHash<QByteArray, QByteArray> copy = usersCopy("<p>The <b>user's</b> copy</p>");
        QVERIFY(m_other.copy(copy));
        write(QStringLiteral("Good morning, my friend"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!m_other.ownsClipboard());
        const xcb_timestamp_t copiedAt = m_other.now();
        // The user's clipboard comes back about 0.6 s after the paste; until then it holds the translation.
        QHash<QByteArray, QByteArray> now;
        QVERIFY(pumpUntil([&] { return (now = m_other.clipboard()).value("UTF8_STRING") == kText.toUtf8(); }, 10000));
        QCOMPARE(now.value("image/png"), kPng);
        QCOMPARE(now.value("text/html"), copy.value("text/html"));
        QVERIFY(m_other.copy({ { "UTF8_STRING", "a later copy" } }, copiedAt));
    }

    // Quitting right after a write: the user's clipboard comes back first, and the clipboard manager keeps it.
    void aQuitGivesItBackFirst()
    {
        QVERIFY(m_other.becomeClipboardManager());
        const QHash<QByteArray, QByteArray> copy = usersCopy("<p>The user's <i>second</i> copy</p>");
        QVERIFY(m_other.copy(copy));
        // The entry's whole line typed over.
        key(QStringLiteral("ctrl+a"));
        const qsizetype from = m_app.log().size();
        write(QStringLiteral("I would like a coffee"));
        if (QTest::currentTestFailed())
            return;
        // Once the paste is in, well within the 0.6 s before the clipboard's own return.
        QVERIFY2(pumpUntil([&] { return m_app.log().mid(from).contains(QStringLiteral("ax: write: the paste is in")); },
                     10000),
            qPrintable(m_app.log().mid(from).right(2000)));
        ::kill(pid_t(m_app.process().processId()), SIGTERM);
        QVERIFY(pumpUntil([&] { return m_app.process().state() == QProcess::NotRunning; }, 15000));
        QVERIFY(m_other.saved());
        QCOMPARE(m_other.saved()->value("image/png"), kPng);
        QCOMPARE(m_other.saved()->value("text/html"), copy.value("text/html"));
        QCOMPARE(m_other.saved()->value("UTF8_STRING"), kText.toUtf8());
        QVERIFY2(m_app.log().mid(from).contains(QStringLiteral("ax: the user's clipboard given back before the end")),
            "the clipboard came back before the quit: too late to tell");
    }

private:
    // Keys pressed while our event loop turns: our clipboard is read meanwhile.
    static void key(const QString& keys)
    {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys });
        pumpUntil([&] { return xdotool.waitForFinished(10); }, 10000);
    }

    // Types the line into the entry, waits for its card and presses Ctrl+Alt+T: the entry then holds the
    // translation.
    void write(const QString& line)
    {
        const qsizetype from = m_app.log().size();
        runTool(QStringLiteral("xdotool"),
            { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), line });
        QVERIFY(m_entry.readUntil([&](const QString& l) { return l == QStringLiteral("TEXT ") + line; }));
        static const QRegularExpression cardLine(QStringLiteral("test: card (-?\\d+),(-?\\d+),(\\d+),(\\d+): (.*)"));
        const QString translated = QStringLiteral("translated %1 chars en → es").arg(line.size());
        QString translation;
        QVERIFY2(pumpUntil(
                     [&] {
                         const QString log = m_app.log().mid(from);
                         const qsizetype at = log.lastIndexOf(translated);
                         const QRegularExpressionMatch card
                             = at < 0 ? QRegularExpressionMatch() : cardLine.match(log, at);
                         translation = card.hasMatch() ? card.captured(5).trimmed() : QString();
                         return !translation.isEmpty();
                     },
                     20000),
            qPrintable(m_app.log().mid(from).right(2000)));
        key(QStringLiteral("ctrl+alt+t"));
        QVERIFY2(m_entry.readUntil([&](const QString& l) { return l == QStringLiteral("TEXT ") + translation; }),
            qPrintable(m_entry.lastLine() + QStringLiteral("; log:\n") + m_app.log().mid(from).right(2000)));
    }

    AppProcess m_app;
    EntryWindow m_entry;
    QString m_window;
    OtherApplication m_other;
};

QTEST_GUILESS_MAIN(TestClipboard)
#include "test_clipboard.moc"
