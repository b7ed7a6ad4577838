/*
 * A flat table model over a vector of rows and a list of column captions. Column 0 shows a row's
 * Caption and later columns show its Cells, with empty text where a row has fewer cells than
 * columns. Every change goes through Qt's notifications: SetColumns and Clear reset the model,
 * AddRow appends one row, and SortRows reorders the rows as a layout change and moves the
 * persistent indexes along with them.
 */
#include "composition_search/result_list_model.h"

#include "engine/formula.h"

#include <algorithm>
#include <numeric>

TResultListModel::~TResultListModel() = default;

int TResultListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent has no children, which keeps the table flat.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TResultListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QString TResultListModel::Text(int row, int column) const
{
    const TResultRow& r = rows_.at(static_cast<size_t>(row));
    if (column == 0)
        return r.Caption;
    const size_t k = static_cast<size_t>(column - 1);
    return k < r.Cells.size() ? r.Cells[k] : QString();
}

QVariant TResultListModel::data(const QModelIndex& index, int role) const
{
    // Text would throw on a row past the end, so that case returns an empty value here first.
    if (!index.isValid() || index.row() >= RowCount())
        return {};
    if (role == Qt::DisplayRole)
        return Text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

QVariant TResultListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns_.size()))
        return {};
    if (role == Qt::DisplayRole)
        return columns_[static_cast<size_t>(section)];
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

void TResultListModel::SetColumns(const std::vector<QString>& captions)
{
    // Rows are dropped along with the old columns, since their cells belong to those columns.
    beginResetModel();
    columns_ = captions;
    rows_.clear();
    endResetModel();
}

void TResultListModel::Clear()
{
    // An empty list sends no reset.
    if (rows_.empty())
        return;
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void TResultListModel::AddRow(TResultRow row)
{
    const int at = RowCount();
    beginInsertRows(QModelIndex(), at, at);
    rows_.push_back(std::move(row));
    endInsertRows();
}

void TResultListModel::SortRows(const std::function<int(const TResultRow&, const TResultRow&)>& compare)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The sort works on row numbers rather than on the rows, so newRow can map each old position
    // to its new one. For example, keys c, a, b give order 1, 2, 0, and newRow becomes 2, 0, 1.
    std::vector<int> order(rows_.size());
    std::iota(order.begin(), order.end(), 0);
    // A stable sort keeps equal rows in their order; compare must give a consistent order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return compare(rows_[static_cast<size_t>(a)], rows_[static_cast<size_t>(b)]) < 0;
    });
    std::vector<TResultRow> sorted;
    sorted.reserve(rows_.size());
    std::vector<int> newRow(rows_.size());
    for (size_t i = 0; i < order.size(); ++i) {
        sorted.push_back(std::move(rows_[static_cast<size_t>(order[i])]));
        newRow[static_cast<size_t>(order[i])] = static_cast<int>(i);
    }
    rows_ = std::move(sorted);
    // The selection and the current row stay with their hit.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from)
        to.append(index(newRow[static_cast<size_t>(i.row())], i.column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
