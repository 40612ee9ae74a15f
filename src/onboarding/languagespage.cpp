// The languages page: the user's name, the pair, whether the pair is ready and its download.
#include "core/defaults.h"
#include "core/scheduler.h"
#include "onboarding/onboardingmodel.h"
#include "onboarding/onboardingview.h"
#include "onboarding/pages.h"
#include "onboarding/texts.h"
#include "pipeline/translation/languages.h"
#include "pipeline/translation/pairinstall.h"
#include "pipeline/translation/pairreadiness.h"
#include "platform/translation.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "state/appstate.h"
#include "ui/accessiblewidgets.h"
#include "ui/icons.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace brevanto::guide {

namespace { }

struct LanguagesPage::Impl {
    LanguagesPage* page;
    OnboardingModel& model;
    GuideServices services;
    std::function<void()> onReady;
    // Only the newest check's answer is stored, so an answer for a pair that is no longer chosen never lands.
    PairReadiness readiness;
    QStackedLayout* status = nullptr;
    QLabel* plain = nullptr; // same language
    SymbolView* statusIcon = nullptr;
    QWidget* statusRow = nullptr;
    QLabel* statusLine = nullptr;
    QLabel* detail = nullptr;
    QWidget* busy = nullptr;
    QLabel* busyText = nullptr;
    QWidget* spinner = nullptr;

    [[nodiscard]] QString from() const { return services.settings.nativeLanguage(); }
    [[nodiscard]] QString to() const { return services.settings.target(); }
    [[nodiscard]] QString pairName() const
    {
        return OnboardingTexts::pair(Languages::name(from()), Languages::name(to()));
    }

    // The status area: a plain line, a line with a symbol and a detail, or a spinner with a line; the pages of
    // its stack in that order.
    QWidget* buildStatusArea(QWidget* parent)
    {
        auto* statusArea = new QWidget(parent);
        statusArea->setMinimumHeight(54);
        status = new QStackedLayout(statusArea);
        plain = label({}, 14, QFont::DemiBold, role(Theme::Role::Muted), statusArea);
        plain->setAlignment(Qt::AlignCenter);
        status->addWidget(plain);
        status->addWidget(buildStatusRow(statusArea));
        status->addWidget(buildBusy(statusArea));
        return statusArea;
    }

    QWidget* buildStatusRow(QWidget* statusArea)
    {
        statusRow = new QWidget(statusArea);
        auto* statusColumn = new QVBoxLayout(statusRow);
        statusColumn->setContentsMargins(0, 0, 0, 0);
        statusColumn->setSpacing(6);
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        line->addStretch(1);
        statusIcon = new SymbolView(QStringLiteral("arrow.down.circle"), 16, role(Theme::Role::Ink), statusRow);
        line->addWidget(statusIcon);
        statusLine = label({}, 14, QFont::DemiBold, role(Theme::Role::Ink), statusRow);
        line->addWidget(statusLine);
        line->addStretch(1);
        statusColumn->addLayout(line);
        detail = label({}, 12.5, QFont::Normal, role(Theme::Role::Muted), statusRow);
        detail->setAlignment(Qt::AlignHCenter);
        detail->setWordWrap(true);
        statusColumn->addWidget(detail);
        return statusRow;
    }

    QWidget* buildBusy(QWidget* statusArea)
    {
        busy = new QWidget(statusArea);
        auto* busyColumn = new QVBoxLayout(busy);
        busyColumn->setContentsMargins(0, 0, 0, 0);
        busyColumn->setSpacing(8);
        auto* bar = new QProgressBar(busy);
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedSize(80, 6);
        spinner = bar;
        busyColumn->addWidget(bar, 0, Qt::AlignHCenter);
        busyText = label({}, 14, QFont::DemiBold, role(Theme::Role::Muted), busy);
        busyText->setAlignment(Qt::AlignHCenter);
        busyColumn->addWidget(busyText);
        return busy;
    }

    void check()
    {
        if (from() == to()) {
            readiness.cancel();
            return;
        }
        readiness.check(from(), to(), [this](PairStatus status) {
            model.setLanguageReady(PairReadiness::isReady(status));
            model.setPairUnavailable(status == PairStatus::Unsupported);
        });
    }

    void languagesChanged()
    {
        services.defaults.set(Keys::source, from());
        if (model.languageReady().has_value())
            model.setLanguageReady(std::nullopt);
        model.setPairUnavailable(false);
        services.state.settingsChanged();
        check();
    }

