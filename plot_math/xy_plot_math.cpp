/*
 * Maps data to pixels for the XY plot and chooses what its axes mark: linear ticks, log grid and
 * label values, and which peak labels fit. NiceStep and TicksInsideAtStep give the plot's own
 * ticks. ReadableTicks starts from that step and lets the bar chart's FitTickStep coarsen it until
 * the labels stop overlapping. TAxisMap holds one axis's bounds, their logs (set by
 * UpdateLogBounds) and its length in pixels, and converts in both directions. VisibleRange and
 * ThinSamples cut a trace down to the samples the visible width needs.
 */
#include "plot_math/xy_plot_math.h"

#include "plot_math/bar_chart_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace xyplot {

// The value is clamped before it is truncated, so an infinite or far-off coordinate still fits an
// int; NaN gives 0.
int ToPixel(double v)
{
    if (std::isnan(v))
        return 0;
    if (v > kPixelLimit)
        return kPixelLimit;
    if (v < -kPixelLimit)
        return -kPixelLimit;
    return static_cast<int>(v);
}

bool PointInRect(const TIntRect& r, int x, int y)
{
    return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}

// Rectangles that only touch along an edge do not intersect.
bool RectsIntersect(const TIntRect& a, const TIntRect& b)
{
    if (a.IsEmpty() || b.IsEmpty())
        return false;
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

double NiceStep(double low, double high)
{
    const double d = high - low;
    if (!std::isfinite(d) || !std::isfinite(low) || !(std::fabs(d) > 1e-7 && std::fabs(d) < 1e12))
        return 0;
    // k is the span's decade truncated toward zero and e is half of 10^k. For 0 .. 37 that gives k
    // 1, e 5, r 7.4 and a step of 5; for 0 .. 90, r is 18 and the step 20.
    const double k = std::trunc(std::log10(std::fabs(d)));
    const double e = std::pow(10.0, k) / 2;
    const double r = d / e;
    if (r >= 10)
        return 4 * e;
    if (r >= 5)
        return e;
    return e / 5;
}

void NiceTicks(double low, double high, std::vector<double>& list)
{
    TicksInsideAtStep(low, high, NiceStep(low, high), list);
}

void TicksInsideAtStep(double low, double high, double step, std::vector<double>& list)
{
    list.clear();
    if (!(step > 0) || !std::isfinite(step) || !std::isfinite(low) || !std::isfinite(high))
        return;
    // Kept as a double: low / step can exceed any integer type far from zero.
    const double first = std::trunc(low / step) + 1;
    for (int n = 0; n < kMaxTicks; ++n) {
        const double v = (first + n) * step;
        if (!(v < high))
            break;
        list.push_back(v);
    }
}

std::vector<double> NiceTicks(double low, double high)
{
    std::vector<double> list;
    NiceTicks(low, high, list);
    return list;
}

std::vector<double> ReadableTicks(double low, double high, double pixels, double gap,
                                  const std::function<double(double value)>& labelLength)
{
    std::vector<double> ticks;
    // The plot's own range rule: no ticks for a span too small or too large.
    const double span = std::fabs(high - low);
    if (!(span > 1e-7 && span < 1e12))
        return ticks;
    // Gives the width of the widest candidate label; the decimals argument is not used.
    const auto widest = [&](const std::vector<double>& values, int) {
        double w = 0;
        for (double v : values)
            w = std::max(w, labelLength(v));
        return w;
    };
    // The chart's rule: the XY plot's own step first, then coarser ones.
    double step = barchart::FitTickStep({low, high}, pixels, 0, gap, widest);
    // A step of at least the span leaves at most one multiple strictly inside the range.
    if (step <= 0) {
        // Not even two labels fit: one tick at most, in the middle of the range.
        step = barchart::NiceStepAtLeast(high - low);
    }
    TicksInsideAtStep(low, high, step, ticks);
    return ticks;
}

// Edges on the strip's border count as inside, and placed labels are not checked.
bool LabelInStrip(const TIntRect& r, int width, int height)
{
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height;
}

namespace {
// Whole decades k from `from` while k < logMax, as doubles.
std::vector<double> Decades(double from, double logMax)
{
    std::vector<double> out;
    if (!std::isfinite(from) || !std::isfinite(logMax))
        return out;
    // Beyond the double range 10^k is 0 or infinite; nothing to draw there.
    from = std::max(from, -330.0);
    const double to = std::min(logMax, 310.0);
    for (double k = from; k < to; k += 1)
        out.push_back(k);
    return out;
}
} // namespace

std::vector<double> LogGridValues(double logMin, double logMax, int count)
{
    std::vector<double> out;
    // Each decade adds its power of ten and `count` evenly spaced values up to the next one. For
    // logMin 0.3, logMax 2 and count 1 that gives 1, 5.5, 10 and 55.
    std::vector<double> decades = Decades(std::floor(logMin), logMax);
    if (decades.empty())
        return out;
    count = std::max(count, 0);
    size_t stride = 1;
    long long perDecade = static_cast<long long>(count) + 1;
    // Past kMaxLogLines the in-between values thin out first; whole decades are skipped only when
    // the decades alone exceed the limit.
    if (static_cast<long long>(decades.size()) * perDecade > kMaxLogLines) {
        perDecade = std::max<long long>(1, kMaxLogLines / static_cast<long long>(decades.size()));
        if (decades.size() > static_cast<size_t>(kMaxLogLines))
            stride = (decades.size() + kMaxLogLines - 1) / kMaxLogLines;
    }
    const long long sub = perDecade - 1;
    for (size_t i = 0; i < decades.size(); i += stride) {
        const double lo = std::pow(10.0, decades[i]);
        const double hi = std::pow(10.0, decades[i] + 1);
        out.push_back(lo);
        for (long long j = 1; j <= sub; ++j)
            out.push_back(lo + static_cast<double>(j) * (hi - lo) / static_cast<double>(sub + 1));
    }
    return out;
}

std::vector<double> LogLabelValues(double logMin, double logMax)
{
    std::vector<double> out;
    // Labels start one decade above floor(logMin): 0 .. 2 gives only 10.
    std::vector<double> decades = Decades(std::floor(logMin) + 1, logMax);
    const size_t stride = decades.size() > static_cast<size_t>(kMaxTicks)
                              ? (decades.size() + kMaxTicks - 1) / kMaxTicks
                              : 1;
    for (size_t i = 0; i < decades.size(); i += stride)
        out.push_back(std::pow(10.0, decades[i]));
    return out;
}

// The offset is linear in the value, or in its log on a log axis, where non-positive values sit at
// logFloor. With min 0, max 100 and 500 pixels, 30 lies at 150.
double TAxisMap::Offset(double v) const
{
    if (pixels <= 0)
        return 0;
    double lo, span, val;
    if (log) {
        lo = logMin;
        span = logMax - logMin;
        val = v > 0 ? std::log10(v) : logFloor;
    } else {
        lo = min;
        span = max - min;
        val = v;
    }
    if (span == 0 || !std::isfinite(span))
        return 0;
    const double r = pixels * ((val - lo) / span);
    return std::isnan(r) ? 0 : r;
}

double TAxisMap::ValueAt(double offset) const
{
    if (pixels <= 0)
        return log ? std::pow(10.0, logMin) : min;
    if (log)
        return std::pow(10.0, logMin + offset * (logMax - logMin) / pixels);
    return min + offset * (max - min) / pixels;
}

double DataToPixelX(const TAxisMap& m, double x)
{
    double r = m.Offset(x);
    if (!m.log && r < 0)
        r = 0;
    return r;
}

// Rows count down from the top. On a linear axis a value above max would give a negative row, so
// it is pinned to row 0.
double DataToPixelY(const TAxisMap& m, double y)
{
    double r = m.pixels - m.Offset(y);
    if (!m.log && r < 0)
        r = 0;
    return r;
}

void WidenEqualBounds(double& min, double& max, bool log)
{
    if (max != min)
        return;
    if (log) {
        max = min * 10;
        if (!std::isfinite(max)) {
            max = min;
            min = min / 10;
        }
    } else {
        // At 1e20 the added unit is lost in rounding, so the fallback widens by 1e8 instead.
        max = min + 1;
        // Far from zero +1 is lost in the rounding; widen relative to the value.
        if (max == min)
            max = min + std::fabs(min) * 1e-12;
    }
}

void UpdateLogBounds(double& min, double& max, double& logMin, double& logMax)
{
    // A non-positive min becomes two decades below max, which keeps both logs finite.
    if (max <= 0)
        max = 10;
    if (min <= 0)
        min = max / 100;
    logMax = std::log10(max);
    logMin = std::log10(min);
}

// The range takes in one sample beyond each edge so that segments crossing the edges are drawn.
// For x 1 .. 5 with xmin 2.5 and xmax 3.5 it gives {1, 4}: samples 2 to 4.
std::pair<int, int> VisibleRange(const double* x, int count, double xmin, double xmax, bool sorted)
{
    int first = 0;
    int end = count;
    if (count <= 0)
        return {0, 0};
    if (sorted) {
        // stop: the first sample right of xmax; the walk checks it for < xmin too.
        const int stop = static_cast<int>(std::upper_bound(x, x + count, xmax) - x);
        const int lastChecked = stop < count ? stop : count - 1;
        const int below = static_cast<int>(std::lower_bound(x, x + count, xmin) - x); // samples < xmin
        // The cap keeps first below end: when every sample lies left of xmin, only the last sample
        // is returned.
        if (below > 0)
            first = std::min(below - 1, lastChecked);
        if (stop < count)
            end = stop + 1;
        return {first, end};
    }
    for (int i = 0; i < count; ++i) {
        if (x[i] < xmin)
            first = i;
        if (x[i] > xmax) {
            end = i + 1;
            break;
        }
    }
    return {first, end};
}

void ThinSamples(const double* x, const double* y, int first, int end, int width, std::vector<TPlotPoint>& out)
{
    out.clear();
    if (width <= 0 || end <= first)
        return;
    // n is the number of samples per pixel. Above 10, each bucket of n / 2 samples becomes one
    // point at its last x and its highest y, and a partial bucket at the end is dropped. For
    // example, 30000 samples over 1000 pixels give 2000 points.
    const int n = std::abs((end - first) / width);
    if (n <= 10) {
        out.reserve(static_cast<size_t>(end - first));
        for (int i = first; i < end; ++i)
            out.push_back({x[i], y[i]});
        return;
    }
    const int b = n / 2;
    out.reserve(static_cast<size_t>((end - first) / b + 1));
    while (end - b >= first) {
        // The maximum starts at 0, so a bucket of only negative values is drawn at 0.
        double top = 0;
        for (int i = first; i < first + b; ++i)
            if (y[i] > top)
                top = y[i];
        out.push_back({x[first + b - 1], top});
        first += b;
    }
}

// Returns the first sample at or right of value, and 0 also when there is no such sample.
int SampleIndexAt(const std::vector<double>& x, double value)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (value <= x[i])
            return static_cast<int>(i);
    return 0;
}

bool LabelFits(const TIntRect& r, int width, int height, const std::vector<TIntRect>& placed)
{
    if (r.IsEmpty() || r.left < 0 || r.top < 0 || r.right > width || r.bottom > height)
        return false;
    // A label that starts exactly at the left edge is refused as well.
    if (r.left <= 0)
        return false;
    for (const TIntRect& p : placed)
        if (RectsIntersect(r, p))
            return false;
    return true;
}

// Labels are taken greedily in candidate order, so earlier candidates win any overlap.
std::vector<size_t> PlacePeakLabels(const std::vector<TIntRect>& candidates, int width, int height)
{
    std::vector<size_t> taken;
    std::vector<TIntRect> placed;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (!LabelFits(candidates[i], width, height, placed))
            continue;
        placed.push_back(candidates[i]);
        taken.push_back(i);
    }
    return taken;
}

// The result is negative where a is higher, so sorting by it puts the tallest point first.
int CompareLabelPoints(const TPlotPoint& a, const TPlotPoint& b)
{
    if (a.y == b.y)
        return 0;
    return b.y > a.y ? 1 : -1;
}

} // namespace xyplot
