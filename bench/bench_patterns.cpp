// Isotope patterns: the most abundant mass that every Go and every hit of the
// composition search computes, the fine structure of a protein, and the raw
// pattern of elements with many isotopes, whose cost must follow the kept set.
// Every case also reports its first call in a fresh process (first_call_ms,
// with the resident memory it took, first_call_MB), which is what a user
// waits for; heap_peak_MB is the case's own heap high-water mark.
//
// Targets (single thread): MostAbundantMass of bovine insulin under 0.2 ms,
// of human insulin (two clusters within 5 %, settled at a second depth) under
// 0.3 ms, of BSA under 5 ms, and of no formula above the 200 kDa protein's
// (its clusters by nominal mass); FineStructure of insulin at 9 digits under
// 45 ms and 150 MB; raw pattern of Sn20 at 9 digits (770,889 peaks) under
// 140 ms, Sn20 at 5 digits under 10 ms, Sn50 at 5 digits under 50 ms. The
// formulas that once hung (C2147483647, Sn70000) finish in milliseconds.
// Multi-metal formulas of 1 to 6 kDa (several atoms each of elements with
// many isotopes, organic rest, charges), whose most abundant mass is the
// cluster of the complete fine structure, each under 5 ms warm: the slowest
// of a fixed battery of them (worst_ms), three that once took 80 to 115 ms,
// the slowest of 20,000 more (three metals of many isotopes, whose top
// cluster's window cuts off a tail that must be walked under the tilt; they
// once took 10 to 570 ms), and the slowest found among 200,000 of other
// seeds, some of which still exceed it (C5H8Ru5Se11Nd11 about 8 ms,
// C19H29O2Se11Nd7Ru8 8 ms, C29H38N10Nd11Kr12Se9 6.5 ms; C8H17Cd9Nd5Ti7
// 4.6 ms, C20H40N8O7P1Kr6Nd11Ru10+ 4.8 ms, C19H31Nd10Kr12Ge11 4 ms,
// C8H13S1Ru9Nd10Ge11 2.6 ms: three metals of many isotopes whose second
// group under the tilt holds 10^5 to 1.4 10^6 compositions, each costing
// some 4 ns to bin), and the slowest of 20,000 formulas of three such
// metals of 5 to 12 atoms each, of which about one in 1,000 exceeds it
// (C8H15N1Ti11Ni10Sm8 12 ms, once 130 ms; C27H47Ti9Nd6Se10 7 ms,
// C7H8Nd6Ge9Ti10 6.7 ms), and of 6,000 of two to four metals of 1 to 15
// atoms with charges (C30H61S1Nd8Ti9Kr6Mo4- 11 ms, both groups of the
// walk under the tilt large), of 5,000 of four or five such metals of 1 to
// 10 atoms (C10H17N1Ti8Mo9Cr4Xe2Nd5-3 10.5 ms, its listed group of
// 140,000 to 210,000 compositions costing more each than the binned one) and of 5,000 of
// three of 8 to 15 atoms (C13H25N1O1Kr10Se13Nd10 15 ms); of 20,000
// formulas drawn as the battery draws them none took over 3.1 ms, of
// 60,000 of one to three metals of up to 30 atoms each none over 5 ms
// (C3H64Sr16Ti16Nd6- 4.5 ms, two clusters within 6e-5 of each other), and
// of 40,000 of three such metals of 1 to 16 atoms one (C2H15Mo7Kr11Nd5+2,
// 5.5 ms).

#include "bench/bench_support.h"
#include "engine/element.h"
#include "engine/formula.h"
#include "engine/tables.h"
#include "rtl/program_folder.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <chrono>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

