#include "pipeline/accessibility/ax.h"

#include "core/log.h"
#include "core/scheduler.h"
#include "pipeline/accessibility/axtexts.h"
#include "platform/keysynth.h"
#include "platform/workspace.h"
#include "settings/settings.h"

#include <QTextBoundaryFinder>

#include <unistd.h>

#include <memory>

namespace brevanto {

namespace {

using namespace std::chrono_literals;

constexpr auto kMessagingTimeout = 300ms;
constexpr auto kRestoreDelay = 600ms;
// A shortcut waits this long at most for the user to let go of the modifiers.
constexpr auto kModifierWait = 2000ms;
constexpr auto kModifierPoll = 25ms;
// A direct write is read back at once and once more after this wait.
constexpr auto kDirectSettle = 150ms;
// A paste is read back every so often until it shows, at most this long (a busy application may show it
// seconds late).
constexpr auto kPastePoll = 50ms;
constexpr auto kPasteConfirmWait = 5000ms;
// A selection is read back until it shows, at most this long.
constexpr auto kSelectionConfirmWait = 500ms;
constexpr qsizetype kMaxLineUnits = 1000;
// The most a toolkit draws around a window's content on one side (a shadow) when the window does not say.
constexpr int kMaxDrawnFrame = 64;
constexpr int kListAncestors = 6;
// Paragraphs nested in paragraphs (a list in a mail body) are entered this deep at most.
constexpr int kParagraphDepth = 8;
// A read answered from memory is checked after this long, events or not: by a probe of its field, and
// made afresh when the probe differs.
constexpr auto kSafetyNetRead = 1000ms;
// A probe answers for the reads of the tick that made it (the field's and the selection's).
constexpr auto kProbeShared = 100ms;

// Browsers that need accessibility switched on when they start.
const QSet<QString>& chromiumBrowsers()
{
    static const QSet<QString> ids {
        QStringLiteral("google-chrome"),
        QStringLiteral("chromium"),
        QStringLiteral("microsoft-edge"),
        QStringLiteral("brave-browser"),
        QStringLiteral("vivaldi-stable"),
        QStringLiteral("opera"),
    };
    return ids;
}

bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Characters that stand in for something other than typed text: an embedded object (an image, a link, a
// paragraph kept as an object of its own) and the zero-width no-break space some toolkits pad their text with.
bool isStandIn(QChar c)
{
    return c.unicode() == 0xFFFC || c.unicode() == 0xFEFF;
}

bool isBlank(QChar c)
{
    return isStandIn(c) || (!c.isSurrogate() && (c.isSpace() || isNewline(c)));
}

bool isAllBlank(QStringView text)
{
    return std::all_of(text.begin(), text.end(), isBlank);
}

// The text without the stand-ins: only characters the user could have typed go into a field.
QString withoutStandIns(QString text)
{
    text.removeIf(isStandIn);
    return text;
}

// The untrimmed line around a caret: from just after the newline before it to the newline after it.
TextRange lineAround(const QString& text, qsizetype caret)
{
    qsizetype start = caret;
    while (start > 0 && !isNewline(text.at(start - 1)))
        --start;
    qsizetype end = caret;
    while (end < text.size() && !isNewline(text.at(end)))
        ++end;
    return { start, end - start };
}

// The range without blanks at either end; a range of blanks becomes empty at its end.
TextRange trimmed(TextRange range, const QString& text)
{
    qsizetype start = range.location;
    qsizetype end = range.end();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    if (start == end)
        return { range.end(), 0 };
    return { start, end - start };
}

// Moves start back to the beginning of the user-perceived character it falls in.
qsizetype composedStart(const QString& text, qsizetype start)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(start);
    if (finder.isAtBoundary())
        return start;
    const qsizetype previous = finder.toPreviousBoundary();
    return previous < 0 ? start : previous;
}

// Where a line longer than the cut begins: at the first word that starts within its last kMaxLineUnits
// units, so that no word is split; a line with no word starting there is cut between two characters.
qsizetype cutStart(const QString& text, TextRange line)
{
    const qsizetype earliest = line.end() - kMaxLineUnits;
    // A little of what comes before tells whether the cut falls inside a word.
    const qsizetype from = std::max(line.location, earliest - 64);
    const QString tail = text.mid(from, line.end() - from);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, tail);
    words.setPosition(earliest - from);
    for (qsizetype at = words.position(); at >= 0 && at < tail.size(); at = words.toNextBoundary()) {
        if (words.isAtBoundary() && words.boundaryReasons().testFlag(QTextBoundaryFinder::StartOfItem))
            return from + at;
    }
    return composedStart(text, earliest);
}

// Line breaks in text; CR LF is one.
qsizetype lineBreaks(QStringView text)
{
    qsizetype lines = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isNewline(text.at(i)) && !(text.at(i) == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n'))
            ++lines;
    }
    return lines;
}

// A character's rectangle counts when it does not sit at the origin and has no negative size. Its height may
// be 0 (some toolkits give only the top of its row).
std::optional<QRect> usable(std::optional<QRect> rect)
{
    if (!rect || rect->height() < 0 || rect->width() < 0 || (rect->height() == 0 && rect->width() == 0)
        || rect->topLeft() == QPoint(0, 0))
        return std::nullopt;
    return rect;
}

// What a window's reported frame says of its application's rectangles, set beside where the window system
// has that window.
struct WindowReference {
    bool decided = false; // every later report says the same
    bool fromWindow = false; // counted from the window's content corner
    QPoint corner; // what turns them into screen coordinates
};

// An application that counts from its window's corner reports that window at the origin, at the size of its
// content: the window system's area less what the toolkit draws around it (as even on all sides when the
// window does not say). A window reported anywhere else is reported on the screen. A window whose content
// starts at the screen's corner tells nothing: both readings agree there.
WindowReference windowReference(const QRect& reported, const WindowPlace& window)
{
    if (reported.topLeft() != QPoint(0, 0))
        return { true, false, {} };
    QMargins drawn;
    if (window.drawnFrame) {
        drawn = *window.drawnFrame;
    } else {
        const int wider = window.area.width() - reported.width();
        const int taller = window.area.height() - reported.height();
        if (wider < 0 || taller < 0 || wider > 2 * kMaxDrawnFrame || taller > 2 * kMaxDrawnFrame)
            return {};
        drawn = QMargins(wider / 2, taller / 2, wider - wider / 2, taller - taller / 2);
    }
    const QRect content = window.area.marginsRemoved(drawn);
    // Another window of the same application (a dialog over it) tells nothing of this one.
    if (std::abs(content.width() - reported.width()) > 1 || std::abs(content.height() - reported.height()) > 1)
        return {};
    if (content.topLeft() == QPoint(0, 0))
        return {};
    return { true, true, content.topLeft() };
}

std::optional<QRect> shifted(const std::optional<QRect>& rect, const QPoint& by)
{
    return rect ? std::optional<QRect>(rect->translated(by)) : std::nullopt;
}

// The characters whose rectangles make a range's: its first and last, and the caret's inside it (a wrapped
// line spans its rows from the first to the last).
QList<qsizetype> spanOffsets(TextRange range, std::optional<qsizetype> inner)
{
    QList<qsizetype> offsets { range.location };
    if (range.length > 1)
        offsets.append(range.end() - 1);
    if (inner && *inner > range.location && *inner < range.end() - 1)
        offsets.append(*inner);
    return offsets;
}

// The rectangle of a range from its characters' rectangles, those without a height given rowHeight, clipped
// to the field's width: the part of a long line scrolled out of a field is not where the user looks. A range's
// own bounds cost time in proportion to its length in some toolkits, and some report the first line's
// rectangle for every line of a plain-text editor; single characters are right in both.
std::optional<QRect> spanOf(const QList<std::optional<QRect>>& rects, int rowHeight, const std::optional<QRect>& field)
{
    std::optional<QRect> span;
    for (const std::optional<QRect>& r : rects) {
        if (!r)
            continue;
        QRect row = *r;
        if (row.height() == 0)
            row.setHeight(rowHeight);
        // QRect::united() passes over a rectangle without height.
        if (span) {
            const int left = std::min(span->x(), row.x());
            const int top = std::min(span->y(), row.y());
            const int right = std::max(span->x() + span->width(), row.x() + row.width());
            const int bottom = std::max(span->y() + span->height(), row.y() + row.height());
            span = QRect(left, top, right - left, bottom - top);
        } else {
            span = row;
        }
    }
    if (span && field && span->left() < field->right() && span->right() > field->left()) {
        span->setLeft(std::max(span->left(), field->left()));
        span->setRight(std::min(span->right(), field->right()));
    }
    return span;
}

QString describe(const std::optional<QRect>& r)
{
    if (!r)
        return QStringLiteral("none");
    return QStringLiteral("(%1,%2 %3×%4)").arg(r->x()).arg(r->y()).arg(r->width()).arg(r->height());
}

QPoint centreOf(const QRect& r)
{
    return { r.x() + r.width() / 2, r.y() + r.height() / 2 };
}

// What a read is for: background work (postponed when the turn has spent its time), the line the user
// waits for, or a hot key.
enum class ReadFor { Background, Awaited, User };

// One read of several calls: begun when this turn of the event loop still has time for it (a read the user
// asked for or waits for always), ended with the scope.
class ReadScope {
public:
    explicit ReadScope(AccessibilityBackend& backend, ReadFor purpose = ReadFor::Background)
        : m_backend(backend), m_open(begin(backend, purpose))
    { }
    ~ReadScope()
    {
        if (m_open)
            m_backend.endRead();
    }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;
    [[nodiscard]] bool isOpen() const { return m_open; }

private:
    static bool begin(AccessibilityBackend& backend, ReadFor purpose)
    {
        switch (purpose) {
        case ReadFor::Background:
            return backend.beginRead();
        case ReadFor::Awaited:
            backend.beginAwaitedRead();
            return true;
        case ReadFor::User:
            backend.beginUserRead();
            return true;
        }
        return false;
    }

