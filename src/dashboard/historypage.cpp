/*
 * Paints history records as rows and runs the page that lists them by day, filtered by kind and
 * search text. A change in the store, the saved kind or the search leads to rebuild(), which
 * filters and groups the entries into m_days, refills the tree and picks one of three stacked
 * views. Tree rows carry just an id: the delegate looks the record up in m_days to paint it, and
 * actions look it up in the store. m_selection holds the selected ids outside the tree, so it
 * outlives a refill, and m_rebuilding keeps the tree's own signals from overwriting it meanwhile.
 */
#include "dashboard/historypage.h"

#include "core/defaults.h"
#include "core/scheduler.h"
#include "dashboard/components.h"
#include "dashboard/historylist.h"
#include "dashboard/texts.h"
#include "history/appinfo.h"
#include "history/historystore.h"
#include "pipeline/translation/languages.h"
#include "settings/keys.h"
#include "ui/focusring.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace brevanto {

namespace {

constexpr int idRole = HistoryList::idRole;
const QColor systemGreen(0x34, 0xC7, 0x59);
// The list's rows keep clear of the scroll bar and of the window's left edge.
constexpr int listInset = 12;

// Painting, the click test and the button position given to assistive technology all go through
// this inset. If one of them used the bare item rectangle, the button would answer 12 pixels away
// from where it is drawn.
QRect rowArea(const QRect& item)
{
    return item.adjusted(listInset, 0, -listInset, 0);
}

// Works on a copy, so the caller's font stays as it was. Sizes are in pixels because the rows are
// laid out in fixed pixel heights.
QFont pixelFont(const QFont& base, int px, QFont::Weight weight = QFont::Normal)
{
    QFont f = base;
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

// A translucent colour laid over an opaque one.
QColor over(const QColor& top, const QColor& below)
{
    // Each channel is mixed by the top colour's alpha and the result is opaque: black at 0.18 over
    // white gives 0.82 in every channel.
    const float a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a), top.greenF() * a + below.greenF() * (1 - a),
        top.blueF() * a + below.blueF() * (1 - a));
}

// The stored moment is turned into local time before its time of day is taken, then written in the
// short form of the default locale.
QString timeText(const QDateTime& date)
{
    return QLocale().toString(date.toLocalTime().time(), QLocale::ShortFormat);
}

} // namespace

// ---- HistoryRowPainter

QRect HistoryRowPainter::copyButtonRect(const QRect& row)
{
    // With a row from x 0 to 399 the button starts at 399 - 8 - 84 = 307 and covers 307 to 390. It
    // is 26 high and starts 13 above the row's centre. paint() also ends its text 8 pixels before
    // this rectangle, so a wider button narrows the text.
    return QRect(row.right() - 8 - 84, row.center().y() - 13, 84, 26);
}

// The order is a contract with MetaLine::draw: exactly three pieces come first (languages or
// rewrite, app name, time), and whatever follows is a tag. A selection whose result was inserted
// gives five parts, the last two being tags.
QStringList HistoryRowPainter::metaParts(const HistoryEntry& entry, DashboardServices& services)
{
    QStringList parts;
    // The rewrite piece must begin with the exact "rewritten" text, since MetaLine::rewritten cuts
    // that many characters off its front to find the rest.
    if (entry.mode == HistoryEntry::Mode::Rewrite)
        parts << DashboardTexts::rewritten + QStringLiteral(" · ") + entry.targetLanguage;
    else
        parts << Languages::name(entry.sourceLanguage) + DashboardTexts::pairArrow
                + Languages::name(entry.targetLanguage);
    parts << services.appInfo.name(entry.appBundleID) << timeText(entry.date);
    if (entry.mode == HistoryEntry::Mode::Selection)
        parts << DashboardTexts::tagSelected;
    if (entry.action == HistoryEntry::Action::Replaced)
        parts << DashboardTexts::tagInserted;
    if (entry.action == HistoryEntry::Action::Copied)
        parts << DashboardTexts::tagCopied;
    return parts;
}

namespace {

// Draws a row's meta line from left to right: the pieces separated by dots, then the tags in tinted capsules;
// nothing is drawn past the right end.
class MetaLine {
public:
    // The position y is the top of the line and stays fixed, while left is only the starting
    // point: each piece drawn moves m_x on.
    MetaLine(QPainter& p, const QFont& base, const QColor& muted, int left, int right, int y, bool selected)
        : m_p(p)
        , m_base(base)
        , m_caption(pixelFont(base, 11))
        , m_muted(muted)
        , m_x(left)
        , m_right(right)
        , m_y(y)
        , m_selected(selected)
    { }

