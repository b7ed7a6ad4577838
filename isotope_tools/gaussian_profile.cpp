#include "isotope_tools/gaussian_profile.h"

#include "engine/fourier.h"
#include "engine/plkmath.h"
#include "rtl/convert.h"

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
    grid.lo = RoundHalfEven(sticks.front().x) - 1;
    grid.hi = RoundHalfEven(sticks.back().x) + 1;
    grid.count = (grid.hi - grid.lo) * perUnit;
    grid.step = 1 / static_cast<double>(grid.n);
    grid.sigma = ((grid.hi + grid.lo) / 2) / resolvingPower / fwhmFactor;
    return true;
}

namespace {

// Below this many stick-point pairs every stick is evaluated at every point
// within its reach, exactly as the profile is defined.
constexpr double kDirectPairs = 5e6;

// Each stick adds its Gaussian to the points closer than `reach`, in stick
// order, so every point sums its sticks as a loop over the points would.
void DirectProfile(const std::vector<TStick>& s, const TProfileGrid& g, std::int64_t count, double reach,
                   std::vector<TPlotPoint>& profile)
{
    PLK::TGaussianFunction gauss(0, 0, 0);
    for (const TStick& stick : s) {
        // The first point within reach, from an estimate corrected on the
        // points' own coordinates (they ascend with k).
        auto x = [&](std::int64_t k) { return g.lo + static_cast<double>(k) * g.step; };
        std::int64_t k = std::clamp<std::int64_t>(
            static_cast<std::int64_t>(std::floor((stick.x - reach - g.lo) / g.step)), 0, count);
        while (k > 0 && std::fabs(stick.x - x(k - 1)) < reach)
            --k;
        while (k < count && x(k) < stick.x && !(std::fabs(stick.x - x(k)) < reach))
            ++k;
        gauss.SetParameters(stick.y, stick.x, g.sigma);
        for (; k < count && std::fabs(stick.x - x(k)) < reach; ++k) {
            const Extended v = gauss.Value(x(k));
            if (v > 0)
                profile[static_cast<size_t>(k)].y = static_cast<double>(profile[static_cast<size_t>(k)].y + v);
        }
    }
}

// Many sticks of wide peaks: the profile as a convolution. A stick at
// x_j + d (x_j the nearest point) gives the point x_j + m step
//   y e^(-d^2 / 2s^2) e^(-(m step)^2 / 2s^2) e^(m u),  u = d step / s^2,
// and e^(m u) = sum over p of m^p u^p / p!, where |m u| stays below
// 2 step / s + ... (small, else the direct sum is cheap). So the profile is
// the sum over p of the per-point weights W_p (sum of y e^(-d^2/2s^2) u^p/p!)
// convolved with the kernels K_p(m) = m^p e^(-(m step)^2 / 2s^2), done with
// Fourier transforms in blocks. The kernels reach a point beyond the cut-off;
// what they add there where a stick's own cut-off excludes the point is
// taken off again, stick by stick.
void ConvolvedProfile(const std::vector<TStick>& s, const TProfileGrid& g, std::int64_t count, double reach,
                      std::vector<TPlotPoint>& profile)
{
    const double step = g.step, s2 = g.sigma * g.sigma;
    const auto half = static_cast<std::int64_t>(std::floor(reach / step)) + 2;
    // Terms until the next one is below 1e-16 at the largest |m u|.
    const double maxMu = static_cast<double>(half) * step * (step / 2) / s2;
    int terms = 1;
    for (double t = maxMu; t > 1e-16 && terms < 40; t *= maxMu / (terms + 1))
        ++terms;
    auto x = [&](std::int64_t k) { return g.lo + static_cast<double>(k) * step; };

    // Each stick's nearest point and its offset from it (sticks ascend, so
    // the nearest points do too).
    std::vector<std::int64_t> nearest(s.size());
    std::vector<double> offset(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        nearest[i] = std::clamp<std::int64_t>(std::llround((s[i].x - g.lo) / step), 0, count - 1);
        offset[i] = s[i].x - x(nearest[i]);
    }

    // Overlap-add: per block of points, the weights of its sticks for each
    // term, transformed and multiplied with the kernel transforms, summed
    // over the terms before the one inverse transform.
    const auto kernelLength = static_cast<size_t>(2 * half + 1);
    size_t n = 1024;
    while (n < 4 * kernelLength)
        n <<= 1;
    const size_t block = n - kernelLength + 1;
    const std::vector<std::complex<double>> roots = MS::FourierRoots<double>(n);
    std::vector<std::vector<std::complex<double>>> kernel(static_cast<size_t>(terms));
    for (int p = 0; p < terms; ++p) {
        auto& k = kernel[static_cast<size_t>(p)];
        k.assign(n, 0);
        for (std::int64_t m = -half; m <= half; ++m) {
            const double md = static_cast<double>(m) * step;
            k[static_cast<size_t>(m + half)] = std::pow(static_cast<double>(m), p) * std::exp(-md * md / (2 * s2));
        }
        MS::FourierTransform(k, roots, 1);
    }
    std::vector<double> y(static_cast<size_t>(count), 0);
    std::vector<std::vector<std::complex<double>>> part(static_cast<size_t>(terms));
    std::vector<std::complex<double>> sum(n);
    size_t stick = 0;
    for (std::int64_t first = 0; first < count; first += static_cast<std::int64_t>(block)) {
        const std::int64_t last = std::min<std::int64_t>(count, first + static_cast<std::int64_t>(block));
        for (auto& w : part)
            w.assign(n, 0);
        bool any = false;
        for (; stick < s.size() && nearest[stick] < last; ++stick) {
            const double d = offset[stick], u = d * step / s2;
            double term = s[stick].y * std::exp(-d * d / (2 * s2));
            for (int p = 0; p < terms; ++p) {
                part[static_cast<size_t>(p)][static_cast<size_t>(nearest[stick] - first)] += term;
                term *= u / (p + 1);
            }
            any = true;
        }
        if (!any)
            continue;
        std::fill(sum.begin(), sum.end(), 0);
        for (int p = 0; p < terms; ++p) {
            auto& w = part[static_cast<size_t>(p)];
            MS::FourierTransform(w, roots, 1);
            const auto& k = kernel[static_cast<size_t>(p)];
            for (size_t f = 0; f < n; ++f)
                sum[f] += w[f] * k[f];
        }
        MS::FourierTransform(sum, roots, -1);
        // Output index r of the block is point first + r - half.
        for (size_t r = 0; r < n; ++r) {
            const std::int64_t k = first + static_cast<std::int64_t>(r) - half;
            if (k >= 0 && k < count)
                y[static_cast<size_t>(k)] += sum[r].real() / static_cast<double>(n);
        }
    }
    // Beyond a stick's own cut-off the kernels still added its value.
    for (size_t i = 0; i < s.size(); ++i) {
        const double d = offset[i], u = d * step / s2;
        const double base = s[i].y * std::exp(-d * d / (2 * s2));
        for (int side : {-1, 1})
            for (std::int64_t m = side * half; m != 0; m -= side) {
                const std::int64_t k = nearest[i] + m;
                if (std::fabs(s[i].x - x(k)) < reach)
                    break;
                if (k < 0 || k >= count)
                    continue;
                const double md = static_cast<double>(m) * step;
                double series = 0, term = 1;
                for (int p = 0; p < terms; ++p) {
                    series += term;
                    term *= static_cast<double>(m) * u / (p + 1);
                }
                y[static_cast<size_t>(k)] -= base * std::exp(-md * md / (2 * s2)) * series;
            }
    }
    for (std::int64_t k = 0; k < count; ++k)
        // What the transforms leave where no stick reaches is rounding.
        profile[static_cast<size_t>(k)].y = y[static_cast<size_t>(k)] > 0 ? y[static_cast<size_t>(k)] : 0;
}

} // namespace

