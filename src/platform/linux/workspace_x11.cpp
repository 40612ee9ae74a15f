#include "platform/linux/workspace_x11.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDirIterator>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QSocketNotifier>
#include <QStandardPaths>

#include "platform/linux/x11connection.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace brevanto {

namespace {

// How long a resolved frontmost application is trusted without any event saying it changed.
constexpr auto kFrontRefresh = std::chrono::seconds(2);

double pixelRatio()
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()); app && app->primaryScreen())
        return app->primaryScreen()->devicePixelRatio();
    return 1.0;
}

// The window names its application in WM_CLASS.
bool hasClass(const X11Connection& x, xcb_window_t window)
{
    const auto names = x.wmClass(window);
    return names && !names->className.isEmpty();
}

// The pointer's position on the root window and the held buttons and modifiers; nothing when it cannot be
// asked.
struct Pointer {
    int x = 0, y = 0;
    quint16 mask = 0;
};

Pointer queryPointer(const X11Connection& x)
{
    if (!x.isOpen())
        return {};
    xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(x.get(), xcb_query_pointer(x.get(), x.root()), nullptr);
    if (!reply)
        return {};
    const Pointer pointer { reply->root_x, reply->root_y, reply->mask };
    std::free(reply);
    return pointer;
}

struct DesktopEntries {
    QHash<QString, QString> idByWmClass; // lower-case StartupWMClass -> desktop-file ID
    QHash<QString, QString> nameById;
};

DesktopEntries readDesktopEntries(const QStringList& roots)
{
    DesktopEntries e;
    for (const QString& root : roots) {
        QDirIterator it(root, { QStringLiteral("*.desktop") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = QDir(root).relativeFilePath(path);
            id.chop(8);
            id.replace(u'/', u'-');
            if (e.nameById.contains(id))
                continue; // an earlier folder takes precedence
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            bool inEntry = false;
            QString name;
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(file.readLine()).trimmed();
                if (line.startsWith(u'[')) {
                    inEntry = line == QLatin1String("[Desktop Entry]");
                    continue;
                }
                if (!inEntry)
                    continue;
                if (line.startsWith(QLatin1String("StartupWMClass=")))
                    e.idByWmClass.insert(line.mid(15).toLower(), id);
                else if (line.startsWith(QLatin1String("Name=")))
                    name = line.mid(5);
            }
            e.nameById.insert(id, name);
        }
    }
    return e;
}

// The installed applications, read again when an applications folder changes (an application installed or
// removed while Brevanto runs); otherwise a few stat calls.
const DesktopEntries& desktopEntries()
{
    static DesktopEntries entries;
    static QList<QDateTime> stamp { QDateTime() }; // never equal to a real stamp: the first call reads
    const QStringList roots = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    QList<QDateTime> now;
    now.reserve(roots.size());
    for (const QString& root : roots)
        now.append(QFileInfo(root).lastModified());
    if (now != stamp) {
        entries = readDesktopEntries(roots);
        stamp = std::move(now);
    }
    return entries;
}

} // namespace

struct X11Workspace::Impl {
    X11Connection display;
    // Events only: xcb keeps events that arrive while it waits for a reply in its own queue, where the socket
    // notifier never sees them, so queries go over the other connection.
    std::unique_ptr<X11Connection> events;
    xcb_atom_t activeWindow = 0, wmPid = 0, gtkAppId = 0, kdeDesktopFile = 0, utf8 = 0;
    QSocketNotifier* notifier = nullptr;
    std::optional<RunningApp> lastActive;
    bool activationDue = false; // _NET_ACTIVE_WINDOW changed and applicationActivated has not been considered

