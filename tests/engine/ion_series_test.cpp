#include "engine/ion_series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace {

template <class T> std::vector<TMassPeak> PeaksOf(const std::vector<T>& mz)
{
    std::vector<TMassPeak> peaks;
    for (std::size_t i = 0; i < mz.size(); ++i) {
        TMassPeak p;
        p.No = static_cast<int>(i + 1);
        p.Mz = mz[i];
        p.Intensity = 100 + static_cast<double>(i);
        peaks.push_back(p);
    }
    return peaks;
}

std::vector<TMassPeak> Peaks(const std::vector<double>& mz) { return PeaksOf(mz); }

std::vector<std::vector<double>> MzOf(const std::vector<std::vector<TMassPeak>>& series)
{
    std::vector<std::vector<double>> out;
    for (const auto& s : series) {
        out.emplace_back();
        for (const TMassPeak& p : s)
            out.back().push_back(static_cast<double>(p.Mz));
    }
    return out;
}

// The chaining written the plain way: a vector that peaks are erased from,
// every search over the whole list. Chain starts close the series before
// them; a running chain searches from the list's first position, as long as
// the list holds a peak. Works on list positions, so that peaks of equal
// m/z stay told apart; returns the positions of each series.
template <class T>
std::vector<std::vector<std::size_t>> ReferenceChainPositions(const std::vector<T>& mz, double rep, double tol,
                                                              int minLength)
{
    std::vector<std::vector<std::size_t>> series;
    if (mz.size() < 3)
        return series;
    std::vector<std::size_t> list(mz.size());
    for (std::size_t k = 0; k < list.size(); ++k)
        list[k] = k;
    bool haveCurrent = false;
    while (list.size() >= 2) {
        if (!haveCurrent)
            series.emplace_back(), haveCurrent = true;
        else if (static_cast<int>(series.back().size()) < minLength)
            series.back().clear();
        if (!series.back().empty())
            series.emplace_back();
        std::size_t prev = list[0];
        std::size_t from = 1;
        bool running = false;
        for (;;) {
            std::size_t found = list.size();
            const double target = static_cast<double>(static_cast<long double>(mz[prev]) + rep);
            for (std::size_t k = from; k < list.size(); ++k)
                if (std::fabs(target - static_cast<double>(mz[list[k]])) <= tol) {
                    found = k;
                    break;
                }
            if (found == list.size()) {
                if (!running)
                    list.erase(list.begin());
                break;
            }
            if (!running) {
                series.back().push_back(prev);
                list.erase(list.begin());
                --found;
            }
            prev = list[found];
            series.back().push_back(prev);
            list.erase(list.begin() + static_cast<long>(found));
            running = true;
            from = 0;
            if (list.empty())
                break;
        }
    }
    if (series.back().empty())
        series.pop_back();
    return series;
}

std::vector<std::vector<double>> ReferenceChains(const std::vector<double>& mz, double rep, double tol, int minLength)
{
    std::vector<std::vector<double>> out;
    for (const auto& s : ReferenceChainPositions(mz, rep, tol, minLength)) {
        out.emplace_back();
        for (std::size_t k : s)
            out.back().push_back(mz[k]);
    }
    return out;
}

// The list positions (No − 1) of each series.
std::vector<std::vector<std::size_t>> PositionsOf(const TIonSeriesList& series)
{
    std::vector<std::vector<std::size_t>> out;
    for (const auto& s : series) {
        out.emplace_back();
        for (const TMassPeak& p : s)
            out.back().push_back(static_cast<std::size_t>(p.No - 1));
    }
    return out;
}

