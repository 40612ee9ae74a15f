#pragma once

#include "core/lifetimeguard.h"
#include "pipeline/translation/translator.h"
#include "pipeline/typing/typingcontroller.h"
#include "pipeline/typing/typingservices.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace brevanto {

// An empty card placed at an anchor.
inline OverlayPanel::Card cardAt(const QRectF& anchor)
{
    OverlayPanel::Card card;
    card.anchor = anchor;
    return card;
}

// Writes text over a target through AX's one verified path. When nothing was written the user hears it:
// "Copied — press Ctrl+V to paste" at the anchor when the text went to the clipboard (where no key pastes, in
// an Xt application, the middle button that pastes it from PRIMARY), a beep when the text to write over is gone.
// Usable after its owner is gone (then without the card).
struct WriteBack {
    AX& ax;
    TranslationBubble& overlay;
    Workspace& workspace;
    LifetimeGuard::Watch owner;
    void operator()(const AX::WriteTarget& target, const QString& text, std::optional<QRectF> anchor,
        std::function<void(AX::WriteResult)> then = {}) const;
};

// What the typing loop, the selection bar and the rewrite flow share: a translation's card with its history
// record and usage event, the last translation shown, the Copy action of a card, the problem cards, the More
// menu, the sign-in nudge and the write back. Handlers it builds may outlive it: they watch its lifetime guard
// and reach only the services once it is gone.
class TranslationCards final {
public:
    // controller: what announces the user's requests to the application; resetTyping: what switching an
    // application off does to the typing loop; announceCard: told each translation card that goes up.
    TranslationCards(TypingServices& services, TypingController& controller, std::function<void()> resetTyping,
        std::function<void(const QString& translation)> announceCard);

    // A translation about to be shown: it becomes the last translation, its usage event `eventName` is
    // recorded, and its history record (not saved yet) is returned.
    HistoryEntry shown(const QString& source, const TranslationOutcome& outcome, const QString& app,
        HistoryEntry::Mode mode, const QString& eventName);
    // The card of a translation record: its text, the pair as the caption and the More menu.
    [[nodiscard]] OverlayPanel::Card card(const HistoryEntry& record, const QRectF& anchor);
    // Tells the watcher of shown cards (tests and benchmarks) that a translation card went up.
    void cardShown(const QString& translation) const;

    // Copy on a card: the text goes to the clipboard, the record (if any) is saved as Copied, the usage event
    // is recorded and the text is shown as copied. For an application that pastes only with its middle button,
    // the text goes to PRIMARY as well, and the card says so.
    enum class PastedWith { Keys, MiddleButton };
    [[nodiscard]] std::function<void()> copyAction(const QString& text, std::optional<HistoryEntry> record,
        UsageEvent event, const QRectF& anchor, Duration hideAfter, PastedWith pastedWith = PastedWith::Keys);
    // What a write of a shown text leaves: nothing when the text to write over is gone; otherwise the record
    // (if any) saved as Replaced, or Copied when the text went to the clipboard, and the usage event.
    [[nodiscard]] std::function<void(AX::WriteResult)> afterWrite(
        std::optional<HistoryEntry> record, std::function<UsageEvent(bool written)> event) const;

    // Records the problem's usage event and shows its card; Download runs the download, then retry.
    void showProblem(const TranslationOutcome& outcome, const QString& app, qint64 chars, const QRectF& anchor,
        std::function<void()> retry);
    [[nodiscard]] QList<OverlayMenuItem> moreItems(const QString& bundleID, const QRectF& anchor);
    // Stands in for a card while the account is not active; while typing at most every two minutes.
    void showSignInNudge(const QRectF& anchor, bool whileTyping);
    // A short card with "Copied ✓" (or, with the middle button, how to paste) as its caption.
    void showCopied(const std::optional<QString>& text, const QRectF& anchor, Duration hideAfter,
        PastedWith pastedWith = PastedWith::Keys);

    [[nodiscard]] WriteBack writer()
    {
        return { m_services.ax, m_services.overlay, m_services.workspace, m_lifetime.watch() };
    }
    void log(const TranslationOutcome& outcome, qsizetype length) const;
    // The "reason" detail of a "translation.problem" usage event for an outcome.
    [[nodiscard]] static QString reason(const TranslationOutcome& outcome);
    [[nodiscard]] bool isAccountActive() const;
    void record(const UsageEvent& event) { m_services.usage.record(event); }
    void beep();

    [[nodiscard]] const std::optional<QString>& lastSourceText() const { return m_lastSourceText; }
    [[nodiscard]] const std::optional<QString>& lastTranslation() const { return m_lastTranslation; }
    [[nodiscard]] const std::optional<HistoryEntry>& lastDraft() const { return m_lastDraft; }
    void forgetLastTranslation();

private:
    void turnOff(const QString& bundleID, const QRectF& anchor);
    [[nodiscard]] QString appName(const QString& bundleID) const;

    TypingServices& m_services;
    TypingController& m_controller;
    std::function<void()> m_resetTyping;
    std::function<void(const QString&)> m_announceCard;
    std::optional<HistoryEntry> m_lastDraft;
    std::optional<QString> m_lastSourceText;
    std::optional<QString> m_lastTranslation;
    std::optional<Duration> m_lastSignInNudge;
    LifetimeGuard m_lifetime; // last: handlers and callbacks that outlive this object check it
};

} // namespace brevanto
