/*
 * IsotopePattern enumerates the compositions of n atoms over an element's isotopes and keeps those
 * whose log probability reaches a cut-off derived from the digits. MergedIsotopePattern then
 * combines neighbouring peaks closer than 0.8 into weighted peaks. The tests compare results bit
 * for bit with the pattern_ref exhaustive enumeration over natural and user-defined elements. They
 * also cover null results for missing atoms, charge and labelled entries, the cut-off table, reuse
 * of one list, a lowered cut-off when nothing passes, and the size limit with its error text.
 */
#include "engine/element.h"
#include "engine/plkmath.h"
#include "pattern_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using MS::TElement;

namespace {

// Exact equality on long double values, so any change in summation order or sorting fails here.
// Every raw peak must have Multiplicity 1.
void ExpectSamePeaks(const TIsoPeakList& got, const TIsoPeakList& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        // Bit for bit: the same compositions, in the same order, with the same values.
        EXPECT_EQ(got[i].Mass, want[i].Mass);
        EXPECT_EQ(got[i].Abundance, want[i].Abundance);
        EXPECT_EQ(got[i].RelAbundance, want[i].RelAbundance);
        EXPECT_EQ(got[i].Multiplicity, 1);
    }
}

// Every isotope gets the symbol X and mass numbers 1, 2, 3… in the order given, so equal masses
// stay distinguishable by position.
std::vector<TIsotop> UserIsotopes(const std::vector<std::pair<long double, long double>>& v)
{
    std::vector<TIsotop> out;
    int a = 0;
    for (const auto& [mass, abundance] : v) {
        TIsotop iso;
        iso.Symbol = "X";
        iso.MassNumber = ++a;
        iso.Mass = mass;
        iso.Abundance = abundance;
        out.push_back(iso);
    }
    return out;
}

} // namespace

TEST(ElementPattern, NoAtomsOrInvalidGivesNullAndDropsTheList)
{
    TElement e;
    ASSERT_TRUE(e.Set(-1, "C", 3));
    ASSERT_NE(e.IsotopePattern(3, false), nullptr);
    ASSERT_NE(e.FRawPattern, nullptr);
    // A zero count frees FRawPattern as well as returning null, so a caller cannot keep reading a
    // stale list.
    e.SetCount(0);
    EXPECT_EQ(e.IsotopePattern(3, false), nullptr);
    EXPECT_EQ(e.FRawPattern, nullptr);
    EXPECT_EQ(e.MergedIsotopePattern(3, false), nullptr);

    e.SetCount(-2);
    EXPECT_EQ(e.IsotopePattern(3, false), nullptr);

    // An element that was never Set has no isotopes, and a positive count alone still gives null.
    TElement invalid;
    invalid.SetCount(5);
    EXPECT_EQ(invalid.IsotopePattern(3, false), nullptr);
    EXPECT_EQ(invalid.MergedIsotopePattern(3, false), nullptr);
}

TEST(ElementPattern, SingleIsotopeElements)
{
    for (const char* sym : {"F", "Na"}) {
        SCOPED_TRACE(sym);
        TElement e;
        ASSERT_TRUE(e.Set(-1, sym, 7));
        // With one isotope the only composition is n copies of it: mass 7·m and abundance exactly
        // 1.
        const long double mass = e.GetIsotope(1).Mass;
        const TIsoPeakList* p = e.IsotopePattern(9, false);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->size(), 1u);
        EXPECT_EQ((*p)[0].Mass, 7 * mass);
        EXPECT_EQ((*p)[0].Abundance, 1);
        EXPECT_EQ((*p)[0].RelAbundance, 1);
        EXPECT_EQ((*p)[0].Multiplicity, 1);
        EXPECT_EQ(e.RawMaxMass(), 7 * mass);
        // A single peak is its own merged pattern.
        EXPECT_EQ(e.MergedIsotopePattern(9, false), e.FRawPattern.get());
        EXPECT_EQ(e.MergedMaxMass(), 7 * mass);
    }
}

TEST(ElementPattern, ChargeEntriesKeepTheirTableMass)
{
    TElement e;
    ASSERT_TRUE(e.Set(-1, "+", 2));
    // With the charge mass ignored, MonoisotopicMass reports 0, but the pattern still uses the
    // table mass of the isotope, which is negative here.
    e.SetIgnoreChargeMass(true);
    ASSERT_EQ(e.MonoisotopicMass(), 0);
    const TIsoPeakList* p = e.IsotopePattern(3, false);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->size(), 1u);
    EXPECT_EQ((*p)[0].Mass, 2 * e.GetIsotope(1).Mass);
    EXPECT_LT((*p)[0].Mass, 0);
}

