// The elemental-composition search without its window.
// Targets: [M+H]+ 609.280657 over C, H, N, O, S, P under 5 ms; 1000.4 over
// eight isotopes under 100 ms; ten isotopes under 1 s and 1 GB; a cancel
// takes effect within 100 ms in every mode, the wait for the next poll
// included. Each case reports its first call (cold) as well as the mean,
// and the memory it took itself.

#include "bench/bench_support.h"
#include "engine/composition_search.h"
#include "engine/formula.h"
#include "engine/tables.h"
#include "rtl/program_folder.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Isotope-table rows: 1H, 12C, 14N, 16O, 32S, 31P, 35Cl, 79Br, 19F, 28Si.
const std::vector<int> kCHNOSP = {1, 11, 13, 15, 31, 30};
const std::vector<int> kEight = {1, 11, 13, 15, 31, 30, 35, 93};
const std::vector<int> kTen = {1, 11, 13, 15, 31, 30, 35, 93, 18, 27};
// H, C, N, O, S, P, Cl, F, Br.
const std::vector<int> kNine = {1, 11, 13, 15, 31, 30, 35, 18, 93};

struct TLimited {
    int row, min, max;
};

// The selected isotopes, sorted by atom mass; max < 0 keeps the entry's
// default limits.
std::unique_ptr<MS::TFormula> Selection(const std::vector<int>& rows, int max = -1)
{
    auto f = std::make_unique<MS::TFormula>();
    for (int row : rows) {
        MS::TElement e;
        e.SetByIsotopeIndex(row);
        if (max >= 0) {
            e.SetMinCount(0);
            e.SetMaxCount(max);
        }
        f->AddElement(e);
    }
    f->SortByMass();
    return f;
}

std::unique_ptr<MS::TFormula> Selection(const std::vector<TLimited>& rows)
{
    auto f = std::make_unique<MS::TFormula>();
    for (const TLimited& r : rows) {
        MS::TElement e;
        e.SetByIsotopeIndex(r.row);
        e.SetMinCount(r.min);
        e.SetMaxCount(r.max);
        f->AddElement(e);
    }
    f->SortByMass();
    return f;
}

void Report(benchmark::State& state, const MS::TCompositionSearch& s, const TFirstCall& first, const TCaseMemory& memory)
{
    state.counters["hits"] = static_cast<double>(s.ResultCount());
    state.counters["first_ms"] = first.Ms();
    state.counters["case_MB"] = memory.MB();
}

void Search(benchmark::State& state, std::unique_ptr<MS::TFormula> (*selection)(), double ref, int charge,
            double tolerance)
{
    TCaseMemory memory;
    TFirstCall first;
    auto f = selection();
    MS::TCompositionSearch s;
    s.SetRefMass(ref);
    s.SetCharge(charge);
    s.SetTolerance(tolerance);
    for (auto _ : state) {
        first.Start();
        auto status = s.Search(*f, false, [](const MS::TSearchProgress&) { return true; });
        first.Stop();
        benchmark::DoNotOptimize(status);
    }
    Report(state, s, first, memory);
}

std::unique_ptr<MS::TFormula> CHNOSP() { return Selection(kCHNOSP); }
std::unique_ptr<MS::TFormula> Eight() { return Selection(kEight); }
std::unique_ptr<MS::TFormula> Ten() { return Selection(kTen); }
// Limits up to the largest the window offers, far beyond what the mass reaches.
std::unique_ptr<MS::TFormula> NineTo999() { return Selection(kNine, 999); }
std::unique_ptr<MS::TFormula> CHNOPSTo9999() { return Selection(kCHNOSP, 9999); }
// About 10 million hits: enumeration, sort, and the memory they hold.
std::unique_ptr<MS::TFormula> TenMillion()
{
    return Selection(std::vector<TLimited>{{1, 0, 400}, {13, 0, 200}, {15, 0, 200}, {31, 0, 40}, {30, 0, 40}, {35, 0, 20}});
}

