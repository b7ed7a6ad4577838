/*
 * Keeps the plot's data sets, bounds and display settings, and turns each change into a redraw of
 * what it affects. Data enters through AddPlot, which checks the sizes, stores the set in
 * FPlotList and auto-scales. Auto-scaling takes the finite data range and pads it by the scale
 * offset; the bound helpers then widen equal bounds and refresh the log bounds. Setters store
 * their value and then rebuild the whole bitmap, redraw the plot area and labels, or redraw one
 * strip; with AutoRedraw off they only mark the picture stale for the next paint. Setters that
 * change strip sizes run Layout again before drawing.
 */
#include "components/xy_plot.h"
#include "components/xy_plot_private.h"

#include <QApplication>
#include <QPalette>

#include <algorithm>
#include <climits>
#include <cmath>

// ---------------------------------------------------------------------------
// Data sets

TPlotListMember* TPlotList::FindKey(int key)
{
    // Linear search that returns the first member with the key, or nullptr when no member has it.
    for (auto& m : FMembers)
        if (m->FKey == key)
            return m.get();
    return nullptr;
}

// ---------------------------------------------------------------------------
// Construction

TXYPlot::TXYPlot(QWidget* owner) : QWidget(owner)
{
    // Mouse tracking delivers moves with no button held, which the coordinate box needs.
    setMouseTracking(true);
    // The widget paints every pixel from its bitmap, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    SetDefaults();
}

TXYPlot::~TXYPlot() = default;

void TXYPlot::SetDefaults()
{
    resize(300, 250);
    FColor = palette().color(QPalette::Window);
    const QFont base = QApplication::font();
    FPlotTitleFont = TPlotFont(base);
    FAxisTitleFont = TPlotFont(base);
    FAxisLabelFont = TPlotFont(base);
    FMouseCoordFont = TPlotFont(base);
    FPeakLabelFont = TPlotFont(base);
    FXTitle = QStringLiteral("X Axis");
    FYTitle = QStringLiteral("Y Axis");
    FPlotTitle = QStringLiteral("XY Plot");
}

bool TXYPlot::AddPlot(std::span<const TPlotPoint> points, std::span<const TPlotPoint> labels, int key, TColor color,
                      int style)
{
    // A refused addition leaves the list untouched and returns false.
    if (!CanAdd(points.size(), labels.size()))
        return false;
    return Added(FPlotList.AddOrReplace(points, labels, key, color, style));
}

bool TXYPlot::CanAdd(size_t points, size_t labels)
{
    // Every size must fit an int, and a set needs at least one point; the labels may be empty.
    return points > 0 && points <= static_cast<size_t>(INT_MAX) && labels <= static_cast<size_t>(INT_MAX);
}

bool TXYPlot::Added(bool found)
{
    // Both axes rescale (only those with auto-scaling on), and then the picture redraws or goes
    // stale.
    AutoScaleX();
    AutoScaleY();
    RedrawOrMarkStale();
    return found;
}

bool TXYPlot::AddPlot(std::span<const TPlotPoint* const> points, std::span<const TPlotPoint* const> labels, int key,
                      TColor color, int style)
{
    std::vector<TPlotPoint> p, l;
    p.reserve(points.size());
    // Null pointers are skipped, so an array holding only nulls ends in the refusal for zero
    // points.
    for (const TPlotPoint* q : points)
        if (q)
            p.push_back(*q);
    for (const TPlotPoint* q : labels)
        if (q)
            l.push_back(*q);
    return AddPlot(std::span<const TPlotPoint>(p), std::span<const TPlotPoint>(l), key, color, style);
}

void TXYPlot::ClearPlots()
{
    // Only marks the picture stale; the bounds stay where they were.
    FPlotList.Clear();
    MarkStale();
}

void TXYPlot::Change()
{
    if (OnChange)
        OnChange(this);
}

// ---------------------------------------------------------------------------
// Bounds