    AccessibilityBackend& m_backend;
    bool m_open;
};

} // namespace

AX::AX(AccessibilityBackend& backend, Workspace& workspace, Pasteboard& pasteboard, KeySynthesizer& keys,
    Scheduler& scheduler, const Settings& settings, std::function<bool(const QString&)> isAppEnabled,
    std::function<bool()> hotKeyActive)
    : m_backend(backend)
    , m_workspace(workspace)
    , m_pasteboard(pasteboard)
    , m_keys(keys)
    , m_scheduler(scheduler)
    , m_settings(settings)
    , m_isAppEnabled(std::move(isAppEnabled))
    , m_hotKeyActive(std::move(hotKeyActive))
{
    // The handler ends with this object (see the destructor).
    m_backend.setEventHandler([this](const AccessibilityEvent& event) { noteEvent(event); });
}

void AX::noteEvent(const AccessibilityEvent& event)
{
    AppEvents& app = m_events[event.pid];
    ++app.count;
    if (event.kind == AccessibilityEvent::Kind::Text)
        app.sendsText = true;
    if (event.pid == m_readPid && m_onFieldEvent)
        m_onFieldEvent(event.kind);
}

template<typename T> bool AX::memoStands(Memo<T>& memo, qint64 pid, Read read, std::optional<FieldProbe>& probe)
{
    const AppEvents events = m_events.value(pid);
    if (read != Read::IfChanged || !memo.set || memo.pid != pid || !events.sendsText || memo.events != events.count)
        return false;
    if (m_scheduler.now() - memo.at < kSafetyNetRead)
        return true;
    // The safety net: a field that probes as it did at the read still shows what the read saw.
    probe = probeField(memo.field, events.count);
    if (!probe || !memo.probe || *probe != *memo.probe)
        return false;
    memo.at = m_scheduler.now();
    return true;
}

std::optional<FieldProbe> AX::probeField(const AXElement& field, quint64 events)
{
    if (!field)
        return std::nullopt;
    const Duration now = m_scheduler.now();
    Probe& last = m_lastProbe;
    if (!sameElement(last.field, field) || last.events != events || now - last.at >= kProbeShared)
        last = { field, events, now, m_backend.probeField(field) };
    return last.value;
}

