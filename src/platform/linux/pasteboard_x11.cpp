#include "platform/linux/pasteboard_x11.h"

#include "core/log.h"
#include "core/serialworker.h"
#include "platform/linux/x11connection.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>

#include <xcb/xfixes.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace brevanto {

namespace {

using namespace std::chrono_literals;

// An owner that has not answered a conversion, or sent its next piece, by then will not answer usefully.
constexpr qint64 kAnswerWaitMs = 1000;
// Reading a clipboard in all its forms stops after this long; the forms not read by then are not kept.
constexpr qint64 kReadAllWaitMs = 2000;
// No form, and no clipboard in all its forms, is kept beyond this size.
constexpr qsizetype kMaxBytes = 64 * 1024 * 1024;
// Larger forms go to the reader in pieces (INCR), each well within the largest request the core protocol takes.
constexpr qsizetype kPiece = 128 * 1024;
// A reader that takes no piece for this long is given up on.
constexpr qint64 kTransferIdleMs = 5000;
// The serving thread's answer to one of our own requests.
constexpr auto kCommandWait = 2000ms;
// The desktop's clipboard manager gets this long to take over what we hold when we end.
constexpr qint64 kHandOverWaitMs = 3000;

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template<typename T> using Reply = std::unique_ptr<T, FreeReply>;

// Names that tell something about the selection rather than being a form of what it holds.
bool isAboutTheSelection(const QByteArray& name)
{
    static const QByteArrayList names { "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE",
        "INSERT_SELECTION", "INSERT_PROPERTY" };
    return names.contains(name);
}

// The order forms are read in: whatever is cheap first, then a picture in its most common encoding, then in
// the others. A budget that runs out leaves out what can best be missed.
int readingRank(const QByteArray& name)
{
    if (!name.startsWith("image/"))
        return 0;
    return name == "image/png" ? 1 : 2;
}

// Text in the forms applications ask for.
ClipboardContents textForms(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    ClipboardContents forms { { QStringLiteral("UTF8_STRING"), utf8, {}, 8 },
        { QStringLiteral("text/plain;charset=utf-8"), utf8, {}, 8 },
        { QStringLiteral("TEXT"), utf8, QStringLiteral("UTF8_STRING"), 8 },
        { QStringLiteral("text/plain"), utf8, {}, 8 } };
    // Latin-1 only where it says the same.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x100; }))
        forms.append({ QStringLiteral("STRING"), text.toLatin1(), {}, 8 });
    return forms;
}

std::optional<QString> textIn(const ClipboardContents& forms)
{
    for (const QLatin1String name : { QLatin1String("UTF8_STRING"), QLatin1String("text/plain;charset=utf-8") }) {
        for (const ClipboardForm& form : forms) {
            if (form.name == name)
                return QString::fromUtf8(form.data);
        }
    }
    for (const ClipboardForm& form : forms) {
        if (form.name == QLatin1String("STRING"))
            return QString::fromLatin1(form.data);
    }
    return std::nullopt;
}

QClipboard* qtClipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

// A window of our own in Qt holds the clipboard (a copy in one of our text fields): it is read through Qt, since
// our event loop, which would answer a conversion, is the one waiting for it.
bool qtOwnsTheClipboard()
{
    const QClipboard* clipboard = qtClipboard();
    return clipboard && clipboard->ownsClipboard();
}

ClipboardContents qtContents()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    ClipboardContents forms;
    if (!data)
        return forms;
    if (data->hasText())
        forms = textForms(data->text());
    for (const QString& format : data->formats()) {
        if (format != QLatin1String("text/plain") && !format.startsWith(QLatin1String("application/x-qt-")))
            forms.append({ format, data->data(format), {}, 8 });
    }
    return forms;
}

} // namespace

struct X11Pasteboard::Impl {
    // A form as the serving thread answers it.
    struct Form {
        xcb_atom_t target = 0;
        xcb_atom_t type = 0;
        quint8 itemBits = 8;
        QByteArray data;
    };
    // A form going to a reader in pieces: the next one once it deleted the last.
    struct Transfer {
        xcb_window_t requestor = 0;
        xcb_atom_t property = 0;
        xcb_atom_t type = 0;
        quint8 itemBits = 8;
        QByteArray data;
        qsizetype sent = 0;
        QDeadlineTimer idle;
    };
    // Take the clipboard; give it back (only while we hold it, and never past a copy made since); hand what we
    // hold to the clipboard manager; answer the request held back and hold no more.
    enum class Command { Take, GiveBack, HandOver, EndHold };
    // What a conversion answered.
    struct Answer {
        xcb_atom_t type = 0;
        quint8 itemBits = 8;
        QByteArray data;
    };

