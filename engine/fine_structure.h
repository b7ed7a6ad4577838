#pragma once
// The fine structure of a formula, the product of its entries' isotope
// patterns in mass order, and its clusters as a mass spectrometer of a given
// resolving power sees them. The formula's pattern routines and the most
// abundant mass of the composition search are built on these.

#include "engine/iso_peak.h"
#include "engine/pattern_sort.h"
#include "engine/types.h"

#include <cmath>
#include <cstdint>
#include <span>

namespace MS {

// Number of peaks of the product of the patterns, held at limit + 1 once it
// is larger.
std::uint64_t FineStructureSize(std::span<const TIsoPeakList* const> parts, std::uint64_t limit);

// Working memory of BuildFineStructure, for callers that build many.
struct TFineStructureScratch {
    TIsoPeakList Prefix;
    TMassKeyList Keys;
    TMassKeyList Buffer;
};

// The product of the patterns in mass order: exactly the list that combining
// them pairwise from the left (masses and abundances accumulate in that
// order, multiplicities multiply), sorting that stably by mass as doubles
// and normalising it for `charge` (NormaliseFineStructure) gives. The caller
// keeps the size within its limit; `out` is replaced.
void BuildFineStructure(std::span<const TIsoPeakList* const> parts, int charge, TIsoPeakList& out,
                        TFineStructureScratch* scratch = nullptr);

// Relative abundances to the first largest peak, and m/z values (masses
// divided by the absolute charge where that is above 1).
void NormaliseFineStructure(TIsoPeakList& fine, int charge);

// Width of the window summed around a group's largest peak: 1.0 at
// resolving power 0, else 0.2 times the lightest mass over the resolving power.
inline Extended ClusterWidth(Extended lightest, Extended resolvingPower)
{
    return resolvingPower == 0 ? 1.0L : 0.2L * lightest / resolvingPower;
}

// Walks the groups of a fine structure in mass order (runs of peaks whose
// neighbours lie closer than `tolerance`) and calls visit(first, count,
// cluster) with the cluster of each: a single peak as it is, else the
// peaks within `width` of the group's first largest peak, summed, with their
// abundance-weighted mean mass. RelAbundance is left for the caller.
template <class Visit>
void ForEachCluster(const TIsoPeakList& peaks, Extended tolerance, Extended width, Visit&& visit)
{
    const size_t n = peaks.size();
    size_t first = 0;
    while (first < n) {
        size_t end = first + 1;
        while (end < n && std::fabs(peaks[end].Mass - peaks[end - 1].Mass) < tolerance)
            ++end;
        const TIsoPeak* g = peaks.data() + first;
        const size_t count = end - first;
        TIsoPeak c;
        if (count == 1) {
            c = g[0];
            c.Multiplicity = 1;
        } else {
            size_t top = 0;
            for (size_t i = 1; i < count; ++i)
                if (g[i].Abundance > g[top].Abundance)
                    top = i;
            const Extended centre = g[top].Mass;
            Extended sumA = 0, sumMA = 0;
            int members = 0;
            for (size_t i = 0; i < count; ++i) {
                // The largest peak always belongs to its own cluster, also
                // when a resolving power below 0 makes the window empty.
                if (i == top || std::fabs(g[i].Mass - centre) < width) {
                    sumA = sumA + g[i].Abundance;
                    sumMA = sumMA + g[i].Mass * g[i].Abundance;
                    ++members;
                }
            }
            c.Abundance = sumA;
            c.Mass = sumA > 0 ? sumMA / sumA : centre;
            c.Multiplicity = members;
        }
        visit(first, count, c);
        first = end;
    }
}

} // namespace MS
