#pragma once

#include "core/task.h"
#include "platform/translation.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace brevanto {

class Defaults;
class Scheduler;
class Settings;
class WindowTranslator;

// What one translation request came to. Never an exception: failures are values too.
struct TranslationOutcome {
    enum class Kind { Translated, NeedsDownload, Unsupported, Failed, SameLanguage };

    Kind kind = Kind::Failed;
    QString text; // Translated: the translation
    QString source; // Translated: the source used (the detected one for "auto"); NeedsDownload/Unsupported
    QString target; // NeedsDownload/Unsupported
    QString message; // Failed: a readable description

    static TranslationOutcome translated(QString text, QString source)
    {
        return { Kind::Translated, std::move(text), std::move(source), {}, {} };
    }
    static TranslationOutcome needsDownload(QString source, QString target)
    {
        return { Kind::NeedsDownload, {}, std::move(source), std::move(target), {} };
    }
    static TranslationOutcome unsupported(QString source, QString target)
    {
        return { Kind::Unsupported, {}, std::move(source), std::move(target), {} };
    }
    static TranslationOutcome failed(QString message) { return { Kind::Failed, {}, {}, {}, std::move(message) }; }
    static TranslationOutcome sameLanguage() { return { Kind::SameLanguage, {}, {}, {}, {} }; }

    [[nodiscard]] bool isTranslated() const { return kind == Kind::Translated; }
    friend bool operator==(const TranslationOutcome&, const TranslationOutcome&) = default;
};

// The one entry to on-device translation. Everything runs on the main thread; results arrive on a later
// turn of the event loop. Several requests may be in flight at once; none cancels another.
class Translator final {
public:
    // Which path the requests take: the one the preferences choose, or always the hidden window (the
    // translation self-test's and the application's "--window").
    enum class Path { AsConfigured, ForceWindow };

    // The hidden-window path is shared by the whole process; it may be null only when the path is never
    // taken (then a forced path fails the request).
    Translator(TranslationEngine& engine, const LanguageRecognizer& recognizer, Settings& settings,
        Scheduler& scheduler, WindowTranslator* windowTranslator, Path path = Path::AsConfigured);
    // Requests still in flight end with the translator: their done is never called.
    ~Translator();
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    // The engine's languages; loaded once (again only while the answer was empty).
    QStringList loadSupportedLanguages();
    [[nodiscard]] const QStringList& supported() const { return m_supported; }

    // Drops the cached pair checks, so that a freshly installed pair is looked at anew.
    void forgetSessions() { m_sessions.clear(); }

    // Translates text from a code ("auto" detects) to a code. done runs once, on a later turn.
    void translate(
        const QString& text, const QString& from, const QString& to, std::function<void(TranslationOutcome)> done);
    // The same for a Task: `auto answer = translator.translation(text, from, to); auto o = co_await answer;`
    [[nodiscard]] CallbackAwaiter<TranslationOutcome> translation(
        const QString& text, const QString& from, const QString& to);

    // Starts the engine's session for the pair the user most likely types in next (the source, or the native
    // language when the source is detected, to the target), so that the first translation does not wait
    // for the engine to load; cheap when the session runs already. Does nothing for an uninstalled pair, one
    // language, or the window path.
    void warmUp();

    // The source-language guess for "auto": the native language when nothing is certain enough.
    [[nodiscard]] QString detectLanguage(const QString& text) const;

    // Whether a pair is installed, supported or unsupported (codes checked against the engine's table).
    [[nodiscard]] PairStatus status(const QString& from, const QString& to) const;

    // For tests: the pair keys whose direct session is cached.
    [[nodiscard]] const QSet<QString>& sessions() const { return m_sessions; }

private:
    [[nodiscard]] bool windowPathForced() const;
    // True for an installed pair; otherwise done gets why not (on a later turn) and false comes back.
    bool pairInstalled(const QString& source, const QString& target, std::function<void(TranslationOutcome)>& done);
    void translateDirect(const QString& text, const QString& source, const QString& target,
        std::function<void(TranslationOutcome)> done);
    void translateInWindow(const QString& text, const QString& source, const QString& target,
        std::function<void(TranslationOutcome)> done);
    Task askEngine(QString text, QString source, QString target, std::function<void(TranslationOutcome)> done);
    Task askWindow(QString text, QString source, QString target, std::function<void(TranslationOutcome)> done);
    // Runs a request's task; its first step (asking the engine or the window) is taken before this returns.
    void run(Task request);
    void deliver(std::function<void(TranslationOutcome)> done, TranslationOutcome outcome);

    TranslationEngine& m_engine;
    const LanguageRecognizer& m_recognizer;
    Settings& m_settings;
    Scheduler& m_scheduler;
    WindowTranslator* m_window;
    const Path m_path;
    QSet<QString> m_sessions;
    QStringList m_supported;
    std::vector<TaskHandle> m_requests; // the requests waiting for the engine or the window
};

} // namespace brevanto
