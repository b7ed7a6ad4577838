#include "platform/peak_text_file.h"

#include "platform/huge_page_hint.h"
#include "rtl/text_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace {

enum TColumn { ColMz, ColIntensity, ColSN, ColWidth, ColResolution, ColArea, ColumnKinds };

const char* const kColumnTitle[ColumnKinds] = {"m/z", "intensity", "S/N", "width", "resolution", "area"};

// A header cell in lower case without quotes and without a unit in brackets
// ("m/z [Da]" -> "m/z").
QString HeaderKey(QByteArray cell)
{
    cell = cell.trimmed();
    if (cell.size() >= 2 && cell.startsWith('"') && cell.endsWith('"'))
        cell = cell.mid(1, cell.size() - 2).trimmed();
    QString key = QString::fromUtf8(cell).toLower();
    for (const QChar open : {QChar('['), QChar('(')}) {
        const int at = key.indexOf(open);
        if (at > 0)
            key = key.left(at).trimmed();
    }
    return key;
}

std::optional<TColumn> ColumnOf(const QString& key)
{
    // Relative values are not the peak's intensity.
    if (key.contains('%') || key.startsWith("rel"))
        return std::nullopt;
    if (key == "m/z" || key == "mz" || key == "m/z value" || key == "mass")
        return ColMz;
    if (key == "i" || key == "int" || key == "int." || key.startsWith("intens") || key == "abundance")
        return ColIntensity;
    if (key == "s/n" || key == "sn" || key == "snr" || key == "signal/noise" || key == "signal to noise")
        return ColSN;
    if (key == "fwhm" || key == "width" || key == "peak width")
        return ColWidth;
    if (key == "res" || key == "res." || key == "resolution")
        return ColResolution;
    if (key == "area" || key == "peak area")
        return ColArea;
    return std::nullopt;
}

// A line of a peak list holds a few numbers; a header or a title line a
// few hundred characters at most.
constexpr std::size_t kMaxLineBytes = 1 << 20;

