/*
 * Builds the settings form once, section by section, then keeps it in step with the preferences,
 * the history and the app's state. A preference control writes only to Defaults; the change comes
 * back through Defaults::changed, where bound switches redraw themselves and preferenceChanged
 * updates the theme buttons and the tone, then passes real changes on to the look or to AppState.
 * refresh covers the clear button and the accessibility row. The sections have to be built before
 * the first refresh, because it uses their widgets.
 */
#include "dashboard/settingspage.h"

#include "core/defaults.h"
#include "core/rewritetone.h"
#include "dashboard/components.h"
#include "dashboard/texts.h"
#include "history/historystore.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "state/appstate.h"
#include "ui/theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace brevanto {

namespace {

const QColor systemGreen(0x34, 0xC7, 0x59);

// The keys whose changes this page reacts to, and whether the reaction is settingsChanged (else the look).
const QStringList reactingKeys = { Keys::enabled, Keys::useGlass, Keys::selectionActions, Keys::appearance };

// A switch that writes its preference and shows it, also when something else changes it.
QCheckBox* boundSwitch(Defaults& defaults, const QString& key, const QString& name)
{
    auto* box = new QCheckBox;
    box->setObjectName(key);
    box->setAccessibleName(name);
    // Set before toggled is connected, so showing the stored value doesn't write it back.
    box->setChecked(defaults.boolStrict(key, true));
    // Both lambdas hold the store by reference and a copy of the key, so the store has to outlive
    // the switch; with box as context the connections end when it does.
    QObject::connect(box, &QCheckBox::toggled, box, [&defaults, key](bool on) { defaults.set(key, on); });
    QObject::connect(&defaults, &Defaults::changed, box, [&defaults, key, box](const QString& changed) {
        if (changed != key)
            return;
        // Without the blocker setChecked would emit toggled, and a change made elsewhere would be
        // written to the store a second time.
        const QSignalBlocker block(box);
        box->setChecked(defaults.boolStrict(key, true));
    });
    return box;
}

// Passes the stored text through AppearanceMode and back, so text that names no mode gives Light's
// raw value and callers can compare the result with a mode's raw value directly.
QString storedAppearance(const Defaults& defaults)
{
    return AppearanceMode::fromRawValue(defaults.string(Keys::appearance).value_or(QString()))
        .value_or(AppearanceMode::Light)
        .rawValue();
}

// Works like storedAppearance, with Auto as the fallback. The combo box keeps raw values as item
// data, so findData can look the result up.
QString storedTone(const Defaults& defaults)
{
    return RewriteTone::fromRawValue(defaults.string(Keys::defaultTone).value_or(QString()))
        .value_or(RewriteTone::Auto)
        .rawValue();
}

// A key's name on a sunken rounded square.
class KeyCap final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // This painter has to be gone before QLabel::paintEvent opens its own on the same
            // widget, hence the inner block; the text then lands on top of the square.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::color(Theme::Role::Sunken));
            p.drawRoundedRect(QRectF(rect()), 5, 5);
        }
        QLabel::paintEvent(event);
    }
};

QWidget* keyCaps(const QStringList& keys)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    for (const QString& key : keys) {
        auto* cap = new KeyCap(key);
        QFont f = cap->font();
        f.setPixelSize(12);
        f.setWeight(QFont::Medium);
        cap->setFont(f);
        cap->setAlignment(Qt::AlignCenter);
        // A single letter still gets a cap of 22 by 22 pixels, while a longer name such as Ctrl
        // widens its cap to the text plus 5 pixels on either side.
        cap->setMinimumSize(22, 22);
        cap->setContentsMargins(5, 0, 5, 0);
        layout->addWidget(cap);
    }
    return row;
}

} // namespace

