/*
 * Shows a building-block CSV table (rtl::TCsvDataSet) in a grid model and drives it from a row of
 * navigator buttons, plus the message texts about rows and import lines that could not be used.
 * The model maps each grid column to the file's column by name, and every change goes through
 * SetField, InsertRow or DeleteRow so that views get the matching Qt notifications. The navigator
 * commits or reverts any open cell editor before it moves, inserts, deletes or reloads. It
 * remembers the row it inserted last in FPendingInsert until that row is posted, deleted,
 * cancelled or the model is reset.
 */
#include "composition_search/building_blocks.h"

#include "platform/message_box.h"
#include "platform/registry.h"
#include "rtl/program_folder.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QTableView>
#include <QToolButton>

// The order of the names matches TBBlockColumn, so a column enum cast to an index picks its name;
// the vector is built once, on the first call.
const std::vector<std::string>& BBlockColumns()
{
    static const std::vector<std::string> columns{"NAME", "ABBREV", "FORMULA", "MIN", "MAX"};
    return columns;
}

QString UserBlocksFile()
{
    // The folder of the settings file, so the user's table sits beside the settings.
    const QString settings = TRegistry().FileName();
    return QFileInfo(settings).absolutePath() + "/default.bbl";
}

// No separator is inserted between the program folder text and the file name.
QString ShippedBlocksFile() { return QString::fromStdString(rtl::ProgramFolder()) + "default.bbl"; }

// ------------------------------------------------------------- messages

namespace {

// Problems and line numbers a message names before it only counts the rest.
constexpr int kProblemsNamed = 10;
// Of type size_t because it is compared with std::vector::size().
constexpr std::size_t kLinesNamed = 5;
// A problem is a line of the message, however long the cell it quotes.
constexpr int kProblemChars = 200;

} // namespace

// Starts with the header line, then gives at most kProblemsNamed problems, one per line, each cut
// to kProblemChars characters plus "...". For example, 13 problems give 10 lines followed by "...
// and 3 more.".
QString BlockProblemsText(const QStringList& problems)
{
    QString text = QStringLiteral("Some rows of the building-block table cannot be read as they stand; each is used "
                                  "with what could be read of it.\n");
    for (int i = 0; i < problems.size() && i < kProblemsNamed; ++i)
        text += QLatin1Char('\n') +
                (problems[i].size() > kProblemChars ? problems[i].left(kProblemChars) + "..." : problems[i]);
    if (problems.size() > kProblemsNamed)
        text += QStringLiteral("\n... and %1 more.").arg(problems.size() - kProblemsNamed);
    return text;
}

namespace {

// "Line 2 of ...", "Lines 2, 5 of ...", "1000 lines of ... (lines 2, 4, ...)",
// then why they were not inserted.
QString LinesNotInsertedText(const std::vector<int>& lines, const QString& fileName, const QString& whyOne,
                             const QString& whyMany)
{
    // Collects at most kLinesNamed numbers; a longer list shows only these, followed by "...".
    QStringList numbers;
    for (std::size_t i = 0; i < lines.size() && i < kLinesNamed; ++i)
        numbers << QString::number(lines[i]);
    const QString file = "\"" + fileName + "\"";
    if (lines.size() == 1)
        return "Line " + numbers.join(", ") + " of " + file + whyOne;
    if (lines.size() <= kLinesNamed)
        return "Lines " + numbers.join(", ") + " of " + file + whyMany;
    return QStringLiteral("%1 lines of %2 (lines %3, ...)").arg(lines.size()).arg(file, numbers.join(", ")) + whyMany;
}

} // namespace

QString RefusedImportLinesText(const std::vector<int>& lines, const QString& fileName)
{
    // The same reason serves one line or many, so both wordings get the same text.
    const QString why =
        QStringLiteral(" not inserted: a line holds name;abbreviation;formula, with no further \";\".");
    return LinesNotInsertedText(lines, fileName, why, why);
}

QString UndecodableImportLinesText(const std::vector<int>& lines, const QString& fileName)
{
    const QString what =
        QStringLiteral(" bytes that are no UTF-16 text (half a character: the file is cut short or damaged).");
    // Only the verb differs: "it holds" for one line, "they hold" for several.
    return LinesNotInsertedText(lines, fileName, " not inserted: it holds" + what, " not inserted: they hold" + what);
}

QString ControlCharacterImportLinesText(const std::vector<int>& lines, const QString& fileName)
{
    const QString what = QStringLiteral(" control characters (such as a zero byte), which are no text.");
    return LinesNotInsertedText(lines, fileName, " not inserted: it holds" + what, " not inserted: they hold" + what);
}

// ---------------------------------------------------------------- the model