    Impl();
    ~Impl();

    // ---- the event loop's side ----
    bool command(Command command, std::chrono::milliseconds wait);
    void requestHeld(quint64 hold);

    // ---- the reading thread ----
    // note: what the log is to say of the read (the log is the event loop's), or nothing.
    ClipboardContents readAll(QString& note);
    std::optional<QString> readText(const QDeadlineTimer& budget);
    std::optional<Answer> convert(xcb_atom_t target, const QDeadlineTimer& budget);
    std::optional<Answer> takeReadProperty();
    std::optional<Answer> takePieces(const QDeadlineTimer& budget);
    X11Event nextReadEvent(const QDeadlineTimer& deadline);
    QByteArray atomName(xcb_atom_t atom);

    // ---- the serving thread ----
    void serve();
    bool runCommands();
    void own(bool givingBack);
    void startHandOver();
    void finishCommand();
    void handle(const xcb_generic_event_t& event);
    void answer(const xcb_selection_request_event_t& request);
    void reply(const xcb_selection_request_event_t& request);
    void endHold();
    bool put(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property);
    bool putMultiple(xcb_window_t requestor, xcb_atom_t property);
    void nextPiece(xcb_window_t window, xcb_atom_t property);
    void endTransfer(std::vector<Transfer>::iterator transfer);
    void expire();
    int nextWakeMs() const;
    void selectionCleared();

    X11Connection reading; // reads of others' clipboards, on the reading thread (the event loop interns atoms on it)
    X11Connection serving; // ours; once the thread runs, spoken on by it alone
    xcb_window_t readingWindow = 0;
    xcb_window_t servingWindow = 0;
    xcb_atom_t clipboard = 0, targets = 0, multiple = 0, timestamp = 0, incr = 0, atomPair = 0, utf8 = 0;
    xcb_atom_t manager = 0, saveTargets = 0, readProperty = 0, saveProperty = 0;
    int xfixesEventBase = -1;
    QHash<xcb_atom_t, QByteArray> atomNames; // the reading thread's
    QObject* owner = nullptr; // where the serving thread's news for the event loop go

    int wake = -1; // tells the thread that a command or the end is waiting
    int readWake = -1; // tells the reading thread that the end has come
    std::mutex mutex;
    std::condition_variable answered;
    // Under the mutex:
    QList<Form> forms; // what we offer
    ClipboardContents offered; // the same, as it was given
    bool owned = false;
    xcb_timestamp_t ownedSince = XCB_CURRENT_TIME;
    std::deque<Command> commands;
    quint64 commandsSent = 0;
    quint64 commandsDone = 0;
    bool running = false;
    bool stopping = false;
    // A request held back for a paste that must be known to land: from this process, the hold's number, and
    // the request once it came.
    std::optional<qint64> holdFor;
    quint64 hold = 0;
    std::optional<xcb_selection_request_event_t> held;
    QHash<qint64, qint64> deliveredTo; // forms given to each process

    std::atomic<qint64> othersChanges { 0 };
    qint64 ownChanges = 0; // the event loop's
    std::function<void()> asked; // the event loop's: told when the request held back came
    quint64 askedHold = 0;

    // The thread's own:
    std::vector<Transfer> transfers;
    std::optional<QDeadlineTimer> handingOver;

    // Reads of others' clipboards, one after another, away from the event loop. Ended before the connections.
    std::unique_ptr<SerialWorker> reader = std::make_unique<SerialWorker>();
    SerialWorker worker; // runs serve(); last, so that it ends first
};

