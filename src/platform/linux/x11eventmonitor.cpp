#include "platform/linux/x11eventmonitor.h"

#include "core/log.h"
#include "platform/linux/x11connection.h"
#include "platform/linux/x11primaryselection.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSet>
#include <QSocketNotifier>
#include <QStyleHints>
#include <QWindow>

#include <xcb/xinput.h>

#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace brevanto {

namespace {

// Window nesting searched below the root for our own windows.
constexpr int maxWindowDepth = 8;

// The keysyms we tell apart (X11/keysymdef.h).
namespace keysym {
enum : xcb_keysym_t {
    Digit0 = 0x0030,
    Digit9 = 0x0039,
    UpperA = 0x0041,
    UpperZ = 0x005a,
    LowerA = 0x0061,
    LowerZ = 0x007a,
    ISO_Level3_Shift = 0xfe03,
    ISO_Level5_Shift = 0xfe11,
    Home = 0xff50,
    Left = 0xff51,
    Up = 0xff52,
    Right = 0xff53,
    Down = 0xff54,
    Prior = 0xff55,
    Next = 0xff56,
    End = 0xff57,
    Mode_switch = 0xff7e,
    Num_Lock = 0xff7f,
    KP_Home = 0xff95,
    KP_Left = 0xff96,
    KP_Up = 0xff97,
    KP_Right = 0xff98,
    KP_Down = 0xff99,
    KP_Prior = 0xff9a,
    KP_Next = 0xff9b,
    KP_End = 0xff9c,
    Shift_L = 0xffe1,
    Shift_R = 0xffe2,
    Control_L = 0xffe3,
    Control_R = 0xffe4,
    Caps_Lock = 0xffe5,
    Shift_Lock = 0xffe6,
    Meta_L = 0xffe7,
    Meta_R = 0xffe8,
    Alt_L = 0xffe9,
    Alt_R = 0xffea,
    Super_L = 0xffeb,
    Super_R = 0xffec,
    Hyper_L = 0xffed,
    Hyper_R = 0xffee,
};
} // namespace keysym

int qtKeyFor(xcb_keysym_t sym)
{
    switch (sym) {
    case keysym::Left:
    case keysym::KP_Left:
        return Qt::Key_Left;
    case keysym::Right:
    case keysym::KP_Right:
        return Qt::Key_Right;
    case keysym::Up:
    case keysym::KP_Up:
        return Qt::Key_Up;
    case keysym::Down:
    case keysym::KP_Down:
        return Qt::Key_Down;
    case keysym::Home:
    case keysym::KP_Home:
        return Qt::Key_Home;
    case keysym::End:
    case keysym::KP_End:
        return Qt::Key_End;
    case keysym::Prior:
    case keysym::KP_Prior:
        return Qt::Key_PageUp;
    case keysym::Next:
    case keysym::KP_Next:
        return Qt::Key_PageDown;
    default:
        break;
    }
    if (sym >= keysym::LowerA && sym <= keysym::LowerZ)
        return Qt::Key_A + int(sym - keysym::LowerA);
    if (sym >= keysym::UpperA && sym <= keysym::UpperZ)
        return Qt::Key_A + int(sym - keysym::UpperA);
    if (sym >= keysym::Digit0 && sym <= keysym::Digit9)
        return Qt::Key_0 + int(sym - keysym::Digit0);
    return Qt::Key_unknown;
}

// Modifier keys update the held modifiers and are never reported as key presses of their own.
std::optional<Qt::KeyboardModifier> modifierFor(xcb_keysym_t sym)
{
    switch (sym) {
    case keysym::Shift_L:
    case keysym::Shift_R:
        return Qt::ShiftModifier;
    case keysym::Control_L:
    case keysym::Control_R:
        return Qt::ControlModifier;
    case keysym::Alt_L:
    case keysym::Alt_R:
        return Qt::AltModifier;
    case keysym::Meta_L:
    case keysym::Meta_R:
    case keysym::Super_L:
    case keysym::Super_R:
    case keysym::Hyper_L:
    case keysym::Hyper_R:
        return Qt::MetaModifier;
    case keysym::Caps_Lock:
    case keysym::Shift_Lock:
    case keysym::Num_Lock:
    case keysym::ISO_Level3_Shift:
    case keysym::ISO_Level5_Shift:
    case keysym::Mode_switch:
        return Qt::NoModifier;
    default:
        return std::nullopt;
    }
}

// The part of an XInput 2 raw event that we read: the key's keycode or the button's number, and the server time.
struct RawEvent {
    quint16 type = 0;
    quint32 detail = 0;
    xcb_timestamp_t time = 0;
};

// Remembers the server time of the last left press that one of our own windows received. The raw event
// of the same press can be handled here after Qt already acted on the click: a button that turns the
// bubble into a card without buttons also lets clicks through it, so the window under the pointer is
// then the application's below and no longer shows whose press it was.
class OwnPresses final : public QObject {
public:
    [[nodiscard]] bool contains(unsigned long serverTime) const { return m_last && *m_last == quint32(serverTime); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton)
                m_last = quint32(mouse->timestamp());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::optional<quint32> m_last;
};

} // namespace