    void draw(const QStringList& parts, bool rewrite)
    {
        // The line stops once m_x reaches the right end, so on a narrow row the later parts, the
        // tags first of all, are dropped whole.
        for (int i = 0; i < parts.size() && m_x < m_right; ++i) {
            // Index 3 is the first tag because metaParts puts three plain pieces in front. Adding
            // or removing a plain piece there means changing this number too.
            const bool isTag = i >= 3;
            // Dots stand only between the plain pieces; a tag is set apart by its capsule and the
            // 6 pixel gap left by the piece before it.
            if (i > 0 && !isTag)
                separator();
            if (isTag)
                tag(parts[i]);
            else if (i == 0 && rewrite)
                rewritten(parts[0]);
            else
                plain(parts[i]);
        }
    }

private:
    void separator()
    {
        m_p.setFont(m_caption);
        m_p.setPen(m_muted);
        m_p.drawText(QRect(m_x, m_y, m_right - m_x, 15), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("·"));
        // The font must be set before measuring, as the painter's metrics follow its current font.
        // The 6 pixels are the gap to the next piece.
        m_x += m_p.fontMetrics().horizontalAdvance(QStringLiteral("·")) + 6;
    }

    void tag(const QString& tag)
    {
        // On a selected row the accent is underneath: its tints would vanish, so the tags turn white on a
        // shade of the accent. Elsewhere the word takes its tint's hue, dark or light enough to read on the
        // tinted capsule.
        const QColor tint = m_selected           ? QColor(Qt::white)
            : tag == DashboardTexts::tagSelected ? Theme::color(Theme::Role::AccentText)
            : tag == DashboardTexts::tagInserted ? systemGreen
                                                 : Theme::color(Theme::Role::Muted);
        const QFont tagFont = pixelFont(m_base, 10, QFont::DemiBold);
        m_p.setFont(tagFont);
        // The 12 extra pixels leave 6 on each side of the centred word. The width has to be
        // measured with the tag font already set on the painter.
        const int w = m_p.fontMetrics().horizontalAdvance(tag) + 12;
        const QRectF capsule(m_x, m_y + 0.5, w, 14);
        QColor fill = m_selected ? QColor(Qt::black) : tint;
        // Only the fill is made translucent; tint keeps its full strength for the text colour
        // worked out below.
        fill.setAlphaF(0.18f);
        QPainterPath path;
        path.addRoundedRect(capsule, 7, 7);
        m_p.fillPath(path, fill);
        // The contrast is judged against what the eye sees, the translucent fill already blended
        // with the paper, because the fill alone is not the real background.
        m_p.setPen(m_selected ? tint : Theme::readableOn(tint, { over(fill, Theme::color(Theme::Role::Paper)) }));
        m_p.drawText(capsule, Qt::AlignCenter, tag);
        m_x += w + 6;
    }

    // "Rewritten" in the rewrite colours, the rest of the piece as a caption.
    void rewritten(const QString& part)
    {
        // The word is measured in the bold font and the rest in the caption font, so the piece is
        // drawn in two steps with m_x moved on between them.
        const QFont bold = pixelFont(m_base, 11, QFont::DemiBold);
        m_p.setFont(bold);
        const int w = m_p.fontMetrics().horizontalAdvance(DashboardTexts::rewritten);
        const QRect r(m_x, m_y, w, 15);
        // The rewrite colours, each as dark or light as text on the paper needs; white on a selected row.
        QLinearGradient gradient = Theme::ai(QRectF(r));
        // The stops are a copy: they are recoloured one by one, keeping their positions, and must
        // be set back on the gradient to take effect.
        QGradientStops stops = gradient.stops();
        for (QGradientStop& stop : stops)
            stop.second
                = m_selected ? QColor(Qt::white) : Theme::readableOn(stop.second, { Theme::color(Theme::Role::Paper) });
        gradient.setStops(stops);
        // A pen with a gradient brush colours the letters themselves. The gradient was made for
        // this word's rectangle, so its colours run over the word's width.
        m_p.setPen(QPen(QBrush(gradient), 1));
        m_p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, DashboardTexts::rewritten);
        m_x += w;
        m_p.setFont(m_caption);
        m_p.setPen(m_muted);
        // For a part "Rewritten · English" this leaves " · English", which brings its own dot, so
        // no separator() call is needed inside the piece.
        const QString rest = part.mid(DashboardTexts::rewritten.size());
        m_p.drawText(QRect(m_x, m_y, m_right - m_x, 15), Qt::AlignLeft | Qt::AlignVCenter, rest);
        m_x += m_p.fontMetrics().horizontalAdvance(rest) + 6;
    }

