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

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace brevanto {

namespace {

// Xlib's default error handler ends the process. A window we read or watch can vanish between two calls
// (BadWindow): errors on our own connections are dropped; others go to the handler installed before ours.
std::vector<Display*> ownDisplays;
XErrorHandler previousHandler = nullptr;
bool handlerInstalled = false;

int ignoreOwnErrors(Display* display, XErrorEvent* error)
{
    if (std::find(ownDisplays.begin(), ownDisplays.end(), display) != ownDisplays.end() || !previousHandler)
        return 0;
    return previousHandler(display, error);
}

void adoptDisplay(Display* display)
{
    if (!handlerInstalled) {
        previousHandler = XSetErrorHandler(ignoreOwnErrors);
        handlerInstalled = true;
    }
    ownDisplays.push_back(display);
}

void releaseDisplay(Display* display)
{
    std::erase(ownDisplays, display);
    XCloseDisplay(display);
}

// How long a resolved frontmost application is trusted without any event saying it changed.
constexpr auto kFrontRefresh = std::chrono::seconds(2);

double pixelRatio()
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()); app && app->primaryScreen())
        return app->primaryScreen()->devicePixelRatio();
    return 1.0;
}

// A property's raw items (8-, 16- or 32-bit; 32-bit items come as longs).
std::vector<unsigned char> xProperty(
    Display* display, Window window, Atom name, Atom type, int* format = nullptr, unsigned long* count = nullptr)
{
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned char> out;
    if (XGetWindowProperty(
            display, window, name, 0, 4096, False, type, &actualType, &actualFormat, &items, &after, &data)
            == Success
        && data && actualType != None) {
        const size_t unit = actualFormat == 32 ? sizeof(long) : size_t(actualFormat / 8);
        out.assign(data, data + items * unit);
        if (format)
            *format = actualFormat;
        if (count)
            *count = items;
    }
    if (data)
        XFree(data);
    return out;
}

std::optional<unsigned long> cardinal(Display* display, Window window, Atom name, Atom type)
{
    int format = 0;
    unsigned long count = 0;
    const auto bytes = xProperty(display, window, name, type, &format, &count);
    if (format != 32 || count < 1)
        return std::nullopt;
    return *reinterpret_cast<const unsigned long*>(bytes.data());
}

