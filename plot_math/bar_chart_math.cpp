#include "plot_math/bar_chart_math.h"

#include "plot_math/xy_plot_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace barchart {

namespace {
bool Finite(double v) { return std::isfinite(v); }
} // namespace

double SlotWidth(const std::vector<std::vector<double>>& seriesX, double fallback)
{
    double slot = std::numeric_limits<double>::infinity();
    std::vector<double> xs;
    for (const std::vector<double>& series : seriesX) {
        xs.clear();
        for (double x : series)
            if (Finite(x))
                xs.push_back(x);
        std::sort(xs.begin(), xs.end());
        for (size_t i = 1; i < xs.size(); ++i) {
            const double gap = xs[i] - xs[i - 1];
            // Equal x values are one slot: the bars stand on top of each other.
            if (gap > 0)
                slot = std::min(slot, gap);
        }
    }
    return Finite(slot) ? slot : fallback;
}

TBarSpan BarSpan(double x, double slot, double widthPercent, double offsetPercent)
{
    const double width = slot * widthPercent / 100;
    const double centre = x + width * offsetPercent / 100;
    return {centre - width / 2, centre + width / 2};
}

TRange XRange(const std::vector<TBarSpan>& bars, double slot)
{
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const TBarSpan& b : bars) {
        if (!Finite(b.left) || !Finite(b.right))
            continue;
        lo = std::min(lo, b.left);
        hi = std::max(hi, b.right);
    }
    if (!(lo <= hi))
        return {0, 1};
    const double unit = Finite(slot) && slot > 0 ? slot : 1;
    TRange r{lo - unit / 4, hi + unit / 4};
    // Bars that all stand at one place would otherwise fill half the plot.
    if (hi - lo <= unit) {
        const double centre = (lo + hi) / 2;
        r = {centre - 1.5 * unit, centre + 1.5 * unit};
    }
    // A range lost in the rounding of large values still gets a width.
    if (!(r.max > r.min)) {
        const double w = std::max(0.5, std::max(std::fabs(lo), std::fabs(hi)) * 1e-9);
        r = {lo - w, hi + w};
    }
    return r;
}

TRange YRange(const std::vector<double>& heights, double headroom)
{
    double lo = 0;
    double hi = 0;
    for (double h : heights) {
        if (!Finite(h))
            continue;
        lo = std::min(lo, h);
        hi = std::max(hi, h);
    }
    if (lo == 0 && hi == 0)
        return {0, 1};
    const double room = (hi - lo) * std::max(headroom, 0.0);
    return {lo < 0 ? lo - room : 0, hi > 0 ? hi + room : 0};
}

double NiceStepAtLeast(double step)
{
    if (!Finite(step) || step <= 0)
        return 0;
    const double decade = std::pow(10.0, std::floor(std::log10(step)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        // The tolerance keeps 0.2 from becoming 0.5 through its binary form.
        if (m * decade >= step * (1 - 1e-9))
            return m * decade;
    }
    return 10 * decade;
}

double NextNiceStep(double step) { return NiceStepAtLeast(step * 1.5); }

std::vector<double> TicksAtStep(double low, double high, double step)
{
    std::vector<double> ticks;
    if (!Finite(low) || !Finite(high) || !Finite(step) || step <= 0 || high < low)
        return ticks;
    const double eps = step * 1e-9;
    // Kept as doubles: far from zero the multiples exceed any integer type.
    const double first = std::ceil((low - eps) / step);
    const double last = std::floor((high + eps) / step);
    // Far from zero (a deep zoom near 500 at a step of 1e-14) k + 1 rounds
    // back to k: such a step has no distinct ticks, and a loop over k would
    // never end.
    if (!(last - first < kMaxTicks) || !(first + 1 > first) || !(last - 1 < last))
        return ticks;
    const int count = static_cast<int>(last - first) + 1;
    for (int n = 0; n < count; ++n) {
        double v = (first + n) * step;
        // -0 would print with its sign.
        if (v == 0)
            v = 0;
        ticks.push_back(v);
    }
    return ticks;
}

int StepDecimals(double step)
{
    if (!Finite(step) || step <= 0 || step >= 1)
        return 0;
    // 1e-9 absorbs the binary error of steps such as 0.1 or 0.05.
    return std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 15);
}

double FitTickStep(const TRange& range, double pixels, double minStep, double gap, const TLabelExtent& extent)
{
    const double span = range.Span();
    if (!Finite(span) || span <= 0 || !Finite(pixels) || pixels <= 0)
        return 0;
    double step = minStep > 0 ? NiceStepAtLeast(minStep) : xyplot::NiceStep(range.min, range.max);
    if (step <= 0)
        step = NiceStepAtLeast(span / 10);
    const double perUnit = pixels / span;
    // Each pass at least doubles the step, so a few dozen passes reach any span.
    for (int pass = 0; pass < 64 && step > 0; ++pass) {
        const std::vector<double> ticks = TicksAtStep(range.min, range.max, step);
        if (!ticks.empty() && ticks.size() < static_cast<size_t>(kMaxTicks)) {
            const double need = extent(ticks, StepDecimals(step)) + gap;
            if (step * perUnit >= need)
                return ticks.size() >= 2 || need <= pixels ? step : 0;
        }
        if (step > span)
            return 0;
        step = NextNiceStep(step);
    }
    return 0;
}

std::vector<size_t> KeepSeparated(const std::vector<TLabelSpan>& labels, double gap, double low, double high)
{
    std::vector<size_t> kept;
    double lastRight = -std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < labels.size(); ++i) {
        const double left = labels[i].centre - labels[i].length / 2;
        const double right = labels[i].centre + labels[i].length / 2;
        if (!Finite(left) || !Finite(right) || left < low || right > high)
            continue;
        if (left < lastRight + gap)
            continue;
        kept.push_back(i);
        lastRight = right;
    }
    return kept;
}

} // namespace barchart
