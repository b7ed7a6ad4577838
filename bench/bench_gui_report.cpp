// The accurate-mass report of four ions, each with its three pattern
// series: loading the template, filling it, drawing the four charts,
// preparing the pages and writing the PDF, as "Print Report" and the
// preview's PDF export do. Target: under 1 s.

#include "bench/bench_gui_support.h"
#include "composition_search/accu_report.h"
#include "platform/report.h"
#include "platform/window_set.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

TRepEntry Entry(int k)
{
    TRepEntry e;
    e.MeasMass = "180.06339";
    e.CalcMass = QString("180.0634%1").arg(k);
    e.DevMMU = "0.12";
    e.DevPPM = "0.67";
    e.IsoDistFit = "987";
    e.MolFormula = "C6 H12 O6";
    TComparisonPoints p;
    for (int i = 0; i < TPatternBlock::MaxPoints; ++i) {
        const double x = 180 + i, y = 100 * std::exp(-0.6 * i);
        p.Calc.Add(x, y);
        p.Meas.Add(x + 0.001, y * 0.97);
        p.Diff.Add(x, y * 0.03);
    }
    e.PatternBlock.Assign(p);
    return e;
}

void BM_AccurateMassReportToPdf(benchmark::State& state)
{
    QTemporaryDir dir;
    frmAccuReport->ClearEntries();
    for (int k = 1; k <= TfrmAccuReport::MaxEntries; ++k)
        frmAccuReport->AddEntry(Entry(k));
    frmAccuReport->lbEditSampleName->setText("Sample 7");
    qint64 bytes = 0;
    TReport::SetPreviewHook([&](TReport& report) {
        const QString file = dir.filePath("report.pdf");
        if (!report.ExportPdf(file, *report.PdfExport))
            state.SkipWithError("the PDF could not be written");
        bytes = QFileInfo(file).size();
    });
    for (auto _ : state)
        frmAccuReport->btnReportClick();
    TReport::SetPreviewHook(nullptr);
    state.counters["pdf_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_AccurateMassReportToPdf)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return RunGuiBenchmarks(argc, argv); }
