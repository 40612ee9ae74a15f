#include "pipeline/accessibility/ax.h"

#include "core/log.h"
#include "core/scheduler.h"
#include "pipeline/accessibility/axtexts.h"
#include "pipeline/accessibility/linetext.h"
#include "platform/workspace.h"
#include "settings/settings.h"

#include <QStringList>

#include <unistd.h>

#include <algorithm>
#include <memory>

namespace brevanto {

using namespace LineText;

namespace {

using namespace std::chrono_literals;

constexpr auto kMessagingTimeout = 300ms;
constexpr int kListAncestors = 6;
// Paragraphs nested in paragraphs (a list in a mail body) are entered this deep at most.
constexpr int kParagraphDepth = 8;
// A read answered from memory is checked after this long, events or not: by a probe of its field, and
// made afresh when the probe differs.
constexpr auto kSafetyNetRead = 1000ms;
// A probe, and the focused field a read found, answer for the reads of the tick that made them (the field's
// and the selection's).
constexpr auto kProbeShared = 100ms;
// A read of the caret's line asks for the text from this far before the caret (a line within the cut, and a
// little of what comes before it) to this far past it: what it costs does not grow with the document. A line
// that goes on past what was read is read further up to its end, in growing steps.
constexpr qsizetype kReadBefore = maxLineUnits + 200;
constexpr qsizetype kReadAfter = 200;
constexpr qsizetype kReadFurther = 2000;
constexpr qsizetype kReadFurtherAtMost = 64 * 1024;
// Of a line read further that is longer than the cut, this much of its end is kept (the cut looks a little
// before where it falls).
constexpr qsizetype kKeptOfLongLine = maxLineUnits + 200;
// A selection that runs over more objects than this (paragraphs, links) is not read: reading each costs a few
// calls into its application.
constexpr int kSelectionObjects = 64;
constexpr QChar kObjectCharacter { 0xFFFC };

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
    Scheduler& scheduler, const Settings& settings, Hooks hooks)
    : m_backend(backend)
    , m_workspace(workspace)
    , m_scheduler(scheduler)
    , m_settings(settings)
    , m_isAppEnabled(std::move(hooks.isAppEnabled))
    , m_trustPrompt(std::move(hooks.trustPrompt))
    , m_anchors(backend, workspace)
    , m_writer(
          backend, workspace, pasteboard, keys, scheduler,
          [this](const AXElement& focused, const AXElement& field) { return holdsFocus(focused, field); },
          std::move(hooks.hotKeyActive), std::move(hooks.readPrimary))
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
        m_onFieldEvent(event);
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
    Front readFront = front;
    readFront.sharesField = read == Read::IfChanged;
    fresh.value = (this->*reader)(readFront);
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
    // The reads of one tick (the selection's, the field's) look for the focused field once, while its
    // application, which reports its changes, sent no event.
    const AppEvents events = m_events.value(front.app.pid);
    if (front.sharesField && m_foundField && m_foundField->value.app.pid == front.app.pid && events.sendsText
        && m_foundField->events == events.count && m_scheduler.now() - m_foundField->at < kProbeShared) {
        m_readField = m_foundField->value.element;
        return m_foundField->value;
    }
    m_foundField.reset();
    std::optional<Focused> found = findFocusedField(front);
    if (found && front.sharesField)
        m_foundField = FoundField { *found, events.count, m_scheduler.now() };
    return found;
}

std::optional<AX::Focused> AX::findFocusedField(const Front& front)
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
    std::optional<TextState> state = m_backend.textNearCaret(focused->element, kReadBefore, kReadAfter);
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
    const CaretLine around = caretLine(focused->element, *state);
    const QString& text = state->text;

    TextRange range = trimmed({ around.start, around.end - around.start }, text);
    // A line whose start lies before what was read is longer than the cut.
    const bool cut = !around.startRead || range.length > maxLineUnits;
    if (range.length > maxLineUnits) {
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
    context.length = state->length;
    context.line = text.mid(range.location, range.length);
    context.lineRange = state->positionsOf(range);
    context.linesBefore = lineBreaks(QStringView(text).first(around.start));
    context.cut = cut;
    context.caret = std::clamp<qsizetype>(state->selectedRange->end(), 0, state->length);
    // Some applications keep their text's geometry only once it is asked for, and answer the first questions
    // with empty rectangles: a field read for the first time is asked for one character's, so that the card
    // placed when the user pauses finds it there.
    if (state->length > 0 && !sameElement(m_geometryAsked, focused->element)) {
        m_geometryAsked = focused->element;
        (void)m_backend.characterBounds(focused->element, { std::min(context.lineRange.location, state->length - 1) });
    }
    return context;
}

