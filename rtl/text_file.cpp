/*
 * Turns file bytes into UTF-8 text and back again. ReadFileAll loads a whole file, Sniff tells its
 * encoding from a byte order mark or the pattern of zero bytes, and DecodeText converts UTF-16,
 * UTF-8 or code page 1252 to UTF-8 while noting the lines that hold broken UTF-16. EncodeText,
 * CanEncode and WritableEncoding work the other way, for saving. TTextLineReader does the same
 * decoding on text fed in pieces: it holds the first 4 KB until Start has sniffed the encoding,
 * then Take or TakeWide build each line in FLine and hand it to the sink. A CR LF, byte or
 * surrogate split between pieces is carried over to the next one.
 */
#include "rtl/text_file.h"

#include "rtl/file_io.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rtl {

namespace {

// Every read failure goes through here, so each message gives the quoted file name followed by the
// cause.
[[noreturn]] void FailRead(const std::string& fileName, const std::string& cause)
{
    throw EInOutError("Cannot read the file \"" + fileName + "\": " + cause);
}

// The characters of code page 1252 at 80..9F; the five it leaves undefined
// keep their own number.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// One to four bytes by the size of the code point; for example U+00FC gives 0xC0|3 = C3 and
// 0x80|0x3C = BC.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The next character of UTF-8 text at `i`; false for a sequence that is not
// UTF-8 (overlong, a surrogate, beyond U+10FFFF, cut short).
bool NextUtf8(std::string_view s, size_t& i, char32_t& c)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    size_t n = 0;
    char32_t min = 0;
    if (b < 0x80) {
        c = b;
        ++i;
        return true;
    } else if ((b & 0xE0) == 0xC0) {
        // The lead byte gives n, the count of continuation bytes, and the high bits of c; min is
        // the smallest code point that needs that many bytes, so a shorter form is caught as
        // overlong.
        n = 1, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 2, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 3, c = b & 0x07, min = 0x10000;
    } else {
        return false;
    }
    // The last continuation byte sits at i + n, which must lie inside s.
    if (i + n >= s.size())
        return false;
    for (size_t k = 1; k <= n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // Examples: C0 80 decodes to 0, below min 0x80, so it is overlong; ED A0 80 decodes to 0xD800,
    // a surrogate.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    // On any failure i is left where it was, so the callers that go on step past the bad byte
    // themselves.
    i += n + 1;
    return true;
}

bool IsUtf8(std::string_view s)
{
    char32_t c = 0;
    for (size_t i = 0; i < s.size();) {
        // Runs of ASCII, the bulk of any file here, need no decoding.
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        if (!NextUtf8(s, i, c))
            return false;
    }
    return true;
}

// The first CR or LF at or after `from`; npos when there is none.
size_t FindLineEnd(std::string_view s, size_t from)
{
    for (size_t i = from; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Most bytes are above CR, so the first comparison spares them the other two.
        if (c <= '\r' && (c == '\r' || c == '\n'))
            return i;
    }
    return std::string_view::npos;
}

std::string FromCp1252(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    for (char ch : s) {
        const unsigned char b = static_cast<unsigned char>(ch);
        // Bytes below 80 and from A0 up equal their code point; only 80..9F go through the table.
        AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char32_t(b));
    }
    return out;
}

// Assembles UTF-16 code units from bytes and characters from units, as
// they come: `put(c, undecodable)` gets each character, U+FFFD with
// undecodable for half a surrogate pair. `oddByte` and `high` carry what a
// piece ends in to the next one.
template <class Put>
void DecodeUtf16(std::string_view s, bool bigEndian, int& oddByte, char32_t& high, Put&& put)
{
    for (const char ch : s) {
        const int b = static_cast<unsigned char>(ch);
        // The first byte of each unit waits in oddByte, which may come from the previous piece.
        if (oddByte < 0) {
            oddByte = b;
            continue;
        }
        // Little-endian bytes 41 00 make the unit 0x0041; big-endian bytes 00 41 make the same
        // unit.
        const char32_t u = bigEndian ? static_cast<char32_t>((oddByte << 8) | b) : static_cast<char32_t>((b << 8) | oddByte);
        oddByte = -1;
        // A waiting high surrogate joins a following low one (D83D then DE00 give 0x1F600).
        // Otherwise it becomes U+FFFD and the current unit is then handled on its own.
        if (high != 0) {
            const char32_t h = high;
            high = 0;
            if (u >= 0xDC00 && u <= 0xDFFF) {
                put(0x10000 + ((h - 0xD800) << 10) + (u - 0xDC00), false);
                continue;
            }
            put(char32_t{0xFFFD}, true);
        }
        // A high surrogate waits for its partner, while a low one with no high before it is
        // undecodable.
        if (u >= 0xD800 && u <= 0xDBFF)
            high = u;
        else if (u >= 0xDC00 && u <= 0xDFFF)
            put(char32_t{0xFFFD}, true);
        else
            put(u, false);
    }
}

