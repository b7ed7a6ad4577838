#pragma once
// A read-only ";"-separated table with a header row: the stand-in for the
// CSV dataset component of the original platform. Rows are text, in file
// order; a current row moves with First/Next/Locate; fields are found by
// column name without regard to case.

#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rtl {

class EDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TCsvTable {
public:
    static constexpr size_t MaxFieldLength = 80;

    // Reads the file. The header row must name `columns` in this order
    // (compared without regard to case); a UTF-8 byte-order mark before it
    // is skipped. Raises EDatabaseError on failure.
    void Open(const std::string& fileName, const std::vector<std::string>& columns);
    // Same, from text already in memory (fileName only names it in errors).
    void OpenText(std::string_view text, const std::vector<std::string>& columns,
                  const std::string& fileName = "");
    void Close();
    bool Active() const { return active_; }

    int RecordCount() const { return static_cast<int>(rows_.size()); }
    int RecNo() const { return cur_; } // 0-based; -1 when the table is empty
    // The line of the file (1 = the header) that holds a row, for messages.
    int LineOf(int row) const;
    void First();
    void Next();
    bool Eof() const { return eof_; }
    void MoveTo(int row);

    // First row in file order whose field equals value exactly
    // (case-sensitive). Not found: false, the current row stays.
    bool Locate(std::string_view column, std::string_view value);

    const std::string& FieldByName(std::string_view column) const;
    int ColumnIndex(std::string_view column) const; // -1 when missing
    const std::string& Field(int row, int column) const;

private:
    void RequireActive() const;
    int RequireColumn(std::string_view column) const;

    std::string fileName_;
    std::vector<std::string> columns_;
    std::vector<std::vector<std::string>> rows_;
    std::vector<int> lines_;
    // Lazily built first-match indexes, one per column.
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    mutable std::vector<std::unordered_map<std::string, int, Hash, std::equal_to<>>> index_;
    mutable std::vector<bool> indexed_;
    int cur_ = -1;
    bool eof_ = true;
    bool active_ = false;
};

} // namespace rtl
