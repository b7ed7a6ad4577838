#pragma once
// The measured isotope series that starts at a peak picked from a spectrum's
// mass list: the picked peak, then each later peak of the list that lies
// strictly within isoDelta thousandths of one spacing above the previous
// series peak, 21 peaks at most. A peak outside the window is passed over;
// where the next position has no peak the series stops growing. Peaks
// before the picked one are never taken.

#include "engine/mass_peak.h"

#include <cstddef>
#include <vector>

constexpr std::size_t MaxPickedSeriesPeaks = 21;

// Copies of the series peaks, with RelIntensity and RelArea against the most
// intense and the largest-area series peak (the earlier one of equals).
// `picked` must be a position of `massList`.
std::vector<TMassPeak> PickIsotopeSeries(const std::vector<TMassPeak>& massList, std::size_t picked, double spacing,
                                         int isoDelta);