    void plain(const QString& part)
    {
        m_p.setFont(m_caption);
        m_p.setPen(m_muted);
        // The text is shortened to the room left before it is measured, so m_x moves on by the
        // width really drawn and not by that of the full text.
        const QString text = m_p.fontMetrics().elidedText(part, Qt::ElideRight, m_right - m_x);
        m_p.drawText(QRect(m_x, m_y, m_right - m_x, 15), Qt::AlignLeft | Qt::AlignVCenter, text);
        m_x += m_p.fontMetrics().horizontalAdvance(text) + 6;
    }

    QPainter& m_p;
    const QFont m_base;
    const QFont m_caption;
    const QColor m_muted;
    // The left edge of the next piece, and the only field that changes while the line is drawn.
    int m_x;
    const int m_right;
    const int m_y;
    const bool m_selected;
};

void drawCopyButton(QPainter& p, const QFont& base, const QRect& button, bool copied)
{
    QPainterPath pill;
    // The half-pixel inset puts the one-pixel outline on pixel centres, so it stays crisp with
    // antialiasing and inside the button's rectangle.
    pill.addRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(pill, Theme::color(Theme::Role::Card));
    p.setPen(QPen(Theme::color(Theme::Role::Border), 1));
    p.drawPath(pill);
    p.setFont(pixelFont(base, 12, QFont::Medium));
    p.setPen(Theme::color(Theme::Role::Ink));
    p.drawText(button, Qt::AlignCenter, copied ? DashboardTexts::copied : DashboardTexts::copy);
}

} // namespace

// Fills no row background, so the caller has to lay down the selection colour first; `selected`
// changes only the text colours. The painter's state is restored at the end.
void HistoryRowPainter::paint(
    QPainter& p, const QRect& row, const HistoryEntry& entry, DashboardServices& services, bool copied, bool selected)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Taken before the first setFont, so every size below derives from the caller's font and not
    // from the one set last.
    const QFont base = p.font();
    const QColor ink = selected ? QColor(Qt::white) : Theme::color(Theme::Role::Ink);
    // On the accent of a selected row only white reads well enough, the source and the meta line included.
    const QColor muted = selected ? QColor(Qt::white) : Theme::color(Theme::Role::Muted);
    // Icon.
    const QPixmap icon = Dash::appIcon(services.appInfo.iconName(entry.appBundleID), 26);
    p.drawPixmap(QRect(row.left() + 8, row.top() + 5, 26, 26), icon);
    const QRect button = copyButtonRect(row);
    // The text starts after the icon: 8 margin + 26 icon + 12 gap = 46 from the row's left. In a
    // row of x 0 to 399 it is 307 - 8 - 46 = 253 wide.
    const int left = row.left() + 8 + 26 + 12;
    const int width = button.left() - 8 - left;
    // Three lines stack from here: the result at 5, the source at 5 + 22 = 27 and the meta line at
    // 27 + 21 = 48, all measured from the row's top. The meta line is 15 high and so ends at 63.
    int y = row.top() + 5;
    // Result and source.
    p.setFont(pixelFont(base, 13, QFont::Medium));
    p.setPen(ink);
    p.drawText(QRect(left, y, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
        p.fontMetrics().elidedText(entry.translation, Qt::ElideRight, width));
    y += 18 + 4;
    p.setFont(pixelFont(base, 13));
    p.setPen(muted);
    p.drawText(QRect(left, y, width, 17), Qt::AlignLeft | Qt::AlignVCenter,
        p.fontMetrics().elidedText(entry.source, Qt::ElideRight, width));
    y += 17 + 4;
    MetaLine(p, base, muted, left, left + width, y, selected)
        .draw(metaParts(entry, services), entry.mode == HistoryEntry::Mode::Rewrite);
    drawCopyButton(p, base, button, copied);
    p.restore();
}

