#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace brevanto {

// Language codes throughout are BCP 47 minimal identifiers ("en", "es", "zh-TW").

// Whether the machine can translate from one language to another.
enum class PairStatus {
    Installed, // every piece the pair needs is on the machine
    Supported, // the pair can be served once its packages are installed
    Unsupported, // nothing known can serve the pair
};

// The end of one translation request on the engine.
struct EngineResult {
    enum class Kind { Translated, NotInstalled, Failed };
    // Why a request failed; the pipeline turns the reason into the text the user sees.
    enum class Failure { None, Crashed, TimedOut, Other };
    Kind kind = Kind::Failed;
    QString text; // the translation, for Translated
    QString message; // a readable reason, for Failed with Failure::Other
    Failure failure = Failure::None;

    static EngineResult translated(QString text) { return { Kind::Translated, std::move(text), {}, Failure::None }; }
    static EngineResult notInstalled() { return { Kind::NotInstalled, {}, {}, Failure::None }; }
    static EngineResult failed(QString message, Failure why = Failure::Other)
    {
        return { Kind::Failed, {}, std::move(message), why };
    }
};

// The machine translation engine. Every call is made on the main thread; callbacks run on the main thread,
// on a later turn of the event loop, exactly once per request.
class TranslationEngine {
public:
    virtual ~TranslationEngine() = default;

    [[nodiscard]] virtual PairStatus status(const QString& from, const QString& to) = 0;
    // Translates one text; a pair that is not (or no longer) installed answers NotInstalled.
    virtual void translate(
        const QString& text, const QString& from, const QString& to, std::function<void(EngineResult)> done)
        = 0;
    // Gets the pair the user most likely translates ready before its first request and keeps it ready
    // while it is used; a later call names another pair. An engine may let an unused pair's resources go
    // after a while: the next call gets it ready again, and a call for a ready pair costs nothing. Nothing
    // happens for a pair that is not installed.
    virtual void warmUp(const QString& from, const QString& to) = 0;
    // Every language that appears in a pair the engine knows, installed or not.
    [[nodiscard]] virtual QStringList supportedLanguages() = 0;
    // The packages to install so that the pair becomes installed; empty when there are none to install
    // (the pair is installed already or unsupported).
    [[nodiscard]] virtual QStringList packagesFor(const QString& from, const QString& to) = 0;
};

// One guess of a language recogniser.
struct LanguageGuess {
    QString code; // "zh" is simplified Chinese, "zh-TW" traditional Chinese
    double confidence; // 0 ... 1

    friend bool operator==(const LanguageGuess&, const LanguageGuess&) = default;
};

// Guesses the language of a text.
class LanguageRecognizer {
public:
    virtual ~LanguageRecognizer() = default;
    // Up to three guesses, the most likely first; none for an empty or unrecognisable text.
    [[nodiscard]] virtual QList<LanguageGuess> guesses(const QString& text) const = 0;
};

// Installs system packages; the system asks the user to confirm. One installation at a time for the whole
// process: a call while one runs is refused at once.
class PackageInstaller {
public:
    virtual ~PackageInstaller() = default;
    // done(std::nullopt) on success, else a readable reason; called on the main thread, later, once.
    virtual void install(const QStringList& packages, std::function<void(std::optional<QString> error)> done) = 0;
    [[nodiscard]] virtual bool isInstalling() const = 0;
};

} // namespace brevanto