    void startDownload()
    {
        if (from() == to())
            return;
        model.setDownloading(true);
        model.setMessage({});
        QPointer<OnboardingModel> target = &model;
        QPointer<LanguagesPage> guard = page;
        AppState* state = &services.state;
        auto ready = onReady;
        installPair(services.engine, services.installer, services.scheduler, from(), to(),
            [target, guard, state, ready](std::optional<QString> error) {
                if (!target)
                    return;
                if (error) {
                    target->setMessage(OnboardingTexts::downloadFailed(*error));
                    target->setAdvanceWhenReady(false);
                    target->setDownloading(false);
                    return;
                }
                target->setLanguageReady(true);
                target->setMessage({});
                state->languagesDownloaded();
                if (target->advanceWhenReady() && ready)
                    ready();
                if (target) {
                    target->setAdvanceWhenReady(false);
                    target->setDownloading(false);
                }
            });
    }

    void refreshStatus()
    {
        const bool same = from() == to();
        if (same) {
            plain->setText(OnboardingTexts::pickDifferent);
            setForeground(plain, role(Theme::Role::Muted));
            status->setCurrentIndex(0);
            return;
        }
        if (model.downloading()) {
            busyText->setText(OnboardingTexts::downloadingPair(pairName()));
            wrapAt(busyText, 560);
            busyText->show();
            status->setCurrentIndex(2);
            return;
        }
        const std::optional<bool> ready = model.languageReady();
        if (!ready.has_value()) {
            busyText->hide();
            status->setCurrentIndex(2);
            return;
        }
        if (*ready) {
            statusIcon->setSymbol(QStringLiteral("checkmark.circle.fill"), green());
            statusLine->setText(OnboardingTexts::pairReady(pairName()));
            setForeground(statusLine, asText(green()));
            detail->hide();
            status->setCurrentIndex(1);
            return;
        }
        if (model.pairUnavailable()) {
            statusIcon->setSymbol(QStringLiteral("exclamationmark.triangle"), orange());
            statusLine->setText(OnboardingTexts::pairUnavailable(pairName()));
        } else {
            statusIcon->setSymbol(QStringLiteral("arrow.down.circle"), role(Theme::Role::Ink));
            statusLine->setText(OnboardingTexts::pairWillDownload(pairName()));
        }
        setForeground(statusLine, role(Theme::Role::Ink));
        const QString message = model.message();
        detail->setText(message.isEmpty() ? OnboardingTexts::downloadsOnce : message);
        wrapAt(detail, 560);
        setForeground(detail, message.isEmpty() ? role(Theme::Role::Muted) : asText(orange()));
        detail->setVisible(!(model.pairUnavailable() && message.isEmpty()));
        status->setCurrentIndex(1);
    }
};

namespace {

QComboBox* picker(const QList<LanguageOption>& rows, const QString& current, QWidget* parent)
{
    AccessibleWidgets::install(); // so that the picker is named by its caption, not its current language
    auto* box = new QComboBox(parent);
    box->setFixedWidth(190);
    for (const LanguageOption& row : rows)
        box->addItem(row.name, row.id);
    const int index = box->findData(current);
    if (index >= 0) {
        box->setCurrentIndex(index);
    } else {
        // A stored code outside the list still shows as itself.
        box->addItem(Languages::name(current), current);
        box->setCurrentIndex(box->count() - 1);
    }
    return box;
}

QWidget* labeled(const QString& caption, QWidget* control, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    column->addWidget(label(caption, 12, QFont::DemiBold, role(Theme::Role::Muted), holder));
    control->setParent(holder);
    column->addWidget(control);
    return holder;
}

} // namespace

LanguagesPage::LanguagesPage(
    OnboardingModel& model, const GuideServices& services, std::function<void()> onReady, QWidget* parent)
    : QWidget(parent)
    , d(new Impl { this, model, services, std::move(onReady),
          PairReadiness(services.engine, services.scheduler,
              [&settings = services.settings] { return settings.nativeLanguage(); }) })
{
    QBoxLayout* column = pageStack(this, 22);
    addCentred(column,
        new PageTitle(OnboardingTexts::languagesTitle,
            services.hasServer() ? OnboardingTexts::languagesSubtitle : OnboardingTexts::languagesSubtitleWithoutServer,
            this));
    addCentred(column, buildPairCard());
    column->addWidget(d->buildStatusArea(this));
    followChanges();

    // The name field takes the keyboard focus shortly after the page appears.
    QPointer<QLineEdit> field = m_name;
    d->services.scheduler.after(Duration(350), [field] {
        if (field)
            field->setFocus(Qt::OtherFocusReason);
    });
    d->check();
    d->refreshStatus();
}

