#pragma once
// The simulated profile of the isotope-pattern window: every stick of the
// fine structure becomes a Gaussian of the width a mass spectrometer of the
// chosen resolving power gives, sampled on an even grid and summed.

#include "plot_math/xy_plot_math.h"

#include <cstdint>
#include <string>
#include <vector>

// One plotted stick: the plot reads x (mass) and y (probability); the
// relative abundance rides along.
struct TStick : TPlotPoint {
    double RelAbundance = 0;
};

// Converts a full width at half maximum into the Gaussian's sigma: 2 sqrt(2 ln 2).
inline constexpr double kFwhmFactor = 2.3548200450309493;

// Largest profile the window draws: 5 million points are 80 MB here and as
// much again in the plot. Wider ranges at high resolving power are refused.
inline constexpr std::int64_t kMaxProfilePoints = 5'000'000;

// The sampling of a profile: points lo, lo + step, ... up to hi - step. The
// grid covers every stick and everything its peak adds to (4 sigma on each
// side), and at least the sticks' range rounded (halves to even) and
// widened by 1 on each side.
struct TProfileGrid {
    double lo = 0;       // lightest stick rounded minus 1, or lower where its peak reaches
    double hi = 0;       // heaviest stick rounded plus 1, or higher where its peak reaches
    std::int64_t n = 0;  // points per mass unit, trunc(R / 10)
    double count = 0;    // (hi - lo) * n; a double so that no range can overflow it
    double step = 0;     // 1 / n
    double sigma = 0;    // width of a peak at the centre of the sticks' rounded range, one for all
};

enum class TProfileStatus {
    Made,           // the profile holds count points
    NoResolution,   // trunc(R / 10) < 1 (or R not a number): no profile, the old one stays
    NoSticks,       // no stick: the profile is emptied
    TooManyPoints,  // count above the limit: the profile is emptied
};

// The grid for sticks whose x ascends; false when there is no stick or
// trunc(R / 10) < 1.
bool ProfileGrid(const std::vector<TStick>& sticks, double resolvingPower, double fwhmFactor, TProfileGrid& grid);

// Sticks closer than this fraction of sigma are drawn as one peak at their
// probability-weighted mass with their summed probability. Where the peaks
// are wide (heavy molecules, low resolving power) that leaves a few hundred
// peaks of the hundreds of thousands of sticks; the curve moves by less
// than 1/10000 of its height.
inline constexpr double kStickMergeFraction = 0.01;

// The sum of the sticks' Gaussians: at every point each stick closer than
// 4 sigma (strictly) adds its Gaussian's value there; farther sticks add
// nothing. Sticks closer together than kStickMergeFraction sigma are summed
// into one first, and each peak is evaluated only at the points within its
// reach; where many peaks are wide, the sum is taken as a convolution in
// blocks of bounded size. The working memory beyond the profile itself is
// a few megabytes, whatever the mass: the number of points is checked
// before anything is allocated. `profile` is replaced except for
// NoResolution, where it is left as it is.
// How the sum is taken: the cheaper way, or one of them (for comparisons;
// the convolution still needs a kernel of bounded size).
enum class TProfileMethod { Cheaper, Direct, Convolution };
TProfileStatus ComputeGaussianProfile(const std::vector<TStick>& sticks, double resolvingPower, double fwhmFactor,
                                      std::vector<TPlotPoint>& profile, std::int64_t maxPoints = kMaxProfilePoints,
                                      TProfileMethod method = TProfileMethod::Cheaper);

// The message for a refused profile of `count` points; `atAnyResolution`
// where even the lowest resolving power would need too many (the peaks of
// very heavy molecules are wider than the limit, whatever it is).
std::string ProfileTooLargeText(double count, std::int64_t maxPoints = kMaxProfilePoints,
                                bool atAnyResolution = false);
