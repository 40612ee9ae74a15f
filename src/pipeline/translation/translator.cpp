/*
 * Translates text between two languages and reports one of several outcomes. translate() settles
 * the source and target, stops early when they are the same language, and then takes the direct
 * path or the window path. Outcomes known before a request starts are posted through deliver();
 * after that, a coroutine awaits the answer and calls done itself. m_sessions remembers the pairs
 * the direct path found installed, which skip the status check until a request for them fails.
 * m_requests holds the running coroutines so that the destructor can cancel them.
 */
#include "pipeline/translation/translator.h"

#include "core/scheduler.h"
#include "core/text.h"
#include "pipeline/translation/languages.h"
#include "pipeline/translation/translationtexts.h"
#include "pipeline/translation/windowtranslator.h"
#include "settings/keys.h"
#include "settings/settings.h"

namespace brevanto {

namespace {

// The code as the rest of the pipeline names it: its minimal identifier, or the code itself when it is not
// a well-formed language code (it is then unsupported by every engine table).
QString normalized(const QString& code)
{
    const QString minimal = Languages::minimalIdentifier(code);
    return minimal.isEmpty() ? code : minimal;
}

// How a supported language constrains the recogniser: Chinese keeps its script, every other language is
// reduced to its language code.
QString constraintOf(const QString& code)
{
    if (code == u"zh" || code == u"zh-TW")
        return code;
    const QString lang = Languages::languageCode(code);
    return lang.isEmpty() ? code : lang;
}

// Crashes and timeouts get fixed wording; for the other kinds the engine's own message is passed
// on.
QString failureText(const EngineResult& r)
{
    switch (r.failure) {
    case EngineResult::Failure::Crashed:
        return TranslationTexts::engineStopped();
    case EngineResult::Failure::TimedOut:
        return TranslationTexts::engineTimedOut();
    case EngineResult::Failure::None:
    case EngineResult::Failure::Other:
        break;
    }
    return r.message;
}

} // namespace

Translator::Translator(TranslationEngine& engine, const LanguageRecognizer& recognizer, Settings& settings,
    Scheduler& scheduler, WindowTranslator* windowTranslator, Path path)
    : m_engine(engine)
    , m_recognizer(recognizer)
    , m_settings(settings)
    , m_scheduler(scheduler)
    , m_window(windowTranslator)
    , m_path(path)
{ }

// The coroutines use this object's members when they resume, so they are cancelled before those
// members go away.
Translator::~Translator()
{
    for (TaskHandle& request : m_requests)
        request.cancel();
}

QStringList Translator::loadSupportedLanguages()
{
    // An empty answer is not treated as cached, so the engine is asked again on the next call.
    if (!m_supported.isEmpty())
        return m_supported;
    m_supported = m_engine.supportedLanguages();
    return m_supported;
}

PairStatus Translator::status(const QString& from, const QString& to) const
{
    return m_engine.status(normalized(from), normalized(to));
}

bool Translator::windowPathForced() const
{
    return m_path == Path::ForceWindow || m_settings.defaults().boolLenient(Keys::debugWindowTranslation);
}

QString Translator::detectLanguage(const QString& text) const
{
    QList<LanguageGuess> guesses = m_recognizer.guesses(text);
    // Until loadSupportedLanguages() has filled the list, guesses go unfiltered. Both sides are
    // reduced alike, so a guess of "pt" matches a supported "pt-PT".
    if (!m_supported.isEmpty()) {
        QSet<QString> allowed;
        for (const QString& code : m_supported)
            allowed.insert(constraintOf(code));
        guesses.removeIf([&](const LanguageGuess& g) { return !allowed.contains(constraintOf(g.code)); });
    }
    // Short text is weak evidence and needs more confidence. With guesses nl 0.5 and de 0.35 and
    // nl unsupported, de comes first: 20 graphemes accept it (0.35 >= 0.3), while 8 graphemes
    // reject it (0.35 < 0.9) and the native language is used.
    const double threshold = Text::graphemeCount(text) < 12 ? 0.9 : 0.3;
    if (!guesses.isEmpty() && guesses.first().confidence >= threshold) {
        const QString& code = guesses.first().code;
        return (code == u"zh" || code == u"zh-TW") ? code : normalized(code);
    }
    return m_settings.nativeLanguage();
}

// Posting keeps done from running while translate() is still on the stack, so a caller can finish
// its own setup first.
void Translator::deliver(std::function<void(TranslationOutcome)> done, TranslationOutcome outcome)
{
    m_scheduler.post([done = std::move(done), outcome = std::move(outcome)] { done(outcome); });
}

void Translator::translate(
    const QString& typed, const QString& from, const QString& to, std::function<void(TranslationOutcome)> done)
{
    // Composed form for detection and translation, so that a combining accent stays on its letter; the
    // caller keeps the text as the user typed it.
    const QString text = typed.normalized(QString::NormalizationForm_C);
    const QString target = normalized(to);
    const QString source = from == u"auto" ? detectLanguage(text) : normalized(from);

    // Only the language part is compared, so "zh" to "zh-TW" ends here as the same language.
    if (Languages::languageCode(source) == Languages::languageCode(target)) {
        deliver(std::move(done), TranslationOutcome::sameLanguage());
        return;
    }
    if (windowPathForced())
        translateInWindow(text, source, target, std::move(done));
    else
        translateDirect(text, source, target, std::move(done));
}

CallbackAwaiter<TranslationOutcome> Translator::translation(const QString& text, const QString& from, const QString& to)
{
    // The texts are captured by value because the awaiter may run this after the caller's
    // arguments are gone. The Translator itself must still exist then.
    return awaitCallback<TranslationOutcome>(
        [this, text, from, to](std::function<void(TranslationOutcome)> done) { translate(text, from, to, done); });
}

void Translator::warmUp()
{
    if (windowPathForced())
        return;
    // There is no text to detect from yet, so the native language stands in for "auto".
    const QString source
        = m_settings.source() == QLatin1String("auto") ? m_settings.nativeLanguage() : m_settings.source();
    const QString target = m_settings.target();
    if (Languages::languageCode(source) == Languages::languageCode(target))
        return;
    if (m_engine.status(source, target) != PairStatus::Installed)
        return;
    m_engine.warmUp(source, target);
}

// Returns true with done untouched, for the caller to use. For a pair that is supported but not
// installed, or unsupported, it moves done into the posted answer and returns false, so the caller
// must then simply return.
bool Translator::pairInstalled(
    const QString& source, const QString& target, std::function<void(TranslationOutcome)>& done)
{
    switch (m_engine.status(source, target)) {
    case PairStatus::Installed:
        return true;
    case PairStatus::Supported:
        deliver(std::move(done), TranslationOutcome::needsDownload(source, target));
        return false;
    case PairStatus::Unsupported:
        deliver(std::move(done), TranslationOutcome::unsupported(source, target));
        return false;
    }
    return false;
}

void Translator::translateDirect(
    const QString& text, const QString& source, const QString& target, std::function<void(TranslationOutcome)> done)
{
    const QString key = Languages::pairKey(source, target);
    // A pair enters the set after its status was Installed, so later requests for the same key go
    // straight to the engine.
    if (!m_sessions.contains(key)) {
        if (!pairInstalled(source, target, done))
            return;
        m_sessions.insert(key);
    }
    run(askEngine(text, source, target, std::move(done)));
}

// The parameters are taken by value so that they live in the coroutine frame. The lambda's
// references point into that frame and stay valid while it is suspended; reference parameters
// could dangle once translateDirect() returns.
Task Translator::askEngine(QString text, QString source, QString target, std::function<void(TranslationOutcome)> done)
{
    std::function<void(std::function<void(EngineResult)>)> ask
        = [this, &text, &source, &target](std::function<void(EngineResult)> answered) {
              m_engine.translate(text, source, target, std::move(answered));
          };
    CallbackAwaiter<EngineResult> answer = awaitCallback<EngineResult>(std::move(ask));
    const EngineResult r = co_await answer;
    if (r.kind == EngineResult::Kind::Translated) {
        // The source goes back with the text, which tells the caller what "auto" was resolved to.
        done(TranslationOutcome::translated(r.text, source));
        co_return;
    }
    // A broken session is never reused: the next call checks the pair afresh.
    m_sessions.remove(Languages::pairKey(source, target));
    // The session is removed before done runs, so a retry started from inside done already checks
    // the status again.
    if (r.kind == EngineResult::Kind::NotInstalled)
        done(TranslationOutcome::needsDownload(source, target));
    else
        done(TranslationOutcome::failed(failureText(r)));
}

void Translator::translateInWindow(
    const QString& text, const QString& source, const QString& target, std::function<void(TranslationOutcome)> done)
{
    // This path keeps no sessions and checks the status for every request. It comes before the
    // window test, so a missing language is reported even when there is no window.
    if (!pairInstalled(source, target, done))
        return;
    if (!m_window) {
        deliver(std::move(done), TranslationOutcome::failed(TranslationTexts::unavailable()));
        return;
    }
    run(askWindow(text, source, target, std::move(done)));
}

// Relies on translateInWindow() having checked that m_window is not null. Its parameters are held
// by value for the same reason as in askEngine().
Task Translator::askWindow(QString text, QString source, QString target, std::function<void(TranslationOutcome)> done)
{
    std::function<void(std::function<void(EngineResult)>)> ask
        = [this, &text, &source, &target](std::function<void(EngineResult)> answered) {
              m_window->translate(text, source, target, std::move(answered));
          };
    CallbackAwaiter<EngineResult> answer = awaitCallback<EngineResult>(std::move(ask));
    const EngineResult r = co_await answer;
    switch (r.kind) {
    case EngineResult::Kind::Translated:
        done(TranslationOutcome::translated(r.text, source));
        co_return;
    case EngineResult::Kind::NotInstalled:
        done(TranslationOutcome::needsDownload(source, target));
        co_return;
    case EngineResult::Kind::Failed:
        // A failure may come from a pair that is no longer installed, so the status is asked
        // again: Supported offers the download, and any other status reports the failure.
        if (m_engine.status(source, target) == PairStatus::Supported)
            done(TranslationOutcome::needsDownload(source, target));
        else
            done(TranslationOutcome::failed(failureText(r)));
        co_return;
    }
}

void Translator::run(Task request)
{
    // Finished handles are swept here, before each new request, so the list does not grow with
    // every translation. The last finished one stays until the next call.
    std::erase_if(m_requests, [](const TaskHandle& r) { return r.isDone(); });
    m_requests.push_back(brevanto::startNow(m_scheduler, std::move(request)));
}

} // namespace brevanto
