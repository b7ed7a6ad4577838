// Parsing a typed formula and computing the values the main window shows.

#include "bench/bench_support.h"
#include "engine/formula.h"
#include "engine/tables.h"
#include "rtl/program_folder.h"

#include <benchmark/benchmark.h>

namespace {

// Each iteration parses the same text again into one reused formula and reads five derived values.
// DoNotOptimize keeps every result, so none of the calls can be dropped.
void ParseAndMasses(benchmark::State& state, const char* text)
{
    MS::TFormula f;
    for (auto _ : state) {
        bool ok = f.Parse(text);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(f.MonoisotopicMass());
        benchmark::DoNotOptimize(f.LowestIsotopeMass());
        benchmark::DoNotOptimize(f.AverageMass());
        benchmark::DoNotOptimize(f.NominalMass());
        benchmark::DoNotOptimize(f.RingsPlusDoubleBonds());
    }
}

// 50 atoms; the target is under 5 microseconds.
BENCHMARK_CAPTURE(ParseAndMasses, C21H23N3O2S, "C21H23N3O2S");
BENCHMARK_CAPTURE(ParseAndMasses, glucose, "C6H12O6");
// A parenthesised group with a multiplier, repeated elements and a trailing charge sign.
BENCHMARK_CAPTURE(ParseAndMasses, groups_and_charge, "(CH3)2CH(NH2)CO2H+");
// The largest case, with hundreds of atoms of five elements.
BENCHMARK_CAPTURE(ParseAndMasses, insulin, "C254H377N65O75S6");

} // namespace

int main(int argc, char** argv) { return RunEngineBenchmarks(argc, argv); }