// The name field, and the two languages with the button that swaps them.
QWidget* LanguagesPage::buildPairCard()
{
    auto* rows = new QVBoxLayout;
    rows->setSpacing(18);
    QWidget* card = paperCard(this, 20, rows);
    m_name = new QLineEdit(d->services.defaults.string(Keys::profileName).value_or(QString()), card);
    m_name->setPlaceholderText(OnboardingTexts::yourName);
    m_name->setAccessibleName(OnboardingTexts::yourName);
    m_name->setFixedWidth(452);
    m_name->setMinimumHeight(30);
    rows->addWidget(labeled(OnboardingTexts::yourName, m_name, card));
    auto* pair = new QHBoxLayout;
    pair->setSpacing(12);
    const QList<LanguageOption>& languages = d->services.state.languages();
    m_from = picker(languages, d->from(), card);
    m_to = picker(languages, d->to(), card);
    m_from->setAccessibleName(OnboardingTexts::from);
    m_to->setAccessibleName(OnboardingTexts::to);
    m_swap = new QPushButton(card);
    m_swap->setIcon(ui::Icons::icon(QStringLiteral("arrow.left.arrow.right")));
    m_swap->setToolTip(OnboardingTexts::swapLanguages);
    m_swap->setAccessibleName(OnboardingTexts::swapLanguages);
    m_swap->setAutoDefault(false);
    Theme::secondaryAction(m_swap);
    pair->addWidget(labeled(OnboardingTexts::from, m_from, card), 0, Qt::AlignBottom);
    pair->addWidget(m_swap, 0, Qt::AlignBottom);
    pair->addWidget(labeled(OnboardingTexts::to, m_to, card), 0, Qt::AlignBottom);
    // Tab follows the row as it is seen: From, Swap, To.
    setTabOrder(m_from, m_swap);
    setTabOrder(m_swap, m_to);
    pair->addStretch(1);
    rows->addLayout(pair);
    return card;
}

// The fields write the preferences; the pickers and the status follow the preferences and the model.
void LanguagesPage::followChanges()
{
    Defaults& defaults = d->services.defaults;
    // Every change of the text counts: typed, pasted, dictated or set through assistive technology.
    connect(m_name, &QLineEdit::textChanged, this, [&defaults](const QString& text) {
        if (defaults.string(Keys::profileName) != text)
            defaults.set(Keys::profileName, text);
    });
    connect(m_from, &QComboBox::currentIndexChanged, this, [this] {
        const QString code = m_from->currentData().toString();
        if (code != d->from())
            d->services.settings.setNativeLanguage(code);
    });
    connect(m_to, &QComboBox::currentIndexChanged, this, [this] {
        const QString code = m_to->currentData().toString();
        if (code != d->to())
            d->services.settings.setTarget(code);
    });
    connect(m_swap, &QPushButton::clicked, this, [this] {
        const QString oldFrom = d->from();
        d->services.settings.setNativeLanguage(d->to());
        d->services.settings.setTarget(oldFrom);
    });
    connect(&defaults, &Defaults::changed, this, [this](const QString& key) {
        if (key == Keys::nativeLanguage || key == Keys::target) {
            const QSignalBlocker a(m_from);
            const QSignalBlocker b(m_to);
            m_from->setCurrentIndex(std::max(0, m_from->findData(d->from())));
            m_to->setCurrentIndex(std::max(0, m_to->findData(d->to())));
            d->languagesChanged();
            d->refreshStatus();
        }
    });
    OnboardingModel& model = d->model;
    connect(&model, &OnboardingModel::downloadRequestsChanged, this, [this] { d->startDownload(); });
    connect(&model, &OnboardingModel::languageReadyChanged, this, [this] { d->refreshStatus(); });
    connect(&model, &OnboardingModel::downloadingChanged, this, [this] { d->refreshStatus(); });
    connect(&model, &OnboardingModel::messageChanged, this, [this] { d->refreshStatus(); });
    connect(&model, &OnboardingModel::pairUnavailableChanged, this, [this] { d->refreshStatus(); });
    connect(&d->services.state, &AppState::languagesVersionChanged, this, [this] { d->check(); });
}

LanguagesPage::~LanguagesPage() = default;

QString LanguagesPage::statusText() const
{
    switch (d->status->currentIndex()) {
    case 0:
        return d->plain->text();
    case 1:
        return d->statusLine->text();
    default:
        return d->busyText->isHidden() ? QString() : d->busyText->text();
    }
}

QString LanguagesPage::messageText() const
{
    return !d->detail->isHidden() && d->status->currentIndex() == 1 ? d->detail->text() : QString();
}

} // namespace brevanto::guide
