// The choice between a new and an existing account, and the sign-in page.
#include "core/defaults.h"
#include "onboarding/pages.h"
#include "onboarding/texts.h"
#include "settings/keys.h"
#include "signin/signinbuttons.h"
#include "state/support.h"
#include "ui/focusring.h"
#include "ui/icons.h"
#include "ui/tween.h"

#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace brevanto::guide {

namespace { }

// Qt's button supplies the click and keyboard handling, while paintEvent() draws everything
// visible. Hovering changes one value, m_progress, from 0 at rest to 1 when hovered; the paint
// helpers turn it into sizes, colours and offsets through hoverMix(). A new hover effect needs
// only another hoverMix() call, with no timer or state of its own.
ChoiceCard::ChoiceCard(Scheduler& scheduler, QString symbol, QList<std::uint32_t> tint, QString title, QString detail,
    QString action, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(std::move(symbol))
    , m_tint(std::move(tint))
    , m_title(std::move(title))
    , m_detail(std::move(detail))
    , m_action(std::move(action))
    , m_scheduler(scheduler)
{
    // The painted card has constant dimensions and doesn't follow the widget's size, so the size
    // hint has to cover the card plus the 10 points the focus ring margins leave around it.
    setFixedSize(sizeHint());
    FocusRing::setShape(this, 18, QMargins(10, 10, 10, 10)); // the card in the middle, as painted
    setAttribute(Qt::WA_Hover);
    // The title and the action are painted rather than set as button text, so a screen reader
    // would find no name without this.
    setAccessibleName(m_title + QLatin1Char(' ') + m_action);
    Theme::pointingHandCursor(this);
    // The callback moves into the connection and lives as long as it does. An empty one is
    // allowed; calling it unchecked would throw.
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

// Defined where ui/tween.h is included, so that destroying m_tween sees the complete Tween type.
ChoiceCard::~ChoiceCard() = default;

// Starts from wherever the last animation had got to, so turning back halfway doesn't jump.
// Leaving at 0.6, for example, gives from = 0.6 and to = 0, and at t = 0.5 the progress is 0.3.
void ChoiceCard::animateHover(bool hovering)
{
    m_hovering = hovering;
    const double from = m_progress;
    const double to = hovering ? 1.0 : 0.0;
    // The new tween takes the place of the one for the opposite direction. Its callback holds a
    // bare this, which relies on the card owning the tween.
    m_tween
        = std::make_unique<ui::Tween>(m_scheduler, Duration(200), QEasingCurve::OutCubic, [this, from, to](double t) {
              m_progress = from + (to - from) * t;
              update();
          });
}

void ChoiceCard::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    animateHover(true);
}

void ChoiceCard::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    animateHover(false);
}

// The transform is set before anything is drawn, so the frame, tile, texts and arrow grow as one.
// The frame goes first because it fills the area the others are drawn on.
void ChoiceCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Theme::isDark();
    // The card is 270 by 210 in the middle of the widget, which leaves room for the shadow and the scale.
    QRectF card(0, 0, 270, 210);
    card.moveCenter(QRectF(rect()).center());
    // Moving the origin to the centre, scaling and moving back makes the card grow evenly on all
    // sides; scaling alone would push it right and down. At 1.015 the width of 270 grows by about
    // 4, some 2 points on each side, which fits in the room around the card.
    p.translate(card.center());
    p.scale(hoverMix(1, 1.015), hoverMix(1, 1.015));
    p.translate(-card.center());
    paintFrame(p, card, dark);
    // A padding of 20 leaves 230 by 170 for the contents, and the helpers below place their parts
    // inside this rectangle.
    const QRectF content = card.adjusted(20, 20, -20, -20);
    const QRectF tile(content.topLeft(), QSizeF(46, 46));
    paintTile(p, tile);
    paintTexts(p, content, tile.bottom() + 14, dark);
    paintAction(p, content, dark);
}

// Linear between the two values: with m_progress at 0.5, hoverMix(6, 14) is 10. Either value may
// be the larger, as with the edge's opacity.
double ChoiceCard::hoverMix(double rest, double hover) const
{
    return rest + (hover - rest) * m_progress;
}