// Heap high-water mark: every allocation of the program passes here.
namespace {
std::atomic<long long> gLive{0};
std::atomic<long long> gPeak{0};

// Counts a block just taken; throws when there is none.
void* Taken(void* p)
{
    if (!p)
        throw std::bad_alloc();
    const long long live = gLive += static_cast<long long>(malloc_usable_size(p));
    long long peak = gPeak.load();
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
    }
    return p;
}
void* Allocate(std::size_t n) { return Taken(std::malloc(n ? n : 1)); }
// Large pattern lists ask for whole huge pages on their boundaries.
void* AllocateAligned(std::size_t n, std::align_val_t a)
{
    const auto align = static_cast<std::size_t>(a);
    return Taken(std::aligned_alloc(align, (n + align - 1) / align * align));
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
void* operator new(std::size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }

namespace {

constexpr const char* kInsulin = "C254H377N65O75S6";
constexpr const char* kProtein200k = "C9000H13500N2250O2700S90";

// The case's own heap high-water mark (the process's resident peak says
// more about earlier cases than about this one).
void ReportMemory(benchmark::State& state, long long before)
{
    state.counters["heap_peak_MB"] = static_cast<double>(gPeak.load() - before) / (1024.0 * 1024.0);
}

void ResetPeak(long long& base)
{
    base = gLive.load();
    gPeak = base;
}

void FineStructureOnce(const char* text, int digits)
{
    MS::TFormula f;
    if (f.Parse(text))
        benchmark::DoNotOptimize(f.FineStructure(digits, false, true));
}

void MostAbundantOnce(const char* text)
{
    MS::TFormula f;
    if (f.Parse(text))
        benchmark::DoNotOptimize(f.MostAbundantMass());
}

void RawPatternOnce(const char* symbol, int count, int digits)
{
    MS::TElement e;
    if (e.Set(-1, symbol, count))
        benchmark::DoNotOptimize(e.IsotopePattern(digits, false));
}

// A new formula each time: the first computation, with all its memory to
// take, is the one the windows wait for.
void FineStructure(benchmark::State& state, const std::string& name, const char* text, int digits)
{
    size_t peaks = 0;
    long long base = 0;
    ResetPeak(base);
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
    ReportFirstCall(state, name);
}

// Each call prepares every entry anew, as Go does.
void MostAbundantMass(benchmark::State& state, const std::string& name, const char* text)
{
    MS::TFormula f;
    if (!f.Parse(text)) {
        state.SkipWithError("parse failed");
        return;
    }
    Extended m = 0;
    long long base = 0;
    ResetPeak(base);
    for (auto _ : state) {
        m = f.MostAbundantMass();
        benchmark::DoNotOptimize(m);
    }
    state.counters["mass"] = static_cast<double>(m);
    state.counters["fine_peaks"] = static_cast<double>(f.FFineList ? f.FFineList->size() : 0);
    ReportMemory(state, base);
    ReportFirstCall(state, name);
}

void RawPattern(benchmark::State& state, const std::string& name, const char* symbol, int count, int digits)
{
    MS::TElement e;
    if (!e.Set(-1, symbol, count)) {
        state.SkipWithError("no such element");
        return;
    }
    size_t peaks = 0;
    long long base = 0;
    ResetPeak(base);
    for (auto _ : state) {
        const TIsoPeakList* p = e.IsotopePattern(digits, false);
        peaks = p ? p->size() : 0;
        benchmark::DoNotOptimize(p);
    }
    state.counters["kept"] = static_cast<double>(peaks);
    ReportMemory(state, base);
    ReportFirstCall(state, name);
}

// Multi-metal formulas of 1 to 6 kDa from a fixed seed: an organic part and
// one to three elements of many isotopes, some charged.
std::vector<std::string> MultiMetalFormulas(size_t count)
{
    static const char* const kMetals[] = {"Sn", "Xe", "Hg", "Mo", "Nd", "Sm", "Se", "Kr", "Fe", "Zn", "Ru", "Yb", "Gd",
                                          "Dy", "Cd", "Te", "Ba", "Pt", "W",  "Os", "Er", "Ge", "Ni", "Cr", "Ti", "Ca",
                                          "Pd", "Ce", "Cu", "Zr", "Hf", "Pb", "Ir", "Re", "Ag", "Ga", "Eu", "Br", "Cl"};
    std::mt19937 random(7);
    auto pick = [&](int lo, int hi) { return lo + static_cast<int>(random() % static_cast<unsigned>(hi - lo + 1)); };
    std::vector<std::string> out;
    while (out.size() < count) {
        const int c = pick(5, 80);
        std::string text = "C" + std::to_string(c) + "H" + std::to_string(pick(c / 2, 2 * c + 2));
        if (pick(0, 1))
            text += "N" + std::to_string(pick(1, 10));
        if (pick(0, 1))
            text += "O" + std::to_string(pick(1, 15));
        if (!pick(0, 3))
            text += "S" + std::to_string(pick(1, 3));
        if (!pick(0, 4))
            text += "P" + std::to_string(pick(1, 2));
        for (int m = pick(1, 3); m > 0; --m)
            text += std::string(kMetals[random() % std::size(kMetals)]) + std::to_string(pick(1, 12));
        const int z = pick(0, 2) ? 0 : pick(-3, 3);
        if (z != 0)
            text += (z > 0 ? "+" : "-") + (std::abs(z) > 1 ? std::to_string(std::abs(z)) : std::string());
        MS::TFormula f;
        if (!f.Parse(text))
            continue;
        const double mass = static_cast<double>(f.MonoisotopicMass()) * (z != 0 ? std::abs(z) : 1);
        if (mass >= 1000 && mass <= 6000)
            out.push_back(text);
    }
    return out;
}

// Each formula of the battery timed on its own, warm (its best of three
// calls after a first); the iteration is the whole battery.
void MultiMetalBattery(benchmark::State& state)
{
    const std::vector<std::string> texts = MultiMetalFormulas(static_cast<size_t>(state.range(0)));
    std::vector<std::unique_ptr<MS::TFormula>> formulas;
    for (const std::string& text : texts) {
        formulas.push_back(std::make_unique<MS::TFormula>());
        formulas.back()->Parse(text);
        formulas.back()->MostAbundantMass();
    }
    double worst = 0, total = 0;
    size_t slowest = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < formulas.size(); ++i) {
            double best = 1e300;
            for (int k = 0; k < 3; ++k) {
                const auto start = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(formulas[i]->MostAbundantMass());
                best = std::min(best,
                                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
            if (best > worst) {
                worst = best;
                slowest = i;
            }
            total += best;
        }
    }
    state.counters["worst_ms"] = worst;
    state.counters["mean_ms"] = total / static_cast<double>(formulas.size() * state.iterations());
    state.counters["slowest"] = static_cast<double>(slowest);
    state.SetLabel(texts[slowest]);
}

// Each case is a benchmark and a first call of the same work.
const bool kRegistered = [] {
    auto fine = [](const char* label, const char* text, int digits) {
        const std::string name = std::string("FineStructure/") + label;
        FirstCallCases()[name] = {[=] { FineStructureOnce(text, digits); }, {}};
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { FineStructure(s, name, text, digits); })
            ->Unit(benchmark::kMillisecond);
    };
    auto mam = [](const char* label, const char* text, benchmark::TimeUnit unit) {
        const std::string name = std::string("MostAbundantMass/") + label;
        FirstCallCases()[name] = {[=] { MostAbundantOnce(text); }, {}};
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { MostAbundantMass(s, name, text); })
            ->Unit(unit);
    };
    auto raw = [](const char* label, const char* symbol, int count, int digits, benchmark::TimeUnit unit) {
        const std::string name = std::string("RawPattern/") + label;
        FirstCallCases()[name] = {[=] { RawPatternOnce(symbol, count, digits); }, {}};
        benchmark::RegisterBenchmark(name.c_str(),
                                     [=](benchmark::State& s) { RawPattern(s, name, symbol, count, digits); })
            ->Unit(unit);
    };
    fine("insulin_9_digits", kInsulin, 9);
    fine("insulin_5_digits", kInsulin, 5);
    fine("Sn20_9_digits", "Sn20", 9);

    const auto us = benchmark::kMicrosecond, ms = benchmark::kMillisecond;
    mam("insulin", kInsulin, us);
    mam("human_insulin", "C257H383N65O77S6", us);
    mam("protein_45kDa", "C2000H3100N540O600S20", ms);
    mam("glucose", "C6H12O6", us);
    mam("C21H23N3O2S", "C21H23N3O2S", us);
    mam("protein_200kDa", kProtein200k, ms);
    mam("BSA", "C2934H4615N781O897S39", ms);
    mam("Sn10", "Sn10", ms);
    mam("Mo6Cl14_2minus", "Mo6Cl14-2", ms);
    mam("Sn12", "Sn12", ms);
    mam("Xe15", "Xe15", ms);
    mam("C200H300Sn6Hg6Cl10Br10", "C200H300Sn6Hg6Cl10Br10", ms);
    mam("C2147483647", "C2147483647", ms);
    mam("Sn70000", "Sn70000", ms);
    mam("Cl20000Br20000", "Cl20000Br20000", ms);
    mam("Hg15", "Hg15", ms);
    mam("Sn20", "Sn20", ms);
    mam("C27H50N6O10Sn9_2plus", "C27H50N6O10Sn9+2", ms);
    mam("C23H47NO11PRu12", "C23H47NO11PRu12", ms);
    mam("C14H20Sn2Sm8Br3", "C14H20Sn2Sm8Br3", ms);
    mam("C27H32N6SPNd11Ge11Cr5", "C27H32N6S1P1Nd11Ge11Cr5", ms);
    mam("C39H72O9SSm11Ni12_2minus", "C39H72O9S1Sm11Ni12-2", ms);
    mam("C41H37O14Se9Nd9Ce", "C41H37O14Se9Nd9Ce1", ms);
    mam("C5H6Zn7Ti10Nd2", "C5H6Zn7Ti10Nd2", ms);
    mam("C21H21Nd10Ge7Kr9_minus", "C21H21Nd10Ge7Kr9-", ms);
    mam("C23H39N4O5Nd10Ge10Ti5", "C23H39N4O5Nd10Ge10Ti5", ms);
    mam("C17H18N6O11Pd5Nd6Se8", "C17H18N6O11Pd5Nd6Se8", ms);
    mam("C63H119N5SNd6Se6Cd8", "C63H119N5S1Nd6Se6Cd8", ms);
    mam("C9H8O13Nd5Sm8Kr12", "C9H8O13Nd5Sm8Kr12", ms);
    mam("C20H40N8O7PKr6Nd11Ru10_plus", "C20H40N8O7P1Kr6Nd11Ru10+", ms);
    mam("C8H13SRu9Nd10Ge11", "C8H13S1Ru9Nd10Ge11", ms);
    mam("C8H17Cd9Nd5Ti7", "C8H17Cd9Nd5Ti7", ms);
    mam("C5H8Ru5Se11Nd11", "C5H8Ru5Se11Nd11", ms);
    mam("C29H38N10Nd11Kr12Se9", "C29H38N10Nd11Kr12Se9", ms);
    mam("C19H29O2Se11Nd7Ru8", "C19H29O2Se11Nd7Ru8", ms);
    mam("C19H31Nd10Kr12Ge11", "C19H31Nd10Kr12Ge11", ms);
    mam("C8H15NTi11Ni10Sm8", "C8H15N1Ti11Ni10Sm8", ms);
    mam("C27H47Ti9Nd6Se10", "C27H47Ti9Nd6Se10", ms);
    mam("C7H8Nd6Ge9Ti10", "C7H8Nd6Ge9Ti10", ms);
    mam("C30H61SNd8Ti9Kr6Mo4_minus", "C30H61S1Nd8Ti9Kr6Mo4-", ms);
    mam("C10H17NTi8Mo9Cr4Xe2Nd5_3minus", "C10H17N1Ti8Mo9Cr4Xe2Nd5-3", ms);
    mam("C13H25NOKr10Se13Nd10", "C13H25N1O1Kr10Se13Nd10", ms);
    mam("C2H15Mo7Kr11Nd5_2plus", "C2H15Mo7Kr11Nd5+2", ms);
    mam("Kr4Sm2", "Kr4Sm2", us);
    mam("C5H11P2SYb", "C5H11P2SYb", us);
    benchmark::RegisterBenchmark("MostAbundantMass/multi_metal_1_6kDa", MultiMetalBattery)
        ->Arg(200)
        ->Unit(ms)
        ->Iterations(1);

    raw("Sn20_5_digits", "Sn", 20, 5, ms);
    raw("Sn50_5_digits", "Sn", 50, 5, ms);
    raw("Sn50_3_digits", "Sn", 50, 3, ms);
    raw("Sn20_9_digits", "Sn", 20, 9, ms);
    raw("Xe40_5_digits", "Xe", 40, 5, ms);
    raw("C1000_9_digits", "C", 1000, 9, us);
    raw("C100000_9_digits", "C", 100000, 9, ms);
    raw("Sn70000_5_digits_refused", "Sn", 70000, 5, ms);
    return true;
}();

} // namespace

int main(int argc, char** argv) { return RunEngineBenchmarks(argc, argv); }