TBBlockSource::TBBlockSource(rtl::TCsvDataSet& table, QObject* parent)
    : QAbstractTableModel(parent)
    , FTable(table)
{
}

int TBBlockSource::TableColumn(TBBlockColumn column) const
{
    // Looks the column up by name in the file, which is why the file may keep its columns in any
    // order.
    return FTable.ColumnIndex(BBlockColumns()[static_cast<size_t>(column)]);
}

int TBBlockSource::rowCount(const QModelIndex& parent) const
{
    // A flat table: a valid parent has no children, and a closed table shows no rows.
    return parent.isValid() || !FTable.Active() ? 0 : FTable.RecordCount();
}

int TBBlockSource::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : bcCount; }

QString TBBlockSource::Field(int row, TBBlockColumn column) const
{
    return QString::fromStdString(FTable.Field(row, TableColumn(column)));
}

void TBBlockSource::SetField(int row, TBBlockColumn column, const QString& text)
{
    // Writes to the dataset first, then tells the views that this single cell changed so they
    // repaint it.
    FTable.SetField(row, TableColumn(column), text.toStdString());
    const QModelIndex i = index(row, column);
    emit dataChanged(i, i);
}

QVariant TBBlockSource::data(const QModelIndex& index, int role) const
{
    // The edit role returns the same text as the display role, so an editor opens with the stored
    // text. Rows past rowCount, which is zero while the table is closed, give an empty variant.
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return Field(index.row(), static_cast<TBBlockColumn>(index.column()));
}

bool TBBlockSource::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Only edits from a cell editor (EditRole) are written; other roles leave the table unchanged.
    if (!index.isValid() || role != Qt::EditRole || index.row() >= rowCount())
        return false;
    SetField(index.row(), static_cast<TBBlockColumn>(index.column()), value.toString());
    return true;
}

QVariant TBBlockSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // Row headers are 1-based row numbers.
    if (orientation == Qt::Vertical)
        return section + 1;
    static const char* const titles[bcCount] = {"Name", "Abbreviation", "Formula", "Min", "Max"};
    return section >= 0 && section < bcCount ? QString(titles[section]) : QVariant();
}

Qt::ItemFlags TBBlockSource::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Every valid cell can be edited, with no read-only columns.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

int TBBlockSource::InsertRow(int row)
{
    // The row is clamped into 0..rowCount. For example, -1 becomes 0, and 100 on a 5-row table
    // becomes 5, which appends. The caller gets the row actually used.
    row = std::clamp(row, 0, rowCount());
    // The begin/end pair around the dataset change lets views shift their indexes and selection.
    beginInsertRows(QModelIndex(), row, row);
    FTable.InsertRecord(row);
    endInsertRows();
    return row;
}

void TBBlockSource::DeleteRow(int row)
{
    // As with InsertRow, the dataset change sits between the begin and end notifications.
    beginRemoveRows(QModelIndex(), row, row);
    FTable.DeleteRecord(row);
    endRemoveRows();
}

bool TBBlockSource::RowIsEmpty(int row) const
{
    // Whitespace-only cells count as empty; only the five shown columns are tested, not extra
    // columns of the file.
    for (int c = 0; c < bcCount; ++c)
        if (!Field(row, static_cast<TBBlockColumn>(c)).trimmed().isEmpty())
            return false;
    return true;
}

void TBBlockSource::Reload()
{
    // An empty reset makes every view re-read all rows. It also emits modelReset, which clears the
    // navigator's pending insert.
    beginResetModel();
    endResetModel();
}

// ---------------------------------------------------------- cell editors

void CommitGridEdit(QTableView* grid)
{
    // No open editor means nothing to commit, and the function returns at once.
    QWidget* editor = grid->indexWidget(grid->currentIndex());
    if (!editor)
        return;
    // Both are protected slots of the view; the view writes the editor's
    // text through the delegate, as when the user presses Enter.
    QMetaObject::invokeMethod(grid, "commitData", Q_ARG(QWidget*, editor));
    // Called after commitData so the text is already in the model when the editor goes away.
    QMetaObject::invokeMethod(grid, "closeEditor", Q_ARG(QWidget*, editor),
                              Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
}

void RevertGridEdit(QTableView* grid)
{
    QWidget* editor = grid->indexWidget(grid->currentIndex());
    if (!editor)
        return;
    // RevertModelCache closes the editor without committing, so the cell keeps its stored text.
    QMetaObject::invokeMethod(grid, "closeEditor", Q_ARG(QWidget*, editor),
                              Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::RevertModelCache));
}

// ---------------------------------------------------------- the navigator

