// Ion series in a polymer mass list. Target: the series of 10,000 peaks
// under 50 ms.

#include "engine/ion_series.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Three polymer distributions of 44 u (different end groups) among noise
// peaks, ascending m/z as a mass list comes.
std::vector<TMassPeak> PolymerMassList(int n)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> noise(500, 10'000), jitter(-0.05, 0.05);
    std::vector<TMassPeak> peaks;
    for (int k = 0; peaks.size() < static_cast<std::size_t>(n); ++k) {
        for (double end : {523.2, 539.1, 561.3}) {
            TMassPeak p;
            p.Mz = end + 44.0262 * k + jitter(random);
            p.Intensity = 1000 + k;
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
    SortMassPeaksByMz(peaks);
    for (std::size_t i = 0; i < peaks.size(); ++i)
        peaks[i].No = static_cast<int>(i + 1);
    return peaks;
}

void BM_ChainIonSeries(benchmark::State& state)
{
    const std::vector<TMassPeak> list = PolymerMassList(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<TMassPeak> peaks = list;
        const auto series = ChainIonSeries(peaks, 44.0262f, 2.0, 5);
        benchmark::DoNotOptimize(series.data());
    }
}
BENCHMARK(BM_ChainIonSeries)->Arg(10'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
