#include "dashboard/dashboardwindowcontroller.h"

#include "dashboard/appspage.h"
#include "dashboard/components.h"
#include "dashboard/helppage.h"
#include "dashboard/historypage.h"
#include "dashboard/homepage.h"
#include "dashboard/languagespage.h"
#include "dashboard/profilepage.h"
#include "dashboard/settingspage.h"
#include "dashboard/texts.h"
#include "history/historystore.h"
#include "settings/apprules.h"
#include "settings/settings.h"
#include "state/appstate.h"
#include "state/support.h"
#include "ui/accessiblewidgets.h"
#include "ui/focusring.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/tween.h"
#include "ui/windowfront.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace brevanto {

QWidget* makeDashboardPage(DashboardSection section, DashboardServices& services, QWidget* parent)
{
    switch (section) {
    case DashboardSection::Overview:
        return new HomePage(services, parent);
    case DashboardSection::History:
        return new HistoryPage(services, parent);
    case DashboardSection::Languages:
        return new LanguagesPage(services, parent);
    case DashboardSection::Apps:
        return new AppsPage(services, parent);
    case DashboardSection::Settings:
        return new SettingsPage(services, parent);
    case DashboardSection::Profile:
        return new ProfilePage(services, parent);
    case DashboardSection::Help:
        return new HelpPage(services, parent);
    }
    auto* page = new QWidget(parent);
    page->setObjectName(section.rawValue());
    return page;
}

namespace {

constexpr int badgeRole = Qt::UserRole + 1;

// Sidebar rows: the page's symbol and title, and its badge at the trailing end.
class SidebarDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(std::max(s.height(), 20) + 10);
        return s;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Each row stands inside the list's edges, on a rounded patch of the accent while selected (of the
        // sunken colour under the pointer); its symbol and title take the colour of the text on it.
        const QRect row = option.rect.adjusted(inset, 1, -inset, -1);
        const bool selected = option.state & QStyle::State_Selected;
        const bool hovered = option.state & QStyle::State_MouseOver;
        painter->save();
        if (selected || hovered) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(selected ? option.palette.color(QPalette::Highlight) : Theme::color(Theme::Role::Sunken));
            painter->drawRoundedRect(QRectF(row), 7, 7);
        }
        const QRect content = row.adjusted(10, 0, -10, 0);
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        icon.paint(painter, QRect(content.left(), content.center().y() - 8, 16, 16), Qt::AlignCenter,
            selected ? QIcon::Selected : QIcon::Normal);
        painter->setFont(option.font);
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(content.adjusted(16 + 10, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
            index.data(Qt::DisplayRole).toString());
        // The focused list rings its current row while the keyboard is in use.
        if ((option.state & QStyle::State_HasFocus) && FocusRing::shown(option.widget))
            FocusRing::drawWithin(
                *painter, QRectF(option.rect.adjusted(inset - 4, 0, 4 - inset, 0)), 11, Theme::isDark());
        painter->restore();
        const QString badge = index.data(badgeRole).toString();
        if (badge.isEmpty())
            return;
        const QRect r = content;
        if (badge == QLatin1String("!")) {
            const QImage img = ui::Icons::tinted(QStringLiteral("exclamationmark.triangle.fill"), 14,
                QColor(0xFF, 0x95, 0x00), painter->device()->devicePixelRatioF());
            if (!img.isNull())
                painter->drawImage(QRectF(r.right() - 14, r.center().y() - 7, 14, 14), img);
            else
                painter->drawText(r, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("⚠"));
            return;
        }
        painter->save();
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : Theme::color(Theme::Role::Muted));
        painter->drawText(r, Qt::AlignRight | Qt::AlignVCenter, badge);
        painter->restore();
    }

private:
    static constexpr int inset = 8;
};

