#include "pipeline/accessibility/axwriter.h"

#include "core/log.h"
#include "pipeline/accessibility/axtexts.h"
#include "pipeline/accessibility/linetext.h"
#include "pipeline/accessibility/textcontext.h"
#include "platform/keysynth.h"
#include "platform/workspace.h"

#include <algorithm>
#include <memory>

namespace brevanto {

namespace {

using namespace std::chrono_literals;

constexpr auto kRestoreDelay = 600ms;
// At the end, a paste whose key went out gets this long to ask for its text before the user's clipboard comes
// back (it asks within milliseconds; an application that never does is not waited for past this).
constexpr auto kDeliveryWaitAtEnd = 1000ms;
// A shortcut waits this long at most for the user to let go of the modifiers.
constexpr auto kModifierWait = 2000ms;
constexpr auto kModifierPoll = 25ms;
// A direct write is read back at once and once more after this wait.
constexpr auto kDirectSettle = 150ms;
// A paste is read back every so often until it shows, at most this long (a busy application may show it
// seconds late).
constexpr auto kPastePoll = 50ms;
constexpr auto kPasteConfirmWait = 5000ms;
// A selection is read back until it shows, at most this long (a busy browser may apply it a second late).
// While the application is left alone after it stopped answering, reads of it say nothing: the wait then
// goes on as long as a paste's would.
constexpr auto kSelectionConfirmWait = 1500ms;

// Where the expected text is now in a field's whole text (UTF-16 units of text): at `at`, the place it was read
// at, else its one occurrence. A line must still be a whole line (nothing typed onto it meanwhile).
std::optional<TextRange> locate(
    const QString& text, const QString& expected, bool wholeLine, const std::optional<TextRange>& at)
{
    const auto fits = [&](TextRange r) {
        if (r.location < 0 || r.end() > text.size() || QStringView(text).mid(r.location, r.length) != expected)
            return false;
        if (!wholeLine)
            return true;
        qsizetype start = r.location;
        while (start > 0 && !LineText::isNewline(text.at(start - 1)))
            --start;
        qsizetype end = r.end();
        while (end < text.size() && !LineText::isNewline(text.at(end)))
            ++end;
        const TextRange line = LineText::trimmed({ start, end - start }, text);
        // A line longer than the cut was read as its end.
        return line == r || (line.length > LineText::maxLineUnits && line.end() == r.end());
    };
    if (expected.isEmpty())
        return std::nullopt;
    if (at && fits(*at))
        return at;
    const qsizetype first = text.indexOf(expected);
    if (first < 0 || text.indexOf(expected, first + 1) >= 0)
        return std::nullopt;
    const TextRange found { first, expected.size() };
    return fits(found) ? std::optional<TextRange>(found) : std::nullopt;
}

} // namespace

struct AXWriter::Restore {
    ClipboardContents previous;
    qint64 clipboardCount = 0; // the clipboard's count while it holds the pasted text
};

struct AXWriter::Write {
    Target target;
    QString text;
    std::function<void(Result)> done;
    QString before; // the field's text when the write began
    TextRange range; // where the target's text is in it (UTF-16 units)
    TextRange at; // the same range as positions in the field
    QString after; // the field's text once the write has landed
    std::optional<ClipboardContents> previousClipboard; // the user's, while the text is there for a paste
    std::optional<qint64> clipboardCount; // while the clipboard holds the text for a paste
    std::optional<qint64> deliveriesAtKey; // once the paste key went out: what the application had been given
    bool holdsPrimaryPaste = false; // the application's request for the text of a paste over PRIMARY waits
    bool userCopied = false; // the user put something on the clipboard since the text went there
    QString pasteProblem; // why the paste could not be made, for a write through editable text that fails too

    Write() = default;
    Write(const Write&) = delete;
    Write& operator=(const Write&) = delete;
    // A write still waiting when its AX goes away (its steps are cancelled) ends with nothing written.
    ~Write() { finish(Result::Copied); }

