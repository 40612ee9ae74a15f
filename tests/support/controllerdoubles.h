#pragma once

#include "pipeline/typing/translatecontroller.h"

#include <functional>
#include <optional>
#include <vector>

namespace brevanto::test {

// The bubble as the controller sees it. Like the panel, a loading card and an auto-hiding card do not
// become the current card; currentCard() hands it back only with `offersCurrentCard` set.
class RecordingBubble final : public TranslationBubble {
public:
    void show(const OverlayPanel::Card& card) override
    {
        cards.push_back(card);
        visible = true;
        stale = false;
        if (!card.loading && !card.autoHideAfter)
            current = card;
    }
    void hide() override
    {
        visible = false;
        stale = false;
        ++hides;
    }
    void markStale() override { stale = visible; }
    [[nodiscard]] bool isMenuBusy() const override { return menuBusy; }
    [[nodiscard]] std::function<void()> currentCard() const override
    {
        if (!offersCurrentCard || !current)
            return {};
        return [this, card = *current] { const_cast<RecordingBubble*>(this)->show(card); };
    }
    [[nodiscard]] bool isVisible() const override { return visible; }

    [[nodiscard]] const OverlayPanel::Card& last() const { return cards.back(); }
    [[nodiscard]] QString lastText() const { return cards.empty() ? QString() : cards.back().text.value_or(QString()); }

    std::vector<OverlayPanel::Card> cards;
    std::optional<OverlayPanel::Card> current;
    bool offersCurrentCard = false;
    bool visible = false;
    bool stale = false;
    bool menuBusy = false;
    int hides = 0;
};

inline const OverlayAction* action(const OverlayPanel::Card& card, const QString& title)
{
    for (const OverlayAction& a : card.actions) {
        if (a.title == title)
            return &a;
    }
    return nullptr;
}

} // namespace brevanto::test