AX::CaretLine AX::caretLine(const AXElement& element, TextState& state)
{
    const qsizetype caretAt = state.selectedRange->end();
    CaretLine line;
    line.start = line.end = state.indexAt(caretAt).value_or(caretAt < state.start ? 0 : state.text.size());
    while (line.start > 0 && !isNewline(state.text.at(line.start - 1)))
        --line.start;
    line.startRead = line.start > 0 || state.start == 0;
    qsizetype step = kReadFurther;
    for (;;) {
        while (line.end < state.text.size() && !isNewline(state.text.at(line.end)))
            ++line.end;
        if (line.end < state.text.size() || state.reachesEnd())
            return line;
        const qsizetype from = state.end();
        const std::optional<TextState> more = m_backend.textBetween(element, { from, step });
        if (!more || more->text.isEmpty() || more->start != from)
            return line;
        if (more->countsCharacters != state.countsCharacters) {
            // Only a text with a character beyond the Basic Multilingual Plane tells how positions count.
            if (std::any_of(state.text.cbegin(), state.text.cend(), [](QChar c) { return c.isSurrogate(); }))
                return line;
            state.countsCharacters = more->countsCharacters;
        }
        step = std::min(step * 2, kReadFurtherAtMost);
        state.text += more->text;
        state.length = more->length;
        // Of a line longer than the cut only its end is used: what lies before that is let go as the line is
        // read on.
        qsizetype drop = line.end - kKeptOfLongLine;
        if (drop - line.start <= kReadFurtherAtMost)
            continue;
        if (state.text.at(drop).isLowSurrogate() && state.text.at(drop - 1).isHighSurrogate())
            --drop;
        state.start = state.positionAt(drop);
        state.text.remove(0, drop);
        line.start = 0;
        line.end -= drop;
        line.startRead = false;
    }
}

