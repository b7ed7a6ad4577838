#include "isotope_tools/gaussian_profile.h"

#include "engine/plkmath.h"
#include "rtl/convert.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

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

TProfileStatus ComputeGaussianProfile(const std::vector<TStick>& sticksIn, double resolvingPower, double fwhmFactor,
                                      std::vector<TPlotPoint>& profile, std::int64_t maxPoints)
{
    if (!(std::trunc(resolvingPower / 10) >= 1))
        return TProfileStatus::NoResolution;
    profile.clear();
    if (sticksIn.empty())
        return TProfileStatus::NoSticks;

    // The window below relies on ascending x. The fine structure always
    // ascends; anything else is sorted first (equal x keep their order).
    std::vector<TStick> sortedCopy;
    const std::vector<TStick>* sorted = &sticksIn;
    if (!AscendingX(sticksIn)) {
        sortedCopy = sticksIn;
        std::stable_sort(sortedCopy.begin(), sortedCopy.end(),
                         [](const TStick& a, const TStick& b) { return a.x < b.x; });
        sorted = &sortedCopy;
    }
    const std::vector<TStick>& s = *sorted;

    TProfileGrid g;
    ProfileGrid(s, resolvingPower, fwhmFactor, g);
    // Checked as a double: a wide range at a high resolving power must not
    // reach the allocation, nor overflow the count.
    if (!(g.count <= static_cast<double>(maxPoints)))
        return TProfileStatus::TooManyPoints;
    const auto count = static_cast<std::int64_t>(g.count);
    profile.resize(static_cast<size_t>(std::max<std::int64_t>(count, 0)));

    const double reach = 4 * g.sigma;
    const size_t nSticks = s.size();
    // [first, end) holds every stick closer than 4 sigma to the point. The
    // points ascend, so a stick that falls behind on the left never comes
    // back, and one ahead on the right joins once the point is near enough.
    size_t first = 0, end = 0;
    PLK::TGaussianFunction gauss(0, 0, 0);
    for (std::int64_t k = 0; k < count; ++k) {
        const double x = g.lo + static_cast<double>(k) * g.step;
        while (first < nSticks && s[first].x < x && !(std::fabs(s[first].x - x) < reach))
            ++first;
        if (end < first)
            end = first;
        while (end < nSticks && (s[end].x <= x || std::fabs(s[end].x - x) < reach))
            ++end;
        double y = 0;
        for (size_t i = first; i < end; ++i) {
            if (!(std::fabs(s[i].x - x) < reach))
                continue;
            gauss.SetParameters(s[i].y, s[i].x, g.sigma);
            const Extended v = gauss.Value(x);
            if (v > 0)
                y = static_cast<double>(y + v);
        }
        profile[static_cast<size_t>(k)] = TPlotPoint{x, y};
    }
    return TProfileStatus::Made;
}

std::string ProfileTooLargeText(double count, std::int64_t maxPoints)
{
    return "The Gaussian profile of this pattern would need " + rtl::FloatToStrFixed(count, 15, 0) +
           " points (at most " + rtl::IntToStr(maxPoints) + "). Please choose a lower resolution.";
}
