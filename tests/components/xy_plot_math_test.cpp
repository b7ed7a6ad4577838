// Pure arithmetic of the XY plot: ticks, mapping, bounds, thinning, labels,
// number formats.

#include "components/xy_plot_format.h"
#include "plot_math/bar_chart_math.h"
#include "plot_math/xy_plot_math.h"

#include "rtl/convert.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace xyplot;

namespace {

void ExpectValues(const std::vector<double>& got, const std::vector<double>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-9 * std::max(1.0, std::fabs(want[i]))) << "index " << i;
}

std::vector<double> Steps(double first, double step, int count)
{
    std::vector<double> v;
    for (int i = 0; i < count; ++i)
        v.push_back(first + i * step);
    return v;
}

} // namespace

TEST(XYPlotNiceTicks, ExamplesOfTheStepRule)
{
    struct Case {
        double low, high;
        std::vector<double> ticks;
    };
    const std::vector<Case> cases = {
        {0, 1, Steps(0.1, 0.1, 9)},               // neither bound is labelled
        {500, 506, {502, 504}},
        {0, 2.4, Steps(0.1, 0.1, 23)},
        {0, 2.5, {0.5, 1, 1.5, 2}},
        {0, 5, {2, 4}},
        {-0.35, 0.35, Steps(-0.2, 0.1, 6)},      // the first tick comes from truncation toward zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << " .. " << c.high);
        ExpectValues(NiceTicks(c.low, c.high), c.ticks);
    }
}

TEST(XYPlotNiceTicks, RangesOutsideTheLimitsGiveNoTicks)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, double>> cases = {
        {1, 1}, {0, 1e-8}, {0, 1e12}, {0, 2e12}, {nan, 1}, {0, nan}, {0, inf}, {-inf, 0}, {5, 1}};
    for (auto [lo, hi] : cases) {
        SCOPED_TRACE(testing::Message() << lo << " .. " << hi);
        EXPECT_TRUE(NiceTicks(lo, hi).empty());
    }
}

TEST(XYPlotNiceTicks, RefillsTheListItIsGiven)
{
    std::vector<double> list = {42, 43};
    NiceTicks(500, 506, list);
    ExpectValues(list, {502, 504});
    NiceTicks(3, 3, list);
    EXPECT_TRUE(list.empty());
}

TEST(XYPlotNiceTicks, FarFromZeroTheCountStaysBounded)
{
    // Here low / step is beyond 2^53: counting in integers would never reach high.
    const std::vector<double> t = NiceTicks(1e15, 1e15 + 0.01);
    EXPECT_LE(t.size(), static_cast<size_t>(kMaxTicks));
}

TEST(XYPlotTickSteps, TicksAtACoarserStepAreCountedLikeNiceTicks)
{
    std::vector<double> t;
    TicksInsideAtStep(5802.3, 5826.7, 5, t);
    ExpectValues(t, {5805, 5810, 5815, 5820, 5825});
    // The first tick comes from truncation toward zero, as in NiceTicks.
    TicksInsideAtStep(-0.35, 0.35, 0.2, t);
    ExpectValues(t, {0, 0.2});
    TicksInsideAtStep(0, 1, 0, t);
    EXPECT_TRUE(t.empty());
    for (auto [lo, hi] : std::vector<std::pair<double, double>>{{0, 2.4}, {500, 506}, {-0.35, 0.35}}) {
        TicksInsideAtStep(lo, hi, NiceStep(lo, hi), t);
        EXPECT_EQ(t, NiceTicks(lo, hi));
    }
}

namespace {
// Labels as a font of 7 pixels per character, 13 high, draws them centred
// under their ticks on an axis `width` pixels wide.
struct TAxisLabels {
    double low, high;
    int width;
    std::string Text(double v) const { return rtl::FloatToStrFixed(v, 5, 1); }
    double Length(double v) const { return 7.0 * static_cast<double>(Text(v).size()); }
    TIntRect Rect(double v) const
    {
        const int w = static_cast<int>(Length(v));
        const int left = ToPixel(width * (v - low) / (high - low) - w / 2.0);
        return {left, 1, left + w, 14};
    }
};
} // namespace

