#include "engine/pattern_sort.h"

#include "engine/huge_pages.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace MS {

namespace {

// Below this many keys insertion sort is quicker than the radix passes.
constexpr size_t kRadixFrom = 256;
// Parts up to this size are sorted by insertion.
constexpr size_t kInsertionRun = 32;
// Digits of the sort within a part: 256 buckets.
constexpr int kPartDigitBits = 8;

// Stable insertion sort of [first, last) by key.
void InsertionSort(TMassKey* first, TMassKey* last)
{
    for (TMassKey* i = first + 1; i < last; ++i) {
        const TMassKey k = *i;
        TMassKey* j = i;
        for (; j > first && (j - 1)->Key > k.Key; --j)
            *j = *(j - 1);
        *j = k;
    }
}

void InsertionSort(TMassKeyList& keys)
{
    if (!keys.empty())
        InsertionSort(keys.data(), keys.data() + keys.size());
}

// Stable sort of the m keys at a, which share all but their `bits` lowest
// bits (counted from `low`), by those bits; tmp holds m keys of scratch.
void SortPart(TMassKey* a, TMassKey* tmp, size_t m, std::uint64_t low, int bits)
{
    if (m <= kInsertionRun) {
        InsertionSort(a, a + m);
        return;
    }
    constexpr size_t buckets = size_t(1) << kPartDigitBits;
    const int passes = (bits + kPartDigitBits - 1) / kPartDigitBits;
    std::uint32_t count[(64 + kPartDigitBits - 1) / kPartDigitBits][buckets] = {};
    for (size_t i = 0; i < m; ++i) {
        const std::uint64_t v = a[i].Key - low;
        for (int d = 0; d < passes; ++d)
            ++count[d][(v >> (d * kPartDigitBits)) & (buckets - 1)];
    }
    TMassKey* src = a;
    TMassKey* dst = tmp;
    for (int d = 0; d < passes; ++d) {
        std::uint32_t* c = count[d];
        const int shift = d * kPartDigitBits;
        // A digit that every key shares leaves the order as it is.
        if (c[((src[0].Key - low) >> shift) & (buckets - 1)] == m)
            continue;
        std::uint32_t sum = 0;
        for (size_t b = 0; b < buckets; ++b) {
            const std::uint32_t x = c[b];
            c[b] = sum;
            sum += x;
        }
        for (size_t i = 0; i < m; ++i)
            dst[c[((src[i].Key - low) >> shift) & (buckets - 1)]++] = src[i];
        std::swap(src, dst);
    }
    if (src != a)
        std::copy(src, src + m, a);
}

} // namespace

TMassKeyRadix::TMassKeyRadix(std::uint64_t low, std::uint64_t high) : low_(low)
{
    const int bits = high > low ? static_cast<int>(std::bit_width(high - low)) : 0;
    shift_ = bits > LeadBits ? bits - LeadBits : 0;
    lead_.assign(high > low ? static_cast<size_t>((high - low) >> shift_) + 1 : 1, 0);
}

void TMassKeyRadix::Sort(TMassKeyList& keys, TMassKeyList& buffer)
{
    const size_t n = keys.size();
    if (n < 2)
        return;
    if (buffer.capacity() < n) {
        buffer.reserve(n);
    }
    buffer.resize(n);
    // Split by the leading digit (keeping the order within each part), unless
    // every key shares it.
    std::vector<std::uint32_t>& c = lead_;
    if (c[static_cast<size_t>((keys[0].Key - low_) >> shift_)] != n) {
        std::uint32_t sum = 0;
        for (std::uint32_t& x : c) {
            const std::uint32_t m = x;
            x = sum;
            sum += m;
        }
        TMassKey* out = buffer.data();
        for (const TMassKey& k : keys)
            out[c[static_cast<size_t>((k.Key - low_) >> shift_)]++] = k;
        keys.swap(buffer);
        // c[b] now ends part b.
    } else {
        std::fill(c.begin(), c.end(), 0);
        c[static_cast<size_t>((keys[0].Key - low_) >> shift_)] = static_cast<std::uint32_t>(n);
        for (size_t b = 1; b < c.size(); ++b)
            c[b] = std::max(c[b], c[b - 1]);
    }
    if (shift_ == 0)
        return;
    size_t begin = 0;
    for (const std::uint32_t end : c) {
        if (end > begin + 1)
            SortPart(keys.data() + begin, buffer.data() + begin, end - begin, low_, shift_);
        begin = end;
    }
}

void SortMassKeys(TMassKeyList& keys, TMassKeyList& buffer)
{
    if (keys.size() < kRadixFrom) {
        InsertionSort(keys);
        return;
    }
    std::uint64_t low = UINT64_MAX, high = 0;
    for (const TMassKey& k : keys) {
        low = std::min(low, k.Key);
        high = std::max(high, k.Key);
    }
    TMassKeyRadix radix(low, high);
    for (const TMassKey& k : keys)
        radix.Count(k.Key);
    radix.Sort(keys, buffer);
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
    TMassKeyList keys(n);
    std::uint64_t low = UINT64_MAX, high = 0;
    for (size_t i = 0; i < n; ++i) {
        const std::uint64_t key = MassSortKey(list[i].Mass);
        keys[i] = {key, static_cast<std::uint32_t>(i), 0};
        low = std::min(low, key);
        high = std::max(high, key);
    }
    TMassKeyList buffer;
    if (n < kRadixFrom) {
        InsertionSort(keys);
    } else {
        TMassKeyRadix radix(low, high);
        for (const TMassKey& k : keys)
            radix.Count(k.Key);
        radix.Sort(keys, buffer);
    }
    // Gathered into a new list: its reads are independent of each other,
    // where moving the peaks along the permutation's cycles waits on each.
    TIsoPeakList out;
    out.reserve(n);
    for (const TMassKey& k : keys)
        out.push_back(list[k.First]);
    list.swap(out);
}

} // namespace MS