// What is left at the end of UTF-16 text: a high surrogate without its
// partner, half a code unit.
template <class Put>
void EndUtf16(int& oddByte, char32_t& high, Put&& put)
{
    // Both can be pending at once, and each gives one U+FFFD; the reset lets the state be used
    // again.
    if (high != 0)
        put(char32_t{0xFFFD}, true);
    if (oddByte >= 0)
        put(char32_t{0xFFFD}, true);
    high = 0;
    oddByte = -1;
}

TDecodedText FromUtf16(std::string_view s, bool bigEndian)
{
    TDecodedText d;
    d.Encoding = bigEndian ? TTextEncoding::Utf16BE : TTextEncoding::Utf16LE;
    d.Text.reserve(s.size());
    int line = 1;
    char32_t previous = 0;
    // put counts lines as the characters pass, so each undecodable spot is filed under its own
    // line; lines only grow, so comparing with the last entry lists each line once.
    const auto put = [&](char32_t c, bool undecodable) {
        if (undecodable && (d.UndecodableLines.empty() || d.UndecodableLines.back() != line))
            d.UndecodableLines.push_back(line);
        AppendUtf8(d.Text, c);
        // CR LF is one line end, as SplitLines counts it.
        if ((c == '\r' || c == '\n') && !(c == '\n' && previous == '\r'))
            ++line;
        previous = c;
    };
    int oddByte = -1;
    char32_t high = 0;
    DecodeUtf16(s, bigEndian, oddByte, high, put);
    EndUtf16(oddByte, high, put);
    return d;
}

// How much of the start of a text tells its encoding.
constexpr std::size_t kSniffBytes = 4096;

struct TSniffed {
    TTextEncoding Encoding; // Utf8 for any text without a mark that is no UTF-16
    std::size_t Mark;       // bytes of the byte order mark
};

TSniffed Sniff(std::string_view bytes)
{
    const auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF)
        return {TTextEncoding::Utf8Bom, 3};
    if (bytes.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE)
        return {TTextEncoding::Utf16LE, 2};
    if (bytes.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF)
        return {TTextEncoding::Utf16BE, 2};
    // Without a mark: plain text never holds a zero byte, while UTF-16 has
    // one beside every ASCII character (line ends, digits, key names) and
    // always on the same side. A stray zero, or zeros padding a file, are
    // too few or stand on both sides.
    const std::string_view head = bytes.substr(0, kSniffBytes);
    // Zeros at even offsets are high bytes coming first, so they point to big-endian.
    std::size_t even = 0, odd = 0;
    for (std::size_t k = 0; k < head.size(); ++k)
        if (head[k] == '\0')
            ++(k % 2 == 0 ? even : odd);
    const std::size_t units = head.size() / 2;
    // Example: 4096 bytes of ASCII in UTF-16LE give odd = 2048, even = 0 and units = 2048; odd >
    // 0, 2048 >= 0 and 8192 >= 2048, so the text is little-endian.
    if (even > 0 && even >= 4 * odd && 4 * even >= units)
        return {TTextEncoding::Utf16BE, 0};
    if (odd > 0 && odd >= 4 * even && 4 * odd >= units)
        return {TTextEncoding::Utf16LE, 0};
    // When the counts decide nothing, the first unit alone decides: 41 00 means little-endian, 00
    // 41 big-endian.
    if (bytes.size() >= 2 && at(0) != 0 && at(0) < 0x80 && at(1) == 0)
        return {TTextEncoding::Utf16LE, 0};
    if (bytes.size() >= 2 && at(0) == 0 && at(1) != 0 && at(1) < 0x80)
        return {TTextEncoding::Utf16BE, 0};
    return {TTextEncoding::Utf8, 0};
}

