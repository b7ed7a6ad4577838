// Reading vendor clipboard peak lists and the program's XML list files.

#include "isotope_tools/isotope_list_io.h"
#include "rtl/convert.h"
#include "memory_limit.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<TMeasuredRow>;

struct ParseCase {
    const char* name;
    std::string text;
    TPeakListImport::TStatus status;
    Rows rows;
    int errorLine = 0;
};

} // namespace

// Each case runs through ParseClipboardPeakList. The expectations define the header rules. The
// header is the line with a cell that equals "m/z" exactly; "m/z [Da]" gives NoMassColumn. Cells
// to its left are ordinary columns. When "Intensity" and "Rel. Int." both appear, the later
// column's value (50) is read.
TEST(ClipboardPeakList, ReadsTheMassAndIntensityColumnsOfTheHeader)
{
    // The decimal separator is process-wide and other tests may change it. Fixing it to '.' means
    // the comma case shows that commas are read even when '.' is set.
    rtl::SetDecimalSeparator('.');
    const ParseCase cases[] = {
        {"DataAnalysis list with title lines and further columns",
         "Spectrum: (+) ESI\r\nCmpd 1\r\n m/z\tI\tS/N\tFWHM\r\n301.1410\t1000\t50\t0.01\r\n302.1443\t180.5\t9\t0.01\r\n",
         TPeakListImport::Ok, {{301.1410, 1000}, {302.1443, 180.5}}},
        {"Intensity named by \"Int\"; the last such cell wins",
         "m/z\tIntensity\tRel. Int.\r\n100\t5\t50\r\n", TPeakListImport::Ok, {{100, 50}}},
        {"comma decimals", "m/z\tI\r\n12,5\t3,25\r\n", TPeakListImport::Ok, {{12.5, 3.25}}},
        {"LF line ends and a trailing empty line", "m/z\tI\n1.5\t2\n2.5\t3\n\n", TPeakListImport::Ok,
         {{1.5, 2}, {2.5, 3}}},
        {"old Mac CR line ends", "m/z\tI\r1\t2\r", TPeakListImport::Ok, {{1, 2}}},
        {"blank lines between rows and extra cells", "m/z\tI\r\n\r\n1\t2\textra\tmore\r\n  \r\n3\t4\r\n",
         TPeakListImport::Ok, {{1, 2}, {3, 4}}},
        {"last line without a line end", "m/z\tI\r\n1\t2\r\n3\t4", TPeakListImport::Ok, {{1, 2}, {3, 4}}},
        {"text in front of m/z on the header line is a cell", "#\tm/z\tI\r\n1\t500.25\t7\r\n",
         TPeakListImport::Ok, {{500.25, 7}}},
        {"duplicates and zeros kept", "m/z\tI\r\n5\t0\r\n5\t0\r\n0\t1\r\n", TPeakListImport::Ok,
         {{5, 0}, {5, 0}, {0, 1}}},
        {"a negative intensity", "m/z\tI\r\n5\t1\r\n5\t-1\r\n", TPeakListImport::BadLine, {}, 3},
        {"a negative m/z", "m/z\tI\r\n-5\t1\r\n", TPeakListImport::BadLine, {}, 2},
        {"NaN", "m/z\tI\r\n5\tNAN\r\n", TPeakListImport::BadLine, {}, 2},
        {"infinite", "m/z\tI\r\ninf\t1\r\n", TPeakListImport::BadLine, {}, 2},
        {"empty text", "", TPeakListImport::NoText, {}},
        {"no m/z anywhere", "mass\tI\r\n1\t2\r\n", TPeakListImport::NoHeader, {}},
        {"m/z only inside a longer header cell", "m/z [Da]\tI\r\n1\t2\r\n", TPeakListImport::NoMassColumn, {}},
        {"no intensity column", "m/z\tS/N\r\n1\t2\r\n", TPeakListImport::NoIntensityColumn, {}},
        {"header without rows", "m/z\tI", TPeakListImport::NoRows, {}},
        {"a cell that is no number", "title\r\nm/z\tI\r\n1\t2\r\nabc\t3\r\n", TPeakListImport::BadLine, {}, 4},
        {"a missing intensity cell", "m/z\tI\n1\t2\n3\n", TPeakListImport::BadLine, {}, 3},
        {"binary bytes", std::string("m/z\tI\r\n\x01\x02\xff\t\x7f", 12), TPeakListImport::BadLine, {}, 2},
    };
    // SCOPED_TRACE puts the case name on every failure inside the loop, so a failing table row can
    // be identified.
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TPeakListImport r = ParseClipboardPeakList(c.text);
        // The parser's message is printed with a failing status, so the reason for an unexpected
        // refusal shows up in the test output.
        EXPECT_EQ(r.Status, c.status) << r.Message.toStdString();
        EXPECT_EQ(r.Rows, c.rows);
        // An empty message and an Ok status must go together, both ways. Callers can therefore
        // treat a non-empty message as the refusal text.
        EXPECT_EQ(r.Message.isEmpty(), c.status == TPeakListImport::Ok);
        if (c.errorLine) {
            EXPECT_EQ(r.ErrorLine, c.errorLine);
            EXPECT_TRUE(r.Message.contains(QString("Line %1").arg(c.errorLine))) << r.Message.toStdString();
        }
    }
}

