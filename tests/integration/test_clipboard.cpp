// The user's clipboard around Ctrl+Alt+T, with the built application and a GTK entry: another application
// held the clipboard with a picture (of one pixel, or one so large that it goes in pieces both ways), rich
// text and text; once the translation is written, all of them are on the clipboard again, byte for byte. An
// empty clipboard keeps the translation. An owner that never answers, lists its forms wrongly or sends
// 200 MB in slow pieces costs no line the user typed meanwhile. A quit (SIGTERM) at any moment of a write
// leaves the desktop's clipboard manager the user's clipboard, not the translation.
#include "appprocess.h"
#include "platform/linux/x11connection.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <poll.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

using namespace brevanto;
using namespace brevanto::test;

namespace {

// A picture of one pixel.
const QByteArray kPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
const QString kText = QStringLiteral("the user's copy");
// Forms larger than this go in pieces (INCR) from the other application, as toolkits send large forms.
constexpr qsizetype kPiece = 64 * 1024;

// A picture over 256 KiB whose size is no multiple of any piece, every byte telling its place.
QByteArray largePicture()
{
    QByteArray bytes(256 * 1024 + 4 * 1024 + 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// The user's copy, as an image editor or a browser offers it: a picture, rich text and text.
QHash<QByteArray, QByteArray> usersCopy(const QByteArray& html, const QByteArray& picture = kPng)
{
    return { { "image/png", picture }, { "text/html", html }, { "UTF8_STRING", kText.toUtf8() } };
}

// Another application on the X server, through a connection of its own: it stands in for the one the user
// copied in (it owns CLIPBOARD with the forms it was given, sending large ones in pieces) and for the desktop's
// clipboard manager (it owns CLIPBOARD_MANAGER and, asked to save the clipboard by an owner that ends, reads
// every form and keeps it). As an owner it may also misbehave. pump() answers what has come; it runs whenever
// the connection has something to read and on a timer while the test's event loop turns.
class OtherApplication {
public:
    // How it answers for the clipboard it owns.
    enum class Manner {
        Well,
        Never, // hung: takes every request and answers none
        BadList, // lists its forms as 8-bit garbage, answers nothing else
        EndlessPieces, // lists its forms, then sends each as 200 MB in pieces, one every 100 ms
    };

    OtherApplication()
    {
        m_x.intern({ "CLIPBOARD", "CLIPBOARD_MANAGER", "SAVE_TARGETS", "TARGETS", "MULTIPLE", "TIMESTAMP", "INCR",
            "TEST_OTHER_FORM" });
        const quint32 events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        m_window = xcb_generate_id(m_x.get());
        xcb_create_window(m_x.get(), XCB_COPY_FROM_PARENT, m_window, m_x.root(), -10, -10, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        m_x.sync();
        m_readable = std::make_unique<QSocketNotifier>(m_x.fileDescriptor(), QSocketNotifier::Read);
        QObject::connect(m_readable.get(), &QSocketNotifier::activated, [this] { pump(); });
        m_pump.callOnTimeout([this] { pump(); });
        m_pump.start(10);
        m_trickle.callOnTimeout([this] { trickle(); });
    }
    ~OtherApplication()
    {
        xcb_destroy_window(m_x.get(), m_window);
        m_x.flush();
    }

    // The user copies: the application takes the clipboard with these forms, at the time of the user's key
    // (now, unless given).
    bool copy(
        const QHash<QByteArray, QByteArray>& forms, Manner manner = Manner::Well, xcb_timestamp_t at = XCB_CURRENT_TIME)
    {
        m_offered = forms;
        m_manner = manner;
        m_outgoing.clear();
        xcb_set_selection_owner(m_x.get(), m_window, m_x.atom("CLIPBOARD"), at);
        return m_x.selectionOwner(m_x.atom("CLIPBOARD")) == m_window;
    }
    // Nobody holds the clipboard any more (as when its owner ended without a clipboard manager).
    bool clear()
    {
        m_offered.clear();
        xcb_set_selection_owner(m_x.get(), XCB_WINDOW_NONE, m_x.atom("CLIPBOARD"), XCB_CURRENT_TIME);
        return m_x.selectionOwner(m_x.atom("CLIPBOARD")) == XCB_WINDOW_NONE;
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
        m_saved.reset();
        xcb_set_selection_owner(m_x.get(), m_window, m_x.atom("CLIPBOARD_MANAGER"), XCB_CURRENT_TIME);
        return m_x.selectionOwner(m_x.atom("CLIPBOARD_MANAGER")) == m_window;
    }
    [[nodiscard]] bool ownsClipboard() const { return m_x.selectionOwner(m_x.atom("CLIPBOARD")) == m_window; }
    // How many requests for the clipboard it owns it was sent.
    [[nodiscard]] int requests() const { return m_requests; }

    // Every form the clipboard's owner offers, read whole.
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
            const quint8 type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST)
                answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event.get()));
            else if (type == XCB_PROPERTY_NOTIFY)
                pieceTaken(*reinterpret_cast<const xcb_property_notify_event_t*>(event.get()));
        }
        m_x.flush();
    }