std::optional<QRect> storedFrame(const Defaults& defaults)
{
    const auto text = defaults.string(DashboardWindowController::frameKey);
    if (!text)
        return std::nullopt;
    const QStringList parts = text->split(QLatin1Char(' '));
    if (parts.size() != 4)
        return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    QRect frame(v[0], v[1], std::max(v[2], DashboardWindowController::minimumSize.width()),
        std::max(v[3], DashboardWindowController::minimumSize.height()));
    // A frame on a screen that is gone would open the window out of reach. One that only reaches past its
    // screen's edge (the screen got smaller, or its scale factor larger) is brought back onto it whole.
    const QScreen* home = nullptr;
    qint64 shared = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry().intersected(frame);
        const qint64 area = qint64(common.width()) * common.height();
        if (!common.isEmpty() && area > shared) {
            home = screen;
            shared = area;
        }
    }
    if (!home)
        return std::nullopt;
    const QRect room = home->availableGeometry();
    frame.setWidth(std::min(frame.width(), room.width()));
    frame.setHeight(std::min(frame.height(), room.height()));
    frame.moveLeft(std::clamp(frame.left(), room.left(), room.right() - frame.width() + 1));
    frame.moveTop(std::clamp(frame.top(), room.top(), room.bottom() - frame.height() + 1));
    return frame;
}

} // namespace

// The window: sidebar and page beside each other, the toolbar's Help and theme buttons above the page.
class DashboardWindow final : public QWidget {
public:
    explicit DashboardWindow(DashboardWindowController& controller) : m_controller(controller)
    {
        m_saveTimer.setSingleShot(true);
        m_saveTimer.setInterval(300);
        QObject::connect(&m_saveTimer, &QTimer::timeout, &m_saveTimer, [this] { m_controller.saveFrame(); });
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        m_controller.saveFrame();
        QWidget::closeEvent(event);
    }
    void moveEvent(QMoveEvent* event) override
    {
        QWidget::moveEvent(event);
        if (isVisible())
            m_saveTimer.start();
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (isVisible())
            m_saveTimer.start();
    }
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        // Everything else follows the palette by itself; the theme button names the other look.
        if (event->type() == QEvent::PaletteChange)
            m_controller.refreshToolbar();
    }

private:
    DashboardWindowController& m_controller;
    QTimer m_saveTimer;
};

DashboardWindowController::DashboardWindowController(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{ }

DashboardWindowController::~DashboardWindowController()
{
    m_fade.reset();
    delete m_window.data();
}

void DashboardWindowController::build()
{
    AccessibleWidgets::install();
    auto* w = new DashboardWindow(*this);
    w->setWindowTitle(DashboardTexts::windowTitle);
    w->setMinimumSize(minimumSize);
    w->setAttribute(Qt::WA_DeleteOnClose, false);

    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildSidebar(w));
    row->addWidget(buildPageColumn(w), 1);
    followSelection();
    placeWindow(w);
    m_window = w;
    refreshBadges();
    refreshToolbar();
    sectionChanged(m_services.section ? m_services.section() : DashboardSection(DashboardSection::Overview));
}

// One row per page, with its symbol, title and badge.
QListWidget* DashboardWindowController::buildSidebar(QWidget* window)
{
    m_list = new QListWidget(window);
    m_list->setObjectName(QStringLiteral("sidebar"));
    m_list->setAccessibleName(DashboardTexts::sidebarName);
    m_list->setItemDelegate(new SidebarDelegate(m_list));
    m_list->setMinimumWidth(200);
    m_list->setMaximumWidth(280);
    m_list->setFixedWidth(230);
    m_list->setFrameShape(QFrame::NoFrame);
    QFont rowFont = m_list->font();
    rowFont.setPixelSize(14);
    m_list->setFont(rowFont);
    for (DashboardSection s : DashboardSection::allCases()) {
        auto* item = new QListWidgetItem(
            ui::Icons::icon(DashboardTexts::sectionSymbol(s)), DashboardTexts::sectionTitle(s), m_list);
        item->setData(Qt::UserRole, s.rawValue());
    }
    return m_list;
}

