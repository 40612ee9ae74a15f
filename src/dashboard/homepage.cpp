/*
 * Builds the dashboard's home page out of the current settings, application state and history, and
 * writes the user's choices back to them. The page is not updated piece by piece: rebuild()
 * empties the content layout and makes each section anew, so the section widgets need no refresh
 * code. Controls inside a section write a preference or call the state; the change signals then
 * come back through preferenceChanged() or scheduleRebuild(), which post one rebuild. What must
 * outlive a rebuild is kept on the page itself: the search text, the language pair's status and
 * the copied flags. While a search is active, its results replace the other sections.
 */
#include "dashboard/homepage.h"

#include "core/defaults.h"
#include "dashboard/components.h"
#include "dashboard/historyfilter.h"
#include "dashboard/texts.h"
#include "history/appinfo.h"
#include "history/historystore.h"
#include "pipeline/translation/languages.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "state/appstate.h"
#include "ui/focusring.h"
#include "ui/icons.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace brevanto {

namespace {

// Fixed colours that do not come from Theme: orange for the banner's symbol, pink for tips marked
// as AI, green for the switch's dot while translation is on.
const QColor systemOrange(0xFF, 0x95, 0x00);
const QColor systemPink(0xFF, 0x2D, 0x55);
const QColor systemGreen(0x34, 0xC7, 0x59);

// A rounded rectangle filled with the sunken colour behind the hero's items.
class HeroCard final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Fills just the inside of the rounded path, so the corners keep whatever lies behind the
    // card.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 22, 22);
        p.fillPath(path, Theme::color(Theme::Role::Sunken));
    }
};

// The capsule around the switch, with its dot.
class SwitchCapsule final : public QWidget {
public:
    // The state is fixed at construction; a change of the setting shows because the rebuild makes
    // a new capsule.
    SwitchCapsule(bool enabled, QWidget* parent) : QWidget(parent), m_enabled(enabled) { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A 1-wide pen is centred on its path, so the half-unit inset keeps the whole border
        // inside the widget instead of cutting off its outer half.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        // A radius of half the height turns both ends into semicircles at whatever height the
        // layout gives.
        path.addRoundedRect(r, r.height() / 2, r.height() / 2);
        p.fillPath(path, Theme::color(Theme::Role::Card));
        QColor border = Theme::color(Theme::Role::Border);
        border.setAlphaF(0.6);
        p.setPen(QPen(border, 1));
        p.drawPath(path);
        // Paused, the dot takes the muted colour at half of that colour's own opacity: 1.0 becomes
        // 0.5, and 0.6 would become 0.3.
        QColor dot = m_enabled ? systemGreen : Theme::color(Theme::Role::Muted);
        if (!m_enabled)
            dot.setAlphaF(dot.alphaF() * 0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(dot);
        // The dot is 8 wide, starts 14 from the left edge and is centred vertically: at a height
        // of 36 its top is 18 - 4 = 14. buildEnabledSwitch() reserves this space in its left
        // margin, so the two must change together.
        p.drawEllipse(QRectF(14, height() / 2.0 - 4, 8, 8));
    }

private:
    bool m_enabled;
};

// The round swap button between the two language menus.
class SwapButton final : public QAbstractButton {
public:
    explicit SwapButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(34, 34);
        // 17 is half of the fixed size of 34, so the focus ring follows the circle; change both
        // together.
        FocusRing::setShape(this, 17);
        setToolTip(DashboardTexts::swapLanguages);
        // The button draws an icon and has no text, so assistive technology needs a name set
        // explicitly.
        setAccessibleName(DashboardTexts::swapLanguages);
        Theme::pointingHandCursor(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Theme::color(Theme::Role::Sunken));
        p.setPen(QPen(Theme::color(Theme::Role::Border), 1));
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        const QImage img = ui::Icons::tinted(
            QStringLiteral("arrow.left.arrow.right"), 15, Theme::color(Theme::Role::Ink), devicePixelRatioF());
        if (!img.isNull()) {
            // The image is measured in device pixels, while the painter works in logical units. An
            // image 30 pixels wide at a ratio of 2 is 15 units wide and starts at (34 - 15) / 2 =
            // 9.5.
            const QSizeF s = QSizeF(img.size()) / img.devicePixelRatio();
            p.drawImage(QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s), img);
        }
    }
};

} // namespace

