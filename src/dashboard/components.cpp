#include "dashboard/components.h"

#include "dashboard/dashboardservices.h"
#include "dashboard/texts.h"
#include "history/appinfo.h"
#include "history/historystore.h"
#include "pipeline/translation/languages.h"
#include "ui/accessiblewidgets.h"
#include "ui/focusring.h"
#include "ui/icons.h"
#include "ui/plaintext.h"

#include <QAbstractButton>
#include <QDir>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace brevanto {

namespace {

// The icon shown for an application that is not installed, or whose icon the theme lacks (freedesktop name).
const QString fallbackIconName = QStringLiteral("application-x-executable");

// A desktop entry's icon (a theme name or an absolute path), else the generic application icon; looked up once
// per name, as every history row asks again.
QIcon themeIcon(const QString& iconName)
{
    static QHash<QString, QIcon> cache;
    if (const auto it = cache.constFind(iconName); it != cache.constEnd())
        return *it;
    QIcon icon;
    if (!iconName.isEmpty())
        icon = QDir::isAbsolutePath(iconName) ? QIcon(iconName) : QIcon::fromTheme(iconName);
    if (icon.isNull())
        icon = QIcon::fromTheme(fallbackIconName);
    return *cache.insert(iconName, icon);
}

class SymbolWidget final : public QWidget {
public:
    SymbolWidget(QString symbol, int px, Theme::Role role, QWidget* parent)
        : QWidget(parent), m_symbol(std::move(symbol)), m_px(px), m_role(role)
    {
        setFixedSize(px, px);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QImage img = ui::Icons::tinted(m_symbol, m_px, Theme::color(m_role), devicePixelRatioF());
        p.drawImage(QRectF(0, 0, m_px, m_px), img);
    }

private:
    QString m_symbol;
    int m_px;
    Theme::Role m_role;
};

} // namespace

namespace Dash {

QLabel* label(const QString& text, int px, QFont::Weight weight, Theme::Role role, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(weight);
    l->setFont(f);
    l->setTextFormat(Qt::PlainText);
    Theme::setForeground(l, role);
    return l;
}

void setColor(QWidget* widget, const QColor& color)
{
    widget->setForegroundRole(QPalette::WindowText);
    Theme::setForeground(widget, [color](bool dark) { return Theme::textColor(color, dark); });
}

QVBoxLayout* scrollingPage(QWidget* page, QScrollArea** area)
{
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page's controls take the Tab stops; the area scrolls to the one that has the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* holder = new QWidget;
    holder->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(holder);
    content->setMaximumWidth(900);
    row->addWidget(content);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(22);
    scroll->setWidget(holder);
    outer->addWidget(scroll);
    if (area)
        *area = scroll;
    return layout;
}

QPushButton* linkButton(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setFlat(true);
    Theme::setForeground(b, Theme::Role::AccentText);
    Theme::pointingHandCursor(b);
    return b;
}

void paintIconTile(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& tint, bool ai)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect, 9, 9);
    if (ai) {
        painter.fillPath(path, Theme::aiDiagonal(rect));
    } else {
        QLinearGradient g(rect.topLeft(), rect.bottomLeft());
        g.setColorAt(0, tint.lighter(115));
        g.setColorAt(1, tint);
        painter.fillPath(path, g);
    }
    const QImage img = ui::Icons::tinted(symbol, 18, Qt::white, painter.device()->devicePixelRatioF());
    if (!img.isNull()) {
        const QSizeF s = QSizeF(img.size()) / img.devicePixelRatio();
        painter.drawImage(QRectF(rect.center() - QPointF(s.width() / 2, s.height() / 2), s), img);
    }
    painter.restore();
}

void discard(QWidget* widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        discard(item->widget());
        delete item;
    }
}

QPixmap appIcon(const QString& iconName, int px)
{
    if (const QIcon icon = themeIcon(iconName); !icon.isNull())
        return icon.pixmap(px, px);
    // Muted reads on the cards of both looks.
    return QPixmap::fromImage(ui::Icons::tinted(QStringLiteral("app.dashed"), px, Theme::color(Theme::Role::Muted)));
}

QString recordName(const QString& text)
{
    constexpr qsizetype longest = 40;
    const QString line = text.simplified();
    // Cut between characters as the user sees them, never inside one.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, line);
    qsizetype count = 0;
    while (characters.toNextBoundary() >= 0) {
        if (++count == longest && characters.position() < line.size())
            return line.left(characters.position()).trimmed() + QStringLiteral("…");
    }
    return line;
}

