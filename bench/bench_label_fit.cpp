// The label fit's objective: every step of the simplex mixes the family
// patterns with new weights and compares the mixture with the measured
// pattern in nominal-mass bins. Target: one evaluation for 31 families
// (0 to 30 deuterium atoms of C12H30O4N3) and 60 measured peaks under 50 µs.

#include "bench/bench_support.h"
#include "engine/formula.h"
#include "engine/label_fit.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

void LabelFitObjective(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int measuredCount = static_cast<int>(state.range(1));
    MS::TFormula formula;
    formula.Parse("C12H30O4N3");
    const double lowest = static_cast<double>(formula.LowestIsotopeMass());
    std::vector<MS::TPeakPattern> patterns;
    if (!MS::LabelPatterns(formula, MS::TLabelKind::Deuterium, n, patterns)) {
        state.SkipWithError("families refused");
        return;
    }
    const MS::TLabelFamilies families(std::move(patterns));

    // A broad measured pattern, one peak per nominal mass.
    MS::TPeakPattern rows;
    for (int i = 0; i < measuredCount; ++i) {
        TMassPeak p;
        p.Mz = lowest + i * 1.0063;
        p.Intensity = 1e5 * std::exp(-std::pow((i - 18) / 9.0, 2)) + 10;
        p.Area = p.SignalToNoise = p.Width = 1;
        rows.push_back(p);
    }
    const MS::TPeakPattern measured = MS::MergeMeasuredPeaks(rows, 0, 0.03);
    std::vector<double> weights = MS::DefaultStartVector(n);
    MS::TPeakPattern mixture;
    std::vector<double> bins;
    int step = 0;
    for (auto _ : state) {
        // A different weight vector each time, as the simplex hands over.
        weights[static_cast<size_t>(1 + step % n)] += 1e-3;
        ++step;
        families.Mix(weights, mixture);
        const double e = MS::FitError(measured, mixture, lowest, formula.TotalCharge(), bins) +
                         MS::NegativeWeightPenalty(weights, n);
        benchmark::DoNotOptimize(e);
    }
    state.counters["mixture_peaks"] = static_cast<double>(mixture.size());
}
BENCHMARK(LabelFitObjective)->Args({31, 60})->Args({6, 10})->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return RunEngineBenchmarks(argc, argv); }
