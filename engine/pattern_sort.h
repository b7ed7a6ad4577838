#pragma once
// Sorting of pattern peaks by mass for the element and formula patterns.

#include "engine/iso_peak.h"

#include <bit>
#include <cstddef>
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

// Key lists are written in full right after they are sized: new elements
// are left unset, which spares a pass that would only zero them.
using TMassKeyList = std::vector<TMassKey, TPatternAllocator<TMassKey, false>>;

inline std::uint64_t MassSortKey(Extended mass)
{
    double d = static_cast<double>(mass);
    if (d != d)
        return UINT64_MAX;
    if (d == 0)
        d = 0.0;
    const auto b = std::bit_cast<std::uint64_t>(d);
    return (b >> 63) != 0 ? ~b : (b | (std::uint64_t(1) << 63));
}

// Ascending keys; equal keys keep their order. Linear time (a radix sort of
// the keys' bits) for long lists; `buffer` is scratch that a caller sorting
// often keeps between calls.
void SortMassKeys(TMassKeyList& keys, TMassKeyList& buffer);

// The radix sort of SortMassKeys for keys known to lie within [low, high],
// whose leading digit a caller counts as it makes them. One pass through
// memory splits the keys by their leading bits; each part, small enough to
// stay in the caches, is then sorted on the rest.
class TMassKeyRadix {
public:
    static constexpr int LeadBits = 11;

    TMassKeyRadix(std::uint64_t low, std::uint64_t high);
    void Count(std::uint64_t key) { ++lead_[static_cast<std::size_t>((key - low_) >> shift_)]; }
    // Stable; `keys` must hold exactly the counted keys, every one of them
    // within [low, high].
    void Sort(TMassKeyList& keys, TMassKeyList& buffer);

private:
    std::uint64_t low_;
    int shift_ = 0; // bits below the leading digit
    std::vector<std::uint32_t> lead_;
};

// Ascending mass compared as doubles (as CompareIsoPeakMass orders them);
// peaks of equal mass keep their list order; masses that are not numbers go
// last. Every field of the peaks is kept.
void SortPeaksByMass(TIsoPeakList& list);

} // namespace MS