template<typename T>
std::optional<T> AX::remembered(
    Memo<T>& memo, const Front& front, Read read, bool awaited, std::optional<T> (AX::*reader)(const Front&))
{
    const qint64 pid = front.app.pid;
    std::optional<FieldProbe> probe;
    if (memoStands(memo, pid, read, probe)) {
        m_lastProblem = memo.problem;
        m_silentBrowser = memo.silentBrowser;
        return memo.value;
    }
    const ReadScope scope(
        m_backend, read == Read::ForUser ? ReadFor::User : (awaited ? ReadFor::Awaited : ReadFor::Background));
    if (!scope.isOpen()) {
        // This turn has spent its time on accessibility: the next tick reads.
        m_lastProblem = AXTexts::readPostponed(front.bundleID);
        m_lastReadUnavailable = true;
        return std::nullopt;
    }
    const quint64 refused = m_backend.refusedCalls();
    const quint64 timedOut = m_backend.timedOutCalls();
    // Stamped before the read: an event that arrives while it runs makes the next read a real one.
    Memo<T> fresh { true, pid, m_events.value(pid).count, m_scheduler.now(), std::nullopt, QString(), {}, {} };
    m_readField.reset();
    fresh.value = (this->*reader)(front);
    fresh.problem = m_lastProblem;
    fresh.silentBrowser = m_silentBrowser;
    fresh.field = std::exchange(m_readField, {});
    // The probe made just before the read describes what it read, when the read found the probed field.
    if (probe && sameElement(fresh.field, memo.field))
        fresh.probe = probe;
    // A read that met a refusal tells nothing lasting: the next one is made afresh.
    const bool refusedMeanwhile = m_backend.refusedCalls() != refused;
    m_lastReadUnavailable = refusedMeanwhile || m_backend.timedOutCalls() != timedOut;
    if (refusedMeanwhile)
        memo.set = false;
    if (read != Read::IfChanged || refusedMeanwhile)
        return std::move(fresh.value);
    memo = std::move(fresh);
    return memo.value;
}

AX::~AX()
{
    m_backend.setEventHandler({});
    // Writes in flight end with their owner: each waiting step unwinds, and its write ends as Copied.
    for (TaskHandle& task : m_tasks)
        task.cancel();
}

bool AX::isTrusted() const
{
    return m_backend.isTrusted();
}

void AX::promptForTrust()
{
    if (m_trustPrompt)
        m_trustPrompt();
    else
        m_backend.enableAccessibility();
}

void AX::configureTimeouts()
{
    m_backend.setTimeout(kMessagingTimeout);
}

// ---- the focused field ----------------------------------------------------------------------------

std::optional<AX::Front> AX::frontApp(const QSet<QString>& ignoring)
{
    m_silentBrowser.reset();
    m_focusMissing = true;
    m_lastReadUnavailable = false;
    m_lastFocusHeldNoText = false;
    const std::optional<RunningApp> app = m_workspace.frontmostApplication();
    if (!app) {
        m_lastProblem = AXTexts::noFrontmostApp();
        return std::nullopt;
    }
    m_focusMissing = false;
    const QString id = app->bundleID.isEmpty() ? QStringLiteral("?") : app->bundleID;
    if (app->pid == qint64(::getpid())) {
        m_lastProblem = AXTexts::selfFrontmost();
        return std::nullopt;
    }
    if (ignoring.contains(id)) {
        m_lastProblem = AXTexts::ignored(id);
        return std::nullopt;
    }
    if (m_isAppEnabled && !m_isAppEnabled(id)) {
        m_lastProblem = AXTexts::turnedOff(id);
        return std::nullopt;
    }
    // Secure keyboard entry does not exist on X11; password fields are refused by their role below.

    if (!m_preparedPIDs.contains(app->pid)) {
        m_preparedPIDs.insert(app->pid);
        m_backend.prepareProcess(app->pid);
        const QString again = m_workspace.bundleIDForPid(app->pid);
        Log::info(!again.isEmpty() && chromiumBrowsers().contains(again) ? AXTexts::preparedBrowser(app->pid, id)
                                                                         : AXTexts::prepared(app->pid, id));
    }

    m_readPid = app->pid;
    return Front { *app, id };
}

std::optional<AX::Focused> AX::focusedField(const QSet<QString>& ignoring)
{
    const std::optional<Front> front = frontApp(ignoring);
    return front ? focusedField(*front) : std::nullopt;
}

std::optional<AX::Focused> AX::focusedField(const Front& front)
{
    const QString& id = front.bundleID;
    const quint64 refused = m_backend.refusedCalls();
    const std::optional<AXElement> element = m_backend.focusedElement(front.app.pid);
    if ((!element || !*element) && m_backend.refusedCalls() != refused) {
        // The application is left alone after it stopped answering: nothing is known of its focus.
        m_lastProblem = AXTexts::notAnswering(id);
        m_focusMissing = true;
        return std::nullopt;
    }
    if (!element || !*element) {
        m_lastProblem = AXTexts::noFocusedElement(id);
        if (chromiumBrowsers().contains(id))
            m_silentBrowser = front.app.pid;
        m_focusMissing = true;
        return std::nullopt;
    }
    // Also a field refused below is probed by the safety net, rather than read in full again.
    m_readField = *element;
    const std::optional<QString> role = m_backend.role(*element);
    if (role && *role == QLatin1String("password text")) {
        m_lastProblem = AXTexts::passwordField(id);
        return std::nullopt;
    }
    // A terminal's text is never read or written, whichever application hosts it.
    if (role && *role == QLatin1String("terminal")) {
        m_lastProblem = AXTexts::terminalField(id);
        return std::nullopt;
    }
    if (isListRenameField(*element)) {
        m_lastProblem = AXTexts::listRename(id);
        return std::nullopt;
    }
    return Focused { front.app, *element, id, role.value_or(QStringLiteral("?")) };
}

