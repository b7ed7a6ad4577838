#include "platform/mzml_file.h"

#include "engine/huge_pages.h"
#include "engine/profile_data.h"
#include "platform/huge_page_hint.h"
#include "platform/number_text.h"

#include <QDir>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// How much of each end of the file is looked at for the root element and the
// index's position.
constexpr qint64 kEndSize = 64 * 1024;
// A tag longer than this is taken for damage, not searched on.
constexpr qsizetype kMaxTagSize = 1 << 20;
// Most bytes one spectrum may take in the file: far more than MaxPeaks peaks
// in six 64-bit arrays need, even base64 broken into short lines.
constexpr qint64 kMaxSpectrumBytes = qint64(256) << 20;
// Most bytes the index may take (a million spectra need about 60 MB);
// beyond it the spectra are searched for instead.
constexpr qint64 kMaxIndexBytes = qint64(256) << 20;
// deflate packs at most 1032 bytes into one (runs of one byte); a little
// more is allowed for the stream's header and end.
constexpr qint64 kMaxInflateRatio = 1040;

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

// ---------------------------------------------------------------------------
// The markup of an XML text, read byte by byte where it stands.

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsNameEnd(char c) { return IsBlank(c) || c == '>' || c == '/' || c == '<'; }

// One item of markup that begins with "<".
struct TMarkup {
    enum TKind { StartTag, EmptyTag, EndTag, Other } Kind = Other; // Other: comment, CDATA, PI, declaration
    std::string_view Name;       // element name without a namespace prefix
    std::string_view Attributes; // the text between the name and ">" or "/>"
    const char* End = nullptr;   // just past the item
};

enum class TMarkupRead { Ok, Incomplete, Malformed };

// Past the first `close` after `from`; nullptr when the text ends first.
const char* After(const char* from, const char* end, std::string_view close)
{
    const std::string_view rest(from, static_cast<std::size_t>(end - from));
    const std::size_t at = rest.find(close);
    return at == std::string_view::npos ? nullptr : from + at + close.size();
}

TMarkupRead ReadMarkup(const char* p, const char* end, TMarkup& m)
{
    const std::string_view rest(p, static_cast<std::size_t>(end - p));
    if (rest.size() < 2)
        return TMarkupRead::Incomplete;
    m.Kind = TMarkup::Other;
    m.Name = {};
    m.Attributes = {};
    if (p[1] == '!' || p[1] == '?') {
        static constexpr std::string_view kComment = "<!--", kCData = "<![CDATA[";
        std::string_view close = p[1] == '?' ? "?>" : ">";
        std::size_t skip = 2;
        if (rest.starts_with(kComment))
            close = "-->", skip = kComment.size();
        else if (rest.starts_with(kCData))
            close = "]]>", skip = kCData.size();
        else if (rest.size() < kCData.size() && (kCData.starts_with(rest) || kComment.starts_with(rest)))
            return TMarkupRead::Incomplete;
        m.End = After(p + skip, end, close);
        return m.End ? TMarkupRead::Ok : TMarkupRead::Incomplete;
    }
    const bool endTag = p[1] == '/';
    const char* q = p + (endTag ? 2 : 1);
    const char* nameStart = q;
    while (q < end && !IsNameEnd(*q))
        ++q;
    if (q == end)
        return TMarkupRead::Incomplete;
    if (q == nameStart)
        return TMarkupRead::Malformed;
    std::string_view name(nameStart, static_cast<std::size_t>(q - nameStart));
    if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos)
        name.remove_prefix(colon + 1);
    // The tag ends at the first ">" outside a quoted attribute value: values
    // may hold ">", never "<".
    const char* attributes = q;
    char quote = 0;
    for (; q < end; ++q) {
        const char c = *q;
        if (quote) {
            if (c == quote)
                quote = 0;
            else if (c == '<')
                return TMarkupRead::Malformed;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        } else if (c == '<') {
            return TMarkupRead::Malformed;
        }
    }
    if (q == end)
        return TMarkupRead::Incomplete;
    const bool empty = !endTag && q > attributes && q[-1] == '/';
    m.Kind = endTag ? TMarkup::EndTag : empty ? TMarkup::EmptyTag : TMarkup::StartTag;
    m.Name = name;
    m.Attributes = std::string_view(attributes, static_cast<std::size_t>((empty ? q - 1 : q) - attributes));
    m.End = q + 1;
    return TMarkupRead::Ok;
}

