#pragma once
// Sorting of pattern peaks by mass for the element and formula patterns.

#include "engine/iso_peak.h"

#include <cstdint>
#include <vector>

namespace MS {

// A mass as an unsigned key that orders as the mass does as a double (-0 as
// +0, every NaN after +infinity), and two positions that ride along.
struct TMassKey {
    std::uint64_t Key;
    std::uint32_t First;
    std::uint32_t Second;
};

std::uint64_t MassSortKey(Extended mass);

// Ascending keys; equal keys keep their order. Linear time (a radix sort of
// the keys' bits) for long lists; `buffer` is scratch that a caller sorting
// often keeps between calls.
void SortMassKeys(std::vector<TMassKey>& keys, std::vector<TMassKey>& buffer);

// Ascending mass compared as doubles (as CompareIsoPeakMass orders them);
// peaks of equal mass keep their list order; masses that are not numbers go
// last. Every field of the peaks is kept.
void SortPeaksByMass(TIsoPeakList& list);

} // namespace MS