bool AX::isListRenameField(const AXElement& element)
{
    if (m_lastListCheck && sameElement(m_lastListCheck->first, element))
        return m_lastListCheck->second;

    const auto check = [&] {
        const std::optional<QString> role = m_backend.role(element);
        const bool entry = role
            && (*role == QLatin1String("entry") || (*role == QLatin1String("text") && m_backend.isSingleLine(element)));
        if (!entry)
            return false;
        static const QSet<QString> lists { QStringLiteral("list"), QStringLiteral("list box"), QStringLiteral("tree"),
            QStringLiteral("table"), QStringLiteral("tree table") };
        static const QSet<QString> stops { QStringLiteral("frame"), QStringLiteral("window"), QStringLiteral("dialog"),
            QStringLiteral("document web"), QStringLiteral("application") };
        AXElement current = element;
        for (int i = 0; i < kListAncestors; ++i) {
            const std::optional<AXElement> parent = m_backend.parent(current);
            if (!parent || !*parent)
                return false;
            const std::optional<QString> parentRole = m_backend.role(*parent);
            if (!parentRole || stops.contains(*parentRole))
                return false;
            if (lists.contains(*parentRole))
                return true;
            current = *parent;
        }
        return false;
    };
    const bool answer = check();
    m_lastListCheck = std::make_pair(element, answer);
    return answer;
}

std::optional<TextContext> AX::focusedContext()
{
    return focusedContext(m_settings.ignoredBundleIDs());
}

std::optional<TextContext> AX::focusedContext(const QSet<QString>& ignoring, Read read)
{
    const std::optional<Front> front = frontApp(ignoring);
    // The caret's line is what the user waits for: its read is never postponed for the turn's time.
    return front ? remembered(m_contextMemo, *front, read, true, &AX::readContext) : std::nullopt;
}

std::optional<TextContext> AX::readContext(const Front& front)
{
    std::optional<Focused> focused = focusedField(front);
    if (!focused)
        return std::nullopt;
    std::optional<TextState> state = m_backend.textState(focused->element);
    if (!state) {
        m_lastProblem = AXTexts::noTextValue(focused->bundleID, focused->role);
        m_lastFocusHeldNoText = true;
        return std::nullopt;
    }
    if (!state->selectedRange) {
        m_lastProblem = AXTexts::noCaret(focused->bundleID, focused->role);
        m_lastFocusHeldNoText = true;
        return std::nullopt;
    }
    enterParagraphAtCaret(*focused, *state);
    const QString& text = state->text;
    const qsizetype length = text.size();
    const qsizetype caret = std::clamp<qsizetype>(state->selectedRange->end(), 0, length);

    qsizetype start = caret;
    while (start > 0 && !isNewline(text.at(start - 1)))
        --start;
    qsizetype end = caret;
    while (end < length && !isNewline(text.at(end)))
        ++end;

    TextRange range = trimmed({ start, end - start }, text);
    const bool cut = range.length > kMaxLineUnits;
    if (cut) {
        const qsizetype at = cutStart(text, range);
        range = { at, range.end() - at };
    }

    m_lastProblem.clear();
    TextContext context;
    context.element = focused->element;
    context.pid = focused->app.pid;
    context.bundleID = focused->bundleID;
    context.role = focused->role;
    context.frame = m_backend.frame(focused->element);
    // Some applications keep their text's geometry only once it is asked for, and answer the first questions
    // with empty rectangles: a field read for the first time is asked for one character's, so that the card
    // placed when the user pauses finds it there.
    if (!text.isEmpty() && !sameElement(m_geometryAsked, focused->element)) {
        m_geometryAsked = focused->element;
        (void)m_backend.characterBounds(focused->element, { std::min(range.location, length - 1) });
    }
    context.textHash = textHashOf(text);
    context.line = text.mid(range.location, range.length);
    context.lineRange = range;
    context.linesBefore = lineBreaks(QStringView(text).first(start));
    context.cut = cut;
    context.caret = caret;
    return context;
}

// Rich-text editors (a mail composer's body, an editable block of a web page) may keep each paragraph as an
// object of its own, which their text shows as one object character: a caret's line made only of those is
// the editor's, and the line the user types on is in the paragraph at the caret (nested ones included).
void AX::enterParagraphAtCaret(Focused& focused, TextState& state)
{
    for (int depth = 0; depth < kParagraphDepth; ++depth) {
        const QString& text = state.text;
        const qsizetype caret = std::clamp<qsizetype>(state.selectedRange->end(), 0, text.size());
        const TextRange line = lineAround(text, caret);
        const QStringView chars = QStringView(text).mid(line.location, line.length);
        if (chars.isEmpty() || !std::all_of(chars.begin(), chars.end(), [](QChar c) { return c.unicode() == 0xFFFC; }))
            return;
        // A caret at the line's end stands after the last paragraph's character.
        const std::optional<AXElement> inner
            = m_backend.embeddedObject(focused.element, caret < line.end() ? caret : caret - 1);
        if (!inner || !*inner)
            return;
        std::optional<TextState> innerState = m_backend.textState(*inner);
        // A paragraph without the caret is not where the user types.
        if (!innerState || !innerState->selectedRange)
            return;
        focused.element = *inner;
        focused.role = m_backend.role(*inner).value_or(QStringLiteral("?"));
        state = std::move(*innerState);
        // The safety net probes the paragraph: typing there changes its caret and its length.
        m_readField = *inner;
    }
}

// ---- selection and opaque target ------------------------------------------------------------------

std::optional<Selection> AX::focusedSelection()
{
    return focusedSelection(m_settings.ignoredBundleIDs());
}

std::optional<Selection> AX::focusedSelection(const QSet<QString>& ignoring, Read read)
{
    const std::optional<Front> front = frontApp(ignoring);
    return front ? remembered(m_selectionMemo, *front, read, false, &AX::readSelection) : std::nullopt;
}

