/*
 * Builds the cards shared by the typing flows and records what the user does with them. A
 * translation enters through shown(), which keeps it as the last one and returns a history record;
 * card() lays that record out, and copyAction() or afterWrite() files the later result against it.
 * WriteBack puts text into a target and explains itself when the text was only copied. Button
 * handlers run long after they are built, so they carry values and pointers to services, and check
 * the lifetime guard before they touch this object.
 */
#include "pipeline/typing/translationcards.h"

#include "core/log.h"
#include "core/text.h"
#include "pipeline/translation/languages.h"
#include "pipeline/typing/typingtexts.h"
#include "platform/workspace.h"
#include "settings/settings.h"

namespace brevanto {

namespace {
constexpr Duration kCopiedInsteadHide { 2000 };
// The longest of the three, as this card holds the Undo button that has to be reached in time.
constexpr Duration kTurnedOffHide { 4000 };
constexpr Duration kBackOnHide { 1500 };
// The typing loop shows the nudge at most this often; the bar and the hot keys always show it.
constexpr Duration kNudgeInterval { 120000 };

} // namespace

// Gone beeps, Copied explains how to paste the text, and Written shows nothing. Whatever the
// result, then runs last, so a caller can record it. The callback captures pointers and copies in
// place of this, so it does not depend on this WriteBack still existing when the write ends.
void WriteBack::operator()(const AX::WriteTarget& target, const QString& text, std::optional<QRectF> anchor,
    std::function<void(AX::WriteResult)> then) const
{
    ax.write(target, text,
        [overlay = &overlay, workspace = &workspace, owner = owner, anchor, target, then = std::move(then)](
            AX::WriteResult result) {
            if (result == AX::WriteResult::Gone)
                workspace->beep();
            // The hint needs an owner that is still there and a place to appear; a caller that
            // passes no anchor gets no card.
            if (result == AX::WriteResult::Copied && owner && anchor) {
                OverlayPanel::Card card = cardAt(*anchor);
                // Where no key pastes (text read from PRIMARY in an Xt application), the middle button pastes it.
                const bool middleButtonOnly = target.viaCopy && !target.element
                    && workspace->selectionPaste(target.pid) == SelectionPaste::MiddleButtonOnly;
                card.text = middleButtonOnly ? TypingTexts::copiedClickMiddle() : TypingTexts::copiedPressPaste();
                card.caption = TypingTexts::noDirectReplacement();
                card.autoHideAfter = kCopiedInsteadHide;
                overlay->show(card);
            }
            if (then)
                then(result);
        });
}

TranslationCards::TranslationCards(TypingServices& services, TypingController& controller,
    std::function<void()> resetTyping, std::function<void(const QString& translation)> announceCard)
    : m_services(services)
    , m_controller(controller)
    , m_resetTyping(std::move(resetTyping))
    , m_announceCard(std::move(announceCard))
{ }

// The source language comes from the outcome and the target from the settings, and the same two
// values go into the record and the usage event. The entry starts as Shown; a later copy or
// replacement is saved against the returned copy of it. The event's chars counts graphemes of the
// source, so a letter with a combining accent counts once.
HistoryEntry TranslationCards::shown(const QString& source, const TranslationOutcome& outcome, const QString& app,
    HistoryEntry::Mode mode, const QString& eventName)
{
    const QString from = Languages::minimalIdentifier(outcome.source);
    const QString to = m_services.settings.target();
    m_lastSourceText = source;
    m_lastTranslation = outcome.text;
    m_lastDraft = HistoryEntry { .date = m_services.scheduler.wallNow(),
        .source = source,
        .translation = outcome.text,
        .sourceLanguage = from,
        .targetLanguage = to,
        .appBundleID = app,
        .mode = mode,
        .action = HistoryEntry::Action::Shown };
    record({ .name = eventName, .app = app, .from = from, .to = to, .chars = Text::graphemeCount(source) });
    return *m_lastDraft;
}

// The languages and the application come from the record and not from the current settings, so the
// caption keeps matching the text above it. The caller adds the buttons and shows the card.
OverlayPanel::Card TranslationCards::card(const HistoryEntry& record, const QRectF& anchor)
{
    OverlayPanel::Card card = cardAt(anchor);
    card.text = record.translation;
    card.caption = TypingTexts::pair(Languages::name(record.sourceLanguage), Languages::name(record.targetLanguage));
    card.more = moreItems(record.appBundleID, anchor);
    return card;
}

void TranslationCards::cardShown(const QString& translation) const
{
    if (m_announceCard)
        m_announceCard(translation);
}

// The text, the record and the event are fixed when the handler is built, so a click works on the
// translation its card shows even if a newer one has become the last.
std::function<void()> TranslationCards::copyAction(const QString& text, std::optional<HistoryEntry> record,
    UsageEvent event, const QRectF& anchor, Duration hideAfter, PastedWith pastedWith)
{
    return [this, alive = m_lifetime.watch(), pasteboard = &m_services.pasteboard, usage = &m_services.usage,
               save = m_services.saveHistory, text, record, event, anchor, hideAfter, pastedWith] {
        if (alive) {
            pasteboard->setString(text);
            // The middle button pastes from PRIMARY, so without this the confirmation's hint to
            // click it would paste something else.
            if (pastedWith == PastedWith::MiddleButton)
                pasteboard->setPrimaryString(text);
        }
        // Both are optional: a copy with no history record, or with no history store supplied,
        // skips this step and still records its usage event.
        if (record && save)
            save(*record, HistoryEntry::Action::Copied);
        usage->record(event);
        if (alive)
            showCopied(text, anchor, hideAfter, pastedWith);
    };
}

// Made to be passed to WriteBack as then. The event is built only once the result is known:
// Written saves the record as Replaced and passes true, Copied saves it as Copied and passes
// false.
std::function<void(AX::WriteResult)> TranslationCards::afterWrite(
    std::optional<HistoryEntry> record, std::function<UsageEvent(bool written)> event) const
{
    return [usage = &m_services.usage, save = m_services.saveHistory, record = std::move(record),
               event = std::move(event)](AX::WriteResult result) {
        // Neither a replacement nor a copy took place, so history and usage stay untouched.
        if (result == AX::WriteResult::Gone)
            return;
        const bool written = result == AX::WriteResult::Written;
        if (record && save)
            save(*record, written ? HistoryEntry::Action::Replaced : HistoryEntry::Action::Copied);
        usage->record(event(written));
    };
}

// Records the problem first, then builds a warning card for it. Only a missing language pack
// offers a way on: its button starts the download, and retry runs if that succeeded. The other
// problems show a text and a caption without a button.
void TranslationCards::showProblem(const TranslationOutcome& outcome, const QString& app, qint64 chars,
    const QRectF& anchor, std::function<void()> retry)
{
    record({ .name = TypingTexts::eventProblem(),
        .app = app,
        .to = m_services.settings.target(),
        .chars = chars,
        .detail = { { QStringLiteral("reason"), reason(outcome) } } });
    OverlayPanel::Card problem = cardAt(anchor);
    problem.tone = OverlayPanel::Tone::Warning;
    switch (outcome.kind) {
    case TranslationOutcome::Kind::NeedsDownload:
        problem.text = TypingTexts::needsDownload();
        problem.caption = TypingTexts::pair(Languages::name(outcome.source), Languages::name(outcome.target));
        problem.actions << OverlayAction { .title = TypingTexts::downloadTitle(),
            .symbol = TypingTexts::downloadSymbol(),
            .isPrimary = true,
            .handler
            = [this, alive = m_lifetime.watch(), overlay = &m_services.overlay, download = m_services.downloadLanguage,
                  from = outcome.source, to = outcome.target, retry = std::move(retry)] {
                  if (alive)
                      overlay->hide();
                  // With no downloader supplied the click ends in a log line, and retry is not
                  // called.
                  if (!download) {
                      Log::info(TypingTexts::noDownloaderLog());
                      return;
                  }
                  // The callback gets its own copy of retry, because the download can end after
                  // the card and this handler are gone. For the same reason retry must check the
                  // lifetime of whatever it uses, as the one from SelectionBar does.
                  download(from, to, [retry](bool downloaded) {
                      if (downloaded && retry)
                          retry();
                  });
              } };
        break;
    case TranslationOutcome::Kind::Unsupported:
        problem.text = TypingTexts::notAvailableYet(Languages::name(outcome.source), Languages::name(outcome.target));
        problem.caption = TypingTexts::pickAnotherLanguage();
        break;
    case TranslationOutcome::Kind::Failed:
        problem.text = outcome.message;
        problem.caption = TypingTexts::translationFailed();
        break;
    case TranslationOutcome::Kind::Translated:
    case TranslationOutcome::Kind::SameLanguage:
        // Neither kind is a problem, so the overlay keeps what it was showing.
        return;
    }
    m_services.overlay.show(problem);
}

// Without a lookup the identifier itself serves as the name, so the texts built from it are not
// left with a gap.
QString TranslationCards::appName(const QString& bundleID) const
{
    return m_services.appName ? m_services.appName(bundleID) : bundleID;
}

// The first item acts on the application the card was built for, even if another is in front at
// the click. The second only hides the card and emits a signal on the controller, leaving the rest
// to whoever listens.
QList<OverlayMenuItem> TranslationCards::moreItems(const QString& bundleID, const QRectF& anchor)
{
    QList<OverlayMenuItem> items;
    items << OverlayMenuItem { .title = TypingTexts::turnOffIn(appName(bundleID)),
        .symbol = TypingTexts::turnOffSymbol(),
        .handler = [this, alive = m_lifetime.watch(), bundleID, anchor] {
            if (alive)
                turnOff(bundleID, anchor);
        } };
    items << OverlayMenuItem { .title = TypingTexts::chooseApps(),
        .symbol = TypingTexts::chooseAppsSymbol(),
        .separatorBefore = true,
        .handler = [this, alive = m_lifetime.watch()] {
            if (!alive)
                return;
            m_services.overlay.hide();
            emit m_controller.openAppsRequested();
        } };
    return items;
}

// The name is looked up once, so the card and its Undo confirmation agree. The setter is copied
// into a local for the Undo handler, which can then call it without this object.
void TranslationCards::turnOff(const QString& bundleID, const QRectF& anchor)
{
    const QString name = appName(bundleID);
    const auto setEnabled = m_services.setAppEnabled;
    if (setEnabled)
        setEnabled(bundleID, false);
    // The reset comes before show(), so nothing it does to the overlay can take down the card that
    // offers Undo.
    if (m_resetTyping)
        m_resetTyping();

    OverlayPanel::Card off = cardAt(anchor);
    off.text = TypingTexts::offIn(name);
    off.autoHideAfter = kTurnedOffHide;
    off.actions << OverlayAction { .title = TypingTexts::undoTitle(),
        .symbol = TypingTexts::undoSymbol(),
        .handler = [this, alive = m_lifetime.watch(), setEnabled, bundleID, name, anchor] {
            // Done before the lifetime check: the application is turned back on even when nobody
            // is left to show the confirmation.
            if (setEnabled)
                setEnabled(bundleID, true);
            if (!alive)
                return;
            OverlayPanel::Card on = cardAt(anchor);
            on.text = TypingTexts::backOnIn(name);
            on.autoHideAfter = kBackOnHide;
            m_services.overlay.show(on);
        } };
    m_services.overlay.show(off);
}

// The interval holds back only nudges from typing, but each nudge shown restarts it. With the last
// one at 10000, typing at 100000 is 90000 later, under 120000, so the overlay is just hidden; at
// 130000 the difference is 120000 and the nudge appears. A held-back nudge leaves the stored time
// alone, so steady typing does not put the next one off.
void TranslationCards::showSignInNudge(const QRectF& anchor, bool whileTyping)
{
    const Duration now = m_services.scheduler.now();
    if (whileTyping && m_lastSignInNudge && now - *m_lastSignInNudge < kNudgeInterval) {
        m_services.overlay.hide();
        return;
    }
    m_lastSignInNudge = now;
    record({ .name = TypingTexts::eventNudgeShown() });

    // When no onboarding check is supplied the guide counts as finished, and the card asks for a
    // sign-in and not for setting up.
    const bool guideFinished = !m_services.onboardingSeen || m_services.onboardingSeen();
    OverlayPanel::Card nudge = cardAt(anchor);
    nudge.text = guideFinished ? TypingTexts::signInToUse() : TypingTexts::finishSettingUp();
    nudge.caption = TypingTexts::nudgeCaption();
    nudge.tone = OverlayPanel::Tone::Warning;
    nudge.actions << OverlayAction { .title = guideFinished ? TypingTexts::signInTitle() : TypingTexts::setUpTitle(),
        .symbol = TypingTexts::signInSymbol(),
        .isPrimary = true,
        .handler = [this, alive = m_lifetime.watch()] {
            if (!alive)
                return;
            m_services.overlay.hide();
            emit m_controller.signInNeeded();
        } };
    nudge.actions << OverlayAction { .title = TypingTexts::notNowTitle(),
        .symbol = TypingTexts::notNowSymbol(),
        .handler = [this, alive = m_lifetime.watch()] {
            if (alive)
                m_services.overlay.hide();
        } };
    m_services.overlay.show(nudge);
}

// The middle-button caption is true only if the caller has filled PRIMARY as well, as copyAction()
// does. With no text the card shows its caption alone.
void TranslationCards::showCopied(
    const std::optional<QString>& text, const QRectF& anchor, Duration hideAfter, PastedWith pastedWith)
{
    OverlayPanel::Card copied = cardAt(anchor);
    copied.text = text;
    copied.caption
        = pastedWith == PastedWith::MiddleButton ? TypingTexts::copiedClickMiddle() : TypingTexts::copiedCheck();
    copied.autoHideAfter = hideAfter;
    m_services.overlay.show(copied);
}

// For a translation the length and the two languages are logged, not the text. The other kinds
// make no use of length.
void TranslationCards::log(const TranslationOutcome& outcome, qsizetype length) const
{
    const QString target = m_services.settings.target();
    switch (outcome.kind) {
    case TranslationOutcome::Kind::Translated:
        Log::info(TypingTexts::translatedLog(length, Languages::minimalIdentifier(outcome.source), target));
        break;
    case TranslationOutcome::Kind::NeedsDownload:
        Log::info(TypingTexts::needsDownloadLog(outcome.source, outcome.target));
        break;
    case TranslationOutcome::Kind::Unsupported:
        Log::info(TypingTexts::unsupportedPairLog(outcome.source, outcome.target));
        break;
    case TranslationOutcome::Kind::Failed:
        Log::info(TypingTexts::translationFailedLog(outcome.message));
        break;
    case TranslationOutcome::Kind::SameLanguage:
        Log::info(TypingTexts::alreadyInTargetLog(target));
        break;
    }
}

// The two kinds that are not problems leave the switch and give "none", so the usage detail has a
// value for them too.
QString TranslationCards::reason(const TranslationOutcome& outcome)
{
    switch (outcome.kind) {
    case TranslationOutcome::Kind::NeedsDownload:
        return QStringLiteral("needs download");
    case TranslationOutcome::Kind::Unsupported:
        return QStringLiteral("unsupported pair");
    case TranslationOutcome::Kind::Failed:
        return QStringLiteral("failed");
    case TranslationOutcome::Kind::Translated:
    case TranslationOutcome::Kind::SameLanguage:
        break;
    }
    return QStringLiteral("none");
}

// With no account check supplied the account counts as active, so the missing check does not turn
// each bar into a nudge.
bool TranslationCards::isAccountActive() const
{
    return !m_services.isAccountActive || m_services.isAccountActive();
}

void TranslationCards::beep()
{
    m_services.workspace.beep();
}

// m_lastDraft is left as it is; only the source text and the translation are forgotten.
void TranslationCards::forgetLastTranslation()
{
    m_lastSourceText.reset();
    m_lastTranslation.reset();
}

} // namespace brevanto