X11Pasteboard::Impl::Impl()
{
    if (!reading.isOpen() || !serving.isOpen())
        return;
    reading.intern({ "CLIPBOARD", "TARGETS", "MULTIPLE", "TIMESTAMP", "INCR", "ATOM_PAIR", "UTF8_STRING",
        "CLIPBOARD_MANAGER", "SAVE_TARGETS", "BREVANTO_CLIPBOARD", "BREVANTO_SAVE" });
    clipboard = reading.atom("CLIPBOARD");
    targets = reading.atom("TARGETS");
    multiple = reading.atom("MULTIPLE");
    timestamp = reading.atom("TIMESTAMP");
    incr = reading.atom("INCR");
    atomPair = reading.atom("ATOM_PAIR");
    utf8 = reading.atom("UTF8_STRING");
    manager = reading.atom("CLIPBOARD_MANAGER");
    saveTargets = reading.atom("SAVE_TARGETS");
    readProperty = reading.atom("BREVANTO_CLIPBOARD");
    saveProperty = reading.atom("BREVANTO_SAVE");

    const quint32 propertyChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
    readingWindow = xcb_generate_id(reading.get());
    xcb_create_window(reading.get(), XCB_COPY_FROM_PARENT, readingWindow, reading.root(), -10, -10, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &propertyChanges);
    reading.flush();

    xcb_connection_t* c = serving.get();
    servingWindow = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, servingWindow, serving.root(), -10, -10, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // Every change of owner, also by a client that went away: the count of changes comes from these.
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
        xfixesEventBase = xfixes->first_event;
        xcb_xfixes_select_selection_input(c, servingWindow, clipboard,
            XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    }
    serving.sync();

    wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    readWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0 || readWake < 0)
        return;
    running = true;
    worker.run([this] { serve(); });
}

X11Pasteboard::Impl::~Impl()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    const quint64 one = 1;
    for (const int fd : { wake, readWake }) {
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
        }
    }
    worker.finish();
    // A read in progress gives up at once; its answer is dropped.
    reader.reset();
    for (const int fd : { wake, readWake }) {
        if (fd >= 0)
            ::close(fd);
    }
    if (servingWindow)
        xcb_destroy_window(serving.get(), servingWindow);
    if (readingWindow)
        xcb_destroy_window(reading.get(), readingWindow);
    serving.flush();
    reading.flush();
}

// ---- the event loop's side ---------------------------------------------------------------------------------

bool X11Pasteboard::Impl::command(Command what, std::chrono::milliseconds wait)
{
    std::unique_lock lock(mutex);
    if (!running)
        return false;
    commands.push_back(what);
    const quint64 id = ++commandsSent;
    lock.unlock();
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
    lock.lock();
    answered.wait_for(lock, wait, [&] { return commandsDone >= id || !running; });
    return commandsDone >= id;
}

// The request held back has come: whoever waits for it is told, unless the hold ended meanwhile.
void X11Pasteboard::Impl::requestHeld(quint64 which)
{
    if (which != askedHold || !asked)
        return;
    std::exchange(asked, {})();
}

// ---- the reading thread -------------------------------------------------------------------------------------

X11Event X11Pasteboard::Impl::nextReadEvent(const QDeadlineTimer& deadline)
{
    for (;;) {
        if (X11Event event = reading.pollEvent())
            return event;
        const qint64 left = deadline.remainingTime();
        if (!reading.isOpen() || left == 0)
            return {};
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return {};
        }
        pollfd waits[2] { { reading.fileDescriptor(), POLLIN, 0 }, { readWake, POLLIN, 0 } };
        ::poll(waits, 2, int(std::min<qint64>(left, kAnswerWaitMs)));
    }
}

QByteArray X11Pasteboard::Impl::atomName(xcb_atom_t atom)
{
    if (const auto it = atomNames.constFind(atom); it != atomNames.constEnd())
        return *it;
    xcb_connection_t* c = reading.get();
    const Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
    const QByteArray name = reply
        ? QByteArray(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()))
        : QByteArray();
    atomNames.insert(atom, name);
    return name;
}