TEST(ElementPattern, LabelledEntryWithAndWithoutIgnoreLabel)
{
    TElement e;
    // A first argument of 13, as against -1 elsewhere, gives a single peak of abundance 1 at 3 ×
    // 13.00335484.
    ASSERT_TRUE(e.Set(13, "C", 3));
    const TIsoPeakList* p = e.IsotopePattern(5, false);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->size(), 1u);
    EXPECT_EQ((*p)[0].Mass, e.MonoisotopicMass());
    EXPECT_NEAR(static_cast<double>((*p)[0].Mass), 3 * 13.00335484, 1e-9);
    EXPECT_EQ((*p)[0].Abundance, 1);

    // With ignoreLabel true the result equals natural C3 exactly, and its first peak is 3 × 12 =
    // 36.
    p = e.IsotopePattern(5, true);
    ASSERT_NE(p, nullptr);
    TElement natural;
    ASSERT_TRUE(natural.Set(-1, "C", 3));
    ExpectSamePeaks(*p, *natural.IsotopePattern(5, false));
    EXPECT_EQ((*p)[0].Mass, 36);
}

TEST(ElementPattern, TwoCarbonsAtThreeDigits)
{
    TElement e;
    ASSERT_TRUE(e.Set(-1, "C", 2));
    // Probabilities: 0.9893² ≈ 0.979 for (2,0), 2·0.9893·0.0107 ≈ 0.0212 for (1,1), and 0.0107²
    // for (0,2).
    const TIsoPeakList* p = e.IsotopePattern(3, false);
    ASSERT_NE(p, nullptr);
    // (0,2) has probability 1.1e-4, ln -9.1 < -6: dropped.
    ASSERT_EQ(p->size(), 2u);
    EXPECT_EQ(e.FLogCutoff, -6);
    EXPECT_EQ((*p)[0].Mass, 24);
    EXPECT_NEAR(static_cast<double>((*p)[0].Abundance), 0.9893 * 0.9893, 1e-15);
    EXPECT_NEAR(static_cast<double>((*p)[1].Mass), 25.00335484, 1e-12);
    EXPECT_NEAR(static_cast<double>((*p)[1].Abundance), 2 * 0.9893 * 0.0107, 1e-15);
    // RelAbundance is relative to the largest peak: 0.0212 / 0.979 = 2·0.0107/0.9893 ≈ 0.0216.
    EXPECT_NEAR((*p)[1].RelAbundance, 2 * 0.0107 / 0.9893, 1e-14);
    EXPECT_EQ((*p)[0].RelAbundance, 1);
    EXPECT_EQ(e.RawMaxMass(), 24);
    // Five digits keep the third composition.
    EXPECT_EQ(e.IsotopePattern(5, false)->size(), 3u);
}

TEST(ElementPattern, CutoffFromDigits)
{
    TElement e;
    ASSERT_TRUE(e.Set(-1, "C", 1));
    const struct {
        int digits, cutoff;
    } cases[] = {{3, -6}, {5, -11}, {9, -20}, {1, -2}, {12, -27}};
    for (const auto& c : cases) {
        // One element is reused across depths, so FLogCutoff is recomputed on every call rather
        // than kept from the first.
        e.IsotopePattern(c.digits, false);
        EXPECT_EQ(e.FLogCutoff, c.cutoff) << c.digits;
    }
}

TEST(ElementPattern, TheSameListIsRefilled)
{
    TElement e;
    ASSERT_TRUE(e.Set(-1, "Cl", 4));
    TIsoPeakList* first = e.IsotopePattern(3, false);
    // The pointer stays the same across calls with different depths because the one list is
    // cleared and refilled. Holders of the first pointer therefore see the new contents.
    TIsoPeakList* second = e.IsotopePattern(9, false);
    EXPECT_EQ(first, second);
    // Cl4 has five compositions, 0 to 4 atoms of the heavier isotope, and all pass at 9 digits.
    EXPECT_EQ(second->size(), 5u);
}