// The shadow, the card and its edge, which takes the accent colour while hovering.
void ChoiceCard::paintFrame(QPainter& p, const QRectF& card, bool dark) const
{
    // Drawn before the fill, so the card covers the part of the shadow that lies under it.
    softShadow(p, card, 18, hoverMix(0.04, 0.10), hoverMix(6, 14), hoverMix(2, 6));
    QPainterPath shape;
    shape.addRoundedRect(card, 18, 18);
    p.fillPath(shape, Theme::card(dark));
    QColor rest = Theme::border(dark);
    rest.setAlphaF(0.8f);
    QColor hover = Theme::accent(dark);
    hover.setAlphaF(0.7f);
    // Each channel is mixed separately, opacity included: halfway through, the alpha is 0.75,
    // between 0.8 and 0.7.
    const QColor edge
        = QColor::fromRgbF(float(hoverMix(rest.redF(), hover.redF())), float(hoverMix(rest.greenF(), hover.greenF())),
            float(hoverMix(rest.blueF(), hover.blueF())), float(hoverMix(rest.alphaF(), hover.alphaF())));
    // A pen paints half its width on either side of the path. Drawing half a line further in keeps
    // the stroke inside the card, and the radius shrinks by the same amount so the corners stay
    // concentric: a line of 1.5 gives an inset of 0.75 and a radius of 17.25.
    const qreal line = hoverMix(1.0, 1.5);
    p.setPen(QPen(edge, line));
    p.drawRoundedRect(card.adjusted(line / 2, line / 2, -line / 2, -line / 2), 18 - line / 2, 18 - line / 2);
}

// The icon tile with the card's gradient.
void ChoiceCard::paintTile(QPainter& p, const QRectF& tile) const
{
    QLinearGradient g(tile.topLeft(), tile.bottomRight());
    // Colours are spread evenly from corner to corner: two land at 0 and 1, three at 0, 0.5 and 1.
    // A single colour goes to 0, which avoids dividing by zero.
    for (int i = 0; i < m_tint.size(); ++i)
        g.setColorAt(m_tint.size() > 1 ? double(i) / (m_tint.size() - 1) : 0.0, Theme::hex(m_tint[i]));
    QPainterPath tilePath;
    tilePath.addRoundedRect(tile, 12, 12);
    p.fillPath(tilePath, g);
    // The device pixel ratio is passed so that the icon has enough pixels on a dense screen; it
    // still covers 22 by 22 points when drawn.
    const QImage icon = ui::Icons::tinted(m_symbol, 22, Qt::white, devicePixelRatioF());
    p.drawImage(QRectF(tile.center() - QPointF(11, 11), QSizeF(22, 22)), icon);
}

// The title, and the detail under it down to the call to action.
void ChoiceCard::paintTexts(QPainter& p, const QRectF& content, qreal top, bool dark) const
{
    p.setFont(typeface(18, QFont::Bold));
    p.setPen(Theme::ink(dark));
    const QRectF titleRect(content.left(), top, content.width(), 24);
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, m_title);
    const qreal y = titleRect.bottom() + 6;
    p.setFont(typeface(13));
    p.setPen(Theme::muted(dark));
    // The last 24 points are kept free for the action line. With 170 points of content, the title
    // spans 60 to 84, the detail starts at 90 and has 170 - 90 - 24 = 56 points of height to wrap
    // in.
    p.drawText(QRectF(content.left(), y, content.width(), content.bottom() - y - 24), Qt::AlignLeft | Qt::TextWordWrap,
        m_detail);
}

// The call to action at the bottom; the arrow moves right while hovering.
void ChoiceCard::paintAction(QPainter& p, const QRectF& content, bool dark) const
{
    const QFont actionFont = typeface(14, QFont::DemiBold);
    p.setFont(actionFont);
    p.setPen(Theme::accent(dark));
    // Measured with the font it is drawn in, because the arrow is placed from the right end of
    // this text.
    const qreal actionW = QFontMetricsF(actionFont).horizontalAdvance(m_action);
    const QRectF actionRect(content.left(), content.bottom() - 20, actionW + 2, 20);
    p.drawText(actionRect, Qt::AlignLeft | Qt::AlignVCenter, m_action);
    const QImage arrow = ui::Icons::tinted(QStringLiteral("arrow.right"), 12, Theme::accent(dark), devicePixelRatioF());
    p.drawImage(QRectF(actionRect.right() + 4 + hoverMix(0, 3), actionRect.center().y() - 6, 12, 12), arrow);
}

