#include "dashboard/appspage.h"

#include "dashboard/components.h"
#include "dashboard/texts.h"
#include "history/appinfo.h"
#include "settings/apprules.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace brevanto {

namespace {

// One application: icon, name, "On"/"Off" and its switch.
QWidget* appRow(DashboardServices& services, const QString& id)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("app:") + id);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(14);
    auto* icon = new QLabel;
    icon->setPixmap(Dash::appIcon(services.appInfo.iconName(id), 34));
    icon->setFixedSize(34, 34);
    layout->addWidget(icon);
    const bool on = services.rules.isEnabled(id);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString name = services.appInfo.name(id);
    texts->addWidget(Dash::label(name, 15, QFont::Medium));
    texts->addWidget(
        Dash::label(on ? DashboardTexts::appOn : DashboardTexts::appOff, 13, QFont::Normal, Theme::Role::Muted));
    layout->addLayout(texts, 1);
    auto* toggle = new QCheckBox;
    toggle->setAccessibleName(name);
    toggle->setChecked(on);
    QObject::connect(toggle, &QCheckBox::toggled, row, [&services, id](bool value) { services.rules.set(id, value); });
    layout->addWidget(toggle);
    return row;
}

} // namespace

AppsPage::AppsPage(DashboardServices& services, QWidget* parent)
    : QWidget(parent), m_services(services), m_header(new PageHeader(DashboardTexts::appsTitle, this))
{
    setObjectName(QStringLiteral("apps"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_header->setSubtitle(DashboardTexts::appsSubtitle);
    m_header->addSearch(DashboardTexts::searchApps);
    connect(m_header, &PageHeader::searchChanged, this, &AppsPage::setSearch);
    outer->addWidget(m_header);
    auto* body = new QWidget(this);
    m_content = Dash::scrollingPage(body, &m_area);
    outer->addWidget(body, 1);
    connect(&services.rules, &AppRules::changed, this, [this] {
        // Posted: a switch's own signal may be what changed the rules.
        QPointer<AppsPage> self(this);
        m_services.scheduler.post([self] {
            if (self)
                self->rebuild();
        });
    });
    rebuild();
}

void AppsPage::setSearch(const QString& text)
{
    if (m_header->applySearch(m_search, text))
        rebuild();
}

QStringList AppsPage::apps() const
{
    QStringList out;
    for (const QString& id : m_services.rules.knownApps()) {
        // Display names only: a part of the ID that is not in the name finds nothing.
        if (m_search.isEmpty() || m_services.appInfo.name(id).contains(m_search, Qt::CaseInsensitive))
            out << id;
    }
    return out;
}

QString AppsPage::countText() const
{
    const QStringList listed = apps();
    int on = 0;
    for (const QString& id : listed)
        on += m_services.rules.isEnabled(id) ? 1 : 0;
    return DashboardTexts::appsOnCount(on, int(listed.size()));
}

QString AppsPage::othersSubtitle() const
{
    return m_services.rules.othersEnabled() ? DashboardTexts::othersOn : DashboardTexts::othersOff;
}

QString AppsPage::desktopFileID(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.suffix() != QLatin1String("desktop"))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A desktop entry starts its main group with this header (comments may come first).
    bool entry = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(4096).trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        entry = line == "[Desktop Entry]";
        break;
    }
    if (!entry)
        return {};
    // Inside an applications folder, subfolders become part of the ID ("kde/org.kde.kate" → "kde-org.kde.kate").
    QString id = info.completeBaseName();
    const QString canonical = info.canonicalFilePath();
    for (const QString& folder : AppInfo::defaultApplicationFolders()) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        if (!root.isEmpty() && canonical.startsWith(root + u'/')) {
            QString relative = canonical.mid(root.size() + 1);
            relative.chop(int(qstrlen(".desktop")));
            id = relative.replace(u'/', u'-');
            break;
        }
    }
    return id;
}

