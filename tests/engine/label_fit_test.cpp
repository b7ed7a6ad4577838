#include "engine/label_fit.h"

#include "engine/formula.h"
#include "label_pattern_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <vector>

using namespace MS;

namespace {

TMassPeak Peak(long double mz, long double intensity, double rel = 0)
{
    TMassPeak p;
    p.Mz = mz;
    p.Intensity = intensity;
    p.RelIntensity = rel;
    p.Area = 1;
    p.SignalToNoise = 1;
    p.Width = 1;
    return p;
}

// The fit error as the bins were first written: a table of bins, each tested
// against every peak.
double ReferenceFitError(const TPeakPattern& measured, const TPeakPattern& mixture, double lowest, int z)
{
    const size_t b = measured.size() + mixture.size();
    std::vector<double> bins(std::max<size_t>(100, b), 0.0);
    const double absZ = z == 0 ? 1 : std::abs(z);
    const double step = 1.0003 / absZ, w = 0.25 / absZ;
    auto inside = [&](long double a, double m) { return a - w < m && m < a + w; };
    for (size_t i = 0; i < b; ++i) {
        const double m = lowest + static_cast<double>(i) * step;
        for (const TMassPeak& p : mixture)
            if (inside(p.Mz, m))
                bins[i] = p.RelIntensity;
        for (const TMassPeak& p : measured)
            if (inside(p.Mz, m))
                bins[i] = bins[i] - p.RelIntensity;
    }
    double sum = 0;
    for (double v : bins)
        sum = sum + v * v;
    return sum;
}

// The mixture as first written: every family peak searches the growing list.
TPeakPattern ReferenceMix(const std::vector<TPeakPattern>& families, const std::vector<double>& weights)
{
    TPeakPattern mix;
    for (size_t k = 0; k < families.size(); ++k) {
        const double w = weights[k + 1];
        for (const TMassPeak& s : families[k]) {
            TMassPeak* hit = nullptr;
            if (k > 0)
                for (TMassPeak& p : mix)
                    if (p.Mz - 0.25 < s.Mz && s.Mz < p.Mz + 0.25) {
                        hit = &p;
                        break;
                    }
            if (hit) {
                hit->Intensity = hit->Intensity + w * s.Intensity;
            } else {
                mix.push_back(s);
                mix.back().Intensity = s.Intensity * w;
            }
        }
    }
    Extended largest = 0;
    const TMassPeak* ref = nullptr;
    for (const TMassPeak& p : mix)
        if (std::fabs(p.Intensity) > largest) {
            largest = std::fabs(p.Intensity);
            ref = &p;
        }
    if (mix.size() >= 2 && ref) {
        const Extended d = ref->Intensity;
        for (TMassPeak& p : mix)
            p.RelIntensity = static_cast<double>(p.Intensity / d);
    }
    return mix;
}

TPeakPattern RandomPattern(std::mt19937& rng, double lowest, int z, int count)
{
    std::uniform_real_distribution<double> offset(-0.6, 0.6), rel(-0.2, 1.0);
    std::uniform_int_distribution<int> bin(-1, 12);
    const double step = 1.0003 / (z == 0 ? 1 : std::abs(z));
    TPeakPattern p;
    for (int i = 0; i < count; ++i)
        p.push_back(Peak(lowest + bin(rng) * step + offset(rng) * step, 0, rel(rng)));
    return p;
}

std::vector<double> Shares(const TLabelOutcome& o) { return o.ShareOfWhole; }

} // namespace

TEST(LabelFit, KindsHaveTheirTextsAndElements)
{
    struct Case {
        int index;
        const char* caption;
        const char* symbol;
        const char* logName;
        const char* refusal;
    } cases[] = {
        {0, "2H-Label (Deuteration)", "H", "Deuterium:  ", "Not enough Deuterium to exchange!"},
        {1, "13C-Label", "C", "Carbon-13:  ", "Not enough Carbon to exchange!"},
        {2, "15N-Label", "N", "Nitrogen-15:  ", "Not enough Nitrogen to exchange!"},
        {3, "18O-Label", "O", "Oxygen-18:  ", "Not enough Oxygen to exchange!"},
    };
    for (const Case& c : cases) {
        const TLabelKindInfo& info = LabelKindInfo(LabelKindOfIndex(c.index));
        EXPECT_STREQ(info.Caption, c.caption);
        EXPECT_STREQ(info.Symbol, c.symbol);
        EXPECT_STREQ(info.LogName, c.logName);
        EXPECT_STREQ(info.Refusal, c.refusal);
    }
    EXPECT_EQ(LabelKindOfIndex(-1), TLabelKind::Deuterium);
    EXPECT_EQ(LabelKindOfIndex(4), TLabelKind::Deuterium);
}

TEST(LabelFit, NaturalAtomCountSkipsLabelledEntries)
{
    TFormula f;
    ASSERT_TRUE(f.Parse("C12H30O4N3"));
    EXPECT_EQ(NaturalAtomCount(f, "H"), 30);
    EXPECT_EQ(NaturalAtomCount(f, "N"), 3);
    EXPECT_EQ(NaturalAtomCount(f, "S"), 0);
    ASSERT_TRUE(f.Parse("^13C2C4H3D3"));
    EXPECT_EQ(NaturalAtomCount(f, "C"), 4);
    EXPECT_EQ(NaturalAtomCount(f, "H"), 3);
}

TEST(LabelFit, FamiliesAreThePatternsOfTheExchangedFormula)
{
    TFormula f;
    ASSERT_TRUE(f.Parse("C2H6O"));
    std::vector<TPeakPattern> families;
    ASSERT_TRUE(LabelPatterns(f, TLabelKind::Deuterium, 3, families));
    ASSERT_EQ(families.size(), 3u);
    const char* texts[] = {"C2H6O", "C2H5DO", "C2H4D2O"};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(texts[k]);
        TFormula expected;
        ASSERT_TRUE(expected.Parse(texts[k]));
        const TIsoPeakList& pattern = *expected.ClusteredPattern(5, false, 0.8L, 0, true);
        ASSERT_EQ(families[k].size(), pattern.size());
        for (size_t i = 0; i < pattern.size(); ++i) {
            // The entries are summed in another order: the last digits may differ.
            EXPECT_NEAR(static_cast<double>(families[k][i].Mz), static_cast<double>(pattern[i].Mass), 1e-9);
            EXPECT_EQ(families[k][i].Intensity, pattern[i].Abundance);
            EXPECT_EQ(families[k][i].RelIntensity, 0);
        }
    }
    // The formula is left as the last family.
    EXPECT_EQ(NaturalAtomCount(f, "H"), 4);
}

