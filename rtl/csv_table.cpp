/*
 * Loads a semicolon-separated table into memory and serves it read-only through a cursor. Open
 * reads the file and passes the text to OpenText. OpenText splits it into lines, checks the header
 * against the expected columns, pads each data row to the header's width and records the file line
 * of every row. First, Next, MoveTo and Locate move the current row that FieldByName reads, while
 * Field reads any cell directly. OpenText and Close reset the per-column lookup maps along with
 * the rows, so the maps always match the loaded data.
 */
#include "rtl/csv_table.h"

#include "rtl/file_io.h"
#include "rtl/text_file.h"

#include <algorithm>
#include <cctype>

namespace rtl {

namespace {

// Compares byte by byte after std::tolower, so only single-byte letters fold; multibyte UTF-8
// letters must match exactly.
bool SameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Splits one line at ";" outside double quotes; "" inside quotes is a quote.
std::vector<std::string> SplitLine(std::string_view line)
{
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    // A quote opens a quoted field only at the field's start. So "x;y";z gives the fields x;y and
    // z, while in a"b the quote stays as a character. Text after a closing quote is appended to
    // the same field.
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    cur.push_back('"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cur.push_back(c);
            }
        } else if (c == '"' && cur.empty()) {
            quoted = true;
        } else if (c == ';') {
            out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    // The last field is pushed after the loop, so a trailing ; yields one more empty field.
    out.push_back(std::move(cur));
    return out;
}

} // namespace

void TCsvTable::Open(const std::string& fileName, const std::vector<std::string>& columns)
{
    std::string text;
    try {
        // Read failures become EDatabaseError, so callers of Open catch a single exception type.
        text = ReadFileAll(fileName);
    } catch (const EInOutError& e) {
        throw EDatabaseError(e.what());
    }
    OpenText(text, columns, fileName);
}

void TCsvTable::OpenText(std::string_view text, const std::vector<std::string>& columns,
                         const std::string& fileName)
{
    // Closing first means any exception below leaves the table closed, because active_ is set only
    // at the very end.
    Close();
    fileName_ = fileName;
    // Editors on Windows often put a byte-order mark before the header.
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (text.substr(0, bom.size()) == bom)
        text.remove_prefix(bom.size());
    std::vector<std::vector<std::string>> rows;
    std::vector<int> lines;
    bool header = true;
    size_t lineNo = 0;
    size_t pos = 0;
    // Lines end at CR, LF or CRLF, and a quoted field cannot span lines because lines are cut
    // before fields are split. The <= lets a final line without a line end be read; text that ends
    // in a line end yields a last empty line, which stops the loop.
    while (pos <= text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (end < text.size() && text[end] == '\r' && pos < text.size() && text[pos] == '\n')
            ++pos;
        // Blank lines still count, so lineNo matches the line number an editor shows.
        ++lineNo;
        if (line.find_first_not_of(" \t") == std::string_view::npos) {
            if (end >= text.size())
                break;
            continue;
        }
        auto fields = SplitLine(line);
        if (header) {
            // The header must start with the expected columns in order, and extra header cells
            // must be empty. For example, Name;Code; passes against {Name, Code}.
            bool ok = fields.size() >= columns.size();
            for (size_t i = 0; ok && i < columns.size(); ++i)
                ok = SameText(fields[i], columns[i]);
            for (size_t i = columns.size(); ok && i < fields.size(); ++i)
                ok = fields[i].empty();
            if (!ok) {
                std::string want;
                for (const auto& c : columns)
                    want += (want.empty() ? "" : ";") + c;
                throw EDatabaseError(fileName + ": the header row does not name the columns " + want);
            }
            header = false;
        } else {
            // Trailing empty fields beyond the header are dropped first, so a;b;; passes in a
            // two-column table and only non-empty surplus fields are refused.
            while (fields.size() > columns.size() && fields.back().empty())
                fields.pop_back();
            if (fields.size() > columns.size())
                throw EDatabaseError(fileName + ": line " + std::to_string(lineNo) +
                                     " has more fields than the header");
            // Padding keeps every row exactly as wide as columns_, which Locate and Field index
            // into.
            fields.resize(columns.size());
            for (size_t i = 0; i < fields.size(); ++i)
                if (fields[i].size() > MaxFieldLength)
                    throw EDatabaseError(fileName + ": line " + std::to_string(lineNo) + ", field " +
                                         columns[i] + " is longer than 80 characters");
            rows.push_back(std::move(fields));
            lines.push_back(static_cast<int>(lineNo));
        }
        if (end >= text.size())
            break;
    }
    // A header still pending means no non-blank line was found, as happens for empty text.
    if (header)
        throw EDatabaseError(fileName + ": the header row is missing");
    columns_ = columns;
    rows_ = std::move(rows);
    lines_ = std::move(lines);
    index_.assign(columns_.size(), {});
    indexed_.assign(columns_.size(), false);
    active_ = true;
    First();
}

void TCsvTable::Close()
{
    rows_.clear();
    lines_.clear();
    columns_.clear();
    index_.clear();
    indexed_.clear();
    active_ = false;
    cur_ = -1;
    eof_ = true;
}

void TCsvTable::RequireActive() const
{
    if (!active_)
        throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

void TCsvTable::First()
{
    RequireActive();
    // An empty table has no current row: cur_ is -1 and Eof is already true.
    cur_ = rows_.empty() ? -1 : 0;
    eof_ = rows_.empty();
}

void TCsvTable::Next()
{
    RequireActive();
    // On the last row the cursor stays put and only eof_ is set, so FieldByName after a Next loop
    // still reads the last row.
    if (cur_ + 1 < static_cast<int>(rows_.size()))
        ++cur_;
    else
        eof_ = true;
}

void TCsvTable::MoveTo(int row)
{
    RequireActive();
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        throw EDatabaseError("Row index out of range");
    cur_ = row;
    eof_ = false;
}

int TCsvTable::LineOf(int row) const
{
    return row >= 0 && row < static_cast<int>(lines_.size()) ? lines_[static_cast<size_t>(row)] : 0;
}

int TCsvTable::ColumnIndex(std::string_view column) const
{
    for (size_t i = 0; i < columns_.size(); ++i)
        if (SameText(columns_[i], column))
            return static_cast<int>(i);
    return -1;
}

int TCsvTable::RequireColumn(std::string_view column) const
{
    RequireActive();
    int c = ColumnIndex(column);
    if (c < 0)
        throw EDatabaseError(fileName_ + ": Field '" + std::string(column) + "' not found");
    return c;
}

bool TCsvTable::Locate(std::string_view column, std::string_view value)
{
    int c = RequireColumn(column);
    auto& idx = index_[static_cast<size_t>(c)];
    if (!indexed_[static_cast<size_t>(c)]) {
        // Rows are walked from last to first, so each value's entry ends up holding its lowest
        // row, which is the first match in file order. For example, the values A, B, A map A to
        // row 0.
        for (int r = static_cast<int>(rows_.size()) - 1; r >= 0; --r)
            idx[rows_[static_cast<size_t>(r)][static_cast<size_t>(c)]] = r;
        indexed_[static_cast<size_t>(c)] = true;
    }
    auto it = idx.find(value);
    if (it == idx.end())
        return false;
    cur_ = it->second;
    eof_ = false;
    return true;
}

const std::string& TCsvTable::FieldByName(std::string_view column) const
{
    int c = RequireColumn(column);
    if (cur_ < 0)
        throw EDatabaseError(fileName_ + ": no current row");
    return rows_[static_cast<size_t>(cur_)][static_cast<size_t>(c)];
}

const std::string& TCsvTable::Field(int row, int column) const
{
    RequireActive();
    return rows_.at(static_cast<size_t>(row)).at(static_cast<size_t>(column));
}

} // namespace rtl