std::optional<Selection> AX::readSelection(const Front& front)
{
    const std::optional<Focused> focused = focusedField(front);
    if (!focused)
        return std::nullopt;
    const std::optional<QString> text = m_backend.selectedText(focused->element);
    if (!text || isAllBlank(*text))
        return std::nullopt;
    Selection selection;
    selection.element = focused->element;
    selection.pid = focused->app.pid;
    selection.bundleID = focused->bundleID;
    selection.text = *text;
    selection.range = m_backend.selectedRange(focused->element);
    selection.isEditable = m_backend.isWritable(focused->element);
    return selection;
}

std::optional<QString> AX::privateFocus(const QSet<QString>& ignoring)
{
    const std::optional<RunningApp> app = m_workspace.frontmostApplication();
    if (!app || app->pid == qint64(::getpid()))
        return std::nullopt;
    const QString id = app->bundleID.isEmpty() ? QStringLiteral("?") : app->bundleID;
    if (ignoring.contains(id))
        return AXTexts::ignored(id);
    if (!m_backend.isTrusted())
        return std::nullopt;
    const ReadScope scope(m_backend, ReadFor::User);
    const std::optional<AXElement> element = m_backend.focusedElement(app->pid);
    const std::optional<QString> role = element && *element ? m_backend.role(*element) : std::nullopt;
    if (role == QLatin1String("password text"))
        return AXTexts::passwordField(id);
    if (role == QLatin1String("terminal"))
        return AXTexts::terminalField(id);
    return std::nullopt;
}

bool AX::hasFocusBack(const QSet<QString>& ignoring)
{
    // A turn without time for the read does not know yet.
    const ReadScope scope(m_backend);
    return scope.isOpen() && (focusedField(ignoring).has_value() || !m_focusMissing);
}

std::optional<AX::OpaqueTarget> AX::opaqueTarget()
{
    return opaqueTarget(m_settings.ignoredBundleIDs());
}

std::optional<AX::OpaqueTarget> AX::opaqueTarget(const QSet<QString>& ignoring)
{
    const std::optional<Focused> focused = focusedField(ignoring);
    if (!focused)
        return std::nullopt;
    static const QSet<QString> opaqueRoles { QStringLiteral("window"), QStringLiteral("frame"),
        QStringLiteral("unknown") };
    if (!opaqueRoles.contains(focused->role))
        return std::nullopt;
    if (m_backend.textState(focused->element) || m_backend.selectedText(focused->element))
        return std::nullopt;
    const QPoint shift = windowShift(focused->app.pid, focused->bundleID, focused->element);
    return OpaqueTarget { focused->element, focused->app.pid, focused->bundleID,
        shifted(m_backend.frame(focused->element), shift) };
}

// ---- anchors --------------------------------------------------------------------------------------

std::optional<QRect> AX::anchorRect(const TextContext& context)
{
    const QPoint shift = windowShift(context.pid, context.bundleID, context.element);
    // The field's frame was read with its text.
    const std::optional<QRect> field = shifted(context.frame ? context.frame : m_backend.frame(context.element), shift);
    if (context.lineRange.length <= 0)
        return field;
    // One call asks the few characters placing needs, whatever the length of the line or of the text: the
    // line's first; its last and the caret's inside it when the field holds more than one line (a wrapped
    // line spans its rows); and, for a line below others, the text's first while the application has not
    // shown that it reports later lines on their own rows (see placedBelowEarlierLines). A line longer than
    // what was read of it spans many rows: it is placed by the caret's row, where the user looks. In some
    // toolkits a character's rectangle costs time in proportion to its line, and one of another paragraph
    // makes the line be laid out again.
    const TextRange& line = context.lineRange;
    QList<qsizetype> offsets;
    if (context.cut)
        offsets = { std::clamp(context.caret - 1, line.location, line.end() - 1) };
    else if (isSingleLine(context.element))
        offsets = { line.location };
    else
        offsets = spanOffsets(line, context.caret);
    // A line longer than the cut is placed by a character on a later row of its paragraph, which tells nothing
    // of where the paragraph begins.
    const bool askFirst = context.linesBefore > 0 && !context.cut && !m_reportsRows.contains(context.pid);
    if (askFirst)
        offsets.append(0);
    QList<std::optional<QRect>> rects = m_backend.characterBounds(context.element, offsets);
    rects.resize(offsets.size());
    for (std::optional<QRect>& r : rects)
        r = usable(shifted(r, shift));
    const std::optional<QRect> first = askFirst ? rects.takeLast() : std::nullopt;
    const std::optional<QRect> own = rects.value(0);
    if (first && own && own->top() >= first->top() + std::max(first->height(), 1))
        m_reportsRows.insert(context.pid);
    const bool heightless
        = std::any_of(rects.cbegin(), rects.cend(), [](const auto& r) { return r && r->height() == 0; });
    const int rowHeight = heightless ? measuredRowHeight(context, rects, shift) : 0;
    const std::optional<QRect> span = spanOf(rects, rowHeight, field);
    if (!span)
        return field;
    return first ? placedBelowEarlierLines(context, *span, first, own, field) : *span;
}

bool AX::isSingleLine(const AXElement& element)
{
    if (!m_lastLineCheck || !sameElement(m_lastLineCheck->first, element))
        m_lastLineCheck = std::make_pair(element, m_backend.isSingleLine(element));
    return m_lastLineCheck->second;
}

int AX::measuredRowHeight(const TextContext& context, const QList<std::optional<QRect>>& rects, const QPoint& shift)
{
    // Some toolkits give characters no height, only the top of their row. A row's height is then the distance
    // from the line's last row to the next line's first character, else from the text's first character
    // over the lines in between (which errs small when earlier lines wrap, never over the line).
    std::optional<int> top;
    std::optional<int> lastRow;
    for (const std::optional<QRect>& r : rects) {
        if (!r)
            continue;
        top = std::min(top.value_or(r->top()), r->top());
        lastRow = std::max(lastRow.value_or(r->top()), r->top());
    }
    if (!top)
        return 0;
    QList<qsizetype> offsets { context.lineRange.end() + 1 };
    if (context.linesBefore > 0)
        offsets.append(0);
    const QList<std::optional<QRect>> around = m_backend.characterBounds(context.element, offsets);
    const std::optional<QRect> next = usable(shifted(around.value(0), shift));
    const std::optional<QRect> first = usable(shifted(around.value(1), shift));
    if (next && next->top() > *lastRow)
        return next->top() - *lastRow;
    if (first && first->top() < *top)
        return int((*top - first->top()) / context.linesBefore);
    return 0;
}

