#include "isotope_tools/gaussian_profile.h"

#include "engine/fourier.h"
#include "rtl/convert.h"
#include "rtl/vector_state.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <complex>

namespace {

// Nearest integer, halves to the even neighbour, whatever rounding mode the
// process runs in.
double RoundHalfEven(double v)
{
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    std::fesetround(mode);
    return r;
}

bool AscendingX(const std::vector<TStick>& sticks)
{
    for (size_t i = 1; i < sticks.size(); ++i)
        if (sticks[i].x < sticks[i - 1].x)
            return false;
    return true;
}

} // namespace

bool ProfileGrid(const std::vector<TStick>& sticks, double resolvingPower, double fwhmFactor, TProfileGrid& grid)
{
    const double perUnit = std::trunc(resolvingPower / 10);
    // Also false for a NaN resolving power.
    if (!(perUnit >= 1) || sticks.empty())
        return false;
    grid = TProfileGrid{};
    // Far beyond any limit of points; keeps the conversion defined.
    grid.n = perUnit > 1e15 ? static_cast<std::int64_t>(1e15) : static_cast<std::int64_t>(perUnit);
    const double lo = RoundHalfEven(sticks.front().x) - 1;
    const double hi = RoundHalfEven(sticks.back().x) + 1;
    grid.sigma = ((hi + lo) / 2) / resolvingPower / fwhmFactor;
    // A peak wider than the rounded range would be cut off at its flanks:
    // the grid reaches as far as the outermost sticks add anything.
    const double reach = 4 * grid.sigma;
    grid.lo = std::min(lo, std::floor(sticks.front().x - reach));
    grid.hi = std::max(hi, std::ceil(sticks.back().x + reach));
    grid.count = (grid.hi - grid.lo) * perUnit;
    grid.step = 1 / static_cast<double>(grid.n);
    return true;
}

