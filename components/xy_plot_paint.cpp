/*
 * Draws the XY plot strip by strip from a TRenderContext, a snapshot of bounds, log bounds,
 * strips, show flags, size and background. LiveContext takes these from the widget; ExportContext
 * lays the strips out afresh for a given size on a white background. PaintPlotArea thins each data
 * set, fixes the tick values and draws the grid, tick marks, axes, data and peak labels, and the
 * label painters reuse the same ticks and maps. Live drawing paints into FPaintBitmap, which
 * paintEvent copies to the screen before adding the coordinate box, zoom box and measuring line. A
 * stale flag or a size change makes Paint lay out and rebuild the bitmap first.
 */
#include "components/xy_plot.h"
#include "components/xy_plot_private.h"

#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace xyplot;

// ---------------------------------------------------------------------------
// Contexts and mapping

TPlotLayoutRequest TXYPlot::LayoutRequest(int width, int height, const TPlotStrips& previous) const
{
    TPlotLayoutRequest rq;
    rq.width = width;
    rq.height = height;
    rq.showXLabel = FShowXLabel;
    rq.showXTitle = FShowXTitle;
    rq.showYLabel = FShowYLabel;
    rq.showYTitle = FShowYTitle;
    rq.showPlotTitle = FShowPlotTitle;
    rq.showCoordinates = FShowCoordinates;
    rq.axisLabelFont = FAxisLabelFont;
    rq.axisTitleFont = FAxisTitleFont;
    rq.plotTitleFont = FPlotTitleFont;
    rq.mouseCoordFont = FMouseCoordFont;
    rq.xTitle = FXTitle;
    rq.yTitle = FYTitle;
    rq.plotTitle = FPlotTitle;
    rq.xMin = FXMin;
    rq.xLabelFormat = FXLabelFormat;
    rq.yLabelFormat = FYLabelFormat;
    rq.xLabelPrecision = FXLabelPrecision;
    rq.yLabelPrecision = FYLabelPrecision;
    rq.xLabelDigits = FXLabelDigits;
    rq.yLabelDigits = FYLabelDigits;
    // The previous strips let the layout keep the old bounds of strips it cannot place.
    rq.previous = previous;
    return rq;
}

TXYPlot::TRenderContext TXYPlot::LiveContext() const
{
    TRenderContext c;
    c.strips = FStrips;
    c.showXLabel = FShowXLabel;
    c.showYLabel = FShowYLabel;
    c.showXTitle = FShowXTitle;
    c.showYTitle = FShowYTitle;
    c.showPlotTitle = FShowPlotTitle;
    c.color = FColor;
    c.xMin = FXMin;
    c.xMax = FXMax;
    c.yMin = FYMin;
    c.yMax = FYMax;
    c.logXMin = FLogXMin;
    c.logXMax = FLogXMax;
    c.logYMin = FLogYMin;
    c.logYMax = FLogYMax;
    c.width = width();
    c.height = height();
    c.live = true;
    return c;
}

TXYPlot::TRenderContext TXYPlot::ExportContext(int width, int height) const
{
    TRenderContext c = LiveContext();
    // With empty previous strips, an export never inherits the widget's strip bounds, and its
    // layout's show flags stay in the context rather than the widget.
    const TPlotLayoutResult layout = ComputePlotLayout(LayoutRequest(width, height, TPlotStrips{}));
    c.strips = layout.strips;
    c.showXLabel = layout.showXLabel;
    c.showYLabel = layout.showYLabel;
    c.showXTitle = layout.showXTitle;
    c.showYTitle = layout.showYTitle;
    c.showPlotTitle = layout.showPlotTitle;
    // Exports always get a white background, whatever the widget's colour.
    c.color = clWhite;
    c.width = width;
    c.height = height;
    c.live = false;
    return c;
}

TAxisMap TXYPlot::XMap(const TRenderContext& c) const
{
    TAxisMap m;
    m.log = FXAxisFormat == TAxisFormat::Log;
    m.min = c.xMin;
    m.max = c.xMax;
    m.logMin = c.logXMin;
    m.logMax = c.logXMax;
    // Non-positive values sit one decade below the lower bound.
    m.logFloor = c.xMin > 0 ? std::log10(c.xMin / 10) : c.logXMin - 1;
    // The x map spans the plot strip's width; the y map below spans its height.
    m.pixels = c.strips.plot.Width();
    return m;
}