QRect AX::placedBelowEarlierLines(const TextContext& context, const QRect& span, const std::optional<QRect>& first,
    const std::optional<QRect>& own, const std::optional<QRect>& field)
{
    // Qt's plain-text editors give each character's rectangle as if its paragraph were the first of the
    // text: every line then reports the first line's height. Such a line starts a later paragraph yet its
    // first character sits exactly where the text's first character does. It is then placed by counting
    // the lines above it, at the reported character height (a little less than the editor's line pitch,
    // which includes leading it does not report, so the card errs upward, never over the line). A place
    // below the field means the editor scrolled: the caret's line is then taken as its last visible row.
    if (!first || !own || own->height() <= 0 || first->top() != own->top() || first->height() != own->height())
        return span;
    QRect placed = span.translated(0, int(context.linesBefore) * own->height());
    if (field && placed.bottom() > field->bottom())
        placed.moveBottom(field->bottom());
    Log::info(AXTexts::lineRowsCounted(context.linesBefore, describe(span), describe(placed)), true);
    return placed;
}

std::optional<QRect> AX::spanRect(const AXElement& element, TextRange range, const QPoint& shift)
{
    QList<std::optional<QRect>> rects = m_backend.characterBounds(element, spanOffsets(range, std::nullopt));
    for (std::optional<QRect>& r : rects)
        r = usable(shifted(r, shift));
    return spanOf(rects, 0, std::nullopt);
}

QPoint AX::windowShift(qint64 pid, const QString& bundleID, const AXElement& element)
{
    const auto known = m_countsFromWindow.constFind(pid);
    if (known != m_countsFromWindow.constEnd() && !*known)
        return {};
    const std::optional<WindowPlace> window = m_workspace.frontmostWindow();
    if (!window || window->pid != pid)
        return {};
    const std::optional<QRect> reported = m_backend.windowFrame(element);
    if (!reported)
        return {};
    const WindowReference reference = windowReference(*reported, *window);
    if (reference.decided) {
        if (reference.fromWindow && known == m_countsFromWindow.constEnd())
            Log::info(AXTexts::positionsFromWindow(bundleID, describe(QRect(reference.corner, reported->size()))));
        m_countsFromWindow.insert(pid, reference.fromWindow);
    }
    return reference.corner;
}

QRect AX::anchorRect(const Selection& selection, const std::optional<QRect>& mouseAnchor)
{
    if (selection.anchorHint)
        return *selection.anchorHint;

    const QPoint shift = windowShift(selection.pid, selection.bundleID, selection.element);
    const std::optional<QRect> field = shifted(m_backend.frame(selection.element), shift);
    std::optional<QRect> reported;
    if (selection.range) {
        const TextRange range
            = selection.range->length >= 1 ? *selection.range : TextRange { selection.range->location, 1 };
        reported = spanRect(selection.element, range, shift);
    }

    QString choice;
    QRect chosen;
    const auto pointerRule = [&] {
        const QPoint p = m_workspace.pointerLocation();
        choice = QStringLiteral("pointer");
        chosen = QRect(p.x() - 20, p.y() - 10, 40, 20);
    };
    const auto fieldRule = [&] {
        if (field && field->height() < 400) {
            choice = QStringLiteral("field");
            chosen = *field;
        } else {
            pointerRule();
        }
    };
    const auto mouseRule = [&] {
        choice = QStringLiteral("mouse");
        chosen = *mouseAnchor;
    };

    if (reported && field && !field->adjusted(-24, -24, 24, 24).contains(centreOf(*reported))) {
        if (mouseAnchor)
            mouseRule();
        else
            fieldRule();
    } else if (reported) {
        if (mouseAnchor && !reported->adjusted(-60, -40, 60, 40).contains(centreOf(*mouseAnchor))) {
            mouseRule();
        } else {
            choice = QStringLiteral("reported");
            chosen = *reported;
        }
    } else if (mouseAnchor) {
        mouseRule();
    } else if (field) {
        fieldRule();
    } else {
        pointerRule();
    }

    Log::info(AXTexts::selectionBubble(choice, describe(reported), describe(field), describe(mouseAnchor)));
    return chosen;
}

// ---- writing back ---------------------------------------------------------------------------------

namespace {

// The target's text where it is now: at the range it was read at, else its one occurrence in the field.
// A line must still be a whole line (nothing typed onto it meanwhile).
std::optional<TextRange> locate(const QString& text, const AX::WriteTarget& target)
{
    const auto fits = [&](TextRange r) {
        if (r.location < 0 || r.end() > text.size() || QStringView(text).mid(r.location, r.length) != target.expected)
            return false;
        if (!target.wholeLine)
            return true;
        qsizetype start = r.location;
        while (start > 0 && !isNewline(text.at(start - 1)))
            --start;
        qsizetype end = r.end();
        while (end < text.size() && !isNewline(text.at(end)))
            ++end;
        const TextRange line = trimmed({ start, end - start }, text);
        // A line longer than the cut was read as its end.
        return line == r || (line.length > kMaxLineUnits && line.end() == r.end());
    };
    if (target.expected.isEmpty())
        return std::nullopt;
    if (fits(target.range))
        return target.range;
    const qsizetype first = text.indexOf(target.expected);
    if (first < 0 || text.indexOf(target.expected, first + 1) >= 0)
        return std::nullopt;
    const TextRange found { first, target.expected.size() };
    return fits(found) ? std::optional<TextRange>(found) : std::nullopt;
}

} // namespace

struct AX::Write {
    WriteTarget target;
    QString text;
    std::function<void(WriteResult)> done;
    QString before; // the field's text when the write began
    TextRange range; // where the target's text is in it
    QString after; // the field's text once the write has landed
    std::optional<QString> previousClipboard;
    std::optional<qint64> clipboardCount; // while the clipboard holds the text for a paste
    bool userCopied = false; // the user put something on the clipboard since the text went there
    QString pasteProblem; // why the paste could not be made, for a write through editable text that fails too

