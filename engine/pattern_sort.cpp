#include "engine/pattern_sort.h"

#include "engine/huge_pages.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

namespace MS {

namespace {

// Below this many keys insertion sort is quicker than the radix passes.
constexpr size_t kRadixFrom = 256;
constexpr int kDigitBits = 11;
constexpr int kDigits = (64 + kDigitBits - 1) / kDigitBits;
constexpr size_t kBuckets = size_t(1) << kDigitBits;

// Stable least-significant-digit radix sort; digits that every key shares
// are skipped.
void RadixSort(std::vector<TMassKey>& a, std::vector<TMassKey>& b)
{
    std::vector<std::array<std::uint32_t, kBuckets>> count(kDigits);
    for (auto& c : count)
        c.fill(0);
    for (const TMassKey& k : a)
        for (int d = 0; d < kDigits; ++d)
            ++count[static_cast<size_t>(d)][(k.Key >> (d * kDigitBits)) & (kBuckets - 1)];
    for (int d = 0; d < kDigits; ++d) {
        auto& c = count[static_cast<size_t>(d)];
        if (c[(a[0].Key >> (d * kDigitBits)) & (kBuckets - 1)] == a.size())
            continue;
        if (b.capacity() < a.size()) {
            b.reserve(a.size());
            AdviseHugePages(b.data(), b.capacity() * sizeof(TMassKey));
        }
        b.resize(a.size());
        std::uint32_t sum = 0;
        for (std::uint32_t& x : c) {
            const std::uint32_t n = x;
            x = sum;
            sum += n;
        }
        for (const TMassKey& k : a)
            b[c[(k.Key >> (d * kDigitBits)) & (kBuckets - 1)]++] = k;
        a.swap(b);
    }
}

} // namespace

std::uint64_t MassSortKey(Extended mass)
{
    double d = static_cast<double>(mass);
    if (d != d)
        return UINT64_MAX;
    if (d == 0)
        d = 0.0;
    const auto b = std::bit_cast<std::uint64_t>(d);
    return (b >> 63) != 0 ? ~b : (b | (std::uint64_t(1) << 63));
}

void SortMassKeys(std::vector<TMassKey>& keys, std::vector<TMassKey>& buffer)
{
    if (keys.size() >= kRadixFrom) {
        RadixSort(keys, buffer);
        return;
    }
    for (size_t i = 1; i < keys.size(); ++i) {
        const TMassKey k = keys[i];
        size_t j = i;
        for (; j > 0 && keys[j - 1].Key > k.Key; --j)
            keys[j] = keys[j - 1];
        keys[j] = k;
    }
}

void SortPeaksByMass(TIsoPeakList& list)
{
    const size_t n = list.size();
    bool sorted = true;
    for (size_t i = 1; i < n && sorted; ++i)
        sorted = MassSortKey(list[i - 1].Mass) <= MassSortKey(list[i].Mass);
    if (sorted)
        return;
    // Pattern lists stay far below 2^32 peaks: they are limited long before.
    std::vector<TMassKey> keys;
    keys.reserve(n);
    AdviseHugePages(keys.data(), n * sizeof(TMassKey));
    keys.resize(n);
    for (size_t i = 0; i < n; ++i)
        keys[i] = {MassSortKey(list[i].Mass), static_cast<std::uint32_t>(i), 0};
    std::vector<TMassKey> buffer;
    SortMassKeys(keys, buffer);
    // Gathered into a new list: its reads are independent of each other,
    // where moving the peaks along the permutation's cycles waits on each.
    TIsoPeakList out;
    out.reserve(n);
    AdviseHugePages(out.data(), n * sizeof(TIsoPeak));
    for (const TMassKey& k : keys)
        out.push_back(list[k.First]);
    list.swap(out);
}

} // namespace MS