QWidget* symbol(const QString& symbol, int px, Theme::Role role, QWidget* parent)
{
    return new SymbolWidget(symbol, px, role, parent);
}

} // namespace Dash

// ---- PageHeader

PageHeader::PageHeader(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_title(Dash::label(title, 17, QFont::Bold))
    , m_subtitle(Dash::label(QString(), 12, QFont::Normal, Theme::Role::Muted))
    , m_row(new QHBoxLayout(this))
{
    setAutoFillBackground(true);
    m_row->setContentsMargins(20, 10, 16, 10);
    m_row->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    m_subtitle->hide();
    m_row->addLayout(titles);
    m_row->addStretch(1);
}

void PageHeader::setSubtitle(const QString& text)
{
    m_subtitle->setText(text);
    m_subtitle->setVisible(!text.isEmpty());
}

void PageHeader::addControl(QWidget* control)
{
    control->setParent(this);
    if (m_search)
        m_row->insertWidget(m_row->indexOf(m_search), control);
    else
        m_row->addWidget(control);
}

QLineEdit* PageHeader::addSearch(const QString& prompt)
{
    m_search = new QLineEdit(this);
    setSearchPrompt(prompt);
    m_search->setClearButtonEnabled(true);
    m_search->setFixedWidth(220);
    m_row->addWidget(m_search);
    connect(m_search, &QLineEdit::textChanged, this, &PageHeader::searchChanged);
    return m_search;
}

void PageHeader::setSearchPrompt(const QString& prompt)
{
    if (!m_search)
        return;
    m_search->setPlaceholderText(prompt);
    // A placeholder is no name: screen readers announce the field by its prompt.
    m_search->setAccessibleName(prompt);
}

bool PageHeader::applySearch(QString& current, const QString& text)
{
    if (text == current)
        return false;
    current = text;
    // Set after `current`: the field's own change comes back here and finds nothing new.
    if (m_search && m_search->text() != text)
        m_search->setText(text);
    return true;
}

// ---- GroupedList, RowDivider, SectionHeader

GroupedList::GroupedList(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void GroupedList::addRow(QWidget* row, int dividerInset)
{
    if (m_rows > 0)
        m_layout->addWidget(new RowDivider(dividerInset, this));
    row->setParent(this);
    m_layout->addWidget(row);
    ++m_rows;
}

void GroupedList::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    Theme::paintPaperCard(p, QRectF(rect()), Theme::isDark(), 16);
}

FormSection::FormSection(const QString& header, QWidget* parent) : QWidget(parent), m_card(new GroupedList)
{
    AccessibleWidgets::install();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!header.isEmpty()) {
        m_header = Dash::label(header, 13, QFont::DemiBold, Theme::Role::Muted);
        m_header->setContentsMargins(4, 0, 4, 0);
        column->addWidget(m_header);
    }
    column->addWidget(m_card);
    m_footer = Dash::label(QString(), 12, QFont::Normal, Theme::Role::Muted);
    m_footer->setWordWrap(true);
    m_footer->setContentsMargins(4, 0, 4, 0);
    m_footer->hide();
    column->addWidget(m_footer);
}

QLabel* FormSection::addRow(const QString& label, QWidget* control)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 16, 8);
    auto* text = Dash::label(label, 13);
    layout->addWidget(text);
    layout->addStretch(1);
    if (control) {
        layout->addWidget(control);
        // For assistive technology a button is named by its own words and described by its row's label; any
        // other control is named by the label. A value shown as text reads as itself.
        if (!qobject_cast<QLabel*>(control)) {
            // With a buddy the label reads "&" as a mnemonic's mark.
            text->setText(ui::escapeAmpersands(label));
            text->setBuddy(control);
            const auto* button = qobject_cast<QAbstractButton*>(control);
            if (button && !button->text().isEmpty()) {
                if (control->accessibleDescription().isEmpty())
                    control->setAccessibleDescription(label);
            } else if (control->accessibleName().isEmpty()) {
                control->setAccessibleName(label);
            }
        }
    }
    m_card->addRow(row, RowDivider::textOnly);
    return text;
}

QLabel* FormSection::addValueRow(const QString& label, const QString& value)
{
    auto* valueLabel = Dash::label(value, 13, QFont::Normal, Theme::Role::Muted);
    valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addRow(label, valueLabel);
    return valueLabel;
}