TDBNavigator::TDBNavigator(QTableView* grid, TBBlockSource* source, QWidget* parent)
    : QWidget(parent)
    , FGrid(grid)
    , FSource(source)
{
    // The button caption glyph and its tooltip.
    struct TSpec {
        const char* glyph;
        const char* hint;
    };
    // Indexed by TButton, so the entries must stay in the enum's order.
    static const TSpec specs[nbCount] = {
        {"|\u25C0", "First Dataset"}, {"\u25C0", "Previous Dataset"}, {"\u25B6", "Next Dataset"},
        {"\u25B6|", "Last Dataset"},  {"+", "Insert Dataset"},         {"\u2212", "Delete Dataset"},
        {"\u25B2", "Edit Dataset"},  {"\u2713", "Post Dataset"},      {"\u2717", "Abort Edit"},
        {"\u21BB", "Update Dataset"},
    };
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int b = 0; b < nbCount; ++b) {
        auto* button = new QToolButton(this);
        button->setText(QString::fromUtf8(specs[b].glyph));
        button->setToolTip(specs[b].hint);
        button->setAutoRaise(false);
        button->setMinimumWidth(26);
        // Each button captures its own index and passes it to Click as the matching TButton.
        connect(button, &QToolButton::clicked, this, [this, b] { Click(static_cast<TButton>(b)); });
        layout->addWidget(button);
        FButtons[b] = button;
    }
    layout->addStretch(1);
    // After a reset the remembered row number may point at a different row or none, so it is
    // forgotten.
    connect(source, &QAbstractItemModel::modelReset, this, [this] { FPendingInsert = -1; });
}

// Does nothing on an empty table. Any open edit is committed first so typed text is kept. The row
// is clamped into the table, and the column stays the current one (0 when no cell is current).
void TDBNavigator::MoveTo(int row)
{
    const int rows = FSource->rowCount();
    if (rows == 0)
        return;
    CommitGridEdit(FGrid);
    row = std::clamp(row, 0, rows - 1);
    const int column = std::max(FGrid->currentIndex().column(), 0);
    FGrid->setCurrentIndex(FSource->index(row, column));
}

void TDBNavigator::EditCurrent()
{
    // Moving to a cell may have opened its editor already.
    if (!FGrid->indexWidget(FGrid->currentIndex()))
        FGrid->edit(FGrid->currentIndex());
}

void TDBNavigator::CancelPendingInsert()
{
    // The field is cleared before the test, so the row is dropped at most once, and a row the user
    // has filled is kept.
    const int row = FPendingInsert;
    FPendingInsert = -1;
    if (row >= 0 && row < FSource->rowCount() && FSource->RowIsEmpty(row))
        FSource->DeleteRow(row);
}

void TDBNavigator::Click(TButton b)
{
    // -1 when no cell is current. Prior then moves to -2 and Next to 0, and both are clamped by
    // MoveTo to the first row.
    const int current = FGrid->currentIndex().isValid() ? FGrid->currentIndex().row() : -1;
    switch (b) {
    case nbFirst:
        MoveTo(0);
        break;
    case nbPrior:
        MoveTo(current - 1);
        break;
    case nbNext:
        MoveTo(current + 1);
        break;
    case nbLast:
        MoveTo(FSource->rowCount() - 1);
        break;
    case nbInsert: {
        CommitGridEdit(FGrid);
        // Inserts before the current row, or appends when there is none. The new row gets the Name
        // column's editor.
        const int row = FSource->InsertRow(current < 0 ? FSource->rowCount() : current);
        FPendingInsert = row;
        FGrid->setCurrentIndex(FSource->index(row, bcName));
        EditCurrent();
        break;
    }
    case nbDelete:
        if (current < 0)
            break;
        // The editor is closed before the confirmation so that no edit of the row survives its
        // deletion.
        RevertGridEdit(FGrid);
        if (MessageDlg("Delete record?", "Confirm", QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel,
                       this) != QMessageBox::Ok)
            break;
        // Whichever row is deleted, the remembered insert is forgotten, because the row numbers
        // after it shift.
        FPendingInsert = -1;
        FSource->DeleteRow(current);
        break;
    case nbEdit:
        if (current >= 0)
            EditCurrent();
        break;
    case nbPost:
        // Posting keeps the inserted row even if it is still empty.
        CommitGridEdit(FGrid);
        FPendingInsert = -1;
        break;
    case nbCancel:
        // The editor is reverted first, so RowIsEmpty tests the stored text rather than the text
        // being typed.
        RevertGridEdit(FGrid);
        CancelPendingInsert();
        break;
    case nbRefresh:
        // The edit is committed before the reset, because a reset would discard an open editor's
        // text.
        CommitGridEdit(FGrid);
        FSource->Reload();
        break;
    case nbCount:
        break;
    }
}
