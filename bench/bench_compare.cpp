// Comparing a simulated isotope pattern with measured peaks: the composition
// search runs it once per hit, the isotope-ratio fitter at every step.

#include "bench/bench_support.h"
#include "engine/formula.h"
#include "engine/mass_peak.h"
#include "engine/tables.h"
#include "rtl/program_folder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// n peaks one unit apart with falling heights; the measured peaks lie a few
// mDa off the simulated ones, so every simulated peak finds one partner.
void MakePatterns(int n, TIsoPeakList& sim, std::vector<TMassPeak>& meas)
{
    for (int i = 0; i < n; ++i) {
        const long double mass = 500.25L + i * 1.00335L;
        const double rel = std::exp(-0.35 * i);
        sim.push_back(TIsoPeak{mass, rel * 0.3L, rel, 1});
        TMassPeak p;
        p.No = i + 1;
        p.Mz = mass + 0.002L * ((i % 3) - 1);
        p.Intensity = 1e5L * rel;
        p.RelIntensity = rel * (1 + 0.08 * ((i % 5) - 2));
        p.SignalToNoise = 50 + i;
        meas.push_back(p);
    }
}

// 20 against 20 peaks; the target is under 2 microseconds.
void ComparePattern(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    TIsoPeakList sim;
    std::vector<TMassPeak> meas;
    MakePatterns(n, sim, meas);
    MS::TFormula f;
    for (auto _ : state) {
        bool ok = f.ComparePattern(&meas, &sim, true);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(f.FFitScore);
    }
}
BENCHMARK(ComparePattern)->Arg(5)->Arg(20);

// Rules the result list applies to every hit.
void ElementRatios(benchmark::State& state)
{
    MS::TFormula f;
    f.Parse("C21H23N3O2SCl");
    for (auto _ : state) {
        f.CheckElementRatios();
        benchmark::DoNotOptimize(f.FAllCommon);
    }
}
BENCHMARK(ElementRatios);

} // namespace

int main(int argc, char** argv) { return RunEngineBenchmarks(argc, argv); }