// The header is added to the outer layout, outside m_content, so the search field survives each
// rebuild. scrollingPage() supplies m_content and m_area, both of which rebuild() uses, so it has
// to run before the first rebuild.
HomePage::HomePage(DashboardServices& services, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_readiness(services.engine, services.scheduler, [&s = services.settings] { return s.nativeLanguage(); })
    , m_header(new PageHeader(DashboardTexts::windowTitle, this))
    , m_enabled(services.settings.enabled())
    , m_source(services.settings.source())
    , m_target(services.settings.target())
{
    setObjectName(QStringLiteral("overview"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_header);
    m_header->addSearch(DashboardTexts::search);
    connect(m_header, &PageHeader::searchChanged, this, &HomePage::setSearch);
    auto* body = new QWidget(this);
    m_content = Dash::scrollingPage(body, &m_area);
    outer->addWidget(body, 1);

    connect(&services.defaults, &Defaults::changed, this, &HomePage::preferenceChanged);
    connect(&services.history, &HistoryStore::entriesChanged, this, &HomePage::scheduleRebuild);
    connect(&services.state, &AppState::isTrustedChanged, this, &HomePage::scheduleRebuild);
    connect(&services.state, &AppState::languagesChanged, this, &HomePage::scheduleRebuild);
    // The version is part of checkPair()'s key, so a new version asks for the pair's status again
    // even when both languages stay the same.
    connect(&services.state, &AppState::languagesVersionChanged, this, [this] {
        checkPair();
        scheduleRebuild();
    });
    // Checking first means that a status delivered at once is already in the first rebuild. The
    // rebuild that such a status posts is then dropped, because rebuild() clears the pending flag.
    checkPair();
    rebuild();
}

// The stored source can be "auto", which names no language. The swap and the banner need a
// language they can store or name, so they ask here instead of reading the setting.
QString HomePage::effectiveSource() const
{
    return m_readiness.effectiveSource(m_services.settings.source());
}

// A stored value that does not convert to a kind falls back to Translations, so callers get a kind
// in every case.
HistoryKind HomePage::recentKind() const
{
    return HistoryKind::fromRawValue(m_services.defaults.string(Keys::homeRecentKind).value_or(QString()))
        .value_or(HistoryKind::Translations);
}

// Reads the stored source, not effectiveSource(), so automatic detection is shown as such and not
// as one particular language.
QString HomePage::subtitle() const
{
    const QString source = m_services.settings.source();
    const QString from = source == QLatin1String("auto") ? DashboardTexts::anyLanguage : Languages::name(source);
    return from + DashboardTexts::pairArrow + Languages::name(m_services.settings.target()) + QStringLiteral(" — ")
        + (m_services.settings.enabled() ? DashboardTexts::on : DashboardTexts::paused);
}

// The order of the tests is the priority: a search hides the banner, a lacking permission comes
// before a language problem, and a pair whose status has not arrived yet shows nothing.
HomePage::Banner HomePage::banner() const
{
    if (!m_search.isEmpty())
        return Banner::None;
    if (!m_services.state.isTrusted())
        return Banner::Permission;
    if (!m_pairStatus)
        return Banner::None;
    switch (*m_pairStatus) {
    case PairStatus::Installed:
        return Banner::None;
    case PairStatus::Supported:
        return Banner::Download;
    case PairStatus::Unsupported:
        return Banner::Unavailable;
    }
    return Banner::None;
}

// A search looks through both kinds of record, whatever recentKind() says; without a search the
// list is limited to that kind.
QList<HistoryEntry> HomePage::shown() const
{
    const auto appName = [this](const QString& id) { return m_services.appInfo.name(id); };
    if (!m_search.isEmpty()) {
        QList<HistoryEntry> out;
        for (const HistoryEntry& e : m_services.history.entries()) {
            // Tested before each match, so the scan ends at the first entry after the 30th hit and
            // a long history is not read to its end.
            if (out.size() >= 30)
                break;
            if (HistoryFilter::matches(e, m_search, appName))
                out.append(e);
        }
        return out;
    }
    return HistoryFilter::filter(m_services.history.entries(), recentKind(), QString(), appName, 6);
}

// An empty result tells rebuild() to leave the line out. Otherwise the seven daily counts are
// added up: 3, 0, 5, 0, 0, 1 and 2 give 11 for the week.
QString HomePage::statsLine() const
{
    if (!m_search.isEmpty() || m_services.history.entries().isEmpty())
        return {};
    int week = 0;
    for (const auto& day : m_services.history.dailyCounts(7))
        week += day.count;
    return DashboardTexts::statsLine(week, m_services.history.streak());
}

// Rebuilds directly instead of posting, so the results are in place on return; a rebuild still
// pending from an earlier change is dropped.
void HomePage::setSearch(const QString& text)
{
    if (m_header->applySearch(m_search, text))
        rebuild();
}

// The order matters: the old target is saved before it is overwritten, and effectiveSource() is
// read while the old source is still stored. From "en" to "de", the target becomes "en" and then
// the source "de". With "auto" as the source, the target receives the effective source, since
// "auto" is not a target language.
void HomePage::swapLanguages()
{
    const QString oldTarget = m_services.settings.target();
    m_services.settings.setTarget(effectiveSource());
    m_services.settings.setSource(oldTarget);
}

void HomePage::preferenceChanged(const QString& key)
{
    // Each real change of a preference the typing loop reads tells it once, whoever wrote it.
    bool changed = false;
    // Comparing with the copy filters out a write that leaves the value as it was. The two
    // booleans differ here, so inverting the copy makes it equal to the setting.
    if (key == Keys::enabled && m_services.settings.enabled() != m_enabled) {
        m_enabled = !m_enabled;
        changed = true;
    } else if (key == Keys::source && m_services.settings.source() != m_source) {
        m_source = m_services.settings.source();
        changed = true;
    } else if (key == Keys::target && m_services.settings.target() != m_target) {
        m_target = m_services.settings.target();
        changed = true;
    }
    if (changed)
        m_services.state.settingsChanged();
    // The native language is not one of the values reported above, but m_readiness reads it
    // through the callback given in the constructor, so the pair has to be looked at again.
    if (key == Keys::source || key == Keys::target || key == Keys::nativeLanguage)
        checkPair();
    if (key == Keys::enabled || key == Keys::source || key == Keys::target || key == Keys::nativeLanguage
        || key == Keys::showTips || key == Keys::homeRecentKind)
        scheduleRebuild();
}

// Asks for the pair's status once per combination of effective source, target and languages
// version, with a key such as "en>de>3". An unchanged key returns early, so repeated signals cost
// no new check. The key contains its two '>' signs even if the names were empty, so it differs
// from an initially empty m_checkKey.
void HomePage::checkPair()
{
    const QString key = effectiveSource() + u'>' + m_services.settings.target() + u'>'
        + QString::number(m_services.state.languagesVersion());
    if (key == m_checkKey)
        return;
    m_checkKey = key;
    // The answer may come after the page is gone; the guarded pointer is then null and the
    // callback does nothing. An unchanged status causes no rebuild.
    QPointer<HomePage> self(this);
    m_readiness.check(m_services.settings.source(), m_services.settings.target(), [self](PairStatus status) {
        if (!self || self->m_pairStatus == status)
            return;
        self->m_pairStatus = status;
        self->scheduleRebuild();
    });
}

// Gives one flag per record, made on first request. Its parent is the page and not the row, so a
// row made by a later rebuild gets the same flag and "Copied" does not vanish halfway through its
// time.
CopiedFlag* HomePage::copiedFlag(const QUuid& id)
{
    // A reference to the slot in the table: a new id starts with a null pointer, and assigning to
    // flag below stores the new object there.
    CopiedFlag*& flag = m_copied[id];
    if (!flag)
        flag = new CopiedFlag(m_services.scheduler, Duration(1200), this);
    return flag;
}

void HomePage::scheduleRebuild()
{
    // Several changes in one turn (a swap writes two preferences) give one rebuild.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QPointer<HomePage> self(this);
    // Posting also lets the signal handler of a control inside m_content return before the rebuild
    // clears the layout holding that control.
    m_services.scheduler.post([self] {
        // The flag is tested again because a direct rebuild, as from setSearch(), may have run
        // since; that one already shows the current state.
        if (self && self->m_rebuildPending)
            self->rebuild();
    });
}

void HomePage::rebuild()
{
    m_rebuildPending = false;
    m_header->setSubtitle(subtitle());
    // Read before the layout is cleared, because emptied content can shrink the scroll range and
    // pull the value down with it.
    const int scroll = m_area->verticalScrollBar()->value();
    Dash::clearLayout(m_content);
    // Both texts are set only when their section is built, so without this reset they would still
    // describe a banner or an empty list no longer shown.
    m_bannerTitle.clear();
    m_emptyText.clear();
    if (!m_search.isEmpty()) {
        m_content->addWidget(new SectionHeader(DashboardTexts::resultsFor(m_search)));
        m_content->addWidget(buildRecentList());
    } else {
        if (QWidget* banner = buildBanner())
            m_content->addWidget(banner);
        m_content->addWidget(buildHero());
        if (m_services.defaults.boolStrict(Keys::showTips, true))
            m_content->addWidget(buildTips());
        m_content->addWidget(buildRecentHeader());
        m_content->addWidget(buildRecentList());
        const QString stats = statsLine();
        if (!stats.isEmpty()) {
            auto* line = Dash::label(stats, 13, QFont::Normal, Theme::Role::Muted);
            line->setAlignment(Qt::AlignCenter);
            line->setObjectName(QStringLiteral("stats"));
            m_content->addWidget(line);
        }
    }
    // The stretch takes the spare height, so a short page stays at the top instead of spreading
    // its sections out.
    m_content->addStretch(1);
    m_area->verticalScrollBar()->setValue(scroll);
}

// Returns null when there is nothing to report, before any widget is made. Otherwise it also
// leaves the title in m_bannerTitle.
QWidget* HomePage::buildBanner()
{
    const Banner kind = banner();
    if (kind == Banner::None)
        return nullptr;
    auto* card = new GroupedList;
    card->setObjectName(QStringLiteral("banner"));
    auto* button = new QPushButton;
    Theme::primaryAction(button);
    QString symbol = QStringLiteral("arrow.down.circle.fill");
    QString subtitle;
    // Named after the effective source, so the texts speak of an actual pair even when the source
    // is detected automatically.
    const QString pair = Languages::name(effectiveSource()) + DashboardTexts::pairArrow
        + Languages::name(m_services.settings.target());
    switch (kind) {
    case Banner::Permission:
        symbol = QStringLiteral("hand.raised.fill");
        m_bannerTitle = DashboardTexts::permissionTitle;
        subtitle = DashboardTexts::permissionSubtitle;
        button->setText(DashboardTexts::openSettings);
        // The page does not wait for an answer here: isTrustedChanged posts the rebuild that drops
        // this banner.
        connect(button, &QPushButton::clicked, this, [this] { m_services.state.requestAccessibility(); });
        break;
    case Banner::Download:
        m_bannerTitle = DashboardTexts::notDownloaded(pair);
        subtitle = DashboardTexts::downloadsOnce;
        button->setText(DashboardTexts::download);
        break;
    case Banner::Unavailable:
        symbol = QStringLiteral("exclamationmark.triangle.fill");
        m_bannerTitle = DashboardTexts::notAvailable(pair);
        subtitle = DashboardTexts::notAvailableSubtitle;
        button->setText(DashboardTexts::chooseLanguages);
        break;
    // Cannot be reached after the early return above; it completes the switch over the
    // enumeration.
    case Banner::None:
        break;
    }
    // Permission has its own handler above; the other two kinds both lead to the Languages
    // section, the download button included.
    if (kind != Banner::Permission) {
        QPointer<HomePage> self(this);
        connect(button, &QPushButton::clicked, this,
            [this] { m_services.state.setDashboardSection(DashboardSection::Languages); });
    }
    card->addRow(new ListRow(symbol, systemOrange, false, m_bannerTitle, subtitle, button));
    return card;
}

QWidget* HomePage::buildHero()
{
    // Read once and handed to both builders, so the title, the language bar and the switch agree
    // within one rebuild.
    const bool enabled = m_services.settings.enabled();
    auto* hero = new HeroCard;
    auto* column = new QVBoxLayout(hero);
    column->setContentsMargins(24, 28, 24, 28);
    column->setSpacing(18);
    auto* icon = new QLabel;
    icon->setPixmap(ui::Icons::appIcon().pixmap(64, 64));
    icon->setFixedSize(64, 64);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto* title = Dash::label(enabled ? DashboardTexts::isOn : DashboardTexts::isPaused, 24, QFont::Bold);
    title->setObjectName(QStringLiteral("heroTitle"));
    title->setAlignment(Qt::AlignCenter);
    auto* sub = Dash::label(
        enabled ? DashboardTexts::onSubtitle : DashboardTexts::pausedSubtitle, 14, QFont::Normal, Theme::Role::Muted);
    sub->setAlignment(Qt::AlignCenter);
    sub->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(sub);
    column->addLayout(texts);
    column->addWidget(buildLanguageBar(enabled), 0, Qt::AlignHCenter);
    column->addWidget(buildEnabledSwitch(enabled, hero), 0, Qt::AlignHCenter);
    return hero;
}

// The languages translated from and to, with the button that swaps them; dimmed while translation is paused.
QWidget* HomePage::buildLanguageBar(bool enabled)
{
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("languageBar"));
    bar->setMaximumWidth(560);
    Theme::paperCard(bar, 16);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(6, 6, 6, 6);
    barRow->setSpacing(4);
    const QString source = m_services.settings.source();
    auto* from = new LanguageMenu(DashboardTexts::from,
        source == QLatin1String("auto") ? DashboardTexts::detectAutomatically : Languages::name(source), true,
        m_services.state.languages(), bar);
    // The menu's own text is not updated here: the write changes the preference, and the resulting
    // rebuild makes a menu with the new name.
    connect(from, &LanguageMenu::chosen, this, [this](const QString& code) { m_services.settings.setSource(code); });
    auto* swap = new SwapButton(bar);
    connect(swap, &QAbstractButton::clicked, this, &HomePage::swapLanguages);
    auto* to = new LanguageMenu(
        DashboardTexts::to, Languages::name(m_services.settings.target()), false, m_services.state.languages(), bar);
    connect(to, &LanguageMenu::chosen, this, [this](const QString& code) { m_services.settings.setTarget(code); });
    barRow->addWidget(from, 1);
    barRow->addWidget(swap);
    barRow->addWidget(to, 1);
    if (!enabled) {
        // The effect changes only how the bar is painted: the menus and the swap button still work
        // while translation is paused. The bar takes ownership of the effect.
        auto* dim = new QGraphicsOpacityEffect(bar);
        dim->setOpacity(0.55);
        bar->setGraphicsEffect(dim);
    }
    return bar;
}

// The "translate while typing" switch in its capsule.
QWidget* HomePage::buildEnabledSwitch(bool enabled, QWidget* hero)
{
    auto* capsule = new SwitchCapsule(enabled, hero);
    auto* capsuleRow = new QHBoxLayout(capsule);
    // The left margin is the dot's offset of 14, its width of 8 and a gap of 10, so the label
    // starts at 32, clear of the dot that SwitchCapsule paints.
    capsuleRow->setContentsMargins(14 + 8 + 10, 6, 8, 6);
    capsuleRow->setSpacing(10);
    capsuleRow->addWidget(Dash::label(DashboardTexts::translateWhileTyping, 13, QFont::Medium));
    auto* toggle = new QCheckBox;
    toggle->setObjectName(QStringLiteral("enabledSwitch"));
    toggle->setAccessibleName(DashboardTexts::translateWhileTyping);
    // Set before the signal is connected, so showing the stored state does not write the setting
    // back.
    toggle->setChecked(enabled);
    connect(toggle, &QCheckBox::toggled, this, [this](bool on) { m_services.settings.setEnabled(on); });
    capsuleRow->addWidget(toggle);
    return capsule;
}

QWidget* HomePage::buildTips()
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* hide = Dash::linkButton(DashboardTexts::hide);
    // Hiding just stores the preference; the rebuild that follows leaves the section out.
    // rebuild() takes true as the default, so the tips show until this is stored.
    connect(hide, &QPushButton::clicked, this, [this] { m_services.defaults.set(Keys::showTips, false); });
    column->addWidget(new SectionHeader(DashboardTexts::howItWorks, hide));
    auto* card = new GroupedList;
    card->setObjectName(QStringLiteral("tips"));
    for (const auto& tip : DashboardTexts::tips) {
        card->addRow(new ListRow(QString::fromLatin1(tip.symbol),
            tip.ai ? systemPink : Theme::color(Theme::Role::Accent), tip.ai, tip.title, tip.subtitle));
    }
    column->addWidget(card);
    return box;
}

