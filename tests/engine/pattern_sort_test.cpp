#include "engine/pattern_sort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <algorithm>

namespace {

// Peaks tagged by their abundance so that the order can be read back.
TIsoPeakList Peaks(std::initializer_list<long double> masses, bool sameMultiplicity)
{
    TIsoPeakList list;
    int tag = 0;
    for (long double m : masses) {
        TIsoPeak p;
        p.Mass = m;
        p.Abundance = tag;
        p.Multiplicity = sameMultiplicity ? 1 : 1 + tag;
        ++tag;
        list.push_back(p);
    }
    return list;
}

} // namespace

TEST(PatternSort, EqualMassesKeepTheirOrderAndNaNGoesLast)
{
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    for (bool same : {true, false}) {
        SCOPED_TRACE(same);
        // 5 + 1e-19 differs from 5 in 80 bits but not as a double: a tie.
        TIsoPeakList list = Peaks({7, 5 + 1e-19L, nan, 5, 3, 5, -0.0L, 0.0L}, same);
        MS::SortPeaksByMass(list);
        const int want[] = {6, 7, 4, 1, 3, 5, 0, 2};
        ASSERT_EQ(list.size(), 8u);
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].Abundance, want[i]) << i;
            EXPECT_EQ(list[i].Multiplicity, same ? 1 : 1 + want[i]) << i;
        }
    }
}

TEST(PatternSort, SortedListsAreLeftAlone)
{
    TIsoPeakList list = Peaks({1, 2, 2, 3}, true);
    for (TIsoPeak& p : list)
        p.RelAbundance = 0.25;
    MS::SortPeaksByMass(list);
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].Abundance, i);
        EXPECT_EQ(list[i].RelAbundance, 0.25);
    }
    TIsoPeakList empty;
    MS::SortPeaksByMass(empty);
    EXPECT_TRUE(empty.empty());
}

// Long lists take the radix sort of the doubles' bits: the same order as a
// stable sort by mass as a double, NaN last, every field kept.
TEST(PatternSort, LongListsEqualAStableSortByTheDouble)
{
    std::mt19937 rng(7);
    TIsoPeakList list;
    for (int i = 0; i < 5000; ++i) {
        TIsoPeak p;
        switch (rng() % 10) {
        case 0:
            p.Mass = std::numeric_limits<long double>::quiet_NaN();
            break;
        case 1:
            p.Mass = rng() % 2 ? 0.0L : -0.0L;
            break;
        case 2:
            p.Mass = -static_cast<long double>(rng() % 100); // negative masses order too
            break;
        default:
            // Few distinct doubles, which differ in their 80 bits: many ties.
            p.Mass = 1000 + static_cast<long double>(rng() % 50) / 8 + static_cast<long double>(rng() % 3) * 1e-17L;
        }
        p.Abundance = i;
        p.RelAbundance = 0.5;
        p.Multiplicity = 1 + static_cast<int>(rng() % 3);
        list.push_back(p);
    }
    TIsoPeakList want = list;
    std::stable_sort(want.begin(), want.end(), [](const TIsoPeak& a, const TIsoPeak& b) {
        const double x = static_cast<double>(a.Mass), y = static_cast<double>(b.Mass);
        if (std::isnan(x) || std::isnan(y))
            return !std::isnan(x) && std::isnan(y);
        return x < y;
    });
    MS::SortPeaksByMass(list);
    ASSERT_EQ(list.size(), want.size());
    for (size_t i = 0; i < list.size(); ++i) {
        ASSERT_EQ(list[i].Abundance, want[i].Abundance) << i;
        EXPECT_EQ(list[i].Multiplicity, want[i].Multiplicity) << i;
        EXPECT_EQ(list[i].RelAbundance, 0.5) << i;
    }
}

// The scratch buffer a caller keeps may be larger than the next list.
TEST(PatternSort, KeysSortWithALargerScratchBuffer)
{
    MS::TMassKeyList buffer(5000, MS::TMassKey{1, 7, 7});
    std::mt19937 rng(3);
    for (size_t n : {3000u, 300u, 20u}) {
        MS::TMassKeyList keys;
        for (size_t i = 0; i < n; ++i)
            keys.push_back({rng() % 64, static_cast<std::uint32_t>(i), 0});
        std::vector<MS::TMassKey> want(keys.begin(), keys.end());
        std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.Key < b.Key; });
        MS::SortMassKeys(keys, buffer);
        ASSERT_EQ(keys.size(), n);
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(keys[i].First, want[i].First) << n << " " << i;
    }
}

// Keys spread over many bits and bunched as fine-structure masses are: the
// leading split leaves parts of every size, from single keys to thousands
// sharing all but their lowest bits, with repeats. The order must be the
// stable one, also for a range that starts far from zero.
TEST(PatternSort, BunchedWideKeysSortStably)
{
    std::mt19937_64 rng(11);
    for (const std::uint64_t base : {std::uint64_t(0), std::uint64_t(0xC0B6A00000000000)}) {
        for (const int spread : {6, 20, 46}) {
            MS::TMassKeyList keys;
            for (std::uint32_t i = 0; i < 40000; ++i) {
                const std::uint64_t bunch = (rng() % 7) << (spread + 4);
                const std::uint64_t within = rng() % (std::uint64_t(1) << spread);
                keys.push_back({base + bunch + (i % 5 == 0 ? 0 : within), i, 0});
            }
            std::vector<MS::TMassKey> want(keys.begin(), keys.end());
            std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.Key < b.Key; });
            MS::TMassKeyList buffer;
            MS::SortMassKeys(keys, buffer);
            ASSERT_EQ(keys.size(), want.size());
            for (size_t i = 0; i < keys.size(); ++i)
                ASSERT_EQ(keys[i].First, want[i].First) << "spread " << spread << " at " << i;
        }
    }
}
