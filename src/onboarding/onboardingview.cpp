#include "onboarding/onboardingview.h"

#include "account/signin.h"
#include "core/defaults.h"
#include "core/usageevents.h"
#include "onboarding/pages.h"
#include "onboarding/pieces.h"
#include "onboarding/texts.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "state/appstate.h"
#include "ui/focusring.h"
#include "ui/theme.h"
#include "ui/tween.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace brevanto {

namespace {

constexpr int kWidth = 700;
constexpr int kHeight = 580;
constexpr Duration kSwitch { 350 };

// Spaces and tabs at either end go; line breaks stay, so a name of only line breaks is not empty.
QString trimBlanks(const QString& text)
{
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// The row of step dots: the current one a wide accent capsule, the others small border-coloured ones.
class StepDots final : public QWidget {
public:
    explicit StepDots(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::NoFocus); }
    void set(int current, int count)
    {
        m_current = current;
        m_count = count;
        setFixedSize(sizeHint());
        setAccessibleName(OnboardingTexts::stepOf(current + 1, count));
        update();
    }
    [[nodiscard]] QSize sizeHint() const override { return { m_count > 0 ? 20 + (m_count - 1) * 13 : 0, 7 }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const bool dark = Theme::isDark();
        qreal x = 0;
        for (int i = 0; i < m_count; ++i) {
            const qreal w = i == m_current ? 20 : 7;
            p.setBrush(i == m_current ? Theme::accent(dark) : Theme::border(dark));
            p.drawRoundedRect(QRectF(x, 0, w, 7), 3.5, 3.5);
            x += w + 6;
        }
    }

private:
    int m_current = 0;
    int m_count = 0;
};

bool isReturn(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// A footer button that doesn't apply to a step is hidden but keeps its place, so the dots stay centred.
void setShown(QWidget* widget, bool shown)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
    widget->setVisible(shown);
}

// The page in its slot: inset 48 left and right and 40 at the top, centred vertically in what is left.
QWidget* slotFor(QWidget* page, QWidget* parent)
{
    auto* slot = new QWidget(parent);
    auto* column = new QVBoxLayout(slot);
    column->setContentsMargins(48, 40, 48, 0);
    column->setSpacing(0);
    column->addStretch(1);
    page->setParent(slot);
    column->addWidget(page);
    column->addStretch(1);
    return slot;
}

} // namespace

GuideFooter GuideFooter::primary(const Inputs& in)
{
    using S = OnboardingStep;
    switch (in.step) {
    case S::Welcome:
        return { OnboardingTexts::getStarted, true, true, Action::Next };
    case S::Choose:
        return { OnboardingTexts::continueTitle, true, false, Action::Nothing };
    case S::SignIn:
        return { OnboardingTexts::continueTitle, in.signedIn || !in.providersOffered, true, Action::Next };
    case S::Permission:
        return { in.trusted ? OnboardingTexts::continueTitle : OnboardingTexts::skipForNow, true, true, Action::Next };
    case S::Languages: {
        const QString title = in.downloading   ? OnboardingTexts::downloading
            : in.languageReady.value_or(false) ? OnboardingTexts::continueTitle
                                               : OnboardingTexts::downloadAndContinue;
        const bool disabled = in.from == in.to || in.downloading || !in.languageReady.has_value() || in.pairUnavailable
            || trimBlanks(in.name).isEmpty();
        return { title, !disabled, true, in.languageReady.value_or(false) ? Action::Next : Action::Download };
    }
    case S::Done:
        return { OnboardingTexts::openBrevanto, true, true, Action::Finish };
    case S::HowItWorks:
    case S::Privacy:
    case S::Look:
        break;
    }
    return { OnboardingTexts::continueTitle, true, true, Action::Next };
}

