#include "platform/linux/workspace_x11.h"

#include <QApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QStandardPaths>

#include "platform/linux/x11connection.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace brevanto {

namespace {

// How long a resolved frontmost application is trusted without any event saying it changed. The events
// cover every switch and every change of the watched windows; what they do not cover is rare (a naming
// property set on a window between the one the walk began at and the top level, an installed desktop entry
// that now claims the window's class), and is taken up after this long. The answer is asked on every tick of
// the typing loop, so a short time would cost several round trips to the server every few seconds at idle.
constexpr auto kFrontRefresh = std::chrono::seconds(30);

// What the workspace follows on the windows it resolved the frontmost application from: changes of the
// properties that name the application, the window's end (its id can then come back on a new client's
// window), and, for the window that holds the input focus while no window is active, the focus leaving it.
constexpr quint32 kFrontWindowEvents
    = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE;

// While no window is active, the window holding the input focus is read again after this long even when no
// event said it moved (a move made between its read and the start of its following).
constexpr auto kFocusRefresh = std::chrono::seconds(5);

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
    xcb_atom_t activeWindow = 0, wmPid = 0, gtkAppId = 0, kdeDesktopFile = 0, utf8 = 0, frameExtents = 0;
    QSocketNotifier* notifier = nullptr;
    std::optional<RunningApp> lastActive;
    bool activationDue = false; // _NET_ACTIVE_WINDOW changed and applicationActivated has not been considered

    // The frontmost application is asked on every tick of the typing loop; resolving it takes several
    // round trips to the X server and a look at the desktop entries. The answer is kept and resolved again
    // when _NET_ACTIVE_WINDOW changes, when a window it came from changes a property that names the
    // application or is destroyed, or after kFrontRefresh for what no event tells.
    xcb_window_t active = 0; // the root's _NET_ACTIVE_WINDOW as last read
    bool activeStale = true; // it changed since (or was never read)
    // The input focus as last read while no window was active, and when; stale once a focus event came.
    xcb_window_t focus = 0;
    bool focusStale = true;
    std::chrono::steady_clock::time_point focusReadAt;
    struct Resolved {
        xcb_window_t start = 0; // the window the walk began at
        std::optional<RunningApp> app;
        std::chrono::steady_clock::time_point at;
    };
    std::optional<Resolved> front;
    std::vector<xcb_window_t> watched; // windows whose changes we follow for `front`

    // Events arrive and are followed: without them every answer is resolved afresh.
    [[nodiscard]] bool following() const { return events && events->isOpen(); }

    void openEvents(X11Workspace* owner)
    {
        events = std::make_unique<X11Connection>();
        if (!events->isOpen()) {
            events.reset();
            return;
        }
        // The root is told of the focus going to or from no window at all.
        events->selectEvents(events->root(), XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_FOCUS_CHANGE);
        events->flush();
        notifier = new QSocketNotifier(events->fileDescriptor(), QSocketNotifier::Read, owner);
        QObject::connect(notifier, &QSocketNotifier::activated, owner, &X11Workspace::processEvents);
    }

    void noteProperty(const xcb_property_notify_event_t& event)
    {
        if (event.window == events->root()) {
            if (event.atom == activeWindow) {
                activeStale = true;
                focusStale = true;
                activationDue = true;
            }
        } else if (event.atom == wmPid || event.atom == XCB_ATOM_WM_CLASS || event.atom == gtkAppId
            || event.atom == kdeDesktopFile) {
            front.reset();
        }
    }

    // A window we follow is gone (destroyed, or already gone when we asked to follow it): its id may name
    // another client's window next, so nothing kept from it stays, and it is followed anew when asked again.
    void forgetWindow(xcb_window_t window)
    {
        if (!std::binary_search(watched.begin(), watched.end(), window))
            return;
        std::erase(watched, window);
        front.reset();
        focusStale = true;
    }

    // Reads the queued events of the events connection (without waiting): notes what they invalidate. Errors
    // arrive here too: only a window that was gone when we asked to follow it matters.
    void drainEvents()
    {
        if (!following())
            return;
        while (const X11Event event = events->pollEvent()) {
            switch (event->response_type & 0x7f) {
            case XCB_PROPERTY_NOTIFY:
                noteProperty(*reinterpret_cast<const xcb_property_notify_event_t*>(event.get()));
                break;
            case XCB_DESTROY_NOTIFY:
                forgetWindow(reinterpret_cast<const xcb_destroy_notify_event_t*>(event.get())->window);
                break;
            case XCB_FOCUS_IN:
            case XCB_FOCUS_OUT:
                focusStale = true;
                break;
            case 0: {
                const auto* error = reinterpret_cast<const xcb_generic_error_t*>(event.get());
                if (error->error_code == XCB_WINDOW)
                    forgetWindow(error->resource_id);
                break;
            }
            default:
                break;
            }
        }
    }

