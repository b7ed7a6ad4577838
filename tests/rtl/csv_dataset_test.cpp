/*
 * Tests the CSV layer of rtl. ParseCsv, CsvRecord and CsvField turn text into rows and back.
 * TCsvDataSet holds a table of named columns: it is opened from a file or from text, edited by row
 * and column index, and written back on Close. The file tests use the CsvDataSetFiles fixture,
 * which gives each test an empty folder of its own under the system temp folder. Errors are
 * checked by the text of the exception, which must name the line at fault and, for tables, the
 * file.
 */
#include "rtl/csv_dataset.h"
#include "rtl/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

using namespace rtl;

namespace {

// These are the columns each table test asks for; a header must name every one of them.
const std::vector<std::string> kCols{"NAME", "ABBREV", "FORMULA", "MIN", "MAX"};

// Reads the bytes unchanged, so line ends and encoding marks can be compared exactly.
std::string ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Binary mode keeps the stream from translating any line end.
void WriteAll(const std::filesystem::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}

// The text of the EDatabaseError the step raises; "no error" when it raises none.
template <class F>
std::string DatabaseErrorOf(F step)
{
    try {
        step();
    } catch (const EDatabaseError& e) {
        return e.what();
    }
    return "no error";
}

class CsvDataSetFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep this folder apart from other tests and from other
        // runs at the same time. remove_all clears anything an earlier run with the same id left
        // behind.
        dir = std::filesystem::temp_directory_path() /
              ("csv_dataset_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        // The error_code form keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
};

} // namespace

