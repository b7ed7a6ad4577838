#pragma once
// The program's one measured isotope list: (Mass, Intensity) rows in the
// order they were added, and its open/closed state. The measured-isotope-list
// dialog edits it; the composition search, the isotope fitter and the label
// checker read it after the dialog returned OK, and the label checker prunes
// it. Closing drops every row; a closed table reads as an empty list.
//
// It is also the model of the dialog's grid, so every change made through
// these functions shows there at once.

#include "isotope_tools/measured_row.h"

#include <QAbstractTableModel>

#include <functional>
#include <vector>

class TMeasuredTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TField { fdMass = 0, fdIntensity = 1 };

    explicit TMeasuredTable(QObject* parent = nullptr);

    bool Active() const { return FActive; }
    // A closed table opens empty; an open one keeps its rows.
    void Open();
    // Drops every row.
    void Close();

    int RecordCount() const { return static_cast<int>(FRows.size()); }
    // Empty while the table is closed.
    const std::vector<TMeasuredRow>& Rows() const { return FRows; }
    const TMeasuredRow& Row(int i) const { return FRows.at(static_cast<size_t>(i)); }

    // Each of these opens a closed table first.
    void Append(const TMeasuredRow& row);
    void InsertRow(int at, const TMeasuredRow& row);
    void SetRow(int i, const TMeasuredRow& row);
    // The whole list at once (a load or a paste that was read completely).
    void ReplaceRows(std::vector<TMeasuredRow> rows);
    // Deletes the rows with these indexes (any order, repeats ignored).
    void DeleteRows(std::vector<int> rows);
    // Deletes every row for which `drop` is true; returns how many.
    int RemoveRowsIf(const std::function<bool(const TMeasuredRow&)>& drop);

    // Model of the grid: columns "Mass" and "Intensity", editable; the values
    // are shown in the general number format with 15 digits.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    static QString FieldName(int field) { return field == fdMass ? "Mass" : "Intensity"; }
    // Why a typed cell text is refused (no number, or a negative one, which
    // no reader of the list would take back from its file); empty when it
    // is taken. An empty text is taken as 0.
    static QString CellRefusal(const QString& text);

private:
    std::vector<TMeasuredRow> FRows;
    bool FActive = false;
};
