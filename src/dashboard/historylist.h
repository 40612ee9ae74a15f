#pragma once

#include <QList>
#include <QTreeWidget>
#include <QUuid>

#include <functional>

namespace brevanto {

// The History page's list: a day's title, then that day's records, each drawn as a row with its own Copy
// button. The rows are painted, so assistive technology is told of them here: every row as an item named by
// its text, and every record's Copy as a button inside it, named by what it copies, which copies when pressed.
class HistoryList final : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int idRole = Qt::UserRole + 1; // a record row's id (QUuid as text); none on a day's title

    explicit HistoryList(QWidget* parent = nullptr);
    ~HistoryList() override;

    // What a record's Copy button does, and whether it shows "Copied" now.
    std::function<void(const QUuid&)> copy;
    std::function<bool(const QUuid&)> isCopied;
    // Where a record's Copy button is drawn, in the viewport, for a row drawn at `row`.
    std::function<QRect(const QRect& row)> copyButtonRect;

    // The rows as shown from the top, a collapsed day's records left out.
    [[nodiscard]] const QList<QModelIndex>& shownRows() const;
    // Raised whenever the rows change; what was told of the old rows no longer holds.
    [[nodiscard]] int generation() const { return m_generation; }
    // A record's Copy button changed between "Copy" and "Copied": assistive technology hears the new name.
    void copiedChanged(const QUuid& id);

private:
    void rowsChanged();
    int m_generation = 0;
    mutable int m_rowsGeneration = -1;
    mutable QList<QModelIndex> m_rows;
};

} // namespace brevanto