// Keeps a reference to the services, which therefore have to outlive the page. The build order is
// the order on screen, and sectionTitles returns it too.
SettingsPage::SettingsPage(DashboardServices& services, QWidget* parent) : QWidget(parent), m_services(services)
{
    setObjectName(QStringLiteral("settings"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new PageHeader(DashboardTexts::settingsTitle, this));
    auto* body = new QWidget(this);
    QVBoxLayout* content = Dash::scrollingPage(body);
    outer->addWidget(body, 1);

    buildTranslation(addSection(content, DashboardTexts::translationSection));
    buildAppearance(addSection(content, DashboardTexts::appearance));
    buildRewrite(addSection(content, DashboardTexts::rewrite));
    buildShortcuts(addSection(content, DashboardTexts::shortcuts));
    buildPrivacy(addSection(content, DashboardTexts::privacy));
    buildSystem(addSection(content, DashboardTexts::system));
    buildAbout(addSection(content, DashboardTexts::about));
    content->addStretch(1);

    // Seeds the comparison in preferenceChanged. With m_last empty, the first write of an
    // unchanged value would look like a change and trigger a reaction.
    for (const QString& key : reactingKeys)
        m_last.insert(key, services.defaults.object(key));
    connect(&services.defaults, &Defaults::changed, this, &SettingsPage::preferenceChanged);
    connect(&services.history, &HistoryStore::entriesChanged, this, &SettingsPage::refresh);
    connect(&services.state, &AppState::isTrustedChanged, this, &SettingsPage::refresh);
    refresh();
}

FormSection* SettingsPage::addSection(QVBoxLayout* content, const QString& title)
{
    auto* section = new FormSection(title);
    m_sections << section;
    content->addWidget(section);
    return section;
}

void SettingsPage::buildTranslation(FormSection* section)
{
    Defaults& defaults = m_services.defaults;
    section->addRow(DashboardTexts::translateWhileTyping,
        boundSwitch(defaults, Keys::enabled, DashboardTexts::translateWhileTyping));
    section->addRow(
        DashboardTexts::selectionBar, boundSwitch(defaults, Keys::selectionActions, DashboardTexts::selectionBar));
}

void SettingsPage::buildAppearance(FormSection* section)
{
    Defaults& defaults = m_services.defaults;
    auto* modes = new QWidget;
    auto* modesRow = new QHBoxLayout(modes);
    modesRow->setContentsMargins(0, 0, 0, 0);
    modesRow->setSpacing(0);
    auto* modeGroup = new QButtonGroup(modes);
    const QString current = storedAppearance(defaults);
    for (AppearanceMode mode : AppearanceMode::allCases()) {
        auto* b = new QPushButton(mode.title());
        // preferenceChanged finds the button to check by this name, so the prefix has to be the
        // same in both places.
        b->setObjectName(QStringLiteral("appearance.") + mode.rawValue());
        b->setCheckable(true);
        b->setAutoExclusive(true); // one of several: a radio button to assistive technology
        b->setChecked(mode.rawValue() == current);
        modeGroup->addButton(b);
        modesRow->addWidget(b);
        // setChecked doesn't emit clicked, so showing a stored mode never writes one. A click on
        // the current mode stores the same value, which preferenceChanged then drops as unchanged.
        connect(b, &QPushButton::clicked, this,
            [this, raw = mode.rawValue()] { m_services.defaults.set(Keys::appearance, raw); });
        m_modes << b;
    }
    section->addRow(DashboardTexts::theme, modes);
    // No glass material on this desktop: the switch shows off and can't be changed, whatever is stored (the
    // stored consent stays as it was).
    auto* glass = new QCheckBox;
    glass->setObjectName(Keys::useGlass);
    glass->setAccessibleName(DashboardTexts::useGlass);
    glass->setAccessibleDescription(DashboardTexts::glassUnavailable);
    glass->setEnabled(false);
    section->addRow(DashboardTexts::useGlass, glass);
    section->setFooter(DashboardTexts::appearanceFooter);
}

void SettingsPage::buildRewrite(FormSection* section)
{
    auto* tone = new QComboBox;
    tone->setObjectName(Keys::defaultTone);
    // The title is what the list shows and the raw value is its data, so the wording can change
    // without touching what is stored.
    for (RewriteTone t : RewriteTone::allCases())
        tone->addItem(t.title(), t.rawValue());
    tone->setCurrentIndex(tone->findData(storedTone(m_services.defaults)));
    connect(tone, &QComboBox::activated, this,
        [this, tone] { m_services.defaults.set(Keys::defaultTone, tone->currentData().toString()); });
    m_tone = tone;
    section->addRow(DashboardTexts::defaultTone, tone);
    section->setFooter(DashboardTexts::rewriteFooter);
}

// Only shows the combinations; nothing is registered here. The dashboard texts spell the same ones
// out in their tips, so a changed shortcut has to be changed there too.
void SettingsPage::buildShortcuts(FormSection* section)
{
    section->addRow(DashboardTexts::shortcutReplace, keyCaps({ "Ctrl", "Alt", "T" }));
    section->addRow(DashboardTexts::shortcutCopy, keyCaps({ "Ctrl", "Alt", "C" }));
    section->addRow(DashboardTexts::shortcutRewrite, keyCaps({ "Ctrl", "Alt", "R" }));
}

// saveHistory isn't one of the reactingKeys: its switch writes the store and shows it, and
// preferenceChanged returns without a reaction.
void SettingsPage::buildPrivacy(FormSection* section)
{
    section->addRow(
        DashboardTexts::saveHistory, boundSwitch(m_services.defaults, Keys::saveHistory, DashboardTexts::saveHistory));
    section->addValueRow(DashboardTexts::neverWatched, DashboardTexts::neverWatchedValue);
    m_clear = new QPushButton(DashboardTexts::clearHistoryEllipsis);
    // The history is cleared only after a yes: with no confirm callback, or a no, the condition
    // stops before clear.
    connect(m_clear, &QPushButton::clicked, this, [this] {
        if (m_services.confirm
            && m_services.confirm(
                this, { DashboardTexts::clearQuestion, DashboardTexts::clearMessage, DashboardTexts::clearHistory }))
            m_services.history.clear();
    });
    section->addWidget(m_clear);
    // Asked once, while the page is built; an empty callback counts as no server. Then m_delete
    // and m_accountMessage stay null, which the code using them has to allow for.
    const bool server = m_services.accountConfigured && m_services.accountConfigured();
    if (server)
        section->addRow(DashboardTexts::accountData, accountDataRow());
    section->setFooter(server ? DashboardTexts::privacyFooter : DashboardTexts::privacyFooterWithoutServer);
}

// The button that deletes the account's data on the server, with the message of a deletion under way or failed.
QWidget* SettingsPage::accountDataRow()
{
    auto* group = new QWidget;
    auto* groupRow = new QHBoxLayout(group);
    groupRow->setContentsMargins(0, 0, 0, 0);
    groupRow->setSpacing(10);
    m_accountMessage = Dash::label(QString(), 13, QFont::Normal, Theme::Role::Muted);
    m_accountMessage->hide();
    m_delete = new QPushButton(DashboardTexts::deleteAccountData);
    groupRow->addWidget(m_accountMessage);
    groupRow->addWidget(m_delete);
    connect(m_delete, &QPushButton::clicked, this, &SettingsPage::deleteAccountData);
    return group;
}

void SettingsPage::buildSystem(FormSection* section)
{
    // Stays empty here; refresh puts the granted label or the button in, and replaces it when the
    // trust changes.
    m_accessRow = new QWidget;
    auto* accessLayout = new QHBoxLayout(m_accessRow);
    accessLayout->setContentsMargins(0, 0, 0, 0);
    section->addRow(DashboardTexts::accessibilityAccess, m_accessRow);
    section->addRow(DashboardTexts::openAtLogin, loginSwitch());
    auto* log = new QPushButton(DashboardTexts::openDebugLog);
    Theme::pointingHandCursor(log);
    connect(log, &QPushButton::clicked, this, [this] { m_services.state.openLog(); });
    section->addRow(DashboardTexts::troubleshooting, log);
}

// The "open at login" switch, which always shows the real state of the login item.
QCheckBox* SettingsPage::loginSwitch()
{
    AppState& state = m_services.state;
    auto* login = new QCheckBox;
    login->setObjectName(QStringLiteral("openAtLogin"));
    login->setAccessibleName(DashboardTexts::openAtLogin);
    login->setChecked(state.loginItemEnabled());
    // The blocker below covers only the correction: without it, a refused switch-on would spring
    // back, emit toggled and call setLoginItem(false).
    connect(login, &QCheckBox::toggled, this, [this, login](bool on) {
        m_services.state.setLoginItem(on);
        // A refused change springs back to the real state.
        const QSignalBlocker block(login);
        login->setChecked(m_services.state.loginItemEnabled());
    });
    connect(&state, &AppState::loginItemEnabledChanged, login, [login](bool on) {
        const QSignalBlocker block(login);
        login->setChecked(on);
    });
    return login;
}

void SettingsPage::buildAbout(FormSection* section)
{
    section->addValueRow(DashboardTexts::version, m_services.state.version());
    auto* guide = new QPushButton(DashboardTexts::showAgain);
    connect(guide, &QPushButton::clicked, &m_services.state, &AppState::onboardingRequested);
    section->addRow(DashboardTexts::welcomeGuide, guide);
}

QStringList SettingsPage::sectionTitles() const
{
    QStringList out;
    for (const FormSection* s : m_sections)
        out << s->header();
    return out;
}

QString SettingsPage::accountMessage() const
{
    return m_accountMessage ? m_accountMessage->text() : QString();
}

// Works in two steps: first the controls take over the stored value, then a key in reactingKeys
// triggers its effect if the value differs from m_last. The tone stops after the first step.
void SettingsPage::preferenceChanged(const QString& key)
{
    // The look and the tone show what is stored, whoever stored it (the tray's menu, the theme button).
    if (key == Keys::appearance) {
        const QString current = storedAppearance(m_services.defaults);
        for (QPushButton* b : std::as_const(m_modes)) {
            const QSignalBlocker block(b);
            // Qt doesn't let the checked button of an exclusive group be unchecked directly, so
            // the old mode goes off when the loop checks the new one.
            b->setChecked(b->objectName() == QStringLiteral("appearance.") + current);
        }
    } else if (key == Keys::defaultTone) {
        const QSignalBlocker block(m_tone);
        m_tone->setCurrentIndex(m_tone->findData(storedTone(m_services.defaults)));
    }
    if (!reactingKeys.contains(key))
        return;
    const QVariant value = m_services.defaults.object(key);
    if (m_last.value(key) == value)
        return;
    // Recorded before the reaction, so if that writes the same value again, the nested call finds
    // no difference and ends.
    m_last.insert(key, value);
    if (key == Keys::appearance)
        m_services.settings.applyAppearance();
    else
        m_services.state.settingsChanged();
}

void SettingsPage::refresh()
{
    m_clear->setEnabled(!m_services.history.entries().isEmpty());
    Dash::clearLayout(m_accessRow->layout());
    if (m_services.state.isTrusted()) {
        auto* granted = Dash::label(QStringLiteral("✓ ") + DashboardTexts::granted, 13);
        Dash::setColor(granted, systemGreen);
        m_accessRow->layout()->addWidget(granted);
    } else {
        auto* grant = new QPushButton(DashboardTexts::grantAccess);
        connect(grant, &QPushButton::clicked, this, [this] { m_services.state.requestAccessibility(); });
        m_accessRow->layout()->addWidget(grant);
    }
}

void SettingsPage::deleteAccountData()
{
    // Public, so it can't rely on the disabled button alone: a running deletion, a page without
    // the account row or a missing callback ends it before the question.
    if (m_deleting || !m_delete || !m_services.deleteAccountData)
        return;
    if (!m_services.confirm
        || !m_services.confirm(
            this, { DashboardTexts::deleteQuestion, DashboardTexts::deleteMessage, DashboardTexts::deleteButton }))
        return;
    // One deletion at a time: a second one would race the first and report the deletion twice.
    m_deleting = true;
    m_delete->setEnabled(false);
    m_accountMessage->setText(DashboardTexts::deleting);
    m_accountMessage->show();
    // The answer may come after the page is destroyed, when self is null. state is held directly
    // for that case and has to live until the answer.
    QPointer<SettingsPage> self(this);
    AppState& state = m_services.state;
    // Shared by all copies of the callback. The first answer swaps false for true and goes on; a
    // further one gets true back and returns, so accountDeleted is emitted at most once for a
    // deletion.
    auto answered = std::make_shared<bool>(false);
    m_services.deleteAccountData([self, &state, answered](bool ok) {
        if (std::exchange(*answered, true))
            return;
        if (self) {
            self->m_deleting = false;
            self->m_delete->setEnabled(true);
            self->m_accountMessage->setText(ok ? QString() : DashboardTexts::deleteFailed);
            self->m_accountMessage->setVisible(!ok);
        }
        // The deletion finishes even when the page went away meanwhile.
        if (ok)
            emit state.accountDeleted();
    });
}

} // namespace brevanto
