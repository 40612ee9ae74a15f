// The shared X11 connection over the session's X server: window properties come back exactly as they were
// written (no items beyond the value), WM_CLASS is split as clients write it, and a window that is gone
// answers empty without harming the connection. Events come on the connection that selected them, and a
// selection on a window that is gone only leaves an error among them.
#include "platform/linux/x11connection.h"

#include <QTest>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>

using namespace brevanto;

namespace {

// A window of the test's own on the connection, destroyed with it.
class TestWindow {
public:
    // The id is chosen on the client side, so the window is known by it before the server has
    // handled the creation.
    explicit TestWindow(const X11Connection& x) : m_x(x), m_id(xcb_generate_id(x.get()))
    {
        // An input-only window must have depth 0 and border width 0, or the server refuses it with
        // a Match error; XCB_COPY_FROM_PARENT is 0 and serves as that depth.
        xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, m_id, x.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
            XCB_COPY_FROM_PARENT, 0, nullptr);
        // Creation is only queued until now; a second connection could otherwise name the window
        // before the server has it.
        x.sync();
    }
    ~TestWindow() { destroy(); }
    // May be called more than once: the first call leaves the id at 0, so the destructor after an
    // explicit destroy() sends no second request.
    void destroy()
    {
        if (m_id)
            xcb_destroy_window(m_x.get(), std::exchange(m_id, 0));
        m_x.sync();
    }
    [[nodiscard]] xcb_window_t id() const { return m_id; }

    // `count` is in items of `format` bits, not bytes: three 32-bit windows are count 3 and take
    // 12 bytes. For format 8 the two are the same, which setBytes() relies on.
    void set(xcb_atom_t name, xcb_atom_t type, quint8 format, const void* data, quint32 count) const
    {
        xcb_change_property(m_x.get(), XCB_PROP_MODE_REPLACE, m_id, name, type, format, count, data);
        m_x.sync();
    }
    void setBytes(xcb_atom_t name, xcb_atom_t type, const QByteArray& bytes) const
    {
        set(name, type, 8, bytes.constData(), quint32(bytes.size()));
    }

private:
    // Held by reference, so the connection must outlive the window; the tests declare windows as
    // locals and keep the connection in the test object.
    const X11Connection& m_x;
    xcb_window_t m_id;
};

} // namespace