// The raw value (entity references unresolved) of attribute `name`.
std::optional<std::string_view> Attribute(std::string_view attributes, std::string_view name)
{
    std::size_t i = 0;
    const std::size_t n = attributes.size();
    while (i < n) {
        while (i < n && IsBlank(attributes[i]))
            ++i;
        const std::size_t nameStart = i;
        while (i < n && attributes[i] != '=' && !IsBlank(attributes[i]))
            ++i;
        const std::string_view attributeName = attributes.substr(nameStart, i - nameStart);
        while (i < n && IsBlank(attributes[i]))
            ++i;
        if (i >= n || attributes[i] != '=')
            return std::nullopt;
        ++i;
        while (i < n && IsBlank(attributes[i]))
            ++i;
        if (i >= n || (attributes[i] != '"' && attributes[i] != '\''))
            return std::nullopt;
        const char quote = attributes[i++];
        const std::size_t close = attributes.find(quote, i);
        if (close == std::string_view::npos)
            return std::nullopt;
        if (attributeName == name)
            return attributes.substr(i, close - i);
        i = close + 1;
    }
    return std::nullopt;
}

std::optional<qint64> ReadInt64(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    qint64 v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty())
        return std::nullopt;
    return v;
}

// ---------------------------------------------------------------------------
// The spectrum element and its arrays.

// The kinds of array a spectrum may hold.
enum class TArrayKind { Unknown, Mz, Intensity, SignalToNoise, Width, Resolution, Area };
constexpr int kArrayKinds = 7;

TArrayKind KindOfArrayName(const QString& text)
{
    const QString name = text.toLower();
    if (name.contains("noise") || name == "s/n" || name == "sn" || name == "snr")
        return TArrayKind::SignalToNoise;
    if (name.contains("width") || name.contains("fwhm"))
        return TArrayKind::Width;
    if (name.contains("resolution"))
        return TArrayKind::Resolution;
    if (name.contains("area"))
        return TArrayKind::Area;
    return TArrayKind::Unknown;
}

struct TBinaryArray {
    TArrayKind Kind = TArrayKind::Unknown;
    int Bits = 0; // 32 or 64
    bool Integer = false;
    enum { NoCompression, Zlib, Other } Compression = NoCompression;
    QString CompressionName;
    QString TypeName;   // a data type this reader does not know
    qint64 Length = -1; // its own arrayLength, -1 when it has none
    std::string_view Base64; // the text of its <binary>, where it stands in the file's bytes
};

struct TSpectrumXml {
    std::optional<std::string_view> Id;
    qint64 DefaultLength = -1;
    bool Profile = false;
    bool Centroid = false;
    std::vector<TBinaryArray> Arrays;
};

const char* ArrayTitle(TArrayKind kind)
{
    switch (kind) {
    case TArrayKind::Mz: return "m/z";
    case TArrayKind::Intensity: return "intensity";
    case TArrayKind::SignalToNoise: return "signal-to-noise";
    case TArrayKind::Width: return "width";
    case TArrayKind::Resolution: return "resolution";
    case TArrayKind::Area: return "area";
    case TArrayKind::Unknown: break;
    }
    return "data";
}

enum class TSpectrumRead { Complete, Incomplete, Malformed, NotSpectrum };