void TXYPlot::WidenEqualBounds()
{
    xyplot::WidenEqualBounds(FYMin, FYMax, FYAxisFormat == TAxisFormat::Log);
    xyplot::WidenEqualBounds(FXMin, FXMax, FXAxisFormat == TAxisFormat::Log);
}

void TXYPlot::UpdateLogBounds()
{
    if (FXAxisFormat == TAxisFormat::Log)
        xyplot::UpdateLogBounds(FXMin, FXMax, FLogXMin, FLogXMax);
    if (FYAxisFormat == TAxisFormat::Log)
        xyplot::UpdateLogBounds(FYMin, FYMax, FLogYMin, FLogYMax);
}

namespace {
// Smallest and largest finite value over one coordinate of all data sets.
bool DataRange(const TPlotList& list, bool xAxis, double& lo, double& hi)
{
    // The bounds stay untouched until the first finite value, and the result is false when there
    // is none, so NaN and infinite samples never reach the axes.
    bool any = false;
    for (int i = 0; i < list.Count(); ++i) {
        const std::vector<double>& v = xAxis ? list[i].FX : list[i].FY;
        for (double d : v) {
            if (!std::isfinite(d))
                continue;
            if (!any) {
                lo = hi = d;
                any = true;
            } else {
                lo = std::min(lo, d);
                hi = std::max(hi, d);
            }
        }
    }
    return any;
}
} // namespace

void TXYPlot::AutoScaleX()
{
    if (!FXAutoScale)
        return;
    double lo = 0, hi = 1;
    // With no finite data, the axis falls back to 0 to 1.
    if (!DataRange(FPlotList, true, lo, hi)) {
        lo = 0;
        hi = 1;
    }
    FXMax = hi;
    FXMin = lo;
    // ScaleOffset counts thousandths of the range on each side: data from 0 to 200 with offset 50
    // gives m = 10 and bounds of −10 to 210.
    const float m = static_cast<float>((FXMax - FXMin) * FXScaleOffset / 1000);
    FXMax += m;
    FXMin -= m;
    WidenEqualBounds();
    // Widening comes first, so the log bounds are taken from the final linear bounds.
    UpdateLogBounds();
}

void TXYPlot::AutoScaleY()
{
    if (!FYAutoScale)
        return;
    double lo = 0, hi = 1;
    if (!DataRange(FPlotList, false, lo, hi)) {
        lo = 0;
        hi = 1;
    }
    FYMax = hi;
    FYMin = lo;
    // The unpadded maximum is the 100% mark of the relative scale; a zero maximum uses 1, so the
    // percent mapping never divides by zero.
    FRelYRef = FYMax == 0 ? 1.0 : FYMax;
    // The margin is added above the data only; FYMin stays at the data minimum.
    const float m = static_cast<float>((FYMax - FYMin) * FYScaleOffset / 1000);
    FYMax += m;
    WidenEqualBounds();
    UpdateLogBounds();
}

void TXYPlot::SetBounds(double xMin, double xMax, double yMin, double yMax)
{
    // A pan or zoom far beyond the double range would leave NaN or infinite
    // bounds that no drawing can map; such a step is not taken.
    if (!std::isfinite(xMin) || !std::isfinite(xMax) || !std::isfinite(yMin) || !std::isfinite(yMax))
        return;
    FXMin = xMin;
    FXMax = xMax;
    FYMin = yMin;
    FYMax = yMax;
    WidenEqualBounds();
    UpdateLogBounds();
    RedrawOrMarkStale();
}

// ---------------------------------------------------------------------------
// Write accessors

namespace {
// Inclusive at both ends.
bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }
} // namespace

void TXYPlot::SetAutoRedraw(bool v)
{
    FAutoRedraw = v;
    // Switching on rebuilds the whole picture at once; switching off leaves the picture as it is.
    if (v)
        RecreateMetafile();
}

void TXYPlot::SetColor(TColor v)
{
    FColor = v;
    if (FAutoRedraw)
        RecreateMetafile();
    else
        MarkStale();
}

