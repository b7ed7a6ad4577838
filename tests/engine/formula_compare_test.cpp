/*
 * Tests the parts of TFormula that compare a simulated isotope pattern with measured peaks, rate
 * element-to-carbon ratios, apply result filters and swap natural atoms for isotope labels. Small
 * helpers build measured TMassPeak lists and simulated TIsoPeakList rows from brace lists, and
 * they read RelAbundance back out of FDeviationList. The tests check the result fields directly
 * (FFitScore, FSpacingError, FRatios, FRatioFlags and the valid flags) because those fields hold
 * each routine's verdict. Two tests install their own tables through TTableFixture to reach ties,
 * the isotope limit and missing rows.
 */
#include "engine/formula.h"
#include "engine/formula_filter.h"
#include "engine/mass_peak.h"
#include "table_fixture.h"
#include "formula_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

using MS::TFormula;

namespace {

// snr defaults to 0, which the scoring treats as having no signal-to-noise value (see the "no
// signal-to-noise" case).
struct M { long double mz; double rel; double snr = 0; };
struct P { long double mass; double rel; };

std::vector<TMassPeak> Measured(std::initializer_list<M> peaks)
{
    std::vector<TMassPeak> v;
    for (const auto& m : peaks) {
        TMassPeak p;
        p.Mz = m.mz;
        p.RelIntensity = m.rel;
        p.SignalToNoise = m.snr;
        v.push_back(p);
    }
    return v;
}

TIsoPeakList Simulated(std::initializer_list<P> peaks)
{
    TIsoPeakList v;
    for (const auto& s : peaks)
        v.push_back(TIsoPeak{s.mass, 0, s.rel, 1});
    return v;
}

// Collects each deviation record's relative difference, in list order, so that it can be compared
// with a case's vector.
std::vector<double> Deviations(const TFormula& f)
{
    std::vector<double> out;
    for (const auto& d : *f.FDeviationList)
        out.push_back(d.RelAbundance);
    return out;
}

// A failed parse is reported as a test failure but still returns the formula, so that case tables
// can hold the pointer.
TFormula* Parsed(TFormula& f, const char* text)
{
    EXPECT_TRUE(f.Parse(text)) << text;
    return &f;
}

} // namespace