// Reads the spectrum element that starts at `begin`. `decode` turns an
// attribute's raw value into text; `failedAt` and `problem` say where and
// what is wrong with malformed XML.
template <class Decode>
TSpectrumRead ReadSpectrumXml(const char* begin, const char* end, TSpectrumXml& s, const Decode& decode,
                              const char*& failedAt, QString& problem)
{
    std::vector<std::string_view> open; // element names, outermost first
    open.reserve(16);
    const char* p = begin;
    if (p == end || *p != '<')
        return TSpectrumRead::NotSpectrum;
    for (;;) {
        p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
        if (!p)
            return TSpectrumRead::Incomplete;
        TMarkup m;
        const TMarkupRead r = ReadMarkup(p, end, m);
        if (r == TMarkupRead::Incomplete)
            return open.empty() ? TSpectrumRead::NotSpectrum : TSpectrumRead::Incomplete;
        if (r == TMarkupRead::Malformed) {
            if (open.empty())
                return TSpectrumRead::NotSpectrum;
            failedAt = p;
            problem = "a \"<\" that begins no tag";
            return TSpectrumRead::Malformed;
        }
        if (m.Kind == TMarkup::Other) {
            if (open.empty())
                return TSpectrumRead::NotSpectrum;
            p = m.End;
            continue;
        }
        if (m.Kind == TMarkup::EndTag) {
            if (open.empty() || open.back() != m.Name) {
                failedAt = p;
                problem = QString("the end tag \"%1\" closes no open element")
                              .arg(QString::fromLatin1(m.Name.data(), static_cast<qsizetype>(m.Name.size())));
                return open.empty() ? TSpectrumRead::NotSpectrum : TSpectrumRead::Malformed;
            }
            open.pop_back();
            if (open.empty())
                return TSpectrumRead::Complete;
            p = m.End;
            continue;
        }
        const std::string_view name = m.Name;
        if (open.empty()) {
            if (name != "spectrum")
                return TSpectrumRead::NotSpectrum;
            s.Id = Attribute(m.Attributes, "id");
            if (const auto n = Attribute(m.Attributes, "defaultArrayLength"))
                if (const auto v = ReadInt64(*n))
                    s.DefaultLength = *v;
            if (m.Kind == TMarkup::EmptyTag)
                return TSpectrumRead::Complete;
        } else {
            const std::string_view parent = open.back();
            if (name == "cvParam" && parent == "spectrum") {
                const auto accession = Attribute(m.Attributes, "accession");
                if (accession == "MS:1000128")
                    s.Profile = true;
                else if (accession == "MS:1000127")
                    s.Centroid = true;
            } else if (name == "binaryDataArray") {
                s.Arrays.emplace_back();
                if (const auto n = Attribute(m.Attributes, "arrayLength"))
                    if (const auto v = ReadInt64(*n))
                        s.Arrays.back().Length = *v;
            } else if ((name == "cvParam" || name == "userParam") && parent == "binaryDataArray") {
                TBinaryArray& a = s.Arrays.back();
                const std::string_view accession = Attribute(m.Attributes, "accession").value_or("");
                const auto paramName = [&] { return decode(Attribute(m.Attributes, "name").value_or("")); };
                if (name == "userParam") {
                    if (a.Kind == TArrayKind::Unknown)
                        a.Kind = KindOfArrayName(paramName());
                } else if (accession == "MS:1000523") {
                    a.Bits = 64, a.Integer = false;
                } else if (accession == "MS:1000521") {
                    a.Bits = 32, a.Integer = false;
                } else if (accession == "MS:1000522") {
                    a.Bits = 64, a.Integer = true;
                } else if (accession == "MS:1000519") {
                    a.Bits = 32, a.Integer = true;
                } else if (accession == "MS:1000520" || accession == "MS:1000518") {
                    a.TypeName = paramName();
                } else if (accession == "MS:1000576") {
                    a.Compression = TBinaryArray::NoCompression;
                } else if (accession == "MS:1000574") {
                    a.Compression = TBinaryArray::Zlib;
                } else if (accession == "MS:1000514") {
                    a.Kind = TArrayKind::Mz;
                } else if (accession == "MS:1000515") {
                    a.Kind = TArrayKind::Intensity;
                } else if (accession == "MS:1000517") {
                    a.Kind = TArrayKind::SignalToNoise;
                } else if (accession == "MS:1000786") {
                    a.Kind = KindOfArrayName(decode(Attribute(m.Attributes, "value").value_or("")));
                } else if (const QString other = paramName();
                           other.contains("compression", Qt::CaseInsensitive) ||
                           other.contains("numpress", Qt::CaseInsensitive)) {
                    // Numpress and the other packings would give numbers without meaning.
                    a.Compression = TBinaryArray::Other;
                    a.CompressionName =
                        other.isEmpty() ? QString::fromLatin1(accession.data(), static_cast<qsizetype>(accession.size()))
                                        : other;
                }
            } else if (name == "binary" && parent == "binaryDataArray" && m.Kind == TMarkup::StartTag) {
                const char* textEnd =
                    static_cast<const char*>(std::memchr(m.End, '<', static_cast<std::size_t>(end - m.End)));
                if (!textEnd)
                    return TSpectrumRead::Incomplete;
                s.Arrays.back().Base64 = std::string_view(m.End, static_cast<std::size_t>(textEnd - m.End));
            }
        }
        if (m.Kind == TMarkup::StartTag)
            open.push_back(name);
        p = m.End;
    }
}

// ---------------------------------------------------------------------------
// Decoding an array.

// The value of each base64 character; kBlank for blanks and line breaks,
// kBad for anything else.
constexpr signed char kBlank = -2, kBad = -1;
struct TBase64Table {
    signed char v[256];
    constexpr TBase64Table() : v{}
    {
        for (int i = 0; i < 256; ++i)
            v[i] = kBad;
        const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            v[static_cast<unsigned char>(letters[i])] = static_cast<signed char>(i);
        for (const char c : {' ', '\t', '\r', '\n'})
            v[static_cast<unsigned char>(c)] = kBlank;
    }
};
constexpr TBase64Table kBase64;