// The property the owner put the answer in: its size first, then the whole of it, deleted as it is read (which
// asks an owner that sends in pieces for the next one).
std::optional<X11Pasteboard::Impl::Answer> X11Pasteboard::Impl::takeReadProperty()
{
    const X11Property head = reading.property(readingWindow, readProperty, XCB_GET_PROPERTY_TYPE_ANY, 0);
    if (head.type == XCB_ATOM_NONE)
        return std::nullopt;
    if (qsizetype(head.bytesAfter) > kMaxBytes) {
        xcb_delete_property(reading.get(), readingWindow, readProperty);
        reading.flush();
        return std::nullopt;
    }
    X11Property whole
        = reading.property(readingWindow, readProperty, XCB_GET_PROPERTY_TYPE_ANY, (head.bytesAfter + 3) / 4, true);
    if (whole.type == XCB_ATOM_NONE || whole.bytesAfter != 0)
        return std::nullopt;
    reading.flush();
    return Answer { whole.type, whole.format ? whole.format : quint8(8), std::move(whole.data) };
}

std::optional<X11Pasteboard::Impl::Answer> X11Pasteboard::Impl::takePieces(const QDeadlineTimer& budget)
{
    Answer whole;
    for (;;) {
        const QDeadlineTimer piece(std::min(kAnswerWaitMs, std::max<qint64>(budget.remainingTime(), 0)));
        X11Event event;
        while ((event = nextReadEvent(piece))) {
            const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && change->window == readingWindow
                && change->atom == readProperty && change->state == XCB_PROPERTY_NEW_VALUE)
                break;
        }
        if (!event)
            return std::nullopt;
        std::optional<Answer> part = takeReadProperty();
        if (!part)
            return std::nullopt;
        if (part->data.isEmpty())
            return whole;
        whole.type = part->type;
        whole.itemBits = part->itemBits;
        whole.data += part->data;
        if (whole.data.size() > kMaxBytes)
            return std::nullopt;
    }
}

std::optional<X11Pasteboard::Impl::Answer> X11Pasteboard::Impl::convert(xcb_atom_t target, const QDeadlineTimer& budget)
{
    xcb_connection_t* c = reading.get();
    // Answers to conversions given up on earlier.
    while (reading.pollEvent()) { }
    xcb_delete_property(c, readingWindow, readProperty);
    xcb_convert_selection(c, readingWindow, clipboard, target, readProperty, XCB_CURRENT_TIME);
    reading.flush();
    const QDeadlineTimer deadline(std::min(kAnswerWaitMs, std::max<qint64>(budget.remainingTime(), 0)));
    for (;;) {
        const X11Event event = nextReadEvent(deadline);
        if (!event)
            return std::nullopt;
        if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
            continue;
        const auto& notify = *reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
        if (notify.requestor != readingWindow || notify.selection != clipboard || notify.target != target)
            continue;
        if (notify.property == XCB_ATOM_NONE)
            return std::nullopt; // refused
        std::optional<Answer> answer = takeReadProperty();
        if (!answer || answer->type != incr)
            return answer;
        return takePieces(budget);
    }
}

std::optional<QString> X11Pasteboard::Impl::readText(const QDeadlineTimer& budget)
{
    const xcb_window_t owner = reading.selectionOwner(clipboard);
    if (owner == XCB_WINDOW_NONE)
        return std::nullopt;
    if (owner == servingWindow) {
        std::lock_guard lock(mutex);
        return textIn(offered);
    }
    if (const std::optional<Answer> text = convert(utf8, budget); text && text->itemBits == 8)
        return QString::fromUtf8(text->data);
    // Older owners only know STRING.
    if (const std::optional<Answer> text = convert(XCB_ATOM_STRING, budget); text && text->itemBits == 8)
        return QString::fromLatin1(text->data);
    return std::nullopt;
}

