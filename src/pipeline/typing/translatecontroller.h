#pragma once

#include "pipeline/translation/translator.h"
#include "pipeline/typing/typingcontroller.h"
#include "pipeline/typing/typingservices.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace brevanto {

class EventMonitor;
class RewriteFlow;
class Rewriter;
class SelectionBar;
class TranslationCards;
class TypingLoop;

// The typing controller the application talks to: it builds the typing loop, the selection bar and the
// rewrite flow over one shared card builder and hands each hot key to the one that serves it. One instance
// for the whole process, built by the composition root and handed to the application delegate; everything
// runs on the main thread.
class TranslateController final : public TypingController {
    Q_OBJECT
public:
    using Services = TypingServices;

    static constexpr Duration tickInterval { 200 };
    static constexpr Duration debounce { 450 };
    static constexpr Duration preparation { 40 };
    static constexpr int missesBeforeForget = 5;

    explicit TranslateController(Services services);
    ~TranslateController() override;
    TranslateController(const TranslateController&) = delete;
    TranslateController& operator=(const TranslateController&) = delete;

    // The typing loop's pause then counts from the last key pressed in another application (the global event
    // monitor's key presses); until this is called, from when each change is seen.
    void followKeyPresses(EventMonitor& monitor);

    // TypingController
    void start() override;
    void settingsChanged() override;
    void replaceLine() override;
    void copyLastTranslation() override;
    void rewriteFocused() override;
    void forgetTranslatorSessions() override;
    void loadSupportedLanguages(std::function<void(QList<LanguageOption>)> done) override;

    [[nodiscard]] Translator& translator() const { return m_services.translator; }
    [[nodiscard]] Rewriter* rewriter() const { return m_services.rewriter; }
    [[nodiscard]] const std::optional<QString>& lastSourceText() const;
    [[nodiscard]] const std::optional<QString>& lastTranslation() const;

    // The "reason" detail of a "translation.problem" usage event for an outcome.
    [[nodiscard]] static QString reason(const TranslationOutcome& outcome);

    // For tests and benchmarks: the state of the loop.
    [[nodiscard]] const std::optional<QString>& lastLine() const;
    [[nodiscard]] bool hasPending() const;
    [[nodiscard]] const std::optional<HistoryEntry>& lastDraft() const;
    // Runs one tick now, as an event of the field's application does.
    void tickNow();
signals:
    // A translation card has been handed to the bubble.
    void cardShown(const QString& translation);

private:
    Services m_services;
    std::unique_ptr<TranslationCards> m_cards;
    std::unique_ptr<RewriteFlow> m_rewrite;
    std::unique_ptr<SelectionBar> m_bar;
    std::unique_ptr<TypingLoop> m_loop;
    TaskList m_focusWaits; // hot keys waiting for the focus to come back
};

} // namespace brevanto
