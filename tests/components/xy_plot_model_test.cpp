// TXYPlot: properties and their accessors, the plot list, layout and the
// drawing, driven on a real widget (offscreen).

#include "components/xy_plot.h"

#include "qt_test_support.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace xyplot;

namespace {

// Tests TXYPlot on a shown 600 x 400 widget, and its layout through ComputePlotLayout with no
// widget at all. The tests cover the defaults and the clamping of the property setters, how
// AddPlot keeps its list (the newest at the head, replacement by key), auto-scaling and the switch
// to log axes, the strips a layout gives, thinning, drawing order and peak labels. The fixture
// shows the widget, waits until it is exposed and repaints it once, so that Strips() and
// PaintBitmap() hold a real layout and picture before any test reads them. The pixel helpers read
// PaintBitmap() in plot-strip coordinates by adding the strip's FDestRect origin. Tests that build
// their own local TXYPlot p do not get that layout.
std::vector<TPlotPoint> Line(int n, double x0, double dx, const std::function<double(double)>& f)
{
    std::vector<TPlotPoint> v;
    for (int i = 0; i < n; ++i) {
        // x is computed from i rather than summed step by step, so no rounding builds up over long
        // runs; for example Line(5, 0, 25, f) gives x = 0, 25, 50, 75, 100.
        const double x = x0 + i * dx;
        v.push_back({x, f(x)});
    }
    return v;
}

class XYPlotWidget : public ::testing::Test {
protected:
    void SetUp() override
    {
        plot = std::make_unique<TXYPlot>();
        plot->resize(600, 400);
        plot->show();
        // An ASSERT in SetUp ends the test at once if the window is never exposed, so no test
        // reads a bitmap that was never painted.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(plot.get()));
        // repaint() paints synchronously, so the layout that fills Strips() and the PaintBitmap()
        // picture exist as soon as SetUp returns.
        plot->repaint();
        // Discards any messages collected while the widget was being set up.
        TakeMessages();
    }

    // Colour of a pixel of the plot strip, in strip coordinates.
    QColor PlotPixel(int x, int y) const
    {
        // FDestRect is in control pixels and PaintBitmap() is indexed in control pixels, so adding
        // left and top turns strip coordinates into bitmap coordinates.
        const TIntRect& d = plot->Strips().plot.FDestRect;
        return plot->PaintBitmap().pixelColor(d.left + x, d.top + y);
    }
    // Whether any pixel of strip column x has colour c.
    bool ColumnHas(int x, const QColor& c) const
    {
        // Scans every row of the strip and stops at the first match; an empty strip gives false.
        for (int y = 0; y < plot->Strips().plot.Height(); ++y)
            if (PlotPixel(x, y) == c)
                return true;
        return false;
    }
    int PlotWidth() const { return plot->Strips().plot.Width(); }
    int PlotHeight() const { return plot->Strips().plot.Height(); }

    // A fresh widget for each test, destroyed at teardown, so no bounds or flags carry over from
    // one test to the next.
    std::unique_ptr<TXYPlot> plot;
};

} // namespace

