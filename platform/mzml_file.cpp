#include "platform/mzml_file.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>
#include <QtEndian>

#include <zlib.h>

#include <cstring>
#include <optional>

namespace {

// Blocks in which the file is read when it has to be searched.
constexpr qint64 kBlockSize = 1 << 20;
// How much of each end of the file is looked at for the root element and the
// index's position.
constexpr qint64 kEndSize = 64 * 1024;
// A tag longer than this is taken for damage, not searched on.
constexpr qsizetype kMaxTagSize = 1 << 20;

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

// Element names are compared without a namespace prefix, so a file written
// with "mzml:spectrum" reads like one with "spectrum".
QStringView LocalName(QStringView qualified)
{
    const qsizetype colon = qualified.indexOf(u':');
    return colon < 0 ? qualified : qualified.mid(colon + 1);
}

bool IsNameEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/'; }

// The element name of a tag that begins at `tag[0] == '<'`, prefix left out.
QByteArray TagLocalName(const QByteArray& tag)
{
    qsizetype end = 1;
    while (end < tag.size() && !IsNameEnd(tag[end]))
        ++end;
    QByteArray name = tag.mid(1, end - 1);
    const qsizetype colon = name.indexOf(':');
    return colon < 0 ? name : name.mid(colon + 1);
}

// The id of a spectrum start tag.
QString SpectrumIdOfTag(QByteArray tag)
{
    if (!tag.endsWith("/>"))
        tag.insert(tag.size() - 1, '/');
    QXmlStreamReader xml(tag);
    xml.setNamespaceProcessing(false);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement)
            return xml.attributes().value("id").toString();
    return QString();
}

bool SpectrumStartsAt(QFile& file, qint64 offset)
{
    if (!file.seek(offset))
        return false;
    const QByteArray tag = file.read(256);
    return tag.startsWith('<') && TagLocalName(tag) == "spectrum";
}

// The kinds of array a spectrum may hold.
enum class TArrayKind { Unknown, Mz, Intensity, SignalToNoise, Width, Resolution, Area };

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
    QByteArray Base64;
};

void ApplyParam(TBinaryArray& a, const QXmlStreamAttributes& attr, bool userParam)
{
    const QStringView accession = attr.value("accession");
    const QString name = attr.value("name").toString();
    if (userParam) {
        if (a.Kind == TArrayKind::Unknown)
            a.Kind = KindOfArrayName(name);
        return;
    }
    if (accession == u"MS:1000523")
        a.Bits = 64, a.Integer = false;
    else if (accession == u"MS:1000521")
        a.Bits = 32, a.Integer = false;
    else if (accession == u"MS:1000522")
        a.Bits = 64, a.Integer = true;
    else if (accession == u"MS:1000519")
        a.Bits = 32, a.Integer = true;
    else if (accession == u"MS:1000520" || accession == u"MS:1000518")
        a.TypeName = name;
    else if (accession == u"MS:1000576")
        a.Compression = TBinaryArray::NoCompression;
    else if (accession == u"MS:1000574")
        a.Compression = TBinaryArray::Zlib;
    else if (accession == u"MS:1000514")
        a.Kind = TArrayKind::Mz;
    else if (accession == u"MS:1000515")
        a.Kind = TArrayKind::Intensity;
    else if (accession == u"MS:1000517")
        a.Kind = TArrayKind::SignalToNoise;
    else if (accession == u"MS:1000786")
        a.Kind = KindOfArrayName(attr.value("value").toString());
    else if (name.contains("compression", Qt::CaseInsensitive) || name.contains("numpress", Qt::CaseInsensitive)) {
        // Numpress and the other packings would give numbers without meaning.
        a.Compression = TBinaryArray::Other;
        a.CompressionName = name.isEmpty() ? accession.toString() : name;
    }
}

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