TAxisMap TXYPlot::YMap(const TRenderContext& c, bool percent) const
{
    TAxisMap m;
    m.log = FYAxisFormat == TAxisFormat::Log;
    // Only a linear relative scale maps in percent of FRelYRef: with FRelYRef at 40, bounds of 0
    // to 50 become 0 to 125.
    if (!m.log && percent && FRelYScale) {
        m.min = c.yMin / FRelYRef * 100;
        m.max = c.yMax / FRelYRef * 100;
    } else {
        m.min = c.yMin;
        m.max = c.yMax;
    }
    m.logMin = c.logYMin;
    m.logMax = c.logYMax;
    m.logFloor = c.yMin > 0 ? std::log10(c.yMin / 10) : c.logYMin - 1;
    m.pixels = c.strips.plot.Height();
    return m;
}

double TXYPlot::DataToPixelX(double x) const { return xyplot::DataToPixelX(XMap(LiveContext()), x); }

double TXYPlot::DataToPixelY(double y) const { return xyplot::DataToPixelY(YMap(LiveContext(), true), y); }

namespace {
// Grid and tick-mark values: the linear ticks, or decades and their subdivisions.
std::vector<double> GridValues(bool log, double logMin, double logMax, int count, const std::vector<double>& ticks)
{
    // A log axis uses the grid count; a linear axis reuses the ticks chosen for its labels.
    return log ? LogGridValues(logMin, logMax, count) : ticks;
}

// Only the extent along its axis decides whether a label is drawn: across
// the axis the strip was sized for the label font.
constexpr int kUnbounded = std::numeric_limits<int>::max();
} // namespace

TStringFloatFormat TXYPlot::YLabelFormatOf() const
{
    // A linear relative scale shows percentages, so its labels use the general format whatever
    // FYLabelFormat holds.
    return FRelYScale && FYAxisFormat == TAxisFormat::Linear ? sffGeneral : FYLabelFormat;
}

TIntRect TXYPlot::XLabelRect(const TRenderContext& c, const QFontMetrics& fm, double v, QString* text) const
{
    const QString t = FormatPlotFloat(v, FXLabelFormat, FXLabelPrecision, FXLabelDigits);
    const int w = fm.horizontalAdvance(t);
    // Centred on the value's pixel, so a 30-pixel text for a value at pixel 120 starts at 105; the
    // top is one pixel below the strip's top.
    const int left = ToPixel(xyplot::DataToPixelX(XMap(c), v) - w / 2.0);
    if (text)
        *text = t;
    return {left, 1, left + w, 1 + fm.height()};
}

TIntRect TXYPlot::YLabelRect(const TRenderContext& c, const QFontMetrics& fm, double v, QString* text) const
{
    const QString t = FormatPlotFloat(v, YLabelFormatOf(), FYLabelPrecision, FYLabelDigits);
    const int w = fm.horizontalAdvance(t);
    const int th = fm.height();
    // Right-aligned 2 pixels from the strip's right edge and centred on the value's row; th / 2 is
    // integer division.
    const int x = c.strips.yLabel.Width() - w - 2;
    const int y = ToPixel(xyplot::DataToPixelY(YMap(c, true), v) - th / 2);
    if (text)
        *text = t;
    return {x, y, x + w, y + th};
}

std::vector<double> TXYPlot::LinearTicks(const TRenderContext& c, bool xAxis) const
{
    // A log axis returns no ticks; its grid and labels come from the decade helpers.
    if (xAxis) {
        if (FXAxisFormat != TAxisFormat::Linear)
            return {};
        if (!c.showXLabel)
            return NiceTicks(c.xMin, c.xMax);
        // The labels decide the step: a coarser one where they would crowd.
        const QFontMetrics fm = PlotFontMetrics(FAxisLabelFont);
        // With x labels shown, ReadableTicks gets the strip width, the width of a space (at least
        // 2) and the measured width of each label text.
        return ReadableTicks(c.xMin, c.xMax, XMap(c).pixels, std::max(2, fm.horizontalAdvance(QLatin1Char(' '))),
                             [&](double v) {
                                 return fm.horizontalAdvance(
                                     FormatPlotFloat(v, FXLabelFormat, FXLabelPrecision, FXLabelDigits));
                             });
    }
    if (FYAxisFormat != TAxisFormat::Linear)
        return {};
    // The y ticks are chosen in the mapped units, which are percent on the relative scale.
    const TAxisMap ym = YMap(c, true);
    if (!c.showYLabel)
        return NiceTicks(ym.min, ym.max);
    const int height = PlotFontMetrics(FAxisLabelFont).height();
    // Every y label is one line of the label font, so the font height alone is each label's
    // extent.
    return ReadableTicks(ym.min, ym.max, ym.pixels, 2, [height](double) { return height; });
}

