/*
 * Parses peak lists pasted as text and reads and writes the XML list file, building a new row
 * vector that reaches the caller only once the whole input passed. Text parsing takes two passes
 * over the same text: CountRows finds the data lines after the header and refuses an oversize
 * list, then ReadRows reads the mass and intensity cells line by line and stops at the first bad
 * one. The QStringView overloads run that count on the UTF-16 text before converting to UTF-8 and
 * calling the byte overloads. The XML reader likewise counts Row tags with a streaming scan, seeks
 * back and parses with QXmlStreamReader, while the writer goes through QSaveFile so that a failed
 * write leaves the target file as it was.
 */
#include "isotope_tools/isotope_list_io.h"

#include "platform/number_text.h"
#include "rtl/convert.h"

#include <QFile>
#include <QIODevice>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace {

// The same reading serves the clipboard's bytes and, for counting, its
// UTF-16 text: line ends, blanks and the header are ASCII in both, and every
// other character is no blank in either.
template <class Char>
using TView = std::basic_string_view<Char>;

// Every code unit up to and including the space counts as blank; the unsigned cast keeps bytes of
// 0x80 and above, such as UTF-8 continuation bytes, from turning negative and counting as blanks.
template <class Char>
bool IsControl(Char c)
{
    return static_cast<std::make_unsigned_t<Char>>(c) <= ' ';
}