TEST_F(XYPlotWidget, DefaultsOfThePublishedProperties)
{
    // A local control that is never shown or resized, so it reads the constructor's values; the
    // fixture's 600 x 400 widget would already have been laid out.
    TXYPlot p;
    EXPECT_EQ(p.XMin(), 0);
    EXPECT_EQ(p.XMax(), 1);
    EXPECT_EQ(p.YMin(), 0);
    EXPECT_EQ(p.YMax(), 1);
    EXPECT_TRUE(p.XAutoScale() && p.YAutoScale() && p.AutoRedraw() && p.MouseControl);
    EXPECT_EQ(p.XScaleOffset(), 0);
    EXPECT_EQ(p.XAxisFormat(), TAxisFormat::Linear);
    EXPECT_FALSE(p.RelYScale());
    EXPECT_EQ(p.AxisStyle(), TAxisStyle::CenteredBox);
    EXPECT_EQ(p.AxisColor(), clBlack);
    EXPECT_EQ(p.GridColor(), QColor(158, 224, 216));
    EXPECT_TRUE(p.ShowHorzGrid() && p.ShowVertGrid() && p.ShowHorzTicks() && p.ShowVertTicks());
    EXPECT_EQ(p.NumHorzGrid(), 3);
    EXPECT_EQ(p.HorzTickLength(), 6);
    EXPECT_EQ(p.VertTickLength(), 6);
    EXPECT_TRUE(p.ShowXLabel() && p.ShowYLabel() && p.ShowXTitle() && p.ShowYTitle() && p.ShowPlotTitle());
    EXPECT_EQ(p.XLabelFormat(), sffGeneral);
    EXPECT_EQ(p.XLabelPrecision(), 4);
    EXPECT_EQ(p.YLabelDigits(), 4);
    EXPECT_EQ(p.XTitle(), "X Axis");
    EXPECT_EQ(p.YTitle(), "Y Axis");
    EXPECT_EQ(p.PlotTitle(), "XY Plot");
    EXPECT_EQ(p.PointSize(), 2);
    EXPECT_TRUE(p.ShowPeakLabels());
    EXPECT_EQ(p.PeakLabelFormat(), sffFixed);
    EXPECT_EQ(p.PeakLabelDigits(), 1);
    EXPECT_TRUE(p.ShowCoordinates());
    EXPECT_EQ(p.XMouseCoordFormat(), sffFixed);
    EXPECT_EQ(p.XMouseCoordPrecision(), 4);
    EXPECT_EQ(p.YMouseCoordDigits(), 0);
    EXPECT_EQ(p.MouseX(), 0);
    EXPECT_EQ(p.width(), 300);
    EXPECT_EQ(p.height(), 250);
    EXPECT_EQ(p.RelYRef(), 1.0);
    // Before any layout the hit rectangle is still the default TIntRect.
    EXPECT_EQ(p.PlotHitRect(), TIntRect{});
}

TEST_F(XYPlotWidget, AccessorsClampOrIgnoreOutOfRangeValues)
{
    // The tick-length limits follow this control's size: 10000 is clamped to the width 300 for
    // horizontal ticks and to the height 250 for vertical ticks.
    TXYPlot p;  // 300 x 250
    struct Case {
        const char* what;
        std::function<void()> set;
        std::function<int()> get;
        int want;
    };
    // The cases share one control and run in order, so a value read back can be the one the case
    // before left; for example "XMouseCoordDigits 7" expects the 3 that was set just before it.
    const std::vector<Case> cases = {
        {"PointSize 0", [&] { p.SetPointSize(0); }, [&] { return p.PointSize(); }, 1},
        {"PointSize 50", [&] { p.SetPointSize(50); }, [&] { return p.PointSize(); }, 10},
        {"PointSize 7", [&] { p.SetPointSize(7); }, [&] { return p.PointSize(); }, 7},
        {"HorzTickLength 10000", [&] { p.SetHorzTickLength(10000); }, [&] { return p.HorzTickLength(); }, 300},
        {"VertTickLength 10000", [&] { p.SetVertTickLength(10000); }, [&] { return p.VertTickLength(); }, 250},
        {"HorzTickLength -5", [&] { p.SetHorzTickLength(-5); }, [&] { return p.HorzTickLength(); }, 0},
        {"NumHorzGrid -2", [&] { p.SetNumHorzGrid(-2); }, [&] { return p.NumHorzGrid(); }, 0},
        {"NumVertGrid 9", [&] { p.SetNumVertGrid(9); }, [&] { return p.NumVertGrid(); }, 9},
        {"XMouseCoordDigits 3", [&] { p.SetXMouseCoordDigits(3); }, [&] { return p.XMouseCoordDigits(); }, 3},
        {"XMouseCoordDigits 7", [&] { p.SetXMouseCoordDigits(7); }, [&] { return p.XMouseCoordDigits(); }, 3},
        {"YMouseCoordDigits -1", [&] { p.SetYMouseCoordDigits(-1); }, [&] { return p.YMouseCoordDigits(); }, 0},
        {"XScaleOffset 100", [&] { p.SetXScaleOffset(100); }, [&] { return p.XScaleOffset(); }, 100},
        {"XScaleOffset 101", [&] { p.SetXScaleOffset(101); }, [&] { return p.XScaleOffset(); }, 100},
        {"YScaleOffset -1", [&] { p.SetYScaleOffset(-1); }, [&] { return p.YScaleOffset(); }, 0},
        {"PeakLabelDigits 6", [&] { p.SetPeakLabelDigits(6); }, [&] { return p.PeakLabelDigits(); }, 6},
        {"PeakLabelDigits 7", [&] { p.SetPeakLabelDigits(7); }, [&] { return p.PeakLabelDigits(); }, 6},
    };
    for (const Case& c : cases) {
        // Tags every failure with the case's name, because all the cases share a single EXPECT
        // line.
        SCOPED_TRACE(c.what);
        c.set();
        EXPECT_EQ(c.get(), c.want);
    }
}

