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

#include <sys/stat.h>

namespace {

// How much of each end of the file is looked at for the root element and the
// index's position.
constexpr qint64 kEndSize = 64 * 1024;
// A tag longer than this is taken for damage, not searched on.
constexpr qsizetype kMaxTagSize = 1 << 20;
// Most bytes the parameter groups of the header may take; real files hold a
// few kB of them.
constexpr std::size_t kMaxGroupBytes = std::size_t(16) << 20;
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

// For markup that begins "<!" or "<?" at `rest`: the text that closes it (a
// comment, CDATA section, processing instruction or declaration) and the
// length of its opening; false when `rest` is too short to tell which.
bool OtherMarkupClose(std::string_view rest, std::string_view& close, std::size_t& skip)
{
    static constexpr std::string_view kComment = "<!--", kCData = "<![CDATA[";
    if (rest.starts_with(kComment)) {
        close = "-->", skip = kComment.size();
    } else if (rest.starts_with(kCData)) {
        close = "]]>", skip = kCData.size();
    } else if (rest.size() < kCData.size() && (kCData.starts_with(rest) || kComment.starts_with(rest))) {
        return false;
    } else {
        close = rest[1] == '?' ? "?>" : ">", skip = 2;
    }
    return true;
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
        std::string_view close;
        std::size_t skip = 0;
        if (!OtherMarkupClose(rest, close, skip))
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

// The character a reference names (the text between "&" and ";"): the five
// entities of XML and character references; 0 for anything else.
char32_t ReferencedCharacter(std::string_view entity)
{
    if (entity == "lt")
        return '<';
    if (entity == "gt")
        return '>';
    if (entity == "amp")
        return '&';
    if (entity == "quot")
        return '"';
    if (entity == "apos")
        return '\'';
    if (entity.size() < 2 || entity[0] != '#')
        return 0;
    const bool hex = entity[1] == 'x';
    const std::string_view digits = entity.substr(hex ? 2 : 1);
    std::uint32_t v = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, hex ? 16 : 10);
    if (ec == std::errc() && ptr == digits.data() + digits.size() && !digits.empty() && v > 0 && v <= 0x10FFFF &&
        (v < 0xD800 || v > 0xDFFF))
        return v;
    return 0;
}

// Walks character data: `plain` gets each run of text as it stands, `referenced`
// each character a reference names. An "&" that begins no reference XML
// knows is plain text.
template <typename Plain, typename Referenced>
void WalkCharacterData(std::string_view text, Plain&& plain, Referenced&& referenced)
{
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t amp = text.find('&', from);
        plain(text.substr(from, amp == std::string_view::npos ? std::string_view::npos : amp - from));
        if (amp == std::string_view::npos)
            break;
        const std::size_t semicolon = text.find(';', amp);
        const char32_t c =
            semicolon == std::string_view::npos ? 0 : ReferencedCharacter(text.substr(amp + 1, semicolon - amp - 1));
        if (c == 0) {
            plain(text.substr(amp, 1));
            from = amp + 1;
            continue;
        }
        referenced(c);
        from = semicolon + 1;
    }
}

// Appends character data to `out` with its references resolved (in UTF-8).
void AppendCharacterData(std::string& out, std::string_view text)
{
    WalkCharacterData(
        text, [&](std::string_view part) { out.append(part); },
        [&](char32_t c) {
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else {
                const QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
                out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
            }
        });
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
    // The text of its <binary>: where it stands in the file's bytes when it
    // is one piece of plain text, else put together in Joined.
    std::string_view Base64;
    std::string Joined;
    bool IsJoined = false;
    std::string_view Text() const { return IsJoined ? std::string_view(Joined) : Base64; }
};