TEST(LabelFit, AFamilyThatCannotBeBuiltRefusesThemAll)
{
    struct Case {
        const char* formula;
        TLabelKind kind;
        int count;
        bool ok;
    } cases[] = {
        {"C12H30O4N3", TLabelKind::Deuterium, 31, true},  // 0..30 D: every H
        {"C12H30O4N3", TLabelKind::Deuterium, 32, false}, // 31 D
        {"C6Cl6", TLabelKind::Deuterium, 1, false},       // no H at all
        {"^13C2H6", TLabelKind::Carbon13, 1, false},      // no natural carbon
        {"C12H30O4N3", TLabelKind::Nitrogen15, 4, true},
        {"C12H30O4N3", TLabelKind::Nitrogen15, 5, false},
        {"C12H30O4N3", TLabelKind::Oxygen18, 6, false},
        {"C2H6", TLabelKind::Oxygen18, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.formula << " kind " << static_cast<int>(c.kind) << " n " << c.count);
        TFormula f;
        ASSERT_TRUE(f.Parse(c.formula));
        std::vector<TPeakPattern> families(2);
        EXPECT_EQ(LabelPatterns(f, c.kind, c.count, families), c.ok);
        EXPECT_EQ(families.size(), c.ok ? static_cast<size_t>(c.count) : 0u);
    }
}

TEST(LabelFit, MeasuredPeaksAreCutSortedMergedAndScaled)
{
    // Peaks 0.02 apart merge into the first; 0.04 from the first of a group
    // starts a new group; an intensity equal to the cut-off stays.
    TPeakPattern rows = {Peak(101.04, 5), Peak(100.00, 10), Peak(100.02, 30), Peak(102.0, 99.999),
                         Peak(103.0, 100), Peak(103.029, 60), Peak(103.02, 100)};
    const TPeakPattern merged = MergeMeasuredPeaks(rows, 100, 0.03);
    ASSERT_EQ(merged.size(), 1u); // only 103 and 103.029 pass the cut-off
    EXPECT_EQ(merged[0].Mz, 103.0L);
    EXPECT_EQ(merged[0].Intensity, 200);
    EXPECT_EQ(merged[0].RelIntensity, 0); // a single peak is not scaled

    const TPeakPattern all = MergeMeasuredPeaks(rows, 0, 0.03);
    std::vector<double> mz, intensity, rel;
    for (const TMassPeak& p : all) {
        mz.push_back(static_cast<double>(p.Mz));
        intensity.push_back(static_cast<double>(p.Intensity));
        rel.push_back(p.RelIntensity);
        EXPECT_EQ(p.RelArea, 1);
    }
    EXPECT_EQ(mz, (std::vector<double>{100.00, 101.04, 102.0, 103.0}));
    EXPECT_EQ(intensity, (std::vector<double>{40, 5, 99.999, 260}));
    EXPECT_DOUBLE_EQ(rel[0], 40 / 260.0);
    EXPECT_DOUBLE_EQ(rel[3], 1);

    // Runs chain from the first peak, not from neighbour to neighbour.
    const TPeakPattern chain = MergeMeasuredPeaks({Peak(200.0, 1), Peak(200.02, 1), Peak(200.04, 1)}, 0, 0.03);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[1].Mz, static_cast<Extended>(200.04));
    EXPECT_TRUE(MergeMeasuredPeaks({Peak(1, -1)}, 0, 0.03).empty());
    const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
    const Extended inf = std::numeric_limits<Extended>::infinity();
    EXPECT_EQ(MergeMeasuredPeaks({Peak(nan, 5), Peak(100, nan), Peak(inf, 5), Peak(101, inf), Peak(102, 5)}, 0, 0.03)
                  .size(),
              1u);
}

TEST(LabelFit, MatchWindowsNarrowWithTheCharge)
{
    struct Case {
        int z;
        double offset;
        bool inside;
        double width; // 0: MatchesPeak
    } cases[] = {
        {0, 0.249, true, 0},   {0, 0.25, false, 0},   {1, -0.249, true, 0}, {-1, 0.249, true, 0},
        {2, 0.124, true, 0},   {2, 0.126, false, 0},  {-3, 0.08, true, 0},  {-3, 0.09, false, 0},
        {0, 0.0099, true, 0.01}, {1, 0.01, false, 0.01}, {2, 0.0049, true, 0.01}, {2, 0.0051, false, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "z " << c.z << " offset " << c.offset << " width " << c.width);
        const Extended a = 500.0L, b = a + c.offset;
        EXPECT_EQ(c.width == 0 ? MatchesPeak(a, b, c.z) : MatchesPeakWithin(a, b, c.z, c.width), c.inside);
    }
}

