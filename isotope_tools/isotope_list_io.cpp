#include "isotope_tools/isotope_list_io.h"

#include "platform/number_text.h"
#include "rtl/convert.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace {

// The platform's Trim: blanks and control characters at both ends.
std::string_view TrimControl(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

// The line at `pos` without its end (CR LF, LF or CR); `pos` moves past it.
std::string_view NextLine(std::string_view text, std::size_t& pos)
{
    const std::size_t start = pos;
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
        pos = text.size();
        return text.substr(start);
    }
    pos = end + 1;
    if (text[end] == '\r' && pos < text.size() && text[pos] == '\n')
        ++pos;
    return text.substr(start, end - start);
}

// Cell `column` of a TAB-separated line, trimmed; empty when the line has
// fewer cells.
std::string_view Cell(std::string_view line, int column)
{
    std::size_t start = 0;
    for (int c = 0; c < column; ++c) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos)
            return {};
        start = tab + 1;
    }
    const std::size_t tab = line.find('\t', start);
    return TrimControl(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
}

// A cell text fit for a message: printable, and short.
QString Shown(std::string_view cell)
{
    std::string s;
    for (char c : cell.substr(0, 30))
        s += static_cast<unsigned char>(c) < ' ' || c == 0x7f ? '?' : c;
    if (cell.size() > 30)
        s += "...";
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

bool ReadNumber(std::string_view cell, double& value)
{
    if (cell.empty())
        return false;
    try {
        value = static_cast<double>(rtl::TextToFloat(cell, rtl::DecimalSeparator()));
        return true;
    } catch (const rtl::EConvertError&) {
        return false;
    }
}

// Reads the mass and intensity cells of one data line into `r`.
bool ReadRow(TPeakListImport& r, std::string_view line, int lineNo, const QString& massName,
             const QString& intensityName)
{
    TMeasuredRow row;
    const std::string_view mass = Cell(line, r.MassColumn);
    const std::string_view intensity = Cell(line, r.IntensityColumn);
    const bool massOk = ReadNumber(mass, row.Mass);
    const bool intensityOk = massOk && ReadNumber(intensity, row.Intensity);
    // No peak has a negative m/z or intensity.
    const bool negative = intensityOk && (row.Mass < 0 || row.Intensity < 0);
    if (!intensityOk || negative) {
        const bool massBad = !massOk || (negative && row.Mass < 0);
        const std::string_view bad = massBad ? mass : intensity;
        const QString column = massBad ? massName : intensityName;
        r.Status = TPeakListImport::BadLine;
        r.ErrorLine = lineNo;
        r.Message = QString("Line %1 of the peak list cannot be read: ").arg(lineNo) +
                    (bad.empty()  ? QString("it has no value in the column \"%1\".").arg(column)
                     : negative ? QString("\"%1\" in the column \"%2\" is negative; a peak list holds only values "
                                          "of 0 or more.")
                                      .arg(Shown(bad), column)
                                : QString("\"%1\" in the column \"%2\" is not a number.").arg(Shown(bad), column)) +
                    "\nThe measured isotope list was not changed.";
        r.Rows.clear();
        return false;
    }
    if (r.Rows.size() >= MaxMeasuredRows) {
        r.Status = TPeakListImport::TooManyRows;
        r.ErrorLine = lineNo;
        r.Message = QString("The peak list has more than %1 peaks; the measured isotope list was not changed.")
                        .arg(MaxMeasuredRows);
        r.Rows.clear();
        return false;
    }
    r.Rows.push_back(row);
    return true;
}

TPeakListImport Failed(TPeakListImport::TStatus status, const QString& message)
{
    TPeakListImport r;
    r.Status = status;
    r.Message = message;
    return r;
}

// 1-based number of the line that starts at `pos`.
int LineNumberAt(std::string_view text, std::size_t pos)
{
    int n = 1;
    for (std::size_t i = 0; i < pos; ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
            ++n;
    return n;
}

} // namespace

TPeakListImport ParseClipboardPeakList(std::string_view text)
{
    if (TrimControl(text).empty())
        return Failed(TPeakListImport::NoText, "The clipboard holds no text.");
    const std::size_t mz = text.find("m/z");
    if (mz == std::string_view::npos)
        return Failed(TPeakListImport::NoHeader,
                      "The clipboard holds no peak list: no column header \"m/z\" was found.");
    // Title lines in front of the header line are dropped.
    const std::size_t before = text.find_last_of("\r\n", mz);
    std::size_t pos = before == std::string_view::npos ? 0 : before + 1;
    int lineNo = LineNumberAt(text, pos);
    const std::string_view header = NextLine(text, pos);

    TPeakListImport r;
    std::vector<QString> names;
    std::size_t start = 0;
    for (int i = 0;; ++i) {
        const std::size_t tab = header.find('\t', start);
        const std::string_view raw =
            header.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        const std::string_view cell = TrimControl(raw);
        names.push_back(QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size())));
        if (cell == "m/z")
            r.MassColumn = i;
        if (cell == "I" || raw.find("Int") != std::string_view::npos)
            r.IntensityColumn = i;
        if (tab == std::string_view::npos)
            break;
        start = tab + 1;
    }
    r.ColumnCount = static_cast<int>(names.size());
    if (r.MassColumn < 0)
        return Failed(TPeakListImport::NoMassColumn,
                      "The header line of the peak list has no column \"m/z\" (its cells are separated by TAB "
                      "characters).");
    if (r.IntensityColumn < 0)
        return Failed(TPeakListImport::NoIntensityColumn,
                      "The header line of the peak list has no intensity column (\"I\" or \"Intensity\").");

    const QString massName = names[static_cast<std::size_t>(r.MassColumn)];
    const QString intensityName = names[static_cast<std::size_t>(r.IntensityColumn)];
    while (pos < text.size()) {
        const std::string_view line = NextLine(text, pos);
        ++lineNo;
        if (TrimControl(line).empty())
            continue;
        if (!ReadRow(r, line, lineNo, massName, intensityName))
            return r;
    }
    if (r.Rows.empty())
        return Failed(TPeakListImport::NoRows, "The peak list has no peaks below its header line.");
    r.Status = TPeakListImport::Ok;
    return r;
}

