#include "dashboard/historylist.h"

#include "dashboard/components.h"
#include "dashboard/texts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

namespace brevanto {

namespace {

// The list for assistive technology. Its children follow the numbering the tree view uses when it reports the
// focus and the selection: the (hidden) header first, then the shown rows from the top. The rows' descriptions
// are made when asked for and dropped whenever the rows change.
class ListAccessible final : public QAccessibleWidget {
public:
    explicit ListAccessible(HistoryList* list) : QAccessibleWidget(list, QAccessible::Tree) { }
    ~ListAccessible() override { forget(); }

    [[nodiscard]] HistoryList* list() const { return static_cast<HistoryList*>(widget()); }

    [[nodiscard]] int childCount() const override { return int(list()->shownRows().size()) + 1; }
    [[nodiscard]] QAccessibleInterface* child(int index) const override;
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override;
    [[nodiscard]] QAccessibleInterface* childAt(int x, int y) const override;
    [[nodiscard]] QAccessibleInterface* focusChild() const override;
    // The interface already made for a shown row, if any.
    [[nodiscard]] QAccessibleInterface* made(int row) const;

private:
    void forget() const;
    void refresh() const;
    mutable int m_generation = -1;
    mutable QHash<int, QAccessible::Id> m_ids; // by child index
};

// The header the tree view counts but does not show.
class HeaderAccessible final : public QAccessibleInterface {
public:
    explicit HeaderAccessible(HistoryList* list) : m_list(list) { }
    [[nodiscard]] bool isValid() const override { return m_list; }
    [[nodiscard]] QObject* object() const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_list);
    }
    [[nodiscard]] QAccessibleInterface* child(int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    [[nodiscard]] QString text(QAccessible::Text) const override { return {}; }
    void setText(QAccessible::Text, const QString&) override { }
    [[nodiscard]] QRect rect() const override { return {}; }
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = true;
        return s;
    }

private:
    QPointer<HistoryList> m_list;
};

// Where a row's rectangle lies on the screen; nothing while it is scrolled out of sight.
QRect onScreen(HistoryList* list, const QRect& inViewport)
{
    if (!list || !list->isVisible() || !inViewport.intersects(list->viewport()->rect()))
        return {};
    return { list->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size() };
}

// A record's Copy button.
class CopyAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CopyAccessible(HistoryList* list, QAccessibleInterface* row, QPersistentModelIndex index)
        : m_list(list), m_row(row), m_index(std::move(index))
    { }

    [[nodiscard]] bool isValid() const override { return m_list && m_index.isValid(); }
    [[nodiscard]] QObject* object() const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* parent() const override { return m_row; }
    [[nodiscard]] QAccessibleInterface* child(int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    [[nodiscard]] QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const QString record = Dash::recordName(m_index.data(Qt::AccessibleTextRole).toString());
        switch (t) {
        case QAccessible::Name:
            return m_list->isCopied && m_list->isCopied(id()) ? DashboardTexts::copiedRecord(record)
                                                              : DashboardTexts::copyRecord(record);
        case QAccessible::Description:
            return DashboardTexts::copyTranslationTip;
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override { }
    [[nodiscard]] QRect rect() const override
    {
        if (!isValid() || !m_list->copyButtonRect)
            return {};
        return onScreen(m_list, m_list->copyButtonRect(m_list->visualRect(m_index)));
    }
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::Button; }
    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State s;
        // The row takes the keyboard for its button: Return on the current row presses Copy.
        s.focusable = true;
        s.invisible = !isValid() || rect().isEmpty();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    [[nodiscard]] QStringList actionNames() const override { return { pressAction(), setFocusAction() }; }
    void doAction(const QString& action) override
    {
        if (!isValid())
            return;
        if (action == pressAction() && m_list->copy) {
            m_list->copy(id());
        } else if (action == setFocusAction()) {
            m_list->setCurrentIndex(m_index);
            m_list->setFocus(Qt::OtherFocusReason);
        }
    }
    [[nodiscard]] QStringList keyBindingsForAction(const QString& action) const override
    {
        return action == pressAction() ? QStringList { QStringLiteral("Return") } : QStringList {};
    }

private:
    [[nodiscard]] QUuid id() const { return QUuid(m_index.data(HistoryList::idRole).toString()); }
    QPointer<HistoryList> m_list;
    QAccessibleInterface* m_row;
    QPersistentModelIndex m_index;
};