// Both cards report through onPick, each with its own mode. It is called without a check, so the
// caller has to pass a callable one.
ChoosePage::ChoosePage(Scheduler& scheduler, std::function<void(SignIn::Mode)> onPick, QWidget* parent)
    : QWidget(parent)
{
    QBoxLayout* column = pageStack(this, 28);
    addCentred(column, new PageTitle(OnboardingTexts::chooseTitle, OnboardingTexts::chooseSubtitle, this));
    auto* row = new QHBoxLayout;
    row->setSpacing(0); // each card's widget keeps 10 points around the card for its shadow and its growth
    row->addStretch(1);
    row->addWidget(new ChoiceCard(
        scheduler, QStringLiteral("sparkles"), { 0x4F8CFF, 0xA35BFF }, OnboardingTexts::newTitle,
        OnboardingTexts::newDetail, OnboardingTexts::newAction, [onPick] { onPick(SignIn::Mode::Signup); }, this));
    row->addWidget(new ChoiceCard(
        scheduler, QStringLiteral("person.crop.circle.fill.badge.checkmark"), { 0x34C759, 0x0FA3B1 },
        OnboardingTexts::existingTitle, OnboardingTexts::existingDetail, OnboardingTexts::existingAction,
        [onPick] { onPick(SignIn::Mode::Login); }, this));
    row->addStretch(1);
    column->addLayout(row);
}

// Greets by the first word of the name, and only when signing in; a sign-up title ignores the
// name.
QString AccountPage::title(SignIn::Mode mode, const QString& name)
{
    if (mode == SignIn::Mode::Signup)
        return OnboardingTexts::signupTitle;
    // Skipping empty parts drops leading and repeated spaces, so " Jane  Doe" gives "Jane", and a
    // name of spaces alone gives no words and the plain greeting.
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return OnboardingTexts::welcomeBack;
    return OnboardingTexts::welcomeBack + QStringLiteral(", ") + words.first();
}

// The name and the address are independent: without a name the general text is used, and the
// address still follows in parentheses when there is one.
QString AccountPage::signedInText(const QString& name, const std::optional<QString>& email)
{
    QString text = name.isEmpty() ? OnboardingTexts::signedIn : OnboardingTexts::signedInAs + name;
    if (email)
        text += QStringLiteral(" (") + *email + QLatin1Char(')');
    return text;
}

// The widgets are built first, then the signals connected, then refresh() runs, because refresh()
// uses the pointers that the build methods set. The title is created empty for the same reason:
// refresh() fills it in.
AccountPage::AccountPage(SignIn::Mode mode, SignIn& signIn, Defaults& defaults, Support& support,
    std::function<void()> onSwitchToSignUp, std::function<void(bool createdAccount)> onDone, QWidget* parent)
    : QWidget(parent)
    , m_mode(mode)
    , m_signIn(signIn)
    , m_defaults(defaults)
    , m_onSwitchToSignUp(std::move(onSwitchToSignUp))
    , m_onDone(std::move(onDone))
{
    QBoxLayout* column = pageStack(this, 22);
    m_title = new PageTitle(
        {}, mode == SignIn::Mode::Signup ? OnboardingTexts::signupSubtitle : OnboardingTexts::loginSubtitle, this);
    addCentred(column, m_title);
    addCentred(column, buildCard());
    column->addLayout(buildFoot(support));

    connect(&signIn, &SignIn::phaseChanged, this, &AccountPage::refresh);
    connect(&signIn, &SignIn::identityChanged, this, &AccountPage::refresh);
    // Of the stored settings only the profile name appears on this page, so changes to other keys
    // are ignored.
    connect(&defaults, &Defaults::changed, this, [this](const QString& key) {
        if (key == Keys::profileName)
            refresh();
    });
    // The signals report only later changes, so the state at opening has to be read once here.
    refresh();
}

// The sign-in buttons, or who is signed in; the last failure; and a way to sign up when there is no account.
QWidget* AccountPage::buildCard()
{
    // Creates the parts for every state at once; refresh() then shows those that fit and hides the
    // others, so nothing is rebuilt when the sign-in moves on.
    auto* rows = new QVBoxLayout;
    rows->setSpacing(14);
    QWidget* card = paperCard(this, 24, rows);
    // Less 24 on each side, this leaves 404, the width at which refresh() wraps the messages.
    // Change the three numbers together.
    card->setFixedWidth(452);
    m_buttons = new SignInButtons(
        m_signIn, m_mode, {},
        [this] {
            // Passes on what the sign-in reported, not the page's mode, as to whether the account
            // is new.
            if (m_onDone)
                m_onDone(m_signIn.lastSignInWasNew());
        },
        card);
    rows->addWidget(m_buttons, 0, Qt::AlignHCenter);
    rows->addWidget(buildSignedInRow(card));
    m_message = label({}, 13, QFont::Normal, asText(red()), card);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignHCenter);
    rows->addWidget(m_message);
    rows->addWidget(buildNoAccount(card));
    return card;
}