struct X11EventMonitor::Impl {
    X11EventMonitor* q = nullptr;
    std::unique_ptr<X11Connection> x; // null when there is no X display
    xcb_connection_t* c = nullptr; // x's
    xcb_window_t root = 0;
    int xiOpcode = -1;
    X11KeyboardMapping keymap; // read again when the server announces a new mapping
    bool watching = false;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<X11PrimarySelection> primary;
    OwnPresses ownPresses;

    // Input state.
    QHash<int, Qt::KeyboardModifier> heldModifierKeys; // keycode -> modifier
    bool leftDown = false;
    bool pressOnOwnWindow = false;
    bool motionPending = false;
    QPoint lastLocation; // of the last mouse event reported
    ClickCounter clicks { 400, 5 };
    // The window that last had the keyboard focus, with our windows as they were then, and whether it lies in
    // one of them: the walk up from it takes two round trips a level, asked on every key.
    struct FocusVerdict {
        xcb_window_t focus = 0;
        QSet<xcb_window_t> ours;
        bool own = false;
    };
    std::optional<FocusVerdict> lastFocus;

    ~Impl()
    {
        notifier.reset();
        primary.reset(); // before the connection it uses
    }

    bool open()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return false;
        x = std::make_unique<X11Connection>();
        if (!x->isOpen()) {
            x.reset();
            return false;
        }
        c = x->get();
        root = x->root();
        x->intern({ "_NET_WM_PID" });
        keymap = x->keyboardMapping();
        primary = std::make_unique<X11PrimarySelection>(x.get(), [this] { process(); });

        if (auto* hints = QGuiApplication::styleHints())
            clicks = ClickCounter(hints->mouseDoubleClickInterval(), hints->mouseDoubleClickDistance());