// The toolbar above the place where the page goes.
QWidget* DashboardWindowController::buildPageColumn(QWidget* window)
{
    auto* right = new QWidget(window);
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(buildToolbar(right));
    m_pageHolder = new QWidget(right);
    auto* holderLayout = new QVBoxLayout(m_pageHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_pageHolder, 1);
    return right;
}

// The Help button, and the button that toggles between the light and the dark look.
QHBoxLayout* DashboardWindowController::buildToolbar(QWidget* column)
{
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(8, 6, 12, 0);
    toolbar->addStretch(1);
    auto* help = new QToolButton(column);
    help->setObjectName(QStringLiteral("helpButton"));
    help->setIcon(ui::Icons::icon(QStringLiteral("questionmark.circle")));
    help->setText(DashboardTexts::help);
    help->setToolTip(DashboardTexts::helpTooltip(Support::email));
    help->setAccessibleName(DashboardTexts::help);
    // The tool tip offers the support address; the button itself opens the Help page, and says so.
    help->setAccessibleDescription(DashboardTexts::helpDescription);
    help->setAutoRaise(true);
    connect(help, &QToolButton::clicked, this, [this] {
        if (m_services.setSection)
            m_services.setSection(DashboardSection::Help);
    });
    toolbar->addWidget(help);
    m_themeButton = new QToolButton(column);
    m_themeButton->setObjectName(QStringLiteral("themeButton"));
    m_themeButton->setAutoRaise(true);
    m_themeButton->setVisible(m_services.pages != nullptr);
    connect(m_themeButton, &QToolButton::clicked, this, [this] {
        if (!m_services.pages)
            return;
        m_services.pages->settings.toggleLightDark();
        refreshToolbar();
    });
    toolbar->addWidget(m_themeButton);
    return toolbar;
}

// The page follows the sidebar's selection; the badges follow what they count.
void DashboardWindowController::followSelection()
{
    // Whoever selects the row: the mouse, the keyboard or assistive technology (which selects a row without
    // making it the current one).
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> selected = m_list->selectedItems();
        if (selected.size() != 1 || !m_services.setSection)
            return;
        if (const auto s = DashboardSection::fromRawValue(selected.first()->data(Qt::UserRole).toString()))
            m_services.setSection(*s);
    });
    if (DashboardServices* pages = m_services.pages) {
        connect(&pages->history, &HistoryStore::entriesChanged, this, &DashboardWindowController::refreshBadges);
        connect(&pages->rules, &AppRules::changed, this, &DashboardWindowController::refreshBadges);
        connect(&pages->state, &AppState::isTrustedChanged, this, &DashboardWindowController::refreshBadges);
    }
}

// The frame the window had last time, else the first size in the middle of its screen.
void DashboardWindowController::placeWindow(QWidget* window)
{
    if (const auto frame = storedFrame(m_services.defaults)) {
        window->setGeometry(*frame);
    } else {
        window->resize(firstSize);
        if (const QScreen* screen = window->screen())
            window->move(screen->availableGeometry().center() - window->rect().center());
    }
}

void DashboardWindowController::refreshToolbar()
{
    if (!m_themeButton)
        return;
    const bool dark = Theme::isDark();
    m_themeButton->setIcon(ui::Icons::icon(dark ? QStringLiteral("sun.max") : QStringLiteral("moon")));
    m_themeButton->setToolTip(themeToggleTip());
    m_themeButton->setAccessibleName(themeToggleTip());
}

QString DashboardWindowController::themeToggleTip() const
{
    return Theme::isDark() ? DashboardTexts::toLight : DashboardTexts::toDark;
}

QString DashboardWindowController::badge(DashboardSection section) const
{
    const DashboardServices* pages = m_services.pages;
    if (!pages)
        return {};
    switch (section) {
    case DashboardSection::History: {
        const auto n = pages->history.entries().size();
        return n > 0 ? QString::number(n) : QString();
    }
    case DashboardSection::Apps: {
        int off = 0;
        for (const QString& id : pages->rules.knownApps())
            off += pages->rules.isEnabled(id) ? 0 : 1;
        return off > 0 ? DashboardTexts::appsOffBadge(off) : QString();
    }
    case DashboardSection::Settings:
        return pages->state.isTrusted() ? QString() : QStringLiteral("!");
    default:
        return {};
    }
}