ClipboardContents X11Pasteboard::Impl::readAll(QString& note)
{
    const xcb_window_t owner = reading.selectionOwner(clipboard);
    if (owner == XCB_WINDOW_NONE)
        return {};
    if (owner == servingWindow) {
        std::lock_guard lock(mutex);
        return offered;
    }
    // One budget for the whole read, however the owner answers.
    const QDeadlineTimer budget(kReadAllWaitMs);
    const std::optional<Answer> list = convert(targets, budget);
    if (!list || list->itemBits != 32) {
        // An owner that lists no forms: its text, where it has some.
        const std::optional<QString> text = readText(budget);
        return text ? textForms(*text) : ClipboardContents();
    }
    QList<std::pair<xcb_atom_t, QByteArray>> named;
    for (qsizetype at = 0; at + 4 <= list->data.size(); at += 4) {
        xcb_atom_t atom = 0;
        std::memcpy(&atom, list->data.constData() + at, 4);
        const QByteArray name = atomName(atom);
        if (!name.isEmpty() && !isAboutTheSelection(name))
            named.append({ atom, name });
    }
    std::stable_sort(named.begin(), named.end(),
        [](const auto& a, const auto& b) { return readingRank(a.second) < readingRank(b.second); });
    ClipboardContents forms;
    qsizetype bytes = 0;
    int leftOut = 0;
    for (const auto& [atom, name] : std::as_const(named)) {
        const std::optional<Answer> answer = budget.hasExpired() ? std::nullopt : convert(atom, budget);
        if (!answer || bytes + answer->data.size() > kMaxBytes) {
            ++leftOut;
            continue;
        }
        bytes += answer->data.size();
        const QByteArray type = atomName(answer->type);
        forms.append({ QString::fromLatin1(name), answer->data, type == name ? QString() : QString::fromLatin1(type),
            answer->itemBits });
    }
    if (leftOut > 0)
        note = QStringLiteral("clipboard: %1 of its %2 forms could not be read").arg(leftOut).arg(named.size());
    return forms;
}

// ---- the serving thread -------------------------------------------------------------------------------------

void X11Pasteboard::Impl::serve()
{
    xcb_connection_t* c = serving.get();
    for (;;) {
        while (X11Event event = serving.pollEvent())
            handle(*event);
        if (!runCommands())
            break;
        // Replies to the commands' requests may have brought events along.
        if (X11Event event { xcb_poll_for_queued_event(c) }) {
            handle(*event);
            continue;
        }
        expire();
        xcb_flush(c);
        if (xcb_connection_has_error(c))
            break;
        pollfd waits[2] { { serving.fileDescriptor(), POLLIN, 0 }, { wake, POLLIN, 0 } };
        ::poll(waits, 2, nextWakeMs());
        if (waits[1].revents & POLLIN) {
            quint64 count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wake, &count, sizeof count);
        }
    }
    {
        std::lock_guard lock(mutex);
        running = false;
    }
    answered.notify_all();
}

bool X11Pasteboard::Impl::runCommands()
{
    std::deque<Command> todo;
    {
        std::lock_guard lock(mutex);
        if (stopping)
            return false;
        todo.swap(commands);
    }
    for (const Command what : todo) {
        if (what == Command::HandOver)
            startHandOver();
        else if (what == Command::EndHold)
            endHold();
        else
            own(what == Command::GiveBack);
    }
    return true;
}

void X11Pasteboard::Impl::finishCommand()
{
    {
        std::lock_guard lock(mutex);
        ++commandsDone;
    }
    answered.notify_all();
}

void X11Pasteboard::Impl::own(bool givingBack)
{
    xcb_connection_t* c = serving.get();
    // Given back, the clipboard keeps the time we took it at: a copy the user made since has a later time, and
    // the server keeps it even when it takes its request after ours.
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    bool holding = false;
    {
        std::lock_guard lock(mutex);
        holding = owned;
        if (givingBack)
            time = ownedSince;
    }
    if (givingBack && !holding) {
        {
            std::lock_guard lock(mutex);
            forms.clear();
            offered.clear();
        }
        finishCommand();
        return;
    }
    xcb_set_selection_owner(c, servingWindow, clipboard, time);
    const Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr));
    const bool ours = reply && reply->owner == servingWindow;
    if (!ours) {
        std::lock_guard lock(mutex);
        owned = false;
        forms.clear();
        offered.clear();
    } else {
        std::lock_guard lock(mutex);
        owned = true;
    }
    // What the server said before it took the request (someone else's copy made just before) is counted
    // before the caller goes on.
    while (X11Event event { xcb_poll_for_queued_event(c) })
        handle(*event);
    finishCommand();
}

// What we hold goes to the clipboard manager, which asks us for every form and says when it has them.
void X11Pasteboard::Impl::startHandOver()
{
    xcb_connection_t* c = serving.get();
    std::vector<xcb_atom_t> kept;
    {
        std::lock_guard lock(mutex);
        if (owned) {
            for (const Form& form : std::as_const(forms))
                kept.push_back(form.target);
        }
    }
    const Reply<xcb_get_selection_owner_reply_t> reply(
        kept.empty() ? nullptr : xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, manager), nullptr));
    if (!reply || reply->owner == XCB_WINDOW_NONE) {
        finishCommand();
        return;
    }
    xcb_change_property(
        c, XCB_PROP_MODE_REPLACE, servingWindow, saveProperty, XCB_ATOM_ATOM, 32, quint32(kept.size()), kept.data());
    xcb_convert_selection(c, servingWindow, manager, saveTargets, saveProperty, XCB_CURRENT_TIME);
    handingOver = QDeadlineTimer(kHandOverWaitMs);
}

