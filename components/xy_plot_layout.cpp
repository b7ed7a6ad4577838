/*
 * Sizes the strips of the XY plot widget (plot area, axis labels, axis titles, plot title and
 * mouse-coordinate box) from a request that carries the widget size, fonts, flags and label
 * formats. ComputePlotLayout takes each shown strip's font-derived extent off the edges and places
 * the strips with TPaintPage::SetPageBounds. When the plot area would get no room, it retries with
 * whole groups of strips switched off. All measuring goes through PlotFontMetrics, so the layout
 * agrees with the drawing code that measures the same way.
 */
#include "components/xy_plot.h"

#include <algorithm>
#include <cmath>
#include <optional>

// FPageRect is the strip's own space from the origin, and FDestRect is its place in the widget:
// left 40, top 30, right 290, bottom 200 give {0,0,250,170} and {40,30,290,200}.
void TPaintPage::SetPageBounds(int left, int top, int right, int bottom)
{
    // A strip never gets a negative size, whatever the fonts ask for.
    FPageRect = {0, 0, std::max(0, right - left), std::max(0, bottom - top)};
    // Built from the clamped size, so a reversed input gives an empty rectangle at left, top
    // rather than one reaching backwards.
    FDestRect = {left, top, left + FPageRect.right, top + FPageRect.bottom};
}

QFontMetrics PlotFontMetrics(const QFont& font)
{
    // Every strip, the exports and the layout measure at 96 dpi, so the
    // picture is the same on screen, headless and in files.
    static const QImage device = [] {
        // A one-pixel image is enough, as only its resolution matters to the metrics; the static
        // is made once, on the first call.
        QImage img(1, 1, QImage::Format_RGB32);
        img.setDotsPerMeterX(3780);
        img.setDotsPerMeterY(3780);
        return img;
    }();
    return QFontMetrics(font, &device);
}

namespace {
constexpr double kPi = 3.141592653589793;
}

TPlotLayoutResult ComputePlotLayout(const TPlotLayoutRequest& rq)
{
    TPlotLayoutResult res;
    // Starting from the previous strips means a strip this layout does not place keeps its old
    // bounds.
    res.strips = rq.previous;
    res.showXLabel = rq.showXLabel;
    res.showXTitle = rq.showXTitle;
    res.showYLabel = rq.showYLabel;
    res.showYTitle = rq.showYTitle;
    res.showPlotTitle = rq.showPlotTitle;
    const int W = rq.width;
    const int Hc = rq.height;

    // The widest y label any value could get; the same in every pass.
    std::optional<int> yLabelWidth;
    // Measured only once y labels are shown, and then cached across the passes.
    auto widestYLabel = [&] {
        if (!yLabelWidth) {
            const QFontMetrics fm = PlotFontMetrics(rq.axisLabelFont);
            const int prec = std::max(rq.xLabelPrecision, rq.yLabelPrecision);
            const int digits = std::max(rq.xLabelDigits, rq.yLabelDigits);
            int w = 0;
            // One value at each power of ten from 1e-100 to 1e100 covers every exponent length and
            // integer-part length a label could reach.
            for (int i = -100; i <= 100; ++i)
                w = std::max(w, fm.horizontalAdvance(FormatPlotFloat(kPi * std::pow(10.0, i), rq.xLabelFormat, prec, digits)));
            yLabelWidth = w;
        }
        return *yLabelWidth;
    };

    // Passes 2 and 3 run after switching strips off for want of room.
    for (int pass = 0; pass < 3; ++pass) {
        int plotLeft = 0, yTitleWidth = 0, plotTop = 0;
        int plotBottom = Hc, xTitleTop = Hc;
        if (res.showXLabel) {
            const int h = PlotFontMetrics(rq.axisLabelFont).height();
            // For a label font 15 pixels high in a widget 250 pixels high, this gives trunc(250 −
            // 18) = 232.
            plotBottom = static_cast<int>(std::trunc(plotBottom - 1.2 * h));
        }
        if (res.showXTitle) {
            const int t = 2 * PlotFontMetrics(rq.axisTitleFont).height();
            plotBottom -= t;
            xTitleTop -= t;
        }
        if (res.showYLabel)
            plotLeft += widestYLabel() + 4;
        if (res.showYTitle) {
            const int t = 2 * PlotFontMetrics(rq.axisTitleFont).height();
            plotLeft += t;
            yTitleWidth += t;
        }
        if (res.showPlotTitle)
            plotTop += 2 * PlotFontMetrics(rq.plotTitleFont).height();
        if (rq.showCoordinates) {
            const QFontMetrics fm = PlotFontMetrics(rq.mouseCoordFont);
            int w = 0;
            // The box must fit the longer of its two "title = value" lines over the same range of
            // magnitudes; the longer line is picked by character count before it is measured.
            for (int i = -100; i <= 100; ++i) {
                const double v = kPi * std::pow(10.0, i);
                const QString ys = rq.yTitle + QStringLiteral(" = ") +
                                   FormatPlotFloat(v, rq.yLabelFormat, rq.yLabelPrecision, rq.yLabelDigits);
                const QString xs = rq.xTitle + QStringLiteral(" = ") +
                                   FormatPlotFloat(v, rq.xLabelFormat, rq.xLabelPrecision, rq.xLabelDigits);
                w = std::max(w, fm.horizontalAdvance(ys.size() > xs.size() ? ys : xs));
            }
            const int h = fm.height();
            // Pinned 15 pixels in from the right edge and 4 below the plot title, tall enough for
            // two text lines plus padding.
            res.strips.coord.SetPageBounds(W - w - 15, plotTop + 4, W - 15, plotTop + 2 * h + 12);
        }
        // The right 10 pixels stay free as a margin. When the plot area would be empty, nothing
        // here is placed, and the plot, label and title strips keep the bounds copied from the
        // request.
        if (plotTop < plotBottom && plotLeft < W - 10) {
            res.strips.plot.SetPageBounds(plotLeft, plotTop, W - 10, plotBottom);
            res.strips.xLabel.SetPageBounds(plotLeft, plotBottom, W - 10, xTitleTop);
            res.strips.xTitle.SetPageBounds(plotLeft, xTitleTop, W - 10, Hc);
            res.strips.yLabel.SetPageBounds(yTitleWidth, plotTop, plotLeft, Hc);
            res.strips.yTitle.SetPageBounds(0, plotTop, yTitleWidth, Hc);
            res.strips.plotTitle.SetPageBounds(0, 0, W - 10, plotTop);
        }
        // Too little height drops the plot title and both x strips together, and too little width
        // drops both y strips. Either way the pass repeats with the new flags, so at most three
        // passes run.
        if (plotBottom < plotTop && (res.showPlotTitle || res.showXLabel || res.showXTitle)) {
            res.showPlotTitle = res.showXLabel = res.showXTitle = false;
            continue;
        }
        if (W < plotLeft && (res.showYLabel || res.showYTitle)) {
            res.showYLabel = res.showYTitle = false;
            continue;
        }
        break;
    }
    return res;
}