// The byte of a character in code page 1252; -1 when it has none.
int Cp1252Byte(char32_t c)
{
    // Codes outside 80..9F are their own byte; the rest are searched in the table, whose undefined
    // entries hold their own number, so they map back to the same byte.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<int>(c);
    for (int k = 0; k < 32; ++k)
        if (kCp1252High[k] == c)
            return 0x80 + k;
    // -1 becomes "?" in EncodeText and makes CanEncode false.
    return -1;
}

void AppendUtf16(std::string& out, char32_t c, bool bigEndian)
{
    const auto put = [&](char32_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out.push_back(bigEndian ? hi : lo);
        out.push_back(bigEndian ? lo : hi);
    };
    if (c >= 0x10000) {
        c -= 0x10000;
        // Example: U+1F600 leaves c = 0xF600, giving units 0xD800 + 0x3D = D83D and 0xDC00 + 0x200
        // = DE00.
        put(0xD800 + (c >> 10));
        put(0xDC00 + (c & 0x3FF));
    } else {
        put(c);
    }
}

} // namespace

std::string ReadFileAll(const std::string& fileName, std::size_t maxBytes)
{
    if (fileName.empty())
        throw EInOutError("Cannot read a file: no file name was given.");
    struct stat st {};
    // stat comes before open, so a missing file, a folder or a device gets its own words; only
    // ENOENT has plain words, and other errors give the system text.
    if (::stat(fileName.c_str(), &st) != 0) {
        if (errno == ENOENT)
            FailRead(fileName, "it does not exist");
        FailRead(fileName, std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode))
        FailRead(fileName, "it is a folder");
    if (!S_ISREG(st.st_mode))
        FailRead(fileName, "it is not an ordinary file");
    // With the default maxBytes of 256 << 20, the message says 256 MB.
    const auto tooLarge = [&] {
        FailRead(fileName, "it is larger than " + std::to_string(maxBytes >> 20) +
                               " MB, too large for a file of this kind");
    };
    // The stated size is checked before any byte is read, so a huge file is refused at once.
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes)
        tooLarge();
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        FailRead(fileName, std::strerror(errno));
    std::string data;
    data.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A read cut short by a signal is simply retried.
            if (errno == EINTR)
                continue;
            // errno is saved because close may change it before the message is built.
            const int err = errno;
            ::close(fd);
            FailRead(fileName, std::strerror(err));
        }
        if (n == 0)
            break;
        // A file that grows while it is read is still held to the limit.
        if (data.size() + static_cast<size_t>(n) > maxBytes) {
            ::close(fd);
            tooLarge();
        }
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

TDecodedText DecodeText(std::string_view bytes)
{
    // For a marked UTF-8 file only the rest after the mark is checked; if it is not UTF-8 it is
    // read as code page 1252, and Cp1252Bom keeps the mark for writing.
    const TSniffed sniffed = Sniff(bytes);
    const std::string_view rest = bytes.substr(sniffed.Mark);
    switch (sniffed.Encoding) {
    case TTextEncoding::Utf16LE:
    case TTextEncoding::Utf16BE:
        return FromUtf16(rest, sniffed.Encoding == TTextEncoding::Utf16BE);
    case TTextEncoding::Utf8Bom:
        if (IsUtf8(rest))
            return {std::string(rest), TTextEncoding::Utf8Bom, {}};
        return {FromCp1252(rest), TTextEncoding::Cp1252Bom, {}};
    default:
        // Without a mark the whole file must be UTF-8, not just the 4 KB Sniff looked at; one bad
        // byte anywhere makes every byte read as code page 1252.
        if (IsUtf8(bytes))
            return {std::string(bytes), TTextEncoding::Utf8, {}};
        return {FromCp1252(bytes), TTextEncoding::Cp1252, {}};
    }
}

std::string UndecodableLinesText(const std::vector<int>& lines)
{
    constexpr std::size_t named = 5;
    std::string numbers;
    for (std::size_t k = 0; k < lines.size() && k < named; ++k)
        numbers += (k > 0 ? ", " : "") + std::to_string(lines[k]);
    if (lines.size() > named)
        numbers += ", ... (" + std::to_string(lines.size()) + " lines)";
    return (lines.size() == 1 ? "line " + numbers + " holds" : "lines " + numbers + " hold") +
           " bytes that are no UTF-16 text (half a character: the file is cut short or damaged)";
}