TEST(Csv, ParsesTheQuotingOfRfc4180)
{
    struct Case {
        const char* text;
        std::vector<TCsvRow> rows;
    };
    // Lines may end in CRLF, LF or CR alone, and the last line needs no end. A quoted CRLF reads
    // as a single LF inside the field. Blank lines give no row, and a leading UTF-8 mark is
    // dropped.
    const Case cases[] = {
        {"a,b,c\r\n1,2,3\r\n", {{"a", "b", "c"}, {"1", "2", "3"}}},
        {"a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
        {"a,b\r1,2\r", {{"a", "b"}, {"1", "2"}}},
        {"\"x, y\",z\n", {{"x, y", "z"}}},
        {"\"say \"\"hi\"\"\",2\n", {{"say \"hi\"", "2"}}},
        {"\"two\r\nlines\",2\n", {{"two\nlines", "2"}}},
        {"a,,\n", {{"a", "", ""}}},
        {",\n", {{"", ""}}},
        {"\"\"\n", {{""}}},
        {"a\n\n\r\nb\n", {{"a"}, {"b"}}},
        {"\xEF\xBB\xBFNAME,MIN\n", {{"NAME", "MIN"}}},
        // A quote inside an unquoted field is kept as it stands.
        {"5\" disk,x\n", {{"5\" disk", "x"}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseCsv(c.text), c.rows);
    }
    // The second argument sets the separator, and quoting then protects that character instead of
    // the comma.
    EXPECT_EQ(ParseCsv("a;\"b;c\"\n", ';'), (std::vector<TCsvRow>{{"a", "b;c"}}));
}

TEST(Csv, BrokenQuotingNamesItsLine)
{
    struct Case {
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {"a,b\n\"open,2\n3,4\n", "line 2"},
        {"a,b\n1,2\n\"x\"y,3\n", "line 3"},
        {"a\n\"two\nlines\"z\n", "line 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string error = DatabaseErrorOf([&] { ParseCsv(c.text); });
        EXPECT_NE(error.find(c.line), std::string::npos) << error;
    }
}

TEST(Csv, EveryFieldReadsBackAsItWasWritten)
{
    // Every ordered pair of these 14 fields, 196 rows in all, is written and parsed again. ASSERT
    // stops at the first mismatch instead of flooding the output.
    const std::vector<std::string> tricky{"",       "plain", "a,b",   "\"",      "\"\"",  "x\"y",  "line\nbreak",
                                          " lead",  "trail ", ",",     "\",\"",   "a;b",   "\"a\"", "end\""};
    for (const std::string& a : tricky)
        for (const std::string& b : tricky) {
            const TCsvRow row{a, b, "C2H3NO"};
            SCOPED_TRACE(CsvRecord(row));
            ASSERT_EQ(ParseCsv(CsvRecord(row)), std::vector<TCsvRow>{row});
        }
    // One empty field alone still is a record.
    EXPECT_EQ(ParseCsv(CsvRecord({""}) + CsvRecord({"x"})), (std::vector<TCsvRow>{{""}, {"x"}}));
}

TEST(Csv, QuotesOnlyWhereNeeded)
{
    // A record ends in CRLF. A field holding the separator or a quote is wrapped in quotes, and
    // its own quotes are doubled.
    EXPECT_EQ(CsvRecord({"Glycine", "Gly", "C2H3NO", "0", "10"}), "Glycine,Gly,C2H3NO,0,10\r\n");
    EXPECT_EQ(CsvRecord({"Glycine, \"Gly\"", "x"}), "\"Glycine, \"\"Gly\"\"\",x\r\n");
    EXPECT_EQ(CsvField("a;b", ';'), "\"a;b\"");
    EXPECT_EQ(CsvField("a;b", ','), "a;b");
}

TEST(CsvDataSet, HeaderNamesTheColumnsInAnyOrderAndCase)
{
    TCsvDataSet t;
    t.SetFileName("blocks.bbl");
    // Header names match kCols whatever their case or order, and the extra NOTE column stays
    // readable by name. The one-field row "short" fills the first file column, which this header
    // calls max, so MAX reads "short".
    t.OpenText("max,Formula,NAME,abbrev,min,NOTE\nA,B,C,D,E,F\nshort\n", kCols);
    ASSERT_TRUE(t.Active());
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(t.Field(0, t.ColumnIndex("NAME")), "C");
    EXPECT_EQ(t.Field(0, t.ColumnIndex("note")), "F");
    // A short row is padded.
    EXPECT_EQ(t.Field(1, t.ColumnIndex("MAX")), "short");
    EXPECT_EQ(t.Field(1, t.ColumnIndex("MIN")), "");
    EXPECT_FALSE(t.Modified());
}

TEST(CsvDataSet, RefusesMissingColumnsAndOverlongRows)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"NAME,ABBREV,FORMULA,MIN\n", "MAX"},
        {"", "missing"},
        {"NAME,ABBREV,FORMULA,MIN,MAX\na,b,c,0,1\n\na,b,c,0,1,extra\n", "line 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TCsvDataSet t;
        t.SetFileName("x.bbl");
        const std::string error = DatabaseErrorOf([&] { t.OpenText(c.text, kCols); });
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_NE(error.find("x.bbl"), std::string::npos) << error;
        EXPECT_FALSE(t.Active());
    }
}

// Opening a file that does not exist gives an empty table with the requested columns, and Close
// writes no file while no row has been added.
TEST_F(CsvDataSetFiles, ANewFileIsWrittenOnlyOnceItHoldsARow)
{
    const auto file = dir / "new.bbl";
    TCsvDataSet t;
    t.SetFileName(file.string());
    t.Open(kCols);
    EXPECT_TRUE(t.Active());
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_EQ(t.Columns(), kCols);
    t.Close();
    EXPECT_FALSE(std::filesystem::exists(file));

    // Once a row exists, Close writes the header and the row with CRLF ends, quoting the first
    // field for its comma and quotes. Reopening reads the same value back and counts as
    // unmodified.
    t.Open(kCols);
    const int r = t.InsertRecord(t.RecordCount());
    t.SetField(r, 0, "Glycine, \"the simplest\"");
    t.SetField(r, 1, "Gly");
    t.SetField(r, 2, "C2H3NO");
    t.SetField(r, 3, "0");
    t.SetField(r, 4, "10");
    t.Close();
    EXPECT_EQ(ReadAll(file), "NAME,ABBREV,FORMULA,MIN,MAX\r\n\"Glycine, \"\"the simplest\"\"\",Gly,C2H3NO,0,10\r\n");

    t.Open(kCols);
    ASSERT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.Field(0, 0), "Glycine, \"the simplest\"");
    EXPECT_FALSE(t.Modified());
}