namespace {

// One drawn peak: sticks closer than a small fraction of sigma, summed.
struct TPeak {
    double x;
    double y;
};

std::vector<TPeak> MergeSticks(const std::vector<TStick>& s, double width)
{
    std::vector<TPeak> peaks;
    double start = 0, sumY = 0, sumDY = 0;
    auto close = [&] {
        if (sumY > 0)
            peaks.push_back({start + sumDY / sumY, sumY});
    };
    for (const TStick& t : s) {
        // A stick of no height adds nothing anywhere.
        if (!(t.y > 0))
            continue;
        if (sumY > 0 && t.x - start < width) {
            sumY += t.y;
            sumDY += t.y * (t.x - start);
        } else {
            close();
            start = t.x;
            sumY = t.y;
            sumDY = 0;
        }
    }
    close();
    return peaks;
}

double PointX(const TProfileGrid& g, std::int64_t k) { return g.lo + static_cast<double>(k) * g.step; }

// The points [first, last) closer to x than `reach` (strictly), found on
// the points' own coordinates (they ascend with k).
void PointsInReach(const TProfileGrid& g, std::int64_t count, double x, double reach, std::int64_t& first,
                   std::int64_t& last)
{
    const double est = std::floor((x - reach - g.lo) / g.step);
    std::int64_t k = est <= 0 ? 0 : est >= static_cast<double>(count) ? count : static_cast<std::int64_t>(est);
    while (k > 0 && std::fabs(x - PointX(g, k - 1)) < reach)
        --k;
    while (k < count && PointX(g, k) < x && !(std::fabs(x - PointX(g, k)) < reach))
        ++k;
    first = k;
    while (k < count && std::fabs(x - PointX(g, k)) < reach)
        ++k;
    last = k;
}

// Each peak adds its Gaussian to the points within its reach. On an even
// grid a Gaussian needs no exponential per point: from one point to the
// next it is multiplied by a ratio that itself shrinks by a constant
// factor. Four interleaved chains keep the multiplier busy; they start
// afresh from exact values every few points, and at the first point from
// the peak's centre on, so rounding cannot build up and a peak on a point
// has its own height there. The points are summed a tile at a time, every
// peak that reaches the tile added while it stays in the caches: wide
// peaks span millions of points.
void DirectProfile(const std::vector<TPeak>& peaks, const TProfileGrid& g, std::int64_t count, double reach,
                   std::vector<TPlotPoint>& profile)
{
    constexpr int kLanes = 4;
    constexpr std::int64_t kRestart = 256;
    constexpr std::int64_t kTile = 16384;
    const double s2 = 2 * g.sigma * g.sigma;
    const double laneStep = kLanes * g.step;
    const double shrink = std::exp(-2 * laneStep * laneStep / s2);

    // Each peak's points: [first, centre) left of it, [centre, end) from it on.
    struct TSpan {
        std::int64_t first, centre, end;
    };
    std::vector<TSpan> spans(peaks.size());
    for (size_t i = 0; i < peaks.size(); ++i) {
        TSpan& sp = spans[i];
        PointsInReach(g, count, peaks[i].x, reach, sp.first, sp.end);
        const double est = std::ceil((peaks[i].x - g.lo) / g.step);
        sp.centre = est <= static_cast<double>(sp.first) ? sp.first
                    : est >= static_cast<double>(sp.end) ? sp.end
                                                         : static_cast<std::int64_t>(est);
        while (sp.centre > sp.first && !(PointX(g, sp.centre - 1) < peaks[i].x))
            --sp.centre;
        while (sp.centre < sp.end && PointX(g, sp.centre) < peaks[i].x)
            ++sp.centre;
    }

    std::vector<double> tile(static_cast<size_t>(std::min(count, kTile)));
    // Adds peak p at the points [k, end) (within one tile starting at t0),
    // its chains started at `from`, the first point of its own side.
    auto add = [&](const TPeak& p, std::int64_t t0, std::int64_t from, std::int64_t k, std::int64_t end) {
        while (k < end) {
            // Restarts keep to the peak's own blocks of kRestart points.
            const std::int64_t stop = std::min(end, k + kRestart - (k - from) % kRestart);
            double* y = tile.data() - t0;
            if (stop - k < 2 * kLanes) {
                for (; k < stop; ++k) {
                    const double d = PointX(g, k) - p.x;
                    y[k] += p.y * std::exp(-d * d / s2);
                }
                continue;
            }
            double v[kLanes], r[kLanes];
            for (int l = 0; l < kLanes; ++l) {
                const double d = PointX(g, k + l) - p.x;
                v[l] = p.y * std::exp(-d * d / s2);
                r[l] = std::exp(-(2 * d * laneStep + laneStep * laneStep) / s2);
            }
            for (; k + kLanes <= stop; k += kLanes)
                for (int l = 0; l < kLanes; ++l) {
                    y[k + l] += v[l];
                    v[l] *= r[l];
                    r[l] *= shrink;
                }
            for (int l = 0; k < stop; ++k, ++l)
                y[k] += v[l];
        }
    };
    // Peaks ascend and all reach as far, so those that reach a tile are a
    // run of them that moves along with the tiles.
    size_t firstPeak = 0;
    for (std::int64_t t0 = 0; t0 < count; t0 += kTile) {
        const std::int64_t t1 = std::min(count, t0 + kTile);
        std::fill(tile.begin(), tile.end(), 0.0);
        while (firstPeak < spans.size() && spans[firstPeak].end <= t0)
            ++firstPeak;
        for (size_t i = firstPeak; i < spans.size() && spans[i].first < t1; ++i) {
            const TSpan& sp = spans[i];
            add(peaks[i], t0, sp.first, std::max(sp.first, t0), std::min(sp.centre, t1));
            add(peaks[i], t0, sp.centre, std::max(sp.centre, t0), std::min(sp.end, t1));
        }
        for (std::int64_t k = t0; k < t1; ++k)
            profile[static_cast<size_t>(k)].y = tile[static_cast<size_t>(k - t0)];
    }
}

// Kernels up to this many points are convolved with Fourier transforms of
// at most twice that length (32 MB of scratch); wider ones are summed
// directly, which is cheap there because their peaks are few.
constexpr std::int64_t kMaxTransformKernel = std::int64_t(1) << 19;
// Below this many sigma per step a peak spread over its two neighbouring
// points would bend the curve visibly; such narrow peaks are summed
// directly.
constexpr double kMinTransformSigmaSteps = 40;

size_t TransformLength(std::int64_t kernelLength)
{
    size_t n = 1024;
    while (n < 2 * static_cast<size_t>(kernelLength))
        n <<= 1;
    return n;
}

// Many wide peaks: each peak is shared between its two neighbouring points
// in proportion to its distance from them (which keeps its probability and
// mass, and moves the curve by less than (step / sigma)^2 / 8 of its
// height), and the shares are convolved with the sampled Gaussian in
// blocks, two blocks to one complex transform.
void ConvolvedProfile(const std::vector<TPeak>& peaks, const TProfileGrid& g, std::int64_t count, double reach,
                      std::vector<TPlotPoint>& profile)
{
    const double step = g.step, s2 = 2 * g.sigma * g.sigma;
    std::int64_t half = static_cast<std::int64_t>(std::floor(reach / step));
    while (half > 0 && !(static_cast<double>(half) * step < reach))
        --half;
    const std::int64_t kernelLength = 2 * half + 1;
    const size_t n = TransformLength(kernelLength);
    const auto block = static_cast<std::int64_t>(n) - kernelLength + 1;
    const std::vector<std::complex<double>> roots = MS::FourierRoots<double>(n);

    std::vector<std::complex<double>> kernel(n, 0);
    for (std::int64_t m = -half; m <= half; ++m) {
        const double d = static_cast<double>(m) * step;
        kernel[static_cast<size_t>((m + static_cast<std::int64_t>(n)) % static_cast<std::int64_t>(n))] =
            std::exp(-d * d / s2);
    }
    MS::FourierTransform(kernel, roots, 1);

    std::vector<double> w(static_cast<size_t>(count), 0);
    for (const TPeak& p : peaks) {
        const double t = (p.x - g.lo) / step;
        auto j = static_cast<std::int64_t>(std::floor(t));
        double f = t - static_cast<double>(j);
        if (j < 0) {
            j = 0;
            f = 0;
        } else if (j >= count - 1) {
            j = count - 1;
            f = 0;
        }
        w[static_cast<size_t>(j)] += p.y * (1 - f);
        if (f > 0)
            w[static_cast<size_t>(j + 1)] += p.y * f;
    }

    std::vector<std::complex<double>> data(n);
    auto empty = [&](std::int64_t first) {
        const std::int64_t last = std::min(count, first + block);
        for (std::int64_t k = first; k < last; ++k)
            if (w[static_cast<size_t>(k)] != 0)
                return false;
        return true;
    };
    for (std::int64_t first = 0; first < count; first += 2 * block) {
        const std::int64_t second = first + block;
        const bool useFirst = !empty(first), useSecond = second < count && !empty(second);
        if (!useFirst && !useSecond)
            continue;
        std::fill(data.begin(), data.end(), 0);
        for (std::int64_t r = 0; r < block; ++r) {
            const double a = first + r < count ? w[static_cast<size_t>(first + r)] : 0;
            const double b = second + r < count ? w[static_cast<size_t>(second + r)] : 0;
            data[static_cast<size_t>(r)] = {a, b};
        }
        MS::FourierTransform(data, roots, 1);
        for (size_t f = 0; f < n; ++f)
            data[f] *= kernel[f];
        MS::FourierTransform(data, roots, -1);
        // The kernel is real, so the first block's curve is the real part
        // and the second's the imaginary part; output s of a block lies at
        // its point first + s, s from -half on.
        const double scale = 1 / static_cast<double>(n);
        for (std::int64_t s = -half; s < block + half; ++s) {
            const std::complex<double> v =
                data[static_cast<size_t>((s + static_cast<std::int64_t>(n)) % static_cast<std::int64_t>(n))];
            const std::int64_t k1 = first + s, k2 = second + s;
            if (useFirst && k1 >= 0 && k1 < count)
                profile[static_cast<size_t>(k1)].y += v.real() * scale;
            if (useSecond && k2 >= 0 && k2 < count)
                profile[static_cast<size_t>(k2)].y += v.imag() * scale;
        }
    }
    // What the transforms leave where no peak reaches is rounding.
    for (std::int64_t k = 0; k < count; ++k)
        if (profile[static_cast<size_t>(k)].y < 0)
            profile[static_cast<size_t>(k)].y = 0;
}

// Rough costs in the same unit: one point of one peak summed directly, and
// the transforms of the blocks that hold peaks.
bool ConvolutionIsCheaper(const std::vector<TPeak>& peaks, const TProfileGrid& g, std::int64_t count, double reach)
{
    if (!(g.sigma >= kMinTransformSigmaSteps * g.step))
        return false;
    const double half = std::floor(reach / g.step);
    const double kernelLength = 2 * half + 1;
    if (!(kernelLength <= static_cast<double>(kMaxTransformKernel)))
        return false;
    const double direct = static_cast<double>(peaks.size()) * std::min(kernelLength, static_cast<double>(count));
    const auto n = static_cast<double>(TransformLength(static_cast<std::int64_t>(kernelLength)));
    const double blocks = std::ceil(static_cast<double>(count) / (n - kernelLength + 1));
    const double transform = (blocks / 2 + 1) * 2 * n * std::log2(n) * 1.5 + static_cast<double>(count);
    return transform < direct;
}

} // namespace