void RequireDecodable(const TDecodedText& text, const std::string& fileName)
{
    // Only the first line is passed, so the message always reads "line N holds".
    if (!text.UndecodableLines.empty())
        FailRead(fileName, UndecodableLinesText({text.UndecodableLines.front()}));
}

bool CanEncode(std::string_view utf8, TTextEncoding encoding)
{
    // UTF-8 and UTF-16 hold every character; only the code page 1252 kinds can lack one.
    if (encoding != TTextEncoding::Cp1252 && encoding != TTextEncoding::Cp1252Bom)
        return true;
    char32_t c = 0;
    for (size_t i = 0; i < utf8.size();) {
        // Text that is not valid UTF-8 counts as not encodable too.
        if (!NextUtf8(utf8, i, c) || Cp1252Byte(c) < 0)
            return false;
    }
    return true;
}

std::string EncodeText(std::string_view utf8, TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Utf8:
        return std::string(utf8);
    case TTextEncoding::Utf8Bom:
        return "\xEF\xBB\xBF" + std::string(utf8);
    case TTextEncoding::Utf16LE:
    case TTextEncoding::Utf16BE: {
        const bool big = encoding == TTextEncoding::Utf16BE;
        std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
        char32_t c = 0;
        for (size_t i = 0; i < utf8.size();) {
            // Each byte that is not UTF-8 becomes one U+FFFD.
            if (!NextUtf8(utf8, i, c)) {
                c = 0xFFFD;
                ++i;
            }
            AppendUtf16(out, c, big);
        }
        return out;
    }
    case TTextEncoding::Cp1252:
    case TTextEncoding::Cp1252Bom: {
        std::string out = encoding == TTextEncoding::Cp1252Bom ? "\xEF\xBB\xBF" : "";
        out.reserve(out.size() + utf8.size());
        char32_t c = 0;
        for (size_t i = 0; i < utf8.size();) {
            // Here each such byte becomes one "?".
            if (!NextUtf8(utf8, i, c)) {
                out.push_back('?');
                ++i;
                continue;
            }
            const int b = Cp1252Byte(c);
            out.push_back(b < 0 ? '?' : static_cast<char>(b));
        }
        return out;
    }
    }
    // Reached only for a value outside the enumerators, since every case returns.
    return std::string(utf8);
}

TTextEncoding WritableEncoding(std::string_view utf8, TTextEncoding encoding)
{
    if (CanEncode(utf8, encoding))
        return encoding;
    // Only code page 1252 can fail CanEncode. For example, a Cp1252 file given a character it
    // lacks is written as UTF-8, and a Cp1252Bom file becomes Utf8Bom, so its mark stays.
    return encoding == TTextEncoding::Cp1252Bom ? TTextEncoding::Utf8Bom : TTextEncoding::Utf8;
}

std::vector<std::string> SplitLines(std::string_view text, std::string* lineEnd)
{
    std::vector<std::string> lines;
    bool endFound = false;
    size_t start = 0;
    // The loop ends when start reaches the end, so a line end at the very end adds no empty line,
    // and empty text gives no lines.
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        // CR LF counts as one end only when the LF follows at once, so "a\r\rb" gives "a", "" and
        // "b".
        const size_t width = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
        if (!endFound && lineEnd)
            *lineEnd = std::string(text.substr(end, width));
        endFound = true;
        start = end + width;
    }
    if (!endFound && lineEnd)
        *lineEnd = "\r\n";
    return lines;
}

// ------------------------------------------------------- lines in pieces

TTextLineReader::TTextLineReader(std::size_t maxLineBytes, TSink sink)
    : FMax(maxLineBytes)
    , FSink(std::move(sink))
{
}

bool TTextLineReader::Feed(std::string_view bytes)
{
    if (FLongLine)
        return false;
    // The bytes only pile up in FHead until there are 4 KB, the amount Sniff looks at; then all of
    // them are taken in one go.
    if (!FStarted) {
        FHead.append(bytes);
        if (FHead.size() < kSniffBytes)
            return true;
        // FHead is moved out and then reset, since a string's state after a move is not specified.
        const std::string head = std::move(FHead);
        FHead = std::string();
        return Start(head);
    }
    return Take(bytes);
}

