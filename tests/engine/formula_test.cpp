/*
 * Tests TFormula's text parser, its error messages and conversion errors, Hill-order output,
 * entry-list edits, copying, and the mass, charge and ring-count arithmetic, all against the
 * shipped tables. Expected masses are built from the isotope constants at the top, so each case
 * can be checked by hand. In the expected Entries strings each entry reads symbol:count, with
 * /mass number added for a chosen isotope, in the order the entries are held.
 */
#include "engine/formula.h"
#include "rtl/convert.h"
#include "formula_text.h"

#include <gtest/gtest.h>

#include <cmath>

using MS::TFormula;

namespace {
constexpr long double H = 1.007825032L, C = 12.0L, N = 14.003074L, O = 15.99491462L;
// E is the mass taken off per positive charge and added per negative charge, as the C6H6+ and
// C6H6-2 cases show.
constexpr long double C13 = 13.00335484L, D = 2.014101778L, E = 0.000548579909065L;

} // namespace

// Parsing keeps input order and skips spaces and punctuation. A group multiplies everything inside
// it, including its charge, so (NH4+)2 gives +:2. Letter case separates Co from CO. A zero count
// stays as an entry.
TEST(FormulaParser, ReadsTermsGroupsLabelsAndCharges)
{
    struct Case { const char* text; const char* entries; int charge; };
    const Case cases[] = {
        {"C6H12O6", "C:6 H:12 O:6", 0},
        {"C6 H12 O6", "C:6 H:12 O:6", 0},
        {"H12C6O6", "H:12 C:6 O:6", 0},
        {"(CH3)2CH2", "C:3 H:8", 0},
        {"((CH3)2)3", "C:6 H:18", 0},
        {"CH3(CH2)5CH3", "C:7 H:16", 0},
        {"C6H6+", "C:6 H:6 +:1", 1},
        {"SO4-2", "S:1 O:4 -:2", -2},
        {"(NH4+)2SO4", "N:2 H:8 +:2 S:1 O:4", 2},
        {"^13C2H6", "C/13:2 H:6", 0},
        {"C^13C", "C:1 C/13:1", 0},
        {"Co", "Co:1", 0},
        {"CO", "C:1 O:1", 0},
        {"Hg", "Hg:1", 0},
        {"CCl4", "C:1 Cl:4", 0},
        {"C0H4", "C:0 H:4", 0},
        {"C6, H12; O6 !", "C:6 H:12 O:6", 0},
        {"", "", 0},
        {"   ", "", 0},
        {"D2O", "D:2 O:1", 0},
        {"+2", "+:2", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TFormula f;
        EXPECT_TRUE(f.Parse(c.text));
        EXPECT_EQ(Entries(f), c.entries);
        EXPECT_EQ(f.GetCharge(), c.charge);
        std::string t, cap;
        EXPECT_FALSE(f.TakeLastError(t, cap));
    }
}

// Messages name only the part that failed: in HG that is G, because H reads as an element first.
// The list is emptied only for element and isotope errors; parenthesis errors are not checked for
// it.
TEST(FormulaParser, ErrorsCarryTheirTextAndCaption)
{
    struct Case { const char* text; const char* error; const char* caption; bool cleared; };
    const Case cases[] = {
        {"(CH3", "Open and Closed Parentheses do not match!", "Parenthesis Error", false},
        {"C()", "Empty Parenthesis Value!", "Parenthesis Error", false},
        {")C(", "Empty Parenthesis Value!", "Parenthesis Error", false},
        {"Xy2", "Error: Xy2 is no Element!", "Non Existing Element", true},
        {"CH4Xy", "Error: Xy is no Element!", "Non Existing Element", true},
        {"HG", "Error: G is no Element!", "Non Existing Element", true},
        {"^19C", "19 is no Isotop of Element C!", "Non Existing Isotop Error", true},
        {"^0C", "0 is no Isotop of Element C!", "Non Existing Isotop Error", true},
        // A label must be followed by a symbol.
        {"CH4^", "Error: ^ is not followed by an element symbol!", "Non Existing Element", true},
        {"CH4^2", "Error: ^2 is not followed by an element symbol!", "Non Existing Element", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TFormula f;
        EXPECT_FALSE(f.Parse(c.text));
        std::string t, cap;
        ASSERT_TRUE(f.TakeLastError(t, cap));
        EXPECT_EQ(t, c.error);
        EXPECT_EQ(cap, c.caption);
        EXPECT_FALSE(f.TakeLastError(t, cap));
        if (c.cleared) {
            EXPECT_EQ(f.Count(), 0);
        }
    }
}

// A leading digit fails without queuing any message.
TEST(FormulaParser, ADigitFirstFailsSilentlyAndKeepsWhatGroupsAdded)
{
    TFormula f;
    EXPECT_FALSE(f.Parse("2H2O"));
    EXPECT_EQ(f.Count(), 0);
    std::string t, cap;
    EXPECT_FALSE(f.TakeLastError(t, cap));
    // Groups are taken out first: the terms around them are read joined.
    ASSERT_TRUE(f.Parse("C(H)2l"));
    EXPECT_EQ(Entries(f), "H:2 Cl:1");
}

TEST(FormulaParser, NumbersThatAreNotIntegersRaiseConversionErrors)
{
    // Each text either overflows int, for example 2147483647 + 4 carbons, 1000000000 * 3, or
    // 2000000000 + 2000000000, or gives a label with no number (^C). These raise a conversion
    // error instead of a queued message.
    for (const char* text : {"C99999999999", "(C)99999999999", "C2147483647H(C2)2", "^C", "^99999999999C",
                             "(C1000000000)3", "C2000000000C2000000000"}) {
        SCOPED_TRACE(text);
        TFormula f;
        EXPECT_THROW(f.Parse(text), rtl::EConvertError);
    }
}

// Nesting 200 levels deep is refused with a parenthesis error. A long flat chain of 100000 groups
// is accepted and merges into one H entry.
TEST(FormulaParser, DeepNestingIsRefusedAndLongChainsAreFine)
{
    std::string deep(200, '(');
    deep += "H" + std::string(200, ')');
    TFormula f;
    EXPECT_FALSE(f.Parse(deep));
    std::string t, cap;
    ASSERT_TRUE(f.TakeLastError(t, cap));
    EXPECT_EQ(cap, "Parenthesis Error");

    std::string chain;
    for (int i = 0; i < 100000; ++i)
        chain += "(H)";
    ASSERT_TRUE(f.Parse(chain));
    ASSERT_EQ(f.Count(), 1);
    EXPECT_EQ(f[0]->GetCount(), 100000);
}

// The multiplier applies only to the new text: C 2 + 1*3 = 5 and H 6 + 2*3 = 12.
TEST(FormulaParser, ParseTextAddsToWhatIsThereWithAMultiplier)
{
    TFormula f;
    ASSERT_TRUE(f.Parse("C2H6"));
    ASSERT_TRUE(f.ParseText("CH2", 3));
    EXPECT_EQ(Entries(f), "C:5 H:12");
}

// Carbon and hydrogen come first, then N, O, S, then the rest alphabetically, and a labelled
// carbon sorts as C among the rest. A multiplier of 2 or more wraps the text as (...)n, a negative
// one adds a leading minus, and 0 leaves it bare. Charges go last, "+" before "-", and zero-count
// entries are left out.
TEST(FormulaText, HillOrderAndMultiplier)
{
    struct Case { const char* text; int multiplier; const char* expected; };
    const Case cases[] = {
        {"H12O6C6", 1, "C6 H12 O6"},
        {"BrCClHNNaOS^13C", 1, "C H N O S Br C Cl Na"},
        {"C6H12O6", 2, "(C6 H12 O6)2"},
        {"C6H12O6", -3, "-(C6 H12 O6)3"},
        {"H2O", -1, "-(H2 O)"},
        {"H2O", 0, "H2 O"},
        {"+C6H6", 1, "C6 H6 +"},
        {"-Cl+NaC", 1, "C Cl Na + -"},
        {"C0H4", 1, "H4"},
        {"PS^34SN^15N^2HH^18OO^17O^12C", 1, "C/12 H N O P S H/2 N/15 O/17 O/18 S/34"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TFormula f;
        ASSERT_TRUE(f.Parse(c.text));
        f.SetMultiplier(c.multiplier);
        // For labelled cases only the order after HillSort is compared, read as symbol and mass
        // number.
        if (std::string(c.expected).find('/') != std::string::npos) { // labelled entries
            f.HillSort();
            std::string order;
            for (int i = 0; i < f.Count(); ++i) {
                order += (order.empty() ? "" : " ") + f[i]->GetSymbol();
                if (f[i]->GetIsotopeNumber() > 0)
                    order += "/" + std::to_string(f[i]->GetIsotopeNumber());
            }
            EXPECT_EQ(order, c.expected);
        } else {
            EXPECT_EQ(f.FormulaText(), c.expected);
        }
    }
}

// Adding an entry with the same symbol and isotope merges the counts, while a different isotope
// stays as its own entry. FindElement returns the natural entry, and removing from an empty
// formula returns false.
TEST(FormulaList, AddMergesFindAndRemoveByIsotope)
{
    TFormula f;
    MS::TElement c, c13;
    ASSERT_TRUE(c.Set(-1, "C", 1));
    ASSERT_TRUE(c13.Set(13, "C", 1));
    f.AddElement(c);
    f.AddElement(c);
    f.AddElement(c13);
    EXPECT_EQ(Entries(f), "C:2 C/13:1");
    EXPECT_EQ(f.FindElement("C")->GetIsotopeNumber(), -1);
    EXPECT_EQ(f.FindElementIsotope("C", 13)->GetCount(), 1);
    EXPECT_EQ(f.FindElement("N"), nullptr);
    EXPECT_TRUE(f.RemoveElement(c13));
    EXPECT_EQ(Entries(f), "C:2");
    TFormula empty;
    EXPECT_FALSE(empty.RemoveElement(c));
}

// Assign copies the trimmed name and the shortened abbreviation. TotalCharge is charge times
// multiplier: 2 * 3 = 6.
TEST(FormulaList, AssignCopiesEntriesAndSettings)
{
    TFormula src;
    ASSERT_TRUE(src.Parse("C6H6+2"));
    src.SetMultiplier(3);
    src.SetName("  benzene ");
    src.SetAbbreviation("Ph-1x");
    src.SetMzMode(false);
    src.SetIgnoreElectronMass(true);
    TFormula dst;
    dst.Assign(src);
    EXPECT_EQ(Entries(dst), "C:6 H:6 +:2");
    EXPECT_EQ(dst.GetMultiplier(), 3);
    EXPECT_EQ(dst.GetCharge(), 2);
    EXPECT_EQ(dst.TotalCharge(), 6);
    EXPECT_EQ(dst.GetName(), "benzene");
    EXPECT_EQ(dst.GetAbbreviation(), "Ph-");
    EXPECT_FALSE(dst.GetMzMode());
    EXPECT_TRUE(dst.GetIgnoreElectronMass());
    EXPECT_EQ(dst.MonoisotopicMass(), src.MonoisotopicMass());
}

// In m/z mode the mass is divided by |charge|, so C6H6+2 gives (benzene - 2E)/2, while nominal
// mass is never divided. The rdb values match C - H/2 + N/2 + 1: C2H5N gives 2 - 2.5 + 0.5 + 1 =
// 1, CH3 gives 0.5, and an empty formula gives 1.
TEST(FormulaMasses, HandCheckableValues)
{
    struct Case {
        const char* text; bool mz; bool ignoreE;
        long double mono; long double lowest; int nominal; float rdb;
    };
    const long double benzene = 6 * C + 6 * H;
    const Case cases[] = {
        {"C6H12O6", true, false, 6 * C + 12 * H + 6 * O, 6 * C + 12 * H + 6 * O, 180, 1.0f},
        {"H2O", true, false, 2 * H + O, 2 * H + O, 18, 0.0f},
        {"C6H6", false, false, benzene, benzene, 78, 4.0f},
        {"C6H6+", true, false, benzene - E, benzene - E, 78, 4.0f},
        {"C6H6+", true, true, benzene, benzene, 78, 4.0f},
        {"C6H6+2", true, false, (benzene - 2 * E) / 2, (benzene - 2 * E) / 2, 78, 4.0f},
        {"C6H6+2", false, false, benzene - 2 * E, benzene - 2 * E, 78, 4.0f},
        {"C6H6-2", true, false, (benzene + 2 * E) / 2, (benzene + 2 * E) / 2, 78, 4.0f},
        {"NH3", true, false, N + 3 * H, N + 3 * H, 17, 0.0f},
        {"CH3", true, false, C + 3 * H, C + 3 * H, 15, 0.5f},
        {"C2H5N", true, false, 2 * C + 5 * H + N, 2 * C + 5 * H + N, 43, 1.0f},
        {"^13CH4", true, false, C13 + 4 * H, C13 + 4 * H, 17, 0.0f},
        {"CD4", true, false, C + 4 * D, C + 4 * D, 20, 0.0f},
        {"C0H2", true, false, 2 * H, 2 * H, 2, 0.0f},
        {"", true, false, 0, 0, 0, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.mz ? " m/z" : " mass") + (c.ignoreE ? " no e" : ""));
        TFormula f;
        f.SetMzMode(c.mz);
        ASSERT_TRUE(f.Parse(c.text));
        f.SetIgnoreElectronMass(c.ignoreE);
        EXPECT_NEAR(static_cast<double>(f.MonoisotopicMass()), static_cast<double>(c.mono), 1e-9);
        EXPECT_NEAR(static_cast<double>(f.LowestIsotopeMass()), static_cast<double>(c.lowest), 1e-9);
        EXPECT_EQ(f.NominalMass(), c.nominal);
        EXPECT_EQ(f.RingsPlusDoubleBonds(), c.rdb);
    }
}

// For elements whose most abundant isotope is not the lightest the two
// monoisotopic masses differ; the masses are the table's isotope masses.
TEST(FormulaMasses, LowestIsotopeIsTheLightestNotTheMostAbundant)
{
    constexpr long double B10 = 10.012937L, B11 = 11.0093054L, Li6 = 6.015122795L, Li7 = 7.01600455L;
    constexpr long double Fe54 = 53.9396105L, Fe56 = 55.9349375L, Sn112 = 111.904818L, Sn120 = 119.9021947L;
    constexpr long double Se74 = 73.9224764L, Se80 = 79.9165213L, Hg196 = 195.965833L, Hg202 = 201.970643L;
    const struct {
        const char* text;
        long double mono, lowest;
    } cases[] = {
        {"B10H14", 10 * B11 + 14 * H, 10 * B10 + 14 * H}, // 124.2026 and 114.2389
        {"Li2CO3", 2 * Li7 + C + 3 * O, 2 * Li6 + C + 3 * O},
        {"Fe2O3", 2 * Fe56 + 3 * O, 2 * Fe54 + 3 * O},
        {"SnCl4", Sn120 + 4 * 34.96885268L, Sn112 + 4 * 34.96885268L},
        {"H2Se", 2 * H + Se80, 2 * H + Se74},
        {"HgC2H6", Hg202 + 2 * C + 6 * H, Hg196 + 2 * C + 6 * H},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TFormula f;
        ASSERT_TRUE(f.Parse(c.text));
        EXPECT_NEAR(static_cast<double>(f.MonoisotopicMass()), static_cast<double>(c.mono), 1e-9);
        EXPECT_NEAR(static_cast<double>(f.LowestIsotopeMass()), static_cast<double>(c.lowest), 1e-9);
    }
}

// Multiplier 0 gives mass 0 but rdb 1, the same as an empty formula, and -1 negates the mass. For
// C6H6+2 with multiplier 3 the mass is 3 times the m/z, the nominal mass is 3*78 = 234 and the
// total charge is 6.
TEST(FormulaMasses, AverageMassesAndMultipliers)
{
    TFormula f;
    ASSERT_TRUE(f.Parse("H2O"));
    EXPECT_NEAR(static_cast<double>(f.AverageMass()), 18.01528, 2e-4);
    ASSERT_TRUE(f.Parse("C6H12O6"));
    EXPECT_NEAR(static_cast<double>(f.AverageMass()), 180.156, 2e-3);
    const long double mono = f.MonoisotopicMass();
    f.SetMultiplier(0);
    EXPECT_EQ(f.MonoisotopicMass(), 0);
    EXPECT_EQ(f.RingsPlusDoubleBonds(), 1.0f);
    f.SetMultiplier(-1);
    EXPECT_EQ(f.MonoisotopicMass(), -mono);
    // A unit of charge +2 and multiplier 3 is 3 times its m/z.
    ASSERT_TRUE(f.Parse("C6H6+2"));
    const long double mz = f.MonoisotopicMass();
    f.SetMultiplier(3);
    EXPECT_NEAR(static_cast<double>(f.MonoisotopicMass()), static_cast<double>(3 * mz), 1e-9);
    EXPECT_EQ(f.NominalMass(), 3 * 78);
    EXPECT_EQ(f.TotalCharge(), 6);
}

TEST(FormulaMasses, ElectronSwitchIsReversibleAndInvalidatesPatterns)
{
    TFormula f;
    ASSERT_TRUE(f.Parse("C6H6+"));
    const long double with = f.MonoisotopicMass();
    f.SetIgnoreElectronMass(true);
    EXPECT_NE(f.MonoisotopicMass(), with);
    f.SetIgnoreElectronMass(false);
    EXPECT_EQ(f.MonoisotopicMass(), with);
    // Calling the setter again, even with an unchanged value, clears both pattern flags.
    f.FFineValid = f.FClusterValid = true;
    f.SetIgnoreElectronMass(false);
    EXPECT_FALSE(f.FFineValid);
    EXPECT_FALSE(f.FClusterValid);
}

// 2.4e9 nominal and a charge of 2e9 * 2 = 4e9 both exceed the int range.
TEST(FormulaMasses, ChargeAndNominalOverflowAreConversionErrors)
{
    TFormula f;
    ASSERT_TRUE(f.Parse("C200000000"));
    EXPECT_THROW(f.NominalMass(), rtl::EConvertError);
    ASSERT_TRUE(f.Parse("+2000000000"));
    f.SetMultiplier(2);
    EXPECT_THROW(f.TotalCharge(), rtl::EConvertError);
}

// Digits are dropped and the first three remaining characters are kept: "Ph-1x" becomes "Ph-x" and
// then "Ph-", and "9(Me)" becomes "(Me".
TEST(FormulaAbbreviation, KeepsLettersAndSignsUpToThree)
{
    TFormula f;
    f.SetAbbreviation("Ph-1x");
    EXPECT_EQ(f.GetAbbreviation(), "Ph-");
    f.SetAbbreviation("9(Me)");
    EXPECT_EQ(f.GetAbbreviation(), "(Me");
}
