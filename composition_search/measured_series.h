#pragma once
// The measured isotope series of the composition search built from the rows
// of the measured isotope list: rows that lie within 0.15 of a peak spacing
// of an earlier peak are merged into it (intensity-weighted m/z, summed
// intensity), the relative values are taken against the most intense and
// the largest-area peak, and the series is sorted by m/z.

#include "engine/mass_peak.h"
#include "isotope_tools/measured_row.h"

#include <vector>

// Spacing of isotope peaks on the m/z axis: 1 for charge 0, else 1/|z|.
double IsotopePeakSpacing(int charge);

// True when m2 lies strictly within 0.15 spacings of m1.
bool SameIsotopePeak(Extended m1, Extended m2, double spacing);

struct TMeasuredSeries {
    std::vector<TMassPeak> Peaks; // ascending m/z
    // The most intense peak; absent when no row has a positive intensity.
    bool HasIntensityReference = false;
    Extended IntensityReferenceMz = 0;
    // The measured mass the series gives: the m/z of the most intense peak
    // with mostAbundant (when there is one), else the lowest m/z.
    Extended MeasuredMz = 0;
};

TMeasuredSeries BuildMeasuredSeries(const std::vector<TMeasuredRow>& rows, double spacing, bool mostAbundant);