// The refusal quotes the cell exactly as written, with "-0,5" keeping its comma. It also names the
// column by its header text, so the user can find the value.
TEST(ClipboardPeakList, RefusalsSayWhatIsWrongWithTheValue)
{
    rtl::SetDecimalSeparator('.');
    const struct {
        std::string text;
        const char* says;
    } cases[] = {
        {"m/z\tI\r\n5\t-1\r\n", "\"-1\" in the column \"I\" is negative"},
        {"m/z\tIntensity\r\n-0,5\t1\r\n", "\"-0,5\" in the column \"m/z\" is negative"},
        {"m/z\tI\r\nnan\t1\r\n", "\"nan\" in the column \"m/z\" is not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const TPeakListImport r = ParseClipboardPeakList(c.text);
        EXPECT_TRUE(r.Message.contains(c.says)) << r.Message.toStdString();
    }
    // The older fixed layout refuses them alike.
    const TPeakListImport fixed = ParseFixedPeakList("m/z\r\n5\t-2\t\r\n");
    EXPECT_EQ(fixed.Status, TPeakListImport::BadLine);
    EXPECT_TRUE(fixed.Message.contains("negative")) << fixed.Message.toStdString();
}

TEST(ClipboardPeakList, AMillionLinesReadQuickly)
{
    // The header has an extra S/N column, so the parser must skip a third cell on each of the
    // million rows.
    std::string text = "m/z\tI\tS/N\r\n";
    // Each row is about 25 bytes, so 30 MB is reserved up front. Building the text then does not
    // reallocate.
    text.reserve(30'000'000);
    for (int i = 0; i < 1'000'000; ++i)
        text += std::to_string(100 + i * 0.001) + "\t" + std::to_string(i % 997) + "\t3\r\n";
    // Only the parse is timed, not the building of the input.
    const auto start = std::chrono::steady_clock::now();
    const TPeakListImport r = ParseClipboardPeakList(text);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.Status, TPeakListImport::Ok);
    EXPECT_EQ(r.Rows.size(), 1'000'000u);
    // The last row is i = 999999, and 999999 % 997 = 8. Checking it shows no row was dropped or
    // reordered.
    EXPECT_DOUBLE_EQ(r.Rows.back().Intensity, 999999 % 997);
    // Generous for a loaded machine and sanitizers; the user-facing target is
    // measured in the benchmark.
    EXPECT_LT(seconds, 20.0);
}

