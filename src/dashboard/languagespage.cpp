/*
 * Builds the page where the user picks the typing languages, downloads a language pair and sees
 * how each language stands when translated into from their own. A choice in the two typing pickers
 * goes into the settings, and the change signal of the defaults brings it back to
 * preferenceChanged, which tells the application state. Statuses arrive one by one from
 * PairReadiness into m_statuses, and refreshRow redraws just the row concerned. One download runs
 * at a time: m_downloading governs the main button, the spinner and the Download buttons of the
 * rows.
 */
#include "dashboard/languagespage.h"

#include "core/defaults.h"
#include "dashboard/components.h"
#include "dashboard/texts.h"
#include "pipeline/translation/languages.h"
#include "pipeline/translation/pairinstall.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "state/appstate.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace brevanto {

namespace {

const QColor systemGreen(0x34, 0xC7, 0x59);

// Fills a picker with the language rows (and "Detect automatically" first when asked) and selects `current`.
void fillLanguages(QComboBox* box, const QList<LanguageOption>& languages, bool includeAuto, const QString& current)
{
    // Clearing and filling a box changes its current index. Unblocked, the download pickers would
    // run refreshDownload on a half-filled list.
    const QSignalBlocker block(box);
    box->clear();
    if (includeAuto) {
        box->addItem(DashboardTexts::detectAutomatically, QStringLiteral("auto"));
        // The separator takes index 1, so the languages start at index 2 here and at 0 in the
        // other pickers. That is why entries are looked up by their data and not by position.
        box->insertSeparator(1);
    }
    for (const LanguageOption& o : languages)
        box->addItem(o.name, o.id);
    // A code that is not in the list gives -1, which leaves the picker with nothing selected and
    // its currentData() empty.
    box->setCurrentIndex(box->findData(current));
}

QComboBox* languagePicker(const QList<LanguageOption>& languages, bool includeAuto, const QString& current)
{
    auto* box = new QComboBox;
    box->setMinimumWidth(200);
    fillLanguages(box, languages, includeAuto, current);
    return box;
}

} // namespace