TEST(LabelFit, FitErrorComparesRelativeIntensitiesInBins)
{
    const double lowest = 300.0;
    // Bins at 300, 301.0003, 302.0006 ... for |z| = 1; half of that for 2.
    struct Case {
        const char* name;
        int z;
        TPeakPattern measured, mixture;
        double expected;
    } cases[] = {
        {"identical patterns", 1, {Peak(300.0, 0, 1), Peak(301.0, 0, 0.5)}, {Peak(300.01, 0, 1), Peak(301.02, 0, 0.5)}, 0},
        {"one peak off by 0.2", 1, {Peak(300, 0, 1), Peak(301, 0, 0.5)}, {Peak(300, 0, 1), Peak(301, 0, 0.3)}, 0.04},
        {"a missing measured peak costs its height", 1, {Peak(300, 0, 1)}, {Peak(300, 0, 1), Peak(301, 0, 0.5)}, 0.25},
        {"a peak outside every bin adds nothing", 1, {Peak(300, 0, 1), Peak(300.5, 0, 0.7)}, {Peak(300, 0, 1)}, 0},
        {"below the first bin adds nothing", 1, {Peak(299.0, 0, 0.5), Peak(300, 0, 1)}, {Peak(300, 0, 1)}, 0},
        {"charge -1 as +1", -1, {Peak(300, 0, 1), Peak(302.0006, 0, 0.3)}, {Peak(300, 0, 1)}, 0.09},
        {"charge 2: bins half a unit apart", 2, {Peak(300, 0, 1), Peak(300.5, 0, 0.4)}, {Peak(300, 0, 1), Peak(300.5, 0, 0.5)}, 0.01},
        {"charge 2: 0.2 off is outside the window", 2, {Peak(300, 0, 1), Peak(300.7, 0, 0.4)}, {Peak(300, 0, 1)}, 0},
        {"the last mixture peak of a bin counts", 1, {Peak(300, 0, 1)}, {Peak(300, 0, 0.2), Peak(300.1, 0, 1)}, 0},
        {"every measured peak of a bin subtracts", 1, {Peak(300, 0, 0.5), Peak(300.1, 0, 0.5)}, {Peak(300, 0, 1), Peak(305, 0, 0)}, 0},
    };
    std::vector<double> bins;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(FitError(c.measured, c.mixture, lowest, c.z, bins), c.expected, 1e-12);
        EXPECT_EQ(FitError(c.measured, c.mixture, lowest, c.z, bins),
                  ReferenceFitError(c.measured, c.mixture, lowest, c.z));
    }
}

TEST(LabelFit, FitErrorGivesWhatTestingEveryBinGives)
{
    std::mt19937 rng(20240611);
    std::vector<double> bins;
    for (int round = 0; round < 400; ++round) {
        const int z = round % 5 - 2;
        const double lowest = 150 + round * 3.7;
        const TPeakPattern measured = RandomPattern(rng, lowest, z, 1 + round % 17);
        const TPeakPattern mixture = RandomPattern(rng, lowest, z, round % 23);
        SCOPED_TRACE(round);
        ASSERT_EQ(FitError(measured, mixture, lowest, z, bins), ReferenceFitError(measured, mixture, lowest, z));
    }
    // More peaks than the hundred bins the table once had.
    TPeakPattern many;
    for (int i = 0; i < 150; ++i)
        many.push_back(Peak(1000 + i * 1.0003, 0, 0.5));
    EXPECT_NEAR(FitError(many, {}, 1000, 1, bins), 150 * 0.25, 1e-9);
}

TEST(LabelFit, NegativeWeightsArePenalised)
{
    const std::vector<double> w = {-5, 0.5, -0.1, 0, -2, -3};
    EXPECT_EQ(NegativeWeightPenalty(w, 4), 20); // entries 2 and 4; entry 0 is never read
    EXPECT_EQ(NegativeWeightPenalty(w, 5), 30);
    EXPECT_EQ(NegativeWeightPenalty(w, 99), 30);
    EXPECT_EQ(NegativeWeightPenalty({0, 0, 0, 0}, 3), 0);
}

TEST(LabelFit, DefaultStartStepsDownFromOne)
{
    const std::vector<double> x = DefaultStartVector(6);
    ASSERT_EQ(x.size(), 7u);
    EXPECT_EQ(x[0], 0);
    for (int i = 1; i <= 6; ++i)
        EXPECT_DOUBLE_EQ(x[i], 1 - i / 100.0);
}

TEST(LabelFit, NormalisingScalesToTheFirstLargestMagnitude)
{
    TPeakPattern p = {Peak(1, 2), Peak(2, -4), Peak(3, 4)};
    EXPECT_EQ(NormalisePattern(p), TNormaliseResult::Normalised);
    EXPECT_DOUBLE_EQ(p[0].RelIntensity, -0.5);
    EXPECT_DOUBLE_EQ(p[1].RelIntensity, 1);
    EXPECT_DOUBLE_EQ(p[2].RelIntensity, -1);

    TPeakPattern zero = {Peak(1, 0, 0.3), Peak(2, 0, 0.4)};
    EXPECT_EQ(NormalisePattern(zero), TNormaliseResult::AllZero);
    EXPECT_EQ(zero[0].RelIntensity, 0.3);
    TPeakPattern one = {Peak(1, 5)};
    EXPECT_EQ(NormalisePattern(one), TNormaliseResult::TooFewPeaks);
    EXPECT_EQ(one[0].RelIntensity, 0);
}

TEST(LabelFit, MixingGivesWhatSearchingTheGrowingListGives)
{
    TFormula f;
    ASSERT_TRUE(f.Parse("C12H30O4N3"));
    std::vector<TPeakPattern> patterns;
    ASSERT_TRUE(LabelPatterns(f, TLabelKind::Deuterium, 8, patterns));
    // A family whose peaks fall near each other and between the others.
    patterns.push_back({Peak(patterns[0][0].Mz + 0.1L, 0.2), Peak(patterns[0][0].Mz + 0.3L, 0.1),
                        Peak(patterns[0][0].Mz + 0.55L, 0.05), Peak(patterns[0][0].Mz + 40, 0.3)});
    const TLabelFamilies families(patterns);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> weight(-0.3, 1.0);
    TPeakPattern mix;
    for (int round = 0; round < 50; ++round) {
        std::vector<double> w(patterns.size() + 1);
        for (double& v : w)
            v = round == 0 ? 0.0 : weight(rng);
        SCOPED_TRACE(round);
        families.Mix(w, mix);
        const TPeakPattern expected = ReferenceMix(patterns, w);
        ASSERT_EQ(mix.size(), expected.size());
        for (size_t i = 0; i < mix.size(); ++i) {
            ASSERT_EQ(mix[i].Mz, expected[i].Mz);
            ASSERT_EQ(mix[i].Intensity, expected[i].Intensity);
            ASSERT_EQ(mix[i].RelIntensity, expected[i].RelIntensity);
        }
    }
    // All weights 0: nothing to scale to.
    EXPECT_EQ(families.Mix(std::vector<double>(patterns.size() + 1, 0.0), mix), TNormaliseResult::AllZero);
    // Too short a weight vector counts the missing weights as 0.
    EXPECT_EQ(families.Mix({0, 1}, mix), TNormaliseResult::Normalised);
}