OnboardingView::OnboardingView(
    GuideServices services, OnboardingStep step, std::function<void(bool)> onFinish, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)), m_step(step), m_onFinish(std::move(onFinish))
{
    setFixedSize(kWidth, kHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_area = new QWidget(this);
    column->addWidget(m_area, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(24, 20, 24, 20);
    m_back = new QPushButton(OnboardingTexts::back, this);
    m_back->setFlat(true);
    Theme::secondaryAction(m_back);
    m_back->setMinimumHeight(32);
    connect(m_back, &QPushButton::clicked, this, [this] { move(-1); });
    m_dots = new StepDots(this);
    m_primary = new QPushButton(this);
    Theme::primaryAction(m_primary);
    m_primary->setMinimumHeight(32);
    m_primary->setMinimumWidth(120);
    connect(m_primary, &QPushButton::clicked, this, [this] { primaryAction(); });
    // Back and the primary button each stand at the end of an equal half, so the dots stay in the middle whatever
    // the primary button says.
    footer->addWidget(m_back, 1, Qt::AlignLeft | Qt::AlignVCenter);
    footer->addWidget(m_dots, 0, Qt::AlignVCenter);
    footer->addWidget(m_primary, 1, Qt::AlignRight | Qt::AlignVCenter);
    column->addLayout(footer);

    connect(&m_services.signIn, &SignIn::availableChanged, this, &OnboardingView::updateFooter);
    connect(&m_services.signIn, &SignIn::phaseChanged, this, &OnboardingView::updateFooter);
    connect(&m_services.signIn, &SignIn::identityChanged, this, &OnboardingView::updateFooter);
    connect(&m_services.state, &AppState::isTrustedChanged, this, &OnboardingView::updateFooter);
    connect(&m_services.defaults, &Defaults::changed, this, [this](const QString& key) {
        if (key == Keys::nativeLanguage || key == Keys::target || key == Keys::profileName)
            updateFooter();
    });
    connect(&m_model, &OnboardingModel::languageReadyChanged, this, &OnboardingView::updateFooter);
    connect(&m_model, &OnboardingModel::downloadingChanged, this, &OnboardingView::updateFooter);
    connect(&m_model, &OnboardingModel::pairUnavailableChanged, this, &OnboardingView::updateFooter);

    setPage(buildPage(m_step), false);
}

OnboardingView::~OnboardingView() = default;

QList<OnboardingStep> OnboardingView::shownSteps() const
{
    return OnboardingSteps::shown(m_services.signIn.anyAvailable(), m_path);
}

int OnboardingView::position() const
{
    return std::max<int>(0, int(shownSteps().indexOf(m_step)));
}

GuideFooter OnboardingView::footer() const
{
    const Settings& settings = m_services.settings;
    return GuideFooter::primary({ .step = m_step,
        .providersOffered = m_services.signIn.anyAvailable(),
        .signedIn = m_services.signIn.isSignedIn(),
        .trusted = m_services.state.isTrusted(),
        .languageReady = m_model.languageReady(),
        .downloading = m_model.downloading(),
        .pairUnavailable = m_model.pairUnavailable(),
        .from = settings.nativeLanguage(),
        .to = settings.target(),
        .name = m_services.defaults.string(Keys::profileName).value_or(QString()) });
}

void OnboardingView::move(int by)
{
    const QList<OnboardingStep> steps = shownSteps();
    const int target = position() + by;
    if (target < 0 || target >= steps.size())
        return;
    m_step = steps.at(target);
    setPage(buildPage(m_step), true);
    if (OnboardingSteps::rawValue(m_step) > OnboardingSteps::rawValue(OnboardingStep::Languages)
        && m_services.resumeAfterOnboarding)
        m_services.resumeAfterOnboarding();
    m_services.usage.record({ .name = QStringLiteral("onboarding.step_viewed"),
        .detail = { { QStringLiteral("step"), QString::number(OnboardingSteps::rawValue(m_step) + 1) } } });
}

void OnboardingView::pressForReturn()
{
    // The focused button is the one pressed, as Space would, while its ring shows: the keyboard took the focus there.
    // A button that a click left focused shows no ring, and the key means the primary button, as anywhere else.
    auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    if (focused && isAncestorOf(focused) && !qobject_cast<QCheckBox*>(focused) && FocusRing::shown(focused)) {
        if (focused->isEnabled())
            focused->click();
        return;
    }
    if (m_primary->isEnabled() && m_primary->isVisible())
        m_primary->click();
}

void OnboardingView::keyPressEvent(QKeyEvent* event)
{
    // Here come the keys that the focused widget left alone (a line edit, a combo box and a plain button leave
    // Return to their window); a link in a text takes it itself.
    if (isReturn(event)) {
        pressForReturn();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool OnboardingView::eventFilter(QObject* watched, QEvent* event)
{
    // With nothing focused (the page that held the focus went away) the key goes to the window itself.
    if (watched == window() && isReturn(event)) {
        pressForReturn();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void OnboardingView::primaryAction()
{
    const GuideFooter f = footer();
    if (!f.enabled)
        return;
    switch (f.action) {
    case GuideFooter::Action::Next:
        next();
        break;
    case GuideFooter::Action::Nothing:
        break;
    case GuideFooter::Action::Download:
        m_model.setAdvanceWhenReady(true);
        m_model.requestDownload();
        break;
    case GuideFooter::Action::Finish:
        finish();
        break;
    }
}

void OnboardingView::signedIn(bool createdAccount)
{
    if (createdAccount) {
        move(+1);
        return;
    }
    m_services.defaults.set(Keys::onboardingDone, true);
    finish();
}

void OnboardingView::next()
{
    if (position() >= shownSteps().size() - 1) {
        finish();
        return;
    }
    move(+1);
}

void OnboardingView::finish()
{
    if (m_onFinish)
        m_onFinish(true);
}

QWidget* OnboardingView::buildPage(OnboardingStep step)
{
    using S = OnboardingStep;
    const GuideServices& s = m_services;
    switch (step) {
    case S::Welcome:
        return new guide::WelcomePage;
    case S::Choose:
        return new guide::ChoosePage(s.scheduler, [this](SignIn::Mode mode) {
            m_path = mode == SignIn::Mode::Login ? Path::Login : Path::Signup;
            m_services.signIn.clearMessage();
            move(+1);
        });
    case S::SignIn: {
        const auto mode = m_path == Path::Login ? SignIn::Mode::Login : SignIn::Mode::Signup;
        return new guide::AccountPage(
            mode, s.signIn, s.defaults, s.support,
            [this] {
                // The same step turns into the sign-up page; the list of steps grows with the path.
                m_path = Path::Signup;
                setPage(buildPage(m_step), false);
            },
            [this](bool createdAccount) { signedIn(createdAccount); });
    }
    case S::HowItWorks:
        return new guide::HowItWorksPage;
    case S::Privacy:
        return new guide::PrivacyPage(s.support, s.hasServer());
    case S::Permission:
        return new guide::PermissionPage(s.state);
    case S::Languages:
        return new guide::LanguagesPage(m_model, s, [this] {
            // A download that ends after the user went elsewhere leaves the step as it is.
            if (m_step == OnboardingStep::Languages)
                move(+1);
        });
    case S::Look:
        return new guide::LookPage(s.defaults, s.settings);
    case S::Done:
        return new guide::DonePage(s.state, s.hasTray());
    }
    return new QWidget;
}

void OnboardingView::setPage(QWidget* page, bool animated)
{
    // A switch that is still running ends where it was going before the next one starts.
    m_tween.reset();
    delete m_leaving.data();
    QWidget* slot = slotFor(page, m_area);
    QWidget* old = m_page ? m_page->parentWidget() : nullptr;
    m_page = page;
    updateFooter();
    // The focus was on the page that goes (Return in its name field), or nowhere: the main button takes it, so
    // that the keyboard goes on from there.
    if (QWidget* focused = QApplication::focusWidget(); old && (!focused || old->isAncestorOf(focused)))
        m_primary->setFocus(Qt::OtherFocusReason);
    if (!animated || !old) {
        // The old page may be the one whose button asked for the switch: it goes once that returns.
        if (old) {
            old->hide();
            old->deleteLater();
        }
        layoutPages();
        slot->show();
        return;
    }
    m_leaving = old;
    ++m_switches;
    auto* fadeIn = new QGraphicsOpacityEffect(slot);
    fadeIn->setOpacity(0.0);
    slot->setGraphicsEffect(fadeIn);
    auto* fadeOut = new QGraphicsOpacityEffect(old);
    old->setGraphicsEffect(fadeOut);
    layoutPages();
    const int w = m_area->width();
    slot->move(w, 0);
    slot->show();
    QPointer<QWidget> in = slot;
    QPointer<QWidget> out = old;
    m_tween = std::make_unique<ui::Tween>(
        m_services.scheduler, kSwitch, QEasingCurve::OutCubic,
        [this, in, out, w](double t) {
            if (in) {
                in->move(qRound((1.0 - t) * w), 0);
                static_cast<QGraphicsOpacityEffect*>(in->graphicsEffect())->setOpacity(t);
            }
            if (out) {
                out->move(-qRound(t * w), 0);
                static_cast<QGraphicsOpacityEffect*>(out->graphicsEffect())->setOpacity(1.0 - t);
            }
        },
        [this, in] {
            delete m_leaving.data();
            if (in)
                in->setGraphicsEffect(nullptr);
            // The tween ends on a later turn, and only if no newer switch has replaced it meanwhile.
            m_services.scheduler.post([this, guard = QPointer<OnboardingView>(this), switchNumber = m_switches] {
                if (guard && m_switches == switchNumber)
                    m_tween.reset();
            });
        });
}

void OnboardingView::layoutPages()
{
    if (!m_page)
        return;
    QWidget* slot = m_page->parentWidget();
    slot->setGeometry(QRect(QPoint(m_tween ? slot->x() : 0, 0), m_area->size()));
    if (m_leaving)
        m_leaving->resize(m_area->size());
}

void OnboardingView::updateFooter()
{
    const QList<OnboardingStep> steps = shownSteps();
    const int pos = position();
    const bool first = pos == 0;
    m_back->setEnabled(!first);
    setShown(m_back, !first);
    static_cast<StepDots*>(m_dots)->set(pos, int(steps.size()));
    const GuideFooter f = footer();
    m_primary->setText(QString(f.title).replace(QLatin1Char('&'), QStringLiteral("&&")));
    m_primary->setEnabled(f.enabled);
    setShown(m_primary, f.visible);
}

void OnboardingView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::paper(Theme::isDark()));
}

void OnboardingView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutPages();
}

void OnboardingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (window() != this && m_keyWindow != window()) {
        if (m_keyWindow)
            m_keyWindow->removeEventFilter(this);
        m_keyWindow = window();
        m_keyWindow->installEventFilter(this);
    }
    // The step list follows the server's offer; the answer arrives later and redraws the footer.
    if (!m_refreshed) {
        m_refreshed = true;
        m_services.signIn.refreshProviders();
    }
}

} // namespace brevanto