TEST_F(XYPlotWidget, AddPlotAddsNewestFirstAndReplacesByKey)
{
    const std::vector<TPlotPoint> a = {{1, 2}, {2, 3}};
    const std::vector<TPlotPoint> b = {{5, -1}, {6, -2}, {7, 0}};
    const std::vector<TPlotPoint> labels = {{1, 2}};
    // AddPlot returns false when the key is new and true when it replaced a member with that key,
    // as the later calls with keys 0 and 9 show.
    EXPECT_FALSE(plot->AddPlot(a, labels, 0, clRed, 5));
    EXPECT_FALSE(plot->AddPlot(a, {}, 1, clBlack, 0));
    ASSERT_EQ(plot->PlotList().Count(), 2);
    EXPECT_EQ(plot->PlotList()[0].FKey, 1);  // the newest is the head
    EXPECT_EQ(plot->PlotList()[1].FKey, 0);

    // Replacing keeps colour, style and place; the labels go when none are given.
    EXPECT_TRUE(plot->AddPlot(b, {}, 0, clBlue, 2));
    // The replaced member stays at index 1, behind the newer key 1.
    const TPlotListMember& m = plot->PlotList()[1];
    EXPECT_EQ(m.FKey, 0);
    EXPECT_EQ(m.FColor, clRed);
    EXPECT_EQ(m.FStyle, 5);
    EXPECT_EQ(m.FCount, 3);
    EXPECT_EQ(m.FX, (std::vector<double>{5, 6, 7}));
    EXPECT_TRUE(m.FLabels.empty());
    // b's y values are -1, -2 and 0, so none is positive and FMaxY falls back to 1.0; a's largest
    // y, 3, is kept as is.
    EXPECT_EQ(m.FMaxY, 1.0);  // no positive y
    EXPECT_EQ(plot->PlotList()[0].FMaxY, 3.0);

    // No points: nothing happens.
    const double xmax = plot->XMax();
    // An empty span neither adds key 7 nor changes the count or the bounds.
    EXPECT_FALSE(plot->AddPlot(std::span<const TPlotPoint>(), {}, 7, clRed, 0));
    EXPECT_EQ(plot->PlotList().Count(), 2);
    EXPECT_EQ(plot->XMax(), xmax);

    // Records behind pointers, as the caller's lists hold them.
    std::vector<const TPlotPoint*> ptrs = {&a[0], nullptr, &a[1]};
    // The null entry is skipped: three pointers give FCount 2. Key 9 is new, so the call returns
    // false.
    EXPECT_FALSE(plot->AddPlot(std::span<const TPlotPoint* const>(ptrs), {}, 9, clRed, 0));
    EXPECT_EQ(plot->PlotList()[0].FCount, 2);

    // Larger records: only their leading x and y are read.
    struct TStick : TPlotPoint {
        // The extra field sits after x and y; the check below shows that it never reaches FX or
        // FY.
        double relative = 0;
    };
    std::vector<TStick> sticks(2);
    sticks[0].x = 3;
    sticks[0].y = 0.5;
    sticks[0].relative = 99;
    sticks[1].x = 4;
    sticks[1].y = 0.25;
    // Key 9 was added by the pointer call above, so this replaces it and returns true.
    EXPECT_TRUE(plot->AddPlot(sticks, {}, 9, clRed, 5));
    EXPECT_EQ(plot->PlotList()[0].FX, (std::vector<double>{3, 4}));
    EXPECT_EQ(plot->PlotList()[0].FY, (std::vector<double>{0.5, 0.25}));
}

TEST_F(XYPlotWidget, AddPlotAutoScalesBothAxes)
{
    // With these offsets and a data range of 10 on both axes, the margins come out as 1 on each
    // side of x and 0.5 above y.
    plot->SetXScaleOffset(100);
    plot->SetYScaleOffset(50);
    // Data x and y both run over 10 ... 20.
    plot->AddPlot(Line(11, 10, 1, [](double x) { return x; }), {}, 0, clBlack, 0);
    EXPECT_DOUBLE_EQ(plot->XMin(), 10 - static_cast<float>(1.0));
    EXPECT_DOUBLE_EQ(plot->XMax(), 20 + static_cast<float>(1.0));
    EXPECT_DOUBLE_EQ(plot->YMin(), 10);  // no margin below
    EXPECT_DOUBLE_EQ(plot->YMax(), 20 + static_cast<float>(0.5));
    // RelYRef follows the largest y of the data, 20.
    EXPECT_DOUBLE_EQ(plot->RelYRef(), 20);

    // Auto-scaling off: the bounds stay.
    plot->SetXAutoScale(false);
    // Data at x 100 ... 102 would widen the range, but with x auto-scaling off XMax stays 21.
    plot->AddPlot(Line(3, 100, 1, [](double) { return 1; }), {}, 1, clBlack, 0);
    EXPECT_DOUBLE_EQ(plot->XMax(), 21);
}