TEST(LabelFit, RangeTestLooksAtTheLowestMeasuredPeak)
{
    const double lowest = 300;
    // The lightest peak of the heaviest family fitted lies maxLabel × the
    // kind's mass shift above the unlabelled compound.
    struct Case {
        double firstMz;
        double maxLabel;
        TLabelKind kind;
        bool inRange;
    } cases[] = {
        {299.5, 5, TLabelKind::Deuterium, true},  {299.49, 5, TLabelKind::Deuterium, false},
        {306.99, 5, TLabelKind::Deuterium, true}, {307.0, 5, TLabelKind::Deuterium, false},
        {300.0, 5, TLabelKind::Carbon13, true},   {306.99, 5, TLabelKind::Nitrogen15, true},
        {307.0, 5, TLabelKind::Nitrogen15, false},
        // Four 18O: the sample begins 8 above the unlabelled compound.
        {308.0, 4, TLabelKind::Oxygen18, true},   {309.99, 4, TLabelKind::Oxygen18, true},
        {310.0, 4, TLabelKind::Oxygen18, false},  {308.0, 3, TLabelKind::Oxygen18, false},
        {299.49, 4, TLabelKind::Oxygen18, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.firstMz << " max " << c.maxLabel << " kind " << static_cast<int>(c.kind));
        EXPECT_EQ(MeasuredPatternInRange({Peak(c.firstMz, 1), Peak(c.firstMz + 1, 1)}, lowest, c.maxLabel, c.kind),
                  c.inRange);
    }
    EXPECT_FALSE(MeasuredPatternInRange({}, lowest, 5, TLabelKind::Oxygen18));
}

TEST(LabelFit, EstimateFollowsTheWidthOfTheMeasuredPattern)
{
    struct Case {
        double diff;
        TLabelKind kind;
        std::optional<int> estimate;
    } cases[] = {
        {9.3, TLabelKind::Oxygen18, 3},   // trunc(7.3) / 2
        {9.3, TLabelKind::Deuterium, 7},
        {7.99, TLabelKind::Carbon13, 5},
        {32.5, TLabelKind::Deuterium, 30},
        {33.0, TLabelKind::Deuterium, std::nullopt}, // a = 31 > 30
        {33.0, TLabelKind::Oxygen18, std::nullopt},  // the limit applies before halving
        {2.5, TLabelKind::Deuterium, 1},             // a = 0 still leaves one label
        {0.5, TLabelKind::Nitrogen15, 1},
        {3.5, TLabelKind::Oxygen18, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.diff << " kind " << static_cast<int>(c.kind));
        EXPECT_EQ(EstimateMaxLabel(500 + c.diff, 500, c.kind, 30), c.estimate);
    }
    EXPECT_EQ(EstimateMaxLabel(0, 500, TLabelKind::Deuterium, 30), std::nullopt);
    EXPECT_EQ(EstimateMaxLabel(510, 0, TLabelKind::Deuterium, 30), std::nullopt);
}

TEST(LabelFit, OutcomeSharesAndLabelAtoms)
{
    const TLabelOutcome o = LabelOutcome({99, 1, 3, 6}, 3, 6);
    EXPECT_DOUBLE_EQ(o.Sum, 10);
    EXPECT_DOUBLE_EQ(o.Largest, 6);
    ASSERT_EQ(o.ShareOfLargest.size(), 3u);
    EXPECT_DOUBLE_EQ(o.ShareOfLargest[0], 100.0 / 6);
    EXPECT_DOUBLE_EQ(o.ShareOfLargest[2], 100);
    EXPECT_EQ(Shares(o), (std::vector<double>{10, 30, 60}));
    EXPECT_DOUBLE_EQ(o.LabelAtoms, 1.5);
    EXPECT_DOUBLE_EQ(o.Degree, 25);
    EXPECT_DOUBLE_EQ(FitErrorPercent(0.0004, 10), 0.2);

    // No weight, no largest weight, no sites: no division by zero.
    const TLabelOutcome none = LabelOutcome({0, 0, 0}, 2, 0);
    EXPECT_EQ(none.ShareOfLargest, (std::vector<double>{0, 0}));
    EXPECT_EQ(none.ShareOfWhole, (std::vector<double>{0, 0}));
    EXPECT_EQ(none.LabelAtoms, 0);
    EXPECT_EQ(none.Degree, 0);
    EXPECT_EQ(FitErrorPercent(0.5, 0), 0);
    const TLabelOutcome negative = LabelOutcome({0, -1, -3}, 2, 4);
    EXPECT_EQ(negative.Largest, 0);
    EXPECT_EQ(negative.ShareOfLargest, (std::vector<double>{0, 0}));
    EXPECT_DOUBLE_EQ(negative.ShareOfWhole[1], 75);
}