// ---------------------------------------------------------------------------
// Plot strip

void TXYPlot::PaintPlotArea(QPainter& p, TRenderContext& c, std::vector<std::vector<TPlotPoint>>* drawnOut)
{
    // Clears the 10-pixel margin that the layout leaves right of the plot strip.
    p.fillRect(QRect(c.width - 10, 0, 10, c.height), c.color);
    const TPaintPage& page = c.strips.plot;
    const int W = page.Width();
    const int H = page.Height();

    // The points each data set draws, after thinning.
    std::vector<std::vector<TPlotPoint>> drawn(static_cast<size_t>(FPlotList.Count()));
    const TAxisMap xm = XMap(c);
    // Each visible set is cut to the samples inside the x range and thinned against the strip's
    // pixel width.
    for (int i = 0; i < FPlotList.Count(); ++i) {
        const TPlotListMember& m = FPlotList[i];
        if (!m.FVisible || m.FCount <= 0)
            continue;
        const auto [first, end] = VisibleRange(m.FX.data(), m.FCount, c.xMin, c.xMax, m.FSortedX);
        ThinSamples(m.FX.data(), m.FY.data(), first, end, W, drawn[static_cast<size_t>(i)]);
    }

    // Sticks stand on y = 0: a stick in view pulls the lower y bound to 0.
    // Deciding this before anything is drawn gives every data set, the grid,
    // the tick marks and the labels of this drawing the same range.
    if (FYAxisFormat == TAxisFormat::Linear) {
        bool stickInView = false;
        for (int i = 0; i < FPlotList.Count() && !stickInView; ++i) {
            const TPlotListMember& m = FPlotList[i];
            // Style 5 is the stick style drawn by PaintMember.
            if (!m.FVisible || m.FStyle != 5)
                continue;
            for (const TPlotPoint& pt : drawn[static_cast<size_t>(i)]) {
                const double r = RawPixelX(xm, pt.x);
                // A stick counts as in view when its raw position is not left of the strip and its
                // pixel lies left of W.
                if (r >= 0 && ToPixel(r) < W) {
                    stickInView = true;
                    break;
                }
            }
        }
        if (stickInView) {
            // The context is changed, not the widget: RedrawPlotArea copies yMin and yMax back,
            // while an export keeps them to itself.
            c.yMin = 0;
            // Widened again in case both bounds are now 0.
            xyplot::WidenEqualBounds(c.yMin, c.yMax, false);
        }
    }

    // One set of tick values for grid, tick marks and labels.
    c.xTicks = LinearTicks(c, true);
    c.yTicks = LinearTicks(c, false);

    {
        TStripPainter sp(p, page);
        p.fillRect(QRect(0, 0, W, H), c.color);
        // An empty strip gets only its background.
        if (W > 0 && H > 0) {
            PaintGrid(p, c);
            PaintTicks(p, c);
            PaintAxes(p, c);
            for (int i = 0; i < FPlotList.Count(); ++i) {
                TPlotListMember& m = FPlotList[i];
                if (!m.FVisible)
                    continue;
                // Sets are drawn in list order, each followed by its peak labels, so later sets
                // lie over earlier ones.
                PaintMember(p, c, m, drawn[static_cast<size_t>(i)]);
                PaintPeakLabels(p, c, m);
            }
        }
    }
    // The thinned points go to the caller only on request; RedrawPlotArea stores them per set.
    if (drawnOut)
        *drawnOut = std::move(drawn);
}

void TXYPlot::PaintGrid(QPainter& p, const TRenderContext& c) const
{
    const TAxisMap xm = XMap(c);
    const TAxisMap ym = YMap(c, true);
    const int W = xm.pixels, H = ym.pixels;
    std::vector<QLine> lines;
    if (FShowHorzGrid)
        for (double v : GridValues(ym.log, c.logYMin, c.logYMax, FNumHorzGrid, c.yTicks)) {
            const int y = ToPixel(xyplot::DataToPixelY(ym, v));
            // Rows 0 to H inclusive are drawn; values that map outside the strip get no line.
            if (y >= 0 && y <= H)
                AddSegment(lines, 0, y, W, y);
        }
    if (FShowVertGrid)
        for (double v : GridValues(xm.log, c.logXMin, c.logXMax, FNumVertGrid, c.xTicks)) {
            const int x = ToPixel(xyplot::DataToPixelX(xm, v));
            if (x >= 0 && x <= W)
                AddSegment(lines, x, 0, x, H);
        }
    p.setPen(QPen(FGridColor, 1));
    p.drawLines(lines.data(), static_cast<int>(lines.size()));
}

