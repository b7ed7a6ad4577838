// Isotope patterns: the most abundant mass that every Go and every hit of the
// composition search computes, the fine structure of a protein, and the raw
// pattern of elements with many isotopes, whose cost must follow the kept set.
//
// Targets (single thread): MostAbundantMass of insulin under 1 ms and of
// glucose under 20 us; FineStructure of insulin at 9 digits under 300 ms and
// 150 MB peak; raw pattern of Sn20 at 5 digits under 10 ms, Sn50 at 5 digits
// under 50 ms, Sn20 at 9 digits under 500 ms.

#include "bench/bench_support.h"
#include "engine/element.h"
#include "engine/formula.h"
#include "engine/tables.h"
#include "rtl/program_folder.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <malloc.h>
#include <sys/resource.h>

// Heap high-water mark: every allocation of the program passes here.
namespace {
std::atomic<long long> gLive{0};
std::atomic<long long> gPeak{0};

void* Allocate(std::size_t n)
{
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    const long long live = gLive += static_cast<long long>(malloc_usable_size(p));
    long long peak = gPeak.load();
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
    }
    return p;
}
void Release(void* p) noexcept
{
    if (!p)
        return;
    gLive -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
} // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace {

constexpr const char* kInsulin = "C254H377N65O75S6";

void ReportMemory(benchmark::State& state, long long before)
{
    state.counters["heap_peak_MB"] = static_cast<double>(gPeak.load() - before) / (1024.0 * 1024.0);
    state.counters["maxrss_MB"] = PeakMemoryMB();
}

// A new formula each time: the first computation, with all its memory to
// take, is the one the windows wait for.
void FineStructure(benchmark::State& state, const char* text, int digits)
{
    size_t peaks = 0;
    const long long base = gLive.load();
    gPeak = base;
    for (auto _ : state) {
        MS::TFormula f;
        if (!f.Parse(text)) {
            state.SkipWithError("parse failed");
            return;
        }
        const TIsoPeakList* fine = f.FineStructure(digits, false, true);
        peaks = fine ? fine->size() : 0;
        benchmark::DoNotOptimize(fine);
    }
    state.counters["peaks"] = static_cast<double>(peaks);
    ReportMemory(state, base);
}

void MostAbundantMass(benchmark::State& state, const char* text)
{
    MS::TFormula f;
    if (!f.Parse(text)) {
        state.SkipWithError("parse failed");
        return;
    }
    Extended m = 0;
    for (auto _ : state) {
        m = f.MostAbundantMass();
        benchmark::DoNotOptimize(m);
    }
    state.counters["mass"] = static_cast<double>(m);
    state.counters["fine_peaks"] = static_cast<double>(f.FFineList ? f.FFineList->size() : 0);
}

void RawPattern(benchmark::State& state, const char* symbol, int count, int digits)
{
    MS::TElement e;
    if (!e.Set(-1, symbol, count)) {
        state.SkipWithError("no such element");
        return;
    }
    size_t peaks = 0;
    const long long base = gLive.load();
    gPeak = base;
    for (auto _ : state) {
        const TIsoPeakList* p = e.IsotopePattern(digits, false);
        peaks = p ? p->size() : 0;
        benchmark::DoNotOptimize(p);
    }
    state.counters["kept"] = static_cast<double>(peaks);
    ReportMemory(state, base);
}

// The largest first, while the process is still small, so that its
// resident-set peak is its own.
BENCHMARK_CAPTURE(FineStructure, insulin_9_digits, kInsulin, 9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FineStructure, insulin_5_digits, kInsulin, 5)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(MostAbundantMass, insulin, kInsulin)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(MostAbundantMass, glucose, "C6H12O6")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(MostAbundantMass, C21H23N3O2S, "C21H23N3O2S")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(MostAbundantMass, Sn12, "Sn12")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(MostAbundantMass, Xe15, "Xe15")->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(RawPattern, Sn20_5_digits, "Sn", 20, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawPattern, Sn50_5_digits, "Sn", 50, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawPattern, Sn50_3_digits, "Sn", 50, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawPattern, Sn20_9_digits, "Sn", 20, 9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawPattern, Xe40_5_digits, "Xe", 40, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawPattern, C1000_9_digits, "C", 1000, 9)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RawPattern, C100000_9_digits, "C", 100000, 9)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return RunEngineBenchmarks(argc, argv); }
