#pragma once
// The rows of the results window's two lists: a caption, the cell texts and,
// for sorting, the number behind each cell; result rows also own their hit
// formula. One model serves the constraint list and the result list.

#include "engine/formula.h"

#include <QAbstractTableModel>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

struct TResultRow {
    QString Caption;                       // column 0
    std::vector<QString> Cells;            // columns 1, 2, ...
    std::vector<double> Keys;              // sort value of each column 1, 2, ... (absolute)
    std::unique_ptr<MS::TFormula> Formula; // the hit of a result row
    long double Mass = 0;                  // the m/z the row shows, unrounded
};

class TResultListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    ~TResultListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void SetColumns(const std::vector<QString>& captions);
    const std::vector<QString>& Columns() const { return columns_; }
    void Clear();
    void AddRow(TResultRow row);
    int RowCount() const { return static_cast<int>(rows_.size()); }
    const TResultRow& Row(int i) const { return rows_.at(static_cast<size_t>(i)); }
    QString Text(int row, int column) const;

    // Sorts by column k with a comparison of two rows that returns -1, 0, +1
    // (ascending order for negative results first); equal rows keep their order,
    // and a selected row stays selected wherever it moves.
    void SortRows(const std::function<int(const TResultRow&, const TResultRow&)>& compare);

private:
    std::vector<QString> columns_;
    std::vector<TResultRow> rows_;
};
