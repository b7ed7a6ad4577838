/*
 * Checks how TElement turns a symbol, an optional mass number and a count into masses, names,
 * limits and error messages. It uses the tables the test main installs, except for one test that
 * installs its own through TTableFixture. Failed definitions queue one message for TakeLastError
 * and leave placeholder values (name "?", atomic number -99), which several tests read back. Each
 * case builds a fresh TElement so no earlier definition leaks in.
 */
#include "engine/element.h"
#include "engine/tables.h"
#include "rtl/convert.h"
#include "table_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using MS::TElement;

namespace {
// Carbon as the shipped table lists it.
constexpr long double kC12 = 12.0L;
constexpr long double kC13 = 13.00335484L;
// Abundance-weighted mean of the two carbon rows, divided by the abundance sum: (12*0.9893 +
// 13.00335484*0.0107) / 1.0 ≈ 12.0107359.
long double CarbonAverage() { return (kC12 * 0.9893L + kC13 * 0.0107L) / (0.9893L + 0.0107L); }
} // namespace

// With isotope number -1 the entry is natural: carbon-12 is both the most abundant and the
// lightest row, so mono and lowest are both 6*12 = 72.
TEST(Element, NaturalCarbonMasses)
{
    TElement e;
    ASSERT_TRUE(e.Set(-1, "C", 6));
    EXPECT_DOUBLE_EQ(static_cast<double>(e.MonoisotopicMass()), 72.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(e.LowestIsotopeMass()), 72.0);
    // Six times the weighted mean gives ≈ 72.0644154.
    EXPECT_NEAR(static_cast<double>(e.AverageMass()), static_cast<double>(6 * CarbonAverage()), 1e-12);
    EXPECT_EQ(e.NominalMass(), 72);
    EXPECT_EQ(e.GetName(), "Carbon");
    EXPECT_EQ(e.GetValence(), 4);
    EXPECT_EQ(e.GetAtomicNumber(), 6);
    EXPECT_EQ(e.GetIsotopeIndex(), -1);
    EXPECT_EQ(e.TermText(), "C6 ");
}

// A mass number picks one table row, so mono, lowest and average all come from that row alone.
TEST(Element, ChosenIsotopeUsesItsRowForEveryMass)
{
    TElement e;
    ASSERT_TRUE(e.Set(13, "C", 1));
    EXPECT_EQ(e.MonoisotopicAtomMass(), static_cast<double>(kC13));
    EXPECT_EQ(e.LowestIsotopeAtomMass(), static_cast<double>(kC13));
    EXPECT_EQ(e.AverageAtomMass(), static_cast<double>(kC13));
    EXPECT_EQ(e.GetIsotopeIndex(), 12);
    EXPECT_EQ(e.NominalMass(), 13);
    // A reused entry forgets the row index of its previous definition.
    ASSERT_TRUE(e.Set(-1, "H", 1));
    EXPECT_EQ(e.GetIsotopeIndex(), -1);
}

