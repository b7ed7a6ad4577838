// The results window's hand-over of the selected row: its isotope
// comparison view, its entry in the accurate-mass report and the web
// look-up of its formula.

#include "composition_search/accu_report.h"
#include "composition_search/chem_spider.h"
#include "composition_search/elemental_results.h"
#include "composition_search/iso_comp.h"
#include "composition_search/result_list_model.h"
#include "engine/formula.h"
#include "platform/message_box.h"
#include "platform/tool_window.h"
#include "platform/window_placement.h"
#include "platform/window_set.h"
#include "rtl/convert.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QItemSelectionModel>
#include <QTableView>

#include <cmath>
#include <utility>

namespace {

QString Fixed(long double value, int precision, int digits)
{
    return QString::fromStdString(rtl::FloatToStrFixed(value, precision, digits));
}

// Hides the comparison view when the mouse leaves the result list or the
// list loses the focus.
class TListWatcher : public QObject {
public:
    explicit TListWatcher(TfrmElementalResults* window)
        : QObject(window)
        , FWindow(window)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Leave && watched == FWindow->lvResListView->viewport())
            FWindow->lvResListViewMouseLeave();
        else if (event->type() == QEvent::FocusOut && watched == FWindow->lvResListView)
            FWindow->lvResListViewExit();
        return false;
    }

private:
    TfrmElementalResults* FWindow;
};

// The comparison points of a hit: its clustered pattern (the one its row
// made, or one made now when it has none), the measured series and the
// deviations of its last comparison.
TComparisonPoints PointsOf(MS::TFormula& hit, const std::vector<TMassPeak>* measured)
{
    hit.MakePendingLists();
    if (!hit.FClusterList || !hit.FClusterValid)
        hit.ClusteredPattern(5, true, 0.1L, 10000, true);
    return ComparisonPoints(hit.FClusterValid ? hit.FClusterList.get() : nullptr, measured,
                            hit.FDeviationList.get());
}

} // namespace

void TfrmElementalResults::ConnectReportCommands()
{
    connect(AddtoReport1, &QAction::triggered, this, [this] { AddtoReport1Click(); });
    connect(ClearReportMassList1, &QAction::triggered, this, [this] { ClearReportMassList1Click(); });
    connect(PrintReport1, &QAction::triggered, this, [this] { PrintReport1Click(); });
    connect(SearchChemSpider1, &QAction::triggered, this, [this] { SearchChemSpider1Click(); });
    for (QAction* a : {AddtoReport1, ClearReportMassList1, PrintReport1, SearchChemSpider1})
        a->setEnabled(true);
    connect(lvResListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection&) {
                if (RowsStale) {
                    PatternBlock.HasPattern = false;
                    return;
                }
                if (!selected.indexes().isEmpty())
                    lvResListViewSelectItem(selected.indexes().first().row());
            });
    // Emptied rows take their selection along; the points of a row that is
    // gone are kept no longer.
    connect(ResultModel, &QAbstractItemModel::modelReset, this, [this] {
        PatternBlock.HasPattern = false;
        lvResListViewExit();
    });
    auto* watcher = new TListWatcher(this);
    lvResListView->installEventFilter(watcher);
    lvResListView->viewport()->installEventFilter(watcher);
}