TEST_F(XYPlotWidget, ClearPlotsKeepsBoundsAndPictureUntilTheNextPaint)
{
    plot->AddPlot(Line(50, 0, 1, [](double x) { return x; }), {}, 0, clRed, 0);
    // A full copy of the picture, so the comparisons below check every pixel.
    const QImage before = plot->PaintBitmap();
    const double xmax = plot->XMax();
    plot->ClearPlots();
    EXPECT_EQ(plot->PlotList().Count(), 0);
    // ClearPlots neither rescales nor repaints: the bounds and the bitmap only change at the next
    // paint.
    EXPECT_EQ(plot->XMax(), xmax);
    EXPECT_EQ(plot->PaintBitmap(), before);
    plot->repaint();
    EXPECT_NE(plot->PaintBitmap(), before);
    // After the repaint no column of the strip holds the cleared red curve.
    for (int x = 0; x < PlotWidth(); ++x)
        EXPECT_FALSE(ColumnHas(x, clRed)) << x;
}

TEST_F(XYPlotWidget, EqualAndNonFiniteBoundsAreRefused)
{
    plot->SetXAutoScale(false);
    plot->SetXMin(5);
    // Setting both bounds to 5 ends as 5 ... 6, so the two bounds are never left equal.
    plot->SetXMax(5);
    EXPECT_EQ(plot->XMin(), 5);
    EXPECT_EQ(plot->XMax(), 6);
    // NaN and infinity are refused, and the bounds stay 5 ... 6.
    plot->SetXMax(std::nan(""));
    plot->SetXMin(INFINITY);
    EXPECT_EQ(plot->XMin(), 5);
    EXPECT_EQ(plot->XMax(), 6);
}

TEST_F(XYPlotWidget, SwitchingToLogReplacesNonPositiveBounds)
{
    struct Case {
        double xmin, xmax, wantMin, wantMax;
    };
    // Worked cases: when both bounds are non-positive they become 1 ... 10; when only the minimum
    // is, it becomes max / 10, so 0 ... 200 gives 20 ... 200; positive bounds stay as they are.
    for (const Case& c : std::vector<Case>{{-10, -5, 1, 10}, {0, 200, 20, 200}, {2, 50, 2, 50}}) {
        TXYPlot p;
        p.SetXAutoScale(false);
        p.SetXAxisFormat(TAxisFormat::Linear);
        // XMax is set before XMin in each case.
        p.SetXMax(c.xmax);
        p.SetXMin(c.xmin);
        p.SetXAxisFormat(TAxisFormat::Log);
        EXPECT_DOUBLE_EQ(p.XMin(), c.wantMin);
        EXPECT_DOUBLE_EQ(p.XMax(), c.wantMax);
    }
    // With auto-scaling the data range comes first and a minimum of 0 becomes max/100.
    TXYPlot p;
    // Five points at x = 0, 25, 50, 75, 100 with the default offset 0 auto-scale x to exactly 0
    // ... 100, so the log minimum becomes 100 / 100 = 1.
    p.AddPlot(Line(5, 0, 25, [](double) { return 1; }), {}, 0, clBlack, 0);
    p.SetXAxisFormat(TAxisFormat::Log);
    EXPECT_DOUBLE_EQ(p.XMin(), 1);
    EXPECT_DOUBLE_EQ(p.XMax(), 100);
}

TEST_F(XYPlotWidget, RelativeScaleKeepsTheYAxisLinear)
{
    // Data y runs 0 ... 4, so auto-scaling leaves a YMin of 0, which a log axis could not keep.
    plot->AddPlot(Line(5, 1, 1, [](double x) { return x - 1; }), {}, 0, clBlack, 0);
    plot->SetRelYScale(true);
    const double ymin = plot->YMin();
    plot->SetYAxisFormat(TAxisFormat::Log);
    // While the relative y scale is on, the y axis stays linear.
    EXPECT_EQ(plot->YAxisFormat(), TAxisFormat::Linear);
    // A refused switch does not move the bounds the way a log axis would.
    EXPECT_EQ(plot->YMin(), ymin);
    EXPECT_EQ(plot->YMin(), 0);
}