// TakeLastError hands out the queued message once and then returns false. The "c" case shows
// symbols are matched with their case.
TEST(Element, SetReportsItsErrorsOnce)
{
    struct Case { int iso; const char* sym; const char* text; const char* caption; };
    const Case cases[] = {
        {14, "C", "14 is no Isotop of Element C!", "Non Existing Isotop Error"},
        {-1, "Xy", "Error: Xy is no Element!", "Non Existing Element"},
        {-1, "c", "Error: c is no Element!", "Non Existing Element"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TElement e;
        EXPECT_FALSE(e.Set(c.iso, c.sym, 1));
        EXPECT_FALSE(e.IsValid());
        std::string text, caption;
        ASSERT_TRUE(e.TakeLastError(text, caption));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(caption, c.caption);
        EXPECT_FALSE(e.TakeLastError(text, caption));
        EXPECT_EQ(e.GetName(), "?");
        EXPECT_EQ(e.GetAtomicNumber(), -99);
        EXPECT_EQ(e.GetValence(), 0);
        EXPECT_EQ(e.MonoisotopicMass(), 0);
    }
}

// Mass number 0 still passes Set, yet every mass and the nominal mass come out 0.
TEST(Element, MassNumberZeroIsAcceptedButWeighsNothing)
{
    TElement e;
    ASSERT_TRUE(e.Set(0, "C", 1));
    EXPECT_EQ(e.MonoisotopicMass(), 0);
    EXPECT_EQ(e.AverageMass(), 0);
    EXPECT_EQ(e.NominalMass(), 0);
}

// Na and K are pinned to exactly one atom, while the others range from 0 up to a symbol-specific
// maximum.
TEST(Element, DefaultLimitsFollowTheSymbol)
{
    struct Case { const char* sym; int min; int max; };
    const Case cases[] = {{"C", 0, 200}, {"H", 0, 400}, {"N", 0, 20}, {"O", 0, 20},
                          {"Na", 1, 1},  {"K", 1, 1},   {"Cl", 0, 5}, {"D", 0, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sym);
        TElement e;
        ASSERT_TRUE(e.Set(-1, c.sym, 1));
        EXPECT_EQ(e.GetMinCount(), c.min);
        EXPECT_EQ(e.GetMaxCount(), c.max);
    }
    // Negative limits are raised to 0, even on an element that was never defined.
    TElement e;
    e.SetMinCount(-3);
    e.SetMaxCount(-1);
    EXPECT_EQ(e.GetMinCount(), 0);
    EXPECT_EQ(e.GetMaxCount(), 0);
}

// A "+" entry weighs minus that constant per unit of count. Ignoring it zeroes all three masses,
// and switching back gives the identical value, not a rounded one.
TEST(Element, ChargeEntriesWeighNothingWhileIgnored)
{
    TElement e;
    ASSERT_TRUE(e.Set(-1, "+", 2));
    const long double full = e.MonoisotopicMass();
    EXPECT_NEAR(static_cast<double>(full), -2 * 0.000548579909065, 1e-15);
    e.SetIgnoreChargeMass(true);
    EXPECT_EQ(e.MonoisotopicMass(), 0);
    EXPECT_EQ(e.AverageMass(), 0);
    EXPECT_EQ(e.NominalMass(), 0);
    e.SetIgnoreChargeMass(false);
    EXPECT_EQ(e.MonoisotopicMass(), full);
}

TEST(Element, TermTextAndIsotopeList)
{
    TElement e;
    ASSERT_TRUE(e.Set(-1, "H", 1));
    EXPECT_EQ(e.TermText(), "H ");
    // A count of 0 drops the term entirely, and a count of 1 is written without its digit.
    e.SetCount(0);
    EXPECT_EQ(e.TermText(), "");
    ASSERT_TRUE(e.Set(-1, "O", 2));
    // Isotope slots are numbered from 1: slot 0 holds an empty record, and 11 is beyond the
    // ten-isotope limit the last test runs into, so it throws.
    ASSERT_EQ(e.IsotopeCount(), 3);
    EXPECT_EQ(e.GetIsotope(0).Symbol, "");
    EXPECT_EQ(e.GetIsotope(1).MassNumber, 16);
    EXPECT_EQ(e.GetIsotope(2).MassNumber, 17);
    EXPECT_EQ(e.GetIsotope(3).MassNumber, 18);
    EXPECT_EQ(e.GetIsotope(3).Symbol, "O");
    EXPECT_THROW(e.GetIsotope(11), std::out_of_range);
    // An undefined element answers with a zero-mass record and queues "Not Defined" instead of
    // throwing.
    TElement bad;
    EXPECT_EQ(bad.GetIsotope(1).Mass, 0);
    std::string text, caption;
    ASSERT_TRUE(bad.TakeLastError(text, caption));
    EXPECT_EQ(text, "Element not properly defined!");
    EXPECT_EQ(caption, "Not Defined");
}

// Each of the two rows has abundance 0.5, so the average is (12 + 13.00335484)/2 ≈ 12.5016774. The
// atomic number stays at the -99 placeholder.
TEST(Element, UserDefinedElementAndItsCopy)
{
    std::vector<TIsotop> isos{{"C", 12, 12.0L, 0.5L}, {"C", 13, kC13, 0.5L}};
    TElement e;
    ASSERT_TRUE(e.DefineUserElement(isos, 3, "Carbon 50%", 4));
    // The first of two equal abundances counts.
    EXPECT_EQ(e.MonoisotopicAtomMass(), 12.0L);
    EXPECT_NEAR(static_cast<double>(e.AverageAtomMass()), static_cast<double>((12 + kC13) / 2), 1e-12);
    EXPECT_EQ(e.GetValence(), 4);
    EXPECT_EQ(e.GetName(), "Carbon 50%");
    EXPECT_EQ(e.GetAtomicNumber(), -99);
    EXPECT_EQ(e.IsotopeCount(), 2);
    EXPECT_EQ(e.GetIsotope(2).Mass, kC13);
    TElement copy;
    copy.Assign(e);
    EXPECT_TRUE(copy.IsUserDefined());
    EXPECT_EQ(copy.GetCount(), 3);
    EXPECT_EQ(copy.AverageAtomMass(), e.AverageAtomMass());

    // Eleven rows are one more than an element may hold, so the definition fails and queues a
    // message.
    std::vector<TIsotop> many(11, TIsotop{"X", 1, 1.0L, 0.1L});
    TElement tooMany;
    EXPECT_FALSE(tooMany.DefineUserElement(many, 1, "X", 1));
    EXPECT_FALSE(tooMany.IsValid());
    std::string text, caption;
    EXPECT_TRUE(tooMany.TakeLastError(text, caption));
}

TEST(Element, AssignCopiesANaturalEntry)
{
    TElement src;
    ASSERT_TRUE(src.Set(15, "N", 4));
    src.SetMaxCount(7);
    src.SetIgnoreChargeMass(true);
    TElement dst;
    dst.Assign(src);
    EXPECT_TRUE(dst.IsValid());
    EXPECT_EQ(dst.GetSymbol(), "N");
    EXPECT_EQ(dst.GetIsotopeNumber(), 15);
    EXPECT_EQ(dst.GetCount(), 4);
    EXPECT_EQ(dst.GetMaxCount(), 7);
    EXPECT_TRUE(dst.GetIgnoreChargeMass());
    // Assign also carries the row index, here 14 for nitrogen-15.
    EXPECT_EQ(dst.GetIsotopeIndex(), 14);
    EXPECT_EQ(dst.MonoisotopicMass(), src.MonoisotopicMass());
}

// Row 11 is carbon-12 in the shipped table. The count starts at 0 while the maximum still follows
// the symbol's default of 200.
TEST(Element, SetByIsotopeIndexMakesAChosenIsotope)
{
    TElement e;
    ASSERT_TRUE(e.SetByIsotopeIndex(11));
    EXPECT_EQ(e.GetSymbol(), "C");
    EXPECT_EQ(e.GetIsotopeNumber(), 12);
    EXPECT_EQ(e.GetCount(), 0);
    EXPECT_EQ(e.GetMaxCount(), 200);
    // A negative row fails and resets the index to -1.
    EXPECT_FALSE(e.SetByIsotopeIndex(-4));
    EXPECT_FALSE(e.IsValid());
    EXPECT_EQ(e.FIsotopeIndex, -1);
}

// 200000000 atoms * 12 = 2.4e9, which is above the int maximum of 2147483647.
TEST(Element, NominalMassOverflowIsAConversionError)
{
    TElement e;
    ASSERT_TRUE(e.Set(-1, "C", 200000000));
    EXPECT_THROW(e.NominalMass(), rtl::EConvertError);
}

TEST(Element, EqualLargestAbundancesTakeTheFirstRowAndTooManyIsotopesAreRefused)
{
    std::string elements = std::string(kElementHeader) + "1;Aa;Alpha;2;x\n2;Bb;Beta;11;x\n";
    std::string isotopes = kIsotopeHeader;
    // Aa's two rows share abundance 0.5. One writes its mass with a decimal comma and the other
    // its abundance, so the expected 10.5 and average 11.0 show that both separators are read.
    isotopes += "1;1;10;Aa;10,5;0.5;2;0\n2;1;11;Aa;11.5;0,5;2;0\n";
    // Rows 3 to 13 give Bb eleven isotopes, with masses 20 to 30.
    for (int i = 0; i < 11; ++i)
        isotopes += std::to_string(3 + i) + ";2;" + std::to_string(20 + i) + ";Bb;" + std::to_string(20 + i) + ";0.0909;1;0\n";
    TTableFixture f(elements, isotopes);
    f.Install();
    TElement a;
    ASSERT_TRUE(a.Set(-1, "Aa", 1));
    EXPECT_EQ(a.MonoisotopicAtomMass(), 10.5L);
    EXPECT_EQ(a.AverageAtomMass(), 11.0L);
    TElement b;
    EXPECT_FALSE(b.Set(-1, "Bb", 1));
    std::string text, caption;
    ASSERT_TRUE(b.TakeLastError(text, caption));
    EXPECT_EQ(text, "Error: Bb has more than 10 isotopes!");
}
