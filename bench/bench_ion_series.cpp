// Ion series in a polymer mass list. Targets: 1,000,000 peaks under 1 s,
// in m/z order and in intensity order alike (the walk that the chaining
// replaced, kept here as BM_ChainIonSeriesWalk, took 0.4 s for 20,000 peaks
// and 13.8 s for 100,000).

#include "engine/ion_series.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Three polymer distributions of 44 u (different end groups) among noise
// peaks, ascending m/z as a mass list comes; `byIntensity` orders them as a
// list exported sorted by intensity.
std::vector<TMassPeak> PolymerMassList(int n, bool byIntensity)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> noise(500, 10'000), jitter(-0.05, 0.05), height(10, 10'000);
    std::vector<TMassPeak> peaks;
    // The chains are as long as the list allows: k runs over n / 10 units.
    for (int k = 0; peaks.size() < static_cast<std::size_t>(n); ++k) {
        for (double end : {523.2, 539.1, 561.3}) {
            TMassPeak p;
            p.Mz = end + 44.0262 * k + jitter(random);
            p.Intensity = height(random);
            peaks.push_back(p);
        }
        for (int j = 0; j < 7; ++j) {
            TMassPeak p;
            p.Mz = noise(random);
            p.Intensity = 50;
            peaks.push_back(p);
        }
    }
    peaks.resize(static_cast<std::size_t>(n));
    if (byIntensity)
        std::stable_sort(peaks.begin(), peaks.end(),
                         [](const TMassPeak& a, const TMassPeak& b) { return a.Intensity > b.Intensity; });
    else
        SortMassPeaksByMz(peaks);
    for (std::size_t i = 0; i < peaks.size(); ++i)
        peaks[i].No = static_cast<int>(i + 1);
    return peaks;
}

// The chaining as it was before: a linked work list walked from its head
// for every chain member (with an early stop on ascending lists).
TIonSeriesList WalkChains(std::vector<TMassPeak>& peaks, double repeatUnit, double tolerance, int minimumLength)
{
    TIonSeriesList series;
    const long n = static_cast<long>(peaks.size());
    if (n < 3) {
        peaks.clear();
        return series;
    }
    bool ascending = true;
    for (long k = 1; k < n && ascending; ++k)
        ascending = static_cast<double>(peaks[k - 1].Mz) <= static_cast<double>(peaks[k].Mz);
    std::vector<long> next(peaks.size()), prevOf(peaks.size());
    for (long k = 0; k < n; ++k)
        next[k] = k + 1 < n ? k + 1 : -1, prevOf[k] = k - 1;
    long head = 0, count = n;
    const auto remove = [&](long k) {
        const long p = prevOf[k], q = next[k];
        (p >= 0 ? next[p] : head) = q;
        if (q >= 0)
            prevOf[q] = p;
        --count;
    };
    const auto firstMatch = [&](long prev, long from) -> long {
        const double target = static_cast<double>(peaks[prev].Mz + repeatUnit);
        for (long k = from; k >= 0; k = next[k]) {
            const double mz = static_cast<double>(peaks[k].Mz);
            if (std::fabs(target - mz) <= tolerance)
                return k;
            if (ascending && mz - target > tolerance)
                break;
        }
        return -1;
    };
    bool haveCurrent = false;
    while (count >= 2) {
        if (!haveCurrent)
            series.emplace_back();
        else if (static_cast<int>(series.back().size()) < minimumLength)
            series.back().clear();
        if (!series.back().empty())
            series.emplace_back();
        haveCurrent = true;
        long prev = head;
        long found = firstMatch(prev, next[prev]);
        if (found < 0) {
            remove(prev);
            continue;
        }
        series.back().push_back(peaks[prev]);
        remove(prev);
        while (found >= 0) {
            series.back().push_back(peaks[found]);
            remove(found);
            prev = found;
            found = firstMatch(prev, head);
        }
    }
    if (haveCurrent && series.back().empty())
        series.pop_back();
    peaks.clear();
    return series;
}

template <bool Walk>
void Chain(benchmark::State& state, bool byIntensity)
{
    const std::vector<TMassPeak> list = PolymerMassList(static_cast<int>(state.range(0)), byIntensity);
    std::size_t found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<TMassPeak> peaks = list;
        state.ResumeTiming();
        const TIonSeriesList series =
            Walk ? WalkChains(peaks, 44.0262, 2.0, 5) : ChainIonSeries(peaks, 44.0262, 2.0, 5);
        found = series.size();
        benchmark::DoNotOptimize(series.data());
    }
    state.counters["series"] = static_cast<double>(found);
}

void BM_ChainIonSeries(benchmark::State& state) { Chain<false>(state, false); }
void BM_ChainIonSeriesByIntensity(benchmark::State& state) { Chain<false>(state, true); }
void BM_ChainIonSeriesWalk(benchmark::State& state) { Chain<true>(state, false); }
void BM_ChainIonSeriesWalkByIntensity(benchmark::State& state) { Chain<true>(state, true); }

BENCHMARK(BM_ChainIonSeries)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainIonSeriesByIntensity)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainIonSeriesWalk)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainIonSeriesWalkByIntensity)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
