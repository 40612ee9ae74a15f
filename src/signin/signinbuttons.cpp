#include "signin/signinbuttons.h"

#include "account/texts.h"
#include "ui/focusring.h"
#include "ui/theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace brevanto {

// ---- One provider's button ----------------------------------------------------------------------------------

ProviderButton::ProviderButton(SignIn::Provider provider, const QString& title, QWidget* parent)
    : QAbstractButton(parent), m_provider(provider)
{
    setText(title);
    setAccessibleName(title);
    setFixedSize(280, 44);
    setFocusPolicy(Qt::StrongFocus);
    FocusRing::setShape(this, 10);
    QFont f = font();
    f.setPixelSize(17);
    f.setWeight(QFont::Medium);
    setFont(f);
    Theme::pointingHandCursor(this);
}

ProviderButton::Colours ProviderButton::colours(SignIn::Provider provider, bool dark)
{
    if (provider == SignIn::Provider::Apple)
        return dark ? Colours { Qt::white, QColor(), Qt::black } : Colours { Qt::black, QColor(), Qt::white };
    return dark ? Colours { Theme::hex(0x131314), Theme::hex(0x8E918F), Theme::hex(0xE3E3E3) }
                : Colours { Theme::hex(0xFFFFFF), Theme::hex(0x747775), Theme::hex(0x1F1F1F) };
}

void ProviderButton::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    if (busy && !m_spinTimer)
        m_spinTimer = startTimer(80);
    else if (!busy && m_spinTimer)
        killTimer(std::exchange(m_spinTimer, 0));
    update();
}

void ProviderButton::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_spinTimer)
        return QAbstractButton::timerEvent(event);
    m_angle = (m_angle + 30) % 360;
    update();
}

void ProviderButton::paintEvent(QPaintEvent*)
{
    const Colours c = colours(m_provider, Theme::isDark());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled() && !m_busy)
        p.setOpacity(0.6);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(shape, c.fill);
    if (c.border.isValid()) {
        // The 1-point border lies inside the edge.
        p.setPen(QPen(c.border, 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
    }

    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    const int spinner = m_busy ? 16 + 10 : 0;
    int x = (width() - textWidth - spinner) / 2;
    if (m_busy) {
        const QRectF ring(x, (height() - 16) / 2.0, 16, 16);
        p.setPen(QPen(c.text, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(ring, -m_angle * 16, 270 * 16);
        x += spinner;
    }
    p.setPen(c.text);
    p.setFont(font());
    p.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- The column ---------------------------------------------------------------------------------------------

SignInButtons::SignInButtons(
    SignIn& signIn, SignIn::Mode mode, QString verb, std::function<void()> onSignedIn, QWidget* parent)
    : QWidget(parent)
    , m_signIn(signIn)
    , m_mode(mode)
    , m_verb(std::move(verb))
    , m_onSignedIn(std::move(onSignedIn))
    , m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(12);

    m_waiting = new QWidget(this);
    auto* waitingRow = new QVBoxLayout(m_waiting);
    waitingRow->setContentsMargins(0, 0, 0, 0);
    waitingRow->setSpacing(6);
    auto* hint = new QLabel(AccountTexts::continueInBrowser, m_waiting);
    hint->setAlignment(Qt::AlignHCenter);
    auto* cancel = new QPushButton(AccountTexts::cancel, m_waiting);
    cancel->setFlat(true);
    Theme::pointingHandCursor(cancel);
    connect(cancel, &QPushButton::clicked, this, [this] { m_signIn.cancel(); });
    waitingRow->addWidget(hint, 0, Qt::AlignHCenter);
    waitingRow->addWidget(cancel, 0, Qt::AlignHCenter);

    connect(&m_signIn, &SignIn::availableChanged, this, &SignInButtons::rebuild);
    connect(&m_signIn, &SignIn::phaseChanged, this, &SignInButtons::refresh);
    connect(&m_signIn, &SignIn::waitingForBrowserChanged, this, &SignInButtons::refresh);
    rebuild();
}

QString SignInButtons::label(SignIn::Mode mode, const QString& verb)
{
    if (!verb.isEmpty())
        return verb;
    return mode == SignIn::Mode::Login ? AccountTexts::signInWith : AccountTexts::signUpWith;
}

QString SignInButtons::buttonTitle(SignIn::Provider provider) const
{
    return label(m_mode, m_verb) + QLatin1Char(' ') + SignIn::title(provider);
}

QList<ProviderButton*> SignInButtons::buttons() const
{
    return findChildren<ProviderButton*>(Qt::FindDirectChildrenOnly);
}

void SignInButtons::rebuild()
{
    for (ProviderButton* button : buttons())
        delete button;
    m_column->removeWidget(m_waiting);
    for (const auto provider : m_signIn.available()) {
        auto* button = new ProviderButton(provider, buttonTitle(provider), this);
        connect(button, &QAbstractButton::clicked, this, [this, provider] { run(provider); });
        m_column->addWidget(button, 0, Qt::AlignHCenter);
    }
    m_column->addWidget(m_waiting, 0, Qt::AlignHCenter);
    refresh();
}

void SignInButtons::refresh()
{
    const bool busy = m_signIn.isBusy();
    for (ProviderButton* button : buttons()) {
        button->setBusy(m_signIn.isSigning(button->provider()));
        // Any running sign-in holds every button back; only its own shows the spinner.
        button->setEnabled(!busy);
    }
    m_waiting->setVisible(m_signIn.isWaitingForBrowser());
}

void SignInButtons::run(SignIn::Provider provider)
{
    // The sign-in runs to its end even when this view goes away; the action still runs then.
    m_signIn.signIn(provider, m_mode, [onSignedIn = m_onSignedIn](bool signedIn) {
        if (signedIn && onSignedIn)
            onSignedIn();
    });
}

} // namespace brevanto