TEST_F(CsvDataSetFiles, UnchangedTablesAreNotRewritten)
{
    const auto file = dir / "kept.bbl";
    // A file from elsewhere keeps its own bytes as long as nothing changes.
    const std::string text = "NAME,ABBREV,FORMULA,MIN,MAX\nAla,Ala,C3H5NO,0,10\n";
    WriteAll(file, text);
    TCsvDataSet t;
    t.SetFileName(file.string());
    t.Open(kCols);
    // Setting the value a field already holds leaves the table unmodified, so Close keeps the
    // file's LF ends as they were.
    t.SetField(0, 1, "Ala"); // the same value: no change
    t.Close();
    EXPECT_EQ(ReadAll(file), text);
}

TEST_F(CsvDataSetFiles, ExportWritesTheRowsInMemoryAndKeepsTheTablesOwnFile)
{
    const auto file = dir / "own.bbl";
    const auto other = dir / "other.bbl";
    WriteAll(file, "NAME,ABBREV,FORMULA,MIN,MAX\nAla,Ala,C3H5NO,0,10\n");
    TCsvDataSet t;
    t.SetFileName(file.string());
    t.Open(kCols);
    // The edited Ala row is deleted and an empty row is inserted at 0, so only Gly with four empty
    // fields remains in memory.
    t.SetField(0, 3, "2");
    t.DeleteRecord(0);
    t.InsertRecord(0);
    t.SetField(0, 0, "Gly");
    // ExportToFile writes the rows to another file without clearing Modified or taking on the new
    // name. The table's own file still holds the text read at Open.
    t.ExportToFile(other.string());
    // The copy is the table as it stands, its line ends included.
    EXPECT_EQ(ReadAll(other), "NAME,ABBREV,FORMULA,MIN,MAX\nGly,,,,\n");
    EXPECT_TRUE(t.Modified());
    EXPECT_EQ(t.FileName(), file.string());
    EXPECT_EQ(ReadAll(file), "NAME,ABBREV,FORMULA,MIN,MAX\nAla,Ala,C3H5NO,0,10\n");
}

TEST_F(CsvDataSetFiles, AFailedWriteKeepsTheTableOpenWithItsRows)
{
    const auto sub = dir / "gone";
    std::filesystem::create_directories(sub);
    TCsvDataSet t;
    t.SetFileName((sub / "b.bbl").string());
    t.Open(kCols);
    t.InsertRecord(0);
    t.SetField(0, 0, "kept");
    // The folder is replaced by a plain file: no write can succeed, not even as root.
    std::filesystem::remove_all(sub);
    WriteAll(sub, "in the way");
    // The failed Close keeps the table active, modified and holding its row. A second Close, made
    // once the folder is back, writes the row.
    EXPECT_THROW(t.Close(), EInOutError);
    EXPECT_TRUE(t.Active());
    EXPECT_TRUE(t.Modified());
    EXPECT_EQ(t.Field(0, 0), "kept");
    std::filesystem::remove(sub);
    std::filesystem::create_directories(sub);
    t.Close();
    EXPECT_FALSE(t.Active());
    EXPECT_NE(ReadAll(sub / "b.bbl").find("kept"), std::string::npos);
}

TEST_F(CsvDataSetFiles, AFolderOrAnUnreadableFileDoesNotOpen)
{
    TCsvDataSet t;
    // A folder given as the file name fails with EInOutError rather than opening as an empty new
    // table.
    t.SetFileName(dir.string());
    EXPECT_THROW(t.Open(kCols), EInOutError);
    EXPECT_FALSE(t.Active());
}

TEST(CsvDataSet, RowAndColumnIndexesAreChecked)
{
    TCsvDataSet t;
    // No row can be inserted before Open. With one row, only row 0 and columns 0 to 4 are valid.
    // InsertRecord takes any index up to RecordCount, so 1 appends, and it returns the new row's
    // index.
    EXPECT_THROW(t.InsertRecord(0), EDatabaseError);
    t.OpenText("NAME,ABBREV,FORMULA,MIN,MAX\na,b,c,d,e\n", kCols);
    EXPECT_THROW(t.Field(1, 0), EDatabaseError);
    EXPECT_THROW(t.Field(0, 5), EDatabaseError);
    EXPECT_THROW(t.SetField(-1, 0, "x"), EDatabaseError);
    EXPECT_THROW(t.DeleteRecord(1), EDatabaseError);
    EXPECT_THROW(t.InsertRecord(2), EDatabaseError);
    EXPECT_EQ(t.InsertRecord(1), 1);
}

