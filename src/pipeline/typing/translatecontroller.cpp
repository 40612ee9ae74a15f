/*
 * Joins the parts of the typing feature and forwards calls to them. Parts that affect each other
 * without holding a reference, such as the rewrite flow and the typing loop, are linked by
 * callbacks set in the constructor. Replacing the line and rewriting first wait for the focus to
 * settle, while copying the last translation is forwarded at once.
 */
#include "pipeline/typing/translatecontroller.h"

#include "pipeline/translation/languages.h"
#include "pipeline/typing/rewriteflow.h"
#include "pipeline/typing/selectionbar.h"
#include "pipeline/typing/translationcards.h"
#include "pipeline/typing/typingloop.h"

namespace brevanto {

// The header repeats these values because it only forward-declares TypingLoop; a change on one
// side alone stops the build here.
static_assert(TranslateController::tickInterval == TypingLoop::tickInterval);
static_assert(TranslateController::debounce == TypingLoop::debounce);
static_assert(TranslateController::preparation == TypingLoop::preparation);
static_assert(TranslateController::missesBeforeForget == TypingLoop::missesBeforeForget);

TranslateController::TranslateController(Services services) : m_services(std::move(services))
{
    // Each part takes references to those built before it, which fixes this order. The reset
    // callback looks m_loop up when it runs, so it can be made before the loop exists but must not
    // be called until the loop is built.
    m_cards = std::make_unique<TranslationCards>(
        m_services, *this, [this] { m_loop->reset(); }, [this](const QString& text) { emit cardShown(text); });
    m_rewrite = std::make_unique<RewriteFlow>(m_services, *m_cards);
    m_bar = std::make_unique<SelectionBar>(m_services, *m_cards, *m_rewrite);
    m_loop = std::make_unique<TypingLoop>(m_services, *m_cards, *m_bar, *m_rewrite, *this);
    // A rewrite or a chosen selection takes over from the line being typed.
    m_rewrite->onStart = [this] { m_loop->cancelPending(); };
    m_rewrite->onSelectionTaken = [this](const Selection& selection) { m_bar->taken(selection); };
    m_rewrite->onLineTaken = [this](const TextContext& context) { m_loop->lineTaken(context); };
    m_bar->onChosen = [this] { m_loop->forgetField(); };
}

TranslateController::~TranslateController()
{
    // Waiting hot keys call into m_loop and m_rewrite, so they are cancelled while both still
    // exist.
    m_focusWaits.cancel();
    // The loop and the bar go before the flow and the cards they point to.
    m_loop.reset();
    m_bar.reset();
    m_rewrite.reset();
    m_cards.reset();
}

void TranslateController::followKeyPresses(EventMonitor& monitor)
{
    m_loop->followKeyPresses(monitor);
}

void TranslateController::start()
{
    m_loop->start();
}

void TranslateController::settingsChanged()
{
    // The stored translation and the loop's state were made under the former settings, so both go
    // before the translator is warmed up for the new ones.
    m_cards->forgetLastTranslation();
    m_loop->reset();
    m_services.translator.warmUp(); // the pair may have changed
}

void TranslateController::replaceLine()
{
    m_focusWaits.add(whenFocusSettles(m_services, [this] { m_loop->replaceFocusedLine(); }));
}

void TranslateController::copyLastTranslation()
{
    m_loop->copyLastTranslation();
}

void TranslateController::rewriteFocused()
{
    m_focusWaits.add(whenFocusSettles(m_services, [this] { m_rewrite->rewriteFocused(); }));
}

void TranslateController::forgetTranslatorSessions()
{
    m_services.translator.forgetSessions();
}

void TranslateController::loadSupportedLanguages(std::function<void(QList<LanguageOption>)> done)
{
    const QStringList codes = m_services.translator.loadSupportedLanguages();
    QList<LanguageOption> rows = codes.isEmpty() ? QList<LanguageOption>() : Languages::options(codes);
    // The list is known by now, yet it is posted, so that done runs from the scheduler and not
    // inside this call. When the translator gives no codes, done gets an empty list.
    m_services.scheduler.post([done = std::move(done), rows = std::move(rows)] { done(rows); });
}

const std::optional<QString>& TranslateController::lastSourceText() const
{
    return m_cards->lastSourceText();
}

const std::optional<QString>& TranslateController::lastTranslation() const
{
    return m_cards->lastTranslation();
}

QString TranslateController::reason(const TranslationOutcome& outcome)
{
    return TranslationCards::reason(outcome);
}

const std::optional<QString>& TranslateController::lastLine() const
{
    return m_loop->lastLine();
}

bool TranslateController::hasPending() const
{
    return m_loop->hasPending();
}

const std::optional<HistoryEntry>& TranslateController::lastDraft() const
{
    return m_cards->lastDraft();
}

void TranslateController::tickNow()
{
    m_loop->tick();
}

} // namespace brevanto