TEST(XYPlotTickSteps, LabelsThatWouldOverlapTakeTheNextCoarserStep)
{
    struct Case {
        double low, high;
        int width;
        double step;  // the finest step whose labels stand apart
    };
    const std::vector<Case> cases = {
        {5802.4, 5826.6, 480, 5},   // an insulin pattern at the window's size: 1 would put 24 labels in a row
        {5802.4, 5826.6, 2400, 1},  // wide enough for every mass
        {179.5, 184.5, 480, 2},     // glucose: the first step fits
        {1000, 3000, 200, 500},
    };
    const double gap = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << " .. " << c.high << " on " << c.width);
        const TAxisLabels labels{c.low, c.high, c.width};
        const std::vector<double> ticks =
            ReadableTicks(c.low, c.high, c.width, gap, [&](double v) { return labels.Length(v); });
        ASSERT_GE(ticks.size(), 2u);
        EXPECT_NEAR(ticks[1] - ticks[0], c.step, 1e-9 * c.step);
        // No two label rectangles intersect, nor come closer than the gap
        // less the pixel lost in truncation.
        for (size_t i = 0; i + 1 < ticks.size(); ++i) {
            const TIntRect a = labels.Rect(ticks[i]), b = labels.Rect(ticks[i + 1]);
            EXPECT_FALSE(RectsIntersect(a, b)) << ticks[i];
            EXPECT_GE(b.left - a.right, gap - 1) << ticks[i];
        }
        // The next finer step would have crowded them.
        if (c.step > NiceStep(c.low, c.high) * 1.01) {
            double finer = NiceStep(c.low, c.high);
            while (barchart::NextNiceStep(finer) < c.step * 0.99)
                finer = barchart::NextNiceStep(finer);
            std::vector<double> crowded;
            TicksInsideAtStep(c.low, c.high, finer, crowded);
            bool overlap = false;
            for (size_t i = 0; i + 1 < crowded.size(); ++i)
                overlap = overlap || RectsIntersect(labels.Rect(crowded[i]), labels.Rect(crowded[i + 1]));
            EXPECT_TRUE(overlap);
        }
    }
}

TEST(XYPlotTickSteps, AnAxisTooShortForTwoLabelsGetsOneTickAtMost)
{
    EXPECT_LE(ReadableTicks(0, 1, 30, 3, [](double) { return 21.0; }).size(), 1u);
    EXPECT_LE(ReadableTicks(5802.4, 5826.6, 40, 3, [](double) { return 42.0; }).size(), 1u);
    // Without a label there is nothing to crowd.
    EXPECT_EQ(ReadableTicks(0, 2.4, 300, 0, [](double) { return 0.0; }), NiceTicks(0, 2.4));
    // Spans the plot gives no ticks keep none, however coarse the step.
    EXPECT_TRUE(ReadableTicks(500, 500 + 4e-14, 500, 4, [](double) { return 10.0; }).empty());
    EXPECT_TRUE(ReadableTicks(0, 1e13, 500, 4, [](double) { return 10.0; }).empty());
}

TEST(XYPlotTickSteps, LabelsCutByTheStripEdgeAreLeftOut)
{
    EXPECT_FALSE(LabelInStrip({-3, 0, 7, 10}, 100, 20));
    EXPECT_FALSE(LabelInStrip({95, 0, 105, 10}, 100, 20));
    EXPECT_FALSE(LabelInStrip({10, 15, 20, 25}, 100, 20));
    EXPECT_TRUE(LabelInStrip({0, 0, 100, 10}, 100, 20));
}

TEST(XYPlotLogAxis, GridHasDecadesAndSubdivisions)
{
    // Log axis 1 ... 1000 with three subdivisions per decade.
    ExpectValues(LogGridValues(0, 3, 3), {1, 3.25, 5.5, 7.75, 10, 32.5, 55, 77.5, 100, 325, 550, 775});
    ExpectValues(LogGridValues(0, 3, 0), {1, 10, 100});
    // A lower bound inside a decade starts at that decade.
    ExpectValues(LogGridValues(std::log10(0.5), std::log10(20), 0), {0.1, 1, 10});
}

