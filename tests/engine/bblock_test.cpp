/*
 * Tests the building-block list: adding blocks merges those with the same abbreviation and
 * composition, the list text, sequence text, combined formula, charge and mass are derived from
 * the merged blocks, and out-of-range counts throw. A last test reads semicolon-separated import
 * lines. Most tests build their lists through AddAll, which must run before any text or formula is
 * asked for.
 */
#include "engine/bblock.h"
#include "rtl/convert.h"
#include "formula_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using MS::TFormula;

namespace {

// Masses used to build expected values by hand; E is taken off once for each positive charge, as
// in the lysine sum of the mass test.
constexpr long double H = 1.007825032L, C = 12.0L, N = 14.003074L, O = 15.99491462L, E = 0.000548579909065L;

struct TBlockSpec {
    const char* abbreviation;
    const char* formula;
    // Becomes the block's multiplier; negative counts mark blocks taken away, as with H2O at -1.
    int count;
};

// Adds the blocks through one reused scratch formula, as the block table
// does; the list takes the abbreviations as they stand.
void AddAll(TBBlock& blocks, std::initializer_list<TBlockSpec> specs)
{
    TFormula scratch;
    for (const TBlockSpec& s : specs) {
        scratch.FAbbreviation = s.abbreviation;
        // ASSERT_TRUE here ends only AddAll, not the calling test, so a formula that fails to
        // parse leaves later specs unadded and shows up as wrong texts after it.
        ASSERT_TRUE(scratch.Parse(s.formula)) << s.formula;
        scratch.SetMultiplier(s.count);
        blocks.AddBlock(scratch);
    }
}

} // namespace