std::vector<double> DecodeArray(const TBinaryArray& a, qint64 count, const QString& where)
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
    std::vector<double> values(static_cast<std::size_t>(count));
    if (count == 0)
        return values;

    QByteArray text = a.Base64;
    text.replace(' ', "").replace('\n', "").replace('\r', "").replace('\t', "");
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw EPeakLinkError(QString("%1 is damaged: its text is not valid base64.").arg(what));
    const qint64 width = a.Bits / 8;
    const qint64 expected = count * width;
    QByteArray raw;
    if (a.Compression == TBinaryArray::Zlib) {
        raw.resize(expected);
        uLongf length = static_cast<uLongf>(expected);
        const int rc = uncompress(reinterpret_cast<Bytef*>(raw.data()), &length,
                                  reinterpret_cast<const Bytef*>(decoded.decoded.constData()),
                                  static_cast<uLong>(decoded.decoded.size()));
        if (rc == Z_BUF_ERROR)
            throw EPeakLinkError(QString("%1 holds more than the %2 values the spectrum states.").arg(what).arg(count));
        if (rc != Z_OK)
            throw EPeakLinkError(QString("%1 is damaged: its zlib data cannot be unpacked.").arg(what));
        if (static_cast<qint64>(length) != expected)
            throw EPeakLinkError(QString("%1 holds %2 values where the spectrum states %3.")
                                     .arg(what)
                                     .arg(static_cast<qint64>(length) / width)
                                     .arg(count));
    } else {
        raw = decoded.decoded;
        if (raw.size() != expected)
            throw EPeakLinkError(QString("%1 holds %2 bytes where %3 values of %4 bytes are stated.")
                                     .arg(what)
                                     .arg(raw.size())
                                     .arg(count)
                                     .arg(width));
    }

    const char* p = raw.constData();
    for (qint64 k = 0; k < count; ++k, p += width) {
        double v;
        if (a.Bits == 64 && !a.Integer)
            v = qFromLittleEndian<double>(p);
        else if (a.Bits == 32 && !a.Integer)
            v = qFromLittleEndian<float>(p);
        else if (a.Bits == 64)
            v = static_cast<double>(qFromLittleEndian<qint64>(p));
        else
            v = qFromLittleEndian<qint32>(p);
        values[static_cast<std::size_t>(k)] = v;
    }
    return values;
}

std::optional<qint64> ReadInt64(QStringView text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

} // namespace

TMzMLAnalysis::TMzMLAnalysis(const QString& fileName)
    : TLinkAnalysis(fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EPeakLinkError(QString("The file \"%1\" cannot be read: %2").arg(Native(fileName), file.errorString()));
    const qint64 size = file.size();
    const QByteArray head = file.read(kEndSize);
    if (!head.contains("mzML"))
        throw EPeakLinkError(QString("\"%1\" is no mzML file.").arg(Name()));
    file.seek(qMax<qint64>(0, size - kEndSize));
    const QByteArray tail = file.read(kEndSize).trimmed();
    // A file cut short (an interrupted copy or export) lacks its root's end.
    if (!tail.endsWith("mzML>") || tail.lastIndexOf("</") < tail.lastIndexOf('<'))
        throw EPeakLinkError(QString("\"%1\" is incomplete: the file ends before its last element "
                                     "(it may have been cut short while it was copied or written).")
                                 .arg(Name()));
    if (!ReadIndex(file, tail))
        ScanSpectra(file);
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

// The index at the end of an indexed mzML file gives every spectrum's byte
// position and id. False when there is none, or it does not fit the file
// (then the spectra are searched for).
bool TMzMLAnalysis::ReadIndex(QFile& file, const QByteArray& tail)
{
    static const QByteArray kTag = "indexListOffset>";
    const qsizetype closeAt = tail.lastIndexOf(kTag);
    const qsizetype openAt = closeAt > 0 ? tail.lastIndexOf(kTag, closeAt - 1) : -1;
    if (openAt < 0)
        return false;
    const qsizetype from = openAt + kTag.size();
    const qsizetype to = tail.indexOf('<', from);
    const std::optional<qint64> offset = ReadInt64(QString::fromLatin1(tail.mid(from, to - from)));
    const qint64 size = file.size();
    if (!offset || *offset < 0 || *offset >= size || !file.seek(*offset))
        return false;

    std::vector<TEntry> entries;
    QXmlStreamReader xml(&file);
    xml.setNamespaceProcessing(false);
    bool inSpectra = false, complete = false;
    while (!xml.atEnd() && !complete) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = LocalName(xml.qualifiedName());
            if (name == u"index") {
                inSpectra = xml.attributes().value("name") == u"spectrum";
            } else if (name == u"offset" && inSpectra) {
                TEntry e;
                e.Id = xml.attributes().value("idRef").toString();
                const std::optional<qint64> at = ReadInt64(xml.readElementText());
                if (!at || *at < 0 || *at >= size)
                    return false;
                e.Offset = *at;
                entries.push_back(std::move(e));
            }
        } else if (token == QXmlStreamReader::EndElement) {
            const QStringView name = LocalName(xml.qualifiedName());
            if (name == u"index")
                inSpectra = false;
            else if (name == u"indexList")
                complete = true;
        }
    }
    if (!complete || entries.empty())
        return false;
    // An index written for another version of the file points beside the
    // spectra; then it is not trusted at all.
    if (!SpectrumStartsAt(file, entries.front().Offset) || !SpectrumStartsAt(file, entries.back().Offset))
        return false;
    FSpectra = std::move(entries);
    FUsedIndex = true;
    return true;
}

