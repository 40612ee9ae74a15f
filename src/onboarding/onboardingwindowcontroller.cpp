/*
 * Opens the guide in a window of its own, fades it in where that is allowed, and passes its end to
 * the handler given to show(). The guide's finish callback runs complete(), which stores the done
 * flag and closes the window; a close from the window itself reaches closedByUser() through
 * GuideWindow's hook. Both paths empty m_onFinish first, so one opening reports at most once.
 */
#include "onboarding/onboardingwindowcontroller.h"

#include "onboarding/texts.h"
#include "settings/keys.h"
#include "ui/accessiblewidgets.h"
#include "ui/tween.h"
#include "ui/windowfront.h"

#include <QCloseEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace brevanto {

namespace {

constexpr QSize kContentSize { 700, 580 };

class GuideWindow final : public QWidget {
public:
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        QWidget::closeEvent(event);
        if (onClose)
            onClose();
    }
};

} // namespace

OnboardingWindowController::OnboardingWindowController(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{ }

OnboardingWindowController::~OnboardingWindowController()
{
    m_fade.reset();
    if (m_window) {
        // The hook captures a raw this, so it is cleared before the window goes. The cast holds
        // because show() stores only a GuideWindow in m_window.
        static_cast<GuideWindow*>(m_window.data())->onClose = nullptr;
        delete m_window.data();
    }
}

bool OnboardingWindowController::hasBeenSeen() const
{
    return m_services.defaults.boolLenient(Keys::onboardingDone);
}

void OnboardingWindowController::show(bool fadeIn, FinishHandler onFinish)
{
    // A minimized guide is still open: it comes back as it was.
    if (m_window && m_window->isVisible()) {
        bringToFront(m_window);
        return;
    }
    m_onFinish = std::move(onFinish);
    m_fade.reset();
    if (m_window) {
        static_cast<GuideWindow*>(m_window.data())->onClose = nullptr;
        m_window->deleteLater();
    }
    AccessibleWidgets::install();
    auto* w = new GuideWindow;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    w->setWindowTitle(OnboardingTexts::windowTitle);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<OnboardingWindowController> self(this);
    if (m_services.makeGuide) {
        QWidget* guide = m_services.makeGuide([self](bool openDashboard) {
            if (self)
                self->complete(openDashboard);
        });
        guide->setParent(w);
        layout->addWidget(guide);
    }
    w->setFixedSize(kContentSize);
    w->onClose = [this] { closedByUser(); };
    // The fixed size is already set, so rect() is final: on an available area of 1920 by 1080 at
    // the origin, (959, 539) minus (349, 289) gives the corner (610, 250).
    if (const QScreen* screen = w->screen())
        w->move(screen->availableGeometry().center() - w->rect().center());
    m_window = w;

    // An unset reduceMotion leaves motion allowed, and an unset isCompositing counts as
    // compositing.
    const bool fade = fadeIn && !(m_services.reduceMotion && m_services.reduceMotion())
        && !(m_services.isCompositing && !m_services.isCompositing());
    w->setWindowOpacity(fade ? 0.0 : 1.0);
    w->show();
    bringToFront(w);
    if (fade) {
        QPointer<QWidget> target = w;
        m_fade = std::make_unique<ui::Tween>(
            m_services.scheduler, fadeDuration, QEasingCurve::OutCubic, [target](double t) {
                if (target)
                    target->setWindowOpacity(t);
            });
    }
    // Window managers sometimes place a freshly mapped window behind the active one.
    QPointer<QWidget> guard = w;
    m_services.scheduler.after(refrontDelay, [guard] {
        if (guard && guard->isVisible() && !guard->isActiveWindow() && !guard->isMinimized())
            bringToFront(guard);
    });
}

void OnboardingWindowController::complete(bool openDashboard)
{
    m_services.defaults.set(Keys::onboardingDone, true);
    // Taken out before close(), which runs closedByUser() synchronously, and called last, so the
    // handler may open a new guide with show().
    auto handler = std::exchange(m_onFinish, nullptr);
    if (m_window) {
        m_completing = true;
        m_window->close();
        m_completing = false;
    }
    if (handler)
        handler(openDashboard);
}

void OnboardingWindowController::closedByUser()
{
    // The window is still inside its close event here and WA_DeleteOnClose deletes it later, so
    // only the pointer is dropped.
    m_window.clear();
    m_fade.reset();
    if (m_completing)
        return;
    auto handler = std::exchange(m_onFinish, nullptr);
    // A plain close is reported only when an earlier finish stored the done flag and the account
    // is not paused; otherwise the handler is discarded unheard.
    const bool paused = m_services.accountPaused && m_services.accountPaused();
    if (handler && !paused && hasBeenSeen())
        handler(false);
}

} // namespace brevanto
