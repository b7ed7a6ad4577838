// The measured isotope series built from the rows of the measured isotope
// list. Target: 1,000,000 rows under 0.5 s (the plain scan that the merge
// search replaced, kept here as BM_MeasuredSeriesScan, took 2.3 s for
// 30,000 rows and 24 s for 100,000).

#include "composition_search/measured_series.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Isotope patterns of five peaks at random places, each peak one to three
// rows (a profile read as a list): about n rows, in m/z order or shuffled.
std::vector<TMeasuredRow> PatternRows(std::size_t n, bool shuffled)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> place(200, 20'000), jitter(-0.04, 0.04), height(1, 1'000);
    std::uniform_int_distribution<int> rowsPerPeak(1, 3);
    std::vector<TMeasuredRow> rows;
    while (rows.size() < n) {
        const double mono = place(random);
        for (int k = 0; k < 5; ++k)
            for (int r = rowsPerPeak(random); r > 0; --r)
                rows.push_back({mono + k + jitter(random), height(random) / (k + 1)});
    }
    rows.resize(n);
    if (shuffled)
        std::shuffle(rows.begin(), rows.end(), random);
    else
        std::sort(rows.begin(), rows.end(),
                  [](const TMeasuredRow& a, const TMeasuredRow& b) { return a.Mass < b.Mass; });
    return rows;
}

// Rows that are all peaks of their own (0.2 apart at spacing 1), in m/z
// order or shuffled: every row adds a peak.
std::vector<TMeasuredRow> DistinctRows(std::size_t n, bool shuffled)
{
    std::vector<TMeasuredRow> rows;
    for (std::size_t k = 0; k < n; ++k)
        rows.push_back({100 + 0.2 * static_cast<double>(k), 1.0 + static_cast<double>(k % 100)});
    if (shuffled)
        std::shuffle(rows.begin(), rows.end(), std::mt19937(12));
    return rows;
}

// The series as it was built before: every row scans the peaks made so far.
std::vector<TMassPeak> ScanSeries(const std::vector<TMeasuredRow>& rows, double spacing)
{
    std::vector<TMassPeak> peaks;
    for (const TMeasuredRow& row : rows) {
        TMassPeak p;
        p.Mz = row.Mass;
        p.Intensity = row.Intensity;
        std::size_t at = peaks.size();
        for (std::size_t i = 0; i < peaks.size(); ++i)
            if (SameIsotopePeak(peaks[i].Mz, p.Mz, spacing)) {
                at = i;
                break;
            }
        if (at < peaks.size()) {
            TMassPeak& e = peaks[at];
            const Extended sum = e.Intensity + p.Intensity;
            e.Mz = sum != 0 ? (e.Mz * e.Intensity + p.Mz * p.Intensity) / sum : (e.Mz + p.Mz) / 2;
            e.Intensity = sum;
        } else {
            peaks.push_back(p);
        }
    }
    SortMassPeaksByMz(peaks);
    return peaks;
}

void Series(benchmark::State& state, bool shuffled, bool scan, bool distinct = false)
{
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::vector<TMeasuredRow> rows = distinct ? DistinctRows(n, shuffled) : PatternRows(n, shuffled);
    std::size_t peaks = 0;
    for (auto _ : state) {
        if (scan) {
            const std::vector<TMassPeak> s = ScanSeries(rows, 1.0);
            peaks = s.size();
        } else {
            const TMeasuredSeries s = BuildMeasuredSeries(rows, 1.0, false);
            peaks = s.Peaks.size();
        }
    }
    state.counters["peaks"] = static_cast<double>(peaks);
}

void BM_MeasuredSeries(benchmark::State& state) { Series(state, false, false); }
void BM_MeasuredSeriesShuffled(benchmark::State& state) { Series(state, true, false); }
void BM_MeasuredSeriesScan(benchmark::State& state) { Series(state, false, true); }
void BM_MeasuredSeriesDistinct(benchmark::State& state) { Series(state, false, false, true); }
void BM_MeasuredSeriesDistinctShuffled(benchmark::State& state) { Series(state, true, false, true); }
void BM_MeasuredSeriesDistinctScan(benchmark::State& state) { Series(state, false, true, true); }

BENCHMARK(BM_MeasuredSeries)->Arg(30'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasuredSeriesShuffled)->Arg(30'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasuredSeriesScan)->Arg(10'000)->Arg(30'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasuredSeriesDistinct)->Arg(30'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasuredSeriesDistinctShuffled)->Arg(30'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasuredSeriesDistinctScan)->Arg(10'000)->Arg(30'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