HistoryRow::HistoryRow(DashboardServices& services, HistoryEntry entry, QWidget* parent)
    : QWidget(parent), m_services(services), m_entry(std::move(entry))
{
    setMinimumHeight(HistoryRowPainter::height);
}

// These rows stand outside the list and have no selection or copied state, so both are passed as
// false and the button reads "Copy".
void HistoryRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    HistoryRowPainter::paint(p, rect(), m_entry, m_services, false, false);
}

// Takes the first `count` entries in the store's order, or fewer if the store holds fewer; a count
// of zero gives just the stretch. The rows show the entries as they were at the call, as nothing
// here listens to the store.
QWidget* makeHistoryRows(DashboardServices& services, int count, QWidget* parent)
{
    auto* stack = new QWidget(parent);
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QList<HistoryEntry>& entries = services.history.entries();
    for (qsizetype i = 0; i < std::min<qsizetype>(count, entries.size()); ++i) {
        auto* padded = new QWidget(stack);
        auto* row = new QHBoxLayout(padded);
        row->setContentsMargins(16, 0, 16, 0);
        // The wrapper gives the row its side margins, while the divider below is added to the
        // column itself and has no such wrapper.
        row->addWidget(new HistoryRow(services, entries[i], padded));
        column->addWidget(padded);
        column->addWidget(new RowDivider(0, stack));
    }
    column->addStretch(1);
    return stack;
}

// ---- The list's rows

namespace {

class HistoryDelegate final : public QStyledItemDelegate {
public:
    HistoryDelegate(HistoryPage& page, DashboardServices& services, QObject* parent)
        : QStyledItemDelegate(parent), m_page(page), m_services(services)
    { }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Throughout the page an item without a parent is a day's title and one with a parent is a
        // record; the tree has no deeper level.
        if (!index.parent().isValid())
            return { option.rect.width(), 30 };
        return { option.rect.width(), HistoryRowPainter::height };
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!index.parent().isValid()) {
            painter->save();
            painter->setFont(pixelFont(option.font, 13, QFont::DemiBold));
            painter->setPen(Theme::color(Theme::Role::Muted));
            painter->drawText(rowArea(option.rect).adjusted(8, 0, 0, 0), Qt::AlignLeft | Qt::AlignBottom,
                index.data(Qt::DisplayRole).toString());
            painter->restore();
        } else {
            paintRecord(painter, option, index);
        }
        // The focused list rings its current row while the keyboard is in use, a day's title as well as a record.
        if ((option.state & QStyle::State_HasFocus) && FocusRing::shown(option.widget))
            FocusRing::drawWithin(*painter, QRectF(rowArea(option.rect).adjusted(-4, 0, 4, 0)), 10, Theme::isDark());
    }

    void paintRecord(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
    {
        // The row holds only the id, as text, so the record's current texts come from the page and
        // not from the tree.
        const QUuid id(index.data(idRole).toString());
        const bool selected = option.state & QStyle::State_Selected;
        if (selected) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rowArea(option.rect)).adjusted(0, 1, 0, -1), 6, 6);
            painter->fillPath(path, option.palette.color(QPalette::Highlight));
        }
        // Searches the records now shown, day by day, and stops at the match. If none has this id,
        // only the selection background painted above remains.
        for (const auto& day : m_page.days()) {
            for (const HistoryEntry& e : day.items) {
                if (e.id == id) {
                    HistoryRowPainter::paint(
                        *painter, rowArea(option.rect), e, m_services, m_page.isCopied(id), selected);
                    return;
                }
            }
        }
    }

    // The button is no widget, so its click is recognised here, by testing a left release against
    // the same rectangle that paint() draws in. Returning true marks the event as handled; other
    // events go on to the base class.
    bool editorEvent(
        QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index) override
    {
        if (index.parent().isValid() && event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton
                && HistoryRowPainter::copyButtonRect(rowArea(option.rect)).contains(mouse->position().toPoint())) {
                m_page.copyRow(QUuid(index.data(idRole).toString()));
                return true;
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

private:
    HistoryPage& m_page;
    DashboardServices& m_services;
};

} // namespace

// ---- HistoryPage