// One pass over the file in blocks, noting where each spectrum starts.
void TMzMLAnalysis::ScanSpectra(QFile& file)
{
    FSpectra.clear();
    FUsedIndex = false;
    if (!file.seek(0))
        throw EPeakLinkError(QString("The file \"%1\" cannot be read.").arg(Native(FileName())));
    QByteArray buffer;
    qint64 bufferStart = 0; // file position of buffer[0]
    bool atEnd = false;
    while (!atEnd) {
        const QByteArray block = file.read(kBlockSize);
        if (block.isEmpty())
            atEnd = true;
        buffer += block;
        qsizetype at = 0;
        qsizetype keepFrom = buffer.size();
        while ((at = buffer.indexOf('<', at)) >= 0) {
            const qsizetype close = buffer.indexOf('>', at);
            if (close < 0) {
                keepFrom = at; // the tag goes on in the next block
                break;
            }
            if (close - at > 9) {
                const QByteArray tag = buffer.mid(at, close - at + 1);
                if (TagLocalName(tag) == "spectrum")
                    FSpectra.push_back({bufferStart + at, SpectrumIdOfTag(tag)});
            }
            at = close + 1;
        }
        if (keepFrom < buffer.size() && buffer.size() - keepFrom > kMaxTagSize)
            throw EPeakLinkError(QString("\"%1\" is damaged: a tag at byte %2 does not end.")
                                     .arg(Name())
                                     .arg(bufferStart + keepFrom));
        buffer.remove(0, keepFrom);
        bufferStart += keepFrom;
    }
}