int TfrmElementalResults::SelectedRow() const
{
    const QModelIndexList rows = lvResListView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TfrmElementalResults::lvResListViewSelectItem(int row)
{
    if (RowsStale || row < 0 || row >= ResultModel->RowCount()) {
        PatternBlock.HasPattern = false;
        return;
    }
    MS::TFormula* hit = ResultModel->Row(row).Formula.get();
    if (!hit)
        return;
    const TComparisonPoints points = PointsOf(*hit, IsotopeSeries);
    PatternBlock.Assign(points);
    if (!frmIsoComp)
        return;
    // The view belongs to this window: it stays above it alone.
    if (frmIsoComp->parentWidget() != this)
        frmIsoComp->setParent(this, frmIsoComp->windowFlags());
    // Beside the window, level with the row, so that it hides no row of the
    // list; kept on the screen.
    const QRect cell = lvResListView->visualRect(ResultModel->index(row, 0));
    const int rowTop = lvResListView->viewport()->mapToGlobal(cell.topLeft()).y();
    PlaceBeside(frmIsoComp, this, rowTop, frmIsoComp->PreferredSize(), frmIsoComp->MinimumReadableWidth());
    frmIsoComp->ShowPoints(points);
    frmIsoComp->show();
}

void TfrmElementalResults::lvResListViewMouseLeave()
{
    if (frmIsoComp)
        frmIsoComp->hide();
}

void TfrmElementalResults::lvResListViewExit()
{
    if (frmIsoComp)
        frmIsoComp->hide();
}

TRepEntry TfrmElementalResults::ReportEntry(int row)
{
    TRepEntry e;
    const TResultRow& r = ResultModel->Row(row);
    MS::TFormula* hit = r.Formula.get();
    if (!hit)
        return e;
    // The mass the row shows (the most abundant m/z when the search matched
    // that), so that the report and the list agree; never signed.
    const long double ref = GetRefMass();
    const long double dev = std::fabs(r.Mass - ref);
    e.MeasMass = Fixed(ref, Precision, MassDigits);
    e.CalcMass = Fixed(r.Mass, Precision, MassDigits);
    e.DevMMU = Fixed(dev * 1000, Precision, DevDigits);
    e.DevPPM = ref != 0 ? Fixed(dev / ref * 1e6L, Precision, rDevDigits) : QString();
    e.IsoDistFit = hit->FFitScore > 1000 || hit->FFitScore < 0 ? QString("---") : Fixed(hit->FFitScore, Precision, 0);
    e.MolFormula = QString::fromStdString(hit->FormulaText());
    e.PatternBlock.Assign(PointsOf(*hit, IsotopeSeries));
    return e;
}

void TfrmElementalResults::AddtoReport1Click()
{
    const int row = SelectedRow();
    if (row < 0 || RowsStale) {
        MessageDlg("No entry selected!", "Information", QMessageBox::Information);
        return;
    }
    if (!frmAccuReport)
        return;
    TRepEntry entry = ReportEntry(row);
    // One row of the report per ion: a second entry of the same row would
    // print the same ion twice.
    if (frmAccuReport->HasEntry(entry)) {
        MessageDlg("The ion " + entry.MolFormula + " (m/z " + entry.CalcMass + ") is already in the report.",
                   "Information", QMessageBox::Information);
        return;
    }
    if (!frmAccuReport->AddEntry(std::move(entry)))
        MessageDlg("No more entries possible - maximum is 4!", "Warning", QMessageBox::Warning);
}

void TfrmElementalResults::ClearReportMassList1Click() { ClearReportList(); }

void TfrmElementalResults::ClearReportList()
{
    if (frmAccuReport)
        frmAccuReport->ClearEntries();
}

void TfrmElementalResults::PrintReport1Click()
{
    if (!frmAccuReport)
        return;
    frmAccuReport->SampleFileName = AnalysisName;
    ExecOwnedBy(frmAccuReport, this);
}

void TfrmElementalResults::SearchChemSpider1Click()
{
    const int row = SelectedRow();
    if (row < 0 || RowsStale) {
        MessageDlg("No entry selected!", "Information", QMessageBox::Information);
        return;
    }
    if (!frmChemSpider || !ResultModel->Row(row).Formula)
        return;
    // The look-up gets a copy, so that nothing it does reaches the row.
    MS::TFormula hit;
    hit.Assign(*ResultModel->Row(row).Formula);
    frmChemSpider->PresetFormula(hit);
    ExecOwnedBy(frmChemSpider, this);
}