void TXYPlot::SetAxisColor(TColor v)
{
    FAxisColor = v;
    // Draws the axes over the current bitmap at once, whether AutoRedraw is on or not.
    DrawAxes();
}

void TXYPlot::SetAxisStyle(TAxisStyle v)
{
    FAxisStyle = v;
    RedrawOrMarkStale();
}

void TXYPlot::SetXAxisFormat(TAxisFormat v)
{
    FXAxisFormat = v;
    // Auto-scaling runs first (when it is on), so the log repair below sees the data bounds.
    AutoScaleX();
    if (v == TAxisFormat::Log) {
        // A log axis needs positive bounds. A non-positive maximum gives the decade 1 to 10, and a
        // non-positive minimum becomes one decade under the maximum: −3 to 50 turns into 5 to 50,
        // with log bounds 0.699 and 1.699.
        if (FXMax <= 0) {
            FXMax = 10;
            FXMin = 1;
        } else if (FXMin <= 0) {
            FXMin = FXMax / 10;
        }
        FLogXMin = std::log10(FXMin);
        FLogXMax = std::log10(FXMax);
    }
    RedrawOrMarkStale();
}

void TXYPlot::SetYAxisFormat(TAxisFormat v)
{
    // The relative scale is drawn linearly. Deciding this before the
    // auto-scaling keeps a refused switch from moving YMin as a log axis would.
    if (FRelYScale)
        v = TAxisFormat::Linear;
    FYAxisFormat = v;
    AutoScaleY();
    if (v == TAxisFormat::Log) {
        if (FYMax <= 0) {
            FYMax = 10;
            FYMin = 1;
        } else if (FYMin <= 0) {
            FYMin = FYMax / 10;
        }
        FLogYMin = std::log10(FYMin);
        FLogYMax = std::log10(FYMax);
    }
    RedrawOrMarkStale();
}

// A change shows at once, or with the next Redraw when AutoRedraw is off.
void TXYPlot::RedrawOrMarkStale()
{
    if (FAutoRedraw)
        Redraw();
    else
        MarkStale();
}

// Bound setters ignore NaN and infinities: no drawing could map them.
void TXYPlot::SetBound(double& bound, double v)
{
    if (!std::isfinite(v))
        return;
    bound = v;
    WidenEqualBounds();
    UpdateLogBounds();
    RedrawOrMarkStale();
}

void TXYPlot::SetXMin(double v) { SetBound(FXMin, v); }

void TXYPlot::SetXMax(double v) { SetBound(FXMax, v); }

void TXYPlot::SetYMin(double v) { SetBound(FYMin, v); }

void TXYPlot::SetYMax(double v) { SetBound(FYMax, v); }

void TXYPlot::SetXAutoScale(bool v)
{
    // Setting false keeps the current bounds, because AutoScaleX then does nothing.
    FXAutoScale = v;
    AutoScaleX();
    RedrawOrMarkStale();
}

void TXYPlot::SetYAutoScale(bool v)
{
    FYAutoScale = v;
    AutoScaleY();
    RedrawOrMarkStale();
}

// Show flags: the strips change, so lay out and draw everything.
#define XYPLOT_SHOW_SETTER(Name, Field)      \
    void TXYPlot::Set##Name(bool v)          \
    {                                        \
        Field = v;                           \
        Layout();                            \
        if (FAutoRedraw)                     \
            RecreateMetafile();              \
        else                                 \
            MarkStale();                     \
    }
// Layout runs first because the strip sizes depend on the flags, and it may switch the flag
// straight back off when the strip has no room.
XYPLOT_SHOW_SETTER(ShowXLabel, FShowXLabel)
XYPLOT_SHOW_SETTER(ShowYLabel, FShowYLabel)
XYPLOT_SHOW_SETTER(ShowXTitle, FShowXTitle)
XYPLOT_SHOW_SETTER(ShowYTitle, FShowYTitle)
XYPLOT_SHOW_SETTER(ShowPlotTitle, FShowPlotTitle)
XYPLOT_SHOW_SETTER(ShowPeakLabels, FShowPeakLabels)
#undef XYPLOT_SHOW_SETTER