HistoryPage::HistoryPage(DashboardServices& services, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_header(new PageHeader(DashboardTexts::historyTitle, this))
    , m_clear(new QPushButton(DashboardTexts::clearHistory))
    , m_stack(new QStackedWidget(this))
    , m_emptyTitle(Dash::label(QString(), 17, QFont::DemiBold))
    , m_emptyText(Dash::label(QString(), 13, QFont::Normal, Theme::Role::Muted))
    , m_noResults(Dash::label(QString(), 17, QFont::DemiBold))
    , m_tree(new HistoryList)
{
    // The three pages must enter the stack as empty, list, no results, because rebuild() selects
    // them by the indexes 0, 1 and 2. The first rebuild() comes last, when the header controls and
    // labels it fills are in place.
    setObjectName(QStringLiteral("history"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_header);
    buildHeaderControls();

    // One view at a time, in the order of View.
    m_stack->addWidget(buildEmptyView());
    buildList();
    m_stack->addWidget(m_tree);
    m_stack->addWidget(buildNoResultsView());
    outer->addWidget(m_stack, 1);

    connect(&services.history, &HistoryStore::entriesChanged, this, &HistoryPage::rebuild);
    // The kind lives in the defaults and not in a field, so this signal is what refreshes the page
    // after setKind(), and equally when the setting is changed elsewhere.
    connect(&services.defaults, &Defaults::changed, this, [this](const QString& key) {
        if (key == Keys::homeRecentKind)
            rebuild();
    });
    rebuild();
}

// The kind's segments, the Clear button and the search field.
void HistoryPage::buildHeaderControls()
{
    auto* segments = new QWidget;
    auto* segRow = new QHBoxLayout(segments);
    segRow->setContentsMargins(0, 0, 0, 0);
    segRow->setSpacing(0);
    auto* group = new QButtonGroup(segments);
    for (HistoryKind k : HistoryKind::allCases()) {
        auto* b = new QPushButton(k.title());
        b->setCheckable(true);
        b->setAutoExclusive(true); // one of several: a radio button to assistive technology
        b->setObjectName(QStringLiteral("kind.") + k.rawValue());
        group->addButton(b);
        segRow->addWidget(b);
        // Kept in the order of allCases(), which refreshHeader() relies on to match buttons to
        // kinds by index.
        m_kindButtons << b;
        connect(b, &QPushButton::clicked, this, [this, k] { setKind(k); });
    }
    m_header->addControl(segments);
    m_clear->setIcon(ui::Icons::icon(QStringLiteral("trash")));
    m_header->addControl(m_clear);
    m_header->addSearch(DashboardTexts::searchPrompt(false));
    connect(m_header, &PageHeader::searchChanged, this, &HistoryPage::setSearch);
    connect(m_clear, &QPushButton::clicked, this, [this] {
        // Clearing needs both the confirm callback and a yes from it; with no callback set, the
        // button does nothing.
        if (m_services.confirm
            && m_services.confirm(
                this, { DashboardTexts::clearQuestion, DashboardTexts::clearMessage, DashboardTexts::clearHistory }))
            m_services.history.clear();
    });
}

QWidget* HistoryPage::buildEmptyView()
{
    auto* empty = new QWidget;
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch(1);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    emptyColumn->addWidget(m_emptyTitle);
    emptyColumn->addWidget(m_emptyText);
    emptyColumn->addStretch(1);
    return empty;
}

// The list of records by day, its selection and its context menu.
void HistoryPage::buildList()
{
    m_tree->setObjectName(QStringLiteral("historyList"));
    m_tree->setAccessibleName(DashboardTexts::historyTitle);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setIndentation(0);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A day's title is 30 high and a record takes HistoryRowPainter::height, so the tree must ask
    // for each row's own size.
    m_tree->setUniformRowHeights(false);
    m_tree->setFrameShape(QFrame::NoFrame);
    // The list stands on the page's paper, as every other page does, not on the card colour of a base.
    m_tree->viewport()->setBackgroundRole(QPalette::Window);
    // The view does not take ownership of a delegate; the tree passed as parent is what deletes
    // it.
    m_tree->setItemDelegate(new HistoryDelegate(*this, m_services, m_tree));
    // The rows' Copy buttons are painted: assistive technology reaches them through the list.
    m_tree->copy = [this](const QUuid& id) { copyRow(id); };
    m_tree->isCopied = [this](const QUuid& id) { return isCopied(id); };
    // The list knows the full row rectangle only, so the inset is applied here to match the
    // painted button.
    m_tree->copyButtonRect = [](const QRect& row) { return HistoryRowPainter::copyButtonRect(rowArea(row)); };
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter sits on the tree and not on its viewport, since the keyboard focus, and with it
    // key presses and focus events, belongs to the tree.
    m_tree->installEventFilter(this);
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &HistoryPage::selectionFromTree);
    connect(m_tree, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& pos) { popUpMenu(m_tree->itemAt(pos), pos); });
}

