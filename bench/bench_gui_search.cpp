// The whole Calculate of the "Elemental Composition" window offscreen: the
// hand-over to the results window, the search with its event pumping, the
// sort and the first 100 rows. Targets: 1000.4 over eight isotopes under 1 s;
// the factory selection with phosphorus and sulfur in "Most Abundant" mode at
// 500.2, 5 ppm, under 1 s. The listing of the result window alone: 10 million
// hits with every display rule on, none of which passes, under 2 s.

#include "bench/bench_gui_support.h"
#include "components/number_edit.h"
#include "composition_search/calc_sf.h"
#include "composition_search/elemental_results.h"
#include "composition_search/result_list_model.h"
#include "engine/tables.h"
#include "platform/application.h"
#include "platform/message_box.h"
#include "platform/window_set.h"
#include "rtl/program_folder.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <tuple>
#include <vector>

namespace {

// Presses Calculate once per iteration and reports the hits, the rows
// listed, the first press and the case's memory.
void ClickCalculate(benchmark::State& state, TfrmCalcSF* w)
{
    w->UpdateCalcButton();
    if (!w->btnCalc->isEnabled())
        state.SkipWithError("Calculate is disabled");
    TCaseMemory memory;
    TFirstCall first;
    for (auto _ : state) {
        first.Start();
        w->btnCalc->click();
        first.Stop();
    }
    state.counters["hits"] = frmElementalResults->ResultCount();
    state.counters["rows"] = frmElementalResults->ResultModel->RowCount();
    state.counters["first_ms"] = first.Ms();
    state.counters["case_MB"] = memory.MB();
}

// Isotope-table rows with their default limits: 1H, 12C, 14N, 16O, 32S, 31P, 35Cl, 79Br, 19F, 28Si.
void Calculate(benchmark::State& state, std::vector<int> rows, bool mostAbundant)
{
    TfrmCalcSF* w = frmCalcSF;
    w->show();
    w->mnSetDefaultsClick();
    w->mnuClearSelectionClick();
    for (int row : rows)
        w->AddElementLimited(row, 0, row == 1 ? 400 : row == 11 ? 200 : row == 13 || row == 15 ? 20 : 5);
    w->cbMostAbundAlgo->setChecked(mostAbundant);
    w->edMaxResults->SetValue(100);
    w->edMass->setText("1000.4");
    ClickCalculate(state, w);
    w->cbMostAbundAlgo->setChecked(false);
}

// The hits of one large search listed again, as the options and filter
// dialogs do: R+DB limits, even electrons, common element ratios and the
// pattern comparison against a measured series are all on. Without carbon
// the ratio rules refuse every hit, so the fill passes over all of them.
void Listing(benchmark::State& state)
{
    TfrmCalcSF* w = frmCalcSF;
    TfrmElementalResults* r = frmElementalResults;
    w->show();
    w->mnSetDefaultsClick();
    w->mnuClearSelectionClick();
    // 1H, 14N, 16O, 32S, 31P, 35Cl.
    for (auto [row, max] : std::vector<std::pair<int, int>>{{1, 400}, {13, 200}, {15, 200}, {31, 40}, {30, 40}, {35, 20}})
        w->AddElementLimited(row, 0, max);
    w->edMaxResults->SetValue(5000);
    w->edMassTol->setValue(1700);
    w->cbRDB->setChecked(true);
    w->rbEven->setChecked(true);
    w->cbElementalRatio->setChecked(true);
    w->rbCommonRange->setChecked(true);
    w->cbIsoDistComp->setChecked(true);
    static const std::vector<TMassPeak> measured = [] {
        std::vector<TMassPeak> peaks(3);
        for (int i = 0; i < 3; ++i) {
            peaks[static_cast<size_t>(i)].Mz = 2000 + i;
            peaks[static_cast<size_t>(i)].Intensity = 100 - 40 * i;
        }
        return peaks;
    }();
    w->edMass->setText("2000");
    w->UpdateCalcButton();
    w->btnCalc->click();
    r->IsotopeSeries = &measured;
    TCaseMemory memory;
    TFirstCall first;
    for (auto _ : state) {
        first.Start();
        r->ShowAll();
        first.Stop();
    }
    r->IsotopeSeries = nullptr;
    state.counters["hits"] = r->ResultCount();
    state.counters["rows"] = r->ResultModel->RowCount();
    state.counters["first_ms"] = first.Ms();
    state.counters["case_MB"] = memory.MB();
    w->cbElementalRatio->setChecked(false);
    w->rbBoth->setChecked(true);
    w->edMassTol->setValue(5);
}
BENCHMARK(Listing)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_CAPTURE(Calculate, M_1000_8_isotopes_5mmu, std::vector<int>{1, 11, 13, 15, 31, 30, 35, 93}, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Calculate, M_1000_10_isotopes_5mmu, std::vector<int>{1, 11, 13, 15, 31, 30, 35, 93, 18, 27}, false)
    ->Unit(benchmark::kMillisecond);

// The factory limits of C, H, N, O with P and S, 5 ppm, the most abundant
// mass of every count set.
void MostAbundantFactory(benchmark::State& state)
{
    TfrmCalcSF* w = frmCalcSF;
    w->show();
    w->mnSetDefaultsClick();
    w->AddElementLimited(30, 0, 5); // 31P
    w->AddElementLimited(31, 0, 5); // 32S
    w->rbMassTolr->setChecked(true);
    w->rbMassTolrClick();
    w->edMassTolr->setValue(5);
    w->cbMostAbundAlgo->setChecked(true);
    w->edMass->setText("500.2");
    ClickCalculate(state, w);
    w->cbMostAbundAlgo->setChecked(false);
}
BENCHMARK(MostAbundantFactory)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv) { return RunGuiBenchmarks(argc, argv); }
