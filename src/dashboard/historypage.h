#pragma once

#include "dashboard/dashboardservices.h"
#include "dashboard/historyfilter.h"
#include "history/historyentry.h"

#include <QHash>
#include <QSet>
#include <QUuid>
#include <QWidget>

class QLabel;
class QMenu;
class QPainter;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace brevanto {

class CopiedFlag;
class HistoryList;
class PageHeader;

// One history record drawn as a row: the application's icon, the result, the source text and a meta line
// (languages or "Rewritten · <tone>", the application, the time and the Selected / Inserted / Copied tags),
// with a Copy button at the trailing end.
struct HistoryRowPainter {
    static constexpr int height = 70;
    static QRect copyButtonRect(const QRect& row);
    static void paint(QPainter& painter, const QRect& row, const HistoryEntry& entry, DashboardServices& services,
        bool copied, bool selected);
    // The meta line's pieces, in order (tags last).
    static QStringList metaParts(const HistoryEntry& entry, DashboardServices& services);
};

// A single row as a widget, for drawing one record on its own.
class HistoryRow final : public QWidget {
    Q_OBJECT
public:
    HistoryRow(DashboardServices& services, HistoryEntry entry, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return { 640, HistoryRowPainter::height }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DashboardServices& m_services;
    HistoryEntry m_entry;
};

// The newest `count` records of the history (fewer when it holds fewer), one HistoryRow each, padded 16 at
// the sides and followed by a divider, stacked from the top: the history as its picture shows it.
QWidget* makeHistoryRows(DashboardServices& services, int count, QWidget* parent = nullptr);

// The history, one kind at a time (translations or rewrites), grouped by day with the newest day first:
// search, multiple selection, copy, delete and clear. By keyboard, in the list: Return presses the current row's
// Copy, Ctrl+C copies the selected record, the menu key and Shift+F10 open the current row's menu at the row, and
// Delete deletes the selection; the focus shows on a current row from the start.
class HistoryPage final : public QWidget {
    Q_OBJECT
public:
    enum class View { Empty, List, NoResults };

    explicit HistoryPage(DashboardServices& services, QWidget* parent = nullptr);

    void setSearch(const QString& text);
    void setKind(HistoryKind kind);
    [[nodiscard]] HistoryKind kind() const;
    [[nodiscard]] View view() const { return m_view; }
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] QString emptyTitle() const;
    [[nodiscard]] QString noResultsText() const;
    // The day sections shown: their titles and their records.
    [[nodiscard]] const QList<HistoryFilter::Day>& days() const { return m_days; }
    [[nodiscard]] QStringList dayTitles() const;
    [[nodiscard]] QSet<QUuid> selection() const { return m_selection; }
    void setSelection(const QSet<QUuid>& ids);
    [[nodiscard]] QPushButton* clearButton() const { return m_clear; }
    // The context menu of a row, as the list opens it on a right click.
    QMenu* contextMenu(const QUuid& id, QWidget* parent);
    // The Delete key: deletes the selection.
    void deleteSelection();
    // The row's Copy button: the result to the clipboard and "Copied" for 1.2 s; no event, no mark.
    void copyRow(const QUuid& id);
    [[nodiscard]] bool isCopied(const QUuid& id) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeaderControls();
    QWidget* buildEmptyView();
    void buildList();
    QWidget* buildNoResultsView();
    void rebuild();
    void refreshHeader();
    void selectionFromTree();
    // The row's context menu at a point of the list's viewport (nothing for a day's title).
    void popUpMenu(QTreeWidgetItem* item, const QPoint& at);
    // The menu key and Shift+F10: the current row's menu, at the row.
    void keyboardMenu();
    // Ctrl+C: the selected record to the clipboard, as its Copy button does.
    void copySelected();
    [[nodiscard]] QTreeWidgetItem* currentRecord() const;
    [[nodiscard]] const HistoryEntry* find(const QUuid& id) const;

    DashboardServices& m_services;
    PageHeader* m_header;
    QPushButton* m_clear;
    QList<QPushButton*> m_kindButtons;
    QStackedWidget* m_stack;
    QLabel* m_emptyTitle;
    QLabel* m_emptyText;
    QLabel* m_noResults;
    HistoryList* m_tree;
    QString m_search;
    QSet<QUuid> m_selection;
    QList<HistoryFilter::Day> m_days;
    View m_view = View::Empty;
    QHash<QUuid, CopiedFlag*> m_copied;
    bool m_rebuilding = false;
};

} // namespace brevanto