void TXYPlot::PaintTicks(QPainter& p, const TRenderContext& c) const
{
    const TAxisMap xm = XMap(c);
    const TAxisMap ym = YMap(c, true);
    const int W = xm.pixels, H = ym.pixels;
    std::vector<QLine> lines;
    // Horizontal tick marks start at the left edge and vertical ones rise from the bottom edge,
    // both cut to the strip's size.
    if (FShowHorzTicks)
        for (double v : GridValues(ym.log, c.logYMin, c.logYMax, FNumHorzGrid, c.yTicks)) {
            const int y = ToPixel(xyplot::DataToPixelY(ym, v));
            if (y >= 0 && y <= H)
                AddSegment(lines, 0, y, std::min(FHorzTickLength, W), y);
        }
    if (FShowVertTicks)
        for (double v : GridValues(xm.log, c.logXMin, c.logXMax, FNumVertGrid, c.xTicks)) {
            const int x = ToPixel(xyplot::DataToPixelX(xm, v));
            if (x >= 0 && x <= W)
                AddSegment(lines, x, H, x, H - std::min(FVertTickLength, H));
        }
    p.setPen(QPen(FAxisColor, 1));
    p.drawLines(lines.data(), static_cast<int>(lines.size()));
}

void TXYPlot::PaintAxes(QPainter& p, const TRenderContext& c) const
{
    const TAxisMap xm = XMap(c);
    const TAxisMap ym = YMap(c, true);
    const int W = xm.pixels, H = ym.pixels;
    if (W <= 0 || H <= 0)
        return;
    p.setPen(QPen(FAxisColor, 1));
    p.setBrush(Qt::NoBrush);
    std::vector<QLine> lines;
    // The box uses W − 1 and H − 1, so its right and bottom sides lie on the strip's last pixel
    // column and row.
    if (FAxisStyle == TAxisStyle::Box || FAxisStyle == TAxisStyle::CenteredBox)
        p.drawRect(QRect(0, 0, W - 1, H - 1));
    if (FAxisStyle == TAxisStyle::Centered || FAxisStyle == TAxisStyle::CenteredBox) {
        // The zero lines are skipped for an empty range and drawn only when zero is in view.
        if (c.yMax != c.yMin) {
            const int y0 = ToPixel(xyplot::DataToPixelY(ym, 0.0));
            if (y0 >= 0 && y0 <= H)
                AddSegment(lines, 0, y0, W, y0);
        }
        if (c.xMax != c.xMin) {
            const int x0 = ToPixel(xyplot::DataToPixelX(xm, 0.0));
            if (x0 >= 0 && x0 <= W)
                AddSegment(lines, x0, 0, x0, H);
        }
    }
    // LB draws only the left and bottom sides.
    if (FAxisStyle == TAxisStyle::LB) {
        AddSegment(lines, 0, 0, 0, H - 1);
        AddSegment(lines, 0, H - 1, W, H - 1);
    }
    p.drawLines(lines.data(), static_cast<int>(lines.size()));
}