TProfileStatus ComputeGaussianProfile(const std::vector<TStick>& sticksIn, double resolvingPower, double fwhmFactor,
                                      std::vector<TPlotPoint>& profile, std::int64_t maxPoints, TProfileMethod method)
{
    if (!(std::trunc(resolvingPower / 10) >= 1))
        return TProfileStatus::NoResolution;
    profile.clear();
    if (sticksIn.empty())
        return TProfileStatus::NoSticks;
    // The window calls this between Qt calls that may leave the vector
    // registers' upper halves in use; the loops below would run at a third
    // of their speed.
    rtl::ClearUpperVectorHalves();

    // The grid and the merging rely on ascending x. The fine structure
    // always ascends; anything else is sorted first (equal x keep their
    // order). Sticks without a finite place or height add nothing anywhere.
    std::vector<TStick> sortedCopy;
    const std::vector<TStick>* sorted = &sticksIn;
    const bool finite = std::all_of(sticksIn.begin(), sticksIn.end(),
                                    [](const TStick& t) { return std::isfinite(t.x) && std::isfinite(t.y); });
    if (!finite || !AscendingX(sticksIn)) {
        for (const TStick& t : sticksIn)
            if (std::isfinite(t.x) && std::isfinite(t.y))
                sortedCopy.push_back(t);
        std::stable_sort(sortedCopy.begin(), sortedCopy.end(),
                         [](const TStick& a, const TStick& b) { return a.x < b.x; });
        sorted = &sortedCopy;
        if (sortedCopy.empty())
            return TProfileStatus::NoSticks;
    }
    const std::vector<TStick>& s = *sorted;

    TProfileGrid g;
    ProfileGrid(s, resolvingPower, fwhmFactor, g);
    // Checked as a double: a wide range at a high resolving power must not
    // reach the allocation, nor overflow the count.
    if (!(g.count <= static_cast<double>(maxPoints)))
        return TProfileStatus::TooManyPoints;
    const auto count = std::max<std::int64_t>(static_cast<std::int64_t>(g.count), 0);
    profile.reserve(static_cast<size_t>(count));
    for (std::int64_t k = 0; k < count; ++k)
        profile.push_back(TPlotPoint{PointX(g, k), 0});
    if (count == 0)
        return TProfileStatus::Made;

    const double reach = 4 * g.sigma;
    if (!(reach > 0))
        return TProfileStatus::Made;
    const std::vector<TPeak> peaks = MergeSticks(s, kStickMergeFraction * g.sigma);
    const bool convolve = method == TProfileMethod::Convolution
                              ? std::floor(reach / g.step) * 2 + 1 <= static_cast<double>(kMaxTransformKernel)
                              : method == TProfileMethod::Cheaper && ConvolutionIsCheaper(peaks, g, count, reach);
    if (convolve)
        ConvolvedProfile(peaks, g, count, reach, profile);
    else
        DirectProfile(peaks, g, count, reach, profile);
    return TProfileStatus::Made;
}

std::string ProfileTooLargeText(double count, std::int64_t maxPoints, bool atAnyResolution)
{
    const std::string need = "The Gaussian profile of this pattern would need " + rtl::FloatToStrFixed(count, 15, 0) +
                             " points (at most " + rtl::IntToStr(maxPoints) + ").";
    if (atAnyResolution)
        return need + " The peaks of a molecule this heavy are too wide to be drawn at any resolution.";
    return need + " Please choose a lower resolution.";
}