class TestX11Connection : public QObject {
    Q_OBJECT
private slots:
    // Runs before the tests; a failure here skips them all.
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariable("DISPLAY").isEmpty(), "run inside tests/integration/session.sh");
        QVERIFY(m_x.isOpen());
    }

    void atomsMatchTheServers()
    {
        const char* name = "BREVANTO_TEST_ATOM";
        // Asks the server directly, past the class's own cache. The 0 means the atom is created if
        // it does not exist yet, and the reply is the caller's to free.
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_x.get(), xcb_intern_atom(m_x.get(), 0, quint16(std::strlen(name)), name), nullptr);
        QVERIFY(reply);
        const xcb_atom_t expected = reply->atom;
        std::free(reply);
        m_x.intern({ "UTF8_STRING", name });
        QCOMPARE(m_x.atom(name), expected);
        QCOMPARE(m_x.atom(name), expected); // from the cache
        QVERIFY(m_x.atom("UTF8_STRING") != XCB_ATOM_NONE);
    }

    void propertiesReadBackAsWritten()
    {
        TestWindow window(m_x);
        const xcb_atom_t list = m_x.atom("BREVANTO_TEST_LIST");
        const quint32 windows[] = { 0x1200001, 0x1400002, 0x1600003 };
        window.set(list, XCB_ATOM_WINDOW, 32, windows, 3);
        const X11Property value = m_x.property(window.id(), list, XCB_ATOM_WINDOW);
        QCOMPARE(value.type, xcb_atom_t(XCB_ATOM_WINDOW));
        QCOMPARE(value.items32(), (QList<quint32> { 0x1200001, 0x1400002, 0x1600003 }));
        // Of a list, cardinal() gives the first item.
        QCOMPARE(m_x.cardinal(window.id(), list, XCB_GET_PROPERTY_TYPE_ANY), std::optional<quint32>(0x1200001));

        // Asked for another type: the actual type is named, and no value comes with it.
        const X11Property other = m_x.property(window.id(), list, XCB_ATOM_CARDINAL);
        QCOMPARE(other.type, xcb_atom_t(XCB_ATOM_WINDOW));
        QVERIFY(other.data.isEmpty());
        QCOMPARE(m_x.cardinal(window.id(), list, XCB_ATOM_CARDINAL), std::nullopt);

        const xcb_atom_t utf8 = m_x.atom("UTF8_STRING");
        const xcb_atom_t id = m_x.atom("_GTK_APPLICATION_ID");
        // The text is 17 characters but 19 bytes in UTF-8, so a length counted in characters would
        // cut it short.
        window.setBytes(id, utf8, QStringLiteral("org.example.Grüße").toUtf8());
        QCOMPARE(m_x.text(window.id(), id, utf8), QStringLiteral("org.example.Grüße"));

        const quint32 pid = quint32(getpid());
        window.set(m_x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, &pid, 1);
        QCOMPARE(m_x.netWmPid(window.id()), std::optional<quint32>(pid));
    }

    void wmClassIsSplitAsClientsWriteIt_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("asString");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("className");
        // The length is given because the value holds zero bytes: 5 + 1 + 5 + 1 = 12. Without it
        // the array would end at the first zero, after 5 bytes.
        QTest::newRow("both") << QByteArray("xedit\0Xedit\0", 12) << true << true << "xedit"
                              << "Xedit";
        QTest::newRow("no class") << QByteArray("xedit\0", 6) << true << true << "xedit"
                                  << "";
        QTest::newRow("no terminator") << QByteArray("xedit") << true << true << "xedit"
                                       << "";
        QTest::newRow("not a STRING") << QByteArray("xedit\0Xedit\0", 12) << false << false << ""
                                      << "";
    }
    void wmClassIsSplitAsClientsWriteIt()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, asString);
        QFETCH(bool, found);
        TestWindow window(m_x);
        // Each row has a fresh window, so no class is left over from the row before.
        QCOMPARE(m_x.wmClass(window.id()), std::nullopt);
        window.setBytes(XCB_ATOM_WM_CLASS, asString ? xcb_atom_t(XCB_ATOM_STRING) : m_x.atom("UTF8_STRING"), value);
        const auto names = m_x.wmClass(window.id());
        QCOMPARE(names.has_value(), found);
        if (found) {
            QTEST(names->instance, "instance");
            QTEST(names->className, "className");
        }
    }

    void ourWindowInTheTree()
    {
        TestWindow window(m_x);
        QCOMPARE(m_x.parent(window.id()), m_x.root());
        QVERIFY(m_x.children(m_x.root()).contains(window.id()));
        // No _NET_WM_PID was set on this window, so the answer cannot come from that property.
        QCOMPARE(m_x.clientPid(window.id()), std::optional<qint64>(getpid()));
    }

    void aClosedWindowAnswersEmpty()
    {
        TestWindow window(m_x);
        // Copied first, since destroy() resets the window's own id to 0.
        const xcb_window_t gone = window.id();
        window.destroy();
        QCOMPARE(m_x.property(gone, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY).type, xcb_atom_t(XCB_ATOM_NONE));
        QCOMPARE(m_x.netWmPid(gone), std::nullopt);
        QCOMPARE(m_x.wmClass(gone), std::nullopt);
        QCOMPARE(m_x.parent(gone), xcb_window_t(0));
        QVERIFY(m_x.children(gone).isEmpty());
        QVERIFY(m_x.isOpen());
    }

    void selectedEventsArriveAndAClosedWindowOnlyLeavesAnError()
    {
        // A second connection: event selection belongs to the client that made it, so m_x changes
        // the window while the watcher hears of it.
        const X11Connection watcher;
        TestWindow window(m_x);
        const xcb_window_t id = window.id();
        watcher.selectEvents(id, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        // The server does not order requests across connections; the selection must be in force
        // before m_x makes its first change.
        watcher.sync();
        QVERIFY(!watcher.pollEvent());
        const auto next = [&] {
            watcher.sync(); // whatever the server sent before this reply has been received
            const X11Event event = watcher.pollEvent();
            // The mask drops the top bit, which marks events sent by another client. An error has
            // type 0, so -1 stands for an empty queue.
            return event ? event->response_type & 0x7f : -1;
        };

        window.setBytes(m_x.atom("_GTK_APPLICATION_ID"), m_x.atom("UTF8_STRING"), "org.example.Watched");
        QCOMPARE(next(), XCB_PROPERTY_NOTIFY);
        window.destroy();
        QCOMPARE(next(), XCB_DESTROY_NOTIFY);
        watcher.selectEvents(id, XCB_EVENT_MASK_NO_EVENT);
        QCOMPARE(next(), 0); // an error
        QVERIFY(!watcher.pollEvent());
        QVERIFY(watcher.isOpen());
    }

    void keycodesAreFoundInTheKeymap()
    {
        const X11KeyboardMapping mapping = m_x.keyboardMapping();
        const xcb_keysym_t controlL = 0xffe3;
        const quint8 code = mapping.keycodeOf(controlL);
        QVERIFY(code != 0);
        // Rows of the map count from the first keycode: with first 8, keycode 37 is row 29. Column
        // 0 is the key without modifiers.
        QCOMPARE(mapping.at(code - mapping.first, 0), controlL);
        QCOMPARE(mapping.keycodeOf(0x1fffffe), quint8(0)); // on no key
    }

private:
    X11Connection m_x;
};

// Runs without a GUI application, so Qt opens no display connection of its own beside the ones
// tested.
QTEST_GUILESS_MAIN(TestX11Connection)
#include "test_x11connection.moc"