// One shown row: a day's title, or a record with its Copy button inside.
class RowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowAccessible(HistoryList* list, QPersistentModelIndex index) : m_list(list), m_index(std::move(index)) { }
    ~RowAccessible() override
    {
        if (m_copy)
            QAccessible::deleteAccessibleInterface(m_copy);
    }

    [[nodiscard]] bool isValid() const override { return m_list && m_index.isValid(); }
    [[nodiscard]] QObject* object() const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_list);
    }
    [[nodiscard]] int childCount() const override { return isRecord() ? 1 : 0; }
    [[nodiscard]] QAccessibleInterface* child(int index) const override
    {
        if (index != 0 || !isRecord())
            return nullptr;
        if (!m_copy) {
            auto* copy = new CopyAccessible(m_list, const_cast<RowAccessible*>(this), m_index);
            m_copy = QAccessible::registerAccessibleInterface(copy);
        }
        return QAccessible::accessibleInterface(m_copy);
    }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && m_copy && QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child)) == m_copy ? 0 : -1;
    }
    [[nodiscard]] QAccessibleInterface* childAt(int x, int y) const override
    {
        QAccessibleInterface* copy = child(0);
        return copy && copy->rect().contains(x, y) ? copy : nullptr;
    }
    [[nodiscard]] QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: {
            const QString told = m_index.data(Qt::AccessibleTextRole).toString();
            return told.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : told;
        }
        case QAccessible::Description:
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override { }
    [[nodiscard]] QRect rect() const override
    {
        return isValid() ? onScreen(m_list, m_list->visualRect(m_index)) : QRect();
    }
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::TreeItem; }
    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const Qt::ItemFlags flags = m_index.flags();
        s.invisible = rect().isEmpty();
        s.selectable = flags.testFlag(Qt::ItemIsSelectable);
        s.selected = m_list->selectionModel() && m_list->selectionModel()->isSelected(m_index);
        s.focusable = true; // any row, a day's title too, can be the current one
        s.focused = m_list->hasFocus() && m_list->currentIndex() == QModelIndex(m_index);
        s.active = s.focused;
        if (m_list->model()->hasChildren(m_index)) {
            s.expandable = true;
            s.expanded = m_list->isExpanded(m_index);
            s.collapsed = !s.expanded;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    [[nodiscard]] QStringList actionNames() const override
    {
        if (!isRecord())
            return {};
        return { toggleAction(), setFocusAction() };
    }
    void doAction(const QString& action) override
    {
        if (!isValid() || !isRecord())
            return;
        if (action == toggleAction()) {
            m_list->selectionModel()->select(m_index, QItemSelectionModel::Toggle);
        } else if (action == setFocusAction()) {
            m_list->setCurrentIndex(m_index);
            m_list->setFocus(Qt::OtherFocusReason);
        }
    }
    [[nodiscard]] QStringList keyBindingsForAction(const QString&) const override { return {}; }

    [[nodiscard]] QModelIndex index() const { return m_index; }

private:
    [[nodiscard]] bool isRecord() const { return isValid() && m_index.parent().isValid(); }
    QPointer<HistoryList> m_list;
    QPersistentModelIndex m_index;
    mutable QAccessible::Id m_copy = 0;
};

void ListAccessible::forget() const
{
    for (const QAccessible::Id id : std::as_const(m_ids))
        QAccessible::deleteAccessibleInterface(id);
    m_ids.clear();
}

void ListAccessible::refresh() const
{
    if (m_generation == list()->generation())
        return;
    forget();
    m_generation = list()->generation();
}

QAccessibleInterface* ListAccessible::made(int row) const
{
    refresh();
    const auto it = m_ids.constFind(row + 1);
    return it == m_ids.constEnd() ? nullptr : QAccessible::accessibleInterface(*it);
}

QAccessibleInterface* ListAccessible::child(int index) const
{
    refresh();
    const QList<QModelIndex>& rows = list()->shownRows();
    if (index < 0 || index > rows.size())
        return nullptr;
    if (const auto it = m_ids.constFind(index); it != m_ids.constEnd())
        return QAccessible::accessibleInterface(*it);
    QAccessibleInterface* made = index == 0 ? static_cast<QAccessibleInterface*>(new HeaderAccessible(list()))
                                            : new RowAccessible(list(), QPersistentModelIndex(rows[index - 1]));
    m_ids.insert(index, QAccessible::registerAccessibleInterface(made));
    return made;
}

int ListAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child)
        return -1;
    if (child->role() == QAccessible::ColumnHeader)
        return 0;
    const auto* row = dynamic_cast<const RowAccessible*>(child);
    if (!row || !row->isValid())
        return -1;
    const qsizetype at = list()->shownRows().indexOf(row->index());
    return at < 0 ? -1 : int(at) + 1;
}

QAccessibleInterface* ListAccessible::childAt(int x, int y) const
{
    const QModelIndex index = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
    const qsizetype at = index.isValid() ? list()->shownRows().indexOf(index.siblingAtColumn(0)) : -1;
    return at < 0 ? nullptr : child(int(at) + 1);
}

QAccessibleInterface* ListAccessible::focusChild() const
{
    if (!list()->hasFocus())
        return nullptr;
    const qsizetype at = list()->shownRows().indexOf(list()->currentIndex().siblingAtColumn(0));
    return at < 0 ? nullptr : child(int(at) + 1);
}

QAccessibleInterface* describe(const QString& className, QObject* object)
{
    if (className == QLatin1String(HistoryList::staticMetaObject.className()) && object && object->isWidgetType())
        return new ListAccessible(static_cast<HistoryList*>(object));
    return nullptr;
}

} // namespace

HistoryList::HistoryList(QWidget* parent) : QTreeWidget(parent)
{
    static const bool described = [] {
        QAccessible::installFactory(&describe);
        return true;
    }();
    Q_UNUSED(described);
    QAbstractItemModel* rows = model();
    connect(rows, &QAbstractItemModel::modelReset, this, &HistoryList::rowsChanged);
    connect(rows, &QAbstractItemModel::rowsInserted, this, &HistoryList::rowsChanged);
    connect(rows, &QAbstractItemModel::rowsRemoved, this, &HistoryList::rowsChanged);
    connect(rows, &QAbstractItemModel::rowsMoved, this, &HistoryList::rowsChanged);
    connect(rows, &QAbstractItemModel::layoutChanged, this, &HistoryList::rowsChanged);
    connect(this, &QTreeWidget::itemExpanded, this, &HistoryList::rowsChanged);
    connect(this, &QTreeWidget::itemCollapsed, this, &HistoryList::rowsChanged);
}

HistoryList::~HistoryList()
{
    // The widget goes on being torn down after this part of it is gone: its model empties itself and the widget
    // reports that it hides. Neither may reach rowsChanged or the description above, which read this part;
    // Qt's own description of a tree answers for what is left.
    disconnect(model(), nullptr, this, nullptr);
    disconnect(this, nullptr, this, nullptr);
    if (QAccessibleInterface* described = QAccessible::queryAccessibleInterface(this))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(described));
}

void HistoryList::rowsChanged()
{
    ++m_generation;
}

const QList<QModelIndex>& HistoryList::shownRows() const
{
    if (m_rowsGeneration == m_generation)
        return m_rows;
    m_rows.clear();
    const QAbstractItemModel* rows = model();
    for (int d = 0; d < rows->rowCount(); ++d) {
        const QModelIndex day = rows->index(d, 0);
        m_rows << day;
        if (isExpanded(day))
            for (int i = 0; i < rows->rowCount(day); ++i)
                m_rows << rows->index(i, 0, day);
    }
    m_rowsGeneration = m_generation;
    return m_rows;
}

void HistoryList::copiedChanged(const QUuid& id)
{
    if (!QAccessible::isActive())
        return;
    auto* list = dynamic_cast<ListAccessible*>(QAccessible::queryAccessibleInterface(this));
    if (!list)
        return;
    const QList<QModelIndex>& rows = shownRows();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (QUuid(rows[i].data(idRole).toString()) != id)
            continue;
        QAccessibleInterface* row = list->made(int(i));
        if (QAccessibleInterface* copy = row ? row->child(0) : nullptr) {
            QAccessibleEvent event(copy, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&event);
        }
        return;
    }
}

} // namespace brevanto