void DashboardWindowController::refreshBadges()
{
    if (!m_list)
        return;
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        if (const auto s = DashboardSection::fromRawValue(item->data(Qt::UserRole).toString()))
            item->setData(badgeRole, badge(*s));
    }
}

void DashboardWindowController::sectionChanged(DashboardSection section)
{
    if (!m_list)
        return;
    for (int i = 0; i < m_list->count(); ++i) {
        if (m_list->item(i)->data(Qt::UserRole).toString() == section.rawValue()) {
            const QSignalBlocker block(m_list);
            m_list->setCurrentRow(i);
        }
    }
    showPage(section);
}

void DashboardWindowController::showPage(DashboardSection section)
{
    // The page keeps its state while it stays selected and starts afresh when it is selected again.
    if (m_pageSection == section && m_page)
        return;
    Dash::discard(m_page);
    m_pageSection = section;
    if (m_services.pages) {
        m_page = makeDashboardPage(section, *m_services.pages, m_pageHolder);
    } else {
        m_page = new QWidget(m_pageHolder);
        m_page->setObjectName(section.rawValue());
    }
    m_pageHolder->layout()->addWidget(m_page);
    m_page->show();
}

void DashboardWindowController::show(std::optional<DashboardSection> section)
{
    if (section && m_services.setSection)
        m_services.setSection(*section);
    if (!m_window)
        build();
    if (section)
        sectionChanged(*section);
    if (!m_fading)
        m_window->setWindowOpacity(1.0);
    bringToFront(m_window);
}

void DashboardWindowController::saveFrame()
{
    if (!m_window)
        return;
    const QRect r = m_window->geometry();
    const QString text = QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    if (m_services.defaults.string(frameKey) != text)
        m_services.defaults.set(frameKey, text);
}

void DashboardWindowController::fadeOutAndClose(std::function<void()> then)
{
    if (then)
        m_fadeCallbacks.push_back(std::move(then));
    if (m_fading)
        return; // the running fade calls every waiting callback once
    const bool reduceMotion = m_services.reduceMotion && m_services.reduceMotion();
    const bool compositing = !m_services.compositing || m_services.compositing();
    const bool animate = m_window && m_window->isVisible() && !reduceMotion && compositing;
    if (!animate) {
        if (m_window)
            m_window->close();
        for (auto& fn : std::exchange(m_fadeCallbacks, {}))
            fn();
        return;
    }
    QPointer<QWidget> window = m_window;
    auto step = [window](double t) {
        if (window)
            window->setWindowOpacity(1.0 - t);
    };
    auto finished = [this, window] {
        m_fading = false;
        auto callbacks = std::exchange(m_fadeCallbacks, {});
        for (auto& fn : callbacks)
            fn();
        if (window) {
            window->close();
            window->setWindowOpacity(1.0);
        }
    };
    m_fading = true;
    Scheduler* scheduler = m_services.scheduler ? m_services.scheduler
        : m_services.pages                      ? &m_services.pages->scheduler
                                                : nullptr;
    if (scheduler) {
        // On the scheduler's clock, so that tests run it on virtual time. The tween touches nothing of itself
        // after its completion, so the completion may release it.
        m_fade = std::make_unique<ui::Tween>(*scheduler, Duration(300), QEasingCurve::InQuad, step, [this, finished] {
            m_fade.reset();
            finished();
        });
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(300);
    animation->setEasingCurve(QEasingCurve::InQuad);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    connect(animation, &QVariantAnimation::valueChanged, this, [step](const QVariant& v) { step(v.toDouble()); });
    connect(animation, &QVariantAnimation::finished, this, finished);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace brevanto