// Decodes base64 text, passing over blanks and line breaks, into `out`
// (which holds at least text.size() / 4 * 3 + 3 bytes); the number of bytes,
// or -1 for text that is not base64.
qint64 DecodeBase64(std::string_view text, unsigned char* out)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    unsigned char* o = out;
    std::uint32_t bits = 0;
    int have = 0; // characters in `bits`
    int padding = 0;
    while (p < end) {
        // Whole groups of four characters without a break go the fast way.
        if (have == 0 && padding == 0)
            while (end - p >= 4) {
                const int a = kBase64.v[p[0]], b = kBase64.v[p[1]], c = kBase64.v[p[2]], d = kBase64.v[p[3]];
                if ((a | b | c | d) < 0)
                    break;
                const std::uint32_t group = static_cast<std::uint32_t>(a) << 18 | static_cast<std::uint32_t>(b) << 12 |
                                            static_cast<std::uint32_t>(c) << 6 | static_cast<std::uint32_t>(d);
                o[0] = static_cast<unsigned char>(group >> 16);
                o[1] = static_cast<unsigned char>(group >> 8);
                o[2] = static_cast<unsigned char>(group);
                o += 3;
                p += 4;
            }
        if (p == end)
            break;
        const unsigned char c = *p++;
        const int v = kBase64.v[c];
        if (v == kBlank)
            continue;
        if (c == '=') {
            // "=" ends a group of two or three characters.
            if (have + padding < 2)
                return -1;
            ++padding;
            if (have + padding > 4)
                return -1;
            continue;
        }
        if (v < 0 || padding > 0)
            return -1;
        bits = bits << 6 | static_cast<std::uint32_t>(v);
        if (++have == 4) {
            o[0] = static_cast<unsigned char>(bits >> 16);
            o[1] = static_cast<unsigned char>(bits >> 8);
            o[2] = static_cast<unsigned char>(bits);
            o += 3;
            have = 0;
            bits = 0;
        }
    }
    // A last group without its "=" is taken as if it had them.
    if (padding > 0 && have + padding != 4)
        return -1;
    if (have == 1)
        return -1;
    if (have == 2) {
        *o++ = static_cast<unsigned char>(bits >> 4);
    } else if (have == 3) {
        *o++ = static_cast<unsigned char>(bits >> 10);
        *o++ = static_cast<unsigned char>(bits >> 2);
    }
    return o - out;
}

template <class T>
void ConvertValues(const unsigned char* raw, std::size_t count, double* values)
{
    if constexpr (std::is_same_v<T, double> && std::endian::native == std::endian::little) {
        std::memcpy(values, raw, count * sizeof(double));
    } else {
        for (std::size_t k = 0; k < count; ++k, raw += sizeof(T))
            values[k] = static_cast<double>(qFromLittleEndian<T>(raw));
    }
}

// Buffers as large as a spectrum's arrays, left unset until written; from a
// few MB on they lie in huge pages, which spares thousands of page faults.
using TBytes = std::vector<unsigned char, MS::TPatternAllocator<unsigned char, false>>;
using TValues = std::vector<double, MS::TPatternAllocator<double, false>>;