TEST(LabelFit, RunStopsOnceTheErrorHasSettledOnBreakOrAtTheLimits)
{
    // A bowl with a flat bottom at `level`, which changes from cycle to cycle:
    // the minimiser finds the level exactly, so each case sees the errors it
    // chose. The stop bounds are pinned: 1e-8 for a good error, and a fall of
    // 1 % from one cycle to the next.
    double level = 0;
    auto bowl = [&](const std::vector<double>& x) {
        auto outside = [](double v, double centre) { return std::pow(std::max(0.0, std::fabs(v - centre) - 0.01), 2); };
        return level + outside(x[1], 0.3) + outside(x[2], 0.6);
    };
    // The level of cycle c from 1: `first`, then each cycle `fall` (a
    // fraction) lower than the one before, and `lastFall` from `lastFrom` on.
    struct Case {
        const char* name;
        double first, fall;
        int lastFrom;
        double lastFall;
        int maxIter;
        int breakAfter; // 0: never
        TFitStatus status;
        int cycles;
    } cases[] = {
        {"a good error ends the first cycle", 0.9e-8, 0, 0, 0, 3000, 0, TFitStatus::Converged, 1},
        {"just above it, the second cycle finds nothing lower", 1.1e-8, 0, 0, 0, 3000, 0, TFitStatus::Converged, 2},
        {"a large error that does not fall", 0.5, 0, 0, 0, 3000, 0, TFitStatus::Converged, 2},
        {"falls of 1.1 % go on, 0.9 % ends", 1e-3, 0.011, 4, 0.009, 3000, 0, TFitStatus::Converged, 4},
        {"an error that keeps falling runs every cycle", 1e-3, 0.011, 0, 0, 3000, 0, TFitStatus::CyclesExhausted,
         20},
        {"too few iterations", 0, 0, 0, 0, 3, 0, TFitStatus::IterationsExhausted, 20},
        {"break after the second cycle", 1e-3, 0.5, 0, 0, 3000, 2, TFitStatus::Interrupted, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> x = DefaultStartVector(2);
        TFitLimits limits;
        limits.MaxIter = c.maxIter;
        std::vector<int> shown;
        std::vector<double> levels;
        const TFitRun run = RunLabelFit(
            bowl, x, 2, limits,
            [&](int cycle) {
                shown.push_back(cycle);
                level = cycle == 1 ? c.first : level * (1 - (c.lastFrom && cycle >= c.lastFrom ? c.lastFall : c.fall));
                levels.push_back(level);
            },
            [&] { return c.breakAfter != 0 && static_cast<int>(shown.size()) >= c.breakAfter; });
        EXPECT_EQ(run.Status, c.status);
        EXPECT_EQ(run.Cycles, c.cycles);
        EXPECT_EQ(static_cast<int>(shown.size()), c.cycles);
        EXPECT_EQ(shown.front(), 1);
        EXPECT_EQ(run.FMin, bowl(x));
        if (c.maxIter > 100) {
            EXPECT_EQ(run.FMin, levels.back());
            EXPECT_NEAR(x[1], 0.3, 0.01);
        }
    }
}

// A synthetic measurement mixed from known shares, computed independently of
// the engine, comes back out of the fit.
TEST(LabelFit, RecoversTheSharesOfASyntheticMixture)
{
    using namespace label_ref;
    struct Case {
        const char* formula;
        TLabelKind kind;
        std::vector<std::pair<TAtoms, double>> forms;
        int families;
        std::vector<double> shares;
    } cases[] = {
        {"C2H6O", TLabelKind::Deuterium,
         {{Atoms({{&kC, 2}, {&kH, 6}, {&kO, 1}}), 0.1},
          {Atoms({{&kC, 2}, {&kH, 5}, {&kD, 1}, {&kO, 1}}), 0.3},
          {Atoms({{&kC, 2}, {&kH, 4}, {&kD, 2}, {&kO, 1}}), 0.6}},
         3, {10, 30, 60}},
        {"C2H6O", TLabelKind::Deuterium,
         {{Atoms({{&kC, 2}, {&kH, 6}, {&kO, 1}}), 0.1},
          {Atoms({{&kC, 2}, {&kH, 5}, {&kD, 1}, {&kO, 1}}), 0.3},
          {Atoms({{&kC, 2}, {&kH, 4}, {&kD, 2}, {&kO, 1}}), 0.6}},
         5, {10, 30, 60, 0, 0}},
        {"C2H6O", TLabelKind::Carbon13,
         {{Atoms({{&kC, 2}, {&kH, 6}, {&kO, 1}}), 0.2},
          {Atoms({{&kC, 1}, {&kC13, 1}, {&kH, 6}, {&kO, 1}}), 0.5},
          {Atoms({{&kC13, 2}, {&kH, 6}, {&kO, 1}}), 0.3}},
         3, {20, 50, 30}},
        // Urea, 25 % natural and 75 % with both nitrogens labelled.
        {"CH4N2O", TLabelKind::Nitrogen15,
         {{Atoms({{&kC, 1}, {&kH, 4}, {&kN, 2}, {&kO, 1}}), 0.25},
          {Atoms({{&kC, 1}, {&kH, 4}, {&kN15, 2}, {&kO, 1}}), 0.75}},
         3, {25, 0, 75}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.formula << " with " << c.families << " families");
        TPeakPattern rows;
        for (const TPeak& p : Mixture(c.forms))
            rows.push_back(Peak(p.mz, p.intensity));
        const TPeakPattern measured = MergeMeasuredPeaks(rows, 0, 0.03);

        TFormula f;
        ASSERT_TRUE(f.Parse(c.formula));
        const double lowest = static_cast<double>(f.LowestIsotopeMass());
        const int z = f.TotalCharge();
        std::vector<TPeakPattern> patterns;
        ASSERT_TRUE(LabelPatterns(f, c.kind, c.families, patterns));
        const TLabelFamilies families(std::move(patterns));
        TPeakPattern mix;
        std::vector<double> bins;
        auto objective = [&](const std::vector<double>& w) {
            families.Mix(w, mix);
            return FitError(measured, mix, lowest, z, bins) + NegativeWeightPenalty(w, c.families);
        };
        std::vector<double> x = DefaultStartVector(c.families);
        const TFitRun run = RunLabelFit(objective, x, c.families, TFitLimits(), nullptr, nullptr);
        EXPECT_EQ(run.Status, TFitStatus::Converged);
        const std::vector<double> shares = LabelOutcome(x, c.families, 2).ShareOfWhole;
        ASSERT_EQ(shares.size(), c.shares.size());
        for (size_t k = 0; k < shares.size(); ++k)
            EXPECT_NEAR(shares[k], c.shares[k], 1.0) << "family " << k;
    }
}


namespace {

// The isotopes of the program's table, and the labelled forms of the
// compounds of the tests below, mixed without the engine's pattern code.
struct TTableForms {
    label_ref::TElementIsotopes C = label_ref::TableIsotopes("C"), H = label_ref::TableIsotopes("H"),
                                D = label_ref::TableIsotopes("D"), N = label_ref::TableIsotopes("N"),
                                O = label_ref::TableIsotopes("O");
    label_ref::TElementIsotopes C13, N15, O18;
    TTableForms()
    {
        C13 = {{C.back().mass, 1.0}};
        N15 = {{N.back().mass, 1.0}};
        O18 = {{O.back().mass, 1.0}};
    }
    // C_c H_h N_n O_o with k label atoms of `kind`.
    label_ref::TAtoms Form(int c, int h, int n, int o, TLabelKind kind, int k) const
    {
        using label_ref::Atoms;
        switch (kind) {
        case TLabelKind::Deuterium: return Atoms({{&C, c}, {&H, h - k}, {&D, k}, {&N, n}, {&O, o}});
        case TLabelKind::Carbon13: return Atoms({{&C, c - k}, {&C13, k}, {&H, h}, {&N, n}, {&O, o}});
        case TLabelKind::Nitrogen15: return Atoms({{&C, c}, {&H, h}, {&N, n - k}, {&N15, k}, {&O, o}});
        case TLabelKind::Oxygen18: return Atoms({{&C, c}, {&H, h}, {&N, n}, {&O, o - k}, {&O18, k}});
        }
        return {};
    }
};

// A labelled sample: the compound, the label and the sample's share of each
// number of label atoms (the rest 0).
struct TSample {
    const char* formula;
    int c, h, n, o;
    TLabelKind kind;
    std::vector<std::pair<int, double>> shares; // label atoms, per cent
};

// The sample's measured pattern: its nominal-mass clusters from the
// program's isotope table, each moved by noise × the largest cluster × a
// uniform number from -1 to 1 (taken from the raw output of a seeded
// mt19937, which every library gives alike).
TPeakPattern SamplePattern(const TTableForms& t, const TSample& s, double noise = 0, unsigned seed = 1)
{
    std::vector<std::pair<label_ref::TAtoms, double>> forms;
    for (const auto& [k, share] : s.shares)
        forms.push_back({t.Form(s.c, s.h, s.n, s.o, s.kind, k), share / 100});
    const std::vector<label_ref::TPeak> peaks = label_ref::Mixture(forms);
    double largest = 0;
    for (const label_ref::TPeak& p : peaks)
        largest = std::max(largest, p.intensity);
    std::mt19937 rng(seed);
    TPeakPattern rows;
    for (const label_ref::TPeak& p : peaks) {
        const double u = static_cast<double>(rng()) / 4294967295.0 * 2 - 1;
        rows.push_back(Peak(p.mz, std::max(0.0, p.intensity + noise * largest * u)));
    }
    return MergeMeasuredPeaks(rows, 0, 0.03);
}

// The fit as the window runs it: families 0 to maxLabel, the default start,
// the cycles from the exact weights.
struct TSampleFit {
    TFitRun run;
    TLabelOutcome outcome;
};

TSampleFit FitSample(const TSample& s, const TPeakPattern& measured, int maxLabel)
{
    const int n = maxLabel + 1;
    TFormula f;
    EXPECT_TRUE(f.Parse(s.formula));
    const double lowest = static_cast<double>(f.LowestIsotopeMass());
    const int z = f.TotalCharge();
    const int sites = NaturalAtomCount(f, LabelKindInfo(s.kind).Symbol);
    std::vector<TPeakPattern> patterns;
    EXPECT_TRUE(LabelPatterns(f, s.kind, n, patterns));
    const TLabelFamilies families(std::move(patterns));
    TPeakPattern mix;
    std::vector<double> bins;
    auto objective = [&](const std::vector<double>& w) {
        families.Mix(w, mix);
        return FitError(measured, mix, lowest, z, bins) + NegativeWeightPenalty(w, n);
    };
    std::vector<double> x = DefaultStartVector(n);
    const auto optimum = OptimalLabelWeights(families, measured, lowest, z);
    EXPECT_TRUE(optimum.has_value());
    TSampleFit fit;
    fit.run = RunLabelFit(objective, x, n, TFitLimits(), nullptr, nullptr, optimum);
    fit.outcome = LabelOutcome(x, n, sites);
    return fit;
}

std::vector<double> ExpectedShares(const TSample& s, int n)
{
    std::vector<double> expected(static_cast<size_t>(n), 0.0);
    for (const auto& [k, share] : s.shares)
        expected[static_cast<size_t>(k)] = share;
    return expected;
}

// The least error a pattern search finds from `w` (shares, entry 0 unused):
// it moves a step of share from one family to another while that lowers the
// error, and halves the step when no move does.
double PolishedError(const std::function<double(const std::vector<double>&)>& error, std::vector<double> w, int n)
{
    double e = error(w);
    for (double step = 1e-2; step > 1e-13; step /= 2) {
        for (bool moved = true; moved;) {
            moved = false;
            for (int from = 1; from <= n; ++from)
                for (int to = 1; to <= n; ++to) {
                    if (from == to || w[static_cast<size_t>(from)] < step)
                        continue;
                    std::vector<double> v = w;
                    v[static_cast<size_t>(from)] -= step;
                    v[static_cast<size_t>(to)] += step;
                    if (const double ev = error(v); ev < e) {
                        e = ev;
                        w = std::move(v);
                        moved = true;
                    }
                }
        }
    }
    return e;
}

int LargestLabel(const TSample& s)
{
    int k = 0;
    for (const auto& share : s.shares)
        k = std::max(k, share.first);
    return k;
}

} // namespace

// Noise-free samples, mixed from the program's isotope table without the
// engine's pattern code, come back with their shares and an error of a
// complete fit at every largest label count from the one that covers their
// labels up to 30 (or the atoms of the element): the families the sample
// does not hold keep no weight. Among them the samples where the simplex
// alone stopped 10 to 15 points off (C20H25N3O at 10 and 18 labels, C30H50O
// at 11 and 15).
TEST(LabelFit, NoiseFreeSamplesComeBackAtEveryLargestLabelCount)
{
    const TTableForms t;
    ASSERT_EQ(t.O.size(), 3u);
    const TSample samples[] = {
        {"C20H25N3O", 20, 25, 3, 1, TLabelKind::Deuterium, {{0, 5}, {3, 15}, {4, 30}, {5, 50}}},
        {"C30H50O", 30, 50, 0, 1, TLabelKind::Deuterium, {{0, 10}, {1, 20}, {2, 30}, {3, 40}}},
        {"C16H32O2", 16, 32, 0, 2, TLabelKind::Deuterium, {{0, 50}, {1, 50}}},
        {"C16H32O2", 16, 32, 0, 2, TLabelKind::Deuterium, {{10, 30}, {12, 70}}},
        {"C16H32O2", 16, 32, 0, 2, TLabelKind::Deuterium, {{30, 100}}},
        {"C12H30O4N3", 12, 30, 3, 4, TLabelKind::Deuterium, {{2, 20}, {3, 50}, {4, 30}}},
        {"C6H12O6", 6, 12, 0, 6, TLabelKind::Carbon13, {{0, 20}, {3, 30}, {6, 50}}},
        {"C12H30O4N3", 12, 30, 3, 4, TLabelKind::Nitrogen15, {{0, 40}, {2, 60}}},
        {"C6H12O6", 6, 12, 0, 6, TLabelKind::Oxygen18, {{4, 100}}},
        {"C6H12O6", 6, 12, 0, 6, TLabelKind::Oxygen18, {{0, 30}, {1, 30}, {2, 40}}},
    };
    for (const TSample& s : samples) {
        const TPeakPattern measured = SamplePattern(t, s);
        TFormula f;
        ASSERT_TRUE(f.Parse(s.formula));
        const int sites = NaturalAtomCount(f, LabelKindInfo(s.kind).Symbol);
        double expectedAtoms = 0;
        for (const auto& [k, share] : s.shares)
            expectedAtoms += k * share / 100;
        for (int maxLabel = std::max(1, LargestLabel(s)); maxLabel <= std::min(30, sites); ++maxLabel) {
            SCOPED_TRACE(::testing::Message() << s.formula << " " << LabelKindInfo(s.kind).LogName << "with "
                                              << maxLabel << " labels at most");
            const TSampleFit fit = FitSample(s, measured, maxLabel);
            EXPECT_EQ(fit.run.Status, TFitStatus::Converged);
            EXPECT_LE(fit.run.FMin, 1e-8);
            const std::vector<double> expected = ExpectedShares(s, maxLabel + 1);
            for (int k = 0; k <= maxLabel; ++k)
                EXPECT_NEAR(fit.outcome.ShareOfWhole[static_cast<size_t>(k)], expected[static_cast<size_t>(k)], 0.5)
                    << "family " << k;
            EXPECT_NEAR(fit.outcome.LabelAtoms, expectedAtoms, 0.01);
        }
    }
}

// With noise the fit is no longer exact, but it is the same fit whatever
// the largest label count: the shares move by less than a point across
// every count from the sample's labels to 30 (the simplex alone put one of
// them 20 points off at 23 or 30 labels).
TEST(LabelFit, ANoisySampleKeepsItsSharesAtEveryLargestLabelCount)
{
    const TTableForms t;
    const TSample samples[] = {
        {"C30H50O", 30, 50, 0, 1, TLabelKind::Deuterium, {{0, 10}, {1, 20}, {2, 30}, {3, 40}}},
        {"C20H25N3O", 20, 25, 3, 1, TLabelKind::Deuterium, {{0, 5}, {3, 15}, {4, 30}, {5, 50}}},
    };
    for (const TSample& s : samples)
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(::testing::Message() << s.formula << ", noise seed " << seed);
            const TPeakPattern measured = SamplePattern(t, s, 0.01, seed);
            const int first = LargestLabel(s), last = std::min(30, s.h);
            std::vector<double> low(static_cast<size_t>(last) + 1, 1e9), high(static_cast<size_t>(last) + 1, -1e9);
            for (int maxLabel = first; maxLabel <= last; ++maxLabel) {
                SCOPED_TRACE(::testing::Message() << maxLabel << " labels at most");
                const TSampleFit fit = FitSample(s, measured, maxLabel);
                EXPECT_NE(fit.run.Status, TFitStatus::Interrupted);
                const std::vector<double> expected = ExpectedShares(s, maxLabel + 1);
                for (int k = 0; k <= maxLabel; ++k) {
                    const double share = fit.outcome.ShareOfWhole[static_cast<size_t>(k)];
                    // Noise of 1 % of the largest cluster moves a share by
                    // a few points at most.
                    EXPECT_NEAR(share, expected[static_cast<size_t>(k)], 4) << "family " << k;
                    low[static_cast<size_t>(k)] = std::min(low[static_cast<size_t>(k)], share);
                    high[static_cast<size_t>(k)] = std::max(high[static_cast<size_t>(k)], share);
                }
            }
            for (int k = 0; k <= last; ++k)
                EXPECT_LT(high[static_cast<size_t>(k)] - low[static_cast<size_t>(k)], 1.0) << "family " << k;
        }
}