QWidget* HomePage::buildRecentHeader()
{
    const HistoryKind kind = recentKind();
    auto* trailing = new QWidget;
    auto* row = new QHBoxLayout(trailing);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // Owned by the trailing widget, so the group goes away with its buttons and does not pile up
    // on the page over many rebuilds.
    auto* group = new QButtonGroup(trailing);
    auto* segments = new QWidget;
    auto* segRow = new QHBoxLayout(segments);
    segRow->setContentsMargins(0, 0, 0, 0);
    segRow->setSpacing(0);
    for (HistoryKind k : HistoryKind::allCases()) {
        auto* b = new QPushButton(k.title());
        b->setCheckable(true);
        b->setAutoExclusive(true); // one of several: a radio button to assistive technology
        b->setChecked(k == kind);
        b->setObjectName(QStringLiteral("kind.") + k.rawValue());
        group->addButton(b);
        segRow->addWidget(b);
        // Listens to clicked and not toggled: a click by the user emits it, while the setChecked()
        // calls and the button losing its check do not.
        connect(
            b, &QPushButton::clicked, this, [this, k] { m_services.defaults.set(Keys::homeRecentKind, k.rawValue()); });
    }
    row->addWidget(segments);
    auto* seeAll = Dash::linkButton(DashboardTexts::seeAll);
    connect(seeAll, &QPushButton::clicked, this,
        [this] { m_services.state.setDashboardSection(DashboardSection::History); });
    row->addWidget(seeAll);
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new SectionHeader(
        kind == HistoryKind::Rewrites ? DashboardTexts::recentRewrites : DashboardTexts::recentTranslations, trailing));
    return box;
}

// Serves both the search results and the recent records, since shown() makes that choice. With no
// records it returns a card with a message instead.
QWidget* HomePage::buildRecentList()
{
    const QList<HistoryEntry> records = shown();
    if (!records.isEmpty()) {
        auto* card = new GroupedList;
        card->setObjectName(QStringLiteral("recent"));
        for (const HistoryEntry& e : records)
            card->addRow(new RecentRow(m_services, e, copiedFlag(e.id)));
        return card;
    }
    // The search comes first, because its results span both kinds and a message about just one
    // kind would be wrong there.
    if (!m_search.isEmpty())
        m_emptyText = DashboardTexts::noMatch(m_search);
    else if (recentKind() == HistoryKind::Rewrites)
        m_emptyText = DashboardTexts::noRecentRewrites;
    else
        m_emptyText = DashboardTexts::noRecentTranslations;
    auto* empty = new QWidget;
    empty->setObjectName(QStringLiteral("recentEmpty"));
    Theme::paperCard(empty);
    empty->setMinimumHeight(90);
    auto* layout = new QVBoxLayout(empty);
    auto* text = Dash::label(m_emptyText, 14, QFont::Normal, Theme::Role::Muted);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    return empty;
}

} // namespace brevanto