void X11Pasteboard::Impl::selectionCleared()
{
    // A clear sent before we took the clipboard again arrives after it: only the owner says whether it is lost.
    xcb_connection_t* c = serving.get();
    const Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr));
    if (reply && reply->owner == servingWindow)
        return;
    std::lock_guard lock(mutex);
    owned = false;
    forms.clear();
    offered.clear();
}

void X11Pasteboard::Impl::handle(const xcb_generic_event_t& event)
{
    const quint8 type = event.response_type & 0x7f;
    switch (type) {
    case XCB_SELECTION_REQUEST:
        answer(reinterpret_cast<const xcb_selection_request_event_t&>(event));
        return;
    case XCB_SELECTION_CLEAR: {
        const auto& clear = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
        if (clear.owner == servingWindow && clear.selection == clipboard)
            selectionCleared();
        return;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (change.state == XCB_PROPERTY_DELETE)
            nextPiece(change.window, change.atom);
        return;
    }
    case XCB_SELECTION_NOTIFY: {
        const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
        if (notify.requestor == servingWindow && notify.selection == manager && handingOver) {
            handingOver.reset();
            finishCommand();
        }
        return;
    }
    default:
        break;
    }
    if (xfixesEventBase >= 0 && type == xfixesEventBase + XCB_XFIXES_SELECTION_NOTIFY) {
        const auto& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
        if (notify.selection != clipboard)
            return;
        if (notify.owner == servingWindow) {
            std::lock_guard lock(mutex);
            ownedSince = notify.selection_timestamp;
        } else {
            ++othersChanges;
        }
    }
}

void X11Pasteboard::Impl::answer(const xcb_selection_request_event_t& request)
{
    bool holding = false;
    {
        std::lock_guard lock(mutex);
        holding = holdFor && !held && owned && request.owner == servingWindow && request.selection == clipboard;
    }
    // A request from the process a paste waits for is held back, unanswered, until the event loop says.
    if (holding) {
        const std::optional<qint64> from = serving.clientPid(request.requestor);
        std::unique_lock lock(mutex);
        if (holdFor && from == holdFor && !held) {
            held = request;
            const quint64 which = hold;
            lock.unlock();
            QMetaObject::invokeMethod(
                owner, [this, which] { requestHeld(which); }, Qt::QueuedConnection);
            return;
        }
    }
    reply(request);
}

void X11Pasteboard::Impl::reply(const xcb_selection_request_event_t& request)
{
    xcb_selection_notify_event_t notify {};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = XCB_ATOM_NONE;
    // Clients of the old days name no property: the target stands for it.
    const xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
    bool ours = false;
    {
        std::lock_guard lock(mutex);
        ours = owned && request.owner == servingWindow && request.selection == clipboard;
    }
    if (ours) {
        const bool given = request.target == multiple
            ? request.property != XCB_ATOM_NONE && putMultiple(request.requestor, property)
            : put(request.requestor, request.target, property);
        if (given)
            notify.property = property;
        // A form of what we hold went to that process (a list of the forms, or the time, is none).
        if (given && request.target != targets && request.target != timestamp) {
            if (const std::optional<qint64> to = serving.clientPid(request.requestor)) {
                {
                    std::lock_guard lock(mutex);
                    ++deliveredTo[*to];
                }
                answered.notify_all();
            }
        }
    }
    xcb_send_event(
        serving.get(), 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(serving.get());
}

void X11Pasteboard::Impl::endHold()
{
    std::optional<xcb_selection_request_event_t> request;
    {
        std::lock_guard lock(mutex);
        holdFor.reset();
        request = std::exchange(held, std::nullopt);
    }
    if (request)
        reply(*request);
    finishCommand();
}

bool X11Pasteboard::Impl::put(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property)
{
    xcb_connection_t* c = serving.get();
    std::optional<Form> form;
    std::vector<xcb_atom_t> list { targets, timestamp, multiple };
    xcb_timestamp_t since = XCB_CURRENT_TIME;
    {
        std::lock_guard lock(mutex);
        since = ownedSince;
        for (const Form& f : std::as_const(forms)) {
            list.push_back(f.target);
            if (f.target == target && !form)
                form = f;
        }
    }
    if (target == targets) {
        xcb_change_property(
            c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32, quint32(list.size()), list.data());
        return true;
    }
    if (target == timestamp) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1, &since);
        return true;
    }
    if (!form)
        return false;
    const quint32 itemBytes = form->itemBits / 8;
    if (form->data.size() > kPiece) {
        // In pieces: the reader deletes the property after each one, and its deletion asks for the next.
        const quint32 events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &events);
        const quint32 size = quint32(form->data.size());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, incr, 32, 1, &size);
        transfers.push_back(
            { requestor, property, form->type, form->itemBits, form->data, 0, QDeadlineTimer(kTransferIdleMs) });
        return true;
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, form->type, form->itemBits,
        quint32(form->data.size()) / itemBytes, form->data.constData());
    return true;
}

