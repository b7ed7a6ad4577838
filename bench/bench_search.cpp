// The elemental-composition search without its window, monoisotopic mode.
// Targets: [M+H]+ 609.280657 over C, H, N, O, S, P under 5 ms; 1000.4 over
// eight isotopes under 100 ms; ten isotopes under 1 s and 1 GB; a cancel
// takes effect within 100 ms.

#include "bench/bench_support.h"
#include "engine/composition_search.h"
#include "engine/formula.h"
#include "engine/tables.h"
#include "rtl/program_folder.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

// Isotope-table rows: 1H, 12C, 14N, 16O, 32S, 31P, 35Cl, 79Br, 19F, 28Si.
const std::vector<int> kCHNOSP = {1, 11, 13, 15, 31, 30};
const std::vector<int> kEight = {1, 11, 13, 15, 31, 30, 35, 93};
const std::vector<int> kTen = {1, 11, 13, 15, 31, 30, 35, 93, 18, 27};

// The selected isotopes with their default limits, sorted by atom mass.
std::unique_ptr<MS::TFormula> Selection(const std::vector<int>& rows)
{
    auto f = std::make_unique<MS::TFormula>();
    for (int row : rows) {
        MS::TElement e;
        e.SetByIsotopeIndex(row);
        f->AddElement(e);
    }
    f->SortByMass();
    return f;
}


void Search(benchmark::State& state, std::vector<int> rows, double ref, int charge, double tolerance)
{
    auto f = Selection(rows);
    MS::TCompositionSearch s;
    s.SetRefMass(ref);
    s.SetCharge(charge);
    s.SetTolerance(tolerance);
    for (auto _ : state) {
        auto status = s.Search(*f, false, [](const MS::TSearchProgress&) { return true; });
        benchmark::DoNotOptimize(status);
    }
    state.counters["hits"] = static_cast<double>(s.ResultCount());
    state.counters["peak_MB"] = PeakMemoryMB();
}

BENCHMARK_CAPTURE(Search, MH_609_CHNOSP_5ppm, kCHNOSP, 609.280657, 1, 609.280657 * 5e-6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, M_1000_8_isotopes_5mmu, kEight, 1000.4, 0, 0.005)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, M_1000_10_isotopes_5mmu, kTen, 1000.4, 0, 0.005)->Unit(benchmark::kMillisecond);

// Time from the poll that asks to stop to the return of Search, and the
// longest gap between two polls.
void CancelLatency(benchmark::State& state)
{
    auto f = Selection(kTen);
    MS::TCompositionSearch s;
    s.SetRefMass(1000.4);
    s.SetTolerance(0.005);
    double worstStop = 0, worstGap = 0;
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        const auto begin = Clock::now();
        auto last = begin;
        bool stopped = false;
        Clock::time_point asked;
        const auto cancelAfter = std::chrono::milliseconds(state.range(0));
        s.Search(*f, false, [&](const MS::TSearchProgress&) {
            const auto now = Clock::now();
            worstGap = std::max(worstGap, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            if (now - begin < cancelAfter)
                return true;
            asked = now;
            stopped = true;
            return false;
        });
        if (stopped)
            worstStop = std::max(worstStop, std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
    }
    state.counters["stop_ms"] = worstStop;
    state.counters["poll_gap_ms"] = worstGap;
}
BENCHMARK(CancelLatency)->Arg(0)->Arg(20)->Arg(60)->Arg(200)->Unit(benchmark::kMillisecond);

// "Most Abundant" mode keeps the plain loop: a small case to follow its cost.
void SearchMostAbundant(benchmark::State& state)
{
    auto f = std::make_unique<MS::TFormula>();
    for (int row : {1, 11, 13, 15}) {
        MS::TElement e;
        e.SetByIsotopeIndex(row);
        e.SetMaxCount(row == 1 ? 40 : 20);
        f->AddElement(e);
    }
    f->SortByMass();
    MS::TCompositionSearch s;
    s.SetRefMass(300.1);
    s.SetTolerance(0.005);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Search(*f, true, nullptr));
    state.counters["hits"] = static_cast<double>(s.ResultCount());
}
BENCHMARK(SearchMostAbundant)->Unit(benchmark::kMillisecond);

// The factory selection (C, H, N, O with default limits) in "Most Abundant" mode.
void SearchMostAbundantFactory(benchmark::State& state)
{
    auto f = Selection({1, 11, 13, 15});
    MS::TCompositionSearch s;
    s.SetRefMass(static_cast<double>(state.range(0)) + 0.1);
    s.SetTolerance(0.005);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Search(*f, true, nullptr));
    state.counters["hits"] = static_cast<double>(s.ResultCount());
    state.counters["peak_MB"] = PeakMemoryMB();
}
BENCHMARK(SearchMostAbundantFactory)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) { return RunEngineBenchmarks(argc, argv); }