void TXYPlot::PaintMember(QPainter& p, const TRenderContext& c, const TPlotListMember& m,
                          const std::vector<TPlotPoint>& points)
{
    const TAxisMap xm = XMap(c);
    const TAxisMap ym = YMap(c, true);
    const int W = xm.pixels, H = ym.pixels;
    // On the relative scale each set is scaled to its own maximum: with FMaxY at 40, a sample at
    // 10 is drawn at 25%.
    const double scale = FRelYScale ? 100.0 / m.FMaxY : 1.0;
    const int style = m.FStyle;
    p.setPen(QPen(m.FColor, 1));

    // Style 0 is a line alone, 1 filled squares, 2 squares filled with the background, 3 a line
    // with filled squares, and 4 a line with background-filled squares.
    if (style >= 0 && style <= 4) {
        const bool line = style == 0 || style == 3 || style == 4;
        const bool squares = style != 0;
        const int ps = FPointSize;
        QPolygon poly;
        std::vector<QRect> rects;
        if (line)
            poly.reserve(static_cast<int>(points.size()));
        for (const TPlotPoint& pt : points) {
            const double yv = pt.y * scale;
            // Clamping to the strip makes a line that runs toward a point outside the strip follow
            // the edge instead of passing it.
            const int px = std::clamp(ToPixel(xyplot::DataToPixelX(xm, pt.x)), 0, W);
            const int py = std::clamp(ToPixel(xyplot::DataToPixelY(ym, yv)), 0, H);
            if (line)
                poly << QPoint(px, py);
            if (squares) {
                // A marker only for a sample that lies in the plot area; the
                // neighbours just outside it only carry the line to the edge.
                const double rx = RawPixelX(xm, pt.x);
                const double ry = RawPixelY(ym, yv);
                if (rx >= 0 && rx <= W && ry >= 0 && ry <= H)
                    rects.emplace_back(px - ps, py - ps, 2 * ps - 1, 2 * ps - 1);
            }
        }
        if (poly.size() > 1)
            p.drawPolyline(poly);
        if (!rects.empty()) {
            p.setBrush((style == 1 || style == 3) ? m.FColor : c.color);
            p.drawRects(rects.data(), static_cast<int>(rects.size()));
        }
    } else if (style == 5) {
        // Ends outside the strip are pulled to just beyond its edge: the same
        // picture, and nothing spills out of an SVG, which keeps no clipping.
        const int y0 = std::clamp(ToPixel(xyplot::DataToPixelY(ym, 0.0)), -1, H);
        // Sticks of one pixel column share their foot, so the longest one
        // upwards and the longest one downwards cover all the others.
        std::vector<int> up(static_cast<size_t>(W), y0), down(static_cast<size_t>(W), y0);
        for (const TPlotPoint& pt : points) {
            // Only sticks in view: one left of the range is not drawn at the edge.
            const double rx = RawPixelX(xm, pt.x);
            // The negated test also skips NaN positions.
            if (!(rx >= 0))
                continue;
            const int px = ToPixel(rx);
            if (px >= W)
                continue;
            const int py = std::clamp(ToPixel(xyplot::DataToPixelY(ym, pt.y * scale)), -1, H);
            // Above the foot the topmost end wins, and below it the lowest: sticks to rows 30 and
            // 50 over a foot at row 100 give one segment from 100 to 30.
            int& end = py < y0 ? up[static_cast<size_t>(px)] : down[static_cast<size_t>(px)];
            end = py < y0 ? std::min(end, py) : std::max(end, py);
        }
        std::vector<QLine> lines;
        for (int px = 0; px < W; ++px) {
            AddSegment(lines, px, y0, px, up[static_cast<size_t>(px)]);
            AddSegment(lines, px, y0, px, down[static_cast<size_t>(px)]);
        }
        p.drawLines(lines.data(), static_cast<int>(lines.size()));
    }
}

void TXYPlot::PaintPeakLabels(QPainter& p, const TRenderContext& c, TPlotListMember& m)
{
    if (m.FLabels.empty() || !FShowPeakLabels)
        return;
    // Sorting changes the set's stored label order, which is why the member is not const;
    // stable_sort keeps equal labels in their input order.
    std::stable_sort(m.FLabels.begin(), m.FLabels.end(),
                     [](const TPlotPoint& a, const TPlotPoint& b) { return CompareLabelPoints(a, b) < 0; });
    const TAxisMap xm = XMap(c);
    const TAxisMap ym = YMap(c, true);
    const double scale = FRelYScale ? 100.0 / m.FMaxY : 1.0;
    const QFontMetrics fm = PlotFontMetrics(FPeakLabelFont);
    const int h = fm.height();
    p.setFont(FPeakLabelFont);
    p.setPen(QPen(FPeakLabelFont.Color, 1));
    std::vector<TIntRect> rects;
    std::vector<QString> texts;
    rects.reserve(m.FLabels.size());
    texts.reserve(m.FLabels.size());
    for (const TPlotPoint& pt : m.FLabels) {
        const double px = xyplot::DataToPixelX(xm, pt.x);
        const double py = xyplot::DataToPixelY(ym, pt.y * scale);
        // Only the digits setting is chosen by the user; the precision is fixed at 15.
        texts.push_back(FormatPlotFloat(pt.x, FPeakLabelFormat, 15, FPeakLabelDigits));
        TIntRect r;
        r.left = ToPixel(px);
        r.right = ToPixel(fm.horizontalAdvance(texts.back()) + px);
        // Each label box puts its left edge on the peak and its bottom 5 pixels above the peak,
        // and is as wide as its text.
        r.top = ToPixel(py - h - 5);
        r.bottom = r.top + h;
        rects.push_back(r);
    }
    // PlacePeakLabels returns the indices of the labels to draw; each one gets its text and a
    // 2-pixel line under its box's left corner.
    for (size_t i : PlacePeakLabels(rects, xm.pixels, ym.pixels)) {
        const TIntRect& r = rects[i];
        p.drawLine(r.left, r.bottom, r.left, r.bottom + 2);
        p.drawText(r.left, r.top + fm.ascent(), texts[i]);
    }
}