    Write() = default;
    Write(const Write&) = delete;
    Write& operator=(const Write&) = delete;
    // A write still waiting when its AX goes away (its steps are cancelled) ends with nothing written.
    ~Write() { finish(WriteResult::Copied); }

    void finish(WriteResult result)
    {
        if (auto d = std::exchange(done, {}))
            d(result);
    }
    // The field changed elsewhere (the user typing on another line, an application showing a change of its own
    // late) and still holds the target, a whole line where one was written over, at the same place: the write
    // goes on over the field as it is now.
    bool stillHoldsTarget(const QString& now)
    {
        WriteTarget here = target;
        here.range = range;
        if (locate(now, here) != std::optional<TextRange>(range))
            return false;
        before = now;
        after = now;
        after.replace(range.location, range.length, text);
        return true;
    }
    // The paste is in: the field holds the text in place of the target with everything before it as it was
    // and what followed it still at the end (the user may have typed on meanwhile).
    [[nodiscard]] bool showsPaste(const QString& now) const
    {
        if (now == after)
            return true;
        const QStringView replaced = QStringView(before).sliced(range.location, range.length);
        const QStringView suffix = QStringView(before).sliced(range.end());
        const QStringView landed = QStringView(after).first(range.location + text.size());
        return now.size() >= landed.size() + suffix.size() && now.startsWith(landed) && now.endsWith(suffix)
            && !QStringView(now).sliced(range.location).startsWith(replaced);
    }
};

AX::WriteTarget AX::target(const TextContext& context)
{
    return { context.element, context.pid, context.lineRange, context.line, true, false };
}

AX::WriteTarget AX::target(const Selection& selection)
{
    return { selection.element, selection.pid, selection.range.value_or(TextRange { -1, 0 }), selection.text, false,
        selection.viaCopy };
}

void AX::write(const WriteTarget& target, const QString& text, std::function<void(WriteResult)> done)
{
    auto w = std::make_shared<Write>();
    w->target = target;
    w->text = withoutStandIns(text);
    w->done = std::move(done);
    if (target.viaCopy || !target.element) {
        // Text read from PRIMARY came from an application that pastes PRIMARY with its middle button (in Xt
        // applications nothing else pastes): the text waits there as well as on the clipboard.
        if (target.viaCopy)
            m_pasteboard.setPrimaryString(w->text);
        copyInstead(w, AXTexts::writeUnverifiable());
        return;
    }
    const std::optional<TextState> before = m_backend.textState(target.element);
    if (!before) {
        copyInstead(w, AXTexts::writeUnreadable());
        return;
    }
    const std::optional<TextRange> range = locate(before->text, target);
    if (!range) {
        Log::info(AXTexts::writeTargetGone());
        w->finish(WriteResult::Gone);
        return;
    }
    w->before = before->text;
    w->range = *range;
    w->after = before->text;
    w->after.replace(range->location, range->length, w->text);
    if (w->after == w->before) {
        // The field already says it: writing again would only move the caret, pasting would double it.
        Log::info(AXTexts::writeIdentical());
        w->finish(WriteResult::Written);
        return;
    }
    // The application's own paste over the range first: its undo then takes the whole write back in one
    // step, where editable text's delete and insert are two steps (or, in some toolkits, none).
    pasteOver(std::move(w));
}

void AX::run(Task task)
{
    std::erase_if(m_tasks, [](const TaskHandle& t) { return t.isDone(); });
    m_tasks.push_back(brevanto::start(m_scheduler, std::move(task)));
}

void AX::pasteOver(std::shared_ptr<Write> w)
{
    // A paste lands wherever the keyboard focus is: only in the target field, over exactly its range. A field
    // inside the focused editor (its paragraph at the caret) has the focus too.
    const std::optional<RunningApp> front = m_workspace.frontmostApplication();
    const std::optional<AXElement> focused
        = front && front->pid == w->target.pid ? m_backend.focusedElement(w->target.pid) : std::nullopt;
    if (!focused || !holdsFocus(*focused, w->target.element)) {
        writeDirectly(std::move(w), AXTexts::writeNotFocused());
        return;
    }
    if (!m_backend.setSelectedRange(w->target.element, w->range)) {
        writeDirectly(std::move(w), AXTexts::writeSelectionUnverified());
        return;
    }
    const Duration deadline = m_scheduler.now() + kSelectionConfirmWait;
    if (selectionShows(w, deadline) == Check::Waiting)
        run(confirmSelection(std::move(w), deadline));
}

bool AX::holdsFocus(const AXElement& focused, const AXElement& field)
{
    if (sameElement(focused, field))
        return true;
    std::optional<TextState> state = m_backend.textState(focused);
    if (!state || !state->selectedRange)
        return false;
    Focused holder { {}, focused, {}, {} };
    const AXElement reading = m_readField;
    enterParagraphAtCaret(holder, *state);
    m_readField = reading;
    return sameElement(holder.element, field);
}

// Some applications apply a selection a moment after they accepted it: it is read back until it shows,
// and the paste goes over it then.
AX::Check AX::selectionShows(const std::shared_ptr<Write>& w, Duration deadline)
{
    const std::optional<TextState> now = m_backend.textState(w->target.element);
    if (now && now->text != w->before && !w->stillHoldsTarget(now->text)) {
        // The field changed over the target meanwhile: nothing more goes into it.
        copyInstead(w, AXTexts::writeUnexpected());
        return Check::Done;
    }
    if (now && now->selectedRange == w->range) {
        pasteSelected(w);
        return Check::Done;
    }
    if (m_scheduler.now() >= deadline) {
        writeDirectly(w, AXTexts::writeSelectionUnverified());
        return Check::Done;
    }
    return Check::Waiting;
}