TValues DecodeArray(const TBinaryArray& a, qint64 count, const QString& where)
{
    const QString what = QString("%1 the %2 array").arg(where, ArrayTitle(a.Kind));
    if (a.Compression == TBinaryArray::Other)
        throw EPeakLinkError(QString("%1 is packed with \"%2\", a compression this program cannot read; "
                                     "write the file with zlib or without compression.")
                                 .arg(what, a.CompressionName));
    if (!a.TypeName.isEmpty() || a.Bits == 0)
        throw EPeakLinkError(QString("%1 holds numbers of a type this program cannot read (%2).")
                                 .arg(what, a.TypeName.isEmpty() ? "no type given" : a.TypeName));
    if (count < 0)
        throw EPeakLinkError(QString("%1 has no length.").arg(what));
    TValues values;
    if (count == 0)
        return values;

    // Everything is sized from the text that is there, never from the
    // stated count alone: a count the text cannot hold is refused first.
    const qint64 width = a.Bits / 8;
    const qint64 expected = count * width;
    TBytes decoded(a.Base64.size() / 4 * 3 + 3);
    const qint64 decodedSize = DecodeBase64(a.Base64, decoded.data());
    if (decodedSize < 0)
        throw EPeakLinkError(QString("%1 is damaged: its text is not valid base64.").arg(what));

    const unsigned char* raw = decoded.data();
    TBytes inflated;
    if (a.Compression == TBinaryArray::Zlib) {
        if (expected > (decodedSize + 1) * kMaxInflateRatio)
            throw EPeakLinkError(
                QString("%1 holds fewer than the %2 values the spectrum states.").arg(what).arg(count));
        inflated.resize(static_cast<std::size_t>(expected));
        z_stream z{};
        if (inflateInit(&z) != Z_OK)
            throw EPeakLinkError(QString("%1 cannot be unpacked: zlib does not start.").arg(what));
        z.next_in = decoded.data();
        z.avail_in = static_cast<uInt>(decodedSize);
        z.next_out = inflated.data();
        z.avail_out = static_cast<uInt>(expected);
        int rc = inflate(&z, Z_FINISH);
        qint64 length = static_cast<qint64>(z.total_out);
        bool more = false;
        if (rc == Z_BUF_ERROR && z.avail_out == 0) {
            // The values stated are unpacked; anything after them is too much.
            unsigned char spare[16];
            z.next_out = spare;
            z.avail_out = sizeof spare;
            rc = inflate(&z, Z_FINISH);
            more = z.total_out > static_cast<uLong>(length);
        }
        inflateEnd(&z);
        if (more)
            throw EPeakLinkError(QString("%1 holds more than the %2 values the spectrum states.").arg(what).arg(count));
        if (rc != Z_STREAM_END)
            throw EPeakLinkError(QString("%1 is damaged: its zlib data cannot be unpacked.").arg(what));
        if (length != expected)
            throw EPeakLinkError(
                QString("%1 holds %2 values where the spectrum states %3.").arg(what).arg(length / width).arg(count));
        raw = inflated.data();
    } else if (decodedSize != expected) {
        throw EPeakLinkError(QString("%1 holds %2 bytes where %3 values of %4 bytes are stated.")
                                 .arg(what)
                                 .arg(decodedSize)
                                 .arg(count)
                                 .arg(width));
    }

    values.resize(static_cast<std::size_t>(count));
    const std::size_t n = static_cast<std::size_t>(count);
    if (a.Bits == 64 && !a.Integer)
        ConvertValues<double>(raw, n, values.data());
    else if (a.Bits == 32 && !a.Integer)
        ConvertValues<float>(raw, n, values.data());
    else if (a.Bits == 64)
        ConvertValues<qint64>(raw, n, values.data());
    else
        ConvertValues<qint32>(raw, n, values.data());
    return values;
}

} // namespace

// ---------------------------------------------------------------------------

TMzMLAnalysis::TMzMLAnalysis(const QString& fileName)
    : TLinkAnalysis(fileName), FFile(fileName)
{
    if (!FFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw EPeakLinkError(QString("The file \"%1\" cannot be read: %2").arg(Native(fileName), FFile.errorString()));
    const qint64 size = FFile.size();
    const QByteArray head = FFile.read(kEndSize);
    if (!head.contains("mzML"))
        throw EPeakLinkError(QString("\"%1\" is no mzML file.").arg(Name()));
    // The declared encoding decides how ids with letters beyond ASCII read.
    if (head.startsWith("<?xml") || head.startsWith("\xEF\xBB\xBF<?xml")) {
        const QByteArray declaration = head.left(head.indexOf("?>")).toLower();
        for (const char* latin : {"iso-8859", "iso_8859", "latin", "windows-125", "cp125"})
            FLatin1 = FLatin1 || declaration.contains(QByteArray("encoding=\"") + latin) ||
                      declaration.contains(QByteArray("encoding='") + latin);
    }
    FFile.seek(qMax<qint64>(0, size - kEndSize));
    const QByteArray tail = FFile.read(kEndSize).trimmed();
    // A file cut short (an interrupted copy or export) lacks its root's end.
    if (!tail.endsWith("mzML>") || tail.lastIndexOf("</") < tail.lastIndexOf('<'))
        throw EPeakLinkError(QString("\"%1\" is incomplete: the file ends before its last element "
                                     "(it may have been cut short while it was copied or written).")
                                 .arg(Name()));
    if (!ReadIndex(tail))
        ScanSpectra();
    NoteWhereSpectraEnd();
    FBuffer = {};
}

TMzMLAnalysis::~TMzMLAnalysis() = default;

QString TMzMLAnalysis::Decoded(std::string_view text) const
{
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    // Blanks and line breaks written as they are read as spaces (character
    // references to them stay what they name).
    const auto plain = [&](std::string_view part) {
        QString text = FLatin1 ? QString::fromLatin1(part.data(), static_cast<qsizetype>(part.size()))
                               : QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size()));
        for (QChar& ch : text)
            if (ch == QLatin1Char('\t') || ch == QLatin1Char('\n') || ch == QLatin1Char('\r'))
                ch = QLatin1Char(' ');
        out += text;
    };
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t amp = text.find('&', from);
        plain(text.substr(from, amp == std::string_view::npos ? std::string_view::npos : amp - from));
        if (amp == std::string_view::npos)
            break;
        const std::size_t semicolon = text.find(';', amp);
        const std::string_view entity =
            semicolon == std::string_view::npos ? std::string_view() : text.substr(amp + 1, semicolon - amp - 1);
        char32_t c = 0;
        if (entity == "lt")
            c = '<';
        else if (entity == "gt")
            c = '>';
        else if (entity == "amp")
            c = '&';
        else if (entity == "quot")
            c = '"';
        else if (entity == "apos")
            c = '\'';
        else if (entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x';
            const std::string_view digits = entity.substr(hex ? 2 : 1);
            std::uint32_t v = 0;
            const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, hex ? 16 : 10);
            if (ec == std::errc() && ptr == digits.data() + digits.size() && !digits.empty() && v > 0 &&
                v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF))
                c = v;
        }
        if (c == 0) {
            // Not a reference XML knows: kept as it stands.
            out += QLatin1Char('&');
            from = amp + 1;
            continue;
        }
        out += QString::fromUcs4(&c, 1);
        from = semicolon + 1;
    }
    return out;
}

