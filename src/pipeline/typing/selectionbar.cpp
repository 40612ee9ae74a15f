/*
 * Turns the selection seen on a tick into a bar of actions, and a click on Translate into a result
 * card. Two keys carry the state: m_candidateKey is a selection waiting to settle, m_shownKey the
 * one whose bar or translation is in the overlay. A translation request wakes a coroutine through
 * its callback, and the coroutine compares its selection's key with m_shownKey before it shows
 * anything, so clearing that key is what abandons an answer still on its way. Click handlers hold
 * copies of the selection and anchor, because they run long after the call that built them.
 */
#include "pipeline/typing/selectionbar.h"

#include "core/log.h"
#include "core/text.h"
#include "pipeline/selection/selectionwatcher.h"
#include "pipeline/translation/languages.h"
#include "pipeline/typing/rewriteflow.h"
#include "pipeline/typing/translationcards.h"
#include "pipeline/typing/typingtexts.h"
#include "platform/workspace.h"
#include "settings/settings.h"

namespace brevanto {

namespace {
// The bar's Copy confirms with a caption alone, the translation's Copy shows the text again and
// stays a little longer, and the same-language note, with two lines to read, stays longest.
constexpr Duration kBarCopiedHide { 1000 };
constexpr Duration kTranslationCopiedHide { 1200 };
constexpr Duration kSameLanguageHide { 2500 };

} // namespace

SelectionBar::SelectionBar(TypingServices& services, TranslationCards& cards, RewriteFlow& rewrite)
    : m_services(services), m_cards(cards), m_rewrite(rewrite)
{ }

SelectionBar::~SelectionBar() = default;

// A key goes from unseen to candidate to shown on separate ticks. While a drag keeps changing the
// key, each tick replaces the candidate and no bar comes up. Returning false leaves both keys as
// they were, so the caller has to use forget() to take down the bar of a selection that went.
bool SelectionBar::follow(const QSet<QString>& ignored)
{
    if (!m_services.settings.selectionActions())
        return false;
    std::optional<Selection> selection = m_services.ax.focusedSelection(ignored, AX::Read::IfChanged);
    // A read that met a busy application (or no time left in this turn) tells nothing of the selection: the
    // bar, or the translation it asked for, stays until a read tells.
    if (!selection && m_services.ax.lastReadUnavailable() && (m_shownKey || m_candidateKey))
        return true;
    // The accessibility read has the first word; the copy probe's selection stands in where that
    // read gave none.
    if (!selection)
        selection = m_services.copySelection.current();
    if (!selection)
        return false;

    const QString key = selection->key();
    // Tested before the question of who made the selection, so a bar already up stays when the
    // user's choice is no longer recent.
    if (m_shownKey == key)
        return true;
    // A selection the user did not make (a field that selects its text on focus) shows no bar.
    const bool chosen = selection->viaCopy || m_services.copySelection.userSelectedRecently();
    // The selection still takes the tick, hence true with nothing shown. The candidate is dropped
    // too, so choosing the same text later starts again from a first tick.
    if (!chosen) {
        hideShown();
        m_candidateKey.reset();
        return true;
    }
    if (onChosen)
        onChosen();
    // The first tick with key A stores it below; the second finds it here and shows the bar. If a
    // button is still held on the second, A is stored again and the bar waits for the release.
    if (m_services.workspace.pressedMouseButtons() == Qt::NoButton && m_candidateKey == key) {
        // Set before show(), so a sign-in nudge put up in place of the bar also counts as shown
        // and does not come back on the next tick.
        m_shownKey = key;
        show(*selection);
        return true;
    }
    m_candidateKey = key;
    hideShown();
    // hideShown() touches the overlay only when a selection was shown; this also takes down a card
    // that another flow left there.
    if (m_services.overlay.isVisible())
        m_services.overlay.hide();
    return true;
}

// The keys are tested first, so another flow's card stays up when no selection was being followed.
bool SelectionBar::forget()
{
    if (!m_shownKey && !m_candidateKey)
        return false;
    clear();
    m_services.overlay.hide();
    return true;
}

// With both keys empty, a translation under way finds no match and shows nothing, and the same
// selection met again counts as new.
void SelectionBar::clear()
{
    m_shownKey.reset();
    m_candidateKey.reset();
}

// Leaves the candidate alone, because follow() sets it just before calling this.
void SelectionBar::hideShown()
{
    if (!m_shownKey)
        return;
    m_shownKey.reset();
    m_services.overlay.hide();
}

void SelectionBar::show(const Selection& selection)
{
    Log::info(TypingTexts::selectionLog(Text::graphemeCount(selection.text), selection.isEditable));
    const QRectF anchor(m_services.ax.anchorRect(selection, m_services.copySelection.mouseSelectionAnchor()));
    // The nudge takes the bar's place. Passing false says that it does not come from typing, which
    // exempts it from the interval between nudges.
    if (!m_cards.isAccountActive()) {
        m_cards.showSignInNudge(anchor, false);
        return;
    }
    m_cards.record({ .name = TypingTexts::eventBarShown(),
        .app = selection.bundleID,
        .chars = Text::graphemeCount(selection.text),
        .detail = { { QStringLiteral("editable"), TypingTexts::yesNo(selection.isEditable) },
            { QStringLiteral("copied"), TypingTexts::yesNo(selection.viaCopy) } } });

    m_services.translator.warmUp(); // ready by the time Translate is clicked
    OverlayPanel::Card bar = cardAt(anchor);
    bar.actions << OverlayAction { .title = TypingTexts::translateTitle(),
        .symbol = TypingTexts::translateSymbol(),
        .isPrimary = true,
        .handler = [this, alive = m_lifetime.watch(), selection, anchor] {
            if (alive)
                translate(selection, anchor);
        } };
    bar.actions << rewriteAction(selection, anchor);
    bar.actions << copyAction(selection, anchor);
    // Paste needs a field to write to and text on the clipboard. Both are judged as the bar is
    // built, so text copied later does not add the button.
    if (selection.isEditable && m_services.pasteboard.string().has_value())
        bar.actions << pasteAction(selection, anchor);
    bar.more = m_cards.moreItems(selection.bundleID, anchor);
    m_services.overlay.show(bar);
}

OverlayAction SelectionBar::rewriteAction(const Selection& selection, const QRectF& anchor)
{
    return { .title = TypingTexts::rewriteTitle(),
        .symbol = TypingTexts::rewriteSymbol(),
        .isAI = true,
        .handler = [this, alive = m_lifetime.watch(), selection, anchor] {
            if (!alive)
                return;
            RewriteJob job = m_rewrite.job(selection, anchor);
            // Read before start() puts its loading card in the overlay, so that the card to go
            // back to is the one showing at the click.
            job.back = m_services.overlay.currentCard();
            m_rewrite.start(job, std::nullopt, false);
        } };
}

OverlayAction SelectionBar::copyAction(const Selection& selection, const QRectF& anchor)
{
    return { .title = TypingTexts::copyTitle(),
        .symbol = TypingTexts::copySymbol(),
        .handler = [this, alive = m_lifetime.watch(), usage = &m_services.usage, selection, anchor] {
            usage->record({ .name = TypingTexts::eventSelectionCopied(),
                .app = selection.bundleID,
                .chars = Text::graphemeCount(selection.text) });
            if (!alive)
                return;
            m_services.pasteboard.setString(selection.text);
            // No text is passed, so the confirmation carries only its caption.
            m_cards.showCopied(std::nullopt, anchor, kBarCopiedHide);
        } };
}

// The clipboard is read again at the click, so the text it holds then is what goes in; if it holds
// none by then, nothing is written.
OverlayAction SelectionBar::pasteAction(const Selection& selection, const QRectF& anchor)
{
    return { .title = TypingTexts::pasteTitle(),
        .symbol = TypingTexts::pasteSymbol(),
        .handler = [this, alive = m_lifetime.watch(), overlay = &m_services.overlay, write = m_cards.writer(),
                       usage = &m_services.usage, pasteboard = &m_services.pasteboard, selection, anchor] {
            if (alive)
                overlay->hide();
            usage->record({ .name = TypingTexts::eventSelectionPasted(), .app = selection.bundleID });
            // The clipboard's text goes over the selection through the one verified write.
            if (const std::optional<QString> text = pasteboard->string())
                write(AX::target(selection), *text, anchor);
        } };
}

// m_shownKey must already hold this selection's key, or translation() drops the answer.
void SelectionBar::translate(const Selection& selection, const QRectF& anchor)
{
    OverlayPanel::Card translating = cardAt(anchor);
    translating.text = TypingTexts::translating();
    translating.caption = TypingTexts::towards(Languages::name(m_services.settings.target()));
    m_services.overlay.show(translating);

    // The request goes out at once; the answer is logged even when nobody waits for it any more.
    LateAnswer<TranslationOutcome> answer;
    m_services.translator.translate(selection.text, m_services.settings.source(), m_services.settings.target(),
        [this, alive = m_lifetime.watch(), chars = Text::graphemeCount(selection.text), reply = answer.callback()](
            TranslationOutcome outcome) {
            // Logged before reply(), which moves the outcome away.
            if (alive)
                m_cards.log(outcome, chars);
            reply(std::move(outcome));
        });
    m_translations.add(brevanto::start(m_services.scheduler, translation(selection, anchor, answer)));
}

// The parameters are taken by value because the coroutine stays suspended after translate() has
// returned and its references have ended.
Task SelectionBar::translation(Selection selection, QRectF anchor, LateAnswer<TranslationOutcome> answer)
{
    const QString key = selection.key();
    CallbackAwaiter<TranslationOutcome> reply = answer.awaiter();
    const TranslationOutcome outcome = co_await reply;

    // Another selection, a reset or an application switch came in between.
    if (m_shownKey != key)
        co_return;
    switch (outcome.kind) {
    case TranslationOutcome::Kind::Translated:
        showTranslation(selection, anchor, outcome);
        break;
    case TranslationOutcome::Kind::SameLanguage:
        showSameLanguage(selection, anchor);
        break;
    case TranslationOutcome::Kind::NeedsDownload:
    case TranslationOutcome::Kind::Unsupported:
    case TranslationOutcome::Kind::Failed:
        m_cards.showProblem(outcome, selection.bundleID, Text::graphemeCount(selection.text), anchor,
            [this, alive = m_lifetime.watch(), selection, anchor] {
                if (alive) {
                    // Ticks during the download may have cleared the key. It is set again so that
                    // the new answer passes the check in translation().
                    m_shownKey = selection.key();
                    translate(selection, anchor);
                }
            });
        break;
    }
}

// One history record is made as the card appears and is handed to both buttons, so a later Replace
// or Copy is filed against that same entry. What their usage events share sits in used; the name
// is added by each button's own path.
void SelectionBar::showTranslation(const Selection& selection, const QRectF& anchor, const TranslationOutcome& outcome)
{
    const HistoryEntry record = m_cards.shown(selection.text, outcome, selection.bundleID,
        HistoryEntry::Mode::Selection, TypingTexts::eventSelectionTranslated());
    const QString translation = outcome.text;
    const UsageEvent used { .app = selection.bundleID,
        .chars = Text::graphemeCount(translation),
        .detail = { { QStringLiteral("from"), TypingTexts::fromSelection() } } };

    OverlayPanel::Card shown = m_cards.card(record, anchor);
    if (selection.isEditable) {
        // A Replace that ended as a copy is counted as a copy, so usage tells what happened and
        // not what was clicked.
        const auto recordWrite = m_cards.afterWrite(record, [used](bool written) {
            UsageEvent event = used;
            event.name = written ? TypingTexts::eventReplaced() : TypingTexts::eventCopied();
            return event;
        });
        // Only hiding the overlay depends on this object. The writer and recordWrite are the
        // handler's own copies, so the write and its record go ahead without it.
        shown.actions << OverlayAction { .title = TypingTexts::replaceTitle(),
            .symbol = TypingTexts::replaceSymbol(),
            .isPrimary = true,
            .handler = [this, alive = m_lifetime.watch(), overlay = &m_services.overlay, write = m_cards.writer(),
                           recordWrite, selection, translation, anchor] {
                if (alive)
                    overlay->hide();
                write(AX::target(selection), translation, anchor, recordWrite);
            } };
    }
    UsageEvent copied = used;
    copied.name = TypingTexts::eventCopied();
    // Text read from PRIMARY in an application that no key pastes into: Copy alone, onto PRIMARY as well.
    const auto pastedWith = selection.viaCopy && !selection.isEditable ? TranslationCards::PastedWith::MiddleButton
                                                                       : TranslationCards::PastedWith::Keys;
    shown.actions << OverlayAction { .title = TypingTexts::copyTitle(),
        .symbol = TypingTexts::copySymbol(),
        .handler = m_cards.copyAction(translation, record, copied, anchor, kTranslationCopiedHide, pastedWith) };
    m_services.overlay.show(shown);
    // Announced after show(), so listeners hear of a card already handed to the overlay.
    m_cards.cardShown(translation);
}

// Unlike showTranslation() this makes no history record, as there is no translation to keep; the
// card has no buttons and hides by itself.
void SelectionBar::showSameLanguage(const Selection& selection, const QRectF& anchor)
{
    const QString target = m_services.settings.target();
    m_cards.record({ .name = TypingTexts::eventSameLanguage(), .app = selection.bundleID, .to = target });
    OverlayPanel::Card same = cardAt(anchor);
    same.text = TypingTexts::alreadyIn(Languages::name(target));
    same.caption = TypingTexts::pickAnotherLanguage();
    same.tone = OverlayPanel::Tone::Warning;
    same.autoHideAfter = kSameLanguageHide;
    m_services.overlay.show(same);
}

} // namespace brevanto