TEST(BBlock, ListTextSequenceAndCombinedFormula)
{
    struct Case {
        std::initializer_list<TBlockSpec> blocks;
        const char* list;
        const char* sequence;
        const char* combined;
        int charge;
    };
    // The two Gly blocks merge even with Ala between them: C is 2x2 + 3 = 7 and H is 2x3 + 5 = 11;
    // with -H2O, H drops to 9 and O to 2.
    const Case cases[] = {
        {{{"Gly", "C2H3NO", 1}, {"Ala", "C3H5NO", 1}, {"Gly", "C2H3NO", 1}},
         "(C2 H3 N O)2 C3 H5 N O", "Gly2 Ala1", "C:7 H:11 N:3 O:3", 0},
        {{{"Gly", "C2H3NO", 1}, {"Ala", "C3H5NO", 1}, {"Gly", "C2H3NO", 1}, {"H2O", "H2O", -1}},
         "(C2 H3 N O)2 C3 H5 N O -(H2 O)", "Gly2 Ala1 -H2O1", "C:7 H:9 N:3 O:2", 0},
        {{{"Gly", "C2H3NO", 2}, {"Me", "CH4", 1}}, "(C2 H3 N O)2 C H4", "Gly2 Me1", "C:5 H:10 N:2 O:2", 0},
        {{{"Lys", "C6H12N2O+", 2}}, "(C6 H12 N2 O +)2", "Lys2 +2", "C:12 H:24 N:4 O:2 +:2", 2},
        {{{"Asp", "C4H4NO3-", 1}, {"Gly", "C2H3NO", 3}}, "C4 H4 N O3 - (C2 H3 N O)3", "Asp1 Gly3 -1",
         "C:10 H:13 N:4 O:6 -:1", -1},
        // A count of 0 is still written.
        {{{"Gly", "C2H3NO", 0}}, "C2 H3 N O", "Gly0", "C:0 H:0 N:0 O:0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequence);
        TBBlock b;
        AddAll(b, c.blocks);
        EXPECT_EQ(b.BlockListText(), c.list);
        EXPECT_EQ(b.SequenceText(), c.sequence);
        EXPECT_EQ(Entries(*b.CombinedFormula()), c.combined);
        EXPECT_EQ(b.RecalcCharge(), c.charge);
        // RecalcCharge returns the total and also stores it in FTotalCharge.
        EXPECT_EQ(b.FTotalCharge, c.charge);
    }
}

TEST(BBlock, CombinedFormulaLeavesTheBlocksAsTheyWere)
{
    TBBlock b;
    AddAll(b, {{"Gly", "C2H5NO2", 2}, {"Me", "CH4", 1}});
    // C is 2x2 + 1 = 5 and H is 2x5 + 4 = 14; the blocks themselves keep their single composition
    // and multiplier.
    EXPECT_EQ(Entries(*b.CombinedFormula()), "C:5 H:14 N:2 O:4");
    EXPECT_EQ(Entries(*b.Items(0)), "C:2 H:5 N:1 O:2");
    EXPECT_EQ(b.Items(0)->GetMultiplier(), 2);
    // Asked again after another block: built from the blocks of now.
    AddAll(b, {{"Me", "CH4", 1}});
    // The second Me merges into the first, so C is 4 + 2 = 6 and H is 10 + 2x4 = 18.
    EXPECT_EQ(Entries(*b.CombinedFormula()), "C:6 H:18 N:2 O:4");
}

TEST(BBlock, MassIsThePlainSumWhateverTheMzModes)
{
    TBBlock b;
    AddAll(b, {{"Lys", "C6H12N2O+", 2}, {"Gly", "C2H3NO", 1}});
    b.Items(0)->SetMzMode(true);
    b.Items(1)->SetMzMode(false);
    const long double lys = 6 * C + 12 * H + 2 * N + O - E;
    const long double gly = 2 * C + 3 * H + N + O;
    EXPECT_NEAR(static_cast<double>(b.Mass()), static_cast<double>(2 * lys + gly), 1e-5);
    EXPECT_TRUE(b.Items(0)->GetMzMode());
    EXPECT_FALSE(b.Items(1)->GetMzMode());
    EXPECT_EQ(TBBlock().Mass(), 0);
}

TEST(BBlock, SameAbbreviationWithAnotherFormulaIsNotMerged)
{
    TBBlock b;
    TFormula f;
    f.SetAbbreviation("Ala");
    ASSERT_TRUE(f.Parse("C3H5NO"));
    EXPECT_TRUE(b.AddBlock(f));
    ASSERT_TRUE(f.Parse("C3H7NO2"));
    // The return value is false, yet the block is still added as a second Ala.
    EXPECT_FALSE(b.AddBlock(f));
    std::string text, caption;
    ASSERT_TRUE(b.TakeLastError(text, caption));
    EXPECT_EQ(text, "The abbreviation \"Ala\" stands for C3 H5 N O and for C3 H7 N O2; the blocks are kept apart.");
    EXPECT_EQ(caption, "Building Block Error");
    // TakeLastError hands the message over once, then reports nothing.
    EXPECT_FALSE(b.TakeLastError(text, caption));
    ASSERT_EQ(b.Count(), 2);
    EXPECT_EQ(b.SequenceText(), "Ala1 Ala1");
    EXPECT_EQ(Entries(*b.CombinedFormula()), "C:6 H:12 N:2 O:3");
    // A third Ala matches the block of its own composition, wherever it is;
    // the order of the entries does not matter.
    ASSERT_TRUE(f.Parse("NOC3H5"));
    EXPECT_TRUE(b.AddBlock(f));
    EXPECT_EQ(b.SequenceText(), "Ala2 Ala1");
    EXPECT_FALSE(b.TakeLastError(text, caption));
}

TEST(BBlock, BlocksWithoutAbbreviationAreNeverDuplicates)
{
    // Formula-only lines of an import list: none repeats another, whatever
    // its formula.
    TBBlock b;
    std::string text, caption;
    for (const char* formula : {"C2H4", "CH4", "C2H4", "NH3"}) {
        SCOPED_TRACE(formula);
        TFormula f;
        // An abbreviation of blanks counts as none.
        f.SetAbbreviation("  ");
        ASSERT_TRUE(f.Parse(formula));
        EXPECT_TRUE(b.AddBlock(f));
        EXPECT_FALSE(b.TakeLastError(text, caption));
    }
    EXPECT_EQ(b.Count(), 4);
    // C is 2 + 1 + 2 = 5 and H is 4 + 4 + 4 + 3 = 15.
    EXPECT_EQ(Entries(*b.CombinedFormula()), "C:5 H:15 N:1");
}

TEST(BBlock, MergedBlocksTakeTheListsElectronMassSwitch)
{
    TBBlock b;
    b.FIgnoreElectronMass = true;
    AddAll(b, {{"Na", "Na+", 1}});
    // A first block keeps its own flag; only a merge copies the list's FIgnoreElectronMass onto
    // it.
    EXPECT_FALSE(b.Items(0)->GetIgnoreElectronMass());
    AddAll(b, {{"Na", "Na+", 1}});
    EXPECT_TRUE(b.Items(0)->GetIgnoreElectronMass());
    EXPECT_EQ(b.SequenceText(), "Na2 +2");
}

TEST(BBlock, ClearEmptiesTheListAndTheCharge)
{
    TBBlock empty;
    // Cleared to show that Clear sets FModified even when nothing was removed.
    empty.FModified = false;
    empty.Clear();
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(empty.FTotalCharge, 0);
    EXPECT_TRUE(empty.FModified);
    EXPECT_TRUE(empty.FEmpty);

    TBBlock b;
    AddAll(b, {{"Lys", "C6H12N2O+", 1}});
    EXPECT_FALSE(b.FEmpty);
    b.Clear();
    EXPECT_EQ(b.Count(), 0);
    EXPECT_EQ(b.FTotalCharge, 0);
    EXPECT_EQ(b.SequenceText(), "");
    EXPECT_EQ(b.BlockListText(), "");
    EXPECT_EQ(b.CombinedFormula()->Count(), 0);
    // Stays false: blocks were added once.
    EXPECT_FALSE(b.FEmpty);
}

TEST(BBlock, CountsOutsideTheIntegerRangeAreRefusedAndChangeNothing)
{
    TBBlock b;
    AddAll(b, {{"Gly", "C2H3NO", INT_MAX}});
    TFormula f;
    f.SetAbbreviation("Gly");
    ASSERT_TRUE(f.Parse("C2H3NO"));
    // The merge would push the count past INT_MAX; it throws and leaves the count unchanged.
    EXPECT_THROW(b.AddBlock(f), rtl::EConvertError);
    EXPECT_EQ(b.Items(0)->GetMultiplier(), INT_MAX);
    // 2 x INT_MAX carbon atoms do not fit.
    EXPECT_THROW(b.CombinedFormula(), rtl::EConvertError);
    // The failed combination leaves the block's own formula untouched.
    EXPECT_EQ(Entries(*b.Items(0)), "C:2 H:3 N:1 O:1");
    // The most negative count is written with its full magnitude.
    TBBlock neg;
    AddAll(neg, {{"X", "C", INT_MIN}});
    // The minus goes before the abbreviation, and the magnitude 2147483648 does not fit in an int.
    EXPECT_EQ(neg.SequenceText(), "-X2147483648");
}

TEST(BBlockImport, LineTable)
{
    struct Case {
        std::string_view text;
        // One field is the formula, two are name and formula, three are name, abbreviation and
        // formula; blanks are kept.
        std::vector<std::vector<std::string>> rows; // name, abbreviation, formula
        std::vector<int> refused;
        // Line numbers holding control characters, counted from 1 like refused.
        std::vector<int> control = {};
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {"Glycine;Gly;C2H3NO", {{"Glycine", "Gly", "C2H3NO"}}, {}},
        {"Glycine;Gly;C2H3NO\r\nAlanine;Ala;C3H5NO\r\n", {{"Glycine", "Gly", "C2H3NO"}, {"Alanine", "Ala", "C3H5NO"}}, {}},
        {"a;b;c\rd;e;f\n", {{"a", "b", "c"}, {"d", "e", "f"}}, {}},
        {"C2H3NO", {{"", "", "C2H3NO"}}, {}},
        {"Glycine;C2H3NO", {{"Glycine", "", "C2H3NO"}}, {}},
        {";;", {{"", "", ""}}, {}},
        {"Methyl ester; Me ;CH2 ", {{"Methyl ester", " Me ", "CH2 "}}, {}},
        // Blank lines are skipped but counted.
        {"\n  \nGly;Gly;C2H3NO\n", {{"Gly", "Gly", "C2H3NO"}}, {}},
        // More than two ";": refused with the line's number, the others kept.
        {"Gly;Gly;C2H3NO\nAla;Ala;C3H5NO;extra\n\nSer;Ser;C3;H5NO2\nPro;Pro;C5H7NO",
         {{"Gly", "Gly", "C2H3NO"}, {"Pro", "Pro", "C5H7NO"}}, {2, 4}},
        {"", {}, {}},
        // Control characters are no text: the line is not taken. A tab is
        // text.
        {"Gly;Gly;C2H3NO\nA\0la;Ala;C3H5NO\nSer;S\x01er;C3;H5NO2\nPro\t;Pro;C5H7NO\nC\x1b"sv,
         {{"Gly", "Gly", "C2H3NO"}, {"Pro\t", "Pro", "C5H7NO"}},
         {},
         {2, 3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Seeded with 99 so the test fails unless the parser replaces the lists instead of
        // appending to them.
        std::vector<int> refused{99}, control{99};
        const auto lines = ParseBBlockImportList(c.text, refused, control);
        std::vector<std::vector<std::string>> rows;
        for (const auto& l : lines)
            rows.push_back({l.Name, l.Abbreviation, l.Formula});
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(control, c.control);
    }
}