// The platform's Trim: blanks and control characters at both ends.
template <class Char>
TView<Char> TrimControl(TView<Char> s)
{
    // A view of nothing but blanks comes back empty.
    while (!s.empty() && IsControl(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsControl(s.back()))
        s.remove_suffix(1);
    return s;
}

// The line at `pos` without its end (CR LF, LF or CR); `pos` moves past it.
template <class Char>
TView<Char> NextLine(TView<Char> text, std::size_t& pos)
{
    // At the end of the text an empty line comes back and `pos` stays where it is, which ends the
    // callers' loops.
    const std::size_t start = pos;
    std::size_t end = start;
    while (end < text.size() && text[end] != Char('\r') && text[end] != Char('\n'))
        ++end;
    pos = end;
    if (pos < text.size()) {
        ++pos;
        // CR LF is one line end, so its LF is skipped too: for "a\r\nb" the line is "a" and `pos`
        // ends at 3.
        if (text[end] == Char('\r') && pos < text.size() && text[pos] == Char('\n'))
            ++pos;
    }
    return text.substr(start, end - start);
}

// 1-based number of the line that starts at `pos`.
template <class Char>
std::int64_t LineNumberAt(TView<Char> text, std::size_t pos)
{
    // Counts each LF and each CR not followed by LF, the same line ends NextLine takes, so a CR LF
    // pair adds one; the cost grows with `pos`, and each pass calls it once.
    std::int64_t n = 1;
    for (std::size_t i = 0; i < pos; ++i)
        if (text[i] == Char('\n') || (text[i] == Char('\r') && (i + 1 >= text.size() || text[i + 1] != Char('\n'))))
            ++n;
    return n;
}

// Where the header line of the clipboard list begins: the line holding the
// first "m/z"; the title lines in front of it are dropped.
template <class Char>
std::optional<std::size_t> ClipboardHeaderAt(TView<Char> text)
{
    static constexpr Char mz[] = {'m', '/', 'z'};
    // The first "m/z" anywhere counts, also in the middle of a line; the header is then the whole
    // line holding it.
    const std::size_t at = text.find(TView<Char>(mz, 3));
    if (at == TView<Char>::npos)
        return std::nullopt;
    static constexpr Char ends[] = {'\r', '\n'};
    // find_last_of with `at` as start searches backwards for CR or LF; the line begins just past
    // it, or at 0 when "m/z" lies on the first line.
    const std::size_t before = text.find_last_of(TView<Char>(ends, 2), at);
    return before == TView<Char>::npos ? 0 : before + 1;
}

// The older fixed layout begins on the line of its last header character.
template <class Char>
std::size_t FixedHeaderAt(TView<Char> text)
{
    static constexpr Char header[] = {'m', '/', 'z'};
    // With a three-character set, find_last_of finds the last 'm', '/' or 'z' anywhere in the
    // text, not the string "m/z"; the callers skip the rest of that line as the header, and with
    // none found the first line is taken.
    const std::size_t last = text.find_last_of(TView<Char>(header, 3));
    return last == TView<Char>::npos ? 0 : last;
}

// %1 is filled with MaxMeasuredRows.
const char* const kTooManyRows = "The peak list has more than %1 peaks; the measured isotope list was not changed.";

// Counts the data lines (those that are not blank) after the header line
// that begins at `headerAt`. A list of more than MaxMeasuredRows is refused
// at the first line beyond them, before any value is read.
template <class Char>
std::optional<TPeakListImport> CountRows(TView<Char> text, std::size_t headerAt, std::size_t& rows)
{
    std::size_t pos = headerAt;
    // `lineNo` always holds the 1-based number of the line last read, so it names the refused
    // line; the header line itself is skipped next.
    std::int64_t lineNo = LineNumberAt(text, pos);
    NextLine(text, pos);
    rows = 0;
    while (pos < text.size()) {
        const TView<Char> line = NextLine(text, pos);
        ++lineNo;
        if (TrimControl(line).empty())
            continue;
        // The refusal comes at data line MaxMeasuredRows + 1, so a list of exactly MaxMeasuredRows
        // lines passes; blank lines are neither counted nor refused.
        if (rows == MaxMeasuredRows) {
            TPeakListImport r;
            r.Status = TPeakListImport::TooManyRows;
            r.ErrorLine = lineNo;
            r.Message = QString(kTooManyRows).arg(MaxMeasuredRows);
            return r;
        }
        ++rows;
    }
    // No refusal; `rows` now holds the count that ReadRows reserves.
    return std::nullopt;
}

// Cell `column` of a TAB-separated line, trimmed; empty when the line has
// fewer cells.
std::string_view Cell(std::string_view line, int column)
{
    // Skips `column` TABs: column 2 of "a\tb\tc" starts at 4 and gives "c", while "a\tb" runs out
    // of TABs and gives an empty cell.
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
    // At most the first 30 bytes, with control bytes and DEL shown as '?', and "..." after a
    // longer cell.
    std::string s;
    for (char c : cell.substr(0, 30))
        s += static_cast<unsigned char>(c) < ' ' || c == 0x7f ? '?' : c;
    if (cell.size() > 30)
        s += "...";
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

bool ReadNumber(std::string_view cell, double& value)
{
    // An empty cell is refused without calling the conversion; a conversion error from
    // rtl::TextToFloat, given the platform's decimal separator, also counts as no number.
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
bool ReadRow(TPeakListImport& r, std::string_view line, std::int64_t lineNo, const QString& massName,
             const QString& intensityName)
{
    TMeasuredRow row;
    const std::string_view mass = Cell(line, r.MassColumn);
    const std::string_view intensity = Cell(line, r.IntensityColumn);
    const bool massOk = ReadNumber(mass, row.Mass);
    // The intensity is read only after the mass, so a line with both cells bad names the mass
    // column.
    const bool intensityOk = massOk && ReadNumber(intensity, row.Intensity);
    // No peak has a negative m/z or intensity.
    const bool negative = intensityOk && (row.Mass < 0 || row.Intensity < 0);
    if (!intensityOk || negative) {
        // The mass wins when both values are negative: mass "-1" with intensity "-2" names the
        // mass column with the negative message.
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
        // A refused list hands out no partial rows.
        r.Rows = {};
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

// Reads the data lines from the one after the header line at `headerAt`;
// they were counted first.
void ReadRows(TPeakListImport& r, std::string_view text, std::size_t headerAt, std::size_t rows,
              const QString& massName, const QString& intensityName)
{
    // Exactly the counted rows, so the vector takes no more room than the list needs.
    r.Rows.reserve(rows);
    std::size_t pos = headerAt;
    std::int64_t lineNo = LineNumberAt(text, pos);
    NextLine(text, pos);
    while (pos < text.size()) {
        const std::string_view line = NextLine(text, pos);
        ++lineNo;
        if (TrimControl(line).empty())
            continue;
        // On the first bad line Status stays BadLine, as ReadRow set it, and reading stops.
        if (!ReadRow(r, line, lineNo, massName, intensityName))
            return;
    }
    // Reached only when every data line was read.
    r.Status = TPeakListImport::Ok;
}

// Views the QString storage without copying; it is valid only while `text` lives.
std::u16string_view Utf16(QStringView text)
{
    return {text.utf16(), static_cast<std::size_t>(text.size())};
}

} // namespace

TPeakListImport ParseClipboardPeakList(std::string_view text)
{
    // The checks run in this order: no text, no "m/z", too many lines, header cells, no rows; so
    // an oversize list is refused before its header cells are even looked at.
    if (TrimControl(text).empty())
        return Failed(TPeakListImport::NoText, "The clipboard holds no text.");
    const std::optional<std::size_t> headerAt = ClipboardHeaderAt(text);
    if (!headerAt)
        return Failed(TPeakListImport::NoHeader,
                      "The clipboard holds no peak list: no column header \"m/z\" was found.");
    std::size_t rows = 0;
    if (std::optional<TPeakListImport> refused = CountRows(text, *headerAt, rows))
        return std::move(*refused);
    std::size_t pos = *headerAt;
    const std::string_view header = NextLine(text, pos);

    TPeakListImport r;
    std::vector<QString> names;
    std::size_t start = 0;
    // Each trimmed cell is kept for the messages; a cell "m/z" sets the mass column, and "I" or
    // any cell containing "Int" sets the intensity column, later matches overwriting earlier ones:
    // "m/z\tI\tInt. %" gives mass 0 and intensity 2.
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
    if (rows == 0)
        return Failed(TPeakListImport::NoRows, "The peak list has no peaks below its header line.");
    // The header's own cell texts name the columns in any message of ReadRow.
    ReadRows(r, text, *headerAt, rows, names[static_cast<std::size_t>(r.MassColumn)],
             names[static_cast<std::size_t>(r.IntensityColumn)]);
    return r;
}

TPeakListImport ParseClipboardPeakList(QStringView text)
{
    const std::u16string_view u = Utf16(text);
    // Line ends and blanks are ASCII in UTF-16 too, so this count equals the one on the bytes;
    // text without "m/z" goes on to the byte overload, which reports NoHeader.
    if (const std::optional<std::size_t> headerAt = ClipboardHeaderAt(u)) {
        std::size_t rows = 0;
        if (std::optional<TPeakListImport> refused = CountRows(u, *headerAt, rows))
            return std::move(*refused);
    }
    const QByteArray bytes = text.toUtf8();
    return ParseClipboardPeakList(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

TPeakListImport ParseFixedPeakList(std::string_view text)
{
    if (TrimControl(text).empty())
        return Failed(TPeakListImport::NoText, "The clipboard holds no text.");
    // The columns are fixed as 0 and 1, so no header cell is looked at; "Mass" and "Intensity"
    // name them in messages.
    const std::size_t headerAt = FixedHeaderAt(text);
    std::size_t rows = 0;
    if (std::optional<TPeakListImport> refused = CountRows(text, headerAt, rows))
        return std::move(*refused);
    if (rows == 0)
        return Failed(TPeakListImport::NoRows, "The clipboard holds no peaks.");
    TPeakListImport r;
    r.MassColumn = 0;
    r.IntensityColumn = 1;
    r.ColumnCount = 2;
    ReadRows(r, text, headerAt, rows, "Mass", "Intensity");
    return r;
}

TPeakListImport ParseFixedPeakList(QStringView text)
{
    const std::u16string_view u = Utf16(text);
    // The blank check is mirrored so that empty text reaches the byte overload, which reports
    // NoText.
    if (!TrimControl(u).empty()) {
        std::size_t rows = 0;
        if (std::optional<TPeakListImport> refused = CountRows(u, FixedHeaderAt(u), rows))
            return std::move(*refused);
    }
    const QByteArray bytes = text.toUtf8();
    return ParseFixedPeakList(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

namespace {

// Element names of the file; the reader matches them exactly.
const char* const RootName = "MeasuredIsotopeList";
const char* const RowName = "Row";

// std::to_chars without a format writes the shortest text that reads back to the same double,
// whatever the locale, so a saved list loads with identical values; 64 bytes hold any such text.
QString NumberText(double v)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, static_cast<qsizetype>(res.ptr - buf));
}

// The whole attribute must be one number: empty text, blanks or trailing characters refuse it.
// from_chars also takes "inf" and "nan", which the finite check of the reader then refuses.
bool ParseNumber(QStringView text, double& v)
{
    const QByteArray bytes = text.toLatin1();
    const char* b = bytes.constData();
    const char* e = b + bytes.size();
    const auto res = std::from_chars(b, e, v);
    return bytes.size() > 0 && res.ec == std::errc() && res.ptr == e;
}

// "<Row/>", "<Row " and "<Row>" count as a row tag, "<Rows" does not.
bool EndsTagName(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>'; }

struct TRowTags {
    std::size_t Count = 0;
    std::int64_t OverLine = 0; // line of the first row tag beyond the limit
};

// Counts the row tags of the file, outside comments, CDATA sections and
// processing instructions, up to the first one beyond MaxMeasuredRows. It
// reads a block at a time and keeps no more than a block and a few bytes.
TRowTags CountRowTags(QIODevice& in)
{
    enum TState { Markup, Comment, CData, Instruction };
    // Indexed by TState; Markup has no closing text.
    static constexpr std::string_view closing[] = {"", "-->", "]]>", "?>"};
    // Long enough for "<![CDATA[" and "<Row" with the character after it.
    constexpr std::size_t kLookAhead = 9;
    constexpr qint64 kBlock = 1 << 20;
    TState state = Markup;
    TRowTags tags;
    std::int64_t line = 1;
    std::string buf;
    std::size_t pos = 0;
    bool atEnd = false;
    // Adds the LFs between `pos` and `to`, so `line` is the line of the byte at `pos`.
    const auto advance = [&](std::size_t to) {
        line += std::count(buf.begin() + static_cast<std::ptrdiff_t>(pos), buf.begin() + static_cast<std::ptrdiff_t>(to),
                           '\n');
        pos = to;
    };
    for (;;) {
        // Bytes already scanned are dropped; a held-back tail such as a split tag stays in front
        // of the next block.
        buf.erase(0, pos);
        pos = 0;
        if (!atEnd) {
            const std::size_t kept = buf.size();
            buf.resize(kept + static_cast<std::size_t>(kBlock));
            const qint64 got = in.read(buf.data() + kept, kBlock);
            buf.resize(kept + static_cast<std::size_t>(std::max<qint64>(got, 0)));
            // A read error ends the input like the end of the file does.
            atEnd = got <= 0;
        }
        const std::string_view text = buf;
        while (pos < text.size()) {
            if (state != Markup) {
                const std::string_view end = closing[state];
                const std::size_t e = text.find(end, pos);
                if (e == std::string_view::npos) {
                    // The closing text may begin at the end of the block.
                    advance(std::max(pos, text.size() - std::min(text.size(), end.size() - 1)));
                    break;
                }
                advance(e + end.size());
                state = Markup;
                continue;
            }
            const std::size_t lt = text.find('<', pos);
            if (lt == std::string_view::npos) {
                advance(text.size());
                break;
            }
            const std::string_view rest = text.substr(lt);
            // A '<' with fewer than 9 bytes behind it waits for the next block, unless the input
            // ended, so "<![CDATA[" or "<Row" split by the block edge is still recognised.
            if (rest.size() < kLookAhead && !atEnd) {
                advance(lt);
                break;
            }
            std::size_t next = lt + 1;
            if (rest.starts_with("<!--")) {
                state = Comment;
                next = lt + 4;
            } else if (rest.starts_with("<![CDATA[")) {
                state = CData;
                next = lt + 9;
            } else if (rest.starts_with("<?")) {
                state = Instruction;
                next = lt + 2;
            } else if (rest.starts_with("<Row") && (rest.size() == 4 || EndsTagName(rest[4]))) {
                advance(lt);
                // Tag MaxMeasuredRows + 1 gives OverLine, its line; a file of exactly
                // MaxMeasuredRows rows passes.
                if (tags.Count == MaxMeasuredRows) {
                    tags.OverLine = line;
                    return tags;
                }
                ++tags.Count;
                next = lt + 4;
            }
            // Any other markup is passed just past its '<'.
            advance(next);
        }
        if (atEnd)
            return tags;
    }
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
    // A file of more rows than a list holds is refused before any is read;
    // the rows of one that is read take the room they need, no more.
    const TRowTags tags = CountRowTags(file);
    if (tags.OverLine > 0) {
        error = QString("The file \"%1\" cannot be read (line %2): more than %3 rows.")
                    .arg(fileName)
                    .arg(tags.OverLine)
                    .arg(MaxMeasuredRows);
        return false;
    }
    // The same open file is read again from the start by the XML parser.
    if (!file.seek(0)) {
        error = "Cannot read the file \"" + fileName + "\": " + file.errorString();
        return false;
    }
    std::vector<TMeasuredRow> read;
    read.reserve(tags.Count);
    QXmlStreamReader xml(&file);
    // The first start element must be the root.
    if (!xml.readNextStartElement())
        return fail(xml, xml.hasError() ? xml.errorString() : QString("it is empty."));
    if (xml.name() != QLatin1String(RootName))
        return fail(xml, "it is no measured isotope list of this program.");
    // Within the root, each child start element is visited once; children of other names are
    // skipped with all their content.
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String(RowName)) {
            xml.skipCurrentElement();
            continue;
        }
        const QXmlStreamAttributes a = xml.attributes();
        TMeasuredRow row;
        if (!ParseNumber(a.value("Mass"), row.Mass) || !ParseNumber(a.value("Intensity"), row.Intensity))
            return fail(xml, "a row without a valid Mass and Intensity.");
        // The row number is 1-based among the rows read so far; the value appears as
        // RefusedValueText writes it.
        for (const auto& [name, v] : {std::pair{"mass", row.Mass}, std::pair{"intensity", row.Intensity}})
            if (!std::isfinite(v) || v < 0)
                return fail(xml, QString("row %1 has the %2 %3; a measured list holds only finite values of 0 or "
                                         "more.")
                                     .arg(read.size() + 1)
                                     .arg(name, RefusedValueText(v)));
        if (read.size() >= MaxMeasuredRows)
            return fail(xml, QString("more than %1 rows.").arg(MaxMeasuredRows));
        read.push_back(row);
        // Passes the rest of the row element, so its children are not taken as rows.
        xml.skipCurrentElement();
    }
    // readNextStartElement also stops on malformed input; only hasError tells that apart from the
    // end of the root.
    if (xml.hasError())
        return fail(xml, xml.errorString());
    // `rows` changes only here, after the whole file was read.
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
    // Each row becomes one empty Row element holding both values as attributes, in list order.
    for (const TMeasuredRow& r : rows) {
        xml.writeEmptyElement(RowName);
        xml.writeAttribute("Mass", NumberText(r.Mass));
        xml.writeAttribute("Intensity", NumberText(r.Intensity));
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    // Without commit the QSaveFile discards what was written, so the old file stays on any writer
    // or commit error.
    if (xml.hasError() || !file.commit()) {
        error = "Cannot write the file \"" + fileName + "\": " + file.errorString();
        return false;
    }
    return true;
}