TEST(XYPlotLogAxis, LabelsLeaveOutTheBottomDecade)
{
    ExpectValues(LogLabelValues(0, 3), {10, 100});
    ExpectValues(LogLabelValues(std::log10(0.5), std::log10(2000)), {1, 10, 100, 1000});
}

TEST(XYPlotLogAxis, GridLineCountHasAnUpperBound)
{
    EXPECT_LE(LogGridValues(0, 3, 1'000'000'000).size(), static_cast<size_t>(kMaxLogLines));
    const std::vector<double> wide = LogGridValues(-300, 300, 5);
    EXPECT_LE(wide.size(), static_cast<size_t>(kMaxLogLines));
    EXPECT_GT(wide.size(), 500u);  // all 600 decades still show
    for (double v : wide)
        EXPECT_TRUE(std::isfinite(v) && v > 0);
    EXPECT_LE(LogLabelValues(-1000, 1000).size(), static_cast<size_t>(kMaxTicks));
    EXPECT_TRUE(LogGridValues(std::nan(""), 3, 3).empty());
}

TEST(XYPlotMapping, LinearLimitsOnlyNegativePixels)
{
    TAxisMap m;
    m.min = 0;
    m.max = 100;
    m.pixels = 500;
    EXPECT_DOUBLE_EQ(DataToPixelX(m, 50), 250);
    EXPECT_DOUBLE_EQ(DataToPixelX(m, -10), 0);      // left of the range: the left edge
    EXPECT_DOUBLE_EQ(DataToPixelX(m, 200), 1000);   // right of it: no limit
    EXPECT_DOUBLE_EQ(RawPixelX(m, -10), -50);
    EXPECT_DOUBLE_EQ(DataToPixelY(m, 25), 375);
    EXPECT_DOUBLE_EQ(DataToPixelY(m, 200), 0);      // above the range: the top edge
    EXPECT_DOUBLE_EQ(DataToPixelY(m, -100), 1000);  // below it: no limit
    EXPECT_DOUBLE_EQ(m.ValueAt(250), 50);
}

TEST(XYPlotMapping, LogAxisPutsNonPositiveValuesOneDecadeDown)
{
    TAxisMap m;
    m.log = true;
    m.min = 1;
    m.max = 1000;
    m.logMin = 0;
    m.logMax = 3;
    m.logFloor = std::log10(1.0 / 10);
    m.pixels = 300;
    EXPECT_DOUBLE_EQ(DataToPixelX(m, 10), 100);
    EXPECT_DOUBLE_EQ(DataToPixelX(m, 0), -100);  // no limit on a log axis
    EXPECT_DOUBLE_EQ(DataToPixelX(m, -5), -100);
    EXPECT_NEAR(m.ValueAt(200), 100, 1e-9);
}

TEST(XYPlotMapping, DegenerateAxesGiveFiniteResults)
{
    TAxisMap noPixels;  // before the first layout
    noPixels.pixels = 0;
    EXPECT_EQ(DataToPixelX(noPixels, 5), 0);
    EXPECT_EQ(noPixels.ValueAt(10), noPixels.min);
    TAxisMap equal;
    equal.min = equal.max = 3;
    equal.pixels = 100;
    EXPECT_EQ(DataToPixelX(equal, 3), 0);
    EXPECT_EQ(DataToPixelY(equal, 7), 100);
    TAxisMap nanBounds;
    nanBounds.min = std::nan("");
    nanBounds.pixels = 100;
    EXPECT_EQ(DataToPixelX(nanBounds, 1), 0);
}

TEST(XYPlotMapping, PixelConversionIsClampedBeforeTruncation)
{
    EXPECT_EQ(ToPixel(12.9), 12);
    EXPECT_EQ(ToPixel(-12.9), -12);
    EXPECT_EQ(ToPixel(1e300), kPixelLimit);
    EXPECT_EQ(ToPixel(-1e300), -kPixelLimit);
    EXPECT_EQ(ToPixel(std::numeric_limits<double>::infinity()), kPixelLimit);
    EXPECT_EQ(ToPixel(std::nan("")), 0);
    // A deep zoom: a range of 1e-12 on a 1000-pixel axis puts x = 1 at 1e15 pixels.
    TAxisMap m;
    m.min = 0;
    m.max = 1e-12;
    m.pixels = 1000;
    EXPECT_EQ(ToPixel(DataToPixelX(m, 1)), kPixelLimit);
}

TEST(XYPlotBounds, EqualBoundsAreWidened)
{
    struct Case {
        double min, max;
        bool log;
        double wantMin, wantMax;
    };
    const std::vector<Case> cases = {
        {5, 5, false, 5, 6}, {-2, -2, false, -2, -1}, {5, 5, true, 5, 50}, {2, 3, false, 2, 3}};
    for (const Case& c : cases) {
        double lo = c.min, hi = c.max;
        WidenEqualBounds(lo, hi, c.log);
        EXPECT_EQ(lo, c.wantMin);
        EXPECT_EQ(hi, c.wantMax);
    }
    // Where +1 vanishes in the rounding the bounds still part.
    double lo = 1e300, hi = 1e300;
    WidenEqualBounds(lo, hi, false);
    EXPECT_LT(lo, hi);
    lo = hi = 1e308;
    WidenEqualBounds(lo, hi, true);
    EXPECT_TRUE(std::isfinite(hi));
    EXPECT_LT(lo, hi);
}

TEST(XYPlotBounds, LogBoundsReplaceNonPositiveValues)
{
    struct Case {
        double min, max, wantMin, wantMax;
    };
    const std::vector<Case> cases = {{0, 200, 2, 200}, {-3, -5, 0.1, 10}, {1, 1000, 1, 1000}, {5, 0, 5, 10}};
    for (const Case& c : cases) {
        double lo = c.min, hi = c.max, llo = 0, lhi = 0;
        UpdateLogBounds(lo, hi, llo, lhi);
        EXPECT_DOUBLE_EQ(hi, c.wantMax);
        EXPECT_DOUBLE_EQ(lo, c.wantMin);
        EXPECT_DOUBLE_EQ(lhi, std::log10(hi));
        EXPECT_DOUBLE_EQ(llo, std::log10(lo));
    }
}

TEST(XYPlotVisibleRange, BisectionAgreesWithTheWalk)
{
    const std::vector<double> x = {0, 1, 1, 2, 3, 5, 8, 13, 21};
    const std::vector<std::pair<double, double>> views = {
        {-5, 100}, {2, 8}, {1, 1}, {1.5, 4}, {-10, -5}, {30, 40}, {4, 4.5}, {8, 2}, {0, 0}, {21, 21}};
    for (auto [lo, hi] : views) {
        SCOPED_TRACE(testing::Message() << lo << " .. " << hi);
        EXPECT_EQ(VisibleRange(x.data(), static_cast<int>(x.size()), lo, hi, true),
                  VisibleRange(x.data(), static_cast<int>(x.size()), lo, hi, false));
    }
    // The sample left of the view and the one right of it belong to the range.
    EXPECT_EQ(VisibleRange(x.data(), 9, 2, 8, true), std::make_pair(2, 8));  // samples 1 ... 13
    EXPECT_EQ(VisibleRange(x.data(), 0, 2, 8, true), std::make_pair(0, 0));
}

TEST(XYPlotThinning, BucketCountsFollowTheSamplesPerColumn)
{
    struct Case {
        int samples, width;
        size_t drawn;
    };
    const std::vector<Case> cases = {
        {20000, 300, 606},  // n = 66: buckets of 33
        {3000, 300, 3000},  // n = 10: all drawn
        {3300, 300, 660},   // n = 11: buckets of 5
        {10, 0, 0},         // no plot area yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.samples << " samples, " << c.width << " px");
        std::vector<double> x(static_cast<size_t>(c.samples)), y(x.size());
        for (size_t i = 0; i < x.size(); ++i) {
            x[i] = static_cast<double>(i);
            y[i] = std::sin(static_cast<double>(i));
        }
        std::vector<TPlotPoint> out;
        ThinSamples(x.data(), y.data(), 0, c.samples, c.width, out);
        EXPECT_EQ(out.size(), c.drawn);
    }
}

TEST(XYPlotThinning, BucketTakesLastXAndLargestY)
{
    std::vector<double> x(2400), y(2400, -1.0);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<double>(i);
    y[7] = 5;  // in the first bucket
    std::vector<TPlotPoint> out;
    ThinSamples(x.data(), y.data(), 0, 2400, 100, out);  // n = 24: buckets of 12
    ASSERT_EQ(out.size(), 200u);
    EXPECT_EQ(out[0].x, 11);
    EXPECT_EQ(out[0].y, 5);
    EXPECT_EQ(out[1].x, 23);
    EXPECT_EQ(out[1].y, 0);  // only negative values: drawn at 0
}

TEST(XYPlotSampleIndex, FirstSampleNotBelowTheValue)
{
    const std::vector<double> x = {10, 20, 30, 40, 50};
    EXPECT_EQ(SampleIndexAt(x, 40), 3);
    EXPECT_EQ(SampleIndexAt(x, 35), 3);
    EXPECT_EQ(SampleIndexAt(x, 5), 0);
    EXPECT_EQ(SampleIndexAt(x, 60), 0);  // above the last x
    EXPECT_EQ(SampleIndexAt({}, 1), 0);
}

TEST(XYPlotPeakLabels, PlacementRules)
{
    const std::vector<TIntRect> placed = {{100, 50, 140, 65}};
    struct Case {
        TIntRect r;
        bool fits;
    };
    const std::vector<Case> cases = {
        {{10, 10, 50, 25}, true},
        {{0, 10, 40, 25}, false},     // on the left edge
        {{280, 10, 320, 25}, false},  // leaves the plot on the right
        {{10, -3, 50, 12}, false},    // above the top
        {{120, 55, 160, 70}, false},  // overlaps a placed label
        {{140, 50, 180, 65}, true},   // only touches it
        {{10, 190, 50, 205}, false},  // below the bottom
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r.left << "," << c.r.top);
        EXPECT_EQ(LabelFits(c.r, 300, 200, placed), c.fits);
    }
    // Highest peak first: a lower neighbour whose label would overlap is left
    // out, a later one clear of both is taken.
    const std::vector<TIntRect> candidates = {
        {100, 40, 140, 55}, {103, 45, 143, 60}, {0, 80, 40, 95}, {150, 45, 190, 60}};
    EXPECT_EQ(PlacePeakLabels(candidates, 300, 200), (std::vector<size_t>{0, 3}));
    EXPECT_EQ(CompareLabelPoints({1, 5}, {2, 7}), 1);
    EXPECT_EQ(CompareLabelPoints({1, 7}, {2, 5}), -1);
    EXPECT_EQ(CompareLabelPoints({1, 5}, {2, 5}), 0);
    EXPECT_TRUE(PointInRect({10, 10, 20, 20}, 20, 20));
    EXPECT_FALSE(PointInRect({10, 10, 20, 20}, 21, 20));
}

TEST(XYPlotFormat, TheFiveFormats)
{
    const char saved = rtl::DecimalSeparator();
    rtl::SetDecimalSeparator('.');
    struct Case {
        double v;
        TStringFloatFormat f;
        int precision, digits;
        const char* text;
    };
    const std::vector<Case> cases = {
        {3.14159, sffGeneral, 4, 4, "3.142"},
        {3.141592653589793e100, sffGeneral, 4, 4, "3.142E0100"},
        {1.5e-5, sffGeneral, 15, 0, "1.5E-5"},
        {1234.5, sffExponent, 4, 2, "1.235E+03"},
        {0.00012, sffExponent, 3, 0, "1.20E-4"},
        {12.345, sffFixed, 15, 1, "12.3"},
        {502, sffFixed, 15, 1, "502.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatPlotFloat(c.v, c.f, c.precision, c.digits).toStdString(), c.text);
    }
    const QString g = QLocale::system().groupSeparator();
    EXPECT_EQ(FormatPlotFloat(1234567.891, sffNumber, 15, 2), "1" + g + "234" + g + "567.89");
    EXPECT_EQ(FormatPlotFloat(-1234.5, sffNumber, 15, 1), "-1" + g + "234.5");
    EXPECT_EQ(FormatPlotFloat(999, sffNumber, 15, 0), "999");
    EXPECT_TRUE(FormatPlotFloat(-12.5, sffCurrency, 15, 2).endsWith(QStringLiteral("12.50")));
    rtl::SetDecimalSeparator(saved);
}
