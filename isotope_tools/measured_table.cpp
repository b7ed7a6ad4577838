/*
 * Keeps the measured list as a Qt table model over a vector of rows plus an open flag. Each change
 * to the vector sits between the matching begin/end notice (reset, insert or remove) or is
 * followed by dataChanged, so any attached view updates. Append, InsertRow and ReplaceRows open
 * the table, while Close empties it and asks for its storage back. Typed cells pass CellRefusal
 * before they are parsed, so setData stores only numbers of 0 or more, or 0 for an emptied cell.
 */
#include "isotope_tools/measured_table.h"

#include "rtl/convert.h"

#include <algorithm>

TMeasuredTable::TMeasuredTable(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void TMeasuredTable::Open() { FActive = true; }

void TMeasuredTable::Close()
{
    beginResetModel();
    FRows.clear();
    FRows.shrink_to_fit();
    FActive = false;
    endResetModel();
}

void TMeasuredTable::Append(const TMeasuredRow& row) { InsertRow(RecordCount(), row); }

void TMeasuredTable::InsertRow(int at, const TMeasuredRow& row)
{
    Open();
    // An index past either end goes to that end: with 3 rows, 7 inserts at 3 (an append) and -2
    // inserts at 0.
    at = std::clamp(at, 0, RecordCount());
    beginInsertRows(QModelIndex(), at, at);
    FRows.insert(FRows.begin() + at, row);
    endInsertRows();
}

void TMeasuredTable::SetRow(int i, const TMeasuredRow& row)
{
    // at() throws on a bad index before any signal is sent; the notice covers both columns of the
    // row.
    FRows.at(static_cast<size_t>(i)) = row;
    emit dataChanged(index(i, 0), index(i, 1));
}

void TMeasuredTable::ReplaceRows(std::vector<TMeasuredRow> rows)
{
    beginResetModel();
    FRows = std::move(rows);
    FActive = true;
    endResetModel();
}

void TMeasuredTable::DeleteRows(std::vector<int> rows)
{
    // Sorting and dropping repeats turns {4, 1, 4} into {1, 4}, so row 4 goes before row 1 and no
    // row is deleted twice.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // From the end, so that the indexes still to delete stay valid.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        // Indexes outside the table are skipped without error.
        if (*it < 0 || *it >= RecordCount())
            continue;
        beginRemoveRows(QModelIndex(), *it, *it);
        FRows.erase(FRows.begin() + *it);
        endRemoveRows();
    }
}

// A first pass only counts the matches, so a call that matches nothing returns 0 without resetting
// the model; the second pass calls drop again on each row, so drop must give the same answer for a
// row both times.
int TMeasuredTable::RemoveRowsIf(const std::function<bool(const TMeasuredRow&)>& drop)
{
    std::vector<int> doomed;
    for (int i = 0; i < RecordCount(); ++i)
        if (drop(FRows[static_cast<size_t>(i)]))
            doomed.push_back(i);
    if (doomed.empty())
        return 0;
    beginResetModel();
    std::vector<TMeasuredRow> kept;
    kept.reserve(FRows.size() - doomed.size());
    for (const TMeasuredRow& r : FRows)
        if (!drop(r))
            kept.push_back(r);
    FRows = std::move(kept);
    endResetModel();
    return static_cast<int>(doomed.size());
}

// Rows have no children: a valid parent gives 0 rows and 0 columns.
int TMeasuredTable::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : RecordCount(); }

int TMeasuredTable::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant TMeasuredTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= RecordCount() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const TMeasuredRow& r = FRows[static_cast<size_t>(index.row())];
    // Any column other than fdMass shows the intensity.
    const double v = index.column() == fdMass ? r.Mass : r.Intensity;
    return QString::fromStdString(rtl::FloatToStrGeneral(v, 15));
}

bool TMeasuredTable::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= RecordCount() || role != Qt::EditRole)
        return false;
    // A refused text leaves the cell as it was and reports failure to the view.
    if (!CellRefusal(value.toString()).isEmpty())
        return false;
    const std::string text = rtl::Trim(value.toString().toStdString());
    // An emptied cell holds no value, which reads as 0.
    const double v = text.empty() ? 0 : static_cast<double>(rtl::TextToFloat(text, rtl::DecimalSeparator()));
    TMeasuredRow& r = FRows[static_cast<size_t>(index.row())];
    (index.column() == fdMass ? r.Mass : r.Intensity) = v;
    emit dataChanged(index, index);
    return true;
}

QString TMeasuredTable::CellRefusal(const QString& typed)
{
    const std::string text = rtl::Trim(typed.toStdString());
    if (text.empty())
        return {};
    double v = 0;
    try {
        // The text is read with the locale's decimal separator; for example "abc" gets the
        // not-a-number message and "-1" the negative one.
        v = static_cast<double>(rtl::TextToFloat(text, rtl::DecimalSeparator()));
    } catch (const rtl::EConvertError&) {
        return "'" + typed + "' is not a valid floating point value";
    }
    if (v < 0)
        return "'" + typed + "' is negative: a measured isotope list holds only masses and intensities of 0 or more.";
    return {};
}

Qt::ItemFlags TMeasuredTable::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

QVariant TMeasuredTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < 2 ? QVariant(FieldName(section)) : QVariant();
    // Row headers count from 1, so row 0 is headed 1.
    return section + 1;
}
