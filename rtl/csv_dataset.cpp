/*
 * Holds a CSV table in memory. ParseCsv splits the text into records, handling a BOM, quoted
 * fields, doubled quotes and line breaks inside quotes. TCsvDataSet::Open decodes the file, and
 * OpenText checks the header row against the required column names. Every row is padded to the
 * header's width, and FWidths keeps each row's original field count. Edits mark FModified; Flush
 * and Close write the text back through WriteFileAtomic only when the table was modified. FRows
 * and FWidths must stay index-aligned, and cell access goes through CheckCell.
 */
#include "rtl/csv_dataset.h"

#include "rtl/file_io.h"
#include "rtl/text_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace rtl {

namespace {

// Compares byte by byte with std::tolower, so multibyte UTF-8 characters match only when their
// bytes are equal.
bool SameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string LineText(int line) { return "line " + std::to_string(line); }

} // namespace

std::vector<TCsvRow> ParseCsv(std::string_view text, char separator, std::vector<int>* recordLines,
                              std::string* lineEnd)
{
    if (lineEnd)
        *lineEnd = "\r\n";
    bool lineEndFound = false;
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::vector<TCsvRow> records;
    if (recordLines)
        recordLines->clear();
    TCsvRow record;
    std::string field;
    int line = 1;
    int recordLine = 1;
    // A record that is only a line break is blank and skipped; a record
    // with a separator or a quoted field is not, even when its fields are empty.
    bool recordHasContent = false;
    size_t i = 0;
    const size_t n = text.size();
    // The last field is always pushed, so "a," gives two fields, the second one empty.
    auto endRecord = [&] {
        if (recordHasContent || !field.empty() || !record.empty()) {
            record.push_back(std::move(field));
            records.push_back(std::move(record));
            if (recordLines)
                recordLines->push_back(recordLine);
        }
        record.clear();
        field.clear();
        recordHasContent = false;
    };
    auto lineBreak = [&] {
        // CRLF, LF or CR.
        if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')
            ++i;
        ++i;
        ++line;
    };
    while (i < n) {
        const char c = text[i];
        // A quote opens a quoted field only at the start of a field, so in ab"c or  "a" (with a
        // leading blank) the quote is plain data.
        if (c == '"' && field.empty()) {
            const int openLine = line;
            recordHasContent = true;
            ++i;
            for (;;) {
                if (i >= n)
                    throw EDatabaseError(LineText(openLine) + ": a quoted field is not closed");
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        field.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                if (text[i] == '\r' || text[i] == '\n') {
                    // Line breaks inside quotes are data; they are kept as LF.
                    field.push_back('\n');
                    lineBreak();
                    continue;
                }
                field.push_back(text[i++]);
            }
            // After a closing quote, the text must end or continue with the separator or a line
            // break.
            if (i < n && text[i] != separator && text[i] != '\r' && text[i] != '\n')
                throw EDatabaseError(LineText(line) + ": a closing quote is followed by \"" +
                                     std::string(1, text[i]) + "\" instead of the separator");
            continue;
        }
        if (c == separator) {
            record.push_back(std::move(field));
            field.clear();
            recordHasContent = true;
            ++i;
        } else if (c == '\r' || c == '\n') {
            endRecord();
            if (lineEnd && !lineEndFound) {
                *lineEnd = c == '\r' && i + 1 < n && text[i + 1] == '\n' ? "\r\n" : std::string(1, c);
                lineEndFound = true;
            }
            lineBreak();
            // Set after the break, so that it names the line on which the next record starts.
            recordLine = line;
        } else {
            field.push_back(c);
            ++i;
        }
    }
    endRecord();
    return records;
}

