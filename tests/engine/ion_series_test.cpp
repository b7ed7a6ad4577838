#include "engine/ion_series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

std::vector<TMassPeak> Peaks(const std::vector<double>& mz)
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
// the list holds a peak.
std::vector<std::vector<double>> ReferenceChains(std::vector<double> list, float rep, double tol, int minLength)
{
    std::vector<std::vector<double>> series;
    if (list.size() < 3)
        return series;
    bool haveCurrent = false;
    while (list.size() >= 2) {
        if (!haveCurrent)
            series.emplace_back(), haveCurrent = true;
        else if (static_cast<int>(series.back().size()) < minLength)
            series.back().clear();
        if (!series.back().empty())
            series.emplace_back();
        double prev = list[0];
        std::size_t from = 1;
        bool running = false;
        for (;;) {
            std::size_t found = list.size();
            const double target = static_cast<double>(static_cast<long double>(prev) + rep);
            for (std::size_t k = from; k < list.size(); ++k)
                if (std::fabs(target - list[k]) <= tol) {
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

} // namespace