struct TSpectrumXml {
    std::optional<std::string_view> Id;
    qint64 DefaultLength = -1;
    bool Profile = false;
    bool Centroid = false;
    std::vector<TBinaryArray> Arrays;
    // The first parameter group referred to that the file does not hold.
    QString MissingGroup;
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

// What a cvParam of the spectrum itself says.
void ApplySpectrumParam(TSpectrumXml& s, std::string_view accession)
{
    if (accession == "MS:1000128")
        s.Profile = true;
    else if (accession == "MS:1000127")
        s.Centroid = true;
}

// What a cvParam or userParam of a binary array says of it (attribute values
// raw, `decode` resolves them).
template <class Decode>
void ApplyArrayParam(TBinaryArray& a, bool user, std::string_view accession, std::string_view name,
                     std::string_view value, const Decode& decode)
{
    if (user) {
        if (a.Kind == TArrayKind::Unknown)
            a.Kind = KindOfArrayName(decode(name));
    } else if (accession == "MS:1000523") {
        a.Bits = 64, a.Integer = false;
    } else if (accession == "MS:1000521") {
        a.Bits = 32, a.Integer = false;
    } else if (accession == "MS:1000522") {
        a.Bits = 64, a.Integer = true;
    } else if (accession == "MS:1000519") {
        a.Bits = 32, a.Integer = true;
    } else if (accession == "MS:1000520" || accession == "MS:1000518") {
        a.TypeName = decode(name);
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
        a.Kind = KindOfArrayName(decode(value));
    } else if (const QString other = decode(name);
               other.contains("compression", Qt::CaseInsensitive) || other.contains("numpress", Qt::CaseInsensitive)) {
        // Numpress and the other packings would give numbers without meaning.
        a.Compression = TBinaryArray::Other;
        a.CompressionName =
            other.isEmpty() ? QString::fromLatin1(accession.data(), static_cast<qsizetype>(accession.size())) : other;
    }
}

enum class TSpectrumRead { Complete, Incomplete, Malformed, NotSpectrum };

// The text of a <binary> element, from `p` (just past its start tag) to its
// end tag, whose position it returns; nullptr when the bytes end first or
// (with `problem` set) the text holds an element. Comments and processing
// instructions are left out, CDATA sections taken as they stand and
// references resolved; plain text in one piece stays where it is.
const char* ReadBinaryText(const char* p, const char* end, TBinaryArray& a, QString& problem)
{
    a.Base64 = {};
    a.Joined.clear();
    a.IsJoined = false;
    for (;;) {
        const char* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
        if (!lt || end - lt < 2)
            return nullptr;
        const std::string_view piece(p, static_cast<std::size_t>(lt - p));
        if (lt[1] == '/' && !a.IsJoined && piece.find('&') == std::string_view::npos) {
            a.Base64 = piece;
            return lt;
        }
        a.IsJoined = true;
        AppendCharacterData(a.Joined, piece);
        if (lt[1] == '/')
            return lt;
        if (lt[1] != '!' && lt[1] != '?') {
            problem = "an element inside the base64 text of an array";
            return nullptr;
        }
        std::string_view close;
        std::size_t skip = 0;
        if (!OtherMarkupClose(std::string_view(lt, static_cast<std::size_t>(end - lt)), close, skip))
            return nullptr;
        const char* after = After(lt + skip, end, close);
        if (!after)
            return nullptr;
        if (close == "]]>")
            a.Joined.append(lt + skip, static_cast<std::size_t>(after - close.size() - (lt + skip)));
        p = after;
    }
}

// Reads the spectrum element that starts at `begin`. `decode` turns an
// attribute's raw value into text, `group` gives the parameters of the
// parameter group a reference names (nullptr for none); `failedAt` and
// `problem` say where and what is wrong with malformed XML.
template <class Decode, class Group>
TSpectrumRead ReadSpectrumXml(const char* begin, const char* end, TSpectrumXml& s, const Decode& decode,
                              const Group& group, const char*& failedAt, QString& problem)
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
                ApplySpectrumParam(s, Attribute(m.Attributes, "accession").value_or(""));
            } else if (name == "binaryDataArray") {
                s.Arrays.emplace_back();
                if (const auto n = Attribute(m.Attributes, "arrayLength"))
                    if (const auto v = ReadInt64(*n))
                        s.Arrays.back().Length = *v;
            } else if ((name == "cvParam" || name == "userParam") && parent == "binaryDataArray") {
                ApplyArrayParam(s.Arrays.back(), name == "userParam", Attribute(m.Attributes, "accession").value_or(""),
                                Attribute(m.Attributes, "name").value_or(""),
                                Attribute(m.Attributes, "value").value_or(""), decode);
            } else if (name == "referenceableParamGroupRef" && (parent == "spectrum" || parent == "binaryDataArray")) {
                // Converters give an array's type and kind once, in the
                // header, and refer to it from every array.
                const std::string_view ref = Attribute(m.Attributes, "ref").value_or("");
                if (const std::vector<TMzMLParam>* params = group(ref)) {
                    for (const TMzMLParam& q : *params)
                        if (parent == "spectrum") {
                            if (!q.User)
                                ApplySpectrumParam(s, q.Accession);
                        } else {
                            ApplyArrayParam(s.Arrays.back(), q.User, q.Accession, q.Name, q.Value, decode);
                        }
                } else if (s.MissingGroup.isNull()) {
                    s.MissingGroup = decode(ref);
                }
            } else if (name == "binary" && parent == "binaryDataArray" && m.Kind == TMarkup::StartTag) {
                const char* endTag = ReadBinaryText(m.End, end, s.Arrays.back(), problem);
                if (!endTag) {
                    if (problem.isEmpty())
                        return TSpectrumRead::Incomplete;
                    failedAt = m.End;
                    return TSpectrumRead::Malformed;
                }
                open.push_back(name);
                p = endTag;
                continue;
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

    // Everything is sized from the text that is there, never from the
    // stated count alone: a count the text cannot hold is refused first.
    const qint64 width = a.Bits / 8;
    const qint64 expected = count * width;
    const std::string_view text = a.Text();
    TBytes decoded(text.size() / 4 * 3 + 3);
    const qint64 decodedSize = DecodeBase64(text, decoded.data());
    if (decodedSize < 0)
        throw EPeakLinkError(QString("%1 is damaged: its text is not valid base64.").arg(what));
    if (count == 0 && decodedSize == 0)
        return values;
    const auto noneStated = [&] {
        return EPeakLinkError(QString("%1 is damaged: it holds data where the spectrum states 0 values.").arg(what));
    };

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
        unsigned char spare[16];
        z.next_in = decoded.data();
        z.avail_in = static_cast<uInt>(decodedSize);
        z.next_out = expected > 0 ? inflated.data() : spare; // zlib refuses no buffer at all
        z.avail_out = static_cast<uInt>(expected);
        int rc = inflate(&z, Z_FINISH);
        const qint64 length = static_cast<qint64>(z.total_out);
        bool more = false;
        if (rc == Z_BUF_ERROR && z.avail_out == 0) {
            // The values stated are unpacked; anything after them is too much.
            z.next_out = spare;
            z.avail_out = sizeof spare;
            rc = inflate(&z, Z_FINISH);
            more = z.total_out > static_cast<uLong>(length);
        }
        // The stream must end where the text does: bytes after its end are
        // no part of the array, and a second stream would be values unread.
        const uInt after = z.avail_in;
        inflateEnd(&z);
        if (more && count == 0)
            throw noneStated();
        if (more)
            throw EPeakLinkError(QString("%1 holds more than the %2 values the spectrum states.").arg(what).arg(count));
        if (rc != Z_STREAM_END)
            throw EPeakLinkError(QString("%1 is damaged: its zlib data cannot be unpacked.").arg(what));
        if (after > 0)
            throw EPeakLinkError(QString("%1 is damaged: %2 follow%3 the end of its zlib data.")
                                     .arg(what, after == 1 ? QString("1 byte") : QString("%1 bytes").arg(after),
                                          after == 1 ? "s" : ""));
        if (length != expected)
            throw EPeakLinkError(
                QString("%1 holds %2 values where the spectrum states %3.").arg(what).arg(length / width).arg(count));
        raw = inflated.data();
    } else if (count == 0) {
        throw noneStated();
    } else if (decodedSize != expected) {
        throw EPeakLinkError(QString("%1 holds %2 bytes where %3 values of %4 bytes are stated.")
                                 .arg(what)
                                 .arg(decodedSize)
                                 .arg(count)
                                 .arg(width));
    }

    if (count == 0)
        return values; // a zlib stream of nothing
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
    struct stat st {};
    if (::fstat(FFile.handle(), &st) == 0) {
        FOpenedSize = st.st_size;
        FOpenedTime = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    }
    // Only what the file holds is read: a small file costs a small buffer.
    const qint64 endSize = std::min(kEndSize, size);
    const QByteArray head = FFile.read(endSize);
    if (!head.contains("mzML"))
        throw EPeakLinkError(QString("\"%1\" is no mzML file.").arg(Name()));
    // The declared encoding decides how ids with letters beyond ASCII read.
    if (head.startsWith("<?xml") || head.startsWith("\xEF\xBB\xBF<?xml")) {
        const QByteArray declaration = head.left(head.indexOf("?>")).toLower();
        for (const char* latin : {"iso-8859", "iso_8859", "latin", "windows-125", "cp125"})
            FLatin1 = FLatin1 || declaration.contains(QByteArray("encoding=\"") + latin) ||
                      declaration.contains(QByteArray("encoding='") + latin);
    }
    FFile.seek(size - endSize);
    const QByteArray tail = FFile.read(endSize).trimmed();
    // A file cut short (an interrupted copy or export) lacks its root's end.
    if (!tail.endsWith("mzML>") || tail.lastIndexOf("</") < tail.lastIndexOf('<'))
        throw EPeakLinkError(QString("\"%1\" is incomplete: the file ends before its last element "
                                     "(it may have been cut short while it was copied or written).")
                                 .arg(Name()));
    ReadHeader();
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
    WalkCharacterData(
        text,
        [&](std::string_view part) {
            QString text = FLatin1 ? QString::fromLatin1(part.data(), static_cast<qsizetype>(part.size()))
                                   : QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size()));
            for (QChar& ch : text)
                if (ch == QLatin1Char('\t') || ch == QLatin1Char('\n') || ch == QLatin1Char('\r'))
                    ch = QLatin1Char(' ');
            out += text;
        },
        [&](char32_t c) { out += QString::fromUcs4(&c, 1); });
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