TProfileStatus ComputeGaussianProfile(const std::vector<TStick>& sticksIn, double resolvingPower, double fwhmFactor,
                                      std::vector<TPlotPoint>& profile, std::int64_t maxPoints)
{
    if (!(std::trunc(resolvingPower / 10) >= 1))
        return TProfileStatus::NoResolution;
    profile.clear();
    if (sticksIn.empty())
        return TProfileStatus::NoSticks;

    // Both ways below rely on ascending x. The fine structure always
    // ascends; anything else is sorted first (equal x keep their order).
    // Sticks without a finite place or height add nothing anywhere.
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
    profile.resize(static_cast<size_t>(count));
    for (std::int64_t k = 0; k < count; ++k)
        profile[static_cast<size_t>(k)] = TPlotPoint{g.lo + static_cast<double>(k) * g.step, 0};
    if (count == 0)
        return TProfileStatus::Made;

    const double reach = 4 * g.sigma;
    const double pairs = static_cast<double>(s.size()) * (2 * reach / g.step + 1);
    if (pairs <= kDirectPairs || !(g.sigma > 2 * g.step))
        DirectProfile(s, g, count, reach, profile);
    else
        ConvolvedProfile(s, g, count, reach, profile);
    return TProfileStatus::Made;
}

std::string ProfileTooLargeText(double count, std::int64_t maxPoints)
{
    return "The Gaussian profile of this pattern would need " + rtl::FloatToStrFixed(count, 15, 0) +
           " points (at most " + rtl::IntToStr(maxPoints) + "). Please choose a lower resolution.";
}