// `at` is in viewport coordinates, as both itemAt() and the menu signal use them. Empty space and
// a day's title open no menu.
void HistoryPage::popUpMenu(QTreeWidgetItem* item, const QPoint& at)
{
    if (!item || !item->parent())
        return;
    QMenu* menu = contextMenu(QUuid(item->data(0, idRole).toString()), this);
    // popup() returns at once, so the menu has to delete itself when it closes; otherwise each one
    // would stay as a child of the page.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_tree->viewport()->mapToGlobal(at));
}

// A day's title can be the current item too, moved to by keyboard, so the parent is checked before
// the item is treated as a record.
QTreeWidgetItem* HistoryPage::currentRecord() const
{
    QTreeWidgetItem* item = m_tree->currentItem();
    return item && item->parent() ? item : nullptr;
}

void HistoryPage::keyboardMenu()
{
    // At the current row, by its icon, rather than where the pointer happens to be.
    if (QTreeWidgetItem* item = currentRecord()) {
        // Scrolling comes first: the row's rectangle depends on the scroll position, and a row out
        // of view would put the menu outside the list.
        m_tree->scrollToItem(item);
        const QRect row = rowArea(m_tree->visualItemRect(item));
        popUpMenu(item, QPoint(row.left() + 8 + 26, row.center().y()));
    }
}

void HistoryPage::copySelected()
{
    // The current row when it is selected, else the first selected one in the list's order.
    QTreeWidgetItem* item = currentRecord();
    // Being current and being selected are separate in an extended selection: a Ctrl+click can
    // deselect a row that stays current.
    if (!item || !item->isSelected()) {
        item = nullptr;
        for (QTreeWidgetItemIterator it(m_tree, QTreeWidgetItemIterator::Selected); *it && !item; ++it)
            item = (*it)->parent() ? *it : nullptr;
    }
    if (item)
        copyRow(QUuid(item->data(0, idRole).toString()));
}

QWidget* HistoryPage::buildNoResultsView()
{
    auto* none = new QWidget;
    auto* noneColumn = new QVBoxLayout(none);
    m_noResults->setAlignment(Qt::AlignCenter);
    noneColumn->addWidget(m_noResults);
    return none;
}

// Falls back to translations both when nothing is saved and when the saved text names no known
// kind.
HistoryKind HistoryPage::kind() const
{
    return HistoryKind::fromRawValue(m_services.defaults.string(Keys::homeRecentKind).value_or(QString()))
        .value_or(HistoryKind::Translations);
}

void HistoryPage::setKind(HistoryKind kind)
{
    if (kind == this->kind())
        return;
    // Another kind starts with nothing selected; the search stays.
    m_selection.clear();
    m_services.defaults.set(Keys::homeRecentKind, kind.rawValue());
}

void HistoryPage::setSearch(const QString& text)
{
    if (m_header->applySearch(m_search, text))
        rebuild();
}

// Counts all stored entries of the current kind whatever the search says: with 5 translations of
// which 1 matches, the count is still 5.
QString HistoryPage::subtitle() const
{
    int count = 0;
    const HistoryKind k = kind();
    for (const HistoryEntry& e : m_services.history.entries())
        count += k.includes(e) ? 1 : 0;
    return DashboardTexts::countSubtitle(count, k == HistoryKind::Rewrites);
}

QString HistoryPage::emptyTitle() const
{
    return m_emptyTitle->text();
}

QString HistoryPage::noResultsText() const
{
    return m_noResults->text();
}

// One title for each entry of m_days in the same order, so rebuild() can pair them by index. Today
// comes from the scheduler's clock, in local time like the rows' times.
QStringList HistoryPage::dayTitles() const
{
    QStringList out;
    const QDate today = m_services.scheduler.wallNow().toLocalTime().date();
    for (const auto& day : m_days)
        out << HistoryFilter::dayTitle(day.day, today);
    return out;
}

