#include "dashboard/helppage.h"

#include "dashboard/components.h"
#include "dashboard/texts.h"
#include "state/appstate.h"
#include "state/support.h"
#include "ui/icons.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace brevanto {

namespace {

// The envelope on an accent tile.
class MailTile final : public QWidget {
public:
    using QWidget::QWidget;
    [[nodiscard]] QSize sizeHint() const override { return { 48, 48 }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        Dash::paintIconTile(
            p, QRectF(0, 0, 48, 48), QStringLiteral("envelope.fill"), Theme::color(Theme::Role::Accent), false);
    }
};

QString hostAndPath(const QUrl& url)
{
    return url.host() + url.path();
}

} // namespace

HelpPage::HelpPage(DashboardServices& services, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_mail(new QPushButton(DashboardTexts::emailSupport))
    , m_copy(new QPushButton(DashboardTexts::copyEmail))
    , m_copied(new CopiedFlag(services.scheduler, Duration(2000), this))
{
    setObjectName(QStringLiteral("help"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new PageHeader(DashboardTexts::helpTitle, this));
    auto* body = new QWidget(this);
    QVBoxLayout* content = Dash::scrollingPage(body);
    outer->addWidget(body, 1);
    content->addWidget(buildContact());
    content->addWidget(buildMoreHelp());
    content->addWidget(buildAbout());
    content->addStretch(1);
}

// The support address with a way to mail it or copy it.
FormSection* HelpPage::buildContact()
{
    Support& support = m_services.support;
    auto* contact = new FormSection(DashboardTexts::contactSupport);
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(14);
    column->addLayout(buildAddress());
    auto* blurb = Dash::label(DashboardTexts::helpBlurb, 13, QFont::Normal, Theme::Role::Muted);
    blurb->setWordWrap(true);
    column->addWidget(blurb);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    Theme::primaryAction(m_mail);
    Theme::secondaryAction(m_copy);
    m_mail->setIcon(ui::Icons::icon(QStringLiteral("envelope")));
    buttons->addWidget(m_mail);
    buttons->addWidget(m_copy);
    buttons->addStretch(1);
    column->addLayout(buttons);
    contact->addWidget(box);
    m_footer = DashboardTexts::helpFooter(support.appVersion(), support.systemVersion());
    contact->setFooter(m_footer);
    connect(m_mail, &QPushButton::clicked, this, [&support] { support.openMail(); });
    connect(m_copy, &QPushButton::clicked, this, [this, &support] {
        support.copyEmail();
        // A press while it says Copied does not extend the two seconds.
        m_copied->raiseUnlessSet();
    });
    connect(m_copied, &CopiedFlag::changed, this, &HelpPage::refreshCopyButton);
    refreshCopyButton();
    return contact;
}

// The envelope tile beside the address.
QHBoxLayout* HelpPage::buildAddress()
{
    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    auto* tile = new MailTile;
    tile->setFixedSize(48, 48);
    top->addWidget(tile);
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    names->addWidget(Dash::label(DashboardTexts::emailUs, 15, QFont::DemiBold));
    auto* address = Dash::label(Support::email, 20, QFont::DemiBold);
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    names->addWidget(address);
    top->addLayout(names, 1);
    return top;
}

void HelpPage::refreshCopyButton()
{
    const bool copied = m_copied->isSet();
    m_copy->setText(copied ? DashboardTexts::copied : DashboardTexts::copyEmail);
    m_copy->setIcon(ui::Icons::icon(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc")));
}

// The contact form, the privacy and security page, and the debug log.
FormSection* HelpPage::buildMoreHelp()
{
    Support& support = m_services.support;
    auto* more = new FormSection(DashboardTexts::moreHelp);
    auto* contactLink = Dash::linkButton(DashboardTexts::openPage(hostAndPath(Support::contactPage())));
    connect(contactLink, &QPushButton::clicked, this, [&support] { support.open(Support::contactPage()); });
    more->addRow(DashboardTexts::contactForm, contactLink);
    auto* securityLink = Dash::linkButton(DashboardTexts::openPage(hostAndPath(Support::securityPage())));
    connect(securityLink, &QPushButton::clicked, this, [&support] { support.open(Support::securityPage()); });
    more->addRow(DashboardTexts::privacySecurity, securityLink);
    auto* log = new QPushButton(DashboardTexts::openDebugLog);
    Theme::pointingHandCursor(log);
    connect(log, &QPushButton::clicked, this, [this] { m_services.state.openLog(); });
    more->addRow(DashboardTexts::troubleshooting, log);
    return more;
}

FormSection* HelpPage::buildAbout()
{
    auto* about = new FormSection(DashboardTexts::about);
    about->addValueRow(DashboardTexts::appVersionRow, m_services.support.appVersion());
    about->addValueRow(DashboardTexts::systemVersionRow, m_services.support.systemVersion());
    return about;
}

QString HelpPage::footer() const
{
    return m_footer;
}

// ---- SupportEmailLine

void SupportEmailLine::compose()
{
    const QPalette& pal = palette();
    setText(QStringLiteral("<span style=\"color:%1\">%2</span> <a href=\"mail\" style=\"color:%3\">%4</a>")
                .arg(pal.color(Theme::paletteRole(Theme::Role::Muted)).name(), m_prompt.toHtmlEscaped(),
                    pal.color(Theme::paletteRole(Theme::Role::AccentText)).name(), Support::email.toHtmlEscaped()));
}

void SupportEmailLine::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // Rich text keeps the colours it was written with: write it again in the new ones.
    if (event->type() == QEvent::PaletteChange)
        compose();
}

SupportEmailLine::SupportEmailLine(Support& support, const QString& prompt, QWidget* parent)
    : QLabel(parent), m_support(support), m_prompt(prompt.isEmpty() ? DashboardTexts::needHelp : prompt)
{
    setTextFormat(Qt::RichText);
    compose();
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setOpenExternalLinks(false);
    // The link opens the mail through the support operations only, so it opens once and is counted once.
    connect(this, &QLabel::linkActivated, this, [this] { m_support.openMail(); });
}

void SupportEmailLine::copyEmail()
{
    m_support.copyEmail();
}

void SupportEmailLine::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(DashboardTexts::copyEmail, this, &SupportEmailLine::copyEmail);
    menu.exec(event->globalPos());
}

} // namespace brevanto