// A peak list with `rows` data lines "1<TAB>1"; the first one is `first`
// instead, and a blank line follows every `blankEvery`-th line.
std::string LongPeakList(const std::string& header, std::size_t rows, const std::string& first,
                         std::size_t blankEvery = 0)
{
    // The header comes first and `first` is data row 1. The loop adds the other rows - 1 rows. For
    // example, rows = 3 with first "x\t1\n" gives "m/z\tI\nx\t1\n1\t1\n1\t1\n". With blankEvery =
    // 1000, a blank line follows rows 1000, 2000 and so on.
    std::string text = header;
    // Each "1\t1\n" row is 4 bytes. The fifth byte per row leaves room for the optional blank
    // lines.
    text.reserve(header.size() + rows * 5 + first.size());
    text += first;
    for (std::size_t i = 1; i < rows; ++i) {
        text += "1\t1\n";
        if (blankEvery && i % blankEvery == 0)
            text += "\n";
    }
    return text;
}

TEST(ClipboardPeakList, ALongerListIsRefusedBeforeAnyValueIsRead)
{
    rtl::SetDecimalSeparator('.');
    // MaxMeasuredRows is the row limit shared by the clipboard reader, the fixed-layout reader and
    // the XML reader.
    const std::size_t limit = MaxMeasuredRows;
    const struct {
        const char* name;
        std::string text;
        bool fixed; // the older fixed layout
        TPeakListImport::TStatus status;
        std::int64_t errorLine;
    } cases[] = {
        // A first line that is no number is never read when the list is too long.
        {"one line more than the limit", LongPeakList("m/z\tI\n", limit + 1, "x\t1\n"), false,
         TPeakListImport::TooManyRows, static_cast<std::int64_t>(limit) + 2},
        {"as many lines as the limit", LongPeakList("m/z\tI\n", limit, "x\t1\n"), false, TPeakListImport::BadLine,
         2},
        {"as many lines as the limit and blank lines", LongPeakList("m/z\tI\n", limit, "x\t1\n", 1000), false,
         TPeakListImport::BadLine, 2},
        {"one line more, in the fixed layout", LongPeakList("m/z\n", limit + 1, "x\t1\t\n"), true,
         TPeakListImport::TooManyRows, static_cast<std::int64_t>(limit) + 2},
        {"as many lines, in the fixed layout", LongPeakList("m/z\n", limit, "x\t1\t\n"), true,
         TPeakListImport::BadLine, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TPeakListImport r = c.fixed ? ParseFixedPeakList(c.text) : ParseClipboardPeakList(c.text);
        EXPECT_EQ(r.Status, c.status) << r.Message.toStdString();
        EXPECT_EQ(r.ErrorLine, c.errorLine);
        // Neither a count refusal nor a value refusal may leave rows behind.
        EXPECT_TRUE(r.Rows.empty());
        if (c.status == TPeakListImport::TooManyRows) {
            EXPECT_EQ(r.Message.toStdString(),
                      "The peak list has more than 10000000 peaks; the measured isotope list was not changed.");
        }
    }
}

TEST(ClipboardPeakList, ALongerListIsRefusedInLittleMemory)
{
    rtl::SetDecimalSeparator('.');
    // The text is about 40 MB: limit + 1 rows of 4 bytes each.
    const std::string bytes = LongPeakList("m/z\tI\r\n", MaxMeasuredRows + 1, "1\t1\n");
    // The QString copy is made before the memory limit is set, so only the parsers' own
    // allocations fall under it.
    const QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Neither the rows (160 MB) nor a copy of the text may be made.
    const TMemoryLimit little(16 << 20);
    EXPECT_EQ(ParseClipboardPeakList(bytes).Status, TPeakListImport::TooManyRows);
    EXPECT_EQ(ParseClipboardPeakList(text).Status, TPeakListImport::TooManyRows);
    EXPECT_EQ(ParseFixedPeakList(text).Status, TPeakListImport::TooManyRows);
}

// Parsing the raw bytes and parsing the QString decoded as UTF-8 must agree on status, rows, error
// line and message. The inputs include CR-only lines, non-ASCII bytes, a header without rows and
// text with no header.
TEST(ClipboardPeakList, TheTextOfTheClipboardReadsAsItsBytes)
{
    rtl::SetDecimalSeparator('.');
    for (const char* text : {"m/z\tI\r\n1\t2\r\n3,5\t4\r\n", "title\rm/z\tI\r1\t2\r", "m/z\tI\n\xC3\xA4\t2\n",
                             "m/z\tI\n", "nothing", "#\tm/z\tIntensit\xC3\xA4t\n1\t2\t3\n"}) {
        SCOPED_TRACE(text);
        const QString q = QString::fromUtf8(text);
        for (const bool fixed : {false, true}) {
            const TPeakListImport a = fixed ? ParseFixedPeakList(text) : ParseClipboardPeakList(text);
            const TPeakListImport b = fixed ? ParseFixedPeakList(q) : ParseClipboardPeakList(q);
            EXPECT_EQ(a.Status, b.Status);
            EXPECT_EQ(a.Rows, b.Rows);
            EXPECT_EQ(a.ErrorLine, b.ErrorLine);
            EXPECT_EQ(a.Message, b.Message);
        }
    }
}

TEST(IsotopeListXml, ReadsBackExactlyWhatItWrites)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("list.xml");
    // The values need all 17 significant digits, or lie near the ends of the double range, or
    // repeat, or are zero. EXPECT_EQ compares doubles bit for bit, so the writer must emit enough
    // digits for an exact read-back.
    const Rows rows = {{301.14101234567891, 1000}, {0.1, 1.0 / 3.0}, {301.14101234567891, 1000}, {0, 0},
                       {5e-300, 1e300}, {1e15 + 0.5, 123456789.123456789}};
    QString error;
    ASSERT_TRUE(WriteIsotopeListXml(file, rows, error)) << error.toStdString();
    // `back` starts non-empty, so the check shows that reading replaces the list instead of
    // appending to it.
    Rows back = {{9, 9}};
    ASSERT_TRUE(ReadIsotopeListXml(file, back, error)) << error.toStdString();
    EXPECT_EQ(back, rows);
    // An empty list is a list too.
    ASSERT_TRUE(WriteIsotopeListXml(file, {}, error));
    ASSERT_TRUE(ReadIsotopeListXml(file, back, error));
    EXPECT_TRUE(back.empty());
}