// The exact weights against a search of the whole space: no point of a
// fine grid of shares (the error does not depend on the weights' scale) does
// better than they do. The measured patterns are mixtures of the families
// themselves, moved by noise, so that each case's optimum is somewhere else;
// they need the two ways to the optimum (the unconstrained fit's largest
// mixture peak above 1, or below it).
TEST(LabelFit, OptimalWeightsBeatEveryPointOfAGrid)
{
    struct Case {
        const char* formula;
        TLabelKind kind;
        std::vector<double> weights; // from entry 1, of the measured mixture
        double noise;
        unsigned seed;
        int steps; // of the grid per unit share
    } cases[] = {
        {"C2H6O", TLabelKind::Deuterium, {0.1, 0.3, 0.6}, 0, 1, 200},
        {"C2H6O", TLabelKind::Deuterium, {0.1, 0.3, 0.6}, 0.05, 1, 200},
        {"C2H6O", TLabelKind::Deuterium, {0.1, 0.3, 0.6}, 0.05, 2, 200},
        {"C2H6O", TLabelKind::Deuterium, {0.5, 0.0, 0.5}, 0.2, 3, 200},
        {"C2H6O", TLabelKind::Deuterium, {0.0, 1.0, 0.0}, 0.3, 4, 200},
        {"C30H50O", TLabelKind::Deuterium, {0.1, 0.2, 0.3, 0.4}, 0.05, 5, 60},
        {"C6H12O6", TLabelKind::Oxygen18, {0.3, 0.3, 0.4}, 0.1, 6, 200},
        // Doubly charged: bins half a unit apart.
        {"C12H30O4N3+2", TLabelKind::Deuterium, {0.2, 0.5, 0.3}, 0.1, 7, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.formula << ", noise " << c.noise << ", seed " << c.seed);
        const int n = static_cast<int>(c.weights.size());
        TFormula f;
        ASSERT_TRUE(f.Parse(c.formula));
        const double lowest = static_cast<double>(f.LowestIsotopeMass());
        const int z = f.TotalCharge();
        std::vector<TPeakPattern> patterns;
        ASSERT_TRUE(LabelPatterns(f, c.kind, n, patterns));
        const TLabelFamilies families(std::move(patterns));
        std::vector<double> truth = {0};
        truth.insert(truth.end(), c.weights.begin(), c.weights.end());
        TPeakPattern sample;
        families.Mix(truth, sample);
        std::mt19937 rng(c.seed);
        for (TMassPeak& p : sample) {
            const double u = static_cast<double>(rng()) / 4294967295.0 * 2 - 1;
            p = Peak(p.Mz, std::max(0.0, p.RelIntensity * (1 + c.noise * u)));
        }
        const TPeakPattern measured = MergeMeasuredPeaks(sample, 0, 0.03);

        TPeakPattern mix;
        std::vector<double> bins;
        auto error = [&](const std::vector<double>& w) {
            families.Mix(w, mix);
            return FitError(measured, mix, lowest, z, bins) + NegativeWeightPenalty(w, n);
        };
        const auto optimum = OptimalLabelWeights(families, measured, lowest, z);
        ASSERT_TRUE(optimum.has_value());
        ASSERT_EQ(optimum->size(), static_cast<size_t>(n) + 1);
        const double best = error(*optimum);
        EXPECT_EQ(NegativeWeightPenalty(*optimum, n), 0);
        if (c.noise == 0) {
            EXPECT_LT(best, 1e-20);
        }

        // Every point w_1 + ... + w_n = 1 of the grid.
        std::vector<int> counts(static_cast<size_t>(n), 0);
        std::vector<double> w(static_cast<size_t>(n) + 1, 0.0);
        double gridBest = std::numeric_limits<double>::infinity();
        std::vector<double> gridPoint;
        long long points = 0;
        std::function<void(int, int)> walk = [&](int k, int left) {
            if (k == n - 1) {
                counts[static_cast<size_t>(k)] = left;
                for (int i = 0; i < n; ++i)
                    w[static_cast<size_t>(i) + 1] = counts[static_cast<size_t>(i)] / static_cast<double>(c.steps);
                if (const double e = error(w); e < gridBest) {
                    gridBest = e;
                    gridPoint = w;
                }
                ++points;
                return;
            }
            for (int v = 0; v <= left; ++v) {
                counts[static_cast<size_t>(k)] = v;
                walk(k + 1, left - v);
            }
        };
        walk(0, c.steps);
        EXPECT_GT(points, 1000);
        EXPECT_LE(best, gridBest * (1 + 1e-12) + 1e-30);
        // From the best grid point a pattern search of its own moves share
        // from one family to another, in steps halved down to 1e-13, while
        // that lowers the error: the exact weights are not beaten there either.
        EXPECT_LE(best, PolishedError(error, gridPoint, n) * (1 + 1e-12) + 1e-30);
    }
}