TPeakListImport ParseFixedPeakList(std::string_view text)
{
    if (TrimControl(text).empty())
        return Failed(TPeakListImport::NoText, "The clipboard holds no text.");
    // The list begins on the line after the last header character.
    const std::size_t last = text.find_last_of("m/z");
    std::size_t pos = last == std::string_view::npos ? 0 : last;
    int lineNo = LineNumberAt(text, pos);
    NextLine(text, pos);
    TPeakListImport r;
    r.MassColumn = 0;
    r.IntensityColumn = 1;
    r.ColumnCount = 2;
    while (pos < text.size()) {
        const std::string_view line = NextLine(text, pos);
        ++lineNo;
        if (TrimControl(line).empty())
            continue;
        if (!ReadRow(r, line, lineNo, "Mass", "Intensity"))
            return r;
    }
    if (r.Rows.empty())
        return Failed(TPeakListImport::NoRows, "The clipboard holds no peaks.");
    r.Status = TPeakListImport::Ok;
    return r;
}

namespace {

const char* const RootName = "MeasuredIsotopeList";
const char* const RowName = "Row";

QString NumberText(double v)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, static_cast<qsizetype>(res.ptr - buf));
}

bool ParseNumber(QStringView text, double& v)
{
    const QByteArray bytes = text.toLatin1();
    const char* b = bytes.constData();
    const char* e = b + bytes.size();
    const auto res = std::from_chars(b, e, v);
    return bytes.size() > 0 && res.ec == std::errc() && res.ptr == e;
}

} // namespace

bool ReadIsotopeListXml(const QString& fileName, std::vector<TMeasuredRow>& rows, QString& error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = "Cannot open the file \"" + fileName + "\": " + file.errorString();
        return false;
    }
    const auto fail = [&](const QXmlStreamReader& xml, const QString& what) {
        error = QString("The file \"%1\" cannot be read (line %2): %3").arg(fileName).arg(xml.lineNumber()).arg(what);
        return false;
    };
    std::vector<TMeasuredRow> read;
    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement())
        return fail(xml, xml.hasError() ? xml.errorString() : QString("it is empty."));
    if (xml.name() != QLatin1String(RootName))
        return fail(xml, "it is no measured isotope list of this program.");
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String(RowName)) {
            xml.skipCurrentElement();
            continue;
        }
        const QXmlStreamAttributes a = xml.attributes();
        TMeasuredRow row;
        if (!ParseNumber(a.value("Mass"), row.Mass) || !ParseNumber(a.value("Intensity"), row.Intensity))
            return fail(xml, "a row without a valid Mass and Intensity.");
        for (const auto& [name, v] : {std::pair{"mass", row.Mass}, std::pair{"intensity", row.Intensity}})
            if (!std::isfinite(v) || v < 0)
                return fail(xml, QString("row %1 has the %2 %3; a measured list holds only finite values of 0 or "
                                         "more.")
                                     .arg(read.size() + 1)
                                     .arg(name, RefusedValueText(v)));
        if (read.size() >= MaxMeasuredRows)
            return fail(xml, QString("more than %1 rows.").arg(MaxMeasuredRows));
        read.push_back(row);
        xml.skipCurrentElement();
    }
    if (xml.hasError())
        return fail(xml, xml.errorString());
    rows = std::move(read);
    return true;
}

bool WriteIsotopeListXml(const QString& fileName, const std::vector<TMeasuredRow>& rows, QString& error)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        error = "Cannot write the file \"" + fileName + "\": " + file.errorString();
        return false;
    }
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(RootName);
    xml.writeAttribute("Version", "1");
    xml.writeAttribute("Fields", "Mass Intensity");
    for (const TMeasuredRow& r : rows) {
        xml.writeEmptyElement(RowName);
        xml.writeAttribute("Mass", NumberText(r.Mass));
        xml.writeAttribute("Intensity", NumberText(r.Intensity));
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    if (xml.hasError() || !file.commit()) {
        error = "Cannot write the file \"" + fileName + "\": " + file.errorString();
        return false;
    }
    return true;
}
