#pragma once

#include "app/activationpolicy.h"
#include "core/defaults.h"
#include "core/scheduler.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace brevanto {

// The welcome guide's controller: no window until it is shown; the window is dropped when it closes.
class OnboardingWindowController final : public QObject {
    Q_OBJECT
public:
    using FinishHandler = std::function<void(bool openedDashboard)>;
    struct Services {
        Defaults& defaults;
        ActivationPolicy& policy;
        Scheduler& scheduler;
        std::function<bool()> accountPaused;
        std::function<bool()> reduceMotion;
    };

    explicit OnboardingWindowController(Services services, QObject* parent = nullptr);
    ~OnboardingWindowController() override;

    // The guide was finished once ("onboardingDone").
    [[nodiscard]] bool hasBeenSeen() const;
    void show(bool fadeIn, FinishHandler onFinish);
    [[nodiscard]] QWidget* window() const { return m_window; }

    // What the guide's last step does: stores "onboardingDone", closes, reports once.
    void complete(bool openDashboard);

private:
    void closedByUser();

    Services m_services;
    QPointer<QWidget> m_window;
    FinishHandler m_onFinish;
    bool m_completing = false;
};

} // namespace brevanto