TEST(IsotopeListXml, BadFilesAreReportedAndChangeNothing)
{
    QTemporaryDir dir;
    QString error;
    const QString good = dir.filePath("good.xml");
    // A valid three-row file supplies the bytes for the truncated case.
    ASSERT_TRUE(WriteIsotopeListXml(good, {{1, 2}, {3, 4}, {5, 6}}, error));
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray whole = in.readAll();
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"truncated", whole.left(whole.size() - 30)},
        {"another layout", "<?xml version=\"1.0\"?><DATAPACKET><ROWDATA/></DATAPACKET>"},
        {"not XML", "m/z\tI\r\n1\t2\r\n"},
        {"empty", ""},
        {"bad number", "<MeasuredIsotopeList><Row Mass=\"1,5\" Intensity=\"2\"/></MeasuredIsotopeList>"},
        {"missing intensity", "<MeasuredIsotopeList><Row Mass=\"1.5\"/></MeasuredIsotopeList>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath("bad.xml");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.content);
        out.close();
        // The output list is preset to {7, 8}. A failed read must leave it as it was.
        Rows rows = {{7, 8}};
        error.clear();
        EXPECT_FALSE(ReadIsotopeListXml(file, rows, error));
        EXPECT_EQ(rows, (Rows{{7, 8}}));
        // The error must name the file, here "bad.xml".
        EXPECT_TRUE(error.contains("bad.xml")) << error.toStdString();
    }
    Rows rows;
    // Reading a file that does not exist and writing into a folder that does not exist must both
    // return false.
    EXPECT_FALSE(ReadIsotopeListXml(dir.filePath("missing.xml"), rows, error));
    EXPECT_FALSE(WriteIsotopeListXml(dir.filePath("no/such/folder/x.xml"), {{1, 2}}, error));
}