// ---------------------------------------------------------------------------
// Label and title strips

void TXYPlot::PaintXLabels(QPainter& p, const TRenderContext& c) const
{
    if (!c.showXLabel)
        return;
    const TPaintPage& page = c.strips.xLabel;
    TStripPainter sp(p, page);
    p.fillRect(QRect(0, 0, page.Width(), page.Height()), c.color);
    const QFontMetrics fm = PlotFontMetrics(FAxisLabelFont);
    p.setFont(FAxisLabelFont);
    p.setPen(FAxisLabelFont.Color);
    // A log axis labels decades; a linear axis labels the ticks it shares with the grid and tick
    // marks.
    const std::vector<double> values =
        FXAxisFormat == TAxisFormat::Log ? LogLabelValues(c.logXMin, c.logXMax) : LinearTicks(c, true);
    for (double v : values) {
        QString text;
        const TIntRect r = XLabelRect(c, fm, v, &text);
        // A label cut by the strip's edge would show a wrong number.
        if (LabelInStrip(r, page.Width(), kUnbounded))
            p.drawText(r.left, r.top + fm.ascent(), text);
    }
}

void TXYPlot::PaintYLabels(QPainter& p, const TRenderContext& c) const
{
    if (!c.showYLabel)
        return;
    const TPaintPage& page = c.strips.yLabel;
    TStripPainter sp(p, page);
    p.fillRect(QRect(0, 0, page.Width(), page.Height()), c.color);
    const QFontMetrics fm = PlotFontMetrics(FAxisLabelFont);
    p.setFont(FAxisLabelFont);
    p.setPen(FAxisLabelFont.Color);
    const std::vector<double> values =
        FYAxisFormat == TAxisFormat::Log ? LogLabelValues(c.logYMin, c.logYMax) : LinearTicks(c, false);
    for (double v : values) {
        QString text;
        const TIntRect r = YLabelRect(c, fm, v, &text);
        // Y labels are checked only along the strip's height.
        if (LabelInStrip(r, kUnbounded, page.Height()))
            p.drawText(r.left, r.top + fm.ascent(), text);
    }
}

void TXYPlot::PaintTitles(QPainter& p, const TRenderContext& c) const
{
    const int W = c.strips.plot.Width();
    const int H = c.strips.plot.Height();
    if (c.showPlotTitle) {
        const TPaintPage& page = c.strips.plotTitle;
        TStripPainter sp(p, page);
        p.fillRect(QRect(0, 0, page.Width(), page.Height()), c.color);
        const QFontMetrics fm = PlotFontMetrics(FPlotTitleFont);
        const int h = fm.height();
        p.setFont(FPlotTitleFont);
        p.setPen(FPlotTitleFont.Color);
        // Centred over the plot area, not over the whole strip.
        const int x = c.strips.plot.FDestRect.left + (W - fm.horizontalAdvance(FPlotTitle)) / 2;
        // For a strip two font heights tall, as the layout gives it, y = h/2, which centres the
        // line: with h = 16, y = 8.
        const int y = page.Height() - (3 * h) / 2;
        p.drawText(x, y + fm.ascent(), FPlotTitle);
    }
    if (c.showXTitle) {
        const TPaintPage& page = c.strips.xTitle;
        TStripPainter sp(p, page);
        p.fillRect(QRect(0, 0, page.Width(), page.Height()), c.color);
        const QFontMetrics fm = PlotFontMetrics(FAxisTitleFont);
        const int h = fm.height();
        p.setFont(FAxisTitleFont);
        p.setPen(FAxisTitleFont.Color);
        // Unlike the plot title, the x title is centred on its own strip, which starts at the plot
        // area's left edge.
        const int x = (page.Width() - fm.horizontalAdvance(FXTitle)) / 2;
        const int y = page.Height() - (3 * h) / 2;
        p.drawText(x, y + fm.ascent(), FXTitle);
    }
    if (c.showYTitle) {
        const TPaintPage& page = c.strips.yTitle;
        TStripPainter sp(p, page);
        p.fillRect(QRect(0, 0, page.Width(), page.Height()), c.color);
        const QFontMetrics fm = PlotFontMetrics(FAxisTitleFont);
        const int w = fm.horizontalAdvance(FYTitle);
        const int h = fm.height();
        p.setFont(FAxisTitleFont);
        p.setPen(FAxisTitleFont.Color);
        // Runs upwards, centred on the plot area's height.
        p.translate(h / 2, (w + H) / 2);
        // The rotation makes the text run upwards from (h/2, (w+H)/2): with H = 150 and w = 60 it
        // spans rows 105 to 45, centred on 75.
        p.rotate(-90);
        p.drawText(0, fm.ascent(), FYTitle);
    }
}