BENCHMARK_CAPTURE(Search, MH_609_CHNOSP_5ppm, CHNOSP, 609.280657, 1, 609.280657 * 5e-6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, M_1000_8_isotopes_5mmu, Eight, 1000.4, 0, 0.005)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, M_1000_10_isotopes_5mmu, Ten, 1000.4, 0, 0.005)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, MH_400_nine_0_999_5mmu, NineTo999, 400, 1, 0.005)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, MH_400_CHNOPS_0_9999_5mmu, CHNOPSTo9999, 400, 1, 0.005)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, M_2000_10M_hits, TenMillion, 2000, 0, 1.7)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Several polyisotopic metals in "Most Abundant" mode: every count set
// costs a clustered pattern.
std::unique_ptr<MS::TFormula> Metals()
{
    // 1H, 12C, 14N, 16O, 35Cl, 79Br, 98Mo, 120Sn, 202Hg.
    return Selection(std::vector<TLimited>{{1, 0, 100}, {11, 0, 60}, {13, 0, 10}, {15, 0, 20}, {35, 0, 14},
                                           {93, 0, 6}, {119, 0, 6}, {154, 0, 4}, {276, 0, 4}});
}

// Time from the moment the user asks to stop (a flag set by another thread
// at a moment the search does not know, as a click arrives) to the return of
// Search: the wait for the next poll, the poll and the way out. A search
// that ends before the request is counted apart.
void CancelLatency(benchmark::State& state, std::unique_ptr<MS::TFormula> (*selection)(), double ref,
                   bool mostAbundant)
{
    using Clock = std::chrono::steady_clock;
    auto f = selection();
    MS::TCompositionSearch s;
    s.SetRefMass(ref);
    s.SetTolerance(0.005);
    const auto cancelAfter = std::chrono::milliseconds(state.range(0));
    double worst = 0, sum = 0;
    int cancelled = 0, finishedFirst = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<Clock::rep> askedAt{0};
        std::atomic<bool> done{false};
        std::thread user([&] {
            const auto until = Clock::now() + cancelAfter;
            while (Clock::now() < until && !done)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            askedAt = Clock::now().time_since_epoch().count();
            stop = true;
        });
        const auto status =
            s.Search(*f, mostAbundant, [&](const MS::TSearchProgress&) { return !stop.load(); });
        const auto returned = Clock::now();
        done = true;
        user.join();
        if (status == MS::TSearchStatus::Cancelled) {
            const double ms = std::chrono::duration<double, std::milli>(
                                  returned - Clock::time_point(Clock::duration(askedAt.load())))
                                  .count();
            worst = std::max(worst, ms);
            sum += ms;
            ++cancelled;
        } else {
            ++finishedFirst;
        }
    }
    state.counters["stop_worst_ms"] = worst;
    state.counters["stop_mean_ms"] = cancelled ? sum / cancelled : 0;
    state.counters["finished_before_cancel"] = finishedFirst;
}
BENCHMARK_CAPTURE(CancelLatency, ten_isotopes, Ten, 1000.4, false)
    ->Arg(0)->Arg(20)->Arg(60)->Arg(200)->Arg(5000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CancelLatency, most_abundant_metals, Metals, 1500.3, true)
    ->Arg(20)->Arg(200)->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// "Most Abundant" mode keeps the plain loop: a small case to follow its cost.
void SearchMostAbundant(benchmark::State& state)
{
    TCaseMemory memory;
    TFirstCall first;
    auto f = Selection(std::vector<TLimited>{{1, 0, 40}, {11, 0, 20}, {13, 0, 20}, {15, 0, 20}});
    MS::TCompositionSearch s;
    s.SetRefMass(300.1);
    s.SetTolerance(0.005);
    for (auto _ : state) {
        first.Start();
        benchmark::DoNotOptimize(s.Search(*f, true, nullptr));
        first.Stop();
    }
    Report(state, s, first, memory);
}
BENCHMARK(SearchMostAbundant)->Unit(benchmark::kMillisecond);

// The factory selection (C, H, N, O with default limits) in "Most Abundant" mode.
void SearchMostAbundantFactory(benchmark::State& state)
{
    TCaseMemory memory;
    TFirstCall first;
    auto f = Selection({1, 11, 13, 15});
    MS::TCompositionSearch s;
    s.SetRefMass(static_cast<double>(state.range(0)) + 0.1);
    s.SetTolerance(0.005);
    for (auto _ : state) {
        first.Start();
        benchmark::DoNotOptimize(s.Search(*f, true, nullptr));
        first.Stop();
    }
    Report(state, s, first, memory);
}
BENCHMARK(SearchMostAbundantFactory)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) { return RunEngineBenchmarks(argc, argv); }
