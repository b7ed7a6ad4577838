#pragma once
// Geometry of the bar chart (platform/bar_chart.h) without any drawing: how
// wide a bar is at numeric x, which data range the axes span, which tick step
// leaves room for its labels, and which labels can stand side by side. The
// chart's painter only draws what these functions give it.

#include <functional>
#include <vector>

namespace barchart {

// Most tick values one axis gets, whatever the range and the step.
inline constexpr int kMaxTicks = 200;

// A closed interval of data values.
struct TRange {
    double min = 0;
    double max = 1;
    double Span() const { return max - min; }
    bool operator==(const TRange&) const = default;
};

// Width of one bar slot in data units: the smallest gap between neighbouring
// distinct x values within any one series (bars of different series at
// nearly equal x, a measured and a calculated peak, do not shrink it). With
// no series holding two distinct x values the slot is `fallback`.
double SlotWidth(const std::vector<std::vector<double>>& seriesX, double fallback = 1);

// Where one bar lies on the x axis, in data units: centred on x + offset,
// with offset given in per cent of the bar width (TeeChart's convention).
struct TBarSpan {
    double left = 0;
    double right = 0;
};
TBarSpan BarSpan(double x, double slot, double widthPercent, double offsetPercent);

// The x range that shows every bar with a quarter slot to spare on either
// side; bars that all lie within one slot get three slots around their
// middle. An empty chart shows 0 .. 1.
TRange XRange(const std::vector<TBarSpan>& bars, double slot);
// The y range from the bars' heights: it always holds 0 (bars stand on the
// zero line) and gets `headroom` (a fraction of the span) beyond the largest
// magnitude in either direction; all heights 0 (or none) give 0 .. 1.
TRange YRange(const std::vector<double>& heights, double headroom = 0.05);

// The smallest step of 1, 2 or 5 times a power of ten that is not below
// `step`; 0 for a step that is not positive and finite.
double NiceStepAtLeast(double step);
// The next step of that series above `step` (1 -> 2 -> 5 -> 10 ...).
double NextNiceStep(double step);
// Multiples of `step` within [low, high] (ends included within rounding),
// at most kMaxTicks; none for a bad step or range.
std::vector<double> TicksAtStep(double low, double high, double step);
// Decimals that show every multiple of a nice `step` exactly (0.5 -> 1,
// 0.02 -> 2, 20 -> 0).
int StepDecimals(double step);

// The tick step of an axis `pixels` long over `range`: the XY plot's step
// for that range (or the smallest nice step of at least `minStep`, when one
// is given), raised along 1-2-5 until each label, `extent(ticks, decimals)`
// pixels long along the axis plus `gap`, fits between neighbouring ticks.
// 0 when no step fits (an axis too short for even two labels).
using TLabelExtent = std::function<double(const std::vector<double>& ticks, int decimals)>;
double FitTickStep(const TRange& range, double pixels, double minStep, double gap, const TLabelExtent& extent);

// A label along an axis: its centre and its length on the axis, in pixels.
struct TLabelSpan {
    double centre = 0;
    double length = 0;
};
// Which labels, given in ascending order of centre, are drawn: each one that
// lies wholly within [low, high] and keeps `gap` from the label kept before
// it (so a label repeated at the same place is drawn once).
std::vector<size_t> KeepSeparated(const std::vector<TLabelSpan>& labels, double gap, double low, double high);

} // namespace barchart
