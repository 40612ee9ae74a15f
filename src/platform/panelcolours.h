#pragma once

#include <QColor>

#include <functional>
#include <optional>
#include <vector>

namespace brevanto {

// The colours of the panel that shows the tray icon, as far as the desktop tells them: the colour the panel
// draws its own symbols in. The tray icon takes it, so that it shows on the panel whatever look Brevanto's
// windows have.
class PanelColours {
public:
    virtual ~PanelColours() = default;
    // The panel's foreground; nothing when the desktop does not say.
    [[nodiscard]] virtual std::optional<QColor> foreground() const = 0;
    // Whether the foreground is the panel's own answer. Otherwise it stands in for a panel that publishes no
    // colours (the desktop's colour scheme, which such a panel need not follow), or there is none.
    [[nodiscard]] virtual bool isPanelsOwn() const = 0;
    // Called on the main thread whenever the answer may have changed.
    void onChanged(std::function<void()> fn) const { m_listeners.push_back(std::move(fn)); }

protected:
    void notifyChanged() const
    {
        for (const auto& fn : m_listeners)
            fn();
    }

private:
    mutable std::vector<std::function<void()>> m_listeners;
};

// A fixed answer, for tests and for sessions without a panel to ask.
class FixedPanelColours final : public PanelColours {
public:
    explicit FixedPanelColours(std::optional<QColor> foreground = std::nullopt, bool panelsOwn = true)
        : m_foreground(foreground), m_panelsOwn(panelsOwn)
    { }
    [[nodiscard]] std::optional<QColor> foreground() const override { return m_foreground; }
    [[nodiscard]] bool isPanelsOwn() const override { return m_panelsOwn && m_foreground.has_value(); }
    void set(std::optional<QColor> foreground, bool panelsOwn = true)
    {
        if (foreground == m_foreground && panelsOwn == m_panelsOwn)
            return;
        m_foreground = foreground;
        m_panelsOwn = panelsOwn;
        notifyChanged();
    }

private:
    std::optional<QColor> m_foreground;
    bool m_panelsOwn;
};

} // namespace brevanto
