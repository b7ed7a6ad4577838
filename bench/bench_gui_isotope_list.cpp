// A clipboard peak list of 10^6 lines pasted into the "Measured Isotope
// Pattern" dialog: parse, replace the table and draw the grid scrolled to
// its end. Target: under 2 s for the whole import.

#include "bench/bench_gui_support.h"
#include "isotope_tools/isotope_list.h"
#include "isotope_tools/measured_table.h"

#include <QApplication>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string MillionLinePeakList()
{
    std::string text = "Cmpd 1, +MS\r\nm/z\tI\tS/N\tFWHM\r\n";
    text.reserve(40'000'000);
    for (int i = 0; i < 1'000'000; ++i)
        text += std::to_string(150 + i * 0.0013) + "\t" + std::to_string(1000 + i % 5000) + "\t12.5\t0.0123\r\n";
    return text;
}

void BM_PasteMillionRows(benchmark::State& state)
{
    static const std::string text = MillionLinePeakList();
    TfrmIsotopeList* d = frmIsotopeList;
    d->show();
    for (auto _ : state) {
        d->FDMemTable1->Close();
        d->ImportPeakList(text);
        d->JvDBGrid1->scrollToBottom();
        d->JvDBGrid1->repaint();
        QApplication::processEvents();
    }
    state.counters["rows"] = d->FDMemTable1->RecordCount();
    d->hide();
}
BENCHMARK(BM_PasteMillionRows)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) { return RunGuiBenchmarks(argc, argv); }
