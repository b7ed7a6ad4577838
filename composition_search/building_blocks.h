#pragma once
// The pieces of the building-block tab of the search window: the table
// model that shows a building-block file in the grid, the navigator below
// the grid, and where the user's default table lives.
//
// A building-block file (*.bbl) is CSV with the columns NAME, ABBREV,
// FORMULA, MIN and MAX (rtl::TCsvDataSet); the grid shows those five
// columns, whatever order the file keeps them in, and further columns of
// the file are kept but not shown.

#include "rtl/csv_dataset.h"

#include <QAbstractTableModel>
#include <QString>
#include <QWidget>

#include <vector>

class QTableView;
class QToolButton;

// The columns of a building-block file, in grid order.
enum TBBlockColumn { bcName, bcAbbrev, bcFormula, bcMin, bcMax, bcCount };
const std::vector<std::string>& BBlockColumns();

// The user's own default table, "default.bbl" in the user's config folder
// (beside the settings); the program folder is not writable.
QString UserBlocksFile();
// The table shipped beside the program, the first content of the user's
// default table.
QString ShippedBlocksFile();

// The grid's view of the table: rows while the table is open, none while
// it is closed. Every change of the table goes through here so that the
// grid follows it.
class TBBlockSource : public QAbstractTableModel {
    Q_OBJECT
public:
    TBBlockSource(rtl::TCsvDataSet& table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QString Field(int row, TBBlockColumn column) const;
    void SetField(int row, TBBlockColumn column, const QString& text);
    // Inserts an empty row before `row` (RowCount appends); returns its index.
    int InsertRow(int row);
    void DeleteRow(int row);
    bool RowIsEmpty(int row) const;
    // The table was opened or closed, or its rows were replaced.
    void Reload();

private:
    int TableColumn(TBBlockColumn column) const;

    rtl::TCsvDataSet& FTable;
};

// The row of buttons below the grid: moving, inserting, deleting, editing,
// posting and cancelling an edit, refreshing.
class TDBNavigator : public QWidget {
    Q_OBJECT
public:
    enum TButton { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh, nbCount };

    TDBNavigator(QTableView* grid, TBBlockSource* source, QWidget* parent = nullptr);

    QToolButton* Button(TButton b) const { return FButtons[b]; }
    void Click(TButton b);
    // The row inserted last, while it is still empty: leaving the grid
    // drops it again.
    int PendingInsert() const { return FPendingInsert; }
    void CancelPendingInsert();

private:
    void MoveTo(int row);
    void EditCurrent();

    QTableView* FGrid;
    TBBlockSource* FSource;
    QToolButton* FButtons[nbCount] = {};
    int FPendingInsert = -1;
};

// The problems met while the block list was built from the rows ("Row 3:
// ..."), as the text of one message: the first ones, then how many more.
QString BlockProblemsText(const QStringList& problems);
// The message on the lines of an import list that were not inserted
// (1-based numbers, ascending): the first few numbers and the count.
QString RefusedImportLinesText(const std::vector<int>& lines, const QString& fileName);
// The same for lines that hold bytes which are no text of the list's
// encoding (half a UTF-16 character).
QString UndecodableImportLinesText(const std::vector<int>& lines, const QString& fileName);
// The same for lines that hold control characters.
QString ControlCharacterImportLinesText(const std::vector<int>& lines, const QString& fileName);

// Commits the cell editor of the grid, if one is open, to the table.
void CommitGridEdit(QTableView* grid);
// Closes the cell editor of the grid without writing its text.
void RevertGridEdit(QTableView* grid);
