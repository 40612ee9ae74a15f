#include "pipeline/typing/rewriteflow.h"

#include "core/log.h"
#include "core/text.h"
#include "pipeline/selection/selectionwatcher.h"
#include "pipeline/typing/translationcards.h"
#include "pipeline/typing/typingtexts.h"
#include "platform/workspace.h"
#include "rewrite/rewriter.h"
#include "rewrite/rewritetexts.h"
#include "settings/settings.h"

namespace brevanto {

namespace {
constexpr Duration kCopiedHide { 1200 };

OverlayPanel::Card cardFor(const RewriteJob& job, const QList<OverlayTab>& tabs)
{
    OverlayPanel::Card card;
    card.tabs = tabs;
    card.anchor = job.anchor;
    return card;
}
} // namespace

RewriteFlow::RewriteFlow(TypingServices& services, TranslationCards& cards) : m_services(services), m_cards(cards)
{ }

RewriteFlow::~RewriteFlow()
{
    m_task.cancel();
    m_reread.cancel();
}

void RewriteFlow::start(const RewriteJob& job, std::optional<RewriteTone> requested, bool fresh)
{
    const RewriteTone tone = requested.value_or(m_services.settings.defaultTone());
    m_job = job;
    if (onStart)
        onStart();

    const QList<OverlayTab> tabs = this->tabs(job, tone);
    OverlayPanel::Card loading = cardFor(job, tabs);
    loading.text = TypingTexts::rewriting();
    loading.caption = tone.title();
    loading.loading = true;
    m_services.overlay.show(loading);

    m_cards.record({ .name = TypingTexts::eventRewriteRequested(),
        .app = job.app,
        .tone = tone.rawValue(),
        .chars = Text::graphemeCount(job.text),
        .detail = { { QStringLiteral("again"), TypingTexts::yesNo(fresh) },
            { QStringLiteral("canReplace"), TypingTexts::yesNo(static_cast<bool>(job.replace)) } } });

    m_task.cancel();
    m_reread.cancel();
    m_task = brevanto::start(m_services.scheduler, request(job, tone, fresh, tabs));
}

QList<OverlayTab> RewriteFlow::tabs(const RewriteJob& job, RewriteTone selected)
{
    QList<OverlayTab> tabs;
    if (job.back) {
        OverlayTab back;
        back.symbol = TypingTexts::backSymbol();
        back.toolTip = job.backTitle;
        back.handler = [this, alive = m_lifetime.watch(), job] {
            if (alive)
                goBack(job);
            else if (job.back)
                job.back();
        };
        tabs << back;
    }
    for (const RewriteTone tone : RewriteTone::allCases()) {
        OverlayTab tab;
        tab.title = tone.title();
        tab.isSelected = tone == selected;
        tab.handler = [this, alive = m_lifetime.watch(), job, tone] {
            if (alive)
                start(job, tone, false);
        };
        tabs << tab;
    }
    return tabs;
}

void RewriteFlow::goBack(const RewriteJob& job)
{
    m_task.cancel();
    m_reread.cancel();
    m_job.reset();
    m_cards.record({ .name = TypingTexts::eventRewriteBack(), .app = job.app });
    if (job.back)
        job.back();
}

Task RewriteFlow::request(RewriteJob job, RewriteTone tone, bool fresh, QList<OverlayTab> tabs)
{
    // A cancelled task unwinds at its wait: stop the transfer with it.
    RewriteCall call;
    struct CancelOnUnwind {
        RewriteCall& call;
        ~CancelOnUnwind() { call.cancel(); }
    } guard { call };

    Rewriter* rewriter = m_services.rewriter;
    Scheduler& scheduler = m_services.scheduler;
    std::function<void(std::function<void(RewriteOutcome)>)> ask = [&](std::function<void(RewriteOutcome)> done) {
        if (rewriter)
            call = rewriter->rewrite(job.text, tone, fresh, std::move(done));
        else
            scheduler.post([done = std::move(done)] { done(RewriteError::unavailable(RewriteTexts::unavailable)); });
    };
    CallbackAwaiter<RewriteOutcome> answer = awaitCallback<RewriteOutcome>(std::move(ask));
    RewriteOutcome outcome = co_await answer;
    call = {};

    // Only the current job's answer is shown: Back or another rewrite came in between otherwise.
    if (!m_job || m_job->text != job.text)
        co_return;
    if (const auto* result = std::get_if<RewriteResult>(&outcome))
        succeeded(job, tone, *result, tabs);
    else
        failed(job, tone, std::get<RewriteError>(outcome), tabs);
}

void RewriteFlow::succeeded(
    const RewriteJob& job, RewriteTone requested, const RewriteResult& result, const QList<OverlayTab>& tabs)
{
    const HistoryEntry record { .id = job.id,
        .date = m_services.scheduler.wallNow(),
        .source = job.text,
        .translation = result.text,
        .sourceLanguage = QString(),
        .targetLanguage = result.tone.title(),
        .appBundleID = job.app,
        .mode = HistoryEntry::Mode::Rewrite,
        .action = HistoryEntry::Action::Shown };
    if (m_services.saveHistory)
        m_services.saveHistory(record, HistoryEntry::Action::Shown);
    m_cards.record({ .name = TypingTexts::eventRewriteDone(),
        .app = job.app,
        .tone = result.tone.rawValue(),
        .chars = Text::graphemeCount(result.text),
        .detail = { { QStringLiteral("requestedTone"), requested.rawValue() } } });

    OverlayPanel::Card card = cardFor(job, tabs);
    card.text = result.text;
    card.caption = requested == RewriteTone::Auto ? TypingTexts::autoPicked(result.tone.title()) : result.tone.title();
    card.actions = resultActions(job, requested, result, record);
    m_services.overlay.show(card);
}

QList<OverlayAction> RewriteFlow::resultActions(
    const RewriteJob& job, RewriteTone requested, const RewriteResult& result, const HistoryEntry& record)
{
    // The history and the usage events outlive the flow: Copy and Replace record them regardless.
    const UsageEvent used { .app = job.app, .tone = result.tone.rawValue(), .chars = Text::graphemeCount(result.text) };
    QList<OverlayAction> actions;
    if (job.replace) {
        const auto recordWrite = m_cards.afterWrite(record, [used](bool written) {
            UsageEvent event = used;
            event.name = written ? TypingTexts::eventRewriteReplaced() : TypingTexts::eventRewriteCopied();
            return event;
        });
        actions << OverlayAction { .title = TypingTexts::replaceTitle(),
            .symbol = TypingTexts::replaceSymbol(),
            .isPrimary = true,
            .handler
            = [this, alive = m_lifetime.watch(), overlay = &m_services.overlay, job, text = result.text, recordWrite] {
                  if (alive)
                      overlay->hide();
                  job.replace(text, recordWrite);
              } };
    }
    UsageEvent copied = used;
    copied.name = TypingTexts::eventRewriteCopied();
    actions << OverlayAction { .title = TypingTexts::copyTitle(),
        .symbol = TypingTexts::copySymbol(),
        .isPrimary = !job.replace,
        .handler = m_cards.copyAction(result.text, record, copied, job.anchor, kCopiedHide) };
    actions << OverlayAction { .title = TypingTexts::againTitle(),
        .symbol = TypingTexts::againSymbol(),
        .handler = [this, alive = m_lifetime.watch(), job, requested] {
            if (alive)
                start(job, requested, true);
        } };
    return actions;
}

void RewriteFlow::failed(
    const RewriteJob& job, RewriteTone requested, const RewriteError& error, const QList<OverlayTab>& tabs)
{
    const QString sentence = error.errorDescription();
    Log::info(TypingTexts::rewriteFailedLog(sentence));
    m_cards.record({ .name = TypingTexts::eventRewriteFailed(),
        .app = job.app,
        .tone = requested.rawValue(),
        .chars = Text::graphemeCount(job.text) });

    OverlayPanel::Card card = cardFor(job, tabs);
    card.text = sentence;
    card.caption = TypingTexts::rewriteErrorCaption();
    card.tone = OverlayPanel::Tone::Warning;
    if (error.isWorthRetrying())
        card.actions << OverlayAction { .title = TypingTexts::tryAgainTitle(),
            .symbol = TypingTexts::againSymbol(),
            .isPrimary = true,
            .handler = [this, alive = m_lifetime.watch(), job, requested] {
                if (alive)
                    start(job, requested, true);
            } };
    m_services.overlay.show(card);
}

RewriteJob RewriteFlow::job(const Selection& selection, const QRectF& anchor)
{
    RewriteJob job;
    job.text = selection.text;
    job.anchor = anchor;
    job.app = selection.bundleID;
    if (selection.isEditable) {
        job.replace = [write = m_cards.writer(), target = AX::target(selection), anchor](const QString& text,
                          std::function<void(AX::WriteResult)> done) { write(target, text, anchor, std::move(done)); };
    }
    job.backTitle = TypingTexts::back();
    return job;
}

// Ctrl+Alt+R. The reads are the user's: made whatever this turn spent on accessibility, and made again a
// moment later, a few times at most, while the application is slow or left alone.
void RewriteFlow::rewriteFocused()
{
    m_reread.cancel();
    if (!m_services.ax.isTrusted()) {
        giveUp(TypingTexts::notTrustedReason());
        return;
    }
    m_reread = attemptUserRead(m_services.scheduler, [this](int read) { return rewriteWhatIsFocused(read); });
}

bool RewriteFlow::rewriteWhatIsFocused(int read)
{
    const bool active = m_cards.isAccountActive();
    std::optional<Selection> selection
        = m_services.ax.focusedSelection(m_services.settings.ignoredBundleIDs(), AX::Read::ForUser);
    if (!selection && m_services.ax.lastReadUnavailable())
        return giveUpUnlessReadAgain(read);
    if (!selection)
        selection = m_services.copySelection.current();
    if (!selection)
        return rewriteLine(active, read);
    const QRectF anchor(m_services.ax.anchorRect(*selection, m_services.copySelection.mouseSelectionAnchor()));
    if (!active) {
        m_cards.showSignInNudge(anchor, false);
        return true;
    }
    if (onSelectionTaken)
        onSelectionTaken(*selection);
    start(job(*selection, anchor), std::nullopt, false);
    return true;
}

bool RewriteFlow::giveUpUnlessReadAgain(int read)
{
    const std::optional<QString> why = userReadFailure(m_services.ax, read);
    if (why)
        giveUp(*why);
    return why.has_value();
}

void RewriteFlow::giveUp(const QString& why)
{
    Log::info(TypingTexts::rewriteGaveUpLog(why));
    m_cards.beep();
}

bool RewriteFlow::rewriteLine(bool active, int read)
{
    const std::optional<TextContext> context
        = m_services.ax.focusedContext(m_services.settings.ignoredBundleIDs(), AX::Read::ForUser);
    if (!context)
        return giveUpUnlessReadAgain(read);
    const std::optional<QRect> anchor = m_services.ax.anchorRect(*context);
    if (active && context->line.isEmpty()) {
        giveUp(TypingTexts::emptyLineReason());
        return true;
    }
    if (!anchor) {
        giveUp(TypingTexts::noPlaceReason());
        return true;
    }
    if (!active) {
        m_cards.showSignInNudge(QRectF(*anchor), false);
        return true;
    }
    RewriteJob line;
    line.text = context->line;
    line.anchor = QRectF(*anchor);
    line.app = context->bundleID;
    // The line's range was read when the key was pressed: the write goes only over that same line, where
    // it is now.
    line.replace = [write = m_cards.writer(), target = AX::target(*context), anchor = line.anchor](const QString& text,
                       std::function<void(AX::WriteResult)> done) { write(target, text, anchor, std::move(done)); };
    line.backTitle = TypingTexts::back();
    if (onLineTaken)
        onLineTaken(*context);
    start(line, std::nullopt, false);
    return true;
}

} // namespace brevanto