void FormSection::addWidget(QWidget* widget)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->addWidget(widget);
    m_card->addRow(row, RowDivider::textOnly);
}

void FormSection::setFooter(const QString& text)
{
    m_footer->setText(text);
    m_footer->setVisible(!text.isEmpty());
}

QString FormSection::header() const
{
    return m_header ? m_header->text() : QString();
}

QString FormSection::footer() const
{
    return m_footer->text();
}

RowDivider::RowDivider(int inset, QWidget* parent) : QWidget(parent), m_inset(inset)
{
    setFixedHeight(1);
}

void RowDivider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(QRect(m_inset, 0, width() - m_inset, 1), Theme::color(Theme::Role::Border));
}

SectionHeader::SectionHeader(const QString& title, QWidget* trailing, QWidget* parent)
    : QWidget(parent), m_title(Dash::label(title, 15, QFont::DemiBold))
{
    auto* row = new QHBoxLayout(this);
    // Close to the card below: the page's spacing less 10.
    row->setContentsMargins(4, 0, 4, 0);
    row->addWidget(m_title);
    row->addStretch(1);
    if (trailing)
        row->addWidget(trailing);
    setContentsMargins(0, 0, 0, 0);
    setMaximumHeight(QWIDGETSIZE_MAX);
}

// ---- ListRow

ListRow::ListRow(const QString& symbol, const QColor& tint, bool isAI, const QString& title, const QString& subtitle,
    QWidget* trailing, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_tint(tint)
    , m_ai(isAI)
    , m_title(Dash::label(title, 15, QFont::Medium))
    , m_subtitle(Dash::label(subtitle, 13, QFont::Normal, Theme::Role::Muted))
{
    m_subtitle->setWordWrap(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16 + 34 + 14, 12, 16, 12);
    row->setSpacing(14);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(m_title);
    text->addWidget(m_subtitle);
    row->addLayout(text, 1);
    if (trailing) {
        row->addSpacing(8);
        row->addWidget(trailing);
    }
    setMinimumHeight(34 + 24);
}

void ListRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    Dash::paintIconTile(p, QRectF(16, (height() - 34) / 2.0, 34, 34), m_symbol, m_tint, m_ai);
}

// ---- LanguageMenu

LanguageMenu::LanguageMenu(
    const QString& title, const QString& value, bool includeAuto, QList<LanguageOption> options, QWidget* parent)
    : QAbstractButton(parent), m_title(title), m_value(value), m_includeAuto(includeAuto), m_options(std::move(options))
{
    setAccessibleName(m_title + QStringLiteral(": ") + m_value);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    FocusRing::setShape(this, 11);
    Theme::pointingHandCursor(this);
    connect(this, &QAbstractButton::clicked, this, &LanguageMenu::openMenu);
}

QList<std::pair<QString, QString>> LanguageMenu::entries() const
{
    QList<std::pair<QString, QString>> out;
    if (m_includeAuto) {
        out.append({ DashboardTexts::detectAutomatically, QStringLiteral("auto") });
        out.append({ QStringLiteral("-"), QString() });
    }
    for (const LanguageOption& o : m_options)
        out.append({ o.name, o.id });
    return out;
}

void LanguageMenu::openMenu()
{
    QMenu menu(this);
    for (const auto& [title, code] : entries()) {
        if (code.isEmpty()) {
            menu.addSeparator();
            continue;
        }
        QAction* a = menu.addAction(ui::escapeAmpersands(title));
        a->setData(code);
    }
    QPointer<LanguageMenu> self(this);
    QAction* picked = menu.exec(mapToGlobal(QPoint(0, height())));
    if (self && picked)
        emit chosen(picked->data().toString());
}

QSize LanguageMenu::sizeHint() const
{
    // Wide enough for the whole choice ("Detect automatically" too) and its chevron.
    QFont value = font();
    value.setPixelSize(15);
    value.setWeight(QFont::DemiBold);
    const int needed = QFontMetrics(value).horizontalAdvance(m_value) + 28 + 16;
    return { std::max(160, needed), 9 + 13 + 3 + 20 + 9 };
}