void AppsPage::addApps()
{
    if (!m_services.chooseApplications)
        return;
    for (const QString& path : m_services.chooseApplications(this)) {
        const QString id = desktopFileID(path);
        if (!id.isEmpty())
            m_services.rules.set(id, true);
    }
}

void AppsPage::rebuild()
{
    const int scroll = m_area->verticalScrollBar()->value();
    Dash::clearLayout(m_content);
    m_emptyText.clear();
    m_content->addWidget(buildOthers());
    m_content->addWidget(buildButtons());
    auto* count = Dash::label(countText(), 13, QFont::Normal, Theme::Role::Muted);
    count->setObjectName(QStringLiteral("appsCount"));
    m_content->addWidget(new SectionHeader(DashboardTexts::yourApps, count));
    m_content->addWidget(buildList());
    m_content->addWidget(buildFooter());
    m_content->addStretch(1);
    m_area->verticalScrollBar()->setValue(scroll);
}

// The switch for every application without a rule of its own.
QWidget* AppsPage::buildOthers()
{
    auto* others = new GroupedList;
    auto* othersSwitch = new QCheckBox;
    othersSwitch->setObjectName(QStringLiteral("othersSwitch"));
    othersSwitch->setAccessibleName(DashboardTexts::allOtherApps);
    othersSwitch->setChecked(m_services.rules.othersEnabled());
    connect(othersSwitch, &QCheckBox::toggled, this, [this](bool on) { m_services.rules.setOthersEnabled(on); });
    auto* othersRow = new ListRow(QStringLiteral("square.grid.2x2.fill"), Theme::color(Theme::Role::Accent), false,
        DashboardTexts::allOtherApps, othersSubtitle(), othersSwitch);
    othersRow->setObjectName(QStringLiteral("othersRow"));
    others->addRow(othersRow);
    return others;
}

// Turn on everywhere, turn off everywhere, and add an application.
QWidget* AppsPage::buildButtons()
{
    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(10);
    auto* allOn = new QPushButton(DashboardTexts::turnOnEverywhere);
    auto* allOff = new QPushButton(DashboardTexts::turnOffEverywhere);
    auto* add = new QPushButton(DashboardTexts::addApp);
    Theme::secondaryAction(allOn);
    Theme::secondaryAction(allOff);
    Theme::primaryAction(add);
    connect(allOn, &QPushButton::clicked, this, [this] { m_services.rules.setAll(true); });
    connect(allOff, &QPushButton::clicked, this, [this] { m_services.rules.setAll(false); });
    connect(add, &QPushButton::clicked, this, &AppsPage::addApps);
    buttonRow->addWidget(allOn);
    buttonRow->addWidget(allOff);
    buttonRow->addStretch(1);
    buttonRow->addWidget(add);
    return buttons;
}

// A row per listed application, or a card that says why there is none.
QWidget* AppsPage::buildList()
{
    const QStringList listed = apps();
    if (!listed.isEmpty()) {
        auto* card = new GroupedList;
        card->setObjectName(QStringLiteral("appsList"));
        for (const QString& id : listed)
            card->addRow(appRow(m_services, id));
        return card;
    }
    m_emptyText = m_search.isEmpty() ? DashboardTexts::noAppsYet : DashboardTexts::noAppsMatch(m_search);
    auto* empty = new QWidget;
    Theme::paperCard(empty);
    empty->setMinimumHeight(90);
    auto* layout = new QVBoxLayout(empty);
    auto* text = Dash::label(m_emptyText, 14, QFont::Normal, Theme::Role::Muted);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    return empty;
}

QWidget* AppsPage::buildFooter()
{
    auto* footer = new QWidget;
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(0, 0, 0, 0);
    footerRow->setSpacing(6);
    footerRow->addWidget(Dash::symbol(QStringLiteral("lock.fill"), 13, Theme::Role::Muted));
    footerRow->addWidget(Dash::label(DashboardTexts::appsFooter, 13, QFont::Normal, Theme::Role::Muted), 1);
    return footer;
}

} // namespace brevanto