TEST(IsotopeListXml, ALongerListIsRefusedBeforeAnyRowIsRead)
{
    QTemporaryDir dir;
    // Rows without values: a reader that took one would refuse it for that.
    const auto write = [&](std::size_t rows, const QByteArray& head) {
        const QString file = dir.filePath("long.xml");
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write("<?xml version=\"1.0\"?>\n<MeasuredIsotopeList Version=\"1\">" + head);
        const QByteArray block = QByteArray("<Row/>").repeated(1 << 16);
        for (std::size_t left = rows; left > 0;) {
            const std::size_t n = std::min<std::size_t>(left, 1 << 16);
            // A block is 6 bytes per row. A final part of n rows writes only the first n * 6 bytes
            // of the block.
            out.write(block.constData(), static_cast<qint64>(n * 6));
            left -= n;
        }
        out.write("</MeasuredIsotopeList>\n");
        return file;
    };
    // Rows in comments, text and instructions are no rows.
    const QByteArray notRows = "<!-- <Row/> --><Note><![CDATA[<Row/>]]> &lt;Row/></Note><?note <Row/>?>";
    const struct {
        const char* name;
        std::size_t rows;
        QByteArray head;
        const char* says;
    } cases[] = {
        {"one row more than the limit", MaxMeasuredRows + 1, "", "more than 10000000 rows"},
        {"as many rows as the limit", MaxMeasuredRows, notRows, "a row without a valid Mass and Intensity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = write(c.rows, c.head);
        Rows rows = {{7, 8}};
        QString error;
        {
            // The file (60 MB) is not read whole, nor room made for its rows.
            std::optional<TMemoryLimit> little;
            // The 16 MiB limit applies only to the over-limit file, which must be refused while
            // counting. The file at the limit goes on to read its first row.
            if (c.rows > MaxMeasuredRows)
                little.emplace(16 << 20);
            EXPECT_FALSE(ReadIsotopeListXml(file, rows, error));
        }
        EXPECT_TRUE(error.contains(c.says)) << error.toStdString();
        // Both refusals must leave the preset list untouched.
        EXPECT_EQ(rows, (Rows{{7, 8}}));
    }
}

// Row 1 is valid and row 3 has intensity 0, so the error must point to row 2. The message shows
// the value in a normalized form: "nan" and "NaN" both become NaN, "inf" becomes infinity, and
// "-1e-3" becomes -0.001.
TEST(IsotopeListXml, ValuesNoPeakCanHaveAreRefusedNamingTheRow)
{
    QTemporaryDir dir;
    const struct {
        const char* row;
        const char* says;
    } cases[] = {
        {"Mass=\"nan\" Intensity=\"2\"", "row 2 has the mass NaN"},
        {"Mass=\"NaN\" Intensity=\"2\"", "row 2 has the mass NaN"},
        {"Mass=\"inf\" Intensity=\"2\"", "row 2 has the mass infinity"},
        {"Mass=\"-500\" Intensity=\"2\"", "row 2 has the mass -500"},
        {"Mass=\"500\" Intensity=\"-infinity\"", "row 2 has the intensity -infinity"},
        {"Mass=\"500\" Intensity=\"-1e-3\"", "row 2 has the intensity -0.001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const QString file = dir.filePath("values.xml");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QByteArray("<MeasuredIsotopeList>\n<Row Mass=\"1\" Intensity=\"2\"/>\n<Row ") + c.row +
                  "/>\n<Row Mass=\"3\" Intensity=\"0\"/>\n</MeasuredIsotopeList>\n");
        out.close();
        Rows rows = {{7, 8}};
        QString error;
        EXPECT_FALSE(ReadIsotopeListXml(file, rows, error));
        EXPECT_EQ(rows, (Rows{{7, 8}}));
        EXPECT_TRUE(error.contains("values.xml")) << error.toStdString();
        EXPECT_TRUE(error.contains(c.says)) << error.toStdString();
    }
}