Task AX::confirmSelection(std::shared_ptr<Write> w, Duration deadline)
{
    for (;;) {
        SleepFor poll = sleepFor(kPastePoll);
        co_await poll;
        if (selectionShows(w, deadline) == Check::Done)
            co_return;
    }
}

void AX::pasteSelected(std::shared_ptr<Write> w)
{
    w->previousClipboard = m_pasteboard.string();
    m_pasteboard.setString(w->text);
    w->clipboardCount = m_pasteboard.changeCount();
    sendCommand(Shortcut::Paste, w->clipboardCount, [this, w](bool sent) {
        if (!sent) {
            // No key went out, so nothing can land late: the user's clipboard comes back and the field's
            // editable text is tried.
            giveClipboardBack(*w);
            writeDirectly(w, AXTexts::pasteNotSent());
            return;
        }
        run(confirmPaste(w, m_scheduler.now() + kPasteConfirmWait));
    });
}

Task AX::confirmPaste(std::shared_ptr<Write> w, Duration deadline)
{
    // Once the key is out the paste may land at any moment, however late the application shows it: nothing
    // else is written, and a paste by hand is advised only while the field still reads as it was.
    for (;;) {
        SleepFor poll = sleepFor(kPastePoll);
        co_await poll;
        const std::optional<TextState> now = m_backend.textState(w->target.element);
        if (now && w->showsPaste(now->text)) {
            // The paste is in: the user's clipboard text comes back, unless something was copied since.
            if (w->previousClipboard && w->clipboardCount)
                run(restoreClipboard(*w->previousClipboard, *w->clipboardCount));
            w->finish(WriteResult::Written);
            co_return;
        }
        if (m_scheduler.now() < deadline)
            continue;
        if (now && now->text == w->before) {
            Log::info(AXTexts::pasteUnconfirmed());
            w->finish(WriteResult::Copied);
        } else {
            Log::info(AXTexts::pasteUnverified());
            w->finish(WriteResult::Unverified);
        }
        co_return;
    }
}

Task AX::restoreClipboard(QString previous, qint64 clipboardCount)
{
    SleepFor wait = sleepFor(kRestoreDelay);
    co_await wait;
    if (m_pasteboard.changeCount() == clipboardCount)
        m_pasteboard.setString(previous);
}

void AX::giveClipboardBack(Write& w)
{
    if (!w.clipboardCount)
        return;
    const bool untouched = m_pasteboard.changeCount() == *w.clipboardCount;
    if (untouched && w.previousClipboard)
        m_pasteboard.setString(*w.previousClipboard);
    w.userCopied = !untouched;
    w.clipboardCount.reset();
}

// The field's editable text, where the paste could not be made.
void AX::writeDirectly(std::shared_ptr<Write> w, const QString& pasteProblem)
{
    w->pasteProblem = pasteProblem;
    if (!m_backend.isWritable(w->target.element) || !m_backend.replaceText(w->target.element, w->range, w->text)) {
        copyInstead(w, pasteProblem);
        return;
    }
    confirmDirect(std::move(w));
}

// Some applications take an editable-text write, say it succeeded and change nothing (or change the
// field a moment later): the field is read back, once more after a short wait.
void AX::confirmDirect(std::shared_ptr<Write> w)
{
    const std::optional<TextState> now = m_backend.textState(w->target.element);
    if (now && now->text == w->after) {
        w->finish(WriteResult::Written);
        return;
    }
    run(confirmDirectLater(std::move(w)));
}

Task AX::confirmDirectLater(std::shared_ptr<Write> w)
{
    SleepFor settle = sleepFor(kDirectSettle);
    co_await settle;
    const std::optional<TextState> now = m_backend.textState(w->target.element);
    if (now && now->text == w->after) {
        w->finish(WriteResult::Written);
    } else if (now && now->text == w->before) {
        Log::info(AXTexts::directWriteIgnored());
        copyInstead(w, w->pasteProblem);
    } else {
        // The field changed, but not into what was written: nothing more goes into it.
        copyInstead(w, AXTexts::writeUnexpected());
    }
}

void AX::copyInstead(const std::shared_ptr<Write>& w, const QString& why)
{
    Log::info(why);
    // What the user copied since the text went to the clipboard stays there.
    if (!w->userCopied && m_pasteboard.string() != w->text)
        m_pasteboard.setString(w->text);
    w->finish(WriteResult::Copied);
}

void AX::sendCopyShortcut()
{
    sendCommand(Shortcut::Copy, std::nullopt, {});
}

bool AX::shortcutBlocked() const
{
    const Qt::KeyboardModifiers held = m_workspace.pressedModifiers()
        & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    return held != Qt::NoModifier || (m_hotKeyActive && m_hotKeyActive());
}

void AX::sendCommand(Shortcut shortcut, std::optional<qint64> clipboardCount, std::function<void(bool)> done)
{
    // Only what was just put on the clipboard is pasted: anything copied since is the user's.
    if (clipboardCount && m_pasteboard.changeCount() != *clipboardCount) {
        Log::info(AXTexts::clipboardChanged());
        if (done)
            done(false);
        return;
    }
    // A held Ctrl, Alt or Shift (or our own hot key) would turn Ctrl+V into another shortcut: wait until
    // the user lets go, polling on the scheduler, and give up after a while.
    if (!shortcutBlocked()) {
        const bool sent = shortcut == Shortcut::Paste ? m_keys.sendPaste() : m_keys.sendCopy();
        if (done)
            done(sent);
        return;
    }
    run(waitForRelease(shortcut, clipboardCount, m_scheduler.now() + kModifierWait, std::move(done)));
}

Task AX::waitForRelease(
    Shortcut shortcut, std::optional<qint64> clipboardCount, Duration deadline, std::function<void(bool)> done)
{
    for (;;) {
        SleepFor poll = sleepFor(kModifierPoll);
        co_await poll;
        if (!shortcutBlocked()) {
            sendCommand(shortcut, clipboardCount, std::move(done));
            co_return;
        }
        if (m_scheduler.now() >= deadline) {
            Log::info(AXTexts::shortcutDropped(), true);
            if (done)
                done(false);
            co_return;
        }
    }
}

} // namespace brevanto
