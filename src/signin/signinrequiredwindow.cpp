#include "signin/signinrequiredwindow.h"

#include "account/texts.h"
#include "settings/keys.h"
#include "signin/signinbuttons.h"
#include "ui/accessiblewidgets.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/windowfront.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace brevanto {

namespace {

// The window's paper background.
class SignInWindow final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::paper(Theme::isDark()));
    }
};

QLabel* textLabel(const QString& text, int pixelSize, QWidget* parent, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    label->setFont(f);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

// A status colour for a label's text: the colour's hue, made to read on the window in either look.
void setColour(QLabel* label, const QColor& colour)
{
    Theme::setForeground(label, [colour](bool dark) { return Theme::textColor(colour, dark); });
}

} // namespace

SignInRequiredWindow::SignInRequiredWindow(
    Defaults& defaults, Settings& settings, Account& account, SignIn& signIn, UsageRecorder& usage, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_settings(settings), m_account(account), m_signIn(signIn), m_usage(usage)
{ }

SignInRequiredWindow::~SignInRequiredWindow()
{
    delete m_window.data();
}

bool SignInRequiredWindow::isWaiting() const
{
    return m_defaults.boolLenient(Keys::pausedForSignIn);
}

bool SignInRequiredWindow::isNeeded() const
{
    return m_signIn.anyAvailable() && !m_signIn.isSignedIn() && m_defaults.boolLenient(Keys::onboardingDone)
        && m_account.isConfigured();
}

void SignInRequiredWindow::pauseAndShow()
{
    if (!m_account.isPaused()) {
        m_account.setPaused(true);
        m_settings.setEnabled(false);
        emit settingsChanged();
    }
    m_defaults.set(Keys::pausedForSignIn, true);
    m_usage.record({ .name = QStringLiteral("sign_in_required.shown") });
    show();
}

QWidget* SignInRequiredWindow::build()
{
    AccessibleWidgets::install();
    auto* w = new SignInWindow;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(AccountTexts::signInRequiredTitle);
    w->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    w->setFixedWidth(480);

    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(40, 36, 40, 36);
    column->setSpacing(20);
    auto* icon = new QLabel(w);
    icon->setPixmap(ui::Icons::appIcon().pixmap(72, 72));
    icon->setFixedSize(72, 72);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addLayout(buildHeading(w));
    column->addWidget(buildButtons(w), 0, Qt::AlignHCenter);
    column->addWidget(buildFailure(w));
    column->addLayout(buildFooter(w));

    w->adjustSize();
    if (const QScreen* screen = w->screen())
        w->move(screen->availableGeometry().center() - w->rect().center());
    return w;
}

QVBoxLayout* SignInRequiredWindow::buildHeading(QWidget* w)
{
    auto* heading = new QVBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(textLabel(AccountTexts::keepUsing, 22, w, true));
    auto* message = textLabel(AccountTexts::keepUsingMessage, 14, w);
    // A wrapped label centred in its row is given the height of its preferred, wider shape; at a width of its
    // own it gets the height of all its lines.
    message->setFixedWidth(380);
    message->setMinimumHeight(message->heightForWidth(380));
    Theme::setForeground(message, Theme::Role::Muted);
    heading->addWidget(message, 0, Qt::AlignHCenter);
    return heading;
}

// A sign-in ends the wait and closes the window.
QWidget* SignInRequiredWindow::buildButtons(QWidget* w)
{
    QPointer<SignInRequiredWindow> self(this);
    auto* buttons = new SignInButtons(m_signIn, SignIn::Mode::Signup, AccountTexts::continueWith, [self] {
        if (!self)
            return;
        self->m_defaults.set(Keys::pausedForSignIn, false);
        if (self->m_window)
            self->m_window->close();
    });
    buttons->setParent(w);
    return buttons;
}

// The last sign-in's failure, shown only while there is one.
QWidget* SignInRequiredWindow::buildFailure(QWidget* w)
{
    auto* failure = textLabel(QString(), 13, w);
    failure->setObjectName(QStringLiteral("failure"));
    setColour(failure, QColor(Qt::red));
    auto showFailure = [this, failure] {
        const auto phase = m_signIn.phase();
        failure->setText(phase.kind == SignIn::Phase::Failed ? phase.message : QString());
        failure->setVisible(phase.kind == SignIn::Phase::Failed);
    };
    connect(&m_signIn, &SignIn::phaseChanged, failure, showFailure);
    showFailure();
    return failure;
}

// "Not now", which closes the window, and what staying paused means.
QVBoxLayout* SignInRequiredWindow::buildFooter(QWidget* w)
{
    auto* footer = new QVBoxLayout;
    footer->setSpacing(6);
    auto* notNow = new QPushButton(AccountTexts::notNow, w);
    notNow->setFlat(true);
    Theme::pointingHandCursor(notNow);
    connect(notNow, &QPushButton::clicked, w, &QWidget::close);
    footer->addWidget(notNow, 0, Qt::AlignHCenter);
    auto* paused = textLabel(AccountTexts::staysPaused, 12, w);
    Theme::setForeground(paused, Theme::Role::Muted);
    footer->addWidget(paused);
    return footer;
}

void SignInRequiredWindow::show()
{
    if (m_window && m_window->isVisible()) {
        bringToFront(m_window);
        return;
    }
    delete m_window.data();
    m_window = build();
    bringToFront(m_window);
}

} // namespace brevanto