// The score runs from 1000 for a perfect match down to 0, and 999 is the spacing value when no
// spacing can be computed. In "one matching pair" the missed peak at 0.005 lies below 1 %, so it
// adds no deviation. The "one differing pair" spacing is ((101.0001-100) - (101-100)) / 100 * 1e6
// = 1 ppm.
TEST(ComparePattern, ScoresSpacingAndDeviationsOfHandBuiltPatterns)
{
    struct Case {
        const char* name;
        TIsoPeakList sim;
        std::vector<TMassPeak> meas;
        double score, spacing;
        std::vector<double> deviations;
    };
    const Case cases[] = {
        {"identical heights", Simulated({{100, 1.0}, {101, 0.5}}), Measured({{100, 1.0}, {101, 0.5}}),
         1000, 0, {0, 0}},
        {"one matching pair: no spacing", Simulated({{100, 1.0}, {105, 0.005}}),
         Measured({{100, 1.0}, {110, 0.3}}), 1000, 999, {0}},
        // A missed simulated peak counts as a difference of its own height.
        {"missed peak above 1 %", Simulated({{100, 1.0}, {105, 0.02}}), Measured({{100, 1.0}, {110, 0.3}}),
         980, 999, {0, 0.02}},
        // |0.3-0.5|/0.8 = 0.25: full weight b = 0.2; S = 0.2*0.2*0.8 / (0.2*0.8).
        {"one differing pair", Simulated({{100, 1.0}, {101, 0.5}}), Measured({{100, 1.0}, {101.0001L, 0.3}}),
         800, 1, {0, 0.2}},
        // |0.45-0.5|/0.95 <= 0.2: a tenth of the weight, the mean stays 0.05.
        {"close agreement", Simulated({{100, 1.0}, {101, 0.5}}), Measured({{100, 1.0}, {101, 0.45}}),
         950, 0, {0, 0.05}},
        // b1 = 0.1*0.1 (close), b2 = 0.2 without signal-to-noise, 0.2*10 with it.
        {"signal-to-noise weighs", Simulated({{100, 1.0}, {101, 0.5}}),
         Measured({{100, 0.9, 1}, {101, 0.3, 10}}), (1 - (0.0019 + 0.32) / (0.019 + 1.6)) * 1000, 0,
         {0.1, 0.2}},
        {"no signal-to-noise", Simulated({{100, 1.0}, {101, 0.5}}), Measured({{100, 0.9, 1}, {101, 0.3}}),
         (1 - (0.0019 + 0.032) / (0.019 + 0.16)) * 1000, 0, {0.1, 0.2}},
        // Every measured peak in the window counts; the first pair is the
        // spacing reference: (0.1 + 0.05) / 99.95 / 2 * 1e6 ppm.
        {"two measured peaks in one window", Simulated({{100, 1.0}, {101, 0.5}}),
         Measured({{99.95L, 1.0}, {100.05L, 1.0}, {101, 0.5}}), 1000, 0.15 / 99.95 / 2 * 1e6, {0, 0, 0}},
        // No relative spacing error against a reference at m/z 0.
        {"reference peak at m/z 0", Simulated({{0.05L, 1.0}, {1, 0.5}}), Measured({{0, 1.0}, {1.01L, 0.5}}),
         1000, 999, {0, 0}},
        {"nothing matches", Simulated({{100, 1.0}, {101, 0.005}}), Measured({{200, 1.0}, {201, 0.5}}),
         0, 999, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFormula f;
        // Every case has at least two peaks on each side, which the refusal test below shows is
        // required.
        EXPECT_TRUE(f.ComparePattern(&c.meas, &c.sim, true));
        EXPECT_NEAR(static_cast<double>(f.FFitScore), c.score, 1e-9);
        EXPECT_NEAR(static_cast<double>(f.FSpacingError), c.spacing, 1e-6);
        const auto dev = Deviations(f);
        ASSERT_EQ(dev.size(), c.deviations.size());
        for (size_t i = 0; i < dev.size(); ++i)
            EXPECT_NEAR(dev[i], c.deviations[i], 1e-12);
        // Deviation records carry only the mass and the relative difference, never an abundance or
        // a multiplicity.
        for (const auto& d : *f.FDeviationList) {
            EXPECT_EQ(d.Abundance, 0.0L);
            EXPECT_EQ(d.Multiplicity, 0);
        }
        EXPECT_TRUE(f.FCompareValid);
    }
}

// The record takes the simulated mass (100.25), not the measured 100.3. The unmatched simulated
// peak at 101.25 records its full height 0.5, and the lone measured peak at 300 adds no record.
TEST(ComparePattern, DeviationRecordsCarryTheSimulatedMass)
{
    TFormula f;
    const auto sim = Simulated({{100.25L, 1.0}, {101.25L, 0.5}});
    const auto meas = Measured({{100.3L, 0.8}});
    const auto meas2 = Measured({{100.3L, 0.8}, {300, 1}});
    ASSERT_TRUE(f.ComparePattern(&meas2, &sim, true));
    ASSERT_EQ(f.FDeviationList->size(), 2u);
    EXPECT_EQ((*f.FDeviationList)[0].Mass, 100.25L);
    EXPECT_EQ((*f.FDeviationList)[1].Mass, 101.25L);
    EXPECT_NEAR((*f.FDeviationList)[1].RelAbundance, 0.5, 1e-15);
}

// The window is 0.15 m/z units divided by |z|, open at both ends.
TEST(ComparePattern, MatchWindowEdgesFollowTheCharge)
{
    // neutral is never parsed, so its charge is 0 and its window is the full 0.15. For +2 the
    // limit is 0.075, where 0.074 matches and 0.075 does not. For +3 it is 0.05, where 0.049
    // matches and 0.051 does not.
    TFormula neutral, plus1, plus2, minus2, plus3;
    Parsed(plus1, "CH4+");
    Parsed(plus2, "CH4+2");
    Parsed(minus2, "CH4-2");
    Parsed(plus3, "CH4+3");
    struct Case { TFormula* f; long double offset; bool matches; };
    const Case cases[] = {
        {&neutral, 0.15L, false}, {&neutral, 0.14L, true}, {&neutral, -0.15L, false}, {&neutral, -0.14L, true},
        {&plus1, 0.15L, false},   {&plus1, 0.14L, true},
        {&plus2, 0, true},        {&plus2, 0.074L, true}, {&plus2, 0.075L, false}, {&plus2, -0.074L, true},
        {&plus2, 0.14L, false},   {&minus2, 0.074L, true}, {&minus2, -0.075L, false},
        {&plus3, 0.049L, true},   {&plus3, 0.051L, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "charge " << c.f->GetCharge() << " offset "
                                        << static_cast<double>(c.offset));
        // The pair at 300 always matches, so each comparison has the two peaks per side that
        // ComparePattern needs.
        const auto sim = Simulated({{100, 1.0}, {300, 1.0}});
        const auto meas = Measured({{100 + c.offset, 1.0}, {300, 1.0}});
        ASSERT_TRUE(c.f->ComparePattern(&meas, &sim, true));
        // A missed peak of height 1 brings the score from 1000 to 0.
        EXPECT_EQ(static_cast<double>(c.f->FFitScore), c.matches ? 1000.0 : 0.0);
        // PeakMatches gives the same verdict for one simulated mass and one measured mass, without
        // building lists.
        EXPECT_EQ(c.f->PeakMatches(100, 100 + c.offset), c.matches);
        EXPECT_EQ(c.f->FInvCharge, c.f->GetCharge() == 0 ? 1.0 : 1.0 / std::abs(c.f->GetCharge()));
    }
}

// A null list or one with a single peak makes ComparePattern return false. It then zeroes score
// and spacing and empties the existing deviation list instead of deleting it.
TEST(ComparePattern, ARefusedComparisonIsNeverCached)
{
    const auto sim = Simulated({{100, 1.0}, {101, 0.5}});
    const auto one = Measured({{100, 1.0}});
    const auto two = Measured({{100, 1.0}, {101, 0.5}});
    const auto simOne = Simulated({{100, 1.0}});
    struct Case { const char* name; const std::vector<TMassPeak>* meas; const TIsoPeakList* sim; };
    const Case cases[] = {
        {"one measured peak", &one, &sim},
        {"one simulated peak", &two, &simOne},
        {"no measured list", nullptr, &sim},
        {"no simulated list", &two, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFormula f;
        // A stale deviation list from an earlier comparison is emptied too.
        ASSERT_TRUE(f.ComparePattern(&two, &sim, true));
        f.FDeviationList->push_back(TIsoPeak{});
        // Each case starts from a successful comparison, so the refusal must clear a result that
        // was really there.
        EXPECT_FALSE(f.ComparePattern(c.meas, c.sim, true));
        EXPECT_EQ(f.FFitScore, 0.0L);
        EXPECT_EQ(f.FSpacingError, 0.0L);
        ASSERT_NE(f.FDeviationList, nullptr);
        EXPECT_TRUE(f.FDeviationList->empty());
        EXPECT_FALSE(f.FCompareValid);
        // The cached call must not report the refusal as a stored result.
        EXPECT_FALSE(f.ComparePatternCached(c.meas, c.sim));
        // Once a comparison runs, it is cached.
        EXPECT_TRUE(f.ComparePatternCached(&two, &sim));
        EXPECT_EQ(f.FFitScore, 1000.0L);
    }
}

// ComparePatternCached returns the stored result without looking at the new peaks. Passing true to
// ComparePattern recomputes, and adding an entry forces the next cached call to run again.
TEST(ComparePattern, CachedResultStandsUntilForcedOrEntriesChange)
{
    TFormula f;
    Parsed(f, "C2H6");
    const auto sim = Simulated({{100, 1.0}, {101, 0.5}});
    const auto good = Measured({{100, 1.0}, {101, 0.5}});
    const auto bad = Measured({{100, 1.0}, {101, 0.3}});
    ASSERT_TRUE(f.ComparePatternCached(&good, &sim));
    EXPECT_EQ(f.FFitScore, 1000.0L);
    // The worse measurements still give 1000, because the stored result is returned.
    EXPECT_TRUE(f.ComparePatternCached(&bad, &sim));
    EXPECT_EQ(f.FFitScore, 1000.0L);
    EXPECT_TRUE(f.ComparePattern(&bad, &sim, true));
    EXPECT_NEAR(static_cast<double>(f.FFitScore), 800, 1e-9);
    // A new entry makes the stored result stale.
    TFormula n;
    Parsed(n, "N");
    // n[0] is the parsed N entry; adding it marks the stored result as out of date.
    f.AddElement(*n[0]);
    EXPECT_TRUE(f.ComparePatternCached(&good, &sim));
    EXPECT_EQ(f.FFitScore, 1000.0L);
}

// Slots follow the enum order H, F, Cl, Br, N, O, P, S, Si, and each ratio is that element's atom
// count over the carbon count. Flag 0 is the common range, flag 1 the extended range and flag 2
// the high range. FAllCommon and FAllExtended sum up those flags over all slots.
TEST(ElementRatios, ThresholdsAreComparedAsDoubles)
{
    enum { H, F, Cl, Br, N, O, P, S, Si };
    struct Case {
        const char* formula;
        int slot;
        double ratio;
        bool common, extended, high, allCommon, allExtended, hnops;
    };
    // Worked ratios: C10H31 gives 31/10 = 3.1, and C25H25P9 gives 9/25 = 0.36, past the HNOPS
    // limit that 0.32 still meets. C^13CH3D3 gives (3 H + 3 D) / (1 C + 1 13C) = 3.
    const Case cases[] = {
        {"C2H6", H, 3, true, true, false, true, true, true},
        // 31/10 as an extended value would pass "below 3.1".
        {"C10H31", H, 3.1, false, true, false, false, true, false},
        {"C10H2", H, 0.2, true, true, false, true, true, true},
        // 1/10 as an extended value would fail "0.1 or more".
        {"C10H1", H, 0.1, false, true, true, false, true, false},
        {"C10H60", H, 6, false, false, false, false, false, false},
        {"C10H61", H, 6.1, false, false, true, false, false, false},
        {"C10H90", H, 9, false, false, false, false, false, false},
        {"C10H10F15", F, 1.5, false, true, true, false, true, true},
        {"C10H10F60", F, 6, false, false, true, false, false, true},
        {"C10H10Cl8", Cl, 0.8, false, true, true, false, true, true},
        {"C10H10Cl20", Cl, 2, false, false, true, false, false, true},
        {"C10H10Br7", Br, 0.7, true, true, false, true, true, true},
        {"C10H10Br20", Br, 2, false, false, true, false, false, true},
        {"C10H10N13", N, 1.3, false, true, true, false, true, true},
        {"C10H10N20", N, 2, false, true, true, false, true, true},
        {"C10H10N21", N, 2.1, false, true, true, false, true, false},
        {"C10H10O12", O, 1.2, false, true, true, false, true, true},
        {"C10H10O30", O, 3, false, false, true, false, false, false},
        {"C10H10P3", P, 0.3, false, true, true, false, true, true},
        {"C25H25P8", P, 0.32, false, true, true, false, true, true},
        {"C25H25P9", P, 0.36, false, true, true, false, true, false},
        {"C10H10S8", S, 0.8, false, true, true, false, true, false},
        {"C20H20S13", S, 0.65, true, true, false, true, true, true},
        {"C10H10Si5", Si, 0.5, false, true, true, false, true, true},
        {"C10H10Si10", Si, 1, false, false, true, false, false, true},
        // Labelled isotopes count with their element.
        {"^13C2H6", H, 3, true, true, false, true, true, true},
        {"C^13CH3D3", H, 3, true, true, false, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        TFormula f;
        Parsed(f, c.formula);
        f.CheckElementRatios();
        // Exact equality holds only because the quotient is formed in double, the same type as the
        // literal.
        EXPECT_EQ(f.FRatios[c.slot], c.ratio);
        EXPECT_EQ(f.FRatioFlags[c.slot][0], c.common);
        EXPECT_EQ(f.FRatioFlags[c.slot][1], c.extended);
        EXPECT_EQ(f.FRatioFlags[c.slot][2], c.high);
        EXPECT_EQ(f.FAllCommon, c.allCommon);
        EXPECT_EQ(f.FAllExtended, c.allExtended);
        EXPECT_EQ(f.FHnopsRule, c.hnops);
    }
}

// An element absent from the formula gets ratio 0 and counts as common and extended, never high.
TEST(ElementRatios, AbsentElementsAreCommonWithRatioZero)
{
    TFormula f;
    Parsed(f, "C6H6");
    f.CheckElementRatios();
    for (int i = 1; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f.FRatios[i], 0.0);
        EXPECT_TRUE(f.FRatioFlags[i][0]);
        EXPECT_TRUE(f.FRatioFlags[i][1]);
        EXPECT_FALSE(f.FRatioFlags[i][2]);
    }
}

// Below two carbons no ratio is computed. The inner loop first passes C2H6, then checks that CH4,
// H2O and C0H4 clear every ratio and flag rather than keeping the earlier pass.
TEST(ElementRatios, FewerThanTwoCarbonsKeepNoEarlierVerdict)
{
    TFormula f;
    Parsed(f, "CH4");
    f.CheckElementRatios();
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(f.FRatios[i], 0.0);
    EXPECT_FALSE(f.FAllCommon);

    Parsed(f, "C2H6");
    f.CheckElementRatios();
    ASSERT_TRUE(f.FAllCommon);
    ASSERT_TRUE(f.FHnopsRule);
    for (const char* text : {"CH4", "H2O", "C0H4"}) {
        SCOPED_TRACE(text);
        Parsed(f, "C2H6");
        f.CheckElementRatios();
        Parsed(f, text);
        f.CheckElementRatios();
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(f.FRatios[i], 0.0);
            for (int k = 0; k < 3; ++k)
                EXPECT_FALSE(f.FRatioFlags[i][k]) << i << "," << k;
        }
        EXPECT_FALSE(f.FAllCommon);
        EXPECT_FALSE(f.FAllExtended);
        EXPECT_FALSE(f.FHnopsRule);
    }
}

// Without a related element the count is compared with Factor. With one it is compared with Factor
// times the related count, so S equals 2 x N asks whether 2 = 6. Unknown relation names such as
// "about" or the capitalised "Equals" pass. An absent Cl fails "multiple of 2" but passes "equals
// 0". A related element that is absent fails the rule.
TEST(ResultFilters, EveryRelation)
{
    struct Case { const char* formula; TFormulaFilter filter; bool passes; };
    const Case cases[] = {
        {"C10H10N3S2", {"Cl", "multiple of", 2, "", false}, false},
        {"C10H10N3S2", {"Cl", "equals", 0, "", false}, true},
        {"C10H10N3S2", {"N", "equals", 3, "", false}, true},
        {"C10H10N3S2", {"N", "equals", 2, "", false}, false},
        {"C10H10N3S2", {"N", "equals", 3, "S", false}, true}, // not related: the element is ignored
        {"C10H10N3S2", {"S", "equals", 2, "N", true}, false},  // 2 = 2 x 3?
        {"C10H10N2S1", {"N", "equals", 2, "S", true}, true},
        {"C10H10N3S2", {"H", "multiple of", 5, "", false}, true},
        {"C10H10N3S2", {"H", "multiple of", 3, "", false}, false},
        {"C10H10N3S2", {"C", "multiple of", 5, "S", true}, true},  // 10 % 10
        {"C10H10N3S2", {"H", "multiple of", 5, "C", true}, false}, // 10 % 50
        {"C10H10N3S2", {"H", "multiple of", 1, "Cl", true}, false}, // no related atom
        // Nothing is a multiple of 0; the rule fails instead of dividing.
        {"C10H10N3S2", {"N", "multiple of", 0, "", false}, false},
        {"C10H10N3S2", {"N", "multiple of", 0, "S", true}, false},
        {"C10H10N3S2", {"N", "more than", 2, "", false}, true},
        {"C10H10N3S2", {"N", "more than", 3, "", false}, false},
        {"C10H10N3S2", {"N", "more than", 1, "S", true}, true},  // 3 > 2
        {"C10H10N3S2", {"N", "more than", 2, "S", true}, false}, // 3 > 4
        {"C10H10N3S2", {"N", "less than", 3, "", false}, false},
        {"C10H10N3S2", {"N", "less than", 4, "", false}, true},
        {"C10H10N3S2", {"N", "less than", 2, "S", true}, true},  // 3 < 4
        {"C10H10N3S2", {"N", "less than", 1, "S", true}, false}, // 3 < 2
        {"C10H10N3S2", {"N", "less than", INT_MAX, "S", true}, true}, // no overflow
        {"C10H10N3S2", {"N", "about", 7, "", false}, true},
        {"C10H10N3S2", {"N", "Equals", 7, "", false}, true},
        // The first entry of the symbol counts, whatever its isotope.
        {"C^13C2H6", {"C", "equals", 1, "", false}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.formula << " " << c.filter.Element << " " << c.filter.Function
                                        << " " << c.filter.Factor << " " << c.filter.RelatedElement);
        TFormula f;
        Parsed(f, c.formula);
        EXPECT_EQ(f.PassesFilter(c.filter), c.passes);
    }
}

// A null list and an empty list both pass, and one failing filter fails the list wherever it sits.
TEST(ResultFilters, AListPassesWhenEveryFilterPasses)
{
    TFormula f;
    Parsed(f, "C10H10N3S2");
    const TFormulaFilter pass{"N", "equals", 3, "", false};
    const TFormulaFilter fail{"N", "equals", 4, "", false};
    const std::vector<TFormulaFilter> none, good{pass, pass}, mixed{pass, fail}, failFirst{fail, pass};
    EXPECT_TRUE(f.PassesFilters(nullptr));
    EXPECT_TRUE(f.PassesFilters(&none));
    EXPECT_TRUE(f.PassesFilters(&good));
    EXPECT_FALSE(f.PassesFilters(&mixed));
    EXPECT_FALSE(f.PassesFilters(&failFirst));
}

// Each exchange sets the label count to n and takes atoms from or returns them to the natural
// entry, so the total stays the same. For C2H6, D5 leaves H1, and D7 is refused because only six
// atoms exist. D0 keeps a zero-count label entry. An existing D entry is reused, which is why
// C2H3D3 with D1 becomes H5 D1. Exchanging into an absent element is refused even for n = 0.
TEST(LabelExchange, SweepsTheLabelCountAndRefuses)
{
    enum Kind { D, C13, N15, O18 };
    struct Step { Kind kind; int n; bool ok; const char* entries; };
    struct Case { const char* formula; std::vector<Step> steps; };
    const Case cases[] = {
        {"C2H6",
         {{D, 3, true, "C:2 H:3 D/2:3"},
          {D, 5, true, "C:2 H:1 D/2:5"},
          {D, 7, false, "C:2 H:1 D/2:5"},
          {D, 0, true, "C:2 H:6 D/2:0"},
          {D, 6, true, "C:2 H:0 D/2:6"},
          // No natural hydrogen is left to take atoms from.
          {D, 1, false, "C:2 H:0 D/2:6"}}},
        {"C2H6", {{D, 0, true, "C:2 H:6 D/2:0"}, {D, -1, false, "C:2 H:6 D/2:0"}}},
        {"C2H3D3", {{D, 1, true, "C:2 H:5 D:1"}}},
        {"C2H6", {{C13, 2, true, "C:0 H:6 C/13:2"}, {C13, 1, false, "C:0 H:6 C/13:2"}}},
        {"C2H6", {{C13, 3, false, "C:2 H:6"}}},
        {"^13C2H6", {{C13, 1, false, "C/13:2 H:6"}}},
        {"C5H5N", {{N15, 1, true, "C:5 H:5 N:0 N/15:1"}, {N15, 2, false, "C:5 H:5 N:0 N/15:1"}}},
        {"C2H4O2", {{O18, 1, true, "C:2 H:4 O:1 O/18:1"}, {O18, 2, true, "C:2 H:4 O:0 O/18:2"}}},
        {"CH4", {{N15, 0, false, "C:1 H:4"}, {O18, 0, false, "C:1 H:4"}}},
        // Only natural hydrogen is exchanged; a 2H label stays as it is.
        {"C2^2H6", {{D, 2, false, "C:2 H/2:6"}}},
        {"C2H4^2H2", {{D, 1, true, "C:2 H:3 H/2:2 D/2:1"}}},
        {"C2^2H2H4", {{D, 4, true, "C:2 H/2:2 H:0 D/2:4"}}},
    };
    for (const auto& c : cases) {
        TFormula f;
        Parsed(f, c.formula);
        for (const auto& s : c.steps) {
            SCOPED_TRACE(testing::Message() << c.formula << " kind " << s.kind << " n " << s.n);
            bool ok = false;
            switch (s.kind) {
            case D: ok = f.ExchangeDeuterium(s.n); break;
            case C13: ok = f.ExchangeCarbon13(s.n); break;
            case N15: ok = f.ExchangeNitrogen15(s.n); break;
            case O18: ok = f.ExchangeOxygen18(s.n); break;
            }
            // After a refused step the entries must read exactly as they did after the previous
            // step.
            EXPECT_EQ(ok, s.ok);
            EXPECT_EQ(Entries(f), s.entries);
        }
    }
}

// A successful exchange clears the compare, fine and cluster flags and empties both pattern lists,
// but it keeps the charge.
TEST(LabelExchange, InvalidatesResultsButKeepsTheCharge)
{
    TFormula f;
    Parsed(f, "C2H6+");
    const auto sim = Simulated({{100, 1.0}, {101, 0.5}});
    const auto meas = Measured({{100, 1.0}, {101, 0.5}});
    ASSERT_TRUE(f.ComparePattern(&meas, &sim, true));
    f.FFineList = std::make_unique<TIsoPeakList>(sim);
    f.FClusterList = std::make_unique<TIsoPeakList>(sim);
    f.FFineValid = f.FClusterValid = true;
    ASSERT_TRUE(f.ExchangeDeuterium(2));
    EXPECT_FALSE(f.FCompareValid);
    EXPECT_FALSE(f.FFineValid);
    EXPECT_FALSE(f.FClusterValid);
    EXPECT_TRUE(f.FFineList->empty());
    EXPECT_TRUE(f.FClusterList->empty());
    EXPECT_EQ(f.GetCharge(), 1);
    // A refused exchange changes nothing.
    f.FCompareValid = true;
    EXPECT_FALSE(f.ExchangeDeuterium(9));
    EXPECT_TRUE(f.FCompareValid);
}

TEST(LabelExchange, AMissingIsotopeRowRefusesWithoutChange)
{
    // Tables without the deuterium row (INDEX 3) and with carbon-13 where the
    // nitrogen-15 row (INDEX 14) would be.
    std::string elements = std::string(kElementHeader) + "1;H;Hydrogen;1;x\n6;C;Carbon;2;x\n7;N;Nitrogen;1;x\n";
    std::string isotopes = std::string(kIsotopeHeader) + "1;1;1;H;1.007825;1;1;0\n2;6;12;C;12;0.99;4;0\n";
    // Rows 4 through 14 are all carbon-13, so no row 3 exists and row 14 belongs to the wrong
    // element.
    for (int i = 4; i <= 14; ++i)
        isotopes += std::to_string(i) + ";6;13;C;13.003;0.01;4;0\n";
    isotopes += "15;7;14;N;14.003;1;3;0\n";
    TTableFixture tables(elements, isotopes);
    tables.Install();
    TFormula f;
    Parsed(f, "C2H6N");
    // Row 14 is carbon-13 here: no stray entry is added.
    EXPECT_FALSE(f.ExchangeNitrogen15(1));
    EXPECT_EQ(Entries(f), "C:2 H:6 N:1");
    EXPECT_FALSE(f.ExchangeDeuterium(1));
    EXPECT_EQ(Entries(f), "C:2 H:6 N:1");
}
