// Geometry of the bar chart: slots, ranges, tick steps and label placement.

#include "plot_math/bar_chart_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace barchart;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

TEST(BarChartSlot, SmallestGapWithinOneSeries)
{
    struct Case {
        const char* what;
        std::vector<std::vector<double>> xs;
        double slot;
    };
    const std::vector<Case> cases = {
        {"no series", {}, 1},
        {"one bar", {{35}}, 1},
        {"two isotopes", {{35, 37}}, 2},
        {"measured beside calculated", {{500.2, 501.2}, {500.21, 501.21}}, 1},
        {"unsorted, repeated x", {{3, 1, 1, 2.5}}, 0.5},
        {"NaN is no bar", {{1, kNaN, 4}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(SlotWidth(c.xs), c.slot);
    }
    EXPECT_DOUBLE_EQ(SlotWidth({{7}}, 0.25), 0.25);
}

TEST(BarChartSlot, WidthAndOffsetInPercent)
{
    // Width in per cent of the slot, offset in per cent of the bar's width.
    TBarSpan s = BarSpan(35, 2, 50, 0);
    EXPECT_DOUBLE_EQ(s.left, 34.5);
    EXPECT_DOUBLE_EQ(s.right, 35.5);
    s = BarSpan(500, 1, 50, -20);
    EXPECT_DOUBLE_EQ(s.left, 499.65);
    EXPECT_DOUBLE_EQ(s.right, 500.15);
}

TEST(BarChartRange, XShowsEveryBarWithAQuarterSlotSpare)
{
    EXPECT_EQ(XRange({}, 1), (TRange{0, 1}));
    const TRange r = XRange({BarSpan(35, 2, 50, 0), BarSpan(37, 2, 50, 0)}, 2);
    EXPECT_DOUBLE_EQ(r.min, 34);
    EXPECT_DOUBLE_EQ(r.max, 38);
    // A single bar, or bars at nearly one x, stand in three slots.
    const TRange one = XRange({BarSpan(19, 1, 50, 0)}, 1);
    EXPECT_DOUBLE_EQ(one.min, 17.5);
    EXPECT_DOUBLE_EQ(one.max, 20.5);
    const TRange pair = XRange({BarSpan(500.2, 1, 50, 0), BarSpan(500.21, 1, 50, -10)}, 1);
    EXPECT_NEAR(pair.Span(), 3, 1e-9);
    // A bar far from zero still gets a width.
    const TRange far = XRange({{1e300, 1e300}}, 0);
    EXPECT_GT(far.max, far.min);
}

TEST(BarChartRange, YHoldsZeroAndHeadroom)
{
    struct Case {
        std::vector<double> heights;
        TRange range;
    };
    const std::vector<Case> cases = {
        {{}, {0, 1}},
        {{0, 0}, {0, 1}},
        {{100, 50}, {0, 105}},
        {{20, 100}, {0, 105}},
        {{-10, 30}, {-12, 32}},
        {{-40}, {-42, 0}},
        {{kNaN, 10}, {0, 10.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.range.min << " .. " << c.range.max);
        const TRange r = YRange(c.heights);
        EXPECT_NEAR(r.min, c.range.min, 1e-12);
        EXPECT_NEAR(r.max, c.range.max, 1e-12);
    }
}

TEST(BarChartTicks, NiceStepsAndTheirDecimals)
{
    struct Case {
        double at;
        double step;
        double next;
        int decimals;
    };
    const std::vector<Case> cases = {
        {1, 1, 2, 0},       {0.3, 0.5, 1, 1},   {0.2, 0.2, 0.5, 1}, {0.1, 0.1, 0.2, 1},
        {7, 10, 20, 0},     {0.05, 0.05, 0.1, 2}, {1.0000001, 2, 5, 0}, {2000, 2000, 5000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        EXPECT_DOUBLE_EQ(NiceStepAtLeast(c.at), c.step);
        EXPECT_DOUBLE_EQ(NextNiceStep(c.step), c.next);
        EXPECT_EQ(StepDecimals(c.step), c.decimals);
    }
    for (double bad : {0.0, -1.0, kNaN, std::numeric_limits<double>::infinity()})
        EXPECT_EQ(NiceStepAtLeast(bad), 0);
}

TEST(BarChartTicks, MultiplesOfTheStepWithinTheRangeEndsIncluded)
{
    std::vector<double> t = TicksAtStep(499.66, 501.7, 0.5);
    EXPECT_EQ(t, (std::vector<double>{500, 500.5, 501, 501.5}));
    t = TicksAtStep(0, 1, 0.2);
    ASSERT_EQ(t.size(), 6u);
    EXPECT_NEAR(t.back(), 1, 1e-12);
    t = TicksAtStep(-1, 1, 1);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_FALSE(std::signbit(t[1])) << "zero is never printed as -0";
    EXPECT_TRUE(TicksAtStep(0, 1e6, 1).empty()) << "more than kMaxTicks";
    EXPECT_TRUE(TicksAtStep(0, 1, 0).empty());
    EXPECT_TRUE(TicksAtStep(kNaN, 1, 1).empty());
    EXPECT_TRUE(TicksAtStep(2, 1, 1).empty());
    // Near 500 at a step of 5e-14 the multiples are no longer distinct
    // doubles: no ticks, and the call returns at once.
    EXPECT_TRUE(TicksAtStep(500.00000000002041, 500.0000000000208, 5e-14).empty());
}

TEST(BarChartTicks, StepGrowsUntilTheLabelsFit)
{
    const auto width = [](double w) { return [w](const std::vector<double>&, int) { return w; }; };
    // The XY plot's step for 0..100 is 10; 30-pixel labels need 36 pixels.
    EXPECT_DOUBLE_EQ(FitTickStep({0, 100}, 300, 0, 6, width(30)), 20);
    EXPECT_DOUBLE_EQ(FitTickStep({0, 100}, 1000, 0, 6, width(30)), 10);
    // An increment of 1 labels every mass while there is room.
    EXPECT_DOUBLE_EQ(FitTickStep({499.5, 506.5}, 300, 1, 6, width(20)), 1);
    EXPECT_DOUBLE_EQ(FitTickStep({499.5, 506.5}, 100, 1, 6, width(20)), 2);
    // No room for a single label.
    EXPECT_EQ(FitTickStep({0, 100}, 10, 0, 6, width(30)), 0);
    EXPECT_EQ(FitTickStep({0, 0}, 300, 0, 6, width(30)), 0);
    EXPECT_EQ(FitTickStep({0, 100}, kNaN, 0, 6, width(30)), 0);
}

TEST(BarChartTicks, ChosenStepsNeverLetLabelsOverlap)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> lo(-1000, 1000), span(1e-3, 1e4), px(40, 1500), w(5, 60);
    for (int i = 0; i < 2000; ++i) {
        const TRange r{lo(rng), 0};
        const TRange range{r.min, r.min + span(rng)};
        const double pixels = px(rng), label = w(rng);
        const double step = FitTickStep(range, pixels, 0, 6, [&](const std::vector<double>&, int) { return label; });
        if (step == 0)
            continue;
        SCOPED_TRACE(testing::Message() << range.min << " .. " << range.max << " in " << pixels);
        EXPECT_GE(step * pixels / range.Span(), label + 6 - 1e-9);
        EXPECT_FALSE(TicksAtStep(range.min, range.max, step).empty());
    }
}

TEST(BarChartLabels, KeepsLabelsThatFitBesideTheLastKept)
{
    const std::vector<TLabelSpan> labels = {
        {5, 20},   // leaves the axis on the left
        {30, 20},  // kept: 20 .. 40
        {45, 20},  // overlaps the one before
        {48, 10},  // 43 .. 53: within the gap of 6 after 40
        {60, 20},  // kept: 50 .. 70
        {60, 20},  // the same label again
        {95, 20},  // leaves the axis on the right
    };
    EXPECT_EQ(KeepSeparated(labels, 6, 0, 100), (std::vector<size_t>{1, 4}));
    EXPECT_TRUE(KeepSeparated({}, 6, 0, 100).empty());
}