void TXYPlot::RenderAll(QPainter& p, TRenderContext& c)
{
    // The whole canvas is filled first, so any space no strip covers shows the background.
    p.fillRect(QRect(0, 0, c.width, c.height), c.color);
    PaintPlotArea(p, c, nullptr);
    PaintXLabels(p, c);
    PaintYLabels(p, c);
    PaintTitles(p, c);
}

void TXYPlot::PaintCoordinates(QPainter& p) const
{
    const TPaintPage& page = FStrips.coord;
    TStripPainter sp(p, page);
    p.fillRect(QRect(0, 0, page.Width(), page.Height()), FColor);
    const QFontMetrics fm = PlotFontMetrics(FMouseCoordFont);
    p.setFont(FMouseCoordFont);
    p.setPen(FMouseCoordFont.Color);
    const QString xs =
        FXTitle + QStringLiteral(" = ") + FormatPlotFloat(FMouseX, FXMouseCoordFormat, FXMouseCoordPrecision, FXMouseCoordDigits);
    // On the relative scale, the y reading is a percentage of FRelYRef, matching the labels.
    const double yv = FRelYScale ? FMouseY / FRelYRef * 100 : FMouseY;
    const QString ys =
        FYTitle + QStringLiteral(" = ") + FormatPlotFloat(yv, FYMouseCoordFormat, FYMouseCoordPrecision, FYMouseCoordDigits);
    p.drawText(0, fm.ascent(), xs);
    // The second line sits one font height plus 3 pixels below the first, inside the 2h + 8 rows
    // the layout gives the box.
    p.drawText(0, fm.height() + 3 + fm.ascent(), ys);
}

// ---------------------------------------------------------------------------
// Live drawing into PaintBitmap

bool TXYPlot::Shown() const { return !isHidden(); }

void TXYPlot::MarkStale() { FPictureStale = true; }

void TXYPlot::RequestUpdate()
{
    // An update requested while painting would only paint again.
    if (!FInPaint)
        update();
}

void TXYPlot::RequestCoordUpdate()
{
    // Only the coordinate box's rectangle is repainted.
    if (!FInPaint)
        update(ToQRect(FStrips.coord.FDestRect));
}

bool TXYPlot::BeginLiveDrawing()
{
    // A hidden or empty widget puts the drawing off to the next paint by marking the picture
    // stale.
    if (!Shown() || width() <= 0 || height() <= 0) {
        MarkStale();
        return false;
    }
    // Reallocated only when the size changes. The new bitmap is filled with the background and set
    // to 96 dpi, like PlotFontMetrics, so measured text matches drawn text.
    if (FPaintBitmap.size() != size()) {
        FPaintBitmap = QImage(size(), QImage::Format_RGB32);
        FPaintBitmap.setDotsPerMeterX(3780);
        FPaintBitmap.setDotsPerMeterY(3780);
        FPaintBitmap.fill(FColor);
    }
    return true;
}

void TXYPlot::Layout()
{
    const TPlotLayoutResult r = ComputePlotLayout(LayoutRequest(width(), height(), FStrips));
    FStrips = r.strips;
    // Strips without room stay off until their property is set again.
    FShowXLabel = r.showXLabel;
    FShowXTitle = r.showXTitle;
    FShowYLabel = r.showYLabel;
    FShowYTitle = r.showYTitle;
    FShowPlotTitle = r.showPlotTitle;
}

void TXYPlot::SetHitRects()
{
    // The strips follow one another from the left (y title, y labels, plot) and from the top (plot
    // title, plot, x labels): with YT 32, YL 60, PT 32, W 200 and H 150, the plot rectangle runs
    // from 92,32 to 292,182.
    const int YT = FStrips.yTitle.Width();
    const int YL = FStrips.yLabel.Width();
    const int PT = FStrips.plotTitle.Height();
    const int W = FStrips.plot.Width();
    const int H = FStrips.plot.Height();
    const int XL = FStrips.xLabel.Height();
    FPlotHitRect = {YT + YL, PT, YT + YL + W, PT + H};
    FXLabelHitRect = {YT + YL, PT + H, YT + YL + W, PT + H + XL};
    FYLabelHitRect = {YT, PT, YT + YL, PT + H};
}