private:
    // A form going to a reader in pieces: the next one once it deleted the last.
    struct Outgoing {
        xcb_window_t requestor = 0;
        xcb_atom_t property = 0;
        xcb_atom_t type = 0;
        QByteArray data;
        qsizetype sent = 0;
        qsizetype total = 0;
        bool taken = false; // the reader deleted the last piece
    };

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
        const bool clipboardAsked = request.selection == m_x.atom("CLIPBOARD");
        if (clipboardAsked)
            ++m_requests;
        if (clipboardAsked && m_manner == Manner::Never)
            return;
        if (clipboardAsked && m_manner == Manner::BadList) {
            if (target == "TARGETS") {
                const QByteArray garbage("\x01\x02\x03", 3);
                xcb_change_property(m_x.get(), XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                    XCB_ATOM_ATOM, 8, quint32(garbage.size()), garbage.constData());
                notify.property = request.property;
                send(request.requestor, notify);
            }
            return;
        }
        if (request.selection == m_x.atom("CLIPBOARD_MANAGER") && target == "SAVE_TARGETS") {
            m_saved = clipboard();
            notify.property = request.property;
        } else if (clipboardAsked && target == "TARGETS") {
            std::vector<xcb_atom_t> targets { request.target };
            for (auto it = m_offered.cbegin(); it != m_offered.cend(); ++it)
                targets.push_back(m_x.atom(it.key().constData()));
            xcb_change_property(m_x.get(), XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM,
                32, quint32(targets.size()), targets.data());
            notify.property = request.property;
        } else if (clipboardAsked && m_offered.contains(target)) {
            const QByteArray& data = m_offered[target];
            if (m_manner == Manner::EndlessPieces || data.size() > kPiece) {
                // In pieces: the reader deletes the property after each one, which asks for the next.
                const quint32 events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(m_x.get(), request.requestor, XCB_CW_EVENT_MASK, &events);
                const qsizetype total = m_manner == Manner::EndlessPieces ? 200 * 1024 * 1024 : data.size();
                const quint32 size = quint32(total);
                xcb_change_property(m_x.get(), XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                    m_x.atom("INCR"), 32, 1, &size);
                m_outgoing.push_back({ request.requestor, request.property, request.target, data, 0, total });
                if (m_manner == Manner::EndlessPieces)
                    m_trickle.start(100);
            } else {
                xcb_change_property(m_x.get(), XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                    request.target, 8, quint32(data.size()), data.constData());
            }
            notify.property = request.property;
        }
        send(request.requestor, notify);
    }

    void send(xcb_window_t requestor, const xcb_selection_notify_event_t& notify)
    {
        xcb_send_event(m_x.get(), 0, requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        m_x.flush();
    }

    void pieceTaken(const xcb_property_notify_event_t& change)
    {
        if (change.state != XCB_PROPERTY_DELETE)
            return;
        for (auto it = m_outgoing.begin(); it != m_outgoing.end(); ++it) {
            if (it->requestor != change.window || it->property != change.atom)
                continue;
            it->taken = true;
            if (m_manner != Manner::EndlessPieces && !nextPiece(*it))
                m_outgoing.erase(it);
            return;
        }
    }

    // The next piece of a transfer, the empty one at its end; false once that went.
    bool nextPiece(Outgoing& out)
    {
        out.taken = false;
        const qsizetype left = out.total - out.sent;
        QByteArray piece = m_manner == Manner::EndlessPieces ? QByteArray(std::min(left, kPiece), 'x')
                                                             : out.data.mid(out.sent, kPiece);
        xcb_change_property(m_x.get(), XCB_PROP_MODE_REPLACE, out.requestor, out.property, out.type, 8,
            quint32(piece.size()), piece.constData());
        m_x.flush();
        out.sent += piece.size();
        return !piece.isEmpty();
    }

    // An owner that sends slowly: at most one piece every tick, and only once the last was taken.
    void trickle()
    {
        for (Outgoing& out : m_outgoing) {
            if (out.taken)
                nextPiece(out);
        }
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
        const X11Property first = m_x.property(m_window, property, XCB_GET_PROPERTY_TYPE_ANY, 1 << 20, true);
        if (first.type != m_x.atom("INCR"))
            return first.data;
        // In pieces: each one deleted once read, up to the empty one.
        QByteArray whole;
        for (;;) {
            const X11Event piece = awaitEvent([&](const xcb_generic_event_t& e) {
                const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(e);
                return (e.response_type & 0x7f) == XCB_PROPERTY_NOTIFY && change.window == m_window
                    && change.atom == property && change.state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!piece)
                return std::nullopt;
            const X11Property part = m_x.property(m_window, property, XCB_GET_PROPERTY_TYPE_ANY, 1 << 20, true);
            if (part.data.isEmpty())
                return whole;
            whole += part.data;
        }
    }

    // The first event within 5 s that `wanted` takes; what comes before it is dropped.
    template<typename Wanted> X11Event awaitEvent(Wanted wanted)
    {
        const QDeadlineTimer deadline(5000);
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
    Manner m_manner = Manner::Well;
    std::vector<Outgoing> m_outgoing;
    int m_requests = 0;
    std::optional<QHash<QByteArray, QByteArray>> m_saved;
    std::unique_ptr<QSocketNotifier> m_readable;
    QTimer m_pump;
    QTimer m_trickle;
};

// How long a busy machine may take for what takes a moment on a quiet one (a first translation, a paste).
constexpr int kGenerous = 60000;

} // namespace

class TestClipboard final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { startApplication(); }

    void cleanupTestCase()
    {
        m_entry.stop();
        if (m_app)
            m_app->stop();
    }

    // Every form the clipboard held comes back once the write is in, a picture over 256 KiB too (read from
    // its owner in pieces, and given back in pieces). A copy the user made before it came back stays, even
    // when the server takes its request after ours. A clipboard that held nothing keeps the translation.
    void everyFormComesBack_data()
    {
        QTest::addColumn<QByteArray>("picture"); // empty: nothing was copied
        QTest::addColumn<QString>("line");
        QTest::newRow("a picture of one pixel") << kPng << QStringLiteral("Good morning, my friend");
        QTest::newRow("a picture over 256 KiB") << largePicture() << QStringLiteral("The house is very big");
        QTest::newRow("nothing copied") << QByteArray() << QStringLiteral("See you tomorrow at noon");
    }
    void everyFormComesBack()
    {
        QFETCH(QByteArray, picture);
        QFETCH(QString, line);
        QVERIFY(m_app);
        const QHash<QByteArray, QByteArray> copy = usersCopy("<p>The <b>user's</b> copy</p>", picture);
        QVERIFY(picture.isEmpty() ? m_other.clear() : m_other.copy(copy));
        // The entry's whole line typed over.
        key(QStringLiteral("ctrl+a"));
        const qsizetype from = m_app->log().size();
        const QString translation = write(line);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!m_other.ownsClipboard());
        if (picture.isEmpty()) {
            // Nothing to give back: the translation stays for Ctrl+V.
            QVERIFY2(
                pumpUntil([&] { return m_app->log().mid(from).contains(QStringLiteral("ax: write: the paste is in")); },
                    kGenerous),
                qPrintable(m_app->log().mid(from).right(2000)));
            QVERIFY2(pumpUntil(
                         [&] {
                             return m_app->log().mid(from).contains(
                                 QStringLiteral("ax: write: the clipboard held nothing; the text stays there"));
                         },
                         kGenerous),
                qPrintable(m_app->log().mid(from).right(2000)));
            QCOMPARE(m_other.clipboard().value("UTF8_STRING"), translation.toUtf8());
            return;
        }
        const xcb_timestamp_t copiedAt = m_other.now();
        // The user's clipboard comes back about 0.6 s after the paste; until then it holds the translation.
        QHash<QByteArray, QByteArray> now;
        QVERIFY2(
            pumpUntil([&] { return (now = m_other.clipboard()).value("UTF8_STRING") == kText.toUtf8(); }, kGenerous),
            qPrintable(m_app->log().mid(from).right(2000)));
        QCOMPARE(now.value("image/png").size(), picture.size());
        QVERIFY(now.value("image/png") == picture);
        QCOMPARE(now.value("text/html"), copy.value("text/html"));
        QVERIFY(m_other.copy({ { "UTF8_STRING", "a later copy" } }, OtherApplication::Manner::Well, copiedAt));
    }

    // An owner of the clipboard that never answers, lists its forms wrongly or sends 200 MB in slow pieces:
    // Ctrl+Alt+T reads it without holding the application up, and a line the user typed on meanwhile is never
    // written over nor left selected for the typing to replace. Nothing is written; the text stays as typed.
    void aSlowOwnerCostsNoLine_data()
    {
        QTest::addColumn<int>("manner");
        QTest::addColumn<QString>("line");
        QTest::newRow("it never answers") << int(OtherApplication::Manner::Never) << QStringLiteral("I am very tired");
        QTest::newRow("it lists its forms wrongly")
            << int(OtherApplication::Manner::BadList) << QStringLiteral("The garden is green");
        QTest::newRow("it sends 200 MB in slow pieces")
            << int(OtherApplication::Manner::EndlessPieces) << QStringLiteral("The door is open");
    }
    void aSlowOwnerCostsNoLine()
    {
        QFETCH(int, manner);
        QFETCH(QString, line);
        QVERIFY(m_app);
        QVERIFY(m_other.copy(usersCopy("<p>held</p>"), OtherApplication::Manner(manner)));
        key(QStringLiteral("ctrl+a"));
        const qsizetype from = m_app->log().size();
        typeAndWaitForCard(line);
        if (QTest::currentTestFailed())
            return;
        const int asked = m_other.requests();
        key(QStringLiteral("ctrl+alt+t"));
        // Brevanto is reading the clipboard: the user types on.
        QVERIFY2(pumpUntil([&] { return m_other.requests() > asked; }, kGenerous),
            qPrintable(m_app->log().mid(from).right(2000)));
        type(QStringLiteral(" ok"));
        const QString typed = line + QStringLiteral(" ok");
        QVERIFY2(m_entry.readUntil([&](const QString& l) { return l == QStringLiteral("TEXT ") + typed; }, kGenerous),
            qPrintable(m_entry.lastLine() + QStringLiteral("; log:\n") + m_app->log().mid(from).right(2000)));
        // The write has ended, and left the line as the user typed it.
        QVERIFY2(pumpUntil([&] { return m_app->log().mid(from).contains(QStringLiteral("ax: write: ")); }, kGenerous),
            qPrintable(m_app->log().mid(from).right(2000)));
        m_entry.drain();
        QCOMPARE(m_entry.lastLine(), QStringLiteral("TEXT ") + typed);
        QVERIFY2(!m_app->log().mid(from).contains(QStringLiteral("ax: write: the paste is in")),
            qPrintable(m_app->log().mid(from).right(2000)));
    }

    // A quit (SIGTERM) while the paste waits for the user to let go of Shift (the clipboard then holds the
    // translation and no key went out yet), or once the paste is in: the clipboard manager is handed the user's
    // clipboard, never the translation.
    void aQuitGivesItBackFirst_data()
    {
        QTest::addColumn<bool>("shiftHeld"); // the quit comes while the paste waits for Shift, else once it is in
        QTest::addColumn<QString>("line");
        QTest::newRow("while the paste waits") << true << QStringLiteral("I would like a coffee");
        QTest::newRow("once the paste is in") << false << QStringLiteral("We are going to the beach");
    }
    void aQuitGivesItBackFirst()
    {
        QFETCH(bool, shiftHeld);
        QFETCH(QString, line);
        if (!m_app)
            startApplication();
        QVERIFY(m_app);
        QVERIFY(m_other.becomeClipboardManager());
        const QHash<QByteArray, QByteArray> copy = usersCopy("<p>The user's <i>second</i> copy</p>");
        QVERIFY(m_other.copy(copy));
        key(QStringLiteral("ctrl+a"));
        const qsizetype from = m_app->log().size();
        typeAndWaitForCard(line);
        if (QTest::currentTestFailed())
            return;
        const auto letGo = qScopeGuard([] { xdotool({ QStringLiteral("keyup"), QStringLiteral("shift") }); });
        if (shiftHeld) {
            // Shift goes down before Ctrl and Alt come up: at no moment are all the modifiers up for the paste.
            xdotool({ QStringLiteral("keydown"), QStringLiteral("ctrl+alt+t"), QStringLiteral("keyup"),
                QStringLiteral("t"), QStringLiteral("keydown"), QStringLiteral("shift"), QStringLiteral("keyup"),
                QStringLiteral("ctrl+alt") });
            QVERIFY2(pumpUntil([&] { return !m_other.ownsClipboard(); }, kGenerous),
                qPrintable(m_app->log().mid(from).right(2000)));
        } else {
            key(QStringLiteral("ctrl+alt+t"));
            QVERIFY2(
                pumpUntil([&] { return m_app->log().mid(from).contains(QStringLiteral("ax: write: the paste is in")); },
                    kGenerous),
                qPrintable(m_app->log().mid(from).right(2000)));
        }
        ::kill(pid_t(m_app->process().processId()), SIGTERM);
        QVERIFY(pumpUntil([&] { return m_app->process().state() == QProcess::NotRunning; }, kGenerous));
        const QString log = m_app->log().mid(from);
        m_app.reset();
        QVERIFY2(m_other.saved(), qPrintable(log.right(2000)));
        QCOMPARE(m_other.saved()->value("image/png"), kPng);
        QCOMPARE(m_other.saved()->value("text/html"), copy.value("text/html"));
        QCOMPARE(m_other.saved()->value("UTF8_STRING"), kText.toUtf8());
    }

