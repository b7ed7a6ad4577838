/*
 * Tests TCsvTable, a cursor over semicolon-separated text. The header must list kCols in their
 * order, in any case. Rows are read in file order with Next and Eof, fields are looked up by
 * column name, and Locate moves to a matching row. Broken headers, overlong rows or fields, and
 * missing files throw EDatabaseError.
 */
#include "rtl/csv_table.h"

#include <gtest/gtest.h>

using namespace rtl;

namespace {
const std::vector<std::string> kCols{"ID", "SYM", "NAME"};

// Opens the text under the name test.csv and returns the open table by value.
TCsvTable Table(const std::string& text)
{
    TCsvTable t;
    t.OpenText(text, kCols, "test.csv");
    return t;
}
} // namespace

TEST(CsvTable, ReadsRowsInFileOrderAndFieldsByNameWithoutCase)
{
    auto t = Table("ID;SYM;NAME\r\n1;C;Carbon\r\n2;Cl;Chlorine\n3;C;Again\n");
    ASSERT_EQ(t.RecordCount(), 3);
    EXPECT_EQ(t.FieldByName("sym"), "C");
    t.Next();
    EXPECT_EQ(t.FieldByName("Name"), "Chlorine");
    t.Next();
    t.Next();
    EXPECT_TRUE(t.Eof());
    EXPECT_THROW(t.FieldByName("MISSING"), EDatabaseError);
}

TEST(CsvTable, LocateFindsTheFirstExactCaseSensitiveMatch)
{
    auto t = Table("id;sym;name\n1;C;Carbon\n2;Cl;Chlorine\n3;C;Again\n");
    // Locate searches from the first row whatever the current one, so C finds ID 1 even though the
    // cursor stood on ID 2.
    EXPECT_TRUE(t.Locate("SYM", "Cl"));
    EXPECT_EQ(t.FieldByName("ID"), "2");
    EXPECT_TRUE(t.Locate("SYM", "C"));
    EXPECT_EQ(t.FieldByName("ID"), "1");
    t.Next();
    EXPECT_EQ(t.FieldByName("ID"), "2");
    // Not found: the current row stays.
    EXPECT_FALSE(t.Locate("SYM", "c"));
    EXPECT_FALSE(t.Locate("SYM", "Cl "));
    EXPECT_EQ(t.FieldByName("ID"), "2");
}

TEST(CsvTable, RefusesAHeaderThatDoesNotNameTheColumns)
{
    // These headers are refused: columns out of order, one column missing, no header at all, and a
    // fourth column that kCols does not ask for.
    for (const char* text : {"ID;NAME;SYM\n1;a;b\n", "ID;SYM\n1;a\n", "", "ID;SYM;NAME;EXTRA\n"}) {
        SCOPED_TRACE(text);
        TCsvTable t;
        EXPECT_THROW(t.OpenText(text, kCols, "x.csv"), EDatabaseError);
        EXPECT_FALSE(t.Active());
    }
}

TEST(CsvTable, HandlesQuotesShortRowsBlankLinesAndLongFields)
{
    auto t = Table("ID;SYM;NAME\n\n\"1\";\"a;b\";\"say \"\"hi\"\"\"\n2;X\n");
    ASSERT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(t.FieldByName("SYM"), "a;b");
    EXPECT_EQ(t.FieldByName("NAME"), "say \"hi\"");
    t.Next();
    EXPECT_EQ(t.FieldByName("NAME"), "");
    TCsvTable bad;
    // A field of 81 characters and a row with more fields than columns are both refused.
    EXPECT_THROW(bad.OpenText("ID;SYM;NAME\n1;" + std::string(81, 'x') + ";n\n", kCols), EDatabaseError);
    EXPECT_THROW(bad.OpenText("ID;SYM;NAME\n1;2;3;4\n", kCols), EDatabaseError);
}

TEST(CsvTable, OpenFailsForAMissingFile)
{
    TCsvTable t;
    EXPECT_THROW(t.Open("/nonexistent/file.csv", kCols), EDatabaseError);
}

TEST(CsvTable, SkipsAByteOrderMarkAndKnowsTheLineOfEachRow)
{
    auto t = Table("\xEF\xBB\xBFID;SYM;NAME\r\n1;C;Carbon\r\n\r\n2;Cl;Chlorine\n");
    ASSERT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(t.FieldByName("ID"), "1");
    // Lines are counted from 1, starting with the header. A row index past the end gives 0.
    EXPECT_EQ(t.LineOf(0), 2);
    EXPECT_EQ(t.LineOf(1), 4); // the blank line counts
    EXPECT_EQ(t.LineOf(2), 0);
    // A mark elsewhere is part of the text.
    TCsvTable late;
    EXPECT_THROW(late.OpenText("ID;\xEF\xBB\xBFSYM;NAME\n", kCols, "x.csv"), EDatabaseError);
}
