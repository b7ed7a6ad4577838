// A whole label fit offscreen, as the start button runs it: the family
// patterns, every simplex cycle with its mixtures, the comparison chart
// redrawn every 50 mixtures and the window's events processed on the way.
// Target: a fit of 12 families (0 to 11 deuterium atoms) under 2 s.

#include "bench/bench_gui_support.h"
#include "engine/formula.h"
#include "engine/label_fit.h"
#include "isotope_tools/isotope_list.h"
#include "isotope_tools/label_checker.h"
#include "isotope_tools/measured_table.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A measured pattern of C12H30O4N3 labelled up to d8: the families' own
// patterns mixed with weights around d5. With `foreign` set, three strong
// peaks lie beyond the heaviest family's reach: no mixture explains them, the
// error stays far above a good fit's, and the fit runs until a cycle no
// longer lowers it.
std::vector<TMeasuredRow> MeasuredRows(bool foreign)
{
    MS::TFormula f;
    f.Parse("C12H30O4N3");
    const double lowest = static_cast<double>(f.LowestIsotopeMass());
    std::vector<MS::TPeakPattern> families;
    MS::LabelPatterns(f, MS::TLabelKind::Deuterium, 9, families);
    std::vector<double> weights = {0};
    for (int k = 0; k < 9; ++k)
        weights.push_back(std::exp(-std::pow((k - 5) / 2.5, 2)));
    MS::TPeakPattern mixture;
    MS::TLabelFamilies(std::move(families)).Mix(weights, mixture);
    std::vector<TMeasuredRow> rows;
    for (const TMassPeak& p : mixture)
        rows.push_back({static_cast<double>(p.Mz), 1e6 * p.RelIntensity});
    if (foreign)
        for (int i = 0; i < 3; ++i)
            rows.push_back({lowest + 20 + i * 1.0063, 5e5});
    return rows;
}

void BM_WholeFit(benchmark::State& state)
{
    TfrmLabelChecker* w = frmLabelChecker;
    frmIsotopeList->FDMemTable1->ReplaceRows(MeasuredRows(state.range(1) != 0));
    w->show();
    w->cbAutoEstimate->setChecked(false);
    w->edFormula->setText("C12H30O4N3");
    w->LoadMeasuredPattern();
    w->edMaxLabel->setValue(static_cast<int>(state.range(0)) - 1);
    QApplication::processEvents();
    for (auto _ : state) {
        // Each run starts afresh, as after a change of the formula.
        w->FormulaChanged = true;
        w->StartFit();
    }
    state.counters["evaluations"] = static_cast<double>(w->Evaluations);
    state.counters["log_lines"] = w->Memo1->document()->blockCount();
    state.counters["fmin"] = w->MinFitError;
}
BENCHMARK(BM_WholeFit)
    ->Args({12, 0})
    ->Args({12, 1})
    ->Args({6, 0})
    ->Args({31, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) { return RunGuiBenchmarks(argc, argv); }