QString TMzMLAnalysis::SpectrumName(int i) const
{
    CheckSpectrumIndex(i);
    const QString& id = FSpectra[static_cast<std::size_t>(i - 1)].Id;
    return id.isEmpty() ? QString("Spectrum %1").arg(i) : id;
}

QString TMzMLAnalysis::ErrorPrefix(int i) const
{
    return QString("In spectrum \"%1\" of \"%2\",").arg(SpectrumName(i), Name());
}

void TMzMLAnalysis::ReadAt(std::int64_t offset, std::int64_t length) const
{
    FBuffer.resize(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)));
    qint64 got = 0;
    if (length > 0 && FFile.seek(offset))
        got = FFile.read(FBuffer.data(), length);
    FBuffer.resize(static_cast<std::size_t>(std::max<qint64>(got, 0)));
}

bool TMzMLAnalysis::ElementStartsAt(std::int64_t offset, std::string_view element, bool afterBlanks) const
{
    ReadAt(offset, 256);
    const char* p = FBuffer.data();
    const char* const end = FBuffer.data() + FBuffer.size();
    while (afterBlanks && p < end && IsBlank(*p))
        ++p;
    if (p == end || *p++ != '<')
        return false;
    const char* nameEnd = p;
    while (nameEnd < end && !IsNameEnd(*nameEnd))
        ++nameEnd;
    std::string_view name(p, static_cast<std::size_t>(nameEnd - p));
    if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos)
        name.remove_prefix(colon + 1);
    return nameEnd < end && name == element;
}

// The index at the end of an indexed mzML file gives every spectrum's byte
// position and id. False when there is none, or it does not fit the file
// (then the spectra are searched for).
bool TMzMLAnalysis::ReadIndex(const QByteArray& tail)
{
    static const QByteArray kTag = "indexListOffset>";
    const qsizetype closeAt = tail.lastIndexOf(kTag);
    const qsizetype openAt = closeAt > 0 ? tail.lastIndexOf(kTag, closeAt - 1) : -1;
    if (openAt < 0)
        return false;
    const qsizetype from = openAt + kTag.size();
    const qsizetype to = tail.indexOf('<', from);
    const std::optional<qint64> offset = ReadInt64(std::string_view(tail.constData() + from, static_cast<std::size_t>(to - from)));
    const qint64 size = FFile.size();
    if (!offset || *offset < 0 || *offset >= size || size - *offset > kMaxIndexBytes || !ElementStartsAt(*offset, "indexList", true))
        return false;
    ReadAt(*offset, size - *offset);

    std::vector<TEntry> entries;
    const char* p = FBuffer.data();
    const char* const end = p + FBuffer.size();
    bool inSpectra = false, complete = false;
    while (!complete && (p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p))))) {
        TMarkup m;
        if (ReadMarkup(p, end, m) != TMarkupRead::Ok)
            return false;
        if (m.Kind == TMarkup::StartTag && m.Name == "index") {
            inSpectra = Attribute(m.Attributes, "name") == "spectrum";
        } else if (m.Kind == TMarkup::StartTag && m.Name == "offset" && inSpectra) {
            TEntry e;
            e.Id = Decoded(Attribute(m.Attributes, "idRef").value_or(""));
            const char* textEnd = static_cast<const char*>(std::memchr(m.End, '<', static_cast<std::size_t>(end - m.End)));
            if (!textEnd)
                return false;
            const std::optional<qint64> at = ReadInt64(std::string_view(m.End, static_cast<std::size_t>(textEnd - m.End)));
            if (!at || *at < 0 || *at >= size)
                return false;
            e.Offset = *at;
            entries.push_back(std::move(e));
        } else if (m.Kind == TMarkup::EndTag && m.Name == "index") {
            inSpectra = false;
        } else if (m.Kind == TMarkup::EndTag && m.Name == "indexList") {
            complete = true;
        }
        p = m.End;
    }
    if (!complete || entries.empty())
        return false;
    // An index written for another version of the file points beside the
    // spectra; then it is not trusted at all.
    if (!ElementStartsAt(entries.front().Offset, "spectrum") || !ElementStartsAt(entries.back().Offset, "spectrum"))
        return false;
    FSpectra = std::move(entries);
    FUsedIndex = true;
    return true;
}