QWidget* AccountPage::buildSignedInRow(QWidget* card)
{
    auto* signedInRow = new QWidget(card);
    auto* signedInLayout = new QHBoxLayout(signedInRow);
    signedInLayout->setContentsMargins(0, 0, 0, 0);
    signedInLayout->setSpacing(6);
    signedInLayout->addStretch(1);
    signedInLayout->addWidget(new SymbolView(QStringLiteral("checkmark.circle.fill"), 16, green(), signedInRow));
    m_signedIn = label({}, 14, QFont::Medium, asText(green()), signedInRow);
    signedInLayout->addWidget(m_signedIn);
    signedInLayout->addStretch(1);
    signedInRow->setFixedHeight(44);
    m_signedInRow = signedInRow;
    return signedInRow;
}

// Why the sign-in found no account, and the button that switches to signing up.
QWidget* AccountPage::buildNoAccount(QWidget* card)
{
    // The text stays empty here because it names the provider, which is known only once a sign-in
    // has failed; refresh() sets it.
    m_noAccount = new QWidget(card);
    auto* noAccount = new QVBoxLayout(m_noAccount);
    noAccount->setContentsMargins(0, 0, 0, 0);
    noAccount->setSpacing(10);
    m_noAccountText = label({}, 13, QFont::Normal, asText(red()), m_noAccount);
    m_noAccountText->setWordWrap(true);
    m_noAccountText->setAlignment(Qt::AlignHCenter);
    noAccount->addWidget(m_noAccountText);
    m_signUp = new QPushButton(OnboardingTexts::signUp, m_noAccount);
    Theme::primaryAction(m_signUp);
    m_signUp->setDefault(false);
    connect(m_signUp, &QPushButton::clicked, this, [this] {
        // Cleared before the switch, since the SignIn object doesn't belong to this page and would
        // carry the old message along to the next one.
        m_signIn.clearMessage();
        if (m_onSwitchToSignUp)
            m_onSwitchToSignUp();
    });
    noAccount->addWidget(m_signUp, 0, Qt::AlignHCenter);
    return m_noAccount;
}

// The terms line and the support address for trouble signing in.
QVBoxLayout* AccountPage::buildFoot(Support& support)
{
    auto* foot = new QVBoxLayout;
    foot->setSpacing(6);
    QLabel* terms = label(OnboardingTexts::termsLine, 12, QFont::Normal, role(Theme::Role::Muted), this);
    terms->setTextFormat(Qt::RichText);
    terms->setAlignment(Qt::AlignHCenter);
    terms->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The link in the text is only a path. With a slash in front, resolving it keeps the contact
    // page's scheme and host and replaces the path, so "terms" opens /terms on that host. The
    // lambda holds support by reference, so it has to outlive the page.
    connect(terms, &QLabel::linkActivated, this, [&support](const QString& link) {
        support.open(Support::contactPage().resolved(QUrl(QLatin1Char('/') + link)));
    });
    foot->addWidget(terms, 0, Qt::AlignHCenter);
    // The target "mail" only turns the address into a link; the handler ignores it and calls
    // openMail().
    QLabel* help = label(OnboardingTexts::troubleSigningIn + QStringLiteral(" <a href=\"mail\">") + Support::email
            + QStringLiteral("</a>"),
        12, QFont::Normal, role(Theme::Role::Muted), this);
    help->setTextFormat(Qt::RichText);
    help->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(help, &QLabel::linkActivated, this, [&support] { support.openMail(); });
    foot->addWidget(help, 0, Qt::AlignHCenter);
    return foot;
}

// Works out the whole page from the current state rather than from what changed, so any signal can
// call it, in any order and repeatedly. The buttons and the signed-in row exclude each other by
// isSignedIn(); the two messages exclude each other by the phase.
void AccountPage::refresh()
{
    const QString name = m_defaults.string(Keys::profileName).value_or(QString());
    m_title->setTitle(title(m_mode, name));
    const bool signedIn = m_signIn.isSignedIn();
    m_buttons->setVisible(!signedIn);
    m_signedInRow->setVisible(signedIn);
    m_signedIn->setText(signedInText(name, m_signIn.email()));
    const SignIn::Phase phase = m_signIn.phase();
    m_message->setVisible(phase.kind == SignIn::Phase::Failed);
    m_message->setText(phase.message);
    wrapAt(m_message, 404);
    m_noAccount->setVisible(phase.kind == SignIn::Phase::NoAccount);
    m_noAccountText->setText(OnboardingTexts::noAccount(SignIn::title(phase.provider)));
    wrapAt(m_noAccountText, 404);
}

} // namespace brevanto::guide