    // The root is never among them: its own selection, which tells _NET_ACTIVE_WINDOW's changes, stays as it is.
    void watch(std::vector<xcb_window_t> windows)
    {
        std::erase(windows, xcb_window_t(XCB_WINDOW_NONE));
        std::erase(windows, events->root());
        std::sort(windows.begin(), windows.end());
        windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
        if (windows == watched)
            return;
        for (xcb_window_t w : watched) {
            if (!std::binary_search(windows.begin(), windows.end(), w))
                events->selectEvents(w, XCB_EVENT_MASK_NO_EVENT);
        }
        for (xcb_window_t w : windows) {
            if (!std::binary_search(watched.begin(), watched.end(), w))
                events->selectEvents(w, kFrontWindowEvents);
        }
        events->flush();
        watched = std::move(windows);
    }

    // The window the user works in: the window manager's active window, or without one the window holding
    // the input focus (kept while the window it was read from, or the root, tells of no focus change; the
    // typing loop asks many times a second, also while the desktop is in front).
    xcb_window_t startWindow()
    {
        if (!following() || activeStale) {
            active = display.cardinal(display.root(), activeWindow, XCB_GET_PROPERTY_TYPE_ANY).value_or(0);
            activeStale = false;
        }
        if (active)
            return active;
        const auto now = std::chrono::steady_clock::now();
        if (!following() || focusStale || now - focusReadAt >= kFocusRefresh) {
            focus = display.inputFocus();
            focusStale = false;
            focusReadAt = now;
        }
        return focus == XCB_INPUT_FOCUS_POINTER_ROOT ? xcb_window_t(XCB_WINDOW_NONE) : focus;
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

    // The application ID of a top-level window: the toolkit's application ID, the desktop entry that claims its
    // WM_CLASS, the class itself, else the name of the process's program.
    QString bundleIDForWindow(xcb_window_t window, qint64 pid) const
    {
        if (display.isOpen() && window) {
            QString id = display.text(window, gtkAppId, utf8);
            if (id.isEmpty())
                id = display.text(window, kdeDesktopFile, XCB_GET_PROPERTY_TYPE_ANY);
            if (id.endsWith(QLatin1String(".desktop")))
                id.chop(8);
            if (!id.isEmpty())
                return id;
            if (const auto names = display.wmClass(window)) {
                const auto& byClass = desktopEntries().idByWmClass;
                for (const QString& candidate : { names->className, names->instance }) {
                    if (auto it = byClass.constFind(candidate.toLower());
                        !candidate.isEmpty() && it != byClass.constEnd())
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

    // The kept answer for the window the user works in, while nothing said it changed.
    [[nodiscard]] const Resolved* kept(xcb_window_t start, std::chrono::steady_clock::time_point now) const
    {
        if (!following() || !front || front->start != start || now - front->at >= kFrontRefresh)
            return nullptr;
        return &*front;
    }

    // The application of the window the user works in, read from the server; kept when events are followed.
    std::optional<RunningApp> resolve(xcb_window_t start, std::chrono::steady_clock::time_point now)
    {
        // Watched before the reads: a change made while they run arrives as an event and is not lost.
        if (following())
            watch({ start });
        std::optional<RunningApp> app;
        const auto top = frontWindow(start);
        if (top) {
            app.emplace();
            app->pid = top->second;
            app->window = top->first;
            app->bundleID = bundleIDForWindow(top->first, top->second);
            app->name = desktopEntries().nameById.value(app->bundleID);
        }
        if (following()) {
            if (top)
                watch({ start, top->first });
            front = Resolved { start, app, now };
        }
        return app;
    }
};

bool X11Workspace::isCompositing() const
{
    const X11Connection& x = m_impl->display;
    if (!x.isOpen())
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(x.screenNumber());
    return x.selectionOwner(x.atom(name.constData())) != XCB_WINDOW_NONE;
}

X11Workspace::X11Workspace(QObject* parent) : Workspace(parent), m_impl(std::make_unique<Impl>())
{
    Impl& d = *m_impl;
    if (!d.display.isOpen())
        return;
    d.display.intern({ "_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE",
        "UTF8_STRING", "_NET_CLIENT_LIST", "_GTK_FRAME_EXTENTS" });
    d.activeWindow = d.display.atom("_NET_ACTIVE_WINDOW");
    d.wmPid = d.display.atom("_NET_WM_PID");
    d.gtkAppId = d.display.atom("_GTK_APPLICATION_ID");
    d.kdeDesktopFile = d.display.atom("_KDE_NET_WM_DESKTOP_FILE");
    d.utf8 = d.display.atom("UTF8_STRING");
    d.frameExtents = d.display.atom("_GTK_FRAME_EXTENTS");
    d.openEvents(this);
    d.lastActive = frontmostApplication();
    d.activationDue = false;
}

X11Workspace::~X11Workspace()
{
    // Before the connection it watches closes with the rest.
    delete m_impl->notifier;
}

bool X11Workspace::isConnected() const
{
    return m_impl->display.isOpen();
}

bool X11Workspace::announcesFrontmostChanges() const
{
    const X11Connection& x = m_impl->display;
    return m_impl->following()
        && x.cardinal(x.root(), x.atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).value_or(0) != 0;
}

void X11Workspace::processEvents()
{
    if (!m_impl->following()) {
        // The server closed the connection: its socket stays readable and would wake us for nothing.
        m_impl->notifier->setEnabled(false);
        return;
    }
    m_impl->drainEvents();
    if (!m_impl->activationDue)
        return;
    m_impl->activationDue = false;
    emit frontmostChanged();
    // Window switches inside one application are not an activation.
    const std::optional<RunningApp> now = frontmostApplication();
    if (!now || (m_impl->lastActive && m_impl->lastActive->pid == now->pid))
        return;
    m_impl->lastActive = now;
    emit applicationActivated(*now);
}

void X11Workspace::catchUp() const
{
    // Events already queued count now: the answer never lags behind a switch the server has reported.
    // The activation they may carry is announced from the event loop, not from inside this call.
    const bool wasDue = m_impl->activationDue;
    m_impl->drainEvents();
    if (m_impl->activationDue && !wasDue)
        QMetaObject::invokeMethod(const_cast<X11Workspace*>(this), &X11Workspace::processEvents, Qt::QueuedConnection);
}

std::optional<RunningApp> X11Workspace::frontmostApplication() const
{
    Impl& d = *m_impl;
    if (!d.display.isOpen())
        return std::nullopt;
    catchUp();
    const xcb_window_t start = d.startWindow();
    const auto now = std::chrono::steady_clock::now();
    if (const Impl::Resolved* kept = d.kept(start, now))
        return kept->app;
    return d.resolve(start, now);
}

std::optional<WindowPlace> X11Workspace::frontmostWindow() const
{
    Impl& d = *m_impl;
    if (!d.display.isOpen())
        return std::nullopt;
    catchUp();
    const auto top = d.frontWindow(d.startWindow());
    const std::optional<QRect> area = top ? d.display.rootArea(top->first) : std::nullopt;
    if (!area)
        return std::nullopt;
    const double r = pixelRatio();
    const auto logical = [r](int v) { return qRound(v / r); };
    WindowPlace place { top->second,
        QRect(logical(area->x()), logical(area->y()), logical(area->width()), logical(area->height())), std::nullopt };
    // _GTK_FRAME_EXTENTS: left, right, top, bottom.
    const QList<quint32> drawn = d.display.property(top->first, d.frameExtents, XCB_ATOM_CARDINAL, 4).items32();
    if (drawn.size() == 4)
        place.drawnFrame
            = QMargins(logical(int(drawn[0])), logical(int(drawn[2])), logical(int(drawn[1])), logical(int(drawn[3])));
    return place;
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
    return m_impl->bundleIDForWindow(xcb_window_t(window), pid);
}

QPoint X11Workspace::pointerLocation() const
{
    const std::optional<X11Pointer> pointer = m_impl->display.pointer();
    if (!pointer)
        return {};
    const double r = pixelRatio();
    return { qRound(pointer->x / r), qRound(pointer->y / r) };
}

Qt::MouseButtons X11Workspace::pressedMouseButtons() const
{
    const quint16 mask = m_impl->display.pointer().value_or(X11Pointer()).mask;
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
    const quint16 mask = m_impl->display.pointer().value_or(X11Pointer()).mask;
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
    else
        m_impl->display.bell();
}

SelectionPaste selectionPasteOf(const QByteArray& maps)
{
    // A mapped library's path ends its lines: ".../libtk8.6.so", ".../libXaw7.so.7".
    const auto mapped = [&maps](const char* library) { return maps.contains(QByteArray("/") + library); };
    if (mapped("libtk8."))
        return SelectionPaste::DeleteThenPasteKey;
    if (mapped("libXaw"))
        return SelectionPaste::MiddleButtonOnly;
    return SelectionPaste::PasteKey;
}

SelectionPaste X11Workspace::selectionPaste(qint64 pid) const
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (pid <= 0 || !maps.open(QIODevice::ReadOnly))
        return SelectionPaste::PasteKey;
    return selectionPasteOf(maps.readAll());
}

void X11Workspace::activate(const RunningApp& app)
{
    Impl& d = *m_impl;
    if (!d.display.isOpen() || app.pid <= 0)
        return;
    // X gives a closed window's id to the next one made: the window is taken only while it is still the
    // application's.
    std::optional<xcb_window_t> window;
    if (const auto found = d.frontWindow(xcb_window_t(app.window)); app.window && found && found->second == app.pid)
        window = found->first;
    else
        window = d.windowOfPid(app.pid);
    if (!window)
        return;
    xcb_client_message_event_t request {};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = *window;
    request.type = d.activeWindow;
    request.data.data32[0] = 2; // asked on the user's behalf (as a task bar would)
    request.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(d.display.get(), 0, d.display.root(),
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&request));
    d.display.flush();
}

} // namespace brevanto
