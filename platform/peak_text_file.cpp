#include "platform/peak_text_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    QString key = QString::fromLatin1(cell).toLower();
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

QList<QByteArray> SplitCells(const QByteArray& line, char separator)
{
    QList<QByteArray> cells = line.split(separator);
    for (QByteArray& c : cells)
        c = c.trimmed();
    return cells;
}

// A number with "," or "." as its decimal point, read without the process
// locale; nullopt for anything else.
std::optional<double> ReadNumber(QByteArray cell)
{
    if (cell.size() >= 2 && cell.startsWith('"') && cell.endsWith('"'))
        cell = cell.mid(1, cell.size() - 2).trimmed();
    // One decimal point only: "1,234.5" is refused rather than guessed at.
    if (cell.contains(',') && cell.contains('.'))
        return std::nullopt;
    cell.replace(',', '.');
    const char* first = cell.constData();
    const char* last = first + cell.size();
    if (first != last && *first == '+')
        ++first;
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || first == last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

TPeakTextAnalysis::TPeakTextAnalysis(const QString& fileName)
    : TLinkAnalysis(fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EPeakLinkError(QString("The file \"%1\" cannot be read: %2")
                                 .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    FPeaks = ParsePeakText(file.readAll(), Name());
}

QString TPeakTextAnalysis::SpectrumName(int i) const
{
    CheckSpectrumIndex(i);
    return QFileInfo(FileName()).completeBaseName();
}

std::vector<TLinkPeak> TPeakTextAnalysis::PeakList(int i) const
{
    CheckSpectrumIndex(i);
    return FPeaks;
}

std::vector<TLinkPeak> TPeakTextAnalysis::ParsePeakText(const QByteArray& text, const QString& source)
{
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.front().startsWith("\xEF\xBB\xBF"))
        lines.front().remove(0, 3);

    // The header is the first line with a cell that names the m/z column.
    int header = -1;
    char separator = '\t';
    int column[ColumnKinds];
    for (int k = 0; k < ColumnKinds; ++k)
        column[k] = -1;
    for (int n = 0; n < lines.size() && header < 0; ++n) {
        const QByteArray line = lines[n].trimmed();
        separator = line.contains('\t') ? '\t' : line.contains(';') ? ';' : ',';
        const QList<QByteArray> cells = SplitCells(line, separator);
        for (int c = 0; c < cells.size(); ++c)
            if (ColumnOf(HeaderKey(cells[c])) == ColMz) {
                header = n;
                break;
            }
        if (header < 0)
            continue;
        for (int c = 0; c < cells.size(); ++c)
            if (const auto kind = ColumnOf(HeaderKey(cells[c])); kind && column[*kind] < 0)
                column[*kind] = c;
    }
    if (header < 0)
        throw EPeakLinkError(QString("\"%1\" is no peak list: no header line names an m/z column.").arg(source));
    if (column[ColIntensity] < 0)
        throw EPeakLinkError(QString("The peak list \"%1\" has no intensity column (line %2 names the columns).")
                                 .arg(source)
                                 .arg(header + 1));

    std::vector<TLinkPeak> peaks;
    peaks.reserve(static_cast<std::size_t>(lines.size() - header));
    for (int n = header + 1; n < lines.size(); ++n) {
        const QByteArray line = lines[n].trimmed();
        if (line.isEmpty())
            continue;
        const QList<QByteArray> cells = SplitCells(line, separator);
        double value[ColumnKinds] = {};
        for (int k = 0; k < ColumnKinds; ++k) {
            if (column[k] < 0)
                continue;
            const QByteArray cell = column[k] < cells.size() ? cells[column[k]] : QByteArray();
            // Optional columns may be left empty; m/z and intensity may not.
            if (cell.isEmpty() && k != ColMz && k != ColIntensity)
                continue;
            const std::optional<double> v = ReadNumber(cell);
            if (!v)
                throw EPeakLinkError(QString("Line %1 of the peak list \"%2\": \"%3\" in the %4 column is not a number.")
                                         .arg(n + 1)
                                         .arg(source, QString::fromLatin1(cell), kColumnTitle[k]));
            value[k] = *v;
        }
        TLinkPeak p;
        p.Mz = value[ColMz];
        p.Intensity = value[ColIntensity];
        p.SignalToNoise = value[ColSN];
        p.Area = value[ColArea];
        if (column[ColWidth] >= 0)
            p.Width = value[ColWidth];
        else if (value[ColResolution] > 0)
            p.Width = p.Mz / value[ColResolution];
        peaks.push_back(p);
    }
    return peaks;
}
