#pragma once
// Whether the m/z values of a spectrum that does not say what it holds are
// the sampling points of a raw (profile) scan rather than a peak list. A raw
// scan samples the m/z axis at steps that change only slowly, across peaks
// and baseline alike, so long runs of evenly spaced points make up most of
// it. A peak list has no such runs: its gaps follow the ions, and where they
// are regular (isotope peaks, a polymer's repeat unit) the runs are short,
// broken by the measurement's scatter, or far wider apart than a scan's steps.
//
// The rule: at least half of the points lie in runs of at least
// ProfileRunLength consecutive points whose steps are each below
// ProfileMaxStep m/z and differ from the step before by at most
// ProfileStepScatter of it (plus two roundings where the m/z values are
// 32-bit floats). A scan's steps change by about 1e-5 from one to the
// next; peaks measured to 0.1 ppm scatter by more than 0.2 % at the
// closest isotope spacing (charge 20 near m/z 1000).
//
// Example: 120,544 points 0.02 to 0.046 m/z apart from 1000 to 5000 m/z are
// a profile; 94 picked peaks of the same scan are not.

#include <cstddef>

constexpr std::size_t ProfileRunLength = 32;
constexpr double ProfileMaxStep = 0.5;
constexpr double ProfileStepScatter = 0.002;

bool LooksLikeProfileData(const double* mz, std::size_t count);
