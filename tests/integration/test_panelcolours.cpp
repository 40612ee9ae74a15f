// The tray panel's colours over the session's X server: a tray manager that publishes its colours on the window
// owning the tray selection gives the panel's foreground, a manager taking over (its MANAGER message) and new
// colours on its window are followed, and once it is gone there is no answer again. The session has no portal,
// so no colour scheme stands in.
#include "platform/linux/panelcolours_x11.h"
#include "platform/linux/x11connection.h"

#include <QTest>

#include <array>
#include <utility>

using namespace brevanto;

namespace {

// A tray manager of the test's own: a window that owns _NET_SYSTEM_TRAY_S<screen>, announces itself to the
// root's listeners and may carry _NET_SYSTEM_TRAY_COLORS.
class FakeTrayManager {
public:
    explicit FakeTrayManager(const X11Connection& x) : m_x(x), m_id(xcb_generate_id(x.get()))
    {
        xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, m_id, x.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
            XCB_COPY_FROM_PARENT, 0, nullptr);
        x.sync();
    }
    ~FakeTrayManager() { destroy(); }

    void setForeground(const QColor& colour) const
    {
        // Foreground, error, warning and success, each as 16-bit red, green and blue.
        std::array<quint32, 12> items {};
        items[0] = quint32(colour.red()) * 257;
        items[1] = quint32(colour.green()) * 257;
        items[2] = quint32(colour.blue()) * 257;
        xcb_change_property(m_x.get(), XCB_PROP_MODE_REPLACE, m_id, m_x.atom("_NET_SYSTEM_TRAY_COLORS"),
            XCB_ATOM_CARDINAL, 32, quint32(items.size()), items.data());
        m_x.sync();
    }
    void takeOver() const
    {
        const xcb_atom_t selection
            = m_x.atom(("_NET_SYSTEM_TRAY_S" + QByteArray::number(m_x.screenNumber())).constData());
        xcb_set_selection_owner(m_x.get(), m_id, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = m_x.root();
        message.type = m_x.atom("MANAGER");
        message.data.data32[0] = XCB_CURRENT_TIME;
        message.data.data32[1] = selection;
        message.data.data32[2] = m_id;
        xcb_send_event(
            m_x.get(), 0, m_x.root(), XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&message));
        m_x.sync();
    }
    void destroy()
    {
        if (m_id)
            xcb_destroy_window(m_x.get(), std::exchange(m_id, 0));
        m_x.sync();
    }

private:
    const X11Connection& m_x;
    xcb_window_t m_id;
};

} // namespace

class TestPanelColours : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariable("DISPLAY").isEmpty(), "run inside tests/integration/session.sh");
        QVERIFY(m_x.isOpen());
    }

    void followsTheTrayManagersColours()
    {
        X11PanelColours panel;
        int changes = 0;
        panel.onChanged([&] { ++changes; });
        QCOMPARE(panel.foreground(), std::nullopt);
        QVERIFY(!panel.isPanelsOwn());

        FakeTrayManager tray(m_x);
        tray.setForeground(QColor(0x30, 0x40, 0x50));
        tray.takeOver();
        QTRY_COMPARE_WITH_TIMEOUT(panel.foreground(), std::optional<QColor>(QColor(0x30, 0x40, 0x50)), 5000);
        QVERIFY(panel.isPanelsOwn());
        QCOMPARE(changes, 1);

        tray.setForeground(QColor(0xe0, 0xe0, 0xe0));
        QTRY_COMPARE_WITH_TIMEOUT(panel.foreground(), std::optional<QColor>(QColor(0xe0, 0xe0, 0xe0)), 5000);
        QCOMPARE(changes, 2);

        tray.destroy();
        QTRY_COMPARE_WITH_TIMEOUT(panel.foreground(), std::nullopt, 5000);
        QVERIFY(!panel.isPanelsOwn());
        QCOMPARE(changes, 3);
    }

    // A manager already in place when the colours are first asked for answers at once.
    void aManagerInPlaceAnswersAtOnce()
    {
        FakeTrayManager tray(m_x);
        tray.setForeground(QColor(0x11, 0x22, 0x33));
        tray.takeOver();
        X11PanelColours panel;
        QCOMPARE(panel.foreground(), std::optional<QColor>(QColor(0x11, 0x22, 0x33)));
    }

private:
    X11Connection m_x;
};

QTEST_MAIN(TestPanelColours)
#include "test_panelcolours.moc"