// Polymer distributions of 44.0262 u among noise peaks, as a mass list
// holds them; `n` peaks, ascending m/z.
std::vector<double> PolymerList(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(500, 5'000), jitter(-0.05, 0.05);
    std::vector<double> mz;
    for (int k = 0; mz.size() < n; ++k) {
        for (double end : {523.2, 539.1, 561.3})
            mz.push_back(end + 44.0262 * k + jitter(random));
        for (int j = 0; j < 5; ++j)
            mz.push_back(noise(random));
    }
    mz.resize(n);
    std::sort(mz.begin(), mz.end());
    return mz;
}

TEST(IonSeries, ChainsOfTheRepeatUnit)
{
    struct Case {
        const char* name;
        std::vector<double> mz;
        float rep;
        std::vector<std::vector<double>> series;
    } cases[] = {
        {"six members interleaved with other peaks",
         {100, 120, 144, 150, 170, 188, 200, 232, 250, 276, 300, 320},
         44,
         {{100, 144, 188, 232, 276, 320}}},
        // The first remaining peak is the next member: it is examined.
        {"nothing but one chain", {100, 144, 188, 232, 276, 320}, 44, {{100, 144, 188, 232, 276, 320}}},
        {"a short chain is dropped when the next starts",
         {100, 144, 188, 300, 344, 388, 432, 476},
         44,
         {{300, 344, 388, 432, 476}}},
        {"a short chain at the end is kept",
         {100, 144, 188, 232, 276, 500, 544},
         44,
         {{100, 144, 188, 232, 276}, {500, 544}}},
        {"repeat unit 0 chains neighbours within the tolerance", {100, 100.5, 101, 150, 151}, 0, {{150, 151}}},
        {"fewer than three peaks give nothing", {100, 144}, 44, {}},
        {"no chain at all", {100, 110, 120, 130}, 44, {}},
        // Equal m/z values used to keep a chain start from closing the
        // series before it, and a peak that started nothing was then never
        // dropped: the search did not end. The first chain (100, 144, 188)
        // is short and goes when the second starts.
        {"equal m/z values", {100, 100, 100, 144, 144, 188}, 44, {{100, 144}}},
        {"descending list", {320, 276, 232, 188, 144, 100}, -44, {{320, 276, 232, 188, 144, 100}}},
        {"descending list, positive unit", {320, 276, 232, 188, 144, 100}, 44, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TMassPeak> peaks = Peaks(c.mz);
        const auto series = ChainIonSeries(peaks, c.rep, 2.0, 5);
        EXPECT_TRUE(peaks.empty());
        EXPECT_EQ(MzOf(series), c.series);
        EXPECT_EQ(ReferenceChains(c.mz, c.rep, 2.0, 5), c.series);
        for (const auto& s : series)
            EXPECT_GE(s.size(), 2u);
    }
}

TEST(IonSeries, PeaksKeepTheirRecords)
{
    std::vector<TMassPeak> peaks = Peaks({100, 120, 144, 188});
    const auto series = ChainIonSeries(peaks, 44, 2, 5);
    ASSERT_EQ(series.size(), 1u);
    ASSERT_EQ(series[0].size(), 3u);
    EXPECT_EQ(series[0][1].No, 3);
    EXPECT_EQ(series[0][1].Intensity, 102);
}

TEST(IonSeries, ToleranceIsInclusiveOnDoubles)
{
    // 100 + 44 is 144 exactly; 146 lies at the tolerance, 146.01 beyond it.
    for (const auto& [next, joins] : {std::pair{146.0, true}, std::pair{146.01, false}, std::pair{142.0, true}}) {
        SCOPED_TRACE(next);
        std::vector<TMassPeak> peaks = Peaks({100, next, 1000});
        const auto series = ChainIonSeries(peaks, 44, 2, 5);
        EXPECT_EQ(series.size(), joins ? 1u : 0u);
    }
}

TEST(IonSeries, MzFinerThanDoublesIsSummedWithTheUnitAsItIs)
{
    // An m/z whose sum with the unit rounds to another double than the sum
    // of its double would; the next member lies exactly at the tolerance
    // from the right sum.
    long double a = 0;
    for (int k = 1; k < 1 << 20 && a == 0; ++k) {
        const long double m = 100.0L + k * 0x1p-62L;
        if (static_cast<double>(m + 44.0L) != static_cast<double>(static_cast<double>(m) + 44.0L))
            a = m;
    }
    ASSERT_NE(a, 0);
    const double b = static_cast<double>(a + 44.0L) + 0.5;
    std::vector<TMassPeak> peaks = PeaksOf(std::vector<long double>{a, 10, b});
    EXPECT_EQ(MzOf(ChainIonSeries(peaks, 44, 0.5, 5)),
              (std::vector<std::vector<double>>{{static_cast<double>(a), b}}));
}

TEST(IonSeries, SameSeriesAsThePlainSearchOnRandomLists)
{
    std::mt19937 random(17);
    std::uniform_real_distribution<double> offset(-1.5, 1.5);
    std::uniform_int_distribution<int> pick(0, 3);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::vector<double> mz;
        for (int k = 0; k < 60; ++k) {
            // Chains of 44 with noise, other peaks and some duplicates.
            const int kind = pick(random);
            const double base = 500 + 44.0 * (k / 3);
            mz.push_back(kind == 0 ? base + offset(random) : kind == 1 ? base + 13 + 20 * offset(random)
                                                                       : std::round(base));
        }
        if (round % 2 == 0)
            std::sort(mz.begin(), mz.end());
        std::vector<TMassPeak> peaks = Peaks(mz);
        EXPECT_EQ(MzOf(ChainIonSeries(peaks, 44, 1.0, 4)), ReferenceChains(mz, 44, 1.0, 4));
    }
}

TEST(IonSeries, SameSeriesAsThePlainSearchOnListsOfEveryShape)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const std::vector<double> polymer = PolymerList(3'000, 3);
    // The same peaks sorted by intensity (a list exported that way): any
    // order at all.
    std::vector<double> shuffled = polymer;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(8));
    std::vector<double> descending = polymer;
    std::reverse(descending.begin(), descending.end());
    std::vector<double> odd = PolymerList(600, 4);
    for (std::size_t k = 0; k < odd.size(); k += 37)
        odd[k] = k % 3 == 0 ? nan : k % 3 == 1 ? inf : -inf;
    // Whole-numbered m/z: many equal values and many peaks in one window.
    std::vector<double> equal;
    std::mt19937 random(9);
    std::uniform_int_distribution<int> unit(0, 40);
    for (int k = 0; k < 1'500; ++k)
        equal.push_back(500 + 11.0 * unit(random));
    // m/z values finer than doubles (as a typed list gives them), some of
    // them right at the edge of the window in doubles.
    std::vector<long double> fine;
    for (double m : PolymerList(1'000, 6))
        fine.push_back(m + 1e-14L * m);
    for (int k = 0; k < 200; ++k)
        fine.push_back(1000.0L + 44.0262L * (k % 20) + 0.5L + (k % 3) * 0x1p-60L);
    {
        SCOPED_TRACE("m/z finer than doubles");
        std::vector<TMassPeak> peaks = PeaksOf(fine);
        EXPECT_EQ(PositionsOf(ChainIonSeries(peaks, 44.0262, 0.5, 3)), ReferenceChainPositions(fine, 44.0262, 0.5, 3));
    }
    const struct {
        const char* name;
        const std::vector<double>& mz;
        double rep, tol;
        int minLength;
        bool findsSeries = true;
    } cases[] = {
        {"mass list, ascending", polymer, 44.0262, 0.5, 5},
        {"mass list in random order", shuffled, 44.0262, 0.5, 5},
        // The highest peak first, with nothing above it: each start is dropped.
        {"mass list descending", descending, 44.0262, 0.5, 5, false},
        {"descending with a negative unit", descending, -44.0262, 0.5, 5},
        {"wide tolerance: windows overlap", polymer, 44.0262, 20, 3},
        {"tolerance wider than the unit", shuffled, 1, 2, 2},
        {"repeat unit 0", shuffled, 0, 0.3, 5},
        {"numbers that are not finite", odd, 44.0262, 0.5, 4},
        {"equal m/z values", equal, 11, 0.1, 5},
        {"equal m/z values, unit 0", equal, 0, 0.1, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TMassPeak> peaks = Peaks(c.mz);
        const TIonSeriesList series = ChainIonSeries(peaks, c.rep, c.tol, c.minLength);
        EXPECT_TRUE(peaks.empty());
        const auto expected = ReferenceChainPositions(c.mz, c.rep, c.tol, c.minLength);
        EXPECT_EQ(PositionsOf(series), expected);
        EXPECT_EQ(!expected.empty(), c.findsSeries);
    }
}

TEST(IonSeries, StopsWhenAskedAndLeavesThePeaks)
{
    const std::vector<double> mz = PolymerList(50'000, 5);
    const std::vector<TMassPeak> original = Peaks(mz);
    std::vector<TMassPeak> peaks = original;
    int asked = 0;
    const auto stopped = ChainIonSeries(peaks, 44.0262, 0.5, 5, [&] { return ++asked < 3; });
    EXPECT_FALSE(stopped.has_value());
    EXPECT_EQ(asked, 3);
    ASSERT_EQ(peaks.size(), original.size());
    EXPECT_EQ(peaks.back().No, original.back().No);

    // Asked now and then, and the same series when it goes on.
    asked = 0;
    const auto all = ChainIonSeries(peaks, 44.0262, 0.5, 5, [&] { return ++asked > 0; });
    ASSERT_TRUE(all.has_value());
    EXPECT_GE(asked, 5);
    EXPECT_TRUE(peaks.empty());
    std::vector<TMassPeak> again = original;
    EXPECT_EQ(PositionsOf(*all), PositionsOf(ChainIonSeries(again, 44.0262, 0.5, 5)));
}

} // namespace