QString text(Display* display, Window window, Atom name, Atom type)
{
    const auto bytes = xProperty(display, window, name, type);
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// The process of the client that created a window, as the X server knows it (the X Resource extension;
// local clients only). Toolkits such as Xt, Motif and Tk set no _NET_WM_PID.
std::optional<qint64> clientPid(Display* display, Window window)
{
    int eventBase = 0, errorBase = 0;
    if (!window || !XResQueryExtension(display, &eventBase, &errorBase))
        return std::nullopt;
    XResClientIdSpec spec { window, XRES_CLIENT_ID_PID_MASK };
    long count = 0;
    XResClientIdValue* ids = nullptr;
    if (XResQueryClientIds(display, 1, &spec, &count, &ids) != Success)
        return std::nullopt;
    std::optional<qint64> pid;
    for (long i = 0; i < count && !pid; ++i) {
        if (const pid_t p = XResGetClientPid(&ids[i]); p > 0)
            pid = qint64(p);
    }
    XResClientIdsDestroy(count, ids);
    return pid;
}

bool hasClass(Display* display, Window window)
{
    XClassHint hint {};
    if (!XGetClassHint(display, window, &hint))
        return false;
    const bool named = hint.res_class && hint.res_class[0];
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return named;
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
    Display* display = nullptr;
    // Events only: Xlib reads queued events off the socket during any other request, which would leave
    // the socket notifier silent, so queries go over the other connection.
    Display* events = nullptr;
    Window root = 0;
    Atom activeWindow = 0, wmPid = 0, gtkAppId = 0, kdeDesktopFile = 0, utf8 = 0, clientList = 0;
    QSocketNotifier* notifier = nullptr;
    std::optional<RunningApp> lastActive;
    bool activationDue = false; // _NET_ACTIVE_WINDOW changed and applicationActivated has not been considered

    // The frontmost application is asked on every tick of the typing loop; resolving it takes several
    // round trips to the X server and a look at the desktop entries. The answer is kept and resolved again
    // when _NET_ACTIVE_WINDOW changes, when the window it came from changes a property that names the
    // application, or after kFrontRefresh in case an event was missed.
    Window active = 0; // the root's _NET_ACTIVE_WINDOW as last read
    bool activeStale = true; // it changed since (or was never read)
    struct Resolved {
        Window start = 0; // the window the walk began at
        std::optional<RunningApp> app;
        std::chrono::steady_clock::time_point at;
    };
    std::optional<Resolved> front;
    std::vector<Window> watched; // windows whose property changes we follow for `front`

    // Reads the queued events of the events connection (without waiting): notes what they invalidate.
    void drainEvents()
    {
        if (!events)
            return;
        while (XPending(events) > 0) {
            XEvent event;
            XNextEvent(events, &event);
            if (event.type != PropertyNotify)
                continue;
            const Atom atom = event.xproperty.atom;
            if (event.xproperty.window == DefaultRootWindow(events)) {
                if (atom == activeWindow) {
                    activeStale = true;
                    activationDue = true;
                }
            } else if (atom == wmPid || atom == XA_WM_CLASS || atom == gtkAppId || atom == kdeDesktopFile) {
                front.reset();
            }
        }
    }

    void watch(std::vector<Window> windows)
    {
        std::erase(windows, Window(None));
        std::sort(windows.begin(), windows.end());
        windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
        if (windows == watched)
            return;
        for (Window w : watched) {
            if (!std::binary_search(windows.begin(), windows.end(), w))
                XSelectInput(events, w, NoEventMask);
        }
        for (Window w : windows) {
            if (!std::binary_search(watched.begin(), watched.end(), w))
                XSelectInput(events, w, PropertyChangeMask);
        }
        XFlush(events);
        watched = std::move(windows);
    }

    // The window the user works in: the window manager's active window, or without one the window holding
    // the input focus (asked every time: no event tells its changes).
    Window startWindow()
    {
        if (!events || activeStale) {
            const auto value = cardinal(display, root, activeWindow, AnyPropertyType);
            active = value ? Window(*value) : 0;
            activeStale = false;
        }
        if (active)
            return active;
        Window window = 0;
        int revert = 0;
        XGetInputFocus(display, &window, &revert);
        return window == PointerRoot ? Window(None) : window;
    }

    // The top-level window that the user works in, and its process.
    std::optional<std::pair<Window, qint64>> frontWindow(Window window) const
    {
        if (window == None)
            return std::nullopt;
        // Walk up to the window that names its process.
        const Window start = window;
        Window named = 0; // the first window on the way with a WM_CLASS: the application's top level
        for (int depth = 0; window && window != root && depth < 16; ++depth) {
            if (auto pid = cardinal(display, window, wmPid, XA_CARDINAL); pid && *pid > 0)
                return std::make_pair(window, qint64(*pid));
            if (!named && hasClass(display, window))
                named = window;
            Window rootReturn = 0, parent = 0;
            Window* children = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(display, window, &rootReturn, &parent, &children, &n))
                break;
            if (children)
                XFree(children);
            window = parent;
        }
        // No _NET_WM_PID: the process that owns the window, else (a remote client) only its WM_CLASS.
        const Window top = named ? named : start;
        if (const auto pid = clientPid(display, top))
            return std::make_pair(top, *pid);
        if (named)
            return std::make_pair(named, qint64(0));
        return std::nullopt;
    }

    std::optional<Window> windowOfPid(qint64 pid)
    {
        if (auto front = frontWindow(startWindow()); front && front->second == pid)
            return front->first;
        std::vector<Window> candidates;
        int format = 0;
        unsigned long count = 0;
        const auto list = xProperty(display, root, clientList, XA_WINDOW, &format, &count);
        if (format == 32) {
            for (unsigned long i = 0; i < count; ++i)
                candidates.push_back(Window(reinterpret_cast<const unsigned long*>(list.data())[i]));
        } else {
            Window rootReturn = 0, parent = 0;
            Window* children = nullptr;
            unsigned int n = 0;
            if (XQueryTree(display, root, &rootReturn, &parent, &children, &n) && children) {
                candidates.assign(children, children + n);
                XFree(children);
            }
        }
        for (Window w : candidates) {
            if (auto p = cardinal(display, w, wmPid, XA_CARDINAL); p && qint64(*p) == pid)
                return w;
        }
        for (Window w : candidates) {
            if (!cardinal(display, w, wmPid, XA_CARDINAL) && hasClass(display, w) && clientPid(display, w) == pid)
                return w;
        }
        return std::nullopt;
    }
};

bool X11Workspace::isCompositing() const
{
    Display* display = m_impl->display;
    if (!display)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    return XGetSelectionOwner(display, selection) != None;
}

