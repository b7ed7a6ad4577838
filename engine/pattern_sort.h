#pragma once
// Sorting of pattern peaks by mass for the element and formula patterns.

#include "engine/iso_peak.h"

#include <algorithm>
#include <cstddef>

namespace MS {

// Ascending mass compared as doubles (as CompareIsoPeakMass orders them);
// peaks of equal mass keep their list order. Sorts in place without extra
// memory: the list position is parked in RelAbundance, so the caller sets
// RelAbundance afterwards. Masses that are not numbers go last.
inline void SortPeaksByMass(TIsoPeakList& list)
{
    bool sorted = true;
    for (size_t i = 1; i < list.size() && sorted; ++i)
        sorted = static_cast<double>(list[i - 1].Mass) <= static_cast<double>(list[i].Mass);
    if (sorted)
        return;
    for (size_t i = 0; i < list.size(); ++i)
        list[i].RelAbundance = static_cast<double>(i);
    std::sort(list.begin(), list.end(), [](const TIsoPeak& a, const TIsoPeak& b) {
        const double x = static_cast<double>(a.Mass), y = static_cast<double>(b.Mass);
        if (x < y)
            return true;
        if (y < x)
            return false;
        const bool nx = x != x, ny = y != y;
        if (nx != ny)
            return ny;
        return a.RelAbundance < b.RelAbundance;
    });
}

} // namespace MS