bool TTextLineReader::Finish()
{
    if (FLongLine)
        return false;
    // Text shorter than 4 KB is sniffed only here.
    if (!FStarted) {
        const std::string head = std::move(FHead);
        FHead = std::string();
        if (!Start(head))
            return false;
    }
    // A cut surrogate or odd byte at the end becomes U+FFFD in the last line, which can itself
    // make that line too long.
    if (FWide) {
        EndUtf16(FOddByte, FHigh, [this](char32_t c, bool bad) { Char(c, bad); });
        if (FLongLine)
            return false;
    }
    // An empty FLine means the text ended with a line end, so no further line follows, as in
    // SplitLines.
    if (!FLine.empty() || FLineBad)
        EmitLine();
    return true;
}

bool TTextLineReader::Start(std::string_view head)
{
    FStarted = true;
    const TSniffed sniffed = Sniff(head);
    FEncoding = sniffed.Encoding;
    FWide = FEncoding == TTextEncoding::Utf16LE || FEncoding == TTextEncoding::Utf16BE;
    // The byte order mark can only stand in the head, so it is skipped here, once.
    return Take(head.substr(sniffed.Mark));
}

bool TTextLineReader::Take(std::string_view s)
{
    if (FWide)
        return TakeWide(s);
    for (std::size_t i = 0; i < s.size();) {
        // An LF right after a CR that ended a line, even in the previous piece, belongs to that
        // line end and is skipped.
        if (FAfterCR) {
            FAfterCR = false;
            if (s[i] == '\n') {
                ++i;
                continue;
            }
        }
        const std::size_t end = FindLineEnd(s, i);
        const std::string_view part = s.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        // The check comes before appending, so FLine never holds more than FMax bytes.
        if (FLine.size() + part.size() > FMax)
            return TooLong();
        if (end == std::string_view::npos) {
            FLine.append(part);
            break;
        }
        // A whole line within the piece is handed on without a copy.
        if (FLine.empty()) {
            EmitNarrow(part);
        } else {
            FLine.append(part);
            EmitNarrow(FLine);
            FLine.clear();
        }
        // The CR's partner LF may arrive in the next piece, so the CR is remembered rather than
        // looked past.
        FAfterCR = s[end] == '\r';
        i = end + 1;
    }
    return true;
}

bool TTextLineReader::TakeWide(std::string_view s)
{
    // In blocks, so that a line found too long ends the piece soon.
    constexpr std::size_t kStep = 4096;
    for (std::size_t at = 0; at < s.size() && !FLongLine; at += kStep)
        DecodeUtf16(s.substr(at, kStep), FEncoding == TTextEncoding::Utf16BE, FOddByte, FHigh,
                    [this](char32_t c, bool bad) { Char(c, bad); });
    return !FLongLine;
}

void TTextLineReader::Char(char32_t c, bool undecodable)
{
    if (FLongLine)
        return;
    if (FAfterCR) {
        FAfterCR = false;
        if (c == '\n')
            return;
    }
    // A lone CR, a lone LF and CR LF each end one line.
    if (c == '\r' || c == '\n') {
        FAfterCR = c == '\r';
        EmitLine();
        return;
    }
    AppendUtf8(FLine, c);
    FLineBad = FLineBad || undecodable;
    // The check comes after appending, because the size is known only once the character has
    // become one to four UTF-8 bytes.
    if (FLine.size() > FMax)
        TooLong();
}

void TTextLineReader::EmitNarrow(std::string_view line)
{
    // FLines counts lines handed on, which TooLong uses to number the line that is too long.
    ++FLines;
    if (IsUtf8(line))
        FSink(line, false);
    else
        FSink(FromCp1252(line), false);
}

void TTextLineReader::EmitLine()
{
    // The flag is cleared before the sink is called, so the next line starts without it.
    const bool bad = FLineBad;
    FLineBad = false;
    if (FWide) {
        ++FLines;
        FSink(FLine, bad);
    } else {
        EmitNarrow(FLine);
    }
    FLine.clear();
}

bool TTextLineReader::TooLong()
{
    // After 3 lines are handed on the fourth is named; FLine's memory is given up, since no more
    // lines follow.
    FLongLine = FLines + 1;
    FLine = std::string();
    return false;
}

} // namespace rtl
