#pragma once
// Sorting of pattern peaks by mass for the element and formula patterns.

#include "engine/iso_peak.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace MS {

// Ascending mass compared as doubles (as CompareIsoPeakMass orders them);
// peaks of equal mass keep their list order. Sorts in place without extra
// memory: the double of each mass and the list position are parked in the
// peak itself, so the caller sets RelAbundance afterwards. Masses that are
// not numbers go last.
inline void SortPeaksByMass(TIsoPeakList& list)
{
    const size_t n = list.size();
    bool sorted = true;
    for (size_t i = 1; i < n && sorted; ++i)
        sorted = static_cast<double>(list[i - 1].Mass) <= static_cast<double>(list[i].Mass);
    if (sorted)
        return;
    // Pattern lists share one multiplicity as a rule (1 for single
    // compositions); the position can then stand in its place.
    const int common = list[0].Multiplicity;
    bool shared = n <= static_cast<size_t>(std::numeric_limits<int>::max());
    for (size_t i = 1; i < n && shared; ++i)
        shared = list[i].Multiplicity == common;
    auto keyLess = [](double x, double y) {
        if (x < y)
            return 0;
        if (y < x)
            return 1;
        const bool nx = x != x, ny = y != y;
        if (nx != ny)
            return ny ? 0 : 1;
        return 2; // equal
    };
    if (shared) {
        for (size_t i = 0; i < n; ++i) {
            list[i].RelAbundance = static_cast<double>(list[i].Mass);
            list[i].Multiplicity = static_cast<int>(i);
        }
        std::sort(list.begin(), list.end(), [&](const TIsoPeak& a, const TIsoPeak& b) {
            const int c = keyLess(a.RelAbundance, b.RelAbundance);
            return c == 2 ? a.Multiplicity < b.Multiplicity : c == 0;
        });
        for (TIsoPeak& p : list)
            p.Multiplicity = common;
        return;
    }
    for (size_t i = 0; i < n; ++i)
        list[i].RelAbundance = static_cast<double>(i);
    std::sort(list.begin(), list.end(), [&](const TIsoPeak& a, const TIsoPeak& b) {
        const int c = keyLess(static_cast<double>(a.Mass), static_cast<double>(b.Mass));
        return c == 2 ? a.RelAbundance < b.RelAbundance : c == 0;
    });
}

} // namespace MS
