#pragma once
// One peak of an isotope pattern; also the deviation record of a pattern
// comparison. Pattern lists hold peaks by value in contiguous memory.

#include "engine/huge_pages.h"
#include "engine/types.h"

#include <vector>

struct TIsoPeak {
    Extended Mass = 0;       // mass, or m/z where the list holds m/z values
    Extended Abundance = 0;  // probability, 0 to 1
    double RelAbundance = 0; // Abundance / largest Abundance of the list
    int Multiplicity = 0;    // number of single compositions in the peak
};

using TIsoPeakList = std::vector<TIsoPeak, MS::TPatternAllocator<TIsoPeak>>;

namespace MS {
// Ascending mass, compared as doubles; equal masses give 0.
int CompareIsoPeakMass(const TIsoPeak& a, const TIsoPeak& b);
} // namespace MS
