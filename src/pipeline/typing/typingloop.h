#pragma once

#include "core/lifetimeguard.h"
#include "pipeline/accessibility/textcontext.h"
#include "pipeline/translation/translator.h"
#include "pipeline/typing/typingservices.h"

#include <QObject>
#include <QSet>

#include <memory>
#include <optional>

namespace brevanto {

class EventMonitor;
class RewriteFlow;
class SelectionBar;
class TranslationCards;
class TypingController;

// Follows the focused field's caret line. A tick runs at once when the field's application reports a change
// (while the pause after a change runs, its text events only move the pause's end: the line is read when the
// pause needs it, not at every key), and on a timer: every 0.2 seconds, or, once the field's application has shown that
// it reports its changes (a change was found by a tick its event asked for), only as the safety net 1.2 seconds after
// the last tick (reads of such an application are answered from memory, and its field is probed once a second). A new
// field, a change no event announced, a selection or any tick that does not reach the field puts the timer
// back on 0.2 seconds. While no window has the focus, the timer waits for one to get it.
// A pause of 0.45 seconds after the last change translates the line and shows it in the bubble above it. The
// pause counts from the key press that made the change or, for a change that came without one (a paste with
// the mouse, an application writing its field), from when the change was seen; every key press while it
// lasts starts it again. The line is read and translated shortly before the pause ends, so that the card is
// ready when it does; nothing is shown earlier. A fresh selection takes the tick first (the selection bar).
// Insert and Copy take the last translation.
class TypingLoop final {
public:
    static constexpr Duration tickInterval { 200 };
    // The timer's tick on a field whose application reports its changes: a little over the second after
    // which a read answered from memory is checked, so that each of these ticks checks it.
    static constexpr Duration safetyNetInterval { 1200 };
    static constexpr Duration debounce { 450 };
    static constexpr int missesBeforeForget = 5;
    // A change seen at most this long after a key press is that key's: the field's event comes some tens of
    // milliseconds after the key, the tick of an application that sends none up to a tick later.
    static constexpr Duration keyPressReach { 250 };
    // How long before the end of the pause the line is read and translated.
    static constexpr Duration preparation { 40 };
    // A read of the line that met a busy application (a call that ran out the time-out, or one refused while
    // the application is checked) is made again this many times, a tick apart, within the same pause.
    static constexpr int pauseReadRetries = 10;

    // controller: which announces a change of trust and whose Insert and Copy the card's buttons press.
    TypingLoop(TypingServices& services, TranslationCards& cards, SelectionBar& bar, RewriteFlow& rewrite,
        TypingController& controller);
    ~TypingLoop();
    TypingLoop(const TypingLoop&) = delete;
    TypingLoop& operator=(const TypingLoop&) = delete;

    void start();
    // The pause then counts from the monitor's key presses in other applications; until this is called, from
    // when each change is seen.
    void followKeyPresses(EventMonitor& monitor);
    // A tick asked for now, as by an event of the field's application: a change it finds counts as reported.
    void tick();
    // Forgets the field, the line and the selection, and hides the bubble.
    void reset();
    void cancelPending();
    // A selection took over: the pending translation goes and the field is seen afresh afterwards.
    void forgetField();
    // Ctrl+Alt+R took the caret's line as read now: the pending translation goes, and only a change made
    // after that read is the user's line to translate again (the loop may not have read the last keys).
    void lineTaken(const TextContext& context);
    // Ctrl+Alt+T once the focus is back: the translation of the focused line goes over it.
    void replaceFocusedLine();
    // Ctrl+Alt+C: the last translation goes to the clipboard.
    void copyLastTranslation();

    [[nodiscard]] const std::optional<QString>& lastLine() const { return m_lastLine; }
    [[nodiscard]] bool hasPending() const { return m_pending.isRunning(); }

private:
    enum class TickCause { Asked, Timer };
    void runTick(TickCause cause);
    bool followTick(TickCause cause);
    void pollOnTickGrid();
    void waitForSafetyNet();
    void armSafetyNet(Duration delay);
    void tickSoon();
    void fieldEvent(const AccessibilityEvent& event);
    void frontmostChanged();
    void reportTrust(bool trusted);
    [[nodiscard]] bool isSwitchedOn() const;
    // True when the tick followed the field and its application has shown that it reports its changes.
    bool followField(const QSet<QString>& ignored, TickCause cause);
    void lineChanged(const TextContext& now);
    bool caughtUp(const TextContext& now);
    void stopTimer();
    void noField();
    void tellSilentBrowser();
    void applicationActivated(const QString& bundleID);

    void keyPressed();
    void scheduleTranslation();
    [[nodiscard]] Duration pauseStartForChangeSeenNow() const;
    [[nodiscard]] Duration timeLeftInPause() const;
    Task debounceThenTranslate();
    [[nodiscard]] std::function<void(std::function<void(TranslationOutcome)>)> translationOf(const QString& text);
    void showTranslation(
        const TextContext& context, const QRectF& anchor, const QString& line, const TranslationOutcome& outcome);
    [[nodiscard]] QList<OverlayAction> cardActions(
        const TextContext& context, const QRectF& anchor, const HistoryEntry& record);
    void retryTranslation();

    // The focused line read for Insert (the read-th time) and, when there is one, inserted over; false when
    // the read met a slow or resting application and may be made again.
    bool insertFocusedLine(int read);
    void giveUpInsert(const QString& why);
    void insert(const TextContext& context);
    Task insertWhenTranslated(TextContext context, QString target, LateAnswer<TranslationOutcome> answer);
    void finishInsert(const TextContext& context, const QString& translation, std::optional<HistoryEntry> record);
    // The line already holds a translation (Brevanto's last write there, or the card's): it is neither
    // translated nor written over again.
    [[nodiscard]] bool holdsTranslation(const TextContext& context) const;
    void copyWhereFocused(const QString& translation);
    void showCopied(const QString& translation);

    TypingServices& m_services;
    TranslationCards& m_cards;
    SelectionBar& m_bar;
    RewriteFlow& m_rewrite;
    TypingController& m_controller;
    std::unique_ptr<QObject> m_context; // receiver of the workspace's notification
    bool m_started = false;
    TimerId m_timer = 0;
    bool m_timerOnGrid = false; // m_timer ticks every tickInterval (else it is the safety net's, once)
    Duration m_lastTickAt { 0 };
    // A change of the field being followed was found by a tick that its application's event asked for, and
    // none since by the timer alone.
    bool m_fieldReportsChanges = false;
    bool m_tickPosted = false;
    // The field's application reported a change that no read has seen yet (the pause let it pass).
    bool m_fieldDirty = false;
    bool m_pendingHasRead = false; // the pending translation has read its line
    // No window has the focus and the workspace announces when one gets it: the timer waits for that.
    bool m_waitingForWindow = false;
    std::optional<TextContext> m_lastContext;
    std::optional<QString> m_lastLine;
    TaskHandle m_pending;
    std::optional<Duration> m_lastKeyPressAt;
    Duration m_pauseStart { 0 }; // of the pending translation
    TaskList m_inserts;
    int m_misses = 0;
    std::optional<bool> m_wasTrusted;
    QSet<qint64> m_toldSilentBrowsers;
    // The browser that showed nothing to read, and since when (without a field or a reset between).
    std::optional<std::pair<qint64, Duration>> m_silentSince;
    // What Insert last wrote, and into which application.
    struct Written {
        qint64 pid = 0;
        QString text;
    };
    std::optional<Written> m_written;
    LifetimeGuard m_lifetime; // last: handlers and callbacks that outlive this object check it
};

} // namespace brevanto
