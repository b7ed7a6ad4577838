#pragma once
// Pure arithmetic of the XY plot: tick values, data <-> pixel mapping, the
// visible sample range and its thinning, bound normalisation and peak-label
// placement. Nothing here draws; the widget and the tests call these alike.

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

// One data point or peak-label point handed to the plot: x, then y.
struct TPlotPoint {
    double x = 0;
    double y = 0;
};

namespace xyplot {

// Pixel positions are clamped to this magnitude before they become integers,
// so that a deep zoom cannot overflow; the painter clips them anyway.
inline constexpr int kPixelLimit = 1 << 22;
// Most tick values one axis ever gets; the step rule itself gives at most 25.
inline constexpr int kMaxTicks = 200;
// Most grid lines (decades and their subdivisions) on one logarithmic axis.
inline constexpr int kMaxLogLines = 2000;

// Truncates toward zero after clamping to +-kPixelLimit; NaN gives 0.
int ToPixel(double v);

// Rectangle with exclusive right and bottom edges, 32-bit like the control's.
struct TIntRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const TIntRect&) const = default;
};

// Whether left <= x <= right and top <= y <= bottom (edges included).
bool PointInRect(const TIntRect& r, int x, int y);
// Half-open rectangles that only touch do not intersect.
bool RectsIntersect(const TIntRect& a, const TIntRect& b);

// The step of NiceTicks: 1, 2 or 5 times a power of ten, from 3 to 25 steps
// over the range; 0 when the range is not between 1e-7 and 1e12 wide.
double NiceStep(double low, double high);
// Tick values strictly inside (low, high) at NiceStep.
void NiceTicks(double low, double high, std::vector<double>& list);
std::vector<double> NiceTicks(double low, double high);
// Tick values strictly inside (low, high) at whole multiples of `step`,
// counted as NiceTicks counts them (at most kMaxTicks).
void TicksInsideAtStep(double low, double high, double step, std::vector<double>& list);
// The tick values of an axis `pixels` long whose labels never run into
// each other: those of NiceTicks, or of the next coarser step (1-2-5) where
// the widest label, `labelLength(value)` pixels along the axis, and `gap`
// do not fit between two ticks; at most one tick when none fits.
std::vector<double> ReadableTicks(double low, double high, double pixels, double gap,
                                  const std::function<double(double value)>& labelLength);
// Whether a label lies wholly inside its strip; it is drawn only then, as
// a label cut by the strip's edge would show a wrong number.
bool LabelInStrip(const TIntRect& r, int width, int height);

// Grid values of a logarithmic axis: the decades 10^k from floor(logMin)
// while k < logMax, each followed by `count` evenly spaced values up to the
// next decade. At most kMaxLogLines values: subdivisions are dropped first,
// then decades are skipped evenly.
std::vector<double> LogGridValues(double logMin, double logMax, int count);
// Label values of a logarithmic axis: 10^k from floor(logMin) + 1 while
// k < logMax, at most kMaxTicks of them.
std::vector<double> LogLabelValues(double logMin, double logMax);

// One axis of the plot area: linear or base-10 logarithmic.
struct TAxisMap {
    bool log = false;
    double min = 0;      // linear bounds in the units the values are given in
    double max = 1;
    double logMin = 0;   // log10 of the bounds of a logarithmic axis
    double logMax = 1;
    double logFloor = 0; // log10 of the value drawn for non-positive values
    int pixels = 0;      // plot width or height

    // Offset of v from the low end in pixels, unclamped (0 when the axis
    // has no extent or no pixels).
    double Offset(double v) const;
    // Value at `offset` pixels from the low end.
    double ValueAt(double offset) const;
};

// Data x to plot-strip pixel column: negative linear results become 0.
double DataToPixelX(const TAxisMap& m, double x);
// Data y to plot-strip pixel row (0 at the top): negative linear results become 0.
double DataToPixelY(const TAxisMap& m, double y);
// The same without any limit, for deciding whether a sample is in view.
inline double RawPixelX(const TAxisMap& m, double x) { return m.Offset(x); }
inline double RawPixelY(const TAxisMap& m, double y) { return m.pixels - m.Offset(y); }

// Equal bounds get a width: x10 on a logarithmic axis, +1 on a linear one
// (more where +1 is lost in the rounding of a large bound).
void WidenEqualBounds(double& min, double& max, bool log);
// Non-positive bounds of a logarithmic axis: max becomes 10, min max/100;
// then the logarithms.
void UpdateLogBounds(double& min, double& max, double& logMin, double& logMax);

// Samples first ... end-1 that a drawing covers: the last sample left of
// xmin and the first one right of xmax are included. `sorted` (ascending x)
// allows a binary search with the same result as the linear walk.
std::pair<int, int> VisibleRange(const double* x, int count, double xmin, double xmax, bool sorted);
// Thinning of samples first ... end-1 for a plot `width` pixels wide: with
// more than 10 samples per column, buckets of half that many samples become
// one point each (x of the bucket's last sample, the largest of 0 and its y).
void ThinSamples(const double* x, const double* y, int first, int end, int width, std::vector<TPlotPoint>& out);

// Index of the first sample whose x is not below `value`; 0 when none is.
int SampleIndexAt(const std::vector<double>& x, double value);

// A peak label may stand at `r` when it lies wholly inside a plot area of
// width x height, right of its left edge, and overlaps no placed label.
bool LabelFits(const TIntRect& r, int width, int height, const std::vector<TIntRect>& placed);
// Which label rectangles, given highest peak first, are drawn: each one that
// fits beside those taken before it.
std::vector<size_t> PlacePeakLabels(const std::vector<TIntRect>& candidates, int width, int height);
// Order of peak labels: larger y first (-1 when a comes first).
int CompareLabelPoints(const TPlotPoint& a, const TPlotPoint& b);

} // namespace xyplot