std::vector<TLinkPeak> TMzMLAnalysis::PeakList(int i) const
{
    CheckSpectrumIndex(i);
    const TEntry& entry = FSpectra[static_cast<std::size_t>(i - 1)];
    const QString where = ErrorPrefix(i);
    QFile file(FileName());
    if (!file.open(QIODevice::ReadOnly) || !file.seek(entry.Offset))
        throw EPeakLinkError(QString("The file \"%1\" cannot be read any more: %2")
                                 .arg(Native(FileName()), file.errorString()));

    QXmlStreamReader xml(&file);
    xml.setNamespaceProcessing(false);
    std::vector<QString> names; // the open elements, outermost first
    qint64 defaultLength = -1;
    bool profile = false, started = false, done = false;
    const auto changed = [&] {
        return EPeakLinkError(QString("\"%1\" has changed since it was opened: spectrum \"%2\" is no longer "
                                      "where it was. Open the file again.")
                                  .arg(Name(), SpectrumName(i)));
    };
    std::vector<TBinaryArray> arrays;
    while (!done && !xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            names.push_back(LocalName(xml.qualifiedName()).toString());
            const QString& name = names.back();
            const QString parent = names.size() >= 2 ? names[names.size() - 2] : QString();
            const QXmlStreamAttributes attr = xml.attributes();
            if (names.size() == 1) {
                if (name != "spectrum" || attr.value("id").toString() != entry.Id)
                    throw changed();
                started = true;
                if (const auto n = ReadInt64(attr.value("defaultArrayLength")))
                    defaultLength = *n;
            } else if (name == "cvParam" && parent == "spectrum") {
                if (attr.value("accession") == u"MS:1000128")
                    profile = true;
            } else if (name == "binaryDataArray") {
                arrays.emplace_back();
                if (const auto n = ReadInt64(attr.value("arrayLength")))
                    arrays.back().Length = *n;
            } else if ((name == "cvParam" || name == "userParam") && parent == "binaryDataArray") {
                ApplyParam(arrays.back(), attr, name == "userParam");
            } else if (name == "binary" && parent == "binaryDataArray") {
                arrays.back().Base64 = xml.readElementText().toLatin1();
                names.pop_back(); // the text reader ate the end tag
            }
        } else if (token == QXmlStreamReader::EndElement) {
            names.pop_back();
            done = names.empty();
        }
    }
    if (!done) {
        if (!started)
            throw changed();
        if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError || xml.error() == QXmlStreamReader::NoError)
            throw EPeakLinkError(QString("%1 the file ends before the spectrum does (it is incomplete).").arg(where));
        throw EPeakLinkError(QString("%1 the XML is damaged near byte %2: %3")
                                 .arg(where)
                                 .arg(entry.Offset + xml.characterOffset())
                                 .arg(xml.errorString()));
    }
    if (profile)
        throw EPeakLinkError(QString("Spectrum \"%1\" of \"%2\" holds profile data, not a peak list. "
                                     "Write the file with centroided (peak-picked) spectra.")
                                 .arg(SpectrumName(i), Name()));

    std::optional<std::vector<double>> column[7];
    for (const TBinaryArray& a : arrays) {
        const int k = static_cast<int>(a.Kind);
        if (a.Kind == TArrayKind::Unknown || column[k])
            continue;
        const qint64 n = a.Length >= 0 ? a.Length : defaultLength;
        if (n > MaxPeaks)
            throw EPeakLinkError(QString("%1 the %2 array states %3 values, more than this program reads "
                                         "(%4).")
                                     .arg(where, ArrayTitle(a.Kind))
                                     .arg(n)
                                     .arg(MaxPeaks));
        column[k] = DecodeArray(a, n, where);
    }
    const auto& mz = column[static_cast<int>(TArrayKind::Mz)];
    const auto& intensity = column[static_cast<int>(TArrayKind::Intensity)];
    if (!mz && !intensity && defaultLength <= 0)
        return {}; // an empty spectrum
    if (!mz || !intensity)
        throw EPeakLinkError(QString("%1 there is no %2 array.").arg(where, mz ? "intensity" : "m/z"));
    const std::size_t count = mz->size();
    for (int k = 1; k < 7; ++k)
        if (column[k] && column[k]->size() != count)
            throw EPeakLinkError(QString("%1 the %2 array holds %3 values, the m/z array %4.")
                                     .arg(where, ArrayTitle(static_cast<TArrayKind>(k)))
                                     .arg(column[k]->size())
                                     .arg(count));

    const auto value = [&](TArrayKind kind, std::size_t j) {
        const auto& c = column[static_cast<int>(kind)];
        return c ? (*c)[j] : 0.0;
    };
    const bool hasWidth = column[static_cast<int>(TArrayKind::Width)].has_value();
    std::vector<TLinkPeak> peaks(count);
    for (std::size_t j = 0; j < count; ++j) {
        TLinkPeak& p = peaks[j];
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