void TXYPlot::SetXLabelFormat(TStringFloatFormat v)
{
    FXLabelFormat = v;
    // Running the show setter again with the unchanged flag lays out and redraws with the new
    // label texts.
    SetShowXLabel(FShowXLabel);
}

void TXYPlot::SetXLabelPrecision(int v)
{
    FXLabelPrecision = v;
    SetShowXLabel(FShowXLabel);
}

void TXYPlot::SetXLabelDigits(int v)
{
    FXLabelDigits = v;
    SetShowXLabel(FShowXLabel);
}

void TXYPlot::SetYLabelFormat(TStringFloatFormat v)
{
    FYLabelFormat = v;
    SetShowYLabel(FShowYLabel);
}

void TXYPlot::SetYLabelPrecision(int v)
{
    FYLabelPrecision = v;
    SetShowYLabel(FShowYLabel);
}

void TXYPlot::SetYLabelDigits(int v)
{
    FYLabelDigits = v;
    SetShowYLabel(FShowYLabel);
}

void TXYPlot::SetXMouseCoordFormat(TStringFloatFormat v)
{
    FXMouseCoordFormat = v;
    // Goes through SetShowCoordinates, so the box is hidden and comes back with the new format on
    // the next mouse move.
    SetShowCoordinates(FShowCoordinates);
}

void TXYPlot::SetYMouseCoordFormat(TStringFloatFormat v)
{
    FYMouseCoordFormat = v;
    SetShowCoordinates(FShowCoordinates);
}

void TXYPlot::SetXMouseCoordPrecision(int v)
{
    FXMouseCoordPrecision = v;
    SetShowCoordinates(FShowCoordinates);
}

void TXYPlot::SetYMouseCoordPrecision(int v)
{
    FYMouseCoordPrecision = v;
    SetShowCoordinates(FShowCoordinates);
}

void TXYPlot::SetXMouseCoordDigits(int v)
{
    // Values outside 0 to 6 are ignored, with no change and no redraw.
    if (!InRange(v, 0, 6))
        return;
    FXMouseCoordDigits = v;
    SetShowCoordinates(FShowCoordinates);
}

void TXYPlot::SetYMouseCoordDigits(int v)
{
    if (!InRange(v, 0, 6))
        return;
    FYMouseCoordDigits = v;
    SetShowCoordinates(FShowCoordinates);
}

void TXYPlot::SetShowCoordinates(bool v)
{
    FShowCoordinates = v;
    if (Shown() && FAutoRedraw) {
        // With the box hidden first, it shows again only after the next move inside the plot area.
        FCoordShown = false;
        RedrawPlotArea();
    }
    // Paint also checks FShowCoordinates, so switching the flag off removes a box already on
    // screen at this update.
    RequestUpdate();
}

#define XYPLOT_PLOTAREA_SETTER(Name, Type, Field) \
    void TXYPlot::Set##Name(Type v)               \
    {                                             \
        Field = v;                                \
        if (FAutoRedraw)                          \
            RedrawPlotArea();                     \
        else                                      \
            MarkStale();                          \
    }
// Grid and tick settings touch only the plot strip, so only that strip is redrawn.
XYPLOT_PLOTAREA_SETTER(ShowHorzGrid, bool, FShowHorzGrid)
XYPLOT_PLOTAREA_SETTER(ShowVertGrid, bool, FShowVertGrid)
XYPLOT_PLOTAREA_SETTER(ShowHorzTicks, bool, FShowHorzTicks)
XYPLOT_PLOTAREA_SETTER(ShowVertTicks, bool, FShowVertTicks)
XYPLOT_PLOTAREA_SETTER(GridColor, TColor, FGridColor)
#undef XYPLOT_PLOTAREA_SETTER