X11Workspace::X11Workspace(QObject* parent) : Workspace(parent), m_impl(new Impl)
{
    Display* display = XOpenDisplay(nullptr);
    m_impl->display = display;
    if (!display)
        return;
    m_impl->root = DefaultRootWindow(display);
    m_impl->activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    m_impl->wmPid = XInternAtom(display, "_NET_WM_PID", False);
    m_impl->gtkAppId = XInternAtom(display, "_GTK_APPLICATION_ID", False);
    m_impl->kdeDesktopFile = XInternAtom(display, "_KDE_NET_WM_DESKTOP_FILE", False);
    m_impl->utf8 = XInternAtom(display, "UTF8_STRING", False);
    m_impl->clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    adoptDisplay(display);
    m_impl->events = XOpenDisplay(nullptr);
    if (m_impl->events) {
        adoptDisplay(m_impl->events);
        XSelectInput(m_impl->events, DefaultRootWindow(m_impl->events), PropertyChangeMask);
        XFlush(m_impl->events);
        m_impl->notifier = new QSocketNotifier(ConnectionNumber(m_impl->events), QSocketNotifier::Read, this);
        connect(m_impl->notifier, &QSocketNotifier::activated, this, &X11Workspace::processEvents);
    }
    m_impl->lastActive = frontmostApplication();
    m_impl->activationDue = false;
}

X11Workspace::~X11Workspace()
{
    delete m_impl->notifier;
    if (m_impl->events)
        releaseDisplay(m_impl->events);
    if (m_impl->display)
        releaseDisplay(m_impl->display);
    delete m_impl;
}

bool X11Workspace::isConnected() const
{
    return m_impl->display != nullptr;
}

void X11Workspace::processEvents()
{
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
    if (!d.display)
        return std::nullopt;
    // Events already queued count now: the answer never lags behind a switch the server has reported.
    // The activation they may carry is announced from the event loop, not from inside this call.
    const bool wasDue = d.activationDue;
    d.drainEvents();
    if (d.activationDue && !wasDue)
        QMetaObject::invokeMethod(const_cast<X11Workspace*>(this), &X11Workspace::processEvents, Qt::QueuedConnection);
    const Window start = d.startWindow();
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
    if (!m_impl->display || pid <= 0)
        return {};
    const std::optional<Window> window = m_impl->windowOfPid(pid);
    return bundleIDForWindow(window.value_or(0), pid);
}

QString X11Workspace::bundleIDForWindow(unsigned long window, qint64 pid) const
{
    Display* display = m_impl->display;
    if (display && window) {
        QString id = text(display, window, m_impl->gtkAppId, m_impl->utf8);
        if (id.isEmpty())
            id = text(display, window, m_impl->kdeDesktopFile, AnyPropertyType);
        if (id.endsWith(QLatin1String(".desktop")))
            id.chop(8);
        if (!id.isEmpty())
            return id;
        XClassHint hint {};
        if (XGetClassHint(display, window, &hint)) {
            const QString instance = QString::fromUtf8(hint.res_name ? hint.res_name : "");
            const QString klass = QString::fromUtf8(hint.res_class ? hint.res_class : "");
            if (hint.res_name)
                XFree(hint.res_name);
            if (hint.res_class)
                XFree(hint.res_class);
            const auto& byClass = desktopEntries().idByWmClass;
            for (const QString& candidate : { klass, instance }) {
                if (auto it = byClass.constFind(candidate.toLower()); !candidate.isEmpty() && it != byClass.constEnd())
                    return *it;
            }
            if (!klass.isEmpty())
                return klass;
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
    if (!m_impl->display)
        return {};
    Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    XQueryPointer(m_impl->display, m_impl->root, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask);
    const double r = pixelRatio();
    return { qRound(rootX / r), qRound(rootY / r) };
}

namespace {
unsigned int pointerMask(Display* display, Window root)
{
    if (!display)
        return 0;
    Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    XQueryPointer(display, root, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask);
    return mask;
}
} // namespace

Qt::MouseButtons X11Workspace::pressedMouseButtons() const
{
    const unsigned int mask = pointerMask(m_impl->display, m_impl->root);
    Qt::MouseButtons buttons;
    if (mask & Button1Mask)
        buttons |= Qt::LeftButton;
    if (mask & Button2Mask)
        buttons |= Qt::MiddleButton;
    if (mask & Button3Mask)
        buttons |= Qt::RightButton;
    return buttons;
}

Qt::KeyboardModifiers X11Workspace::pressedModifiers() const
{
    const unsigned int mask = pointerMask(m_impl->display, m_impl->root);
    Qt::KeyboardModifiers mods;
    if (mask & ShiftMask)
        mods |= Qt::ShiftModifier;
    if (mask & ControlMask)
        mods |= Qt::ControlModifier;
    if (mask & Mod1Mask)
        mods |= Qt::AltModifier;
    if (mask & Mod4Mask)
        mods |= Qt::MetaModifier;
    return mods;
}

void X11Workspace::beep()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
    else if (m_impl->display) {
        XBell(m_impl->display, 0);
        XFlush(m_impl->display);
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
