/*
 * ComparisonPoints turns a calculated cluster, measured peaks and deviations into three X/Y series
 * with relative values scaled by 100. TPatternBlock::Assign copies those series into fixed arrays
 * capped at MaxPoints with counts, and Points() rebuilds the series from them. The tests check the
 * 1% threshold on the calculated and measured series, null inputs, truncation of long series, and
 * reading back counts that lie outside the arrays.
 */
#include "engine/pattern_block.h"

#include <gtest/gtest.h>

namespace {

TIsoPeak Iso(long double mass, double rel) { return TIsoPeak{mass, 0, rel, 1}; }

TMassPeak Measured(long double mz, double rel)
{
    TMassPeak p;
    p.Mz = mz;
    p.RelIntensity = rel;
    return p;
}

void ExpectValues(const std::vector<double>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_DOUBLE_EQ(actual[i], expected[i]) << i;
}

} // namespace

TEST(PatternBlock, PointsAtOrBelowOnePercentAreLeftOutWithoutAGap)
{
    // Relative values 0.01 and 0.005 give 1% and 0.5% and are dropped, while 0.0101 gives 1.01%
    // and is kept, so X becomes {100, 102, 104}. The remaining points close up with no gap where
    // 101 and 103 were.
    const TIsoPeakList cluster = {Iso(100, 1), Iso(101, 0.01), Iso(102, 0.0101), Iso(103, 0.005), Iso(104, 0.3)};
    // The measured 101.002 at 0.01 is exactly 1% and is dropped like the calculated one; the long
    // double m/z is narrowed to double in X.
    const std::vector<TMassPeak> measured = {Measured(100.001, 1), Measured(101.002, 0.01), Measured(102, 0.5)};
    const TIsoPeakList deviations = {Iso(100, 0), Iso(101, 0.001), Iso(104, 0.25)};
    const TComparisonPoints p = ComparisonPoints(&cluster, &measured, &deviations);

    EXPECT_EQ(p.Calc.X, (std::vector<double>{100, 102, 104}));
    ExpectValues(p.Calc.Y, {100, 1.01, 30});
    EXPECT_EQ(p.Meas.X, (std::vector<double>{static_cast<double>(100.001L), 102}));
    ExpectValues(p.Meas.Y, {100, 50});
    // Deviations have no threshold.
    EXPECT_EQ(p.Diff.X, (std::vector<double>{100, 101, 104}));
    // 0.001 becomes 0.1 and 0.25 becomes 25, the same factor of 100 with no cut at 1%.
    ExpectValues(p.Diff.Y, {0, 0.1, 25});

    TPatternBlock block;
    block.Assign(p);
    EXPECT_TRUE(block.HasPattern);
    EXPECT_EQ(block.CalcCount, 3);
    EXPECT_EQ(block.MeasCount, 2);
    EXPECT_EQ(block.DiffCount, 3);
    EXPECT_EQ(block.CalcX[1], 102);
    EXPECT_EQ(block.MeasY[1], 50);
    EXPECT_DOUBLE_EQ(block.DiffY[2], 25);
}

TEST(PatternBlock, WithoutMeasuredSeriesOrComparisonOnlyTheCalculatedPointsRemain)
{
    const TIsoPeakList cluster = {Iso(100, 1), Iso(101, 0.2)};
    TPatternBlock block;
    block.Assign(ComparisonPoints(&cluster, nullptr, nullptr));
    EXPECT_EQ(block.CalcCount, 2);
    EXPECT_EQ(block.MeasCount, 0);
    EXPECT_EQ(block.DiffCount, 0);
    // All three inputs null still leave HasPattern set but empty series, and the arrays are zeroed
    // rather than keeping the previous two points.
    block.Assign(ComparisonPoints(nullptr, nullptr, nullptr));
    EXPECT_TRUE(block.HasPattern);
    EXPECT_EQ(block.CalcCount, 0);
    EXPECT_EQ(block.CalcX[0], 0) << "a new assignment leaves nothing of the last one";
}

TEST(PatternBlock, KeepsTheFirstTwentyPointsOfALongerSeries)
{
    TIsoPeakList cluster, deviations;
    std::vector<TMassPeak> measured;
    // 45 points per series, more than MaxPoints in each of the three.
    for (int i = 0; i < 45; ++i) {
        cluster.push_back(Iso(200 + i, 0.5));
        deviations.push_back(Iso(200 + i, 0.1));
        measured.push_back(Measured(200 + i, 0.5));
    }
    const TComparisonPoints all = ComparisonPoints(&cluster, &measured, &deviations);
    EXPECT_EQ(all.Calc.Count(), 45) << "the view draws every point";

    TPatternBlock block;
    block.Assign(all);
    for (int count : {block.CalcCount, block.MeasCount, block.DiffCount})
        EXPECT_EQ(count, TPatternBlock::MaxPoints);
    // The 20th kept point is 200 + 19, so truncation keeps the lowest indices and drops the tail.
    EXPECT_EQ(block.CalcX[19], 219);
    EXPECT_EQ(block.Points().Calc.X.back(), 219);
}

TEST(PatternBlock, StoredPointsReadBackWithinTheArrays)
{
    TPatternBlock block;
    block.CalcCount = 3;
    block.CalcX[2] = 7;
    // Points() clamps the counts: a negative count reads as 0 and one past the arrays reads as
    // MaxPoints. Slots never written read back as 0.
    block.MeasCount = -4; // a damaged copy
    block.DiffCount = 1000;
    const TComparisonPoints p = block.Points();
    EXPECT_EQ(p.Calc.X, (std::vector<double>{0, 0, 7}));
    EXPECT_EQ(p.Meas.Count(), 0);
    EXPECT_EQ(p.Diff.Count(), TPatternBlock::MaxPoints);
}