const std::vector<TMzMLParam>* TMzMLAnalysis::ParamGroup(std::string_view ref) const
{
    if (FGroups.empty())
        return nullptr;
    const auto at = FGroupIds.constFind(Decoded(ref));
    return at == FGroupIds.cend() ? nullptr : &FGroups[static_cast<std::size_t>(*at)];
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

template <class Visit>
void TMzMLAnalysis::WalkTags(std::int64_t from, const Visit& visit) const
{
    const qint64 size = FFile.size();
    if (from > size || !FFile.seek(from))
        throw EPeakLinkError(QString("The file \"%1\" cannot be read.").arg(Native(FileName())));
    std::vector<char, MS::TPatternAllocator<char, false>> buffer;
    qint64 bufferStart = from; // file position of buffer[0]
    qint64 readTo = from;      // file position after the bytes read
    std::string_view skipTo;   // the close of a comment, CDATA section or PI being passed over
    for (;;) {
        // Blocks no larger than what the file still holds.
        const std::size_t kept = buffer.size();
        const qint64 want = std::min(ScanBlockSize, size - readTo);
        qint64 got = 0;
        if (want > 0) {
            buffer.resize(kept + static_cast<std::size_t>(want));
            got = std::max<qint64>(FFile.read(buffer.data() + kept, want), 0);
            buffer.resize(kept + static_cast<std::size_t>(got));
            readTo += got;
        }
        const bool atEnd = got <= 0 || readTo >= size;
        const char* const begin = buffer.data();
        const char* const end = begin + buffer.size();
        const char* p = begin;
        const char* keepFrom = end;
        for (;;) {
            if (!skipTo.empty()) {
                const char* after = After(p, end, skipTo);
                if (!after) {
                    // Only what might begin the close is kept: a comment of
                    // any length costs no memory.
                    keepFrom = std::max(p, end - static_cast<std::ptrdiff_t>(skipTo.size() - 1));
                    break;
                }
                p = after;
                skipTo = {};
            }
            p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
            if (!p)
                break;
            TMarkup m;
            const TMarkupRead r = ReadMarkup(p, end, m);
            if (r == TMarkupRead::Incomplete) {
                std::string_view close;
                std::size_t skip = 0;
                if (end - p >= 2 && (p[1] == '!' || p[1] == '?') &&
                    OtherMarkupClose(std::string_view(p, static_cast<std::size_t>(end - p)), close, skip)) {
                    p += skip;
                    skipTo = close;
                    continue;
                }
                keepFrom = p; // the tag goes on in the next block
                break;
            }
            if (r == TMarkupRead::Malformed) {
                ++p;
                continue;
            }
            if (m.Kind != TMarkup::Other && !visit(m, bufferStart + (p - begin)))
                return;
            p = m.End;
        }
        if (atEnd)
            return;
        const qsizetype keep = end - keepFrom;
        if (keep > kMaxTagSize)
            throw EPeakLinkError(QString("\"%1\" is damaged: a tag at byte %2 does not end within %3 MB.")
                                     .arg(Name())
                                     .arg(bufferStart + (keepFrom - begin))
                                     .arg(kMaxTagSize >> 20));
        bufferStart += keepFrom - begin;
        buffer.erase(buffer.begin(), buffer.begin() + (keepFrom - begin));
    }
}

void TMzMLAnalysis::NoteHeaderTag(int kind, std::string_view name, std::string_view attributes)
{
    const auto tagKind = static_cast<TMarkup::TKind>(kind);
    const bool opens = tagKind == TMarkup::StartTag || tagKind == TMarkup::EmptyTag;
    if (name == "referenceableParamGroup") {
        if (opens) {
            const QString id = Decoded(Attribute(attributes, "id").value_or(""));
            // The first group of an id counts, as for an id given twice
            // elsewhere.
            if (!FGroupIds.contains(id)) {
                FGroupIds.insert(id, static_cast<qsizetype>(FGroups.size()));
                FGroups.emplace_back();
                FInGroup = tagKind == TMarkup::StartTag;
            }
        } else {
            FInGroup = false;
        }
    } else if (FInGroup && opens && (name == "cvParam" || name == "userParam")) {
        TMzMLParam& q = FGroups.back().emplace_back();
        q.User = name == "userParam";
        q.Accession = Attribute(attributes, "accession").value_or("");
        q.Name = Attribute(attributes, "name").value_or("");
        q.Value = Attribute(attributes, "value").value_or("");
        FGroupBytes += sizeof q + q.Accession.size() + q.Name.size() + q.Value.size();
        if (FGroupBytes > kMaxGroupBytes)
            throw EPeakLinkError(QString("\"%1\" is damaged: its parameter groups take more than %2 MB.")
                                     .arg(Name())
                                     .arg(kMaxGroupBytes >> 20));
    } else if (name == "spectrumList" && opens) {
        FStatedCount = ReadInt64(Attribute(attributes, "count").value_or("")).value_or(-1);
    }
}

// The header, up to the spectrum list: the parameter groups the spectra may
// refer to, and how many spectra the file states.
void TMzMLAnalysis::ReadHeader()
{
    FGroups.clear();
    FGroupIds.clear();
    FGroupBytes = 0;
    FInGroup = false;
    FStatedCount = -1;
    WalkTags(0, [this](const TMarkup& m, qint64) {
        NoteHeaderTag(m.Kind, m.Name, m.Attributes);
        // A file of chromatograms alone has no spectrum list.
        return m.Name != "spectrumList" && m.Name != "spectrum" && m.Name != "chromatogramList" &&
               !(m.Kind == TMarkup::EndTag && m.Name == "run");
    });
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
    // The number ends at the "</" of the closing tag.
    const qsizetype to = tail.indexOf('<', from);
    if (to < 0 || to > closeAt)
        return false;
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
    // An index that leaves a spectrum out would hide it: it must list as
    // many spectra as the file states, each at a place of its own.
    if (FStatedCount >= 0 && static_cast<std::int64_t>(entries.size()) != FStatedCount)
        return false;
    std::vector<std::int64_t> starts;
    starts.reserve(entries.size());
    for (const TEntry& e : entries)
        starts.push_back(e.Offset);
    std::sort(starts.begin(), starts.end());
    if (std::adjacent_find(starts.begin(), starts.end()) != starts.end())
        return false;
    // An index written for another version of the file points beside the
    // spectra; then it is not trusted at all. A single entry that is wrong
    // shows when its spectrum is read (FindSpectraAgain).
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
    FGroups.clear();
    FGroupIds.clear();
    FGroupBytes = 0;
    FInGroup = false;
    FStatedCount = -1;
    WalkTags(0, [this](const TMarkup& m, qint64 at) {
        if (m.Kind != TMarkup::EndTag && m.Name == "spectrum")
            FSpectra.push_back({at, -1, Decoded(Attribute(m.Attributes, "id").value_or(""))});
        else if (FSpectra.empty())
            NoteHeaderTag(m.Kind, m.Name, m.Attributes);
        return true;
    });
}

bool TMzMLAnalysis::FileChanged() const
{
    struct stat st {};
    if (::fstat(FFile.handle(), &st) != 0)
        return true;
    return st.st_size != FOpenedSize ||
           std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec != FOpenedTime;
}

bool TMzMLAnalysis::FindSpectraAgain() const
{
    if (FSearchedAgain || FileChanged())
        return false;
    FSearchedAgain = true;
    std::vector<TEntry> found;
    WalkTags(0, [&](const TMarkup& m, qint64 at) {
        if (m.Kind != TMarkup::EndTag && m.Name == "spectrum")
            found.push_back({at, -1, Decoded(Attribute(m.Attributes, "id").value_or(""))});
        return true;
    });
    // Each entry keeps its place in the list (and so its number in the
    // windows); its spectrum is the one of its id, at the same place in the
    // file where the ids agree there.
    QHash<QString, std::int64_t> byId;
    byId.reserve(static_cast<qsizetype>(found.size()));
    for (const TEntry& e : found)
        if (!byId.contains(e.Id))
            byId.insert(e.Id, e.Offset);
    for (std::size_t k = 0; k < FSpectra.size(); ++k) {
        TEntry& e = FSpectra[k];
        if (k < found.size() && found[k].Id == e.Id)
            e.Offset = found[k].Offset;
        else if (const auto at = byId.constFind(e.Id); at != byId.cend())
            e.Offset = *at;
    }
    NoteWhereSpectraEnd();
    return true;
}

// A spectrum ends at the latest where the next one in the file begins; that
// is how much is read at first.
void TMzMLAnalysis::NoteWhereSpectraEnd() const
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
    const QString where = ErrorPrefix(i);
    const auto decode = [this](std::string_view v) { return Decoded(v); };
    const auto group = [this](std::string_view ref) { return ParamGroup(ref); };

    // The spectrum's element, read again larger when it goes on beyond what
    // the file's layout promised; false when the entry does not lead to the
    // spectrum (none there, or one of another id).
    TSpectrumXml xml;
    const auto readSpectrum = [&] {
        const TEntry& entry = FSpectra[static_cast<std::size_t>(i - 1)];
        const qint64 fileSize = FFile.size();
        qint64 length = entry.End > entry.Offset ? entry.End - entry.Offset : qint64(1) << 20;
        for (;;) {
            length = std::min({length, kMaxSpectrumBytes, std::max<qint64>(fileSize - entry.Offset, 0)});
            ReadAt(entry.Offset, length);
            xml = TSpectrumXml();
            const char* failedAt = nullptr;
            QString problem;
            const char* begin = FBuffer.data();
            const TSpectrumRead r = ReadSpectrumXml(begin, begin + FBuffer.size(), xml, decode, group, failedAt, problem);
            if (r == TSpectrumRead::Complete)
                break;
            if (r == TSpectrumRead::NotSpectrum)
                return false;
            if (r == TSpectrumRead::Malformed)
                throw EPeakLinkError(QString("%1 the XML is damaged near byte %2: %3.")
                                         .arg(where)
                                         .arg(entry.Offset + (failedAt - begin))
                                         .arg(problem));
            if (static_cast<qint64>(FBuffer.size()) < length || entry.Offset + length >= fileSize)
                throw EPeakLinkError(QString("%1 the file ends before the spectrum does (it is incomplete).").arg(where));
            if (length >= kMaxSpectrumBytes)
                throw EPeakLinkError(QString("%1 the spectrum takes more than %2 MB of the file, more than this "
                                             "program reads.")
                                         .arg(where)
                                         .arg(kMaxSpectrumBytes >> 20));
            length *= 2;
        }
        // A spectrum without an id is listed with none.
        return Decoded(xml.Id.value_or(std::string_view())) == entry.Id;
    };
    if (!readSpectrum() && !(FindSpectraAgain() && readSpectrum())) {
        if (FileChanged())
            throw EPeakLinkError(QString("\"%1\" has changed since it was opened: spectrum \"%2\" is no longer "
                                         "where it was. Open the file again.")
                                     .arg(Name(), SpectrumName(i)));
        throw EPeakLinkError(QString("The index of \"%1\" lists spectrum \"%2\", which the file does not hold.")
                                 .arg(Name(), SpectrumName(i)));
    }
    if (!xml.MissingGroup.isNull())
        throw EPeakLinkError(QString("%1 the parameter group \"%2\" it refers to is not in the file.")
                                 .arg(where, xml.MissingGroup));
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
        else
            p.Width = LinkPeakWidth(p.Mz, value(TArrayKind::Resolution, j),
                                    [&] { return QString("%1 peak %2:").arg(where).arg(j + 1); });
    }
    return peaks;
}