void TXYPlot::SetPointSize(int v)
{
    // A size of 0 becomes 1 and 25 becomes 10; PaintMember draws markers 2·size − 1 pixels wide.
    FPointSize = std::clamp(v, 1, 10);
    if (FAutoRedraw)
        RedrawPlotArea();
    else
        MarkStale();
}

void TXYPlot::SetVertTickLength(int v)
{
    // The upper limit is kept at 0 or more, so it never falls below the lower one, which
    // std::clamp needs.
    FVertTickLength = std::clamp(v, 0, std::max(0, height()));
    if (FAutoRedraw)
        RedrawPlotArea();
    else
        MarkStale();
}

void TXYPlot::SetHorzTickLength(int v)
{
    FHorzTickLength = std::clamp(v, 0, std::max(0, width()));
    if (FAutoRedraw)
        RedrawPlotArea();
    else
        MarkStale();
}

void TXYPlot::SetNumHorzGrid(int v)
{
    // Negative counts become 0.
    FNumHorzGrid = std::max(v, 0);
    RedrawOrMarkStale();
}

void TXYPlot::SetNumVertGrid(int v)
{
    FNumVertGrid = std::max(v, 0);
    RedrawOrMarkStale();
}

void TXYPlot::SetXTitle(const QString& v)
{
    FXTitle = v;
    // Changing the x title or the plot title repaints only the title strips.
    if (FAutoRedraw)
        DrawTitles();
    else
        MarkStale();
}

void TXYPlot::SetPlotTitle(const QString& v)
{
    FPlotTitle = v;
    if (FAutoRedraw)
        DrawTitles();
    else
        MarkStale();
}

void TXYPlot::SetYTitle(const QString& v)
{
    FYTitle = v;
    // Layout comes first because the coordinate box's width is measured from this title.
    Layout();
    if (FAutoRedraw)
        DrawTitles();
    else
        MarkStale();
}

#define XYPLOT_FONT_SETTER(Name, Field, Redrawer) \
    void TXYPlot::Set##Name(const TPlotFont& f)   \
    {                                             \
        Field = f;                                \
        Layout();                                 \
        if (FAutoRedraw)                          \
            Redrawer();                           \
        else                                      \
            MarkStale();                          \
    }
// The mouse-coordinate font redraws only the plot area and labels; the other fonts rebuild the
// whole picture.
XYPLOT_FONT_SETTER(PlotTitleFont, FPlotTitleFont, RecreateMetafile)
XYPLOT_FONT_SETTER(AxisTitleFont, FAxisTitleFont, RecreateMetafile)
XYPLOT_FONT_SETTER(AxisLabelFont, FAxisLabelFont, RecreateMetafile)
XYPLOT_FONT_SETTER(MouseCoordFont, FMouseCoordFont, Redraw)
XYPLOT_FONT_SETTER(PeakLabelFont, FPeakLabelFont, RecreateMetafile)
#undef XYPLOT_FONT_SETTER

void TXYPlot::SetRelYScale(bool v)
{
    FRelYScale = v;
    // Always rebuilds, even with AutoRedraw off.
    RecreateMetafile();
}

void TXYPlot::SetXScaleOffset(int v)
{
    // Out-of-range values are ignored; a new offset takes effect at the next auto-scaling.
    if (InRange(v, 0, 100))
        FXScaleOffset = v;
}

void TXYPlot::SetYScaleOffset(int v)
{
    if (InRange(v, 0, 100))
        FYScaleOffset = v;
}

void TXYPlot::SetPeakLabelDigits(int v)
{
    // A refused value still causes the redraw.
    if (InRange(v, 0, 6))
        FPeakLabelDigits = v;
    if (FAutoRedraw)
        RecreateMetafile();
    else
        MarkStale();
}

void TXYPlot::SetPeakLabelFormat(TStringFloatFormat v)
{
    FPeakLabelFormat = v;
    SetShowPeakLabels(FShowPeakLabels);
}