// Tin and xenon have so many isotopes that at 3 digits no single composition
// of 12 or 15 atoms reaches the cut-off; the pattern must still hold the most
// probable compositions instead of being empty.
TEST(ElementPattern, ManyIsotopesNeverGiveAnEmptyPattern)
{
    const struct {
        const char* sym;
        int n, digits;
    } cases[] = {{"Sn", 12, 3}, {"Xe", 15, 3}, {"Sn", 8, 1}, {"C", 2, 0}, {"Cl", 10, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sym) + std::to_string(c.n) + " digits " + std::to_string(c.digits));
        TElement e;
        ASSERT_TRUE(e.Set(-1, c.sym, c.n));
        pattern_ref::TRefEnumeration en(pattern_ref::IsotopesOf(e), c.n);
        // Checking that the reference keeps nothing at the standard cut-off proves each case
        // really exercises the fallback.
        const bool emptyBefore = en.Kept(pattern_ref::Cutoff(c.digits)).empty();
        EXPECT_TRUE(emptyBefore);
        const TIsoPeakList* p = e.IsotopePattern(c.digits, false);
        ASSERT_NE(p, nullptr);
        ASSERT_FALSE(p->empty());
        long double maxMass = 0;
        ExpectSamePeaks(*p, pattern_ref::RawPattern(en, c.digits, &maxMass));
        EXPECT_EQ(e.RawMaxMass(), maxMass);
        // The element ends with a cut-off lower than the standard one, so the fallback works by
        // lowering the cut-off rather than by a separate rule.
        EXPECT_LT(e.FLogCutoff, pattern_ref::Cutoff(c.digits));
    }
    // Digits 0 keep the single most probable composition of two carbons.
    TElement c2;
    ASSERT_TRUE(c2.Set(-1, "C", 2));
    ASSERT_EQ(c2.IsotopePattern(0, false)->size(), 1u);
    EXPECT_EQ((*c2.FRawPattern)[0].Mass, 24);
}

// The pattern against the plain exhaustive enumeration, bit for bit, over
// elements of 2 to 10 isotopes, counts and depths.
TEST(ElementPattern, MatchesExhaustiveEnumeration)
{
    const struct {
        const char* sym;
        std::vector<int> counts;
    } elements[] = {
        {"C", {1, 2, 5, 50, 254}}, {"H", {1, 10, 377}}, {"O", {1, 5, 75}},   {"S", {1, 6, 20}},
        {"Cl", {1, 2, 10, 31}},    {"Br", {5}},         {"Sn", {1, 2, 3, 5, 9}}, {"Xe", {2, 6, 10}},
    };
    // Every count is tried at seven depths, from 0 up to 9 digits, so both the fallback and the
    // normal path are compared.
    for (const auto& el : elements)
        for (int n : el.counts)
            for (int digits : {0, 1, 2, 3, 5, 7, 9}) {
                SCOPED_TRACE(std::string(el.sym) + std::to_string(n) + " digits " + std::to_string(digits));
                TElement e;
                ASSERT_TRUE(e.Set(-1, el.sym, n));
                long double maxMass = 0;
                const TIsoPeakList want = pattern_ref::RawPattern(pattern_ref::IsotopesOf(e), n, digits, &maxMass);
                const TIsoPeakList* got = e.IsotopePattern(digits, false);
                ASSERT_NE(got, nullptr);
                ExpectSamePeaks(*got, want);
                EXPECT_EQ(e.RawMaxMass(), maxMass);
            }
}

// User-defined mixtures: skewed and flat abundances, an isotope without
// abundance (first, inside, last), isotopes of equal mass (equal masses keep
// enumeration order).
TEST(ElementPattern, UserDefinedMixturesMatchExhaustiveEnumeration)
{
    const std::vector<std::vector<std::pair<long double, long double>>> mixtures = {
        {{12, 0.5L}, {13.003L, 0.5L}},
        {{12, 0.98L}, {13.003L, 0}, {14.003L, 0.02L}},
        {{10, 0}, {11, 1}},
        {{1, 0.1L}, {2, 0.1L}, {3, 0.1L}, {4, 0.1L}, {5, 0.1L}, {6, 0.1L}, {7, 0.1L}, {8, 0.1L}, {9, 0.1L}, {10, 0.1L}},
        {{100, 0.3L}, {100, 0.3L}, {101, 0.4L}},
        {{50, 1e-5L}, {51, 0.9L}, {52, 1e-3L}, {53, 0.09899L}},
        {{20, 0.7L}, {21, 0.3L}, {22, 0}},
    };
    for (size_t mi = 0; mi < mixtures.size(); ++mi)
        for (int n : {1, 3, 7, mixtures[mi].size() > 6 ? 9 : 15})
            for (int digits : {0, 3, 6, 9}) {
                SCOPED_TRACE("mixture " + std::to_string(mi) + " n " + std::to_string(n) + " digits " +
                             std::to_string(digits));
                TElement e;
                // Mixtures with a zero-abundance isotope must still match the reference, which
                // receives the same zero abundances.
                ASSERT_TRUE(e.DefineUserElement(UserIsotopes(mixtures[mi]), n, "X", 1));
                const TIsoPeakList* got = e.IsotopePattern(digits, false);
                ASSERT_NE(got, nullptr);
                std::vector<pattern_ref::TRefIsotope> iso;
                for (const auto& [m, a] : mixtures[mi])
                    iso.push_back({m, a});
                ExpectSamePeaks(*got, pattern_ref::RawPattern(iso, n, digits));
            }
}

