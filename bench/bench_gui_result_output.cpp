// The result list put out: 100,000 rows to a CSV file (target: under 1 s)
// and the printout of 10,000 rows to a PDF printer (target: under 5 s, with
// memory that does not grow with the number of rows beyond the rows
// themselves). The heap in use is sampled at every new page of the
// printout; heap_growth_kB is its largest rise over the heap before
// printing, to be compared between the row counts.

#include "bench/bench_gui_support.h"
#include "composition_search/elemental_results.h"
#include "composition_search/result_list_model.h"
#include "composition_search/result_sheet.h"
#include "platform/file_dialog.h"
#include "platform/window_set.h"

#include <QFileInfo>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>

namespace {

// n rows of a ten-element search with the comparison columns: 17 columns.
void FillRows(int n)
{
    TfrmElementalResults* r = frmElementalResults;
    r->ClearResults();
    r->SetRefMass(400.1234);
    std::vector<QString> captions = {"Formula", "m/z", "Dev mmu", "Dev ppm", "IDev", "MDev", "R+DB"};
    for (const char* e : {"12C", "1H", "79Br", "35Cl", "19F", "14N", "16O", "31P", "32S", "28Si"})
        captions.push_back(e);
    r->ResultModel->SetColumns(captions);
    captions[0] = "Constraints";
    r->ConstraintModel->SetColumns(captions);
    for (int i = 0; i < n; ++i) {
        TResultRow row;
        // Formulas of all ten elements, too long for the space before the
        // m/z column: the columns move, the slower path.
        row.Caption = QString("C%1 H%2 Br Cl2 F3 N4 O6 P2 S2 Si").arg(10 + i % 40).arg(20 + i % 30);
        row.Cells = {QString("400.%1").arg(10000 + i % 90000),
                     QString("%1.%2").arg(i % 5).arg(i % 100, 2, 10, QChar('0')),
                     "1.23",
                     "987",
                     "2.50",
                     QString("%1.5").arg(i % 20)};
        for (int k = 0; k < 10; ++k)
            row.Cells.push_back(k % 3 ? QString::number((i + k) % 12) : QString());
        r->ResultModel->AddRow(std::move(row));
    }
}

size_t HeapInUse() { return mallinfo2().uordblks; }

// A PDF printer that samples the heap at every new page.
class TSamplingPrinter : public QPrinter {
public:
    TSamplingPrinter()
        : QPrinter(QPrinter::HighResolution)
    {
    }
    bool newPage() override
    {
        Peak = std::max(Peak, HeapInUse());
        return QPrinter::newPage();
    }
    size_t Peak = 0;
};

void BM_ResultsToCsv(benchmark::State& state)
{
    QTemporaryDir dir;
    FillRows(static_cast<int>(state.range(0)));
    const QString file = dir.filePath("results.csv");
    SetFileDialogHook([&](const TFileDialogRequest&) { return file; });
    for (auto _ : state)
        frmElementalResults->ExporttoCsvClick();
    SetFileDialogHook(nullptr);
    state.counters["rows"] = static_cast<double>(state.range(0));
    state.counters["csv_MB"] = QFileInfo(file).size() / 1e6;
}
BENCHMARK(BM_ResultsToCsv)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_PrintoutToPdf(benchmark::State& state)
{
    QTemporaryDir dir;
    FillRows(static_cast<int>(state.range(0)));
    const TResultSheet sheet = ResultSheetOf(*frmElementalResults);
    size_t growth = 0;
    for (auto _ : state) {
        TSamplingPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath("results.pdf"));
        printer.setPageSize(QPageSize(QPageSize::A4));
        const size_t before = HeapInUse();
        printer.Peak = before;
        QString error;
        if (!PrintResultSheet(printer, sheet, &error))
            state.SkipWithError(error.toUtf8().constData());
        growth = std::max(growth, printer.Peak - before);
    }
    state.counters["rows"] = static_cast<double>(state.range(0));
    state.counters["heap_growth_kB"] = static_cast<double>(growth) / 1024.0;
    state.counters["pdf_MB"] = QFileInfo(dir.filePath("results.pdf")).size() / 1e6;
}
BENCHMARK(BM_PrintoutToPdf)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return RunGuiBenchmarks(argc, argv); }
