#include "engine/label_fit.h"

#include "engine/formula.h"
#include "label_pattern_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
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


// A noise-free sample, mixed from the program's isotope table without the
// engine's pattern code, comes back whatever the number of families fitted,
// as long as they cover the sample's: extra families keep no weight.
TEST(LabelFit, TheResultDoesNotDependOnTheNumberOfFamilies)
{
    using namespace label_ref;
    const TElementIsotopes C = TableIsotopes("C"), H = TableIsotopes("H"), D = TableIsotopes("D"),
                           N = TableIsotopes("N"), O = TableIsotopes("O");
    ASSERT_EQ(O.size(), 3u);
    const TElementIsotopes O18 = {{O[2].mass, 1.0}};
    auto palmitic = [&](int d) { return Atoms({{&C, 16}, {&H, 32 - d}, {&D, d}, {&O, 2}}); };
    auto compound = [&](int d) { return Atoms({{&C, 12}, {&H, 30 - d}, {&D, d}, {&O, 4}, {&N, 3}}); };
    auto glucose = [&](int o) { return Atoms({{&C, 6}, {&H, 12}, {&O, 6 - o}, {&O18, o}}); };
    struct Case {
        const char* formula;
        TLabelKind kind;
        std::vector<std::pair<TAtoms, double>> forms;
        std::vector<std::pair<int, double>> shares; // label atoms, per cent; the other families 0
        std::vector<int> maxLabels;
    } cases[] = {
        {"C16H32O2", TLabelKind::Deuterium, {{palmitic(0), 0.5}, {palmitic(1), 0.5}}, {{0, 50}, {1, 50}},
         {1, 8, 20, 30}},
        {"C16H32O2", TLabelKind::Deuterium, {{palmitic(30), 1.0}}, {{30, 100}}, {30}},
        {"C16H32O2", TLabelKind::Deuterium, {{palmitic(10), 0.3}, {palmitic(12), 0.7}}, {{10, 30}, {12, 70}}, {12, 30}},
        {"C12H30O4N3", TLabelKind::Deuterium, {{compound(2), 0.2}, {compound(3), 0.5}, {compound(4), 0.3}},
         {{2, 20}, {3, 50}, {4, 30}}, {5, 30}},
        {"C6H12O6", TLabelKind::Oxygen18, {{glucose(4), 1.0}}, {{4, 100}}, {4, 6}},
        {"C6H12O6", TLabelKind::Oxygen18, {{glucose(0), 0.3}, {glucose(1), 0.3}, {glucose(2), 0.4}},
         {{0, 30}, {1, 30}, {2, 40}}, {2, 6}},
    };
    for (const Case& c : cases) {
        TPeakPattern rows;
        for (const TPeak& p : Mixture(c.forms, 1e6, 1e-5))
            rows.push_back(Peak(p.mz, p.intensity));
        const TPeakPattern measured = MergeMeasuredPeaks(rows, 0, 0.03);
        double expectedAtoms = 0;
        for (const auto& [k, share] : c.shares)
            expectedAtoms += k * share / 100;
        for (int maxLabel : c.maxLabels) {
            SCOPED_TRACE(::testing::Message() << c.formula << " with " << maxLabel << " labels at most");
            const int n = maxLabel + 1;
            TFormula f;
            ASSERT_TRUE(f.Parse(c.formula));
            const double lowest = static_cast<double>(f.LowestIsotopeMass());
            const int sites = NaturalAtomCount(f, LabelKindInfo(c.kind).Symbol);
            std::vector<TPeakPattern> patterns;
            ASSERT_TRUE(LabelPatterns(f, c.kind, n, patterns));
            const TLabelFamilies families(std::move(patterns));
            TPeakPattern mix;
            std::vector<double> bins;
            auto objective = [&](const std::vector<double>& w) {
                families.Mix(w, mix);
                return FitError(measured, mix, lowest, 0, bins) + NegativeWeightPenalty(w, n);
            };
            std::vector<double> x = DefaultStartVector(n);
            const TFitRun run = RunLabelFit(objective, x, n, TFitLimits(), nullptr, nullptr);
            EXPECT_EQ(run.Status, TFitStatus::Converged);
            const TLabelOutcome o = LabelOutcome(x, n, sites);
            std::vector<double> expected(static_cast<size_t>(n), 0.0);
            for (const auto& [k, share] : c.shares)
                expected[static_cast<size_t>(k)] = share;
            for (int k = 0; k < n; ++k)
                EXPECT_NEAR(o.ShareOfWhole[static_cast<size_t>(k)], expected[static_cast<size_t>(k)], 1.0)
                    << "family " << k;
            EXPECT_NEAR(o.LabelAtoms, expectedAtoms, 0.05);
        }
    }
}