TEST(ElementPattern, ChlorineIsNotMerged)
{
    TElement e;
    ASSERT_TRUE(e.Set(-1, "Cl", 10));
    // The list is copied, because the merged call may refill the raw list behind FRawPattern.
    const TIsoPeakList raw = *e.IsotopePattern(5, false);
    const TIsoPeakList* merged = e.MergedIsotopePattern(5, false);
    ASSERT_NE(merged, nullptr);
    // Chlorine isotopes lie about 2 apart, so no run forms, yet the merged result is a separate
    // list with the same values.
    EXPECT_NE(merged, e.FRawPattern.get());
    ASSERT_EQ(merged->size(), raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        EXPECT_EQ((*merged)[i].Mass, raw[i].Mass);
        EXPECT_EQ((*merged)[i].Abundance, raw[i].Abundance);
        EXPECT_EQ((*merged)[i].RelAbundance, raw[i].RelAbundance);
        EXPECT_EQ((*merged)[i].Multiplicity, 1);
    }
    EXPECT_EQ(e.MergedMaxMass(), e.RawMaxMass());
}

TEST(ElementPattern, TinCompositionsOfOneNominalMassMerge)
{
    TElement e;
    ASSERT_TRUE(e.Set(-1, "Sn", 2));
    const TIsoPeakList raw = *e.IsotopePattern(9, false);
    const TIsoPeakList* merged = e.MergedIsotopePattern(9, false);
    ASSERT_NE(merged, nullptr);
    ASSERT_LT(merged->size(), raw.size());

    // Independent merge: runs of neighbours closer than 0.8.
    size_t start = 0, out = 0, total = 0;
    long double best = 0;
    // The loop runs up to i == raw.size() so that the last run is flushed too.
    for (size_t i = 1; i <= raw.size(); ++i) {
        if (i < raw.size() && raw[i].Mass - raw[i - 1].Mass < 0.8L)
            continue;
        long double a = 0, ma = 0;
        for (size_t k = start; k < i; ++k) {
            a += raw[k].Abundance;
            ma += raw[k].Mass * raw[k].Abundance;
        }
        ASSERT_LT(out, merged->size());
        const TIsoPeak& m = (*merged)[out++];
        EXPECT_EQ(m.Multiplicity, static_cast<int>(i - start));
        EXPECT_NEAR(static_cast<double>(m.Abundance), static_cast<double>(a), 1e-15);
        EXPECT_NEAR(static_cast<double>(m.Mass), static_cast<double>(i - start > 1 ? ma / a : raw[start].Mass), 1e-9);
        // best is the largest merged abundance, the reference for RelAbundance below.
        best = std::max(best, a);
        total += i - start;
        start = i;
    }
    EXPECT_EQ(out, merged->size());
    // total equal to the raw size shows every raw peak landed in exactly one merged peak.
    EXPECT_EQ(total, raw.size());
    // 116+118 and 117+117 lie within a few mDa and form one peak near 234.
    bool found = false;
    for (const TIsoPeak& m : *merged)
        if (std::fabs(static_cast<double>(m.Mass) - 233.8) < 0.2) {
            found = true;
            EXPECT_GE(m.Multiplicity, 3); // 116+118, 117+117, 115+119, 114+120, 112+122
        }
    EXPECT_TRUE(found);
    for (const TIsoPeak& m : *merged)
        EXPECT_NEAR(m.RelAbundance, static_cast<double>(m.Abundance / best), 1e-15);
}

// Ten equally likely isotopes and 20 atoms give 10 million compositions that
// all pass 60 digits: refused with an error instead of taking the memory.
TEST(ElementPattern, TooLargeIsRefusedWithAnError)
{
    std::vector<std::pair<long double, long double>> flat;
    // Ten isotopes at 0.1 over 20 atoms give C(29,9) = 10,015,005 compositions, about twice the
    // 5,000,000 limit in the message.
    for (int i = 0; i < 10; ++i)
        flat.push_back({100.0L + i, 0.1L});
    TElement e;
    ASSERT_TRUE(e.DefineUserElement(UserIsotopes(flat), 20, "Flat", 1));
    EXPECT_EQ(e.IsotopePattern(60, false), nullptr);
    EXPECT_TRUE(e.PatternTooLarge());
    EXPECT_EQ(e.MergedIsotopePattern(60, false), nullptr);
    std::string text, caption;
    // TakeLastError reports the stored text and caption and returns true when an error is pending.
    ASSERT_TRUE(e.TakeLastError(text, caption));
    // The X in X20 matches the symbol UserIsotopes gives every isotope.
    EXPECT_EQ(text, "The isotope pattern of X20 is too large (more than 5000000 peaks). Please choose fewer digits.");
    EXPECT_EQ(caption, "Isotope Pattern Too Large");
    // A smaller depth works and clears the state.
    ASSERT_NE(e.IsotopePattern(3, false), nullptr);
    EXPECT_FALSE(e.PatternTooLarge());
}