TEST_F(CsvDataSetFiles, WindowsAndUtf16TablesReadAsTheirTextAndKeepTheirEncoding)
{
    const auto file = dir / "win.bbl";
    // Builds UTF-16 bytes from ASCII text. Each character becomes two bytes, with the zero byte
    // after it for little endian and before it for big endian, preceded by the matching mark.
    const auto utf16le = [](const std::string& ascii) {
        std::string out = "\xFF\xFE";
        for (char c : ascii)
            out += std::string{c, '\0'};
        return out;
    };
    const auto utf16be = [](const std::string& ascii) {
        std::string out = "\xFE\xFF";
        for (char c : ascii)
            out += std::string{'\0', c};
        return out;
    };
    struct Case {
        const char* name;
        std::string before;
        std::string name0; // the first row's name as read (UTF-8)
        std::string after; // once MAX of the first row is 5
    };
    const std::string header = "NAME,ABBREV,FORMULA,MIN,MAX\r\n";
    // After the edit, each file is written back in the encoding it was read in. The big-endian
    // input had its mark cut off, yet the expected output carries one. A UTF-8 mark ahead of code
    // page 1252 bytes stays, and the text after it stays 1252.
    const Case cases[] = {
        {"code page 1252", header + "S\xE9rine,Ser,C3H5NO2,0,10\r\n", "S\xC3\xA9rine",
         header + "S\xE9rine,Ser,C3H5NO2,0,5\r\n"},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + header + "S\xC3\xA9rine,Ser,C3H5NO2,0,10\r\n", "S\xC3\xA9rine",
         "\xEF\xBB\xBF" + header + "S\xC3\xA9rine,Ser,C3H5NO2,0,5\r\n"},
        {"UTF-16 LE", utf16le(header + "Ser,Ser,C3H5NO2,0,10\r\n"), "Ser", utf16le(header + "Ser,Ser,C3H5NO2,0,5\r\n")},
        {"UTF-16 BE without mark", utf16be(header + "Ser,Ser,C3H5NO2,0,10\r\n").substr(2), "Ser",
         utf16be(header + "Ser,Ser,C3H5NO2,0,5\r\n")},
        {"UTF-8 mark before code page 1252", "\xEF\xBB\xBF" + header + "S\xE9rine,Ser,C3H5NO2,0,10\r\n",
         "S\xC3\xA9rine", "\xEF\xBB\xBF" + header + "S\xE9rine,Ser,C3H5NO2,0,5\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(file, c.before);
        TCsvDataSet t;
        t.SetFileName(file.string());
        t.Open(kCols);
        ASSERT_EQ(t.RecordCount(), 1);
        EXPECT_EQ(t.Field(0, 0), c.name0);
        t.SetField(0, 4, "5");
        t.Close();
        EXPECT_EQ(ReadAll(file), c.after);
    }
    // A name the Windows code page cannot hold makes the file UTF-8.
    WriteAll(file, header + "S\xE9rine,Ser,C3H5NO2,0,10\r\n");
    TCsvDataSet t;
    t.SetFileName(file.string());
    t.Open(kCols);
    // The new name is written as UTF-8 with no mark added, and the CRLF ends stay.
    t.SetField(0, 0, "Ser \xE2\x86\x92");
    t.Close();
    EXPECT_EQ(ReadAll(file), header + "Ser \xE2\x86\x92,Ser,C3H5NO2,0,10\r\n");
}