        notifier = std::make_unique<QSocketNotifier>(x->fileDescriptor(), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, q, [this] { process(); });
        x->flush();
        return true;
    }

    bool startWatching()
    {
        if (!x)
            return false;
        if (watching)
            return true;
        const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(c, &xcb_input_id);
        if (!xinput || !xinput->present)
            return false;
        // From 2.1 on, raw events reach the root window also while another client grabs the device
        // (every toolkit grabs the pointer during a drag).
        xcb_input_xi_query_version_reply_t* version
            = xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
        const bool recent = version && (version->major_version > 2 || version->minor_version >= 1);
        std::free(version);
        if (!recent)
            return false;
        xiOpcode = xinput->major_opcode;
        struct {
            xcb_input_event_mask_t head;
            quint32 mask;
        } selection { { XCB_INPUT_DEVICE_ALL_MASTER, 1 },
            XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE
                | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE
                | XCB_INPUT_XI_EVENT_MASK_RAW_MOTION };
        xcb_input_xi_select_events(c, root, 1, &selection.head);
        x->flush();
        QCoreApplication::instance()->installEventFilter(&ownPresses);
        watching = true;
        return true;
    }

    // Drains every event xcb has, including those read during our own round trips. Errors (a window we asked
    // about closed in between) arrive here as well and are dropped.
    void process()
    {
        if (!x->isOpen()) {
            // The server closed the connection: its socket stays readable and would wake us for nothing.
            notifier->setEnabled(false);
            return;
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            dispatch(event);
            std::free(event);
        }
        flushMotion();
    }

    void dispatch(const xcb_generic_event_t* event)
    {
        const quint8 type = event->response_type & 0x7f;
        if (type == XCB_GE_GENERIC) {
            const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
            if (raw->extension == xiOpcode)
                handleRaw(RawEvent { raw->event_type, raw->detail, raw->time });
        } else if (type == XCB_MAPPING_NOTIFY) {
            keymap = x->keyboardMapping();
        } else {
            // An owner change counts after the input that came before it.
            if (primary->isOwnerChange(type))
                flushMotion();
            primary->handle(event);
        }
    }

    // ----- input -----

    Qt::KeyboardModifiers modifiers() const
    {
        Qt::KeyboardModifiers mods;
        for (auto m : heldModifierKeys)
            mods |= m;
        return mods;
    }

    QPoint logical(int x, int y) const
    {
        const qreal ratio
            = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1.0;
        return QPoint(qRound(x / ratio), qRound(y / ratio));
    }

    QSet<xcb_window_t> ownTopLevels() const
    {
        QSet<xcb_window_t> ids;
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            if (w->handle() && w->isVisible())
                ids.insert(xcb_window_t(w->winId()));
        }
        return ids;
    }

    bool isOwn(xcb_window_t w, const QSet<xcb_window_t>& ours) const
    {
        if (ours.contains(w))
            return true;
        const auto pid = x->netWmPid(w);
        return pid && qint64(*pid) == qint64(getpid());
    }

    // The pointer location, and whether the window under it (at any depth) is one of ours.
    QPoint queryPointer(bool* overOwnWindow)
    {
        xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
        const QPoint at = reply ? logical(reply->root_x, reply->root_y) : logical(0, 0);
        xcb_window_t child = reply ? reply->child : xcb_window_t(XCB_WINDOW_NONE);
        std::free(reply);
        if (!overOwnWindow)
            return at;
        *overOwnWindow = false;
        const QSet<xcb_window_t> ours = ownTopLevels();
        if (ours.isEmpty())
            return at;
        for (int depth = 0; child && depth < maxWindowDepth; ++depth) {
            if (isOwn(child, ours)) {
                *overOwnWindow = true;
                break;
            }
            reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, child), nullptr);
            const bool sameScreen = reply && reply->same_screen;
            child = sameScreen ? reply->child : xcb_window_t(XCB_WINDOW_NONE);
            std::free(reply);
        }
        return at;
    }

    // Whether the window with the keyboard focus is one of ours (or inside one of ours).
    bool focusIsOwn()
    {
        const QSet<xcb_window_t> ours = ownTopLevels();
        if (ours.isEmpty())
            return false;
        const xcb_window_t focus = x->inputFocus();
        if (focus == XCB_INPUT_FOCUS_POINTER_ROOT) {
            // Without a window manager the keyboard follows the pointer.
            bool own = false;
            queryPointer(&own);
            return own;
        }
        if (lastFocus && lastFocus->focus == focus && lastFocus->ours == ours)
            return lastFocus->own;
        bool own = false;
        xcb_window_t w = focus;
        for (int depth = 0; w && w != XCB_INPUT_FOCUS_POINTER_ROOT && w != root && depth < maxWindowDepth; ++depth) {
            if (isOwn(w, ours)) {
                own = true;
                break;
            }
            w = x->parent(w);
        }
        lastFocus = FocusVerdict { focus, ours, own };
        return own;
    }

    void emitEvent(MonitorEvent::Type type, QPoint location, int clickCount, int key = 0)
    {
        if (type != MonitorEvent::Type::KeyDown)
            lastLocation = location;
        MonitorEvent e;
        e.type = type;
        e.location = location;
        e.clickCount = clickCount;
        e.modifiers = modifiers();
        e.key = key;
        emit q->event(e);
    }

    void flushMotion()
    {
        if (!motionPending)
            return;
        motionPending = false;
        if (!leftDown || pressOnOwnWindow)
            return;
        emitEvent(MonitorEvent::Type::LeftMouseDragged, queryPointer(nullptr), 0);
    }

    void handleRaw(const RawEvent& raw)
    {
        switch (raw.type) {
        case XCB_INPUT_RAW_MOTION:
            if (leftDown && !pressOnOwnWindow)
                motionPending = true;
            return;
        case XCB_INPUT_RAW_KEY_PRESS:
        case XCB_INPUT_RAW_KEY_RELEASE:
            flushMotion();
            handleKey(raw);
            return;
        case XCB_INPUT_RAW_BUTTON_PRESS:
        case XCB_INPUT_RAW_BUTTON_RELEASE:
            flushMotion();
            if (raw.detail >= 4 && raw.detail <= 7)
                return; // wheel steps are no clicks
            if (raw.detail != 1) {
                clicks.reset();
                return;
            }
            if (raw.type == XCB_INPUT_RAW_BUTTON_PRESS)
                leftPressed(raw.time);
            else
                leftReleased();
            return;
        default:
            return;
        }
    }

    // The keysym of the key's first level in the first group.
    xcb_keysym_t keysymOf(quint32 keycode) const
    {
        const int code = int(keycode) - keymap.first;
        if (keymap.perCode < 1 || code < 0 || code >= keymap.codeCount())
            return 0;
        return keymap.at(code, 0);
    }

    void handleKey(const RawEvent& raw)
    {
        const xcb_keysym_t sym = keysymOf(raw.detail);
        if (const auto mod = modifierFor(sym)) {
            if (raw.type == XCB_INPUT_RAW_KEY_PRESS && *mod != Qt::NoModifier)
                heldModifierKeys.insert(int(raw.detail), *mod);
            else
                heldModifierKeys.remove(int(raw.detail));
            return;
        }
        if (raw.type == XCB_INPUT_RAW_KEY_RELEASE)
            return;
        clicks.reset();
        if (focusIsOwn())
            return;
        emitEvent(MonitorEvent::Type::KeyDown, QPoint(), 0, qtKeyFor(sym));
    }

    void leftPressed(xcb_timestamp_t time)
    {
        bool own = false;
        const QPoint at = queryPointer(&own);
        own = own || ownPresses.contains(time);
        leftDown = true;
        pressOnOwnWindow = own;
        const int count = clicks.press(std::int64_t(time), at);
        if (!own)
            emitEvent(MonitorEvent::Type::LeftMouseDown, at, count);
    }

    void leftReleased()
    {
        const bool wasOwn = pressOnOwnWindow;
        const bool wasDown = leftDown;
        leftDown = false;
        pressOnOwnWindow = false;
        if (wasDown && !wasOwn) {
            // A warped pointer (and a motion lost to a busy loop) makes no raw motion: report the
            // move before the release, as a drag.
            const QPoint at = queryPointer(nullptr);
            if (at != lastLocation)
                emitEvent(MonitorEvent::Type::LeftMouseDragged, at, 0);
            emitEvent(MonitorEvent::Type::LeftMouseUp, at, clicks.count());
        }
    }
};

X11EventMonitor::X11EventMonitor(QObject* parent) : EventMonitor(parent), d(std::make_unique<Impl>())
{
    d->q = this;
    const bool opened = d->open();
    if (!d->primary)
        d->primary = std::make_unique<X11PrimarySelection>(nullptr, [] {});
    if (!opened)
        Log::info(QStringLiteral("selection watcher: no X11 display; global events and PRIMARY are off"));
}

X11EventMonitor::~X11EventMonitor() = default;

bool X11EventMonitor::start()
{
    const bool ok = d->startWatching();
    if (!ok && d->x)
        Log::info(QStringLiteral("selection watcher: the X server offers no XInput 2 raw events"));
    return ok;
}

PrimarySelection& X11EventMonitor::primarySelection()
{
    return *d->primary;
}

bool X11EventMonitor::isConnected() const
{
    return d->x != nullptr;
}

} // namespace brevanto
