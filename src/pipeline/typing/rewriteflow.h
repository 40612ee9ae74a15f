#pragma once

#include "core/lifetimeguard.h"
#include "core/rewritetone.h"
#include "pipeline/accessibility/textcontext.h"
#include "pipeline/typing/typingservices.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace brevanto {

class RewriteError;
class TranslationCards;
struct RewriteResult;

// One rewrite from its door (Ctrl+Alt+R, a translation card, the selection bar) to a result card with
// Replace, Copy and Again. At most one request runs; each start cancels the previous one, and a result is
// shown only while its job is still the current one.
class RewriteFlow final {
public:
    RewriteFlow(TypingServices& services, TranslationCards& cards);
    ~RewriteFlow();
    RewriteFlow(const RewriteFlow&) = delete;
    RewriteFlow& operator=(const RewriteFlow&) = delete;

    // Shows the loading card and asks for job's text in tone (the default tone when absent); fresh asks for
    // a new answer where the rewriter could give the last one again.
    void start(const RewriteJob& job, std::optional<RewriteTone> tone, bool fresh);
    // Ctrl+Alt+R: the selection, else the line being typed; a beep when there is neither.
    void rewriteFocused();
    // The job for a selection: its text, its application, Replace only when it is editable.
    [[nodiscard]] RewriteJob job(const Selection& selection, const QRectF& anchor);

    // Called when a rewrite starts: the typing loop drops its pending translation.
    std::function<void()> onStart;
    // Called when Ctrl+Alt+R takes a selection: the selection bar counts it as shown.
    std::function<void(const Selection&)> onSelectionTaken;
    // Called when Ctrl+Alt+R takes the caret's line: the typing loop counts that line as read.
    std::function<void(const TextContext&)> onLineTaken;

private:
    [[nodiscard]] QList<OverlayTab> tabs(const RewriteJob& job, RewriteTone selected);
    void goBack(const RewriteJob& job);
    Task request(RewriteJob job, RewriteTone tone, bool fresh, QList<OverlayTab> tabs);
    void succeeded(
        const RewriteJob& job, RewriteTone requested, const RewriteResult& result, const QList<OverlayTab>& tabs);
    [[nodiscard]] QList<OverlayAction> resultActions(
        const RewriteJob& job, RewriteTone requested, const RewriteResult& result, const HistoryEntry& record);
    void failed(const RewriteJob& job, RewriteTone requested, const RewriteError& error, const QList<OverlayTab>& tabs);
    // The selection, else the line, read for the user (the read-th time) and asked for; false when a read
    // met a slow or resting application and may be made again.
    bool rewriteWhatIsFocused(int read);
    bool rewriteLine(bool active, int read);
    // The read-th read found nothing: false while it may be made again, else gives up (true).
    bool giveUpUnlessReadAgain(int read);
    void giveUp(const QString& why);

    TypingServices& m_services;
    TranslationCards& m_cards;
    std::optional<RewriteJob> m_job;
    TaskHandle m_task;
    TaskHandle m_reread; // Ctrl+Alt+R's reads made again
    LifetimeGuard m_lifetime; // last: handlers and callbacks that outlive this object check it
};

} // namespace brevanto