// Fields containing a quote, CR, LF or the separator are quoted, and their quotes are doubled.
// Empty fields and fields with leading blanks are written bare.
std::string CsvField(std::string_view field, char separator)
{
    const bool quote = field.find_first_of(std::string{'"', '\r', '\n', separator}) != std::string_view::npos;
    if (!quote)
        return std::string(field);
    std::string out = "\"";
    for (char c : field) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string CsvRecord(const TCsvRow& fields, char separator, std::string_view lineEnd)
{
    std::string out;
    for (size_t k = 0; k < fields.size(); ++k) {
        if (k > 0)
            out.push_back(separator);
        out += CsvField(fields[k], separator);
    }
    // A record of one empty field would read back as a blank line.
    if (fields.size() == 1 && fields[0].empty())
        out = "\"\"";
    return out.append(lineEnd);
}

// For a missing file, the table starts with the required columns; since it is not modified, no
// file is created until something is edited. Any other stat failure raises EInOutError.
void TCsvDataSet::Open(const std::vector<std::string>& required)
{
    struct stat st {};
    if (::stat(FFileName.c_str(), &st) != 0) {
        if (errno != ENOENT)
            throw EInOutError("Cannot read the file \"" + FFileName + "\": " + std::strerror(errno));
        // A new table: it holds the required columns and no row yet.
        FColumns = required;
        FRows.clear();
        FWidths.clear();
        FLineEnd = "\r\n";
        FActive = true;
        FModified = false;
        FEncoding = TTextEncoding::Utf8;
        return;
    }
    const TDecodedText text = DecodeText(ReadFileAll(FFileName));
    // Rows are not made of what cannot be read, and a write would keep it.
    RequireDecodable(text, FFileName);
    OpenText(text.Text, required);
    // Must come after OpenText, which resets FEncoding to UTF-8.
    FEncoding = text.Encoding;
}

// Parse errors are raised again with the file name in front. Columns are matched
// case-insensitively, and the missing names are listed together. The members are assigned only
// after every check has passed, so a failure leaves the previous table and FActive untouched. Rows
// longer than the header raise an error; shorter rows are padded with empty strings.
void TCsvDataSet::OpenText(std::string_view text, const std::vector<std::string>& required)
{
    std::vector<int> lines;
    std::vector<TCsvRow> records;
    std::string lineEnd;
    try {
        records = ParseCsv(text, Separator, &lines, &lineEnd);
    } catch (const EDatabaseError& e) {
        throw EDatabaseError(FFileName + ", " + e.what());
    }
    if (records.empty())
        throw EDatabaseError(FFileName + ": the first line naming the columns is missing");
    std::vector<std::string> columns = records.front();
    std::string missing;
    for (const std::string& r : required)
        if (std::none_of(columns.begin(), columns.end(), [&](const std::string& c) { return SameText(c, r); }))
            missing += (missing.empty() ? "" : ", ") + r;
    if (!missing.empty())
        throw EDatabaseError(FFileName + ": the first line does not name the columns " + missing);
    std::vector<TCsvRow> rows;
    std::vector<size_t> widths;
    for (size_t k = 1; k < records.size(); ++k) {
        TCsvRow& r = records[k];
        if (r.size() > columns.size())
            throw EDatabaseError(FFileName + ", " + LineText(lines[k]) + ": " + std::to_string(r.size()) +
                                 " fields where the first line names " + std::to_string(columns.size()));
        widths.push_back(r.size());
        r.resize(columns.size());
        rows.push_back(std::move(r));
    }
    FColumns = std::move(columns);
    FRows = std::move(rows);
    FWidths = std::move(widths);
    FLineEnd = std::move(lineEnd);
    FActive = true;
    FModified = false;
    FEncoding = TTextEncoding::Utf8;
}

void TCsvDataSet::Close()
{
    if (!FActive)
        return;
    // If Flush throws, the function leaves before anything is cleared, so the data stays and the
    // dataset stays active. FLineEnd and FEncoding are kept.
    Flush();
    FColumns.clear();
    FRows.clear();
    FWidths.clear();
    FActive = false;
}

void TCsvDataSet::Flush()
{
    if (!FActive || !FModified)
        return;
    WriteFileAtomic(FFileName, EncodedText());
    // Cleared only after a successful write, so a failed write is tried again on the next Flush.
    FModified = false;
}

// Writes whether or not the table was modified, and leaves FModified as it is.
void TCsvDataSet::ExportToFile(const std::string& fileName) const
{
    RequireActive();
    WriteFileAtomic(fileName, EncodedText());
}

// Every record, the last one included, ends with FLineEnd. Example: in a 4-column table, a row
// read as "a,b" has width 2; after column 3 is set to "x" it is written as "a,b,,x". Cells inside
// the original width that were emptied are still written.
std::string TCsvDataSet::Text() const
{
    std::string out = CsvRecord(FColumns, Separator, FLineEnd);
    TCsvRow fields;
    for (size_t k = 0; k < FRows.size(); ++k) {
        // A short row stays short: spreadsheets and editors leave rows so,
        // and padding every row would change lines nobody edited.
        const TCsvRow& r = FRows[k];
        size_t width = FWidths[k];
        for (size_t c = width; c < r.size(); ++c)
            if (!r[c].empty())
                width = c + 1;
        fields.assign(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(width));
        out += CsvRecord(fields, Separator, FLineEnd);
    }
    return out;
}

std::string TCsvDataSet::EncodedText() const
{
    const std::string text = Text();
    // The encoding is chosen by WritableEncoding from the text and the encoding the file was read
    // in.
    return EncodeText(text, WritableEncoding(text, FEncoding));
}

// With duplicate column names, the first match is returned.
int TCsvDataSet::ColumnIndex(std::string_view name) const
{
    for (size_t k = 0; k < FColumns.size(); ++k)
        if (SameText(FColumns[k], name))
            return static_cast<int>(k);
    return -1;
}

void TCsvDataSet::RequireActive() const
{
    if (!FActive)
        throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

void TCsvDataSet::CheckRow(int row) const
{
    RequireActive();
    if (row < 0 || row >= RecordCount())
        throw EDatabaseError("Row index out of range");
}

void TCsvDataSet::CheckCell(int row, int column) const
{
    CheckRow(row);
    if (column < 0 || column >= static_cast<int>(FColumns.size()))
        throw EDatabaseError("Column index out of range");
}

const std::string& TCsvDataSet::Field(int row, int column) const
{
    CheckCell(row, column);
    return FRows[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

void TCsvDataSet::SetField(int row, int column, std::string value)
{
    CheckCell(row, column);
    std::string& cell = FRows[static_cast<size_t>(row)][static_cast<size_t>(column)];
    // Writing back an unchanged value does not mark the table modified, so Flush does not rewrite
    // the file for it.
    if (cell == value)
        return;
    cell = std::move(value);
    FModified = true;
}

int TCsvDataSet::InsertRecord(int row)
{
    RequireActive();
    // `row` equal to RecordCount() appends the record. The new row gets full width, so all of its
    // columns are written.
    if (row < 0 || row > RecordCount())
        throw EDatabaseError("Row index out of range");
    FRows.insert(FRows.begin() + row, TCsvRow(FColumns.size()));
    FWidths.insert(FWidths.begin() + row, FColumns.size());
    FModified = true;
    return row;
}

void TCsvDataSet::DeleteRecord(int row)
{
    CheckRow(row);
    FRows.erase(FRows.begin() + row);
    // Erased together with the row so that FWidths stays aligned with FRows.
    FWidths.erase(FWidths.begin() + row);
    FModified = true;
}

} // namespace rtl
