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
        n = 1, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 2, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 3, c = b & 0x07, min = 0x10000;
    } else {
        return false;
    }
    if (i + n >= s.size())
        return false;
    for (size_t k = 1; k <= n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    i += n + 1;
    return true;
}

bool IsUtf8(std::string_view s)
{
    char32_t c = 0;
    for (size_t i = 0; i < s.size();)
        if (!NextUtf8(s, i, c))
            return false;
    return true;
}

std::string FromCp1252(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    for (char ch : s) {
        const unsigned char b = static_cast<unsigned char>(ch);
        AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char32_t(b));
    }
    return out;
}

std::string FromUtf16(std::string_view s, bool bigEndian)
{
    std::string out;
    out.reserve(s.size());
    const auto unit = [&](size_t k) -> char32_t {
        const auto hi = static_cast<unsigned char>(s[bigEndian ? k : k + 1]);
        const auto lo = static_cast<unsigned char>(s[bigEndian ? k + 1 : k]);
        return static_cast<char32_t>((hi << 8) | lo);
    };
    size_t i = 0;
    for (; i + 1 < s.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < s.size()) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        // A surrogate without its partner stands for nothing readable.
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        AppendUtf8(out, c);
    }
    if (i < s.size()) // half a character at the end
        AppendUtf8(out, 0xFFFD);
    return out;
}

// The byte of a character in code page 1252; -1 when it has none.
int Cp1252Byte(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<int>(c);
    for (int k = 0; k < 32; ++k)
        if (kCp1252High[k] == c)
            return 0x80 + k;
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
    if (::stat(fileName.c_str(), &st) != 0) {
        if (errno == ENOENT)
            FailRead(fileName, "it does not exist");
        FailRead(fileName, std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode))
        FailRead(fileName, "it is a folder");
    if (!S_ISREG(st.st_mode))
        FailRead(fileName, "it is not an ordinary file");
    const auto tooLarge = [&] {
        FailRead(fileName, "it is larger than " + std::to_string(maxBytes >> 20) +
                               " MB, too large for a file of this kind");
    };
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
            if (errno == EINTR)
                continue;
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
    const auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
        const std::string_view rest = bytes.substr(3);
        return {IsUtf8(rest) ? std::string(rest) : FromCp1252(rest), TTextEncoding::Utf8Bom};
    }
    if (bytes.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE)
        return {FromUtf16(bytes.substr(2), false), TTextEncoding::Utf16LE};
    if (bytes.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF)
        return {FromUtf16(bytes.substr(2), true), TTextEncoding::Utf16BE};
    // Without a mark: plain text never holds a zero byte, UTF-16 beside
    // every ASCII character.
    if (bytes.size() >= 2 && at(0) != 0 && at(0) < 0x80 && at(1) == 0)
        return {FromUtf16(bytes, false), TTextEncoding::Utf16LE};
    if (bytes.size() >= 2 && at(0) == 0 && at(1) != 0 && at(1) < 0x80)
        return {FromUtf16(bytes, true), TTextEncoding::Utf16BE};
    if (IsUtf8(bytes))
        return {std::string(bytes), TTextEncoding::Utf8};
    return {FromCp1252(bytes), TTextEncoding::Cp1252};
}

bool CanEncode(std::string_view utf8, TTextEncoding encoding)
{
    if (encoding != TTextEncoding::Cp1252)
        return true;
    char32_t c = 0;
    for (size_t i = 0; i < utf8.size();) {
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
            if (!NextUtf8(utf8, i, c)) {
                c = 0xFFFD;
                ++i;
            }
            AppendUtf16(out, c, big);
        }
        return out;
    }
    case TTextEncoding::Cp1252: {
        std::string out;
        out.reserve(utf8.size());
        char32_t c = 0;
        for (size_t i = 0; i < utf8.size();) {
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
    return std::string(utf8);
}

std::vector<std::string> SplitLines(std::string_view text, std::string* lineEnd)
{
    std::vector<std::string> lines;
    bool endFound = false;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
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

} // namespace rtl
