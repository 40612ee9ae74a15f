#pragma once

#include "core/lifetimeguard.h"
#include "pipeline/accessibility/textcontext.h"
#include "pipeline/translation/translator.h"
#include "pipeline/typing/typingservices.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace brevanto {

class RewriteFlow;
class TranslationCards;

// Selected text in another application: the bar over it (Translate, Rewrite, Copy, Paste) and the
// translation of the selection with its card. A selection the user chose (by the mouse or through the copy
// probe) gets its bar on the tick after it was first seen, once no mouse button is held.
class SelectionBar final {
public:
    SelectionBar(TypingServices& services, TranslationCards& cards, RewriteFlow& rewrite);
    ~SelectionBar();
    SelectionBar(const SelectionBar&) = delete;
    SelectionBar& operator=(const SelectionBar&) = delete;

    // Follows the selection on a tick; true when a selection takes the tick from the field being typed in.
    bool follow(const QSet<QString>& ignored);
    // After a tick without a selection: hides the bar of the one that went; true when there was one.
    bool forget();
    // Forgets the selection without touching the bubble.
    void clear();
    // A selection another flow took over (Ctrl+Alt+R) counts as shown: the bar does not come up over it.
    void taken(const Selection& selection) { m_shownKey = selection.key(); }

    // Called when a chosen selection takes the tick: the typing loop drops its pending translation.
    std::function<void()> onChosen;

private:
    void show(const Selection& selection);
    Task barWhenClipboardRead(Selection selection, QRectF anchor);
    void showBar(const Selection& selection, const QRectF& anchor, bool offerPaste);
    void hideShown();
    [[nodiscard]] OverlayAction rewriteAction(const Selection& selection, const QRectF& anchor);
    [[nodiscard]] OverlayAction copyAction(const Selection& selection, const QRectF& anchor);
    [[nodiscard]] OverlayAction pasteAction(const Selection& selection, const QRectF& anchor);
    void translate(const Selection& selection, const QRectF& anchor);
    Task translation(Selection selection, QRectF anchor, LateAnswer<TranslationOutcome> answer);
    void showTranslation(const Selection& selection, const QRectF& anchor, const TranslationOutcome& outcome);
    void showSameLanguage(const Selection& selection, const QRectF& anchor);

    TypingServices& m_services;
    TranslationCards& m_cards;
    RewriteFlow& m_rewrite;
    std::optional<QString> m_shownKey;
    std::optional<QString> m_candidateKey;
    TaskList m_bars; // bars waiting for the clipboard's answer
    TaskList m_translations;
    LifetimeGuard m_lifetime; // last: handlers and callbacks that outlive this object check it
};

} // namespace brevanto
