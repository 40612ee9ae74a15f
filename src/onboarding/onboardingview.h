#pragma once

#include "onboarding/onboardingmodel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QPushButton;

namespace brevanto {

class AppState;
class Defaults;
class PackageInstaller;
class Scheduler;
class Settings;
class SignIn;
class Support;
class TranslationEngine;
class UsageRecorder;

namespace ui {
class Tween;
}
namespace guide { }

// Everything the guide's pages read and change, handed in so that the guide can be built over doubles
// (tests) or offscreen (the page pictures) as well as in the application.
struct GuideServices {
    Defaults& defaults;
    Settings& settings;
    AppState& state;
    SignIn& signIn;
    UsageRecorder& usage;
    Scheduler& scheduler;
    Support& support;
    TranslationEngine& engine;
    PackageInstaller& installer;
    std::function<void()> resumeAfterOnboarding;
    // Whether the product's server is configured (an account exists only with one); unset: no server.
    std::function<bool()> accountConfigured = {};
    // Whether a tray host shows the status icon; unset: it does.
    std::function<bool()> inTray = {};

    [[nodiscard]] bool hasServer() const { return accountConfigured && accountConfigured(); }
    [[nodiscard]] bool hasTray() const { return !inTray || inTray(); }
};

// What the footer's primary button shows and does on a step.
struct GuideFooter {
    enum class Action { Next, Nothing, Download, Finish };
    QString title;
    bool enabled = true;
    bool visible = true; // false: drawn fully transparent
    Action action = Action::Next;

    struct Inputs {
        OnboardingStep step = OnboardingStep::Welcome;
        bool providersOffered = false;
        bool signedIn = false;
        bool trusted = false;
        std::optional<bool> languageReady;
        bool downloading = false;
        bool pairUnavailable = false;
        QString from;
        QString to;
        QString name;
    };
    static GuideFooter primary(const Inputs& in);
};

// The welcome guide: the page of the current step over a footer with Back, the step dots and the primary
// button. Return and Enter press the focused button while its focus ring shows, else the primary one.
// Moving between steps records the step viewed; moving onto the look or done step lets the account resume.
class OnboardingView final : public QWidget {
    Q_OBJECT
public:
    using Path = OnboardingSteps::Path;

    OnboardingView(GuideServices services, OnboardingStep step = OnboardingStep::Welcome,
        std::function<void(bool)> onFinish = {}, QWidget* parent = nullptr);
    ~OnboardingView() override;

    [[nodiscard]] OnboardingStep step() const { return m_step; }
    [[nodiscard]] Path path() const { return m_path; }
    // The steps shown for the current offer of providers and the path.
    [[nodiscard]] QList<OnboardingStep> shownSteps() const;
    // The step's position among the shown steps; 0 when it is not among them.
    [[nodiscard]] int position() const;
    [[nodiscard]] OnboardingModel& model() { return m_model; }
    [[nodiscard]] GuideFooter footer() const;

    // Moves by a signed number of steps; nothing outside the shown steps.
    void move(int by);
    // After a successful sign-in on the account step: a new account moves on; an existing one finishes the
    // guide, marked as done.
    void signedIn(bool createdAccount);
    // What the primary button does now (Return does the same when the button is enabled).
    void primaryAction();
    // What Return and Enter do: press the focused button while its focus ring shows (the keyboard put the focus
    // there), else the primary button when it is enabled.
    void pressForReturn();

    [[nodiscard]] QWidget* page() const { return m_page; }
    [[nodiscard]] QPushButton* backButton() const { return m_back; }
    [[nodiscard]] QPushButton* primaryButton() const { return m_primary; }
    [[nodiscard]] QWidget* dots() const { return m_dots; }
    [[nodiscard]] bool isSwitching() const { return m_tween != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildPage(OnboardingStep step);
    // Shows the page of the current step and the step's footer; a focus left on the old page goes to the main button.
    void setPage(QWidget* page, bool animated);
    void layoutPages();
    void updateFooter();
    void next();
    void finish();

    GuideServices m_services;
    OnboardingStep m_step;
    Path m_path = Path::None;
    std::function<void(bool)> m_onFinish;
    OnboardingModel m_model;
    QWidget* m_area = nullptr;
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_leaving;
    std::unique_ptr<ui::Tween> m_tween;
    quint64 m_switches = 0;
    QPushButton* m_back = nullptr;
    QWidget* m_dots = nullptr;
    QPushButton* m_primary = nullptr;
    QPointer<QWidget> m_keyWindow;
    bool m_refreshed = false;
};

} // namespace brevanto