void TXYPlot::RedrawPlotArea()
{
    if (!BeginLiveDrawing())
        return;
    TRenderContext c = LiveContext();
    std::vector<std::vector<TPlotPoint>> drawn;
    {
        QPainter p(&FPaintBitmap);
        PaintPlotArea(p, c, &drawn);
    }
    // Copies back what PaintPlotArea settled: a lower y bound pulled to 0 by sticks, the shared
    // ticks and each set's thinned points.
    FYMin = c.yMin;
    FYMax = c.yMax;
    FXTicks = c.xTicks;
    FYTicks = c.yTicks;
    for (int i = 0; i < FPlotList.Count() && i < static_cast<int>(drawn.size()); ++i)
        FPlotList[i].FDrawnPoints = std::move(drawn[static_cast<size_t>(i)]);
    // The box stays hidden until the next move inside the plot area.
    FCoordShown = false;
    RequestUpdate();
}

void TXYPlot::DrawXLabels()
{
    if (!FShowXLabel || !BeginLiveDrawing())
        return;
    const TRenderContext c = LiveContext();
    {
        QPainter p(&FPaintBitmap);
        PaintXLabels(p, c);
    }
    // The ticks are stored again, so FXTicks matches the labels just drawn.
    if (FXAxisFormat == TAxisFormat::Linear)
        FXTicks = LinearTicks(c, true);
    RequestUpdate();
}

void TXYPlot::DrawYLabels()
{
    if (!FShowYLabel || !BeginLiveDrawing())
        return;
    const TRenderContext c = LiveContext();
    {
        QPainter p(&FPaintBitmap);
        PaintYLabels(p, c);
    }
    if (FYAxisFormat == TAxisFormat::Linear)
        FYTicks = LinearTicks(c, false);
    RequestUpdate();
}

void TXYPlot::DrawTitles()
{
    if (!BeginLiveDrawing())
        return;
    const TRenderContext c = LiveContext();
    {
        QPainter p(&FPaintBitmap);
        PaintTitles(p, c);
    }
    RequestUpdate();
}

void TXYPlot::DrawAxes()
{
    if (!BeginLiveDrawing())
        return;
    const TRenderContext c = LiveContext();
    QPainter p(&FPaintBitmap);
    TStripPainter sp(p, c.strips.plot);
    PaintAxes(p, c);
}

void TXYPlot::Redraw()
{
    RedrawPlotArea();
    DrawXLabels();
    DrawYLabels();
    // The hit rectangles follow the strips after each redraw, so the mouse regions match the
    // picture.
    SetHitRects();
}

void TXYPlot::RecreateMetafile()
{
    if (!BeginLiveDrawing())
        return;
    // Clearing the whole bitmap first removes strips that are now switched off.
    FPaintBitmap.fill(FColor);
    Redraw();
    DrawTitles();
    // The stale flag clears only when the rebuild ran, so a hidden or empty widget stays stale.
    FPictureStale = false;
}

void TXYPlot::paintEvent(QPaintEvent*) { Paint(); }

void TXYPlot::Paint()
{
    // Set for the whole paint, so drawing called from here requests no further update.
    FInPaint = true;
    // A size change lays the strips out again and forces a full rebuild.
    if (width() != FLastWidth || height() != FLastHeight) {
        FLastWidth = width();
        FLastHeight = height();
        Layout();
        FPictureStale = true;
    }
    if (FPictureStale)
        RecreateMetafile();
    QPainter p(this);
    p.drawImage(0, 0, FPaintBitmap);
    if (FCoordShown && FShowCoordinates)
        PaintCoordinates(p);
    if (FRectZooming && MouseControl && FZoomRect) {
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        // Width − 1 and height − 1 make the dotted outline cover exactly the box's pixels.
        p.drawRect(QRect(FZoomRect->left, FZoomRect->top, std::max(0, FZoomRect->Width() - 1),
                         std::max(0, FZoomRect->Height() - 1)));
    }
    // The measuring line is drawn on the press row, between the two ends.
    if (FMeasuring && FMeasureX1 != FMeasureX2) {
        std::vector<QLine> line;
        AddSegment(line, FMeasureX1, FMeasureY, FMeasureX2, FMeasureY);
        p.setPen(QPen(Qt::red, 1));
        p.drawLines(line.data(), static_cast<int>(line.size()));
    }
    FInPaint = false;
}