void LanguageMenu::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void LanguageMenu::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void LanguageMenu::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hovering) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 11, 11);
        p.fillPath(path, Theme::color(Theme::Role::Sunken));
    }
    QFont caption = font();
    caption.setPixelSize(11);
    caption.setWeight(QFont::DemiBold);
    p.setFont(caption);
    p.setPen(Theme::color(Theme::Role::Muted));
    p.drawText(QRect(14, 9, width() - 28, 13), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    QFont value = font();
    value.setPixelSize(15);
    value.setWeight(QFont::DemiBold);
    p.setFont(value);
    p.setPen(Theme::color(Theme::Role::Ink));
    const QFontMetrics fm(value);
    const QString shown = fm.elidedText(m_value, Qt::ElideRight, width() - 28 - 16);
    const QRect valueRect(14, 25, fm.horizontalAdvance(shown), 20);
    p.drawText(valueRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
    // The chevron.
    const qreal cx = valueRect.right() + 6 + 4;
    const qreal cy = valueRect.center().y();
    QPen pen(Theme::color(Theme::Role::Muted), 1.6);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawPolyline(QPolygonF { QPointF(cx - 3.5, cy - 1.5), QPointF(cx, cy + 2), QPointF(cx + 3.5, cy - 1.5) });
}

// ---- CopiedFlag

CopiedFlag::CopiedFlag(Scheduler& scheduler, Duration hold, QObject* parent)
    : QObject(parent), m_scheduler(scheduler), m_hold(hold)
{ }

CopiedFlag::~CopiedFlag()
{
    for (TimerId t : m_timers)
        m_scheduler.cancel(t);
}

void CopiedFlag::raise()
{
    set(true);
    auto id = std::make_shared<TimerId>(0);
    *id = m_scheduler.after(m_hold, [this, id] {
        m_timers.removeOne(*id);
        set(false);
    });
    m_timers.append(*id);
}

void CopiedFlag::raiseUnlessSet()
{
    if (!m_set)
        raise();
}

void CopiedFlag::set(bool value)
{
    if (m_set == value)
        return;
    m_set = value;
    emit changed(value);
}

// ---- RecentRow

RecentRow::RecentRow(DashboardServices& services, HistoryEntry entry, CopiedFlag* copied, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_entry(std::move(entry))
    , m_copied(copied ? copied : new CopiedFlag(services.scheduler, Duration(1200), this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 11, 16, 11);
    row->setSpacing(14);
    auto* icon = new QLabel(this);
    icon->setPixmap(Dash::appIcon(services.appInfo.iconName(m_entry.appBundleID), 34));
    icon->setFixedSize(34, 34);
    icon->setScaledContents(true);
    row->addWidget(icon);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* translation = Dash::label(m_entry.translation, 15, QFont::Medium);
    translation->setTextInteractionFlags(Qt::TextSelectableByMouse);
    translation->setWordWrap(true);
    text->addWidget(translation);
    m_metaText = m_entry.source + QStringLiteral(" · ") + services.appInfo.name(m_entry.appBundleID)
        + QStringLiteral(", ") + QLocale().toString(m_entry.date.toLocalTime().time(), QLocale::ShortFormat);
    m_meta = Dash::label(m_metaText, 13, QFont::Normal, Theme::Role::Muted);
    m_meta->setMinimumWidth(0);
    m_meta->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text->addWidget(m_meta);
    row->addLayout(text, 1);
    row->addSpacing(8);
    m_copy = new QPushButton(this);
    Theme::secondaryAction(m_copy);
    row->addWidget(m_copy);
    connect(m_copy, &QPushButton::clicked, this, &RecentRow::copy);
    connect(m_copied, &CopiedFlag::changed, this, &RecentRow::refreshButton);
    refreshButton();
}

void RecentRow::copy()
{
    if (m_services.copyText)
        m_services.copyText(m_entry.translation);
    m_services.history.mark(m_entry.translation, HistoryEntry::Action::Copied);
    m_copied->raise();
}

void RecentRow::refreshButton()
{
    const bool copied = m_copied->isSet();
    m_copy->setText(copied ? DashboardTexts::copied : DashboardTexts::copy);
    // Several records show a Copy: each is named by the record it copies.
    const QString record = Dash::recordName(m_entry.translation);
    m_copy->setAccessibleName(copied ? DashboardTexts::copiedRecord(record) : DashboardTexts::copyRecord(record));
    m_copy->setIcon(ui::Icons::icon(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc")));
}

void RecentRow::resizeEvent(QResizeEvent* event)
{
    // The meta line stays on one line, cut at the end when it is too long.
    m_meta->setText(m_meta->fontMetrics().elidedText(m_metaText, Qt::ElideRight, std::max(0, m_meta->width())));
    QWidget::resizeEvent(event);
}

} // namespace brevanto