    // The frontmost application is asked on every tick of the typing loop; resolving it takes several
    // round trips to the X server and a look at the desktop entries. The answer is kept and resolved again
    // when _NET_ACTIVE_WINDOW changes, when the window it came from changes a property that names the
    // application, or after kFrontRefresh in case an event was missed.
    xcb_window_t active = 0; // the root's _NET_ACTIVE_WINDOW as last read
    bool activeStale = true; // it changed since (or was never read)
    struct Resolved {
        xcb_window_t start = 0; // the window the walk began at
        std::optional<RunningApp> app;
        std::chrono::steady_clock::time_point at;
    };
    std::optional<Resolved> front;
    std::vector<xcb_window_t> watched; // windows whose property changes we follow for `front`

    void noteProperty(const xcb_property_notify_event_t& event)
    {
        if (event.window == events->root()) {
            if (event.atom == activeWindow) {
                activeStale = true;
                activationDue = true;
            }
        } else if (event.atom == wmPid || event.atom == XCB_ATOM_WM_CLASS || event.atom == gtkAppId
            || event.atom == kdeDesktopFile) {
            front.reset();
        }
    }

    // Reads the queued events of the events connection (without waiting): notes what they invalidate. Errors
    // (a watched window closed before we stopped watching it) arrive here too and are dropped.
    void drainEvents()
    {
        if (!events)
            return;
        while (xcb_generic_event_t* event = xcb_poll_for_event(events->get())) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
                noteProperty(*reinterpret_cast<const xcb_property_notify_event_t*>(event));
            std::free(event);
        }
    }

    void selectInput(xcb_window_t window, quint32 mask)
    {
        xcb_change_window_attributes(events->get(), window, XCB_CW_EVENT_MASK, &mask);
    }

    void watch(std::vector<xcb_window_t> windows)
    {
        std::erase(windows, xcb_window_t(XCB_WINDOW_NONE));
        std::sort(windows.begin(), windows.end());
        windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
        if (windows == watched)
            return;
        for (xcb_window_t w : watched) {
            if (!std::binary_search(windows.begin(), windows.end(), w))
                selectInput(w, XCB_EVENT_MASK_NO_EVENT);
        }
        for (xcb_window_t w : windows) {
            if (!std::binary_search(watched.begin(), watched.end(), w))
                selectInput(w, XCB_EVENT_MASK_PROPERTY_CHANGE);
        }
        events->flush();
        watched = std::move(windows);
    }

    // The window the user works in: the window manager's active window, or without one the window holding
    // the input focus (asked every time: no event tells its changes).
    xcb_window_t startWindow()
    {
        if (!events || activeStale) {
            active = display.cardinal(display.root(), activeWindow, XCB_GET_PROPERTY_TYPE_ANY).value_or(0);
            activeStale = false;
        }
        if (active)
            return active;
        xcb_get_input_focus_reply_t* reply
            = xcb_get_input_focus_reply(display.get(), xcb_get_input_focus(display.get()), nullptr);
        const xcb_window_t window = reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
        std::free(reply);
        return window == XCB_INPUT_FOCUS_POINTER_ROOT ? xcb_window_t(XCB_WINDOW_NONE) : window;
    }

    // The top-level window that the user works in, and its process.
    std::optional<std::pair<xcb_window_t, qint64>> frontWindow(xcb_window_t window) const
    {
        if (window == XCB_WINDOW_NONE)
            return std::nullopt;
        // Walk up to the window that names its process.
        const xcb_window_t start = window;
        xcb_window_t named = 0; // the first window on the way with a WM_CLASS: the application's top level
        for (int depth = 0; window && window != display.root() && depth < 16; ++depth) {
            if (auto pid = display.netWmPid(window); pid && *pid > 0)
                return std::make_pair(window, qint64(*pid));
            if (!named && hasClass(display, window))
                named = window;
            window = display.parent(window);
        }
        // No _NET_WM_PID (toolkits such as Xt, Motif and Tk set none): the process that owns the window, else
        // (a remote client) only its WM_CLASS.
        const xcb_window_t top = named ? named : start;
        if (const auto pid = display.clientPid(top))
            return std::make_pair(top, *pid);
        if (named)
            return std::make_pair(named, qint64(0));
        return std::nullopt;
    }

    std::optional<xcb_window_t> windowOfPid(qint64 pid)
    {
        if (auto front = frontWindow(startWindow()); front && front->second == pid)
            return front->first;
        std::optional<QList<xcb_window_t>> candidates = display.clientList();
        if (!candidates)
            candidates = display.children(display.root());
        for (xcb_window_t w : *candidates) {
            if (auto p = display.netWmPid(w); p && qint64(*p) == pid)
                return w;
        }
        for (xcb_window_t w : *candidates) {
            if (!display.netWmPid(w) && hasClass(display, w) && display.clientPid(w) == pid)
                return w;
        }
        return std::nullopt;
    }
};

