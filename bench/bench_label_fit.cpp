// The label fit. Its objective: every step of the simplex mixes the family
// patterns with new weights and compares the mixture with the measured
// pattern in nominal-mass bins. Target: one evaluation for 31 families
// (0 to 30 deuterium atoms of C12H30O4N3) and 60 measured peaks under 50 µs.
// The exact weights the cycles start from, for the same 31 families: under
// 50 ms, a pause the user does not notice after pressing Start. The whole
// fit of a noise-free sample, with and without the exact start (counters:
// the cycles run, the error reached and how far the shares are from the
// sample's, in percentage points).

#include "bench/bench_support.h"
#include "engine/formula.h"
#include "engine/label_fit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A broad measured pattern, one peak per nominal mass.
MS::TPeakPattern BroadPattern(double lowest, int count)
{
    MS::TPeakPattern rows;
    for (int i = 0; i < count; ++i) {
        TMassPeak p;
        p.Mz = lowest + i * 1.0063;
        p.Intensity = 1e5 * std::exp(-std::pow((i - 18) / 9.0, 2)) + 10;
        p.Area = p.SignalToNoise = p.Width = 1;
        rows.push_back(p);
    }
    return MS::MergeMeasuredPeaks(rows, 0, 0.03);
}

bool Families(const char* formula, int n, MS::TLabelFamilies& families, double& lowest, benchmark::State& state)
{
    MS::TFormula f;
    f.Parse(formula);
    lowest = static_cast<double>(f.LowestIsotopeMass());
    std::vector<MS::TPeakPattern> patterns;
    if (!MS::LabelPatterns(f, MS::TLabelKind::Deuterium, n, patterns)) {
        state.SkipWithError("families refused");
        return false;
    }
    families = MS::TLabelFamilies(std::move(patterns));
    return true;
}

void LabelFitObjective(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int measuredCount = static_cast<int>(state.range(1));
    MS::TLabelFamilies families;
    double lowest = 0;
    if (!Families("C12H30O4N3", n, families, lowest, state))
        return;
    const MS::TPeakPattern measured = BroadPattern(lowest, measuredCount);
    std::vector<double> weights = MS::DefaultStartVector(n);
    MS::TPeakPattern mixture;
    std::vector<double> bins;
    int step = 0;
    for (auto _ : state) {
        // A different weight vector each time, as the simplex hands over.
        weights[static_cast<size_t>(1 + step % n)] += 1e-3;
        ++step;
        families.Mix(weights, mixture);
        const double e = MS::FitError(measured, mixture, lowest, 0, bins) + MS::NegativeWeightPenalty(weights, n);
        benchmark::DoNotOptimize(e);
    }
    state.counters["mixture_peaks"] = static_cast<double>(mixture.size());
}
BENCHMARK(LabelFitObjective)->Args({31, 60})->Args({6, 10})->Unit(benchmark::kMicrosecond);

void LabelFitOptimum(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    MS::TLabelFamilies families;
    double lowest = 0;
    if (!Families("C12H30O4N3", n, families, lowest, state))
        return;
    const MS::TPeakPattern measured = BroadPattern(lowest, 60);
    for (auto _ : state) {
        const auto w = MS::OptimalLabelWeights(families, measured, lowest, 0);
        if (!w) {
            state.SkipWithError("no optimum");
            return;
        }
        benchmark::DoNotOptimize(w->data());
    }
}
BENCHMARK(LabelFitOptimum)->Arg(31)->Arg(6)->Unit(benchmark::kMillisecond);

// C20H25N3O with 5 % d0, 15 % d3, 30 % d4 and 50 % d5, mixed from the
// families themselves, fitted with Max. Labels range(0) - 1.
void LabelFitRun(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const bool exact = state.range(1) != 0;
    MS::TLabelFamilies families;
    double lowest = 0;
    if (!Families("C20H25N3O", n, families, lowest, state))
        return;
    const std::vector<double> shares = {0, 0.05, 0, 0, 0.15, 0.30, 0.50};
    std::vector<double> truth(static_cast<size_t>(n) + 1, 0.0);
    std::copy(shares.begin(), shares.end(), truth.begin());
    MS::TPeakPattern sample;
    families.Mix(truth, sample);
    for (TMassPeak& p : sample) {
        p.Intensity *= 1e6;
        p.Area = p.SignalToNoise = p.Width = 1;
    }
    const MS::TPeakPattern measured = MS::MergeMeasuredPeaks(sample, 0, 0.03);
    MS::TPeakPattern mix;
    std::vector<double> bins;
    auto objective = [&](const std::vector<double>& w) {
        families.Mix(w, mix);
        return MS::FitError(measured, mix, lowest, 0, bins) + MS::NegativeWeightPenalty(w, n);
    };
    MS::TFitRun run;
    std::vector<double> x;
    for (auto _ : state) {
        x = MS::DefaultStartVector(n);
        std::optional<std::vector<double>> optimum;
        if (exact)
            optimum = MS::OptimalLabelWeights(families, measured, lowest, 0);
        run = MS::RunLabelFit(objective, x, n, MS::TFitLimits(), nullptr, nullptr, optimum);
    }
    const MS::TLabelOutcome o = MS::LabelOutcome(x, n, 25);
    double worst = 0;
    for (int k = 0; k < n; ++k)
        worst = std::max(worst, std::fabs(o.ShareOfWhole[static_cast<size_t>(k)] - 100 * truth[static_cast<size_t>(k) + 1]));
    state.counters["cycles"] = run.Cycles;
    state.counters["error"] = run.FMin;
    state.counters["worst_pp"] = worst;
}
BENCHMARK(LabelFitRun)
    ->ArgsProduct({{11, 19, 26}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) { return RunEngineBenchmarks(argc, argv); }