// One pass over the file in blocks, noting where each spectrum starts.
void TMzMLAnalysis::ScanSpectra()
{
    FSpectra.clear();
    FUsedIndex = false;
    if (!FFile.seek(0))
        throw EPeakLinkError(QString("The file \"%1\" cannot be read.").arg(Native(FileName())));
    QByteArray buffer;
    qint64 bufferStart = 0; // file position of buffer[0]
    bool atEnd = false;
    while (!atEnd) {
        const QByteArray block = FFile.read(ScanBlockSize);
        if (block.isEmpty())
            atEnd = true;
        buffer += block;
        const char* const begin = buffer.constData();
        const char* const end = begin + buffer.size();
        const char* p = begin;
        const char* keepFrom = end;
        while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p))))) {
            TMarkup m;
            const TMarkupRead r = ReadMarkup(p, end, m);
            if (r == TMarkupRead::Incomplete) {
                keepFrom = p; // the tag goes on in the next block
                break;
            }
            if (r == TMarkupRead::Malformed) {
                ++p;
                continue;
            }
            if ((m.Kind == TMarkup::StartTag || m.Kind == TMarkup::EmptyTag) && m.Name == "spectrum")
                FSpectra.push_back({bufferStart + (p - begin), -1, Decoded(Attribute(m.Attributes, "id").value_or(""))});
            p = m.End;
        }
        const qsizetype keep = end - keepFrom;
        if (keep > kMaxTagSize)
            throw EPeakLinkError(QString("\"%1\" is damaged: a tag at byte %2 does not end.")
                                     .arg(Name())
                                     .arg(bufferStart + (keepFrom - begin)));
        bufferStart += buffer.size() - keep;
        buffer.remove(0, buffer.size() - keep);
    }
}

// A spectrum ends at the latest where the next one in the file begins; that
// is how much is read at first.
void TMzMLAnalysis::NoteWhereSpectraEnd()
{
    std::vector<std::int64_t> starts;
    starts.reserve(FSpectra.size());
    for (const TEntry& e : FSpectra)
        starts.push_back(e.Offset);
    std::sort(starts.begin(), starts.end());
    for (TEntry& e : FSpectra) {
        const auto next = std::upper_bound(starts.begin(), starts.end(), e.Offset);
        e.End = next == starts.end() ? -1 : *next;
    }
}