void HistoryPage::refreshHeader()
{
    const HistoryKind k = kind();
    m_header->setSubtitle(subtitle());
    m_header->setSearchPrompt(DashboardTexts::searchPrompt(k == HistoryKind::Rewrites));
    for (int i = 0; i < m_kindButtons.size(); ++i)
        m_kindButtons[i]->setChecked(HistoryKind::allCases()[i] == k);
    // Clear empties the whole store, so it stays available while entries of another kind exist,
    // even when the current kind has none.
    m_clear->setEnabled(!m_services.history.entries().isEmpty());
}

void HistoryPage::rebuild()
{
    refreshHeader();
    const HistoryKind k = kind();
    const auto appName = [this](const QString& id) { return m_services.appInfo.name(id); };
    // Filtered first without the search, to tell a kind that has no records at all from a search
    // that finds none.
    const QList<HistoryEntry> ofKind = HistoryFilter::filter(m_services.history.entries(), k, QString(), appName);
    const QList<HistoryEntry> filtered
        = m_search.isEmpty() ? ofKind : HistoryFilter::filter(ofKind, k, m_search, appName);
    // Set before the tree is filled, since the delegate finds the records to paint in m_days.
    m_days = HistoryFilter::groupByDay(filtered);

    // Clearing the tree and selecting items both emit itemSelectionChanged; without this flag
    // selectionFromTree() would replace m_selection with a half-filled state before the old rows
    // are selected again.
    m_rebuilding = true;
    m_tree->clear();
    // "Nothing yet" is for an empty kind with no search typed. With a search, an empty kind falls
    // to the last branch: no rewrites and the search "abc" shows the no-results text.
    if (ofKind.isEmpty() && m_search.isEmpty()) {
        m_view = View::Empty;
        const bool rewrites = k == HistoryKind::Rewrites;
        m_emptyTitle->setText(rewrites ? DashboardTexts::noRewritesYet : DashboardTexts::noTranslationsYet);
        m_emptyText->setText(rewrites ? DashboardTexts::noRewritesText : DashboardTexts::noTranslationsText);
        m_stack->setCurrentIndex(0);
    } else if (!filtered.isEmpty()) {
        m_view = View::List;
        const QStringList titles = dayTitles();
        for (int d = 0; d < m_days.size(); ++d) {
            auto* dayItem = new QTreeWidgetItem(m_tree, { titles[d] });
            // Without ItemIsSelectable a title never enters the selection, so selectedItems()
            // yields records only and each has an id.
            dayItem->setFlags(Qt::ItemIsEnabled);
            for (const HistoryEntry& e : m_days[d].items) {
                auto* item = new QTreeWidgetItem(dayItem);
                item->setData(0, idRole, e.id.toString());
                // The row is painted; screen readers get its texts here.
                item->setData(0, Qt::AccessibleTextRole, e.translation);
                item->setData(0, Qt::AccessibleDescriptionRole, e.source);
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                // This must follow setData and the creation under dayItem: an item can be selected
                // only once it belongs to the tree.
                if (m_selection.contains(e.id))
                    item->setSelected(true);
            }
            // Clearing the tree loses what was folded, so all days are open again after a rebuild.
            dayItem->setExpanded(true);
        }
        m_stack->setCurrentIndex(1);
    } else {
        m_view = View::NoResults;
        m_noResults->setText(DashboardTexts::noResults(m_search));
        m_stack->setCurrentIndex(2);
    }
    m_rebuilding = false;
}

// Runs on the user's changes and replaces the whole set with the ids now selected in the tree.
void HistoryPage::selectionFromTree()
{
    if (m_rebuilding)
        return;
    QSet<QUuid> ids;
    for (QTreeWidgetItem* item : m_tree->selectedItems())
        ids.insert(QUuid(item->data(0, idRole).toString()));
    m_selection = ids;
}

void HistoryPage::setSelection(const QSet<QUuid>& ids)
{
    m_selection = ids;
    // Each setSelected() below would emit a signal, and reading the tree back midway would drop
    // ids not yet reached or without a row.
    m_rebuilding = true;
    for (int d = 0; d < m_tree->topLevelItemCount(); ++d) {
        QTreeWidgetItem* day = m_tree->topLevelItem(d);
        for (int i = 0; i < day->childCount(); ++i)
            day->child(i)->setSelected(ids.contains(QUuid(day->child(i)->data(0, idRole).toString())));
    }
    m_rebuilding = false;
}

// Looks through the whole store and not just the shown days. The pointer leads into the store's
// own list, so use it at once and do not keep it across a change to the store.
const HistoryEntry* HistoryPage::find(const QUuid& id) const
{
    for (const HistoryEntry& e : m_services.history.entries())
        if (e.id == id)
            return &e;
    return nullptr;
}