// The cycles start at the exact weights, scaled to the start's weight sum,
// when the objective is lower there, and at the start otherwise.
TEST(LabelFit, TheCyclesStartAtTheOptimumOnlyWhenItDoesBetter)
{
    // A scale-free objective, as the fit's: the shares of two weights
    // against 30 % and 70 %.
    auto objective = [](const std::vector<double>& x) {
        const double sum = x[1] + x[2];
        if (!(sum > 0))
            return 1.0 + NegativeWeightPenalty(x, 2);
        const double a = x[1] / sum - 0.3;
        return a * a + NegativeWeightPenalty(x, 2);
    };
    struct Case {
        const char* name;
        std::vector<double> start;
        std::optional<std::vector<double>> optimum;
        std::vector<double> shares; // of the result, per cent
        double sum;                 // of the result's weights
        int cycles;
    } cases[] = {
        {"the optimum, at the start's size", {0, 0.99, 0.98}, std::vector<double>{0, 3, 7}, {30, 70}, 1.97, 1},
        {"no optimum: the simplex from the start", {0, 0.99, 0.98}, std::nullopt, {30, 70}, -1, -1},
        {"an optimum worse than the start", {0, 0.3, 0.7}, std::vector<double>{0, 1, 0}, {30, 70}, 1.0, 1},
        {"an optimum of another size", {0, 0.99, 0.98}, std::vector<double>{0, 3, 7, 1}, {30, 70}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> x = c.start;
        int cycles = 0;
        const TFitRun run = RunLabelFit(objective, x, 2, TFitLimits(), [&](int cycle) { cycles = cycle; }, nullptr,
                                        c.optimum);
        EXPECT_EQ(run.Status, TFitStatus::Converged);
        EXPECT_EQ(run.Cycles, cycles);
        const TLabelOutcome o = LabelOutcome(x, 2, 1);
        EXPECT_NEAR(o.ShareOfWhole[0], c.shares[0], 1e-3);
        if (c.sum > 0) {
            EXPECT_NEAR(o.Sum, c.sum, 1e-9);
            EXPECT_EQ(run.Cycles, c.cycles);
            EXPECT_LE(run.FMin, 1e-20);
        }
    }
    // Without a better optimum the run is the one without any.
    std::vector<double> plain = {0, 0.99, 0.98}, offered = plain;
    RunLabelFit(objective, plain, 2, TFitLimits(), nullptr, nullptr);
    RunLabelFit(objective, offered, 2, TFitLimits(), nullptr, nullptr, std::vector<double>{0, 0.99, 0.98});
    EXPECT_EQ(plain, offered);
}

// Where the error does not determine the weights there are no exact ones,
// and the fit runs the simplex from its start as before.
TEST(LabelFit, OptimalWeightsNeedFamiliesTheBinsTellApart)
{
    TFormula f;
    ASSERT_TRUE(f.Parse("C2H6O"));
    const double lowest = static_cast<double>(f.LowestIsotopeMass());
    std::vector<TPeakPattern> patterns;
    ASSERT_TRUE(LabelPatterns(f, TLabelKind::Deuterium, 3, patterns));
    const TPeakPattern measured = MergeMeasuredPeaks({Peak(lowest, 100), Peak(lowest + 1, 30)}, 0, 0.03);
    const TPeakPattern family0 = patterns[0];
    struct Case {
        const char* name;
        std::vector<TPeakPattern> families;
        double lowest;
        bool found;
    } cases[] = {
        {"the ethanol families", patterns, lowest, true},
        {"one mixture peak", {{Peak(lowest, 1)}}, lowest, false},
        {"no family in a bin", patterns, lowest + 500, false},
        {"the same family twice", {family0, family0}, lowest, false},
        {"no families", {}, lowest, false},
        {"no mass", patterns, std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TLabelFamilies families(c.families);
        EXPECT_EQ(OptimalLabelWeights(families, measured, c.lowest, 0).has_value(), c.found);
    }
}