    [[nodiscard]] bool inFlight() const { return bool(done); }
    void finish(Result result)
    {
        if (auto d = std::exchange(done, {}))
            d(result);
    }
    // The target's text in the field as it is now, where it was last found or else its one occurrence, a whole
    // line where one is written over: the write goes over it there. False when it is no longer there.
    bool find(const TextState& now, std::optional<TextRange> near)
    {
        const std::optional<TextRange> found = locate(now.text, target.expected, target.wholeLine, near);
        if (!found)
            return false;
        range = *found;
        noteField(now);
        return true;
    }
    // The field changed elsewhere (the user typing on another line, an application showing a change of its own
    // late) and still holds the target, a whole line where one was written over, at the same place: the write
    // goes on over the field as it is now.
    bool stillHoldsTarget(const TextState& now)
    {
        if (locate(now.text, target.expected, target.wholeLine, range) != std::optional<TextRange>(range))
            return false;
        noteField(now);
        return true;
    }
    void noteField(const TextState& now)
    {
        before = now.text;
        at = now.positionsOf(range);
        after = now.text;
        after.replace(range.location, range.length, text);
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

AXWriter::AXWriter(AccessibilityBackend& backend, Workspace& workspace, Pasteboard& pasteboard, KeySynthesizer& keys,
    Scheduler& scheduler, HoldsFocus holdsFocus, std::function<bool()> hotKeyActive, PrimaryReader readPrimary)
    : m_backend(backend)
    , m_workspace(workspace)
    , m_pasteboard(pasteboard)
    , m_keys(keys)
    , m_scheduler(scheduler)
    , m_holdsFocus(std::move(holdsFocus))
    , m_hotKeyActive(std::move(hotKeyActive))
    , m_readPrimary(std::move(readPrimary))
{ }

AXWriter::~AXWriter()
{
    // A paste that showed gives the user's clipboard back before we go (a quit right after a write).
    for (const std::shared_ptr<Restore>& waiting : std::exchange(m_restores, {})) {
        if (restore(*waiting))
            Log::info(AXTexts::clipboardBackAtQuit());
    }
    // So does a write still going on that holds the clipboard, whatever step it is at: what the desktop keeps
    // of the clipboard once we are gone is the user's, never the text of a paste.
    for (const std::weak_ptr<Write>& going : std::exchange(m_writes, {})) {
        if (const std::shared_ptr<Write> w = going.lock(); w && w->inFlight())
            giveClipboardBackAtEnd(*w);
    }
    // Writes in flight end with their owner: each waiting step unwinds, and its write ends as Copied.
    for (TaskHandle& task : m_tasks)
        task.cancel();
}

void AXWriter::write(const Target& target, const QString& text, std::function<void(Result)> done)
{
    auto w = std::make_shared<Write>();
    w->target = target;
    w->text = LineText::withoutStandIns(text);
    w->done = std::move(done);
    std::erase_if(m_writes, [](const std::weak_ptr<Write>& going) { return going.expired(); });
    m_writes.push_back(w);
    if (target.viaCopy) {
        pasteOverPrimary(std::move(w));
        return;
    }
    if (!target.element) {
        copyInstead(w, AXTexts::writeUnverifiable());
        return;
    }
    const std::optional<TextState> before = m_backend.textState(target.element);
    if (!before) {
        copyInstead(w, AXTexts::writeUnreadable());
        return;
    }
    if (!w->find(*before, before->unitsOf(target.range))) {
        Log::info(AXTexts::writeTargetGone());
        w->finish(Result::Gone);
        return;
    }
    if (w->after == w->before) {
        // The field already says it: writing again would only move the caret, pasting would double it.
        Log::info(AXTexts::writeIdentical());
        w->finish(Result::Written);
        return;
    }
    // The application's own paste over the range first: its undo then takes the whole write back in one
    // step, where editable text's delete and insert are two steps (or, in some toolkits, none). A paste lands
    // wherever the keyboard focus is: without the focus in the target field, editable text is all there is.
    if (!focusIsOn(*w)) {
        writeDirectly(std::move(w), AXTexts::writeNotFocused());
        return;
    }
    run(pasteOver(std::move(w)));
}

void AXWriter::run(Task task)
{
    std::erase_if(m_tasks, [](const TaskHandle& t) { return t.isDone(); });
    m_tasks.push_back(brevanto::start(m_scheduler, std::move(task)));
}

// The target field, or the paragraph at its caret, holds the keyboard focus in the application in front.
bool AXWriter::focusIsOn(const Write& w) const
{
    const std::optional<RunningApp> front = m_workspace.frontmostApplication();
    const std::optional<AXElement> focused
        = front && front->pid == w.target.pid ? m_backend.focusedElement(w.target.pid) : std::nullopt;
    return focused && m_holdsFocus(*focused, w.target.element);
}

Task AXWriter::pasteOver(std::shared_ptr<Write> w)
{
    // The user's clipboard is read before anything is selected: its owner may take its time, and a line left
    // selected meanwhile would go with the next key the user types.
    auto users = awaitCallback<ClipboardContents>(
        [this](std::function<void(ClipboardContents)> done) { readUsersClipboard(std::move(done)); });
    w->previousClipboard = co_await users;
    // The field as it is now: a line the user changed while the clipboard was read is left as they typed it,
    // and a focus gone elsewhere takes no paste. An application left alone after a slow answer says nothing
    // now: its selection is read back before the paste all the same.
    const quint64 refused = m_backend.refusedCalls();
    const std::optional<TextState> now = m_backend.textState(w->target.element);
    if (now && now->text != w->before && !w->find(*now, w->range)) {
        Log::info(AXTexts::writeTargetGone());
        w->finish(Result::Gone);
        co_return;
    }
    if (!focusIsOn(*w) && m_backend.refusedCalls() == refused) {
        writeDirectly(std::move(w), AXTexts::writeNotFocused());
        co_return;
    }
    // A selection that already is the range is left as it is (a GTK 4 text view collapses a selection set
    // again over itself).
    const bool selected = now && now->selectedRange == w->at;
    if (!selected && !m_backend.setSelectedRange(w->target.element, w->at)) {
        writeDirectly(std::move(w), AXTexts::writeSelectionUnverified());
        co_return;
    }
    const Duration askedAt = m_scheduler.now();
    while (selectionShows(w, askedAt) == Check::Waiting) {
        SleepFor poll = sleepFor(kPastePoll);
        co_await poll;
    }
}

// Some applications apply a selection a moment after they accepted it: it is read back until it shows,
// and the paste goes over it then.
AXWriter::Check AXWriter::selectionShows(const std::shared_ptr<Write>& w, Duration askedAt)
{
    const quint64 refused = m_backend.refusedCalls();
    const std::optional<TextState> now = m_backend.textState(w->target.element);
    const bool resting = !now && m_backend.refusedCalls() != refused;
    if (now && now->text != w->before && !w->stillHoldsTarget(*now)) {
        // The field changed over the target meanwhile: nothing more goes into it.
        copyInstead(w, AXTexts::writeUnexpected());
        return Check::Done;
    }
    if (now && now->selectedRange == w->at) {
        pasteSelected(w);
        return Check::Done;
    }
    if (m_scheduler.now() >= askedAt + (resting ? kPasteConfirmWait : kSelectionConfirmWait)) {
        writeDirectly(w, AXTexts::writeSelectionUnverified());
        return Check::Done;
    }
    return Check::Waiting;
}

// The clipboard is taken for the paste's text; an earlier paste's text still there is taken over with the
// user's clipboard that was to come back after it.
void AXWriter::takeClipboard(Write& w)
{
    std::erase_if(
        m_restores, [&](const std::shared_ptr<Restore>& r) { return r->clipboardCount == m_pasteboard.changeCount(); });
    m_pasteboard.setString(w.text);
    w.clipboardCount = m_pasteboard.changeCount();
}

void AXWriter::pasteSelected(std::shared_ptr<Write> w)
{
    takeClipboard(*w);
    sendCommand(Shortcut::Paste, w, [this, w](bool sent) {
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

Task AXWriter::confirmPaste(std::shared_ptr<Write> w, Duration deadline)
{
    // Once the key is out the paste may land at any moment, however late the application shows it: nothing
    // else is written, and a paste by hand is advised only while the field still reads as it was.
    for (;;) {
        SleepFor poll = sleepFor(kPastePoll);
        co_await poll;
        const std::optional<TextState> now = m_backend.textState(w->target.element);
        if (now && w->showsPaste(now->text)) {
            Log::info(AXTexts::pasteLanded());
            // The paste is in: the user's clipboard comes back, unless something was copied since.
            restoreLater(*w);
            w->finish(Result::Written);
            co_return;
        }
        if (m_scheduler.now() < deadline)
            continue;
        if (now && now->text == w->before) {
            Log::info(AXTexts::pasteUnconfirmed());
            w->finish(Result::Copied);
        } else {
            Log::info(AXTexts::pasteUnverified());
            w->finish(Result::Unverified);
        }
        co_return;
    }
}

void AXWriter::readUsersClipboard(std::function<void(ClipboardContents)> done, int reads)
{
    // The clipboard still holds an earlier paste's text, before its own return: what comes back after this
    // paste is what the user had before that one (which comes back in its own time, should this write end
    // before it takes the clipboard).
    const auto earlier = std::find_if(m_restores.begin(), m_restores.end(),
        [&](const std::shared_ptr<Restore>& r) { return r->clipboardCount == m_pasteboard.changeCount(); });
    if (earlier != m_restores.end()) {
        done((*earlier)->previous);
        return;
    }
    // What was copied while the clipboard was read is read in turn.
    const qint64 count = m_pasteboard.changeCount();
    m_pasteboard.readContents(m_lifetime.guarded([this, count, reads, done](ClipboardContents read) {
        if (m_pasteboard.changeCount() != count && reads > 1)
            readUsersClipboard(done, reads - 1);
        else
            done(std::move(read));
    }));
}

void AXWriter::restoreLater(Write& w)
{
    if (!w.previousClipboard || !w.clipboardCount)
        return;
    ClipboardContents previous = std::move(*w.previousClipboard);
    const qint64 clipboardCount = *w.clipboardCount;
    w.previousClipboard.reset();
    w.clipboardCount.reset();
    if (previous.isEmpty()) {
        // Nothing was on the clipboard (or nothing of it could be read): the pasted text stays there.
        Log::info(AXTexts::clipboardHeldNothing());
        return;
    }
    auto waiting = std::make_shared<Restore>(Restore { std::move(previous), clipboardCount });
    m_restores.push_back(waiting);
    run(restoreAfterDelay(std::move(waiting)));
}

Task AXWriter::restoreAfterDelay(std::shared_ptr<Restore> waiting)
{
    SleepFor wait = sleepFor(kRestoreDelay);
    co_await wait;
    // A later paste took it over meanwhile.
    const auto it = std::find(m_restores.begin(), m_restores.end(), waiting);
    if (it == m_restores.end())
        co_return;
    m_restores.erase(it);
    restore(*waiting);
}

bool AXWriter::restore(const Restore& waiting)
{
    if (m_pasteboard.changeCount() != waiting.clipboardCount)
        return false;
    m_pasteboard.setContents(waiting.previous);
    return true;
}

void AXWriter::giveClipboardBack(Write& w)
{
    if (!w.clipboardCount)
        return;
    const bool untouched = m_pasteboard.changeCount() == *w.clipboardCount;
    if (untouched && w.previousClipboard && !w.previousClipboard->isEmpty())
        m_pasteboard.setContents(*w.previousClipboard);
    w.userCopied = !untouched;
    w.clipboardCount.reset();
}

void AXWriter::giveClipboardBackAtEnd(Write& w)
{
    if (w.holdsPrimaryPaste) {
        // A paste asked for meanwhile is answered: nothing was taken out of its selection yet.
        m_pasteboard.endHold();
        w.holdsPrimaryPaste = false;
    }
    if (!w.previousClipboard || !w.clipboardCount || m_pasteboard.changeCount() != *w.clipboardCount)
        return;
    // The key is out: the application gets its text before the user's clipboard takes its place.
    if (w.deliveriesAtKey)
        m_pasteboard.awaitDelivery(w.target.pid, *w.deliveriesAtKey, kDeliveryWaitAtEnd);
    if (!w.previousClipboard->isEmpty()) {
        m_pasteboard.setContents(*w.previousClipboard);
        Log::info(AXTexts::clipboardBackAtQuit());
    }
    w.clipboardCount.reset();
}

// The field's editable text, where the paste could not be made.
void AXWriter::writeDirectly(std::shared_ptr<Write> w, const QString& pasteProblem)
{
    w->pasteProblem = pasteProblem;
    if (!m_backend.isWritable(w->target.element) || !m_backend.replaceText(w->target.element, w->at, w->text)) {
        copyInstead(w, pasteProblem);
        return;
    }
    confirmDirect(std::move(w));
}

// Some applications take an editable-text write, say it succeeded and change nothing (or change the
// field a moment later): the field is read back, once more after a short wait.
void AXWriter::confirmDirect(std::shared_ptr<Write> w)
{
    const std::optional<TextState> now = m_backend.textState(w->target.element);
    if (now && now->text == w->after) {
        w->finish(Result::Written);
        return;
    }
    run(confirmDirectLater(std::move(w)));
}

Task AXWriter::confirmDirectLater(std::shared_ptr<Write> w)
{
    SleepFor settle = sleepFor(kDirectSettle);
    co_await settle;
    const std::optional<TextState> now = m_backend.textState(w->target.element);
    if (now && now->text == w->after) {
        w->finish(Result::Written);
    } else if (now && now->text == w->before) {
        Log::info(AXTexts::directWriteIgnored());
        copyInstead(w, w->pasteProblem);
    } else {
        // The field changed, but not into what was written: nothing more goes into it.
        copyInstead(w, AXTexts::writeUnexpected());
    }
}

void AXWriter::copyInstead(const std::shared_ptr<Write>& w, const QString& why)
{
    Log::info(why);
    // What the user copied since the text went to the clipboard stays there; the text still there stays as it is.
    const bool holdsText = w->clipboardCount && m_pasteboard.changeCount() == *w->clipboardCount;
    if (!w->userCopied && !holdsText)
        m_pasteboard.setString(w->text);
    w->finish(Result::Copied);
}

void AXWriter::pasteOverPrimary(std::shared_ptr<Write> w)
{
    // Text read from PRIMARY came from an application whose field accessibility cannot read: its own paste key
    // goes over its selection, which stands for the field. Without an element, its toolkit tells how it pastes.
    const SelectionPaste how = w->target.element ? SelectionPaste::PasteKey : m_workspace.selectionPaste(w->target.pid);
    if (how == SelectionPaste::MiddleButtonOnly || !m_readPrimary) {
        copyToPrimaryInstead(w, AXTexts::writeUnverifiable());
        return;
    }
    const std::optional<RunningApp> front = m_workspace.frontmostApplication();
    if (!front || front->pid != w->target.pid) {
        copyToPrimaryInstead(w, AXTexts::writeNotFocused());
        return;
    }
    run(pasteOverPrimaryChecked(std::move(w), how));
}

Task AXWriter::pasteOverPrimaryChecked(std::shared_ptr<Write> w, SelectionPaste how)
{
    // The keys go only over the same selection: with none, a paste would land at the caret, and Delete would
    // take a character.
    auto before = awaitCallback<std::optional<QString>>(m_readPrimary);
    const std::optional<QString> selected = co_await before;
    if (selected != w->target.expected) {
        Log::info(AXTexts::primarySelectionGone());
        w->finish(Result::Gone);
        co_return;
    }
    auto users = awaitCallback<ClipboardContents>(
        [this](std::function<void(ClipboardContents)> done) { readUsersClipboard(std::move(done)); });
    w->previousClipboard = co_await users;
    // The clipboard's owner may have taken its time: the selection is looked at again.
    auto still = awaitCallback<std::optional<QString>>(m_readPrimary);
    const std::optional<QString> selectedStill = co_await still;
    if (selectedStill != w->target.expected) {
        Log::info(AXTexts::primarySelectionGone());
        w->finish(Result::Gone);
        co_return;
    }
    const std::optional<RunningApp> front = m_workspace.frontmostApplication();
    if (!front || front->pid != w->target.pid) {
        copyToPrimaryInstead(w, AXTexts::writeNotFocused());
        co_return;
    }
    takeClipboard(*w);
    // Nothing is taken out of the selection before the application asks for the text: its paste key may paste
    // nothing (bound to something else, a keyboard layout without V). Its request waits unanswered meanwhile,
    // so that Tk, whose paste goes beside its selection, has the selection deleted while it waits and takes
    // the text in where the selection was.
    enum class Paste { NotSent, NotAsked, Asked };
    auto asked = awaitCallback<Paste>([this, w](std::function<void(Paste)> done) {
        w->holdsPrimaryPaste = true;
        m_pasteboard.holdNextRequest(w->target.pid, [done] { done(Paste::Asked); });
        sendCommand(Shortcut::Paste, w, [this, done](bool sent) {
            if (!sent)
                done(Paste::NotSent);
            else
                m_scheduler.after(kPasteConfirmWait, [done] { done(Paste::NotAsked); });
        });
    });
    const Paste paste = co_await asked;
    if (paste == Paste::Asked && how == SelectionPaste::DeleteThenPasteKey && !m_keys.sendDelete())
        Log::info(AXTexts::deleteNotSent());
    m_pasteboard.endHold();
    w->holdsPrimaryPaste = false;
    if (paste == Paste::NotSent) {
        giveClipboardBack(*w);
        copyToPrimaryInstead(w, AXTexts::pasteNotSent());
        co_return;
    }
    if (paste == Paste::NotAsked) {
        // The selection stays as it was (PRIMARY too, which is the selection), the text on the clipboard.
        copyInstead(w, AXTexts::primaryPasteNotAsked());
        co_return;
    }
    // The paste took the selection's place once PRIMARY no longer holds it.
    const Duration deadline = m_scheduler.now() + kPasteConfirmWait;
    for (;;) {
        SleepFor poll = sleepFor(kPastePoll);
        co_await poll;
        auto after = awaitCallback<std::optional<QString>>(m_readPrimary);
        const std::optional<QString> now = co_await after;
        if (now != w->target.expected) {
            restoreLater(*w);
            w->finish(Result::Written);
            co_return;
        }
        if (m_scheduler.now() >= deadline) {
            copyToPrimaryInstead(w, AXTexts::primaryPasteUnconfirmed());
            co_return;
        }
    }
}

void AXWriter::copyToPrimaryInstead(const std::shared_ptr<Write>& w, const QString& why)
{
    m_pasteboard.setPrimaryString(w->text);
    copyInstead(w, why);
}

void AXWriter::sendCopyShortcut()
{
    sendCommand(Shortcut::Copy, nullptr, {});
}

bool AXWriter::shortcutBlocked() const
{
    const Qt::KeyboardModifiers held = m_workspace.pressedModifiers()
        & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    return held != Qt::NoModifier || (m_hotKeyActive && m_hotKeyActive());
}

void AXWriter::sendCommand(Shortcut shortcut, std::shared_ptr<Write> w, std::function<void(bool)> done)
{
    // Only what was just put on the clipboard is pasted: anything copied since is the user's.
    if (w && w->clipboardCount && m_pasteboard.changeCount() != *w->clipboardCount) {
        Log::info(AXTexts::clipboardChanged());
        if (done)
            done(false);
        return;
    }
    // A held Ctrl, Alt or Shift (or our own hot key) would turn Ctrl+V into another shortcut: wait until
    // the user lets go, polling on the scheduler, and give up after a while.
    if (!shortcutBlocked()) {
        bool sent = false;
        switch (shortcut) {
        case Shortcut::Paste:
            if (w)
                w->deliveriesAtKey = m_pasteboard.deliveries(w->target.pid);
            sent = m_keys.sendPaste();
            break;
        case Shortcut::Copy:
            sent = m_keys.sendCopy();
            break;
        }
        if (done)
            done(sent);
        return;
    }
    run(waitForRelease(shortcut, std::move(w), m_scheduler.now() + kModifierWait, std::move(done)));
}

Task AXWriter::waitForRelease(
    Shortcut shortcut, std::shared_ptr<Write> w, Duration deadline, std::function<void(bool)> done)
{
    for (;;) {
        SleepFor poll = sleepFor(kModifierPoll);
        co_await poll;
        if (!shortcutBlocked()) {
            sendCommand(shortcut, std::move(w), std::move(done));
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