QMenu* HistoryPage::contextMenu(const QUuid& id, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // The copy items act on the clicked row only; Delete follows the selection when the row is in it.
    menu->addAction(DashboardTexts::copyTranslation, this, [this, id] {
        if (const HistoryEntry* e = find(id); e && m_services.copyText)
            m_services.copyText(e->translation);
    });
    menu->addAction(DashboardTexts::copyOriginal, this, [this, id] {
        if (const HistoryEntry* e = find(id); e && m_services.copyText)
            m_services.copyText(e->source);
    });
    menu->addSeparator();
    menu->addAction(DashboardTexts::deleteItem, this, [this, id] {
        // With A and B selected, Delete on A removes both, while Delete on an unselected C removes
        // only C. The selection is read when the item is chosen, not when the menu is built.
        const QSet<QUuid> ids = m_selection.contains(id) ? m_selection : QSet<QUuid> { id };
        m_services.history.deleteEntries(ids);
    });
    return menu;
}

// Returning true keeps the event from the tree. Keys not taken here, such as the arrows, go on to
// it, so its own navigation still works.
bool HistoryPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_tree)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* press = static_cast<QKeyEvent*>(event);
        const int key = press->key();
        // Enter on the number pad arrives with KeypadModifier set; dropping it lets that key pass
        // the NoModifier tests below.
        const Qt::KeyboardModifiers modifiers = press->modifiers() & ~Qt::KeypadModifier;
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            deleteSelection();
            return true;
        }
        // Left to itself the view would copy the current item's display text, which a record row
        // does not have.
        if (press->matches(QKeySequence::Copy)) {
            copySelected();
            return true;
        }
        // Return presses the current row's Copy button.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
            if (QTreeWidgetItem* item = currentRecord())
                copyRow(QUuid(item->data(0, idRole).toString()));
            return true;
        }
        if ((key == Qt::Key_Menu && modifiers == Qt::NoModifier)
            || (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
            keyboardMenu();
            return true;
        }
        break;
    }
    case QEvent::ContextMenu:
        // The menu key as the window system reports it, at the pointer: the menu opens at the current row.
        if (static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
            // Handled here because going on would raise customContextMenuRequested at the event's
            // position and pick the row under it.
            keyboardMenu();
            return true;
        }
        break;
    case QEvent::FocusIn:
        // The focus shows on a row from the start: the first record becomes the current row, nothing selected.
        if (!currentRecord() && m_tree->topLevelItemCount() > 0 && m_tree->topLevelItem(0)->childCount() > 0)
            m_tree->setCurrentItem(m_tree->topLevelItem(0)->child(0), 0, QItemSelectionModel::NoUpdate);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void HistoryPage::deleteSelection()
{
    if (!m_selection.isEmpty())
        m_services.history.deleteEntries(m_selection);
}

// Shared by the painted button, Return, the copy shortcut and the list's accessible button, so all
// of them show "Copied" alike. An id no longer in the store does nothing.
void HistoryPage::copyRow(const QUuid& id)
{
    const HistoryEntry* e = find(id);
    if (!e)
        return;
    if (m_services.copyText)
        m_services.copyText(e->translation);
    // A reference to the map's slot, which is created as null for a new id, so the assignment
    // below stores the flag. One flag serves an id for good, so copying again raises the same flag
    // and connects nothing twice.
    CopiedFlag*& flag = m_copied[id];
    if (!flag) {
        flag = new CopiedFlag(m_services.scheduler, Duration(1200), this);
        // The button's text is read from isCopied() while painting, so a change of the flag has to
        // ask for a repaint.
        connect(flag, &CopiedFlag::changed, m_tree->viewport(), qOverload<>(&QWidget::update));
        connect(flag, &CopiedFlag::changed, m_tree, [list = m_tree, id] { list->copiedChanged(id); });
    }
    // Raised after the connections are made, so the first change already reaches the viewport and
    // the list.
    flag->raise();
}

bool HistoryPage::isCopied(const QUuid& id) const
{
    // value() gives null for an id never copied and, unlike operator[], adds no entry, so painting
    // rows does not fill the map.
    const CopiedFlag* flag = m_copied.value(id);
    return flag && flag->isSet();
}

} // namespace brevanto