bool X11Workspace::isCompositing() const
{
    const X11Connection& x = m_impl->display;
    if (!x.isOpen())
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(x.screenNumber());
    xcb_get_selection_owner_reply_t* reply
        = xcb_get_selection_owner_reply(x.get(), xcb_get_selection_owner(x.get(), x.atom(name.constData())), nullptr);
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

X11Workspace::X11Workspace(QObject* parent) : Workspace(parent), m_impl(new Impl)
{
    Impl& d = *m_impl;
    if (!d.display.isOpen())
        return;
    d.display.intern({ "_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE",
        "UTF8_STRING", "_NET_CLIENT_LIST" });
    d.activeWindow = d.display.atom("_NET_ACTIVE_WINDOW");
    d.wmPid = d.display.atom("_NET_WM_PID");
    d.gtkAppId = d.display.atom("_GTK_APPLICATION_ID");
    d.kdeDesktopFile = d.display.atom("_KDE_NET_WM_DESKTOP_FILE");
    d.utf8 = d.display.atom("UTF8_STRING");
    d.events = std::make_unique<X11Connection>();
    if (d.events->isOpen()) {
        d.selectInput(d.events->root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
        d.events->flush();
        d.notifier = new QSocketNotifier(d.events->fileDescriptor(), QSocketNotifier::Read, this);
        connect(d.notifier, &QSocketNotifier::activated, this, &X11Workspace::processEvents);
    } else {
        d.events.reset();
    }
    d.lastActive = frontmostApplication();
    d.activationDue = false;
}

X11Workspace::~X11Workspace()
{
    delete m_impl->notifier;
    delete m_impl;
}

bool X11Workspace::isConnected() const
{
    return m_impl->display.isOpen();
}

void X11Workspace::processEvents()
{
    if (m_impl->events && !m_impl->events->isOpen()) {
        // The server closed the connection: its socket stays readable and would wake us for nothing.
        m_impl->notifier->setEnabled(false);
        return;
    }
    m_impl->drainEvents();
    if (!m_impl->activationDue)
        return;
    m_impl->activationDue = false;
    // Window switches inside one application are not an activation.
    const std::optional<RunningApp> now = frontmostApplication();
    if (!now || (m_impl->lastActive && m_impl->lastActive->pid == now->pid))
        return;
    m_impl->lastActive = now;
    emit applicationActivated(*now);
}

std::optional<RunningApp> X11Workspace::frontmostApplication() const
{
    Impl& d = *m_impl;
    if (!d.display.isOpen())
        return std::nullopt;
    // Events already queued count now: the answer never lags behind a switch the server has reported.
    // The activation they may carry is announced from the event loop, not from inside this call.
    const bool wasDue = d.activationDue;
    d.drainEvents();
    if (d.activationDue && !wasDue)
        QMetaObject::invokeMethod(const_cast<X11Workspace*>(this), &X11Workspace::processEvents, Qt::QueuedConnection);
    const xcb_window_t start = d.startWindow();
    const auto now = std::chrono::steady_clock::now();
    if (d.events && d.front && d.front->start == start && now - d.front->at < kFrontRefresh)
        return d.front->app;

    // Watched before the reads: a change made while they run arrives as an event and is not lost.
    if (d.events)
        d.watch({ start });
    std::optional<RunningApp> app;
    const auto front = d.frontWindow(start);
    if (front) {
        app.emplace();
        app->pid = front->second;
        app->bundleID = bundleIDForWindow(front->first, front->second);
        app->name = desktopEntries().nameById.value(app->bundleID);
    }
    if (d.events) {
        if (front)
            d.watch({ start, front->first });
        d.front = Impl::Resolved { start, app, now };
    }
    return app;
}

QString X11Workspace::bundleIDForPid(qint64 pid) const
{
    if (!m_impl->display.isOpen() || pid <= 0)
        return {};
    const std::optional<xcb_window_t> window = m_impl->windowOfPid(pid);
    return bundleIDForWindow(window.value_or(0), pid);
}

QString X11Workspace::bundleIDForWindow(unsigned long window, qint64 pid) const
{
    const X11Connection& x = m_impl->display;
    if (x.isOpen() && window) {
        QString id = x.text(xcb_window_t(window), m_impl->gtkAppId, m_impl->utf8);
        if (id.isEmpty())
            id = x.text(xcb_window_t(window), m_impl->kdeDesktopFile, XCB_GET_PROPERTY_TYPE_ANY);
        if (id.endsWith(QLatin1String(".desktop")))
            id.chop(8);
        if (!id.isEmpty())
            return id;
        if (const auto names = x.wmClass(xcb_window_t(window))) {
            const auto& byClass = desktopEntries().idByWmClass;
            for (const QString& candidate : { names->className, names->instance }) {
                if (auto it = byClass.constFind(candidate.toLower()); !candidate.isEmpty() && it != byClass.constEnd())
                    return *it;
            }
            if (!names->className.isEmpty())
                return names->className;
        }
    }
    if (pid > 0) {
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (!exe.isEmpty())
            return QFileInfo(exe).fileName();
    }
    return {};
}

QPoint X11Workspace::pointerLocation() const
{
    if (!m_impl->display.isOpen())
        return {};
    const Pointer pointer = queryPointer(m_impl->display);
    const double r = pixelRatio();
    return { qRound(pointer.x / r), qRound(pointer.y / r) };
}

Qt::MouseButtons X11Workspace::pressedMouseButtons() const
{
    const quint16 mask = queryPointer(m_impl->display).mask;
    Qt::MouseButtons buttons;
    if (mask & XCB_KEY_BUT_MASK_BUTTON_1)
        buttons |= Qt::LeftButton;
    if (mask & XCB_KEY_BUT_MASK_BUTTON_2)
        buttons |= Qt::MiddleButton;
    if (mask & XCB_KEY_BUT_MASK_BUTTON_3)
        buttons |= Qt::RightButton;
    return buttons;
}

Qt::KeyboardModifiers X11Workspace::pressedModifiers() const
{
    const quint16 mask = queryPointer(m_impl->display).mask;
    Qt::KeyboardModifiers mods;
    if (mask & XCB_KEY_BUT_MASK_SHIFT)
        mods |= Qt::ShiftModifier;
    if (mask & XCB_KEY_BUT_MASK_CONTROL)
        mods |= Qt::ControlModifier;
    if (mask & XCB_KEY_BUT_MASK_MOD_1)
        mods |= Qt::AltModifier;
    if (mask & XCB_KEY_BUT_MASK_MOD_4)
        mods |= Qt::MetaModifier;
    return mods;
}

void X11Workspace::beep()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
    else if (m_impl->display.isOpen()) {
        xcb_bell(m_impl->display.get(), 0);
        m_impl->display.flush();
    }
}

// ---- pasteboard -----------------------------------------------------------------------------------

QtPasteboard::QtPasteboard(QObject* parent) : Pasteboard(parent)
{
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        // Our own write is counted once, in setString().
        if (mode == QClipboard::Clipboard && !m_writing)
            ++m_changeCount;
    });
}

std::optional<QString> QtPasteboard::string() const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

void QtPasteboard::setString(const QString& text)
{
    m_writing = true;
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    m_writing = false;
    ++m_changeCount;
}

} // namespace brevanto