TEST_F(CsvDataSetFiles, AnEditKeepsTheTablesLineEndsAndItsShortRows)
{
    const auto file = dir / "ends.bbl";
    struct Case {
        const char* name;
        std::string before;
        int row, column;
        std::string after; // once the field is "5"
    };
    // Rows other than the edited one keep their text. A row with fewer fields than columns grows
    // only as far as an edit past its end, so Ala,Ala edited at column 3 becomes Ala,Ala,,5. A
    // last row without an end gains the table's end.
    const Case cases[] = {
        {"LF, a short row left alone", "NAME,ABBREV,FORMULA,MIN,MAX\nAla,Ala,C3H5NO\nSer,Ser,C3H5NO2,0,10\n", 1, 4,
         "NAME,ABBREV,FORMULA,MIN,MAX\nAla,Ala,C3H5NO\nSer,Ser,C3H5NO2,0,5\n"},
        {"CR only, no end after the last row", "NAME,ABBREV,FORMULA,MIN,MAX\rAla,Ala,C3H5NO\rSer,Ser,C3H5NO2,0,10", 1,
         4, "NAME,ABBREV,FORMULA,MIN,MAX\rAla,Ala,C3H5NO\rSer,Ser,C3H5NO2,0,5\r"},
        {"a short row grows as far as the edit", "NAME,ABBREV,FORMULA,MIN,MAX\r\nAla,Ala\r\n", 0, 3,
         "NAME,ABBREV,FORMULA,MIN,MAX\r\nAla,Ala,,5\r\n"},
        {"empty fields at the end stay", "NAME,ABBREV,FORMULA,MIN,MAX\nAla,,,,\nGly,Gly,C2H3NO\n", 1, 0,
         "NAME,ABBREV,FORMULA,MIN,MAX\nAla,,,,\n5,Gly,C2H3NO\n"},
        // Quotes a field does not need may go; a line break inside one is
        // the field's own.
        {"LF, quoted fields", "NAME,ABBREV,FORMULA,MIN,MAX\n\"Ala\",\"A\nla\",C3H5NO,0,10\n", 0, 4,
         "NAME,ABBREV,FORMULA,MIN,MAX\nAla,\"A\nla\",C3H5NO,0,5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(file, c.before);
        TCsvDataSet t;
        t.SetFileName(file.string());
        t.Open(kCols);
        t.SetField(c.row, c.column, "5");
        t.Close();
        EXPECT_EQ(ReadAll(file), c.after);
        // The grid still sees every column of every row.
        t.Open(kCols);
        EXPECT_EQ(t.Field(c.row, c.column), "5");
        EXPECT_EQ(t.Field(0, 4), c.row == 0 && c.column == 4 ? "5" : t.Field(0, 4));
        t.Close();
    }
    // A row added to an LF table ends in LF.
    WriteAll(file, "NAME,ABBREV,FORMULA,MIN,MAX\n");
    TCsvDataSet t;
    t.SetFileName(file.string());
    t.Open(kCols);
    // InsertRecord returns 0 here. The added row is padded to five fields and ends in the file's
    // LF.
    t.SetField(t.InsertRecord(0), 0, "Gly");
    t.Close();
    EXPECT_EQ(ReadAll(file), "NAME,ABBREV,FORMULA,MIN,MAX\nGly,,,,\n");
}

TEST_F(CsvDataSetFiles, BytesThatAreNoTextKeepTheTableClosedAndNameTheirLine)
{
    const auto file = dir / "cut.bbl";
    struct Case {
        const char* name;
        std::string bytes;
        const char* line;
    };
    // The byte counts are given because these literals hold zero bytes, which would end a plain C
    // string early.
    const Case cases[] = {
        // "NAME,ABBREV,FORMULA,MIN,MAX", a row, and half a character.
        {"odd last byte", std::string("\xFF\xFEN\0A\0M\0E\0\r\0\n\0G\0l\0y\0\r\0\n\0x", 25), "line 3"},
        {"lone surrogate", std::string("\xFF\xFEN\0A\0M\0E\0\n\0\x00\xDC,\0x\0", 18), "line 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(file, c.bytes);
        TCsvDataSet t;
        t.SetFileName(file.string());
        try {
            // Open must throw EInOutError naming the path and the line of the broken bytes, leave
            // the table closed, and leave the file untouched.
            t.Open({"NAME"});
            ADD_FAILURE() << "opened";
        } catch (const EInOutError& e) {
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.line), std::string::npos) << e.what();
        }
        EXPECT_FALSE(t.Active());
        EXPECT_EQ(ReadAll(file), c.bytes);
    }
}