TEST_F(XYPlotWidget, LayoutOfTheDefaultControl)
{
    TXYPlot p;
    p.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    // 300 x 250 is the default size; resizing after showing makes the checked layout come from
    // this size.
    p.resize(300, 250);
    p.repaint();
    const QFontMetrics label = PlotFontMetrics(p.AxisLabelFont());
    const int titleH = PlotFontMetrics(p.AxisTitleFont()).height();
    int widest = 0;
    // The y-label strip is wide enough for the widest label this loop finds over pi times 10^-100
    // ... 10^100, formatted as the default y labels are.
    for (int i = -100; i <= 100; ++i)
        widest = std::max(widest, label.horizontalAdvance(FormatPlotFloat(3.141592653589793 * std::pow(10.0, i), sffGeneral, 4, 4)));
    // plotLeft is the y-title strip (two title heights), then the widest label, then 4 pixels.
    const int plotLeft = 2 * titleH + widest + 4;
    const int plotTop = 2 * PlotFontMetrics(p.PlotTitleFont()).height();
    // The bottom is the height less 1.2 label lines, truncated to int, less the x-title strip of
    // two title heights; 290 is the width less a 10-pixel right margin.
    const int plotBottom = static_cast<int>(250 - 1.2 * label.height()) - 2 * titleH;
    EXPECT_EQ(p.Strips().plot.FDestRect, (TIntRect{plotLeft, plotTop, 290, plotBottom}));
    EXPECT_EQ(p.Strips().yLabel.FDestRect, (TIntRect{2 * titleH, plotTop, plotLeft, 250}));
    EXPECT_EQ(p.Strips().xTitle.FDestRect, (TIntRect{plotLeft, 250 - 2 * titleH, 290, 250}));
    EXPECT_EQ(p.PlotHitRect(), (TIntRect{plotLeft, plotTop, 290, plotBottom}));
    // The x-label hit area lies between the bottom of the plot and the top of the x-title strip.
    EXPECT_EQ(p.XLabelHitRect(), (TIntRect{plotLeft, plotBottom, 290, 250 - 2 * titleH}));
}

TEST_F(XYPlotWidget, TooSmallControlSwitchesStripsOffForGood)
{
    // At 30 pixels high there is no room for the title or the x strips, so those flags are turned
    // off; the y label needs width, not height, so it stays on.
    plot->resize(300, 30);
    plot->repaint();
    EXPECT_FALSE(plot->ShowPlotTitle());
    EXPECT_FALSE(plot->ShowXLabel());
    EXPECT_FALSE(plot->ShowXTitle());
    EXPECT_TRUE(plot->ShowYLabel());
    plot->resize(40, 400);
    plot->repaint();
    EXPECT_FALSE(plot->ShowYLabel());
    EXPECT_FALSE(plot->ShowYTitle());
    // Growing the control again does not bring back a hidden strip: the flag stays false until it
    // is set again.
    plot->resize(600, 400);
    plot->repaint();
    EXPECT_FALSE(plot->ShowXLabel());
    plot->SetShowXLabel(true);
    EXPECT_TRUE(plot->ShowXLabel());
}

TEST_F(XYPlotWidget, NothingBreaksBeforeTheFirstLayout)
{
    // Never shown, so Strips() has no layout yet, and mouse calls and pixel mapping must cope with
    // empty strips.
    TXYPlot p;  // never shown: no strips yet
    EXPECT_FALSE(p.AddPlot(Line(100, 0, 1, [](double x) { return x; }), {}, 0, clRed, 5));
    // Without a plot strip there is no pixel range, and DataToPixelX gives 0.
    EXPECT_EQ(p.DataToPixelX(50), 0);
    // The mouse handlers are called directly, not through Qt events.
    p.MouseDown(TXYPlot::TMouseButton::mbLeft, TXYPlot::ssLeft, 10, 10);
    p.MouseMove(TXYPlot::ssLeft, 30, 40);
    p.MouseUp(TXYPlot::TMouseButton::mbLeft, 0, 30, 40);
    EXPECT_TRUE(std::isfinite(p.MouseX()));
    EXPECT_TRUE(std::isfinite(p.MouseY()));
    EXPECT_EQ(p.XMin(), 0);
    // The bounds are the ones auto-scaled from the data 0 ... 99; the mouse calls with no layout
    // left them alone.
    EXPECT_EQ(p.XMax(), 99);
}

