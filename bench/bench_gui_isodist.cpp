// The whole Calculate of the "Isotopic Distribution" window offscreen:
// pattern, list, sticks, Gaussian profile and the plot drawn on screen.
// Targets for insulin at precision 7: under 200 ms at resolving power 10^5,
// under 1 s at 10^6; the high-resolution list of about 2.5 * 10^5 rows must
// fill and scroll without delay. Heavy molecules at the window's defaults:
// a 45 kDa protein (C2000H3100N540O600S20, 176,000 sticks of 2.4 million
// fine peaks, a 68,000-point curve) under 0.25 s and under 100 MB, bovine
// serum albumin at precision 4 (700,000 sticks) under 0.5 s. The heavy cases
// also report their first Calculate in a fresh process (first_call_ms) and
// the memory it took (first_call_MB). A molecule of 12 MDa (C1000000, peaks
// 4,000 mass units wide) shows that neither time nor memory grows with the
// width of the peaks.

#include "bench/bench_gui_support.h"
#include "components/xy_plot.h"
#include "engine/formula.h"
#include "engine/tables.h"
#include "isotope_tools/gaussian_profile.h"
#include "isotope_tools/iso_dist.h"
#include "platform/application.h"
#include "platform/message_box.h"
#include "platform/window_set.h"
#include "rtl/program_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr const char* kInsulin = "C254H377N65O75S6";

void Setup(int depth, int resolvingPower, bool highResolution, const char* formula = kInsulin)
{
    TfrmIsoDist* w = frmIsoDist;
    const QSignalBlocker b1(w->edTiefe), b2(w->JvEditResolvingPower), b3(w->cbHR);
    w->edTiefe->setValue(depth);
    w->JvEditResolvingPower->setValue(resolvingPower);
    w->cbHR->setChecked(highResolution);
    w->edFormula->setText(QString::fromLatin1(formula));
    w->resize(1200, 800);
    w->show();
    QApplication::processEvents();
}

void Counters(benchmark::State& state)
{
    TfrmIsoDist* w = frmIsoDist;
    state.counters["rows"] = w->MassListModel->rowCount();
    state.counters["sticks"] = w->Sticks ? static_cast<double>(w->Sticks->size()) : 0;
    state.counters["profile_points"] = w->Profile ? static_cast<double>(w->Profile->size()) : 0;
}

// Calculate as the main window's Go runs it, and the repaint that follows.
void BM_Calculate(benchmark::State& state)
{
    Setup(7, static_cast<int>(state.range(0)), false);
    for (auto _ : state) {
        frmIsoDist->Calculate();
        QApplication::processEvents();
    }
    Counters(state);
}
BENCHMARK(BM_Calculate)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The profile alone, for the insulin sticks.
void BM_Profile(benchmark::State& state)
{
    Setup(7, static_cast<int>(state.range(0)), false);
    frmIsoDist->Calculate();
    const std::vector<TStick> sticks = *frmIsoDist->Sticks;
    std::vector<TPlotPoint> profile;
    for (auto _ : state) {
        ComputeGaussianProfile(sticks, static_cast<double>(state.range(0)), kFwhmFactor, profile);
        benchmark::DoNotOptimize(profile.data());
    }
    state.counters["profile_points"] = static_cast<double>(profile.size());
}
BENCHMARK(BM_Profile)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Heavy molecules at the window's defaults (resolving power 10^4): the
// profile of many sticks of wide peaks, and the first Calculate of a fresh
// program.
void HeavyCalculate(benchmark::State& state, const std::string& name, const char* formula, int depth)
{
    Setup(depth, TfrmIsoDist::DefaultResolvingPower, false, formula);
    for (auto _ : state) {
        frmIsoDist->Calculate();
        QApplication::processEvents();
    }
    Counters(state);
    ReportFirstCall(state, name);
}

const bool kHeavyRegistered = [] {
    auto heavy = [](const char* label, const char* formula, int depth) {
        const std::string name = std::string("BM_CalculateHeavy/") + label;
        FirstCallCases()[name] = {[] {
                                      frmIsoDist->Calculate();
                                      QApplication::processEvents();
                                  },
                                  [=] { Setup(depth, TfrmIsoDist::DefaultResolvingPower, false, formula); }};
        benchmark::RegisterBenchmark(name.c_str(),
                                     [=](benchmark::State& s) { HeavyCalculate(s, name, formula, depth); })
            ->Unit(benchmark::kMillisecond);
    };
    heavy("protein_45kDa_precision_5", "C2000H3100N540O600S20", 5);
    heavy("BSA_precision_4", "C2934H4615N781O897S39", 4);
    heavy("carbon_1000000_precision_5", "C1000000", 5);
    return true;
}();

// The fine structure listed row by row.
void BM_CalculateHighResolutionList(benchmark::State& state)
{
    Setup(7, 100000, true);
    for (auto _ : state) {
        frmIsoDist->Calculate();
        QApplication::processEvents();
    }
    Counters(state);
}
BENCHMARK(BM_CalculateHighResolutionList)->Unit(benchmark::kMillisecond);

// Paging through the long list: each step scrolls a page and repaints.
void BM_ScrollHighResolutionList(benchmark::State& state)
{
    Setup(7, 100000, true);
    frmIsoDist->Calculate();
    QApplication::processEvents();
    QScrollBar* bar = frmIsoDist->MassList->verticalScrollBar();
    int value = 0;
    for (auto _ : state) {
        value = value + bar->pageStep() * 97;
        if (value > bar->maximum())
            value = 0;
        bar->setValue(value);
        frmIsoDist->MassList->viewport()->repaint();
    }
    Counters(state);
    state.counters["scroll_range"] = bar->maximum();
}
BENCHMARK(BM_ScrollHighResolutionList)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return RunGuiBenchmarks(argc, argv, [] { return frmIsoDist != nullptr; });
}