std::string_view Trimmed(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Cell `column` of a line, trimmed; empty when the line has fewer cells.
std::string_view CellOf(std::string_view line, char separator, int column)
{
    std::size_t start = 0;
    for (int c = 0; c < column; ++c) {
        const std::size_t at = line.find(separator, start);
        if (at == std::string_view::npos)
            return {};
        start = at + 1;
    }
    const std::size_t at = line.find(separator, start);
    return Trimmed(line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
}

// A number with "," or "." as its decimal point, read without the process
// locale; nullopt for anything else.
std::optional<double> ReadNumber(std::string_view cell)
{
    if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"')
        cell = Trimmed(cell.substr(1, cell.size() - 2));
    // One decimal point only: "1,234.5" is refused rather than guessed at.
    const std::size_t comma = cell.find(',');
    if (comma != std::string_view::npos && cell.find('.') != std::string_view::npos)
        return std::nullopt;
    std::string text(cell);
    if (comma != std::string_view::npos)
        text[comma] = '.';
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+')
        ++first;
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || first == last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Reads a peak list line by line: the header first, then one peak a line.
class TPeakTextReader {
public:
    // `sizeHint`: the text's length, from which room for its peaks is made.
    TPeakTextReader(QString source, qint64 sizeHint) : FSource(std::move(source))
    {
        for (int& c : FColumn)
            c = -1;
        // A peak takes at least 4 characters ("1\t2\n"); most take far more.
        const std::size_t expected = static_cast<std::size_t>(std::min<qint64>(sizeHint / 8 + 16, LinkMaxPeaks));
        FPeaks.reserve(expected);
        AdviseHugePages(FPeaks.data(), expected * sizeof(TLinkPeak));
    }

    // One line of the text, in UTF-8 (the line reader drops byte-order marks).
    void Line(std::string_view raw, bool undecodable)
    {
        ++FLineNo;
        if (undecodable)
            throw EPeakLinkError(QString("Line %1 of the peak list \"%2\" holds bytes that are no UTF-16 text (half a "
                                         "character: the file is cut short or damaged).")
                                     .arg(FLineNo)
                                     .arg(FSource));
        const std::string_view line = Trimmed(raw);
        if (FHeader < 0)
            TryHeader(line);
        else if (!line.empty())
            Peak(line);
    }

    [[noreturn]] void LineTooLong(long long line) const
    {
        throw EPeakLinkError(QString("Line %1 of the peak list \"%2\" holds more than %3 characters, far more than a "
                                     "line of a peak list: the file is not read further.")
                                 .arg(line)
                                 .arg(FSource)
                                 .arg(kMaxLineBytes));
    }

    std::vector<TLinkPeak> Finish()
    {
        if (FHeader < 0)
            throw EPeakLinkError(
                QString("\"%1\" is no peak list: no header line names an m/z column.").arg(FSource));
        return std::move(FPeaks);
    }

private:
    void TryHeader(std::string_view line)
    {
        // Every name of the m/z column holds an "m": lines of numbers before
        // any header are passed over without taking them apart.
        if (line.find_first_of("mM") == std::string_view::npos)
            return;
        // The header is the first line with a cell that names the m/z column.
        const char separator = line.find('\t') != std::string_view::npos   ? '\t'
                               : line.find(';') != std::string_view::npos ? ';'
                                                                           : ',';
        std::vector<QString> keys;
        bool names = false;
        for (std::size_t start = 0;;) {
            const std::size_t at = line.find(separator, start);
            const std::string_view cell =
                line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
            keys.push_back(HeaderKey(QByteArray(cell.data(), static_cast<qsizetype>(cell.size()))));
            names = names || ColumnOf(keys.back()) == ColMz;
            if (at == std::string_view::npos)
                break;
            start = at + 1;
        }
        if (!names)
            return;
        FHeader = FLineNo;
        FSeparator = separator;
        for (int c = 0; c < static_cast<int>(keys.size()); ++c)
            if (const auto kind = ColumnOf(keys[static_cast<std::size_t>(c)]); kind && FColumn[*kind] < 0)
                FColumn[*kind] = c;
        if (FColumn[ColIntensity] < 0)
            throw EPeakLinkError(QString("The peak list \"%1\" has no intensity column (line %2 names the columns).")
                                     .arg(FSource)
                                     .arg(FHeader));
    }

    void Peak(std::string_view line)
    {
        if (FPeaks.size() >= static_cast<std::size_t>(LinkMaxPeaks))
            throw EPeakLinkError(QString("The peak list \"%1\" holds more than %2 peaks, more than this program "
                                         "reads.")
                                     .arg(FSource)
                                     .arg(LinkMaxPeaks));
        double value[ColumnKinds] = {};
        for (int k = 0; k < ColumnKinds; ++k) {
            if (FColumn[k] < 0)
                continue;
            const std::string_view cell = CellOf(line, FSeparator, FColumn[k]);
            // Optional columns may be left empty; m/z and intensity may not.
            if (cell.empty() && k != ColMz && k != ColIntensity)
                continue;
            const std::optional<double> v = ReadNumber(cell);
            const auto shown = [cell] { return QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size())); };
            if (!v)
                throw EPeakLinkError(QString("Line %1 of the peak list \"%2\": \"%3\" in the %4 column is not a number.")
                                         .arg(FLineNo)
                                         .arg(FSource, shown(), kColumnTitle[k]));
            // No peak has a negative m/z, intensity or width.
            if (*v < 0 && (k == ColMz || k == ColIntensity || k == ColWidth))
                throw EPeakLinkError(QString("Line %1 of the peak list \"%2\": \"%3\" in the %4 column is negative; a "
                                             "peak list holds only values of 0 or more.")
                                         .arg(FLineNo)
                                         .arg(FSource, shown(), kColumnTitle[k]));
            value[k] = *v;
        }
        TLinkPeak& p = FPeaks.emplace_back();
        p.Mz = value[ColMz];
        p.Intensity = value[ColIntensity];
        p.SignalToNoise = value[ColSN];
        p.Area = value[ColArea];
        if (FColumn[ColWidth] >= 0)
            p.Width = value[ColWidth];
        else
            p.Width = LinkPeakWidth(p.Mz, value[ColResolution],
                                    [&] { return QString("Line %1 of the peak list \"%2\":").arg(FLineNo).arg(FSource); });
    }

    QString FSource;
    // Lines are counted wide: a file of billions of empty lines is no reason
    // to overflow.
    long long FLineNo = 0;
    long long FHeader = -1; // 1-based line of the header, -1 before it
    char FSeparator = '\t';
    int FColumn[ColumnKinds];
    std::vector<TLinkPeak> FPeaks;
};

// Hands a text to the reader line by line as it arrives, in any of the
// encodings and with any of the line ends of rtl/text_file.h. A line far
// longer than any line of a peak list ends the read there: a file without
// line ends would otherwise be gathered into one line the size of the file.
class TPeakTextFeed {
public:
    explicit TPeakTextFeed(TPeakTextReader& reader)
        : FReader(reader)
        , FLines(kMaxLineBytes, [&reader](std::string_view line, bool undecodable) { reader.Line(line, undecodable); })
    {
    }
    void Feed(std::string_view bytes)
    {
        if (!FLines.Feed(bytes))
            FReader.LineTooLong(FLines.LongLine());
    }
    void Finish()
    {
        if (!FLines.Finish())
            FReader.LineTooLong(FLines.LongLine());
    }

private:
    TPeakTextReader& FReader;
    rtl::TTextLineReader FLines;
};

} // namespace

TPeakTextAnalysis::TPeakTextAnalysis(const QString& fileName)
    : TLinkAnalysis(fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EPeakLinkError(QString("The file \"%1\" cannot be read: %2")
                                 .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    // Read in blocks: memory follows the peaks kept, not the file's size.
    TPeakTextReader reader(Name(), file.size());
    TPeakTextFeed feed(reader);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(block.data(), block.size());
        if (n <= 0)
            break;
        feed.Feed(std::string_view(block.constData(), static_cast<std::size_t>(n)));
    }
    if (file.error() != QFileDevice::NoError)
        throw EPeakLinkError(QString("The file \"%1\" cannot be read: %2")
                                 .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    feed.Finish();
    FPeaks = reader.Finish();
}

QString TPeakTextAnalysis::SpectrumName(int i) const
{
    CheckSpectrumIndex(i);
    return QFileInfo(FileName()).completeBaseName();
}

std::vector<TLinkPeak> TPeakTextAnalysis::PeakList(int i) const
{
    CheckSpectrumIndex(i);
    std::vector<TLinkPeak> peaks;
    peaks.reserve(FPeaks.size());
    AdviseHugePages(peaks.data(), FPeaks.size() * sizeof(TLinkPeak));
    peaks.assign(FPeaks.begin(), FPeaks.end());
    return peaks;
}

std::vector<TLinkPeak> TPeakTextAnalysis::ParsePeakText(const QByteArray& text, const QString& source)
{
    TPeakTextReader reader(source, text.size());
    TPeakTextFeed feed(reader);
    feed.Feed(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    feed.Finish();
    return reader.Finish();
}