TEST_F(XYPlotWidget, SticksStandOnZeroAndPullYMinDown)
{
    // Style 5 draws sticks; the data y runs 0.2 ... 1.1.
    plot->AddPlot(Line(10, 1, 1, [](double x) { return x / 10 + 0.1; }), {}, 0, clRed, 5);
    EXPECT_EQ(plot->YMin(), 0);  // auto-scaled to 0.2, lowered by the drawing
    const int H = PlotHeight();
    const int px = static_cast<int>(plot->DataToPixelX(5));
    // The bottom row of the strip is red under x = 5, because the stick reaches down to y = 0.
    EXPECT_EQ(PlotPixel(px, H - 1), clRed);
    // Grid, tick marks and labels of that drawing use the lowered range.
    EXPECT_EQ(plot->YTicks(), NiceTicks(0, plot->YMax()));
}

TEST_F(XYPlotWidget, SticksAndMarkersOutsideTheViewAreNotDrawnAtTheEdge)
{
    plot->SetXAutoScale(false);
    plot->SetAxisStyle(TAxisStyle::None);
    plot->SetShowVertGrid(false);
    // With the view at 4.5 ... 8.5, the data x = 1 ... 10 runs off both sides.
    plot->SetXMin(4.5);
    plot->SetXMax(8.5);
    plot->AddPlot(Line(10, 1, 1, [](double) { return 0.5; }), {}, 0, clRed, 5);
    EXPECT_FALSE(ColumnHas(0, clRed));
    EXPECT_TRUE(ColumnHas(static_cast<int>(plot->DataToPixelX(5)), clRed));
    // The drawn points are the four in view, 5 ... 8, plus one neighbour on each side.
    EXPECT_EQ(plot->PlotList()[0].FDrawnPoints.size(), 6u);  // 4 ... 9

    plot->ClearPlots();
    // Style 1 markers: none may be clamped into the edge columns 0, 1 or W - 1.
    plot->AddPlot(Line(10, 1, 1, [](double) { return 0.5; }), {}, 1, clBlue, 1);
    const int W = PlotWidth();
    for (int x : {0, 1, W - 1})
        EXPECT_FALSE(ColumnHas(x, clBlue)) << x;
    EXPECT_TRUE(ColumnHas(static_cast<int>(plot->DataToPixelX(6)), clBlue));

    // A line still runs to the edge towards its neighbour outside the view.
    plot->ClearPlots();
    plot->AddPlot(Line(10, 1, 1, [](double x) { return x; }), {}, 2, clBlue, 0);
    // Line style 0 still joins x = 5 to x = 4 outside the view, so the line reaches column 0.
    EXPECT_TRUE(ColumnHas(0, clBlue));
}

TEST_F(XYPlotWidget, OlderDataSetsAreDrawnOverNewerOnes)
{
    plot->SetAxisStyle(TAxisStyle::None);
    // The red set, key 0, is added first, so it is the older one; the blue key 1 becomes the head
    // of the list.
    plot->AddPlot(Line(5, 1, 1, [](double) { return 1; }), {}, 0, clRed, 5);
    plot->AddPlot(Line(5, 1, 1, [](double) { return 1; }), {}, 1, clBlue, 5);
    const int px = static_cast<int>(plot->DataToPixelX(3));
    // At a row three quarters of the way down, where the two identical sticks overlap, the pixel
    // is red: the older set lies on top.
    EXPECT_EQ(PlotPixel(px, PlotHeight() * 3 / 4), clRed);
}

TEST_F(XYPlotWidget, ThinningOfALargeProfile)
{
    const int n = 200000;
    plot->AddPlot(Line(n, 0, 0.01, [](double x) { return std::sin(x); }), {}, 0, clBlack, 0);
    const int W = PlotWidth();
    // b is half the samples per strip pixel, and the drawn count is (n - b) / b + 1; for example a
    // strip 500 wide would give b = 200 and 199800 / 200 + 1 = 1000 drawn points.
    const int b = (n / W) / 2;
    EXPECT_EQ(plot->PlotList()[0].FDrawnPoints.size(), static_cast<size_t>((n - b) / b + 1));
    // Zoomed in to a few hundred samples every sample is drawn.
    plot->SetXAutoScale(false);
    plot->SetXMin(100);
    plot->SetXMax(102);
    // At a spacing of 0.01, 100.00 ... 102.00 holds 201 samples.
    EXPECT_EQ(plot->PlotList()[0].FDrawnPoints.size(), 203u);  // 201 in view and one on each side
}

