/*
 * Keeps a settings file as its list of text lines and edits it in place. The constructor decodes
 * the file, remembers its encoding and line end, and splits it into lines. Reads find a section
 * header and then a key within it, both without regard to case, and parse the value. Writes
 * replace or insert whole lines. Text rebuilds the file from the lines and UpdateFile writes it
 * atomically, so lines never edited keep their exact text.
 */
#include "rtl/ini_file.h"

#include "rtl/file_io.h"

#include "rtl/text_file.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>

#include <sys/stat.h>

namespace rtl {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The name of a "[name]" line; false for other lines.
bool SectionName(std::string_view line, std::string_view& name)
{
    // A line starting with [ counts as a header even without ], and its name is then the rest of
    // the line. For example, [ Main ] gives Main.
    line = TrimBlanks(line);
    if (line.empty() || line.front() != '[')
        return false;
    const size_t close = line.find(']');
    name = TrimBlanks(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    return true;
}

// Key and raw value of a "key=value" line; false for other lines.
bool KeyValue(std::string_view line, std::string_view& key, std::string_view& value)
{
    // The key ends at the first =, so a value may contain = itself. One pair of matching quotes
    // around the trimmed value is removed, e.g. name = "a b" gives a b.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return false;
    key = TrimBlanks(line.substr(0, eq));
    value = TrimBlanks(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return true;
}

bool ParseInteger(std::string_view s, int& out)
{
    s = TrimBlanks(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // Both $1F and 0x1F are read as hexadecimal.
    if (!s.empty() && s.front() == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty())
        return false;
    unsigned long long v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size())
        return false;
    // Hexadecimal texts may spell a negative number in two's complement.
    if (base == 16 && !negative && v <= 0xFFFFFFFFull) {
        // An unsigned hex value up to 0xFFFFFFFF is taken as a 32-bit pattern, so $FFFFFFFF reads
        // as -1.
        out = static_cast<int>(static_cast<unsigned int>(v));
        return true;
    }
    // A negative value may reach INT_MAX + 1, so the text of INT_MIN is accepted while the same
    // digits without a sign are refused.
    const unsigned long long limit = negative ? static_cast<unsigned long long>(INT_MAX) + 1 : INT_MAX;
    if (v > limit)
        return false;
    out = negative ? static_cast<int>(-static_cast<long long>(v)) : static_cast<int>(v);
    return true;
}

} // namespace

TIniFile::TIniFile(std::string fileName)
    : FFileName(std::move(fileName))
{
    struct stat st {};
    // Only a missing name or a file that does not exist gives an empty list; any other stat
    // failure falls through to the read.
    if (FFileName.empty() || (::stat(FFileName.c_str(), &st) != 0 && errno == ENOENT))
        return;
    // Settings files are small: anything larger is no INI file.
    TDecodedText text = DecodeText(ReadFileAll(FFileName, 16u << 20));
    // Values are not guessed at, and a save would write the damage back.
    RequireDecodable(text, FFileName);
    // The encoding and line end are kept so that Text writes the file back the way it came.
    FEncoding = text.Encoding;
    FLines = SplitLines(text.Text, &FLineEnd);
}

int TIniFile::FindSection(std::string_view section) const
{
    std::string_view name;
    // The first matching header wins; a later section with the same name is never read or written.
    for (size_t i = 0; i < FLines.size(); ++i)
        if (SectionName(FLines[i], name) && SameText(name, TrimBlanks(section)))
            return static_cast<int>(i);
    return -1;
}

int TIniFile::FindKey(int header, std::string_view key) const
{
    std::string_view name, k, v;
    // The scan stops at the next header, so a key is found only inside its own section, and the
    // first match wins.
    for (size_t i = static_cast<size_t>(header) + 1; i < FLines.size(); ++i) {
        if (SectionName(FLines[i], name))
            break;
        if (KeyValue(FLines[i], k, v) && SameText(k, TrimBlanks(key)))
            return static_cast<int>(i);
    }
    return -1;
}

bool TIniFile::SectionExists(std::string_view section) const { return FindSection(section) >= 0; }

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const
{
    const int header = FindSection(section);
    return header >= 0 && FindKey(header, key) >= 0;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const
{
    const int header = FindSection(section);
    const int line = header >= 0 ? FindKey(header, key) : -1;
    if (line < 0)
        return std::string(def);
    std::string_view k, v;
    KeyValue(FLines[static_cast<size_t>(line)], k, v);
    return std::string(v);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const
{
    int v = 0;
    return ParseInteger(ReadString(section, key, ""), v) ? v : def;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const
{
    // Any nonzero integer is true; text that is not an integer, such as true, gives the default.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view key, double def) const
{
    const std::string text = ReadString(section, key, "");
    std::string_view s = TrimBlanks(text);
    // std::from_chars does not accept a leading plus, so it is stripped here. All of the text must
    // be consumed, so a value like 1.5x gives the default.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size())
        return def;
    return v;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    // Only the key is trimmed; the value is stored as given.
    std::string line = std::string(TrimBlanks(key)) + "=" + std::string(value);
    int header = FindSection(section);
    if (header < 0) {
        // A new section follows the last one after a blank line.
        if (!FLines.empty() && !TrimBlanks(FLines.back()).empty())
            FLines.emplace_back();
        FLines.push_back("[" + std::string(TrimBlanks(section)) + "]");
        FLines.push_back(std::move(line));
        return;
    }
    const int existing = FindKey(header, key);
    if (existing >= 0) {
        FLines[static_cast<size_t>(existing)] = std::move(line);
        return;
    }
    // After the last non-blank line of the section, so that the blank line
    // before the next section stays where it is.
    size_t last = static_cast<size_t>(header);
    std::string_view name;
    // When the section holds no non-blank line, last stays at the header, so the key goes right
    // below it.
    for (size_t i = last + 1; i < FLines.size() && !SectionName(FLines[i], name); ++i)
        if (!TrimBlanks(FLines[i]).empty())
            last = i;
    FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(last) + 1, std::move(line));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value)
{
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteFloat(std::string_view section, std::string_view key, double value)
{
    char buf[64];
    // std::to_chars writes the shortest text that reads back as the same double.
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    WriteString(section, key, std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

std::string TIniFile::Text() const
{
    std::string text;
    // Every line, the last included, is followed by the kept line end.
    for (const std::string& line : FLines)
        text += line + FLineEnd;
    return EncodeText(text, WritableEncoding(text, FEncoding));
}

// WriteFileAtomic raises EInOutError for an empty file name, as when the object was made without
// one.
void TIniFile::UpdateFile() const { WriteFileAtomic(FFileName, Text()); }

} // namespace rtl