// The readiness check gets a function instead of a value, so it reads the native language at the
// moment it asks. The pickers, the button and the status label are made here without a parent;
// buildTranslate and buildDownload put them in place.
LanguagesPage::LanguagesPage(DashboardServices& services, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_readiness(services.engine, services.scheduler, [&s = services.settings] { return s.nativeLanguage(); })
    , m_target(languagePicker(services.state.languages(), false, services.settings.target()))
    , m_source(languagePicker(services.state.languages(), true, services.settings.source()))
    // Each time the page comes on screen the download pair starts as the user's own language and the target.
    , m_from(languagePicker(services.state.languages(), false, services.settings.nativeLanguage()))
    , m_to(languagePicker(services.state.languages(), false, services.settings.target()))
    , m_download(new QPushButton(DashboardTexts::download))
    , m_spinner(new QProgressBar)
    , m_status(Dash::label(QString(), 13, QFont::Normal, Theme::Role::Muted))
    , m_lastSource(services.settings.source())
    , m_lastTarget(services.settings.target())
{
    setObjectName(QStringLiteral("languages"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new PageHeader(DashboardTexts::languagesTitle, this));
    auto* body = new QWidget(this);
    QVBoxLayout* content = Dash::scrollingPage(body);
    outer->addWidget(body, 1);

    content->addWidget(buildTranslate());
    content->addWidget(buildDownload());
    auto* listBox = new QWidget;
    m_listHolder = new QVBoxLayout(listBox);
    m_listHolder->setContentsMargins(0, 0, 0, 0);
    content->addWidget(listBox);
    content->addStretch(1);

    connect(&services.defaults, &Defaults::changed, this, &LanguagesPage::preferenceChanged);
    connect(&services.state, &AppState::languagesVersionChanged, this, &LanguagesPage::loadStatuses);
    connect(&services.state, &AppState::languagesChanged, this, &LanguagesPage::languagesChanged);
    // No signal has brought the first state, so it is set by hand. m_listHolder has to exist by
    // now, because loadStatuses builds the list into it.
    refreshDownload();
    loadStatuses();
}

// The languages translated to and from.
FormSection* LanguagesPage::buildTranslate()
{
    auto* translate = new FormSection(DashboardTexts::translate);
    translate->addRow(DashboardTexts::translateTo, m_target);
    translate->addRow(DashboardTexts::translateFrom, m_source);
    // activated fires when the user picks an entry, not when code calls setCurrentIndex, so
    // showing a stored value never writes it back.
    connect(m_target, &QComboBox::activated, this,
        [this] { m_services.settings.setTarget(m_target->currentData().toString()); });
    connect(m_source, &QComboBox::activated, this,
        [this] { m_services.settings.setSource(m_source->currentData().toString()); });
    return translate;
}

// The pair to download, the Download button and how the download goes.
FormSection* LanguagesPage::buildDownload()
{
    auto* download = new FormSection(DashboardTexts::downloadPair);
    download->addRow(DashboardTexts::from, m_from);
    download->addRow(DashboardTexts::to, m_to);
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    Theme::primaryAction(m_download);
    rowLayout->addWidget(m_download);
    // Equal minimum and maximum make the bar a busy indicator, as no progress figure is available
    // here.
    m_spinner->setRange(0, 0);
    m_spinner->setFixedWidth(60);
    m_spinner->setTextVisible(false);
    rowLayout->addWidget(m_spinner);
    m_status->setWordWrap(true);
    rowLayout->addWidget(m_status, 1);
    download->addWidget(row);
    download->setFooter(DashboardTexts::downloadPairFooter);
    connect(m_download, &QPushButton::clicked, this, &LanguagesPage::startDownload);
    // Unlike activated, currentIndexChanged also fires for changes made by code, so
    // setDownloadPair updates the button's state and accessible name too.
    connect(m_from, &QComboBox::currentIndexChanged, this, &LanguagesPage::refreshDownload);
    connect(m_to, &QComboBox::currentIndexChanged, this, &LanguagesPage::refreshDownload);
    return download;
}

// The pickers offer the new list, keeping what each had chosen.
void LanguagesPage::languagesChanged()
{
    const QList<LanguageOption>& rows = m_services.state.languages();
    // The typing pickers take their choice from the settings. The download pair is stored nowhere
    // but in its pickers, so its codes are read from them before the refill clears them.
    fillLanguages(m_target, rows, false, m_services.settings.target());
    fillLanguages(m_source, rows, true, m_services.settings.source());
    fillLanguages(m_from, rows, false, downloadFrom());
    fillLanguages(m_to, rows, false, downloadTo());
    // Filling blocks the pickers' signals, so the button would otherwise keep the state of the old
    // selection.
    refreshDownload();
    loadStatuses();
}

QString LanguagesPage::downloadFrom() const
{
    return m_from->currentData().toString();
}

QString LanguagesPage::downloadTo() const
{
    return m_to->currentData().toString();
}

void LanguagesPage::setDownloadPair(const QString& from, const QString& to)
{
    m_from->setCurrentIndex(m_from->findData(from));
    m_to->setCurrentIndex(m_to->findData(to));
}

QString LanguagesPage::downloadStatus() const
{
    return m_status->text();
}

void LanguagesPage::preferenceChanged(const QString& key)
{
    // Each real change of the target or the source tells the typing loop once; the download pair does not.
    if (key == Keys::target && m_services.settings.target() != m_lastTarget) {
        // Remembering the value first means a repeated notification with the same value matches no
        // branch and announces nothing.
        m_lastTarget = m_services.settings.target();
        const QSignalBlocker block(m_target);
        m_target->setCurrentIndex(m_target->findData(m_lastTarget));
        m_services.state.settingsChanged();
    } else if (key == Keys::source && m_services.settings.source() != m_lastSource) {
        m_lastSource = m_services.settings.source();
        const QSignalBlocker block(m_source);
        m_source->setCurrentIndex(m_source->findData(m_lastSource));
        m_services.state.settingsChanged();
    } else if (key == Keys::nativeLanguage) {
        // Both the header and the rows depend on the native language. loadStatuses returns at once
        // when it has not really changed.
        loadStatuses();
    }
}

void LanguagesPage::refreshDownload()
{
    m_download->setAccessibleName(DashboardTexts::downloadPairNamed(m_from->currentText(), m_to->currentText()));
    // Two pickers with nothing selected also compare equal, as both give an empty code, so the
    // button is off then too.
    m_download->setEnabled(!m_downloading && downloadFrom() != downloadTo());
    m_spinner->setVisible(m_downloading);
    for (auto it = m_rowTrailing.constBegin(); it != m_rowTrailing.constEnd(); ++it) {
        if (auto* button = it.value()->findChild<QPushButton*>())
            button->setEnabled(!m_downloading);
    }
}

void LanguagesPage::startDownload()
{
    // The disabled button is not enough of a guard, since the rows and outside callers reach this
    // method directly.
    if (m_downloading || downloadFrom() == downloadTo())
        return;
    // The flag and the waiting text are set before installPair, so even a callback that ran at
    // once would leave the flag false and its own text showing.
    m_downloading = true;
    m_status->setText(DashboardTexts::waiting);
    refreshDownload();
    // The pointer turns null when the page is destroyed, and the callback then skips the widgets.
    // The application state is captured by reference instead, so it must outlive the download.
    QPointer<LanguagesPage> self(this);
    AppState& state = m_services.state;
    installPair(m_services.engine, m_services.installer, m_services.scheduler, downloadFrom(), downloadTo(),
        [self, &state](std::optional<QString> error) {
            if (!error) {
                // The pair is installed whether or not the page is still open.
                if (self)
                    self->m_status->setText(DashboardTexts::ready);
                // m_downloading is still true here, so a row redrawn during this call gets a
                // disabled button. The refreshDownload below enables it again.
                state.languagesDownloaded();
            } else if (self) {
                self->m_status->setText(*error);
            }
            if (self) {
                self->m_downloading = false;
                self->refreshDownload();
            }
        });
}

void LanguagesPage::loadStatuses()
{
    const QString native = m_services.settings.nativeLanguage();
    // Native language "en", version 3 and 20 languages give "en>3>20". The same key means nothing
    // to ask again. At the start m_statusKey is empty, which no key can equal, so the first call
    // always builds the list.
    const QString key = native + u'>' + QString::number(m_services.state.languagesVersion()) + u'>'
        + QString::number(m_services.state.languages().size());
    if (key == m_statusKey)
        return;
    m_statusKey = key;
    // Answers about another native language would be wrong rows: start the list over.
    if (native != m_statusNative) {
        m_statusNative = native;
        m_statuses.clear();
    }
    // The rows must exist before the answers come. When only the version or the number of
    // languages changed, the old answers are still in m_statuses, so rows show them instead of a
    // spinner until new ones replace them.
    rebuildList();
    QStringList codes;
    for (const LanguageOption& o : m_services.state.languages())
        codes << o.id;
    QPointer<LanguagesPage> self(this);
    // An answer for the native language itself would be stored as well, but refreshRow finds no
    // row for it and does nothing.
    m_readiness.statuses(native, codes, [self](const QString& code, PairStatus status) {
        if (!self)
            return;
        self->m_statuses.insert(code, status);
        self->refreshRow(code);
    });
}

QString LanguagesPage::listHeader() const
{
    return m_list ? m_list->header() : QString();
}

void LanguagesPage::rebuildList()
{
    Dash::discard(m_list);
    // The old trailing widgets go with the discarded section, so the map must not keep pointers to
    // them.
    m_rowTrailing.clear();
    const QString native = m_services.settings.nativeLanguage();
    m_list = new FormSection(DashboardTexts::readyFrom(Languages::name(native)));
    // Every row is as tall as one with a Download button, whatever its status shows.
    const int rowHeight = QPushButton(DashboardTexts::download).sizeHint().height();
    for (const LanguageOption& o : m_services.state.languages()) {
        if (o.id == native)
            continue;
        auto* trailing = new QWidget;
        trailing->setFixedHeight(rowHeight);
        auto* layout = new QHBoxLayout(trailing);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        // refreshRow finds the row through this map, so the entry has to be there before it is
        // called.
        m_rowTrailing.insert(o.id, trailing);
        m_list->addRow(o.name, trailing);
        refreshRow(o.id);
    }
    m_listHolder->addWidget(m_list);
}

void LanguagesPage::refreshRow(const QString& code)
{
    QWidget* trailing = m_rowTrailing.value(code);
    if (!trailing)
        return;
    QLayout* layout = trailing->layout();
    Dash::clearLayout(layout);
    const auto it = m_statuses.constFind(code);
    // No answer yet: a busy indicator stands in until loadStatuses receives one for this code.
    if (it == m_statuses.constEnd()) {
        auto* spinner = new QProgressBar;
        spinner->setRange(0, 0);
        spinner->setFixedWidth(40);
        spinner->setTextVisible(false);
        layout->addWidget(spinner);
        return;
    }
    switch (*it) {
    case PairStatus::Installed: {
        auto* label = Dash::label(QStringLiteral("✓ ") + DashboardTexts::downloaded, 13);
        Dash::setColor(label, systemGreen);
        // rowText() finds the label by this name, so each status that shows text has to set it.
        label->setObjectName(QStringLiteral("rowText"));
        layout->addWidget(label);
        break;
    }
    case PairStatus::Supported: {
        auto* label = Dash::label(DashboardTexts::notDownloadedShort, 13, QFont::Normal, Theme::Role::Muted);
        label->setObjectName(QStringLiteral("rowText"));
        layout->addWidget(label);
        auto* button = new QPushButton(DashboardTexts::download);
        button->setAccessibleName(DashboardTexts::downloadPairNamed(
            Languages::name(m_services.settings.nativeLanguage()), Languages::name(code)));
        button->setEnabled(!m_downloading);
        // The code is copied because the argument is gone by the time of the click, while the
        // native language is read then. With "en" as native and the row "de", the download pickers
        // move to en and de first, so the progress text beside them matches the pair being
        // fetched.
        connect(button, &QPushButton::clicked, this, [this, code] {
            setDownloadPair(m_services.settings.nativeLanguage(), code);
            startDownload();
        });
        layout->addWidget(button);
        break;
    }
    case PairStatus::Unsupported: {
        auto* label = Dash::label(DashboardTexts::unavailable, 13, QFont::Normal, Theme::Role::Muted);
        label->setObjectName(QStringLiteral("rowText"));
        layout->addWidget(label);
        break;
    }
    }
}

QStringList LanguagesPage::rowCodes() const
{
    QStringList out;
    // Walking the language list gives the order shown on screen; the hash has no fixed order.
    for (const LanguageOption& o : m_services.state.languages())
        if (m_rowTrailing.contains(o.id))
            out << o.id;
    return out;
}

std::optional<PairStatus> LanguagesPage::status(const QString& code) const
{
    const auto it = m_statuses.constFind(code);
    return it == m_statuses.constEnd() ? std::nullopt : std::optional<PairStatus>(*it);
}

// Empty for a code without a row and for a row that still shows its busy indicator.
QString LanguagesPage::rowText(const QString& code) const
{
    const QWidget* trailing = m_rowTrailing.value(code);
    if (!trailing)
        return {};
    const auto* label = trailing->findChild<QLabel*>(QStringLiteral("rowText"));
    return label ? label->text() : QString();
}

QPushButton* LanguagesPage::rowDownloadButton(const QString& code) const
{
    const QWidget* trailing = m_rowTrailing.value(code);
    if (!trailing)
        return nullptr;
    return trailing->findChild<QPushButton*>();
}

} // namespace brevanto