// Several forms in one request: pairs of target and property, each property set to none where its form is
// not there.
bool X11Pasteboard::Impl::putMultiple(xcb_window_t requestor, xcb_atom_t property)
{
    X11Property pairs = serving.property(requestor, property, atomPair, 1 << 16);
    QList<quint32> items = pairs.items32();
    if (items.isEmpty())
        return false;
    for (qsizetype i = 0; i + 1 < items.size(); i += 2) {
        if (items[i + 1] == XCB_ATOM_NONE || !put(requestor, items[i], items[i + 1]))
            items[i + 1] = XCB_ATOM_NONE;
    }
    xcb_change_property(serving.get(), XCB_PROP_MODE_REPLACE, requestor, property, atomPair, 32, quint32(items.size()),
        items.constData());
    return true;
}

void X11Pasteboard::Impl::nextPiece(xcb_window_t window, xcb_atom_t property)
{
    const auto transfer = std::find_if(transfers.begin(), transfers.end(),
        [&](const Transfer& t) { return t.requestor == window && t.property == property; });
    if (transfer == transfers.end())
        return;
    const QByteArray piece = transfer->data.mid(transfer->sent, kPiece);
    const quint32 itemBytes = transfer->itemBits / 8;
    xcb_change_property(serving.get(), XCB_PROP_MODE_REPLACE, window, property, transfer->type, transfer->itemBits,
        quint32(piece.size()) / itemBytes, piece.constData());
    transfer->sent += piece.size();
    transfer->idle = QDeadlineTimer(kTransferIdleMs);
    // The empty piece ends it.
    if (piece.isEmpty())
        endTransfer(transfer);
}

void X11Pasteboard::Impl::endTransfer(std::vector<Transfer>::iterator transfer)
{
    const xcb_window_t requestor = transfer->requestor;
    transfers.erase(transfer);
    if (std::none_of(
            transfers.cbegin(), transfers.cend(), [&](const Transfer& t) { return t.requestor == requestor; })) {
        const quint32 none = 0;
        xcb_change_window_attributes(serving.get(), requestor, XCB_CW_EVENT_MASK, &none);
    }
}

void X11Pasteboard::Impl::expire()
{
    for (auto it = transfers.begin(); it != transfers.end();) {
        if (it->idle.hasExpired()) {
            endTransfer(it);
            it = transfers.begin();
        } else {
            ++it;
        }
    }
    if (handingOver && handingOver->hasExpired()) {
        handingOver.reset();
        finishCommand();
    }
}

int X11Pasteboard::Impl::nextWakeMs() const
{
    qint64 next = -1;
    const auto sooner = [&](const QDeadlineTimer& deadline) {
        const qint64 left = std::max<qint64>(deadline.remainingTime(), 0);
        next = next < 0 ? left : std::min(next, left);
    };
    for (const Transfer& transfer : transfers)
        sooner(transfer.idle);
    if (handingOver)
        sooner(*handingOver);
    return int(next);
}

// ---- the pasteboard ---------------------------------------------------------------------------------------

