#pragma once
// INI files as the Windows private-profile functions read and write them, so
// that constraint files pass between this program and Windows machines:
// section and key names match without regard to case, a value is the text
// after the first "=" with blanks trimmed (and one pair of enclosing quotes
// removed), CR LF, LF and CR line ends read alike, UTF-16 files (as Windows
// writes "Unicode" INI files) read as the text they are, and a write changes
// only its own line, so other sections, keys and comments of the file stay.
//
// The file is read whole when the object is made and written whole by
// UpdateFile, through a temporary file, so a failed save leaves the old file
// as it was.

#include "rtl/text_file.h"

#include <string>
#include <string_view>
#include <vector>

namespace rtl {

class TIniFile {
public:
    // Reads the file; a missing file (or no name) is an empty one. Raises
    // EInOutError when the file exists but cannot be read, is a folder, is
    // far too large for an INI file, or holds bytes that are no text of its
    // encoding (the message names the line).
    explicit TIniFile(std::string fileName);

    const std::string& FileName() const { return FFileName; }

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;

    // The first key of that name in the first section of that name.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    // Decimal, or hexadecimal with "0x" or "$"; anything else gives def.
    int ReadInteger(std::string_view section, std::string_view key, int def) const;
    // An integer other than 0 is true; text that is no integer gives def.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    // A number with "." as its decimal point; anything else gives def.
    double ReadFloat(std::string_view section, std::string_view key, double def) const;

    // Replaces the key's line, or adds it after the last entry of its section,
    // or adds the section at the end of the file.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    // Shortest text that reads back as the same double, "." as decimal point.
    void WriteFloat(std::string_view section, std::string_view key, double value);

    // Writes the file whole; raises EInOutError and leaves the file untouched
    // when that fails. A file keeps its encoding and its line ends (those of
    // its first line); new files get CR LF, as the Windows functions write.
    void UpdateFile() const;
    // The text UpdateFile writes.
    std::string Text() const;

private:
    // Line index of the section header, -1 when absent.
    int FindSection(std::string_view section) const;
    // Line index of the key inside the section that starts at line `header`.
    int FindKey(int header, std::string_view key) const;

    std::string FFileName;
    std::vector<std::string> FLines; // UTF-8
    std::string FLineEnd = "\r\n";
    TTextEncoding FEncoding = TTextEncoding::Utf8;
};

} // namespace rtl