// Rich-text editors (a mail composer's body, an editable block of a web page) may keep each paragraph as an
// object of its own, which their text shows as one object character: a caret's line made only of those is
// the editor's, and the line the user types on is in the paragraph at the caret (nested ones included).
void AX::enterParagraphAtCaret(Focused& focused, TextState& state)
{
    for (int depth = 0; depth < kParagraphDepth; ++depth) {
        const QString& text = state.text;
        const qsizetype caretAt = state.selectedRange->end();
        const qsizetype caret = state.indexAt(caretAt).value_or(caretAt < state.start ? 0 : text.size());
        const TextRange line = lineAround(text, caret);
        const QStringView chars = QStringView(text).mid(line.location, line.length);
        if (chars.isEmpty() || !std::all_of(chars.begin(), chars.end(), [](QChar c) { return c.unicode() == 0xFFFC; }))
            return;
        // A caret at the line's end stands after the last paragraph's character.
        const std::optional<AXElement> inner
            = m_backend.embeddedObject(focused.element, state.positionAt(caret < line.end() ? caret : caret - 1));
        if (!inner || !*inner)
            return;
        std::optional<TextState> innerState = m_backend.textNearCaret(*inner, kReadBefore, kReadAfter);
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
    if (!text)
        return std::nullopt;
    // A rich-text editor that keeps its paragraphs as objects (a web page's editable block, a mail body)
    // selects within them: its own selection is only their object characters.
    std::optional<SelectedInObjects> selected = SelectedInObjects { focused->element, *text, std::nullopt, false };
    if (text->contains(kObjectCharacter)) {
        int objectsLeft = kSelectionObjects;
        selected = selectedInObjects(focused->element, *text, 0, objectsLeft);
    }
    if (!selected || isAllBlank(selected->text))
        return std::nullopt;
    Selection selection;
    selection.element = selected->element;
    selection.pid = focused->app.pid;
    selection.bundleID = focused->bundleID;
    selection.text = selected->text;
    selection.range = selected->range ? selected->range : m_backend.selectedRange(selected->element);
    // Text selected over several paragraphs cannot be written back as one range of one field: it is copied.
    selection.isEditable = !selected->spansObjects && m_backend.isWritable(selected->element);
    return selection;
}

// Each object character of the selected text stands for an object that holds its own part of the selection:
// a paragraph (the text then is nothing but object characters, one per paragraph, and the parts are lines)
// or something within a line (a link). The one object that holds the whole selection is where it is.
std::optional<AX::SelectedInObjects> AX::selectedInObjects(
    const AXElement& element, const QString& selected, int depth, int& objectsLeft)
{
    SelectedInObjects out { element, selected, m_backend.selectedRange(element), false };
    if (depth >= kParagraphDepth || !selected.contains(kObjectCharacter) || !out.range)
        return out;
    // The positions of the object characters: the selected text does not tell them where positions count
    // characters.
    const std::optional<TextState> state = m_backend.textBetween(element, *out.range);
    if (!state || state->start != out.range->location)
        return out;
    const QString& text = state->text;
    const bool paragraphs = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == kObjectCharacter; });
    QStringList lines;
    QString inLine;
    bool entered = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != kObjectCharacter) {
            inLine += text.at(i);
            continue;
        }
        if (--objectsLeft < 0)
            return std::nullopt;
        const std::optional<AXElement> object = m_backend.embeddedObject(element, state->positionAt(i));
        entered = entered || (object && *object);
        const std::optional<QString> part
            = object && *object ? m_backend.selectedText(*object) : std::optional<QString>();
        std::optional<SelectedInObjects> inner;
        if (part)
            inner = selectedInObjects(*object, *part, depth + 1, objectsLeft);
        if (objectsLeft < 0)
            return std::nullopt;
        if (paragraphs && text.size() == 1 && inner)
            return inner;
        const QString innerText = inner ? inner->text : QString();
        if (paragraphs)
            lines << innerText;
        else
            inLine += innerText;
    }
    // A field whose object characters stand for nothing it can tell (a picture in a plain text view) keeps
    // its selection as it is.
    if (!entered)
        return out;
    out.text = paragraphs ? lines.join(u'\n') : inLine;
    out.spansObjects = true;
    return out;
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
    if (m_backend.textNearCaret(focused->element, 0, 0) || m_backend.selectedText(focused->element))
        return std::nullopt;
    return OpaqueTarget { focused->element, focused->app.pid, focused->bundleID,
        m_anchors.frameOnScreen(focused->app.pid, focused->bundleID, focused->element) };
}

// ---- anchors --------------------------------------------------------------------------------------

std::optional<QRect> AX::anchorRect(const TextContext& context)
{
    return m_anchors.anchorRect(context);
}

QRect AX::anchorRect(const Selection& selection, const std::optional<QRect>& mouseAnchor)
{
    return m_anchors.anchorRect(selection, mouseAnchor);
}

// ---- writing back ---------------------------------------------------------------------------------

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
    m_writer.write(target, text, std::move(done));
}

void AX::sendCopyShortcut()
{
    m_writer.sendCopyShortcut();
}

bool AX::holdsFocus(const AXElement& focused, const AXElement& field)
{
    if (sameElement(focused, field))
        return true;
    std::optional<TextState> state = m_backend.textNearCaret(focused, kReadBefore, kReadAfter);
    if (!state || !state->selectedRange)
        return false;
    Focused holder { {}, focused, {}, {} };
    const AXElement reading = m_readField;
    enterParagraphAtCaret(holder, *state);
    m_readField = reading;
    return sameElement(holder.element, field);
}

} // namespace brevanto