X11Pasteboard::X11Pasteboard(QObject* parent) : Pasteboard(parent), m_impl(std::make_unique<Impl>())
{
    m_impl->owner = this;
}

X11Pasteboard::~X11Pasteboard()
{
    // What we still hold outlives us where the desktop keeps clipboards.
    m_impl->command(Impl::Command::HandOver, std::chrono::milliseconds(kHandOverWaitMs) + 500ms);
}

bool X11Pasteboard::isConnected() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->running;
}

void X11Pasteboard::readString(std::function<void(std::optional<QString>)> done)
{
    // A copy in one of our own windows is Qt's to answer, on this thread.
    if (!isConnected() || qtOwnsTheClipboard()) {
        std::optional<QString> text = isConnected() ? textIn(qtContents()) : std::nullopt;
        QMetaObject::invokeMethod(
            this, [done = std::move(done), text = std::move(text)] { done(text); }, Qt::QueuedConnection);
        return;
    }
    auto text = std::make_shared<std::optional<QString>>();
    m_impl->reader->run([impl = m_impl.get(), text] { *text = impl->readText(QDeadlineTimer(kReadAllWaitMs)); },
        [text, done = std::move(done)] { done(std::move(*text)); });
}

void X11Pasteboard::setString(const QString& text)
{
    offer(textForms(text), false);
}

void X11Pasteboard::readContents(std::function<void(ClipboardContents)> done)
{
    if (!isConnected() || qtOwnsTheClipboard()) {
        ClipboardContents contents = isConnected() ? qtContents() : ClipboardContents();
        QMetaObject::invokeMethod(
            this, [done = std::move(done), contents = std::move(contents)] { done(contents); }, Qt::QueuedConnection);
        return;
    }
    auto read = std::make_shared<std::pair<ClipboardContents, QString>>();
    m_impl->reader->run([impl = m_impl.get(), read] { read->first = impl->readAll(read->second); },
        [read, done = std::move(done)] {
            if (!read->second.isEmpty())
                Log::info(read->second);
            done(std::move(read->first));
        });
}

void X11Pasteboard::setContents(const ClipboardContents& contents)
{
    offer(contents, true);
}

void X11Pasteboard::offer(const ClipboardContents& contents, bool givingBack)
{
    ++m_impl->ownChanges;
    if (!isConnected())
        return;
    QList<Impl::Form> forms;
    for (const ClipboardForm& form : contents) {
        const int bits = form.itemBits == 16 || form.itemBits == 32 ? form.itemBits : 8;
        const QByteArray type = (form.type.isEmpty() ? form.name : form.type).toLatin1();
        forms.append({ m_impl->reading.atom(form.name.toLatin1().constData()), m_impl->reading.atom(type.constData()),
            quint8(bits), form.data.left(form.data.size() / (bits / 8) * (bits / 8)) });
    }
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->forms = std::move(forms);
        m_impl->offered = contents;
    }
    if (!m_impl->command(givingBack ? Impl::Command::GiveBack : Impl::Command::Take, kCommandWait))
        Log::info(QStringLiteral("clipboard: could not take the clipboard"));
}

qint64 X11Pasteboard::changeCount() const
{
    return m_impl->ownChanges + m_impl->othersChanges.load();
}

void X11Pasteboard::setPrimaryString(const QString& text)
{
    if (QClipboard* clipboard = qtClipboard())
        clipboard->setText(text, QClipboard::Selection);
}

void X11Pasteboard::holdNextRequest(qint64 pid, std::function<void()> asked)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->holdFor = pid;
    m_impl->askedHold = ++m_impl->hold;
    m_impl->asked = std::move(asked);
}

void X11Pasteboard::endHold()
{
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->asked = {};
        if (!m_impl->holdFor && !m_impl->held)
            return;
    }
    m_impl->command(Impl::Command::EndHold, kCommandWait);
}

qint64 X11Pasteboard::deliveries(qint64 pid) const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->deliveredTo.value(pid);
}

bool X11Pasteboard::awaitDelivery(qint64 pid, qint64 count, std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_impl->mutex);
    return m_impl->answered.wait_for(lock, wait, [&] {
        return m_impl->deliveredTo.value(pid) > count || !m_impl->running;
    }) && m_impl->deliveredTo.value(pid) > count;
}

} // namespace brevanto