private:
    // Starts the application, then a new entry, and waits until the application follows the entry.
    void startApplication()
    {
        auto app = std::make_unique<AppProcess>();
        QVERIFY(app->prepare(R"({"onboardingDone": true, "memberSince": 1.0, "source": "en", "target": "es"})"));
        QVERIFY2(app->startLoggingCards(), "the application did not start with accessibility access");
        m_entry.stop();
        QVERIFY(m_entry.start());
        const QStringList ready = m_entry.lastLine().split(u' ');
        QCOMPARE(ready.size(), 4);
        runTool(QStringLiteral("xdotool"), { QStringLiteral("windowfocus"), QStringLiteral("--sync"), ready[1] });
        // A line typed before Brevanto follows the entry would be, to it, text the entry already held.
        QVERIFY2(pumpUntil([&] { return app->log().contains(QStringLiteral(" watching ")); }, kGenerous),
            qPrintable(app->log().right(2000)));
        m_app = std::move(app);
    }

    // xdotool, run while our event loop turns: the clipboard we own is read meanwhile.
    static void xdotool(const QStringList& args)
    {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), args);
        // Once it has ended, waitForFinished says no more: its state tells.
        pumpUntil([&] { return tool.state() == QProcess::NotRunning || tool.waitForFinished(10); }, kGenerous);
    }
    static void key(const QString& keys)
    {
        xdotool({ QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys });
    }
    static void type(const QString& text)
    {
        xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text });
    }

    // Types the line into the entry and waits for its card: the card's translation.
    QString typeAndWaitForCard(const QString& line)
    {
        const qsizetype from = m_app->log().size();
        type(line);
        if (!m_entry.readUntil([&](const QString& l) { return l == QStringLiteral("TEXT ") + line; }, kGenerous)) {
            QTest::qFail(qPrintable(QStringLiteral("the entry holds ") + m_entry.lastLine()), __FILE__, __LINE__);
            return {};
        }
        static const QRegularExpression cardLine(QStringLiteral("test: card (-?\\d+),(-?\\d+),(\\d+),(\\d+): (.*)"));
        const QString translated = QStringLiteral("translated %1 chars en → es").arg(line.size());
        QString translation;
        const bool shown = pumpUntil(
            [&] {
                const QString log = m_app->log().mid(from);
                const qsizetype at = log.lastIndexOf(translated);
                const QRegularExpressionMatch card = at < 0 ? QRegularExpressionMatch() : cardLine.match(log, at);
                translation = card.hasMatch() ? card.captured(5).trimmed() : QString();
                return !translation.isEmpty();
            },
            kGenerous);
        if (!shown)
            QTest::qFail(qPrintable(QStringLiteral("no card; log:\n") + m_app->log().right(4000)), __FILE__, __LINE__);
        return translation;
    }

    // Types the line, waits for its card and presses Ctrl+Alt+T: the entry then holds the translation.
    QString write(const QString& line)
    {
        const qsizetype from = m_app->log().size();
        const QString translation = typeAndWaitForCard(line);
        if (QTest::currentTestFailed())
            return {};
        key(QStringLiteral("ctrl+alt+t"));
        if (!m_entry.readUntil([&](const QString& l) { return l == QStringLiteral("TEXT ") + translation; }, kGenerous))
            QTest::qFail(
                qPrintable(m_entry.lastLine() + QStringLiteral("; log:\n") + m_app->log().mid(from).right(2000)),
                __FILE__, __LINE__);
        return translation;
    }

    std::unique_ptr<AppProcess> m_app;
    EntryWindow m_entry;
    OtherApplication m_other;
};

QTEST_GUILESS_MAIN(TestClipboard)
#include "test_clipboard.moc"