TEST_F(XYPlotWidget, GridFollowsTheTicksOfTheSameDrawing)
{
    plot->SetShowYLabel(false);
    plot->SetAxisStyle(TAxisStyle::None);
    plot->SetShowVertGrid(false);
    // The bounds are set twice; the test then needs the ticks from 0 ... 0.5.
    plot->SetBounds(0, 1, 0, 1);
    plot->SetBounds(0, 1, 0, 0.5);
    ASSERT_EQ(plot->YTicks(), NiceTicks(0, 0.5));
    for (double v : plot->YTicks()) {
        const int y = static_cast<int>(plot->DataToPixelY(v));
        // Each tick's grid line crosses the middle of the strip at the tick's own pixel row.
        EXPECT_EQ(PlotPixel(PlotWidth() / 2, y), plot->GridColor()) << v;
        // With no axis line (style None), column 2 lies inside the default tick length of 6, so it
        // shows the tick mark.
        EXPECT_EQ(PlotPixel(2, y), plot->AxisColor()) << v;  // the tick mark
    }
}

TEST_F(XYPlotWidget, LogGridAndLabels)
{
    plot->SetXAutoScale(false);
    plot->SetShowHorzGrid(false);
    plot->SetAxisStyle(TAxisStyle::None);
    plot->SetXAxisFormat(TAxisFormat::Log);
    plot->SetBounds(1, 1000, 0, 1);
    for (double v : {3.25, 10.0, 32.5, 100.0, 775.0}) {
        const int x = static_cast<int>(plot->DataToPixelX(v));
        EXPECT_EQ(PlotPixel(x, PlotHeight() / 3), plot->GridColor()) << v;
    }
    // A log x axis uses no linear tick list.
    EXPECT_TRUE(plot->XTicks().empty());
    // An absurd subdivision count still draws promptly.
    plot->SetNumVertGrid(1'000'000'000);
    // The huge count is stored unclamped; the test relies on the paint still finishing.
    EXPECT_EQ(plot->NumVertGrid(), 1'000'000'000);
}

TEST_F(XYPlotWidget, LogAxisWithNonPositiveData)
{
    // Data x and y both run -5 ... 14, so both log switches must handle zero and negative values.
    plot->AddPlot(Line(20, -5, 1, [](double x) { return x; }), {}, 0, clRed, 0);
    plot->SetYAxisFormat(TAxisFormat::Log);
    plot->SetXAxisFormat(TAxisFormat::Log);
    EXPECT_GT(plot->YMin(), 0);
    EXPECT_GT(plot->XMin(), 0);
    plot->repaint();
    // Every drawn point, including those at or below zero, must map to a finite pixel on the log
    // axes.
    for (const TPlotPoint& pt : plot->PlotList()[0].FDrawnPoints)
        EXPECT_TRUE(std::isfinite(plot->DataToPixelX(pt.x)) && std::isfinite(plot->DataToPixelY(pt.y)));
}

TEST_F(XYPlotWidget, PeakLabelsOfTheHighestPeaksFirst)
{
    plot->SetAxisStyle(TAxisStyle::None);
    plot->SetShowHorzGrid(false);
    plot->SetShowVertGrid(false);
    TPlotFont f = plot->PeakLabelFont();
    f.Color = clBlue;
    plot->SetPeakLabelFont(f);
    plot->SetXAutoScale(false);
    plot->SetYAutoScale(false);
    plot->SetBounds(0, 100, 0, 10);
    // Strip pixels per x unit, used to place the second label 3 pixels from the first.
    const double pxPerUnit = PlotWidth() / 100.0;
    // Two peaks a few pixels apart: only the higher one is labelled. A label
    // at the left edge is left out.
    const std::vector<TPlotPoint> labels = {{50, 4.95}, {50 + 3 / pxPerUnit, 5}, {0, 5}};
    // The flat data at y = 0 stays clear of the labels; only the labels are tested.
    plot->AddPlot(Line(3, 10, 1, [](double) { return 0; }), labels, 0, clRed, 0);
    // FLabels is sorted by y, highest first, so the head has y = 5.
    EXPECT_EQ(plot->PlotList()[0].FLabels[0].y, 5);  // sorted, highest first
    const int x1 = static_cast<int>(plot->DataToPixelX(50));
    const int x2 = static_cast<int>(plot->DataToPixelX(labels[1].x));
    // The label's tick line starts 5 pixels above the peak's pixel row.
    const int tickY = static_cast<int>(plot->DataToPixelY(5)) - 5;
    EXPECT_EQ(PlotPixel(x2, tickY + 1), clBlue);  // the tick line under the label
    // The lower peak 3 pixels away gets no label, because the higher one took that place.
    EXPECT_NE(PlotPixel(x1, static_cast<int>(plot->DataToPixelY(4.95)) - 4), clBlue);
    // The label at x = 0 would sit on the left edge, so nothing blue is drawn in column 0.
    EXPECT_FALSE(ColumnHas(0, clBlue));
}

TEST_F(XYPlotWidget, AutoRedrawOffOnlyStoresUntilThePaint)
{
    plot->SetAutoRedraw(false);
    const QImage before = plot->PaintBitmap();
    plot->SetGridColor(clRed);
    plot->SetPlotTitle(QStringLiteral("Other"));
    // With AutoRedraw off the setters only store their values: the bitmap is unchanged until the
    // next paint.
    EXPECT_EQ(plot->PaintBitmap(), before);
    plot->repaint();
    EXPECT_NE(plot->PaintBitmap(), before);
    // After the repaint the red grid shows in the column of x = 0.5.
    EXPECT_TRUE(ColumnHas(static_cast<int>(plot->DataToPixelX(0.5)), clRed));
}

TEST(XYPlotLayout, StripsFollowTheRoomThereIs)
{
    // ComputePlotLayout works on a request alone, so no widget is needed here.
    TPlotLayoutRequest rq;
    rq.width = 400;
    rq.height = 300;
    rq.xTitle = QStringLiteral("m/z");
    rq.yTitle = QStringLiteral("Intensity");
    rq.plotTitle = QStringLiteral("Title");
    const int labelH = PlotFontMetrics(rq.axisLabelFont).height();
    const int titleH = PlotFontMetrics(rq.axisTitleFont).height();
    const TPlotLayoutResult r = ComputePlotLayout(rq);
    const TIntRect plot = r.strips.plot.FDestRect;
    // 390 is the width 400 less the 10-pixel right margin.
    EXPECT_EQ(plot.right, 390);
    EXPECT_EQ(plot.top, 2 * PlotFontMetrics(rq.plotTitleFont).height());
    EXPECT_EQ(plot.bottom, static_cast<int>(300 - 1.2 * labelH) - 2 * titleH);
    EXPECT_EQ(r.strips.xLabel.FDestRect, (TIntRect{plot.left, plot.bottom, 390, 300 - 2 * titleH}));
    EXPECT_EQ(r.strips.yTitle.FDestRect, (TIntRect{0, plot.top, 2 * titleH, 300}));
    // The coordinate box ends 15 pixels from the right edge and starts 4 pixels below the top of
    // the plot.
    EXPECT_EQ(r.strips.coord.FDestRect.right, 400 - 15);
    EXPECT_EQ(r.strips.coord.FDestRect.top, plot.top + 4);

    // Too low: the title and the x strips go, and the layout runs again.
    rq.height = 2 * titleH;
    TPlotLayoutResult low = ComputePlotLayout(rq);
    EXPECT_FALSE(low.showPlotTitle || low.showXLabel || low.showXTitle);
    EXPECT_TRUE(low.showYLabel);
    EXPECT_EQ(low.strips.plot.FDestRect.bottom, rq.height);

    // Too narrow: the y strips go; without room for a plot area the strips
    // stay where they were.
    rq.height = 300;
    rq.width = 20;
    // With previous set, a layout that has no room for a plot area returns these strips instead.
    rq.previous = r.strips;
    TPlotLayoutResult narrow = ComputePlotLayout(rq);
    EXPECT_FALSE(narrow.showYLabel || narrow.showYTitle);
    EXPECT_TRUE(narrow.showXLabel);
    EXPECT_EQ(narrow.strips.plot.FDestRect.left, 0);
    // At width 20 the plot spans 0 ... 10, the width less the 10-pixel right margin.
    EXPECT_EQ(narrow.strips.plot.FDestRect.right, 10);

    // At width 5, 5 - 10 leaves no plot area, so the strips from rq.previous come back unchanged.
    rq.width = 5;
    narrow = ComputePlotLayout(rq);
    EXPECT_EQ(narrow.strips.plot.FDestRect, plot);
}
