#include "pipeline/typing/typingloop.h"

#include "core/log.h"
#include "core/text.h"
#include "hotkeys/hotkey.h"
#include "pipeline/selection/selectionwatcher.h"
#include "pipeline/translation/languages.h"
#include "pipeline/typing/rewriteflow.h"
#include "pipeline/typing/selectionbar.h"
#include "pipeline/typing/translationcards.h"
#include "pipeline/typing/typingcontroller.h"
#include "pipeline/typing/typingtexts.h"
#include "platform/eventmonitor.h"
#include "platform/workspace.h"
#include "settings/settings.h"

namespace brevanto {

namespace {
constexpr Duration kSilentBrowserHide { 8000 };
// A browser tells its advice once it has shown nothing to read for this long. A tick can read the application
// just switched to before the switch is announced, and the switch's reset hides whatever is on screen: a
// card shown at the first sighting would be gone at once, and never come back.
constexpr Duration kSilentBrowserWait { 1000 };
constexpr Duration kCopiedHide { 1500 };

QString notTranslatedReason(const TranslationOutcome& outcome)
{
    if (outcome.kind == TranslationOutcome::Kind::SameLanguage)
        return QStringLiteral("already in the target language");
    return TranslationCards::reason(outcome);
}
} // namespace

TypingLoop::TypingLoop(TypingServices& services, TranslationCards& cards, SelectionBar& bar, RewriteFlow& rewrite,
    TypingController& controller)
    : m_services(services)
    , m_cards(cards)
    , m_bar(bar)
    , m_rewrite(rewrite)
    , m_controller(controller)
    , m_context(std::make_unique<QObject>())
{ }

TypingLoop::~TypingLoop()
{
    if (m_timer)
        m_services.scheduler.cancel(m_timer);
    cancelPending();
}

void TypingLoop::start()
{
    if (m_started)
        return;
    m_started = true;
    m_services.ax.configureTimeouts();
    m_services.copySelection.start();
    pollOnTickGrid();
    // A change in the field being followed is seen at once, not on the next tick; applications that send
    // no events are still followed by the timer.
    m_services.ax.setOnFieldEvent([this, alive = m_lifetime.watch()](const AccessibilityEvent& event) {
        if (alive)
            fieldEvent(event);
    });
    QObject::connect(
        &m_services.workspace, &Workspace::frontmostChanged, m_context.get(), [this] { frontmostChanged(); });
    QObject::connect(
        &m_services.workspace, &Workspace::applicationActivated, m_context.get(), [this](const RunningApp& app) {
            applicationActivated(app.bundleID.isEmpty() ? QStringLiteral("?") : app.bundleID);
        });
    m_services.translator.warmUp();
}

void TypingLoop::followKeyPresses(EventMonitor& monitor)
{
    QObject::connect(&monitor, &EventMonitor::event, m_context.get(), [this](const MonitorEvent& event) {
        if (event.type == MonitorEvent::Type::KeyDown)
            keyPressed();
    });
}

void TypingLoop::applicationActivated(const QString& bundleID)
{
    Log::info(TypingTexts::switchedTo(bundleID));
    reset();
}

// The timer ticks every tickInterval; nothing changes for a timer that already does.
void TypingLoop::pollOnTickGrid()
{
    if (!m_started || (m_timer && m_timerOnGrid))
        return;
    m_services.scheduler.cancel(m_timer);
    m_timer = m_services.scheduler.every(tickInterval, [this] { runTick(TickCause::Timer); });
    m_timerOnGrid = true;
}

// The timer's next tick is the safety net's, safetyNetInterval after the last tick. A safety net already
// waiting stays: when it is due, it waits on for whatever a later tick moved it by.
void TypingLoop::waitForSafetyNet()
{
    if (m_timer && !m_timerOnGrid)
        return;
    m_services.scheduler.cancel(m_timer);
    armSafetyNet(safetyNetInterval);
}

void TypingLoop::armSafetyNet(Duration delay)
{
    m_timer = m_services.scheduler.after(delay, [this] {
        m_timer = 0;
        const Duration sinceLastTick = m_services.scheduler.now() - m_lastTickAt;
        if (sinceLastTick < safetyNetInterval)
            armSafetyNet(safetyNetInterval - sinceLastTick);
        else
            runTick(TickCause::Timer);
    });
    m_timerOnGrid = false;
}

// Runs the tick on the next turn of the loop (once, however many events ask for it).
void TypingLoop::tickSoon()
{
    if (m_tickPosted)
        return;
    m_tickPosted = true;
    m_services.scheduler.post([this, alive = m_lifetime.watch()] {
        if (!alive)
            return;
        m_tickPosted = false;
        tick();
    });
}

// Typing sends a few events per key. While the pause after a change runs, those of the field being followed
// only move its end, as a key press does: the line is read once, when the pause needs it. A focus event, an
// event of any other object (a rich-text editor puts a new paragraph in the field's place when the user
// presses Enter, and says nothing of a focus change), any event outside a pause and any event once the pause
// has read its line (a change the translation under way does not hold) asks for a tick at once.
void TypingLoop::fieldEvent(const AccessibilityEvent& event)
{
    if (event.kind == AccessibilityEvent::Kind::Text && m_fieldReportsChanges && m_pending.isRunning()
        && !m_pendingHasRead && m_lastContext && sameElement(event.source, m_lastContext->element)) {
        m_fieldDirty = true;
        m_pauseStart = std::max(m_pauseStart, pauseStartForChangeSeenNow());
        return;
    }
    tickSoon();
}

// Some window got the focus (or lost it): a loop that waited for one follows it again.
void TypingLoop::frontmostChanged()
{
    if (!m_waitingForWindow)
        return;
    m_waitingForWindow = false;
    pollOnTickGrid();
    tickSoon();
}

void TypingLoop::tick()
{
    runTick(TickCause::Asked);
}

// A tick that followed the field of an application that reports its changes leaves the next one to its
// events and the safety net; any other puts the timer on the tick grid.
void TypingLoop::runTick(TickCause cause)
{
    m_lastTickAt = m_services.scheduler.now();
    // The field's events keep coming and the pause reads what they brought when it ends: the safety net has
    // nothing to catch, and a read now would start the pause again from now, after the user's last key.
    if (cause == TickCause::Timer && m_fieldDirty && m_pending.isRunning() && !m_pendingHasRead) {
        if (!m_timerOnGrid)
            waitForSafetyNet();
        return;
    }
    m_waitingForWindow = false;
    // The changes the pause let pass were reported by the field's application: the timer only reads them.
    if (std::exchange(m_fieldDirty, false))
        cause = TickCause::Asked;
    const bool quiet = followTick(cause);
    if (!m_started)
        return;
    if (m_waitingForWindow)
        stopTimer();
    else if (quiet)
        waitForSafetyNet();
    else
        pollOnTickGrid();
}

void TypingLoop::stopTimer()
{
    m_services.scheduler.cancel(m_timer);
    m_timer = 0;
}

// True when the tick followed the field of an application that reports its changes.
bool TypingLoop::followTick(TickCause cause)
{
    const bool trusted = m_services.ax.isTrusted();
    reportTrust(trusted);
    if (!trusted || !isSwitchedOn()) {
        if (m_services.overlay.isVisible())
            reset();
        return false;
    }
    // The More menu is open or just closed: everything stays as it is.
    if (m_services.overlay.isMenuBusy())
        return false;
    const QSet<QString>& ignored = m_services.settings.ignoredBundleIDs();
    if (m_bar.follow(ignored))
        return false;
    if (m_bar.forget())
        m_lastContext.reset();
    return followField(ignored, cause);
}

// Trust is reported on the first tick and on every change.
void TypingLoop::reportTrust(bool trusted)
{
    if (m_wasTrusted == trusted)
        return;
    m_wasTrusted = trusted;
    Log::info(trusted ? TypingTexts::accessGranted() : TypingTexts::accessNotGranted());
    emit m_controller.trustChanged(trusted);
}

// The loop runs while the switch is on, while the account waits for a sign-in while paused, and while the
// guide still runs.
bool TypingLoop::isSwitchedOn() const
{
    const bool pausedForSignIn = m_services.needsSignIn && m_services.isAccountPaused && m_services.needsSignIn()
        && m_services.isAccountPaused();
    const bool guidePending = m_services.onboardingSeen && !m_services.onboardingSeen();
    return m_services.settings.enabled() || pausedForSignIn || guidePending;
}

bool TypingLoop::followField(const QSet<QString>& ignored, TickCause cause)
{
    std::optional<TextContext> context = m_services.ax.focusedContext(ignored, AX::Read::IfChanged);
    if (!context) {
        m_fieldReportsChanges = false;
        noField();
        return false;
    }
    m_misses = 0;
    m_silentSince.reset();
    std::optional<TextContext> previous = std::move(m_lastContext);
    m_lastContext = std::move(context);
    const TextContext& now = *m_lastContext;
    if (!now.isSameField(previous)) {
        m_fieldReportsChanges = false;
        Log::info(TypingTexts::watching(now.role, now.bundleID), true);
        cancelPending();
        m_services.overlay.hide();
        m_lastLine = now.line;
        return false;
    }
    const bool textChanged = !now.showsSameText(*previous);
    if (textChanged || m_lastLine != now.line)
        m_fieldReportsChanges = cause == TickCause::Asked;
    if (textChanged) {
        lineChanged(now);
    } else if (m_lastLine != now.line) {
        // The caret moved to another line: its card goes, nothing is translated.
        cancelPending();
        m_services.overlay.hide();
        m_lastLine = now.line;
    }
    return m_fieldReportsChanges;
}

// The user typed: the card dims and the pause starts again; one character or none shows nothing.
void TypingLoop::lineChanged(const TextContext& now)
{
    m_lastLine = now.line;
    if (holdsTranslation(now)) {
        // Translated again, it would be read as the source language (a fixed one, say English) and come
        // back worse: it stays as it is until the user changes the line.
        cancelPending();
        return;
    }
    // The engine lets the pair go after a few minutes unused: it loads again while the user types, well
    // within the pause before the translation.
    m_services.translator.warmUp();
    if (Text::graphemeCount(now.line) > 1) {
        m_services.overlay.markStale();
        scheduleTranslation();
    } else {
        cancelPending();
        m_services.overlay.hide();
    }
}

// No readable field: the reason is logged, and after a few ticks the field is forgotten. A read that was
// refused or ran out of time (an application left alone after it stopped answering) says nothing of the
// field: it stays followed, so that what the user types once the application answers again is translated.
void TypingLoop::noField()
{
    Log::info(TypingTexts::notWatching(m_services.ax.lastProblem()), true);
    tellSilentBrowser();
    // Without a focused window there is nothing to poll for: the workspace tells when one gets the focus.
    // The frontmost application is known without asking the X server; whether the window manager announces
    // its changes is asked of it.
    m_waitingForWindow
        = !m_services.workspace.frontmostApplication() && m_services.workspace.announcesFrontmostChanges();
    if (m_services.ax.lastReadUnavailable())
        return;
    ++m_misses;
    if (m_misses >= missesBeforeForget && m_lastContext)
        reset();
}

// Said once per browser process, near the pointer: the log alone reaches nobody.
void TypingLoop::tellSilentBrowser()
{
    const std::optional<qint64> browser = m_services.ax.silentBrowser();
    if (!browser || m_toldSilentBrowsers.contains(*browser))
        return;
    const Duration now = m_services.scheduler.now();
    if (!m_silentSince || m_silentSince->first != *browser) {
        m_silentSince = std::make_pair(*browser, now);
        return;
    }
    if (now - m_silentSince->second < kSilentBrowserWait)
        return;
    m_toldSilentBrowsers.insert(*browser);
    const QPoint p = m_services.workspace.pointerLocation();
    OverlayPanel::Card card;
    card.text = TypingTexts::browserSilent();
    card.caption = TypingTexts::browserSilentCaption();
    card.tone = OverlayPanel::Tone::Warning;
    card.anchor = QRectF(p.x() - 20, p.y() - 10, 40, 20);
    card.autoHideAfter = kSilentBrowserHide;
    m_services.overlay.show(card);
    m_cards.cardShown(*card.text);
}

void TypingLoop::reset()
{
    m_fieldDirty = false;
    // The next field is followed on the tick grid until its application shows that it reports its changes.
    m_fieldReportsChanges = false;
    pollOnTickGrid();
    cancelPending();
    m_services.overlay.hide();
    m_lastContext.reset();
    m_lastLine.reset();
    m_silentSince.reset();
    m_bar.clear();
    m_services.copySelection.clear();
}

void TypingLoop::cancelPending()
{
    m_pending.cancel();
    m_pending = {};
}

void TypingLoop::forgetField()
{
    m_fieldDirty = false;
    m_fieldReportsChanges = false;
    cancelPending();
    m_lastContext.reset();
}

void TypingLoop::lineTaken(const TextContext& context)
{
    cancelPending();
    m_lastContext = context;
    m_lastLine = context.line;
}

// A key pressed in another application: a pending translation waits a whole pause from now.
void TypingLoop::keyPressed()
{
    m_lastKeyPressAt = m_services.scheduler.now();
    if (m_pending.isRunning())
        m_pauseStart = *m_lastKeyPressAt;
}

void TypingLoop::scheduleTranslation()
{
    cancelPending();
    m_pauseStart = pauseStartForChangeSeenNow();
    m_pendingHasRead = false;
    m_pending = brevanto::start(m_services.scheduler, debounceThenTranslate());
}

// The press of the key that made the change just seen, when there was one; otherwise now.
Duration TypingLoop::pauseStartForChangeSeenNow() const
{
    const Duration now = m_services.scheduler.now();
    if (m_lastKeyPressAt && now - *m_lastKeyPressAt <= keyPressReach)
        return *m_lastKeyPressAt;
    return now;
}

Duration TypingLoop::timeLeftInPause() const
{
    return m_pauseStart + debounce - m_services.scheduler.now();
}

// Reads and translates the line shortly before the pause ends and shows the card when it has ended. A key
// press moves the end while the task waits; a new change cancels the task.
Task TypingLoop::debounceThenTranslate()
{
    bool sawEvents = false;
    std::optional<TextContext> context;
    for (int attempt = 0;; ++attempt) {
        for (Duration left = timeLeftInPause() - preparation; left > Duration(0);
             left = timeLeftInPause() - preparation) {
            SleepFor pause = sleepFor(left);
            co_await pause;
        }
        // After events the pause let pass, the read is the one the next tick's would be: it is kept for it.
        const bool dirty = std::exchange(m_fieldDirty, false);
        sawEvents = sawEvents || dirty;
        m_pendingHasRead = true;
        context = m_services.ax.focusedContext(
            m_services.settings.ignoredBundleIDs(), dirty && attempt == 0 ? AX::Read::IfChanged : AX::Read::Fresh);
        if (context || !m_services.ax.lastReadUnavailable() || attempt == pauseReadRetries)
            break;
        // The application was busy (some lay a long text out for longer than the time-out after a key): the
        // line is read again a tick later, within this pause, rather than the card given up or a new pause
        // started once the application answers. Meanwhile the timer leaves the field to this read, and the
        // field's events only mark it changed, as before the first one.
        m_pendingHasRead = false;
        m_fieldDirty = true;
        SleepFor again = sleepFor(tickInterval);
        co_await again;
    }
    if (sawEvents) {
        // Whatever else the events brought (a selection, say) is the next tick's.
        tickSoon();
        if (context && m_lastContext && context->pid == m_lastContext->pid && !context->isSameField(m_lastContext)) {
            // The application put another object in the field's place while the user typed, and said nothing
            // of a focus change (a rich-text editor's new paragraph): what was typed there is the line.
            Log::info(TypingTexts::watching(context->role, context->bundleID), true);
            m_lastContext = context;
            m_lastLine = context->line;
        } else if (context && context->isSameField(m_lastContext) && !caughtUp(*context)) {
            co_return;
        }
    }
    if (!context || !context->isSameField(m_lastContext) || Text::graphemeCount(context->line) < 2
        || holdsTranslation(*context))
        co_return;
    const bool accountActive = m_cards.isAccountActive();
    std::optional<TranslationOutcome> outcome;
    if (accountActive) {
        CallbackAwaiter<TranslationOutcome> answer = awaitCallback<TranslationOutcome>(translationOf(context->line));
        outcome = co_await answer;
    }
    for (Duration left = timeLeftInPause(); left > Duration(0); left = timeLeftInPause()) {
        SleepFor pause = sleepFor(left);
        co_await pause;
    }
    if (!accountActive) {
        if (m_lastLine == context->line) {
            if (const std::optional<QRect> anchor = m_services.ax.anchorRect(*context))
                m_cards.showSignInNudge(QRectF(*anchor), true);
        }
        co_return;
    }
    const QString& line = context->line;
    // The user moved on while the translation ran.
    if (m_lastLine != line)
        co_return;
    const std::optional<QRect> anchor = m_services.ax.anchorRect(*context);
    if (!anchor) {
        Log::info(TypingTexts::cantPlace(context->bundleID));
        m_services.overlay.hide();
        co_return;
    }
    showTranslation(*context, QRectF(*anchor), line, *outcome);
}

// The changes the pause let pass are taken in as a tick would take them; false when they leave nothing to
// translate (the caret went to another line, or the line holds one character or none).
bool TypingLoop::caughtUp(const TextContext& now)
{
    const bool textChanged = !now.showsSameText(*m_lastContext);
    const bool lineMoved = !textChanged && now.line != m_lastLine;
    m_lastContext = now;
    m_lastLine = now.line;
    if (lineMoved || (textChanged && Text::graphemeCount(now.line) <= 1)) {
        m_services.overlay.hide();
        return false;
    }
    return true;
}

// Asks the translator for text. The translation is not cut short by a cancellation of the task waiting
// for it: it finishes and is logged, and only then dropped.
std::function<void(std::function<void(TranslationOutcome)>)> TypingLoop::translationOf(const QString& text)
{
    return [this, alive = m_lifetime.watch(), text](std::function<void(TranslationOutcome)> done) {
        m_services.translator.translate(text, m_services.settings.source(), m_services.settings.target(),
            [this, alive, chars = Text::graphemeCount(text), done = std::move(done)](TranslationOutcome outcome) {
                if (alive)
                    m_cards.log(outcome, chars);
                done(std::move(outcome));
            });
    };
}

void TypingLoop::showTranslation(
    const TextContext& context, const QRectF& anchor, const QString& line, const TranslationOutcome& outcome)
{
    switch (outcome.kind) {
    case TranslationOutcome::Kind::Translated: {
        const HistoryEntry record
            = m_cards.shown(line, outcome, context.bundleID, HistoryEntry::Mode::Typing, TypingTexts::eventShown());
        OverlayPanel::Card card = m_cards.card(record, anchor);
        card.actions = cardActions(context, anchor, record);
        m_services.overlay.show(card);
        m_cards.cardShown(outcome.text);
        return;
    }
    case TranslationOutcome::Kind::SameLanguage:
        m_services.overlay.hide();
        return;
    case TranslationOutcome::Kind::NeedsDownload:
    case TranslationOutcome::Kind::Unsupported:
    case TranslationOutcome::Kind::Failed:
        m_cards.showProblem(
            outcome, context.bundleID, Text::graphemeCount(line), anchor, [this, alive = m_lifetime.watch()] {
                if (alive)
                    retryTranslation();
            });
        return;
    }
}

// Insert and Copy (each naming its key while pressing the key works) and Rewrite, which starts from this card
// and can come back to it.
QList<OverlayAction> TypingLoop::cardActions(
    const TextContext& context, const QRectF& anchor, const HistoryEntry& record)
{
    const auto holds = [this](HotKey::Id id) { return !m_services.holdsHotKey || m_services.holdsHotKey(id); };
    const LifetimeGuard::Watch alive = m_lifetime.watch();
    QList<OverlayAction> actions;
    actions << OverlayAction { .title = TypingTexts::insertTitle(holds(HotKey::ReplaceLine)),
        .symbol = TypingTexts::insertSymbol(),
        .isPrimary = true,
        .handler = [this, alive] {
            if (alive)
                m_controller.replaceLine();
        } };
    actions << OverlayAction { .title = TypingTexts::copyTitle(holds(HotKey::CopyLastTranslation)),
        .symbol = TypingTexts::copySymbol(),
        .handler = [this, alive] {
            if (alive)
                m_controller.copyLastTranslation();
        } };
    actions << OverlayAction { .title = TypingTexts::rewriteTitle(),
        .symbol = TypingTexts::rewriteSymbol(),
        .isAI = true,
        .handler = [this, alive, record, anchor, context] {
            if (!alive)
                return;
            if (m_services.saveHistory)
                m_services.saveHistory(record, HistoryEntry::Action::Rewritten);
            RewriteJob job;
            job.text = record.source;
            job.anchor = anchor;
            job.app = context.bundleID;
            job.replace = [write = m_cards.writer(), context, anchor](
                              const QString& text, std::function<void(AX::WriteResult)> done) {
                write(AX::target(context), text, anchor, std::move(done));
            };
            job.back = m_services.overlay.currentCard();
            job.backTitle = TypingTexts::backToTranslation();
            m_rewrite.start(job, std::nullopt, false);
        } };
    return actions;
}

// After a language was downloaded: the line now in the field is translated again.
void TypingLoop::retryTranslation()
{
    std::optional<TextContext> again = m_services.ax.focusedContext(m_services.settings.ignoredBundleIDs());
    if (!again || Text::graphemeCount(again->line) <= 1)
        return;
    m_lastLine = again->line;
    m_lastContext = std::move(again);
    scheduleTranslation();
}

void TypingLoop::replaceFocusedLine()
{
    if (!m_services.ax.isTrusted()) {
        giveUpInsert(TypingTexts::notTrustedReason());
        return;
    }
    if (!m_cards.isAccountActive()) {
        giveUpInsert(TypingTexts::accountInactiveReason());
        return;
    }
    m_inserts.add(attemptUserRead(m_services.scheduler, [this](int read) { return insertFocusedLine(read); }));
}

bool TypingLoop::insertFocusedLine(int read)
{
    // The user pressed the key: the read is made whatever this turn spent, also of an application left alone.
    const std::optional<TextContext> context
        = m_services.ax.focusedContext(m_services.settings.ignoredBundleIDs(), AX::Read::ForUser);
    if (!context) {
        const std::optional<QString> why = userReadFailure(m_services.ax, read);
        if (why)
            giveUpInsert(*why);
        return why.has_value();
    }
    if (context->line.isEmpty()) {
        giveUpInsert(TypingTexts::emptyLineReason());
        return true;
    }
    if (holdsTranslation(*context)) {
        // Pressed again (or over a line that already says it): writing would translate the translation.
        giveUpInsert(TypingTexts::alreadyTranslatedReason());
        return true;
    }
    insert(*context);
    return true;
}

// The line is the translation itself: the one Brevanto last wrote into this application, or the card's.
bool TypingLoop::holdsTranslation(const TextContext& context) const
{
    if (m_written && m_written->pid == context.pid && m_written->text == context.line)
        return true;
    return m_cards.lastTranslation() && *m_cards.lastTranslation() == context.line
        && m_cards.lastSourceText() != context.line;
}

void TypingLoop::giveUpInsert(const QString& why)
{
    Log::info(TypingTexts::insertGaveUpLog(why));
    m_cards.beep();
}

// The card of this line has its translation and its record: no second translation. Either way the write
// happens on a later turn.
void TypingLoop::insert(const TextContext& context)
{
    if (m_cards.lastSourceText() != context.line) {
        const QString target = m_services.settings.target();
        LateAnswer<TranslationOutcome> answer;
        m_services.translator.translate(context.line, m_services.settings.source(), target, answer.callback());
        m_inserts.add(brevanto::start(m_services.scheduler, insertWhenTranslated(context, target, answer)));
        return;
    }
    if (!m_cards.lastTranslation()) {
        giveUpInsert(TypingTexts::insertTranslationGone());
        return;
    }
    m_services.scheduler.post([this, alive = m_lifetime.watch(), context, translation = *m_cards.lastTranslation(),
                                  record = m_cards.lastDraft()] {
        if (alive)
            finishInsert(context, translation, record);
    });
}

Task TypingLoop::insertWhenTranslated(TextContext context, QString target, LateAnswer<TranslationOutcome> answer)
{
    CallbackAwaiter<TranslationOutcome> reply = answer.awaiter();
    const TranslationOutcome outcome = co_await reply;
    if (!outcome.isTranslated()) {
        giveUpInsert(TypingTexts::insertNotTranslated(notTranslatedReason(outcome)));
        co_return;
    }
    const HistoryEntry record { .date = m_services.scheduler.wallNow(),
        .source = context.line,
        .translation = outcome.text,
        .sourceLanguage = Languages::minimalIdentifier(outcome.source),
        .targetLanguage = target,
        .appBundleID = context.bundleID,
        .mode = HistoryEntry::Mode::Typing,
        .action = HistoryEntry::Action::Shown };
    finishInsert(context, outcome.text, record);
}

// The line's range was read when the key was pressed; the user may have typed since (while the translation
// ran). The write goes only over the line the translation belongs to, where it is now.
void TypingLoop::finishInsert(
    const TextContext& context, const QString& translation, std::optional<HistoryEntry> record)
{
    cancelPending();
    m_services.overlay.hide();
    // Noted before the write: the field's events may come before the write's answer.
    m_written = Written { context.pid, translation };
    const std::optional<QRect> anchor = m_services.ax.anchorRect(context);
    const UsageEvent inserted { .name = TypingTexts::eventInserted(),
        .app = context.bundleID,
        .to = m_services.settings.target(),
        .chars = Text::graphemeCount(translation) };
    m_cards.writer()(AX::target(context), translation, anchor ? std::optional<QRectF>(QRectF(*anchor)) : std::nullopt,
        m_cards.afterWrite(std::move(record), [inserted](bool written) {
            UsageEvent event = inserted;
            event.detail = { { QStringLiteral("result"),
                written ? TypingTexts::resultReplaced() : TypingTexts::resultCopiedInstead() } };
            return event;
        }));
}

void TypingLoop::copyLastTranslation()
{
    const std::optional<QString> translation = m_cards.lastTranslation();
    const bool active = m_cards.isAccountActive();
    if (!active || !translation) {
        Log::info(TypingTexts::copyGaveUpLog(
            active ? TypingTexts::noTranslationReason() : TypingTexts::accountInactiveReason()));
        m_cards.beep();
        return;
    }
    // Where the focus is decides whether the text may go to the clipboard: it is known once our hot key's grab
    // has given the focus back.
    m_inserts.add(whenFocusSettles(m_services, [this, text = *translation] { copyWhereFocused(text); }));
}

// A password field, a terminal or an application on the ignore list keeps the clipboard as it is: a paste
// there would carry a translation from elsewhere into a place Brevanto never reads.
void TypingLoop::copyWhereFocused(const QString& translation)
{
    if (const std::optional<QString> why = m_services.ax.privateFocus(m_services.settings.ignoredBundleIDs())) {
        Log::info(TypingTexts::copyGaveUpLog(TypingTexts::privateFocusReason(*why)));
        m_cards.beep();
        return;
    }
    m_services.pasteboard.setString(translation);
    const std::optional<HistoryEntry>& record = m_cards.lastDraft();
    if (record && record->translation == translation && m_services.saveHistory)
        m_services.saveHistory(*record, HistoryEntry::Action::Copied);

    const std::optional<RunningApp> front = m_services.workspace.frontmostApplication();
    m_cards.record({ .name = TypingTexts::eventCopied(),
        .app = front ? front->bundleID : QString(),
        .chars = Text::graphemeCount(translation),
        .detail = { { QStringLiteral("from"), TypingTexts::fromTyping() } } });
    showCopied(translation);
}

// "Copied ✓" with the translation, above the focused line.
void TypingLoop::showCopied(const QString& translation)
{
    const std::optional<TextContext> context = m_services.ax.focusedContext(m_services.settings.ignoredBundleIDs());
    if (!context)
        return;
    if (const std::optional<QRect> anchor = m_services.ax.anchorRect(*context))
        m_cards.showCopied(translation, QRectF(*anchor), kCopiedHide);
}

} // namespace brevanto
