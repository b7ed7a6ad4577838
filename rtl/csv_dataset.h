#pragma once
// A writable CSV table in a file: the stand-in for the CSV dataset component
// of the original platform, as the building-block tables use it. The first
// line names the columns; the rows are text, kept in memory while the table
// is open and written back to the file when it is closed with changes.
//
// The text follows RFC 4180: fields are separated by the separator (a comma
// by default) and a field that holds the separator, a double quote, CR or LF
// is enclosed in double quotes, with every quote inside doubled. CRLF, LF
// and CR are read; a table is written with the line end of its first line
// (CRLF for new tables), and a row shorter than the header is written as
// short as it came unless a field beyond its end was filled. A file is read
// in UTF-8, UTF-16 or the Windows code page (rtl/text_file.h) and written
// back in the encoding it came in (UTF-8 for new files, and for rows that
// encoding cannot hold).
//
// Example: the row  Glycine, "Gly";C2H3NO  with the separator "," is written
//   "Glycine, ""Gly""",C2H3NO
// and reads back as the same two fields.

#include "rtl/csv_table.h"
#include "rtl/text_file.h"

#include <string>
#include <string_view>
#include <vector>

namespace rtl {

using TCsvRow = std::vector<std::string>;

// Splits RFC 4180 text into records. Blank lines are skipped and a UTF-8
// byte order mark at the start is dropped. A quoted field that is never
// closed, or a closing quote followed by anything but the separator or a
// line end, raises EDatabaseError naming the line (1-based) where it is.
// `recordLines`, when given, receives the line on which each record starts;
// `lineEnd` the first line end between records (CRLF when there is none).
std::vector<TCsvRow> ParseCsv(std::string_view text, char separator = ',',
                              std::vector<int>* recordLines = nullptr, std::string* lineEnd = nullptr);
// One field, quoted when it must be.
std::string CsvField(std::string_view field, char separator = ',');
// One record with its line end.
std::string CsvRecord(const TCsvRow& fields, char separator = ',', std::string_view lineEnd = "\r\n");

class TCsvDataSet {
public:
    char Separator = ',';

    void SetFileName(const std::string& fileName) { FFileName = fileName; }
    const std::string& FileName() const { return FFileName; }

    // Reads the file into memory. A file that does not exist yet opens as an
    // empty table with the `required` columns; it is written once a row is
    // added. The header must name every required column (without regard to
    // case, in any order; further columns are kept). A row with more fields
    // than the header is refused with its line number, a shorter one is
    // padded with empty fields. Raises EDatabaseError (bad content) or
    // EInOutError (unreadable file, or bytes that are no text of its
    // encoding, named by line); the table then stays closed.
    void Open(const std::vector<std::string>& required);
    // Opens on text in memory; the file name is kept for the next write.
    void OpenText(std::string_view text, const std::vector<std::string>& required);
    // Writes pending changes (Flush), then empties the table. When the write
    // fails the table stays open with its rows and the error is raised.
    void Close();
    // Writes the rows to the file when they were changed since the last
    // read or write.
    void Flush();
    // Writes the header and the rows to another file, whatever the changes;
    // the table keeps its own file and its changed state.
    void ExportToFile(const std::string& fileName) const;
    // The file's text: header and rows, in UTF-8, with the table's line ends.
    std::string Text() const;
    // The encoding the table is written in.
    TTextEncoding Encoding() const { return FEncoding; }

    bool Active() const { return FActive; }
    bool Modified() const { return FModified; }

    const std::vector<std::string>& Columns() const { return FColumns; }
    int ColumnIndex(std::string_view name) const; // -1 when missing
    int RecordCount() const { return static_cast<int>(FRows.size()); }
    const std::string& Field(int row, int column) const;
    void SetField(int row, int column, std::string value);
    // Inserts an empty row before `row` (RecordCount() appends); returns its index.
    int InsertRecord(int row);
    void DeleteRecord(int row);

private:
    std::string EncodedText() const;
    void RequireActive() const;
    void CheckRow(int row) const;
    void CheckCell(int row, int column) const;

    std::string FFileName;
    std::vector<std::string> FColumns;
    std::vector<TCsvRow> FRows;   // every row as wide as the header
    std::vector<size_t> FWidths;   // fields of each row as the file held it
    std::string FLineEnd = "\r\n";
    bool FActive = false;
    bool FModified = false;
    TTextEncoding FEncoding = TTextEncoding::Utf8;
};

} // namespace rtl