std::vector<TLinkPeak> TMzMLAnalysis::PeakList(int i) const
{
    CheckSpectrumIndex(i);
    const TEntry& entry = FSpectra[static_cast<std::size_t>(i - 1)];
    const QString where = ErrorPrefix(i);
    const auto changed = [&] {
        return EPeakLinkError(QString("\"%1\" has changed since it was opened: spectrum \"%2\" is no longer "
                                      "where it was. Open the file again.")
                                  .arg(Name(), SpectrumName(i)));
    };

    // The spectrum's bytes, read again larger when they go on beyond what
    // the file's layout promised.
    const qint64 fileSize = FFile.size();
    qint64 length = entry.End > entry.Offset ? entry.End - entry.Offset : qint64(1) << 20;
    TSpectrumXml xml;
    for (;;) {
        length = std::min({length, kMaxSpectrumBytes, std::max<qint64>(fileSize - entry.Offset, 0)});
        ReadAt(entry.Offset, length);
        xml = TSpectrumXml();
        const char* failedAt = nullptr;
        QString problem;
        const char* begin = FBuffer.data();
        const TSpectrumRead r = ReadSpectrumXml(
            begin, begin + FBuffer.size(), xml, [this](std::string_view v) { return Decoded(v); }, failedAt, problem);
        if (r == TSpectrumRead::Complete)
            break;
        if (r == TSpectrumRead::NotSpectrum)
            throw changed();
        if (r == TSpectrumRead::Malformed)
            throw EPeakLinkError(
                QString("%1 the XML is damaged near byte %2: %3.").arg(where).arg(entry.Offset + (failedAt - begin)).arg(problem));
        if (static_cast<qint64>(FBuffer.size()) < length || entry.Offset + length >= fileSize)
            throw EPeakLinkError(QString("%1 the file ends before the spectrum does (it is incomplete).").arg(where));
        if (length >= kMaxSpectrumBytes)
            throw EPeakLinkError(QString("%1 the spectrum takes more than %2 MB of the file, more than this program "
                                         "reads.")
                                     .arg(where)
                                     .arg(kMaxSpectrumBytes >> 20));
        length *= 2;
    }
    if (!xml.Id || Decoded(*xml.Id) != entry.Id)
        throw changed();
    if (xml.Profile)
        throw EPeakLinkError(QString("Spectrum \"%1\" of \"%2\" holds profile data, not a peak list. "
                                     "Write the file with centroided (peak-picked) spectra.")
                                 .arg(SpectrumName(i), Name()));

    // Every count is checked before any array is decoded.
    for (const TBinaryArray& a : xml.Arrays) {
        const qint64 n = a.Length >= 0 ? a.Length : xml.DefaultLength;
        if (a.Kind != TArrayKind::Unknown && n > MaxPeaks)
            throw EPeakLinkError(QString("%1 the %2 array states %3 values, more than this program reads "
                                         "(%4).")
                                     .arg(where, ArrayTitle(a.Kind))
                                     .arg(n)
                                     .arg(MaxPeaks));
    }
    std::optional<TValues> column[kArrayKinds];
    for (const TBinaryArray& a : xml.Arrays) {
        const int k = static_cast<int>(a.Kind);
        if (a.Kind == TArrayKind::Unknown || column[k])
            continue;
        column[k] = DecodeArray(a, a.Length >= 0 ? a.Length : xml.DefaultLength, where);
    }
    FBuffer = {}; // the text is not kept between reads
    const auto& mz = column[static_cast<int>(TArrayKind::Mz)];
    const auto& intensity = column[static_cast<int>(TArrayKind::Intensity)];
    if (!mz && !intensity && xml.DefaultLength <= 0)
        return {}; // an empty spectrum
    if (!mz || !intensity)
        throw EPeakLinkError(QString("%1 there is no %2 array.").arg(where, mz ? "intensity" : "m/z"));
    const std::size_t count = mz->size();
    for (int k = 1; k < kArrayKinds; ++k)
        if (column[k] && column[k]->size() != count)
            throw EPeakLinkError(QString("%1 the %2 array holds %3 values, the m/z array %4.")
                                     .arg(where, ArrayTitle(static_cast<TArrayKind>(k)))
                                     .arg(column[k]->size())
                                     .arg(count));

    // No peak has a negative or endless m/z, intensity or width; the other
    // arrays must at least be numbers.
    for (int k = 1; k < kArrayKinds; ++k) {
        if (!column[k])
            continue;
        const TArrayKind kind = static_cast<TArrayKind>(k);
        const bool signedValues =
            kind == TArrayKind::SignalToNoise || kind == TArrayKind::Resolution || kind == TArrayKind::Area;
        const TValues& values = *column[k];
        for (std::size_t j = 0; j < count; ++j)
            if (!std::isfinite(values[j]) || (!signedValues && values[j] < 0))
                throw EPeakLinkError(QString("%1 peak %2 has the %3 value %4; a peak list holds only finite values "
                                             "of 0 or more.")
                                         .arg(where)
                                         .arg(j + 1)
                                         .arg(ArrayTitle(kind), RefusedValueText(values[j])));
    }
    if (!xml.Profile && !xml.Centroid && LooksLikeProfileData(mz->data(), count))
        throw EPeakLinkError(QString("Spectrum \"%1\" of \"%2\" holds profile data, not a peak list: it does not "
                                     "say which it holds, and its %3 m/z values lie evenly spaced, as the points "
                                     "of a raw scan do. Write the file with centroided (peak-picked) spectra.")
                                 .arg(SpectrumName(i), Name())
                                 .arg(count));

    const auto value = [&](TArrayKind kind, std::size_t j) {
        const auto& c = column[static_cast<int>(kind)];
        return c ? (*c)[j] : 0.0;
    };
    const bool hasWidth = column[static_cast<int>(TArrayKind::Width)].has_value();
    std::vector<TLinkPeak> peaks;
    peaks.reserve(count);
    AdviseHugePages(peaks.data(), count * sizeof(TLinkPeak));
    for (std::size_t j = 0; j < count; ++j) {
        TLinkPeak& p = peaks.emplace_back();
        p.Mz = (*mz)[j];
        p.Intensity = (*intensity)[j];
        p.SignalToNoise = value(TArrayKind::SignalToNoise, j);
        p.Area = value(TArrayKind::Area, j);
        if (hasWidth)
            p.Width = value(TArrayKind::Width, j);
        else if (const double r = value(TArrayKind::Resolution, j); r > 0)
            p.Width = p.Mz / r;
    }
    return peaks;
}
