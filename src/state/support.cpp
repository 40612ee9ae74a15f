/*
 * Builds the support links, the mail draft and the Help menu rows that use them. The support rows
 * call back into this object, which reaches the browser, mail program and clipboard through the
 * callables in m_services. An empty callable skips that step, while the usage events for mail and
 * copying are still recorded.
 */
#include "state/support.h"

#include "state/texts.h"

#include <QSysInfo>
#include <QUrlQuery>

namespace brevanto {

static const QString webSite = QStringLiteral("https://brevanto.app");

QUrl Support::contactPage()
{
    return QUrl(webSite + QStringLiteral("/contact"));
}
QUrl Support::securityPage()
{
    return QUrl(webSite + QStringLiteral("/security"));
}

Support::Support(Services services) : m_services(std::move(services))
{ }

QString Support::systemVersion() const
{
    return m_services.systemVersion.isEmpty() ? QSysInfo::prettyProductName() : m_services.systemVersion;
}

QUrl Support::mailURL() const
{
    const QString system = systemVersion();
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(email);
    QUrlQuery query;
    // The text is encoded before it enters the query: the subject's space becomes %20 and the
    // body's line breaks %0A. QUrlQuery accepts such sequences as already encoded.
    query.addQueryItem(QStringLiteral("subject"), QString(QUrl::toPercentEncoding(StateTexts::mailSubject)));
    // The leading line breaks leave room for the user's message above the signature, which names
    // the application version and the system.
    const QString body = QStringLiteral("\n\n\n—\nBrevanto ") + m_services.appVersion + QStringLiteral(" · ") + system;
    query.addQueryItem(QStringLiteral("body"), QString(QUrl::toPercentEncoding(body)));
    url.setQuery(query);
    // If the full address is rejected, the user still gets a mail to the right recipient, only
    // without subject and body.
    if (!url.isValid())
        return QUrl(QStringLiteral("mailto:") + email);
    return url;
}

void Support::openMail()
{
    m_services.usage.record({ .name = QStringLiteral("help.email_opened") });
    if (m_services.openUrl)
        m_services.openUrl(mailURL());
}

void Support::copyEmail()
{
    if (m_services.copyText)
        m_services.copyText(email);
    m_services.usage.record({ .name = QStringLiteral("help.email_copied") });
}

void Support::open(const QUrl& url)
{
    if (m_services.openUrl)
        m_services.openUrl(url);
}

// The support rows capture this object, so it must outlive the returned menu. Without a help page
// there are five entries, the separator included; with one there are seven.
MenuModel Support::menuItems(const std::optional<std::function<void()>>& openHelpPage)
{
    MenuModel items;
    auto item = [](QString title, QString action, QString symbol, std::function<void()> run) {
        MenuItem i;
        i.title = std::move(title);
        i.action = std::move(action);
        i.symbol = std::move(symbol);
        i.run = std::move(run);
        return i;
    };
    if (openHelpPage) {
        items << item(StateTexts::helpItem, QStringLiteral("openHelp"), {}, *openHelpPage);
        items << MenuItem::separator();
    }
    items << item(StateTexts::emailItem(email), QStringLiteral("openMail"), QStringLiteral("mail-message-new"),
        [this] { openMail(); });
    items << item(
        StateTexts::copyEmailItem, QStringLiteral("copyEmail"), QStringLiteral("edit-copy"), [this] { copyEmail(); });
    items << MenuItem::separator();
    items << item(StateTexts::contactItem, QStringLiteral("openContactPage"), QStringLiteral("web-browser"),
        [this] { open(contactPage()); });
    items << item(StateTexts::securityItem, QStringLiteral("openSecurityPage"), QStringLiteral("security-high"),
        [this] { open(securityPage()); });
    return items;
}

} // namespace brevanto
