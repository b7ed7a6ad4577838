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

// The sampling of a profile: points lo, lo + step, ... up to hi - step.
struct TProfileGrid {
    double lo = 0;       // lightest stick rounded (halves to even) minus 1
    double hi = 0;       // heaviest stick rounded (halves to even) plus 1
    std::int64_t n = 0;  // points per mass unit, trunc(R / 10)
    double count = 0;    // (hi - lo) * n; a double so that no range can overflow it
    double step = 0;     // 1 / n
    double sigma = 0;    // ((hi + lo) / 2) / R / fwhmFactor, one width for the whole range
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

// Samples the sum of the sticks' Gaussians: at every point each stick closer
// than 4 sigma (strictly) adds its Gaussian's value there; farther sticks add
// nothing. Each stick touches only the points within its reach, so the work
// follows points + sticks x points per peak; where that is large (many sticks
// of wide peaks: heavy molecules), the same sum is taken as a convolution
// with Fourier transforms, equal to rounding. `profile` is replaced except
// for NoResolution, where it is left as it is.
TProfileStatus ComputeGaussianProfile(const std::vector<TStick>& sticks, double resolvingPower, double fwhmFactor,
                                      std::vector<TPlotPoint>& profile, std::int64_t maxPoints = kMaxProfilePoints);

// The message for a refused profile of `count` points.
std::string ProfileTooLargeText(double count, std::int64_t maxPoints = kMaxProfilePoints);
