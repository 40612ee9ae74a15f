#pragma once

#include "core/defaults.h"
#include "core/scheduler.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace brevanto {

namespace ui {
class Tween;
}

// The welcome guide's window: a fresh guide at its first step on every opening while none is visible; the
// window is dropped when it closes.
class OnboardingWindowController final : public QObject {
    Q_OBJECT
public:
    using FinishHandler = std::function<void(bool openedDashboard)>;
    struct Services {
        Defaults& defaults;
        Scheduler& scheduler;
        std::function<bool()> accountPaused;
        std::function<bool()> reduceMotion;
        // Builds the guide's content; it calls the handler it is given when the user finishes the guide.
        // Without it the window stays empty (tests of the window alone).
        std::function<QWidget*(FinishHandler finish)> makeGuide = {};
        // Whether a compositing manager runs: without one a window cannot fade, so it shows at once.
        std::function<bool()> isCompositing = {};
    };
    static constexpr Duration fadeDuration { 350 };
    static constexpr Duration refrontDelay { 600 };

    explicit OnboardingWindowController(Services services, QObject* parent = nullptr);
    ~OnboardingWindowController() override;

    // The guide was finished once ("onboardingDone").
    [[nodiscard]] bool hasBeenSeen() const;
    void show(bool fadeIn, FinishHandler onFinish);
    [[nodiscard]] QWidget* window() const { return m_window; }

    // What finishing the guide does: stores "onboardingDone", closes, reports once.
    void complete(bool openDashboard);

private:
    void closedByUser();

    Services m_services;
    QPointer<QWidget> m_window;
    FinishHandler m_onFinish;
    std::unique_ptr<ui::Tween> m_fade;
    bool m_completing = false;
};

} // namespace brevanto
