// The whole Calculate of the "Elemental Composition" window offscreen: the
// hand-over to the results window, the search with its event pumping, the
// sort and the first 100 rows. Target: 1000.4 over eight isotopes under 1 s.

#include "bench/bench_gui_support.h"
#include "app/application.h"
#include "app/window_set.h"
#include "composition_search/calc_sf.h"
#include "composition_search/elemental_results.h"
#include "composition_search/result_list_model.h"
#include "composition_search/search_controls.h"
#include "engine/tables.h"
#include "platform/message_box.h"
#include "rtl/program_folder.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <tuple>
#include <vector>

namespace {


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
    w->UpdateCalcButton();
    if (!w->btnCalc->isEnabled())
        state.SkipWithError("Calculate is disabled");
    for (auto _ : state)
        w->btnCalc->click();
    state.counters["hits"] = frmElementalResults->ResultCount();
    state.counters["rows"] = frmElementalResults->ResultModel->RowCount();
    state.counters["peak_MB"] = PeakMemoryMB();
    w->cbMostAbundAlgo->setChecked(false);
}

BENCHMARK_CAPTURE(Calculate, M_1000_8_isotopes_5mmu, std::vector<int>{1, 11, 13, 15, 31, 30, 35, 93}, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Calculate, M_1000_10_isotopes_5mmu, std::vector<int>{1, 11, 13, 15, 31, 30, 35, 93, 18, 27}, false)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return RunGuiBenchmarks(argc, argv); }
