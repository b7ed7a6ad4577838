#pragma once
// The results window of the elemental-composition search: it runs the search
// that the parameters window sets up, and lists the hits under the display
// rules (R+DB range, electron parity, element ratios, result filters,
// isotope-pattern fit, row limit), sortable by any column.

#include "engine/composition_search.h"
#include "engine/mass_peak.h"
#include "engine/pattern_block.h"

#include <QMainWindow>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QPrinter;
class QProgressBar;
class QTableView;
class TPanelStatusBar;
class TResultListLayout;
class TResultListModel;
struct TRepEntry;
struct TResultRow;

namespace MS {
class TFormula;
}

class TfrmElementalResults : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmElementalResults(QWidget* parent = nullptr);
    ~TfrmElementalResults() override;

    // Called by the parameters window, in this order.
    void ClearResults();
    void SetRefMass(double value) { SearchCore.SetRefMass(value); }
    void SetCharge(int z) { SearchCore.SetCharge(z); }
    void SetDBEmin(int value) { DBEmin = value; }
    void SetDBEmax(int value) { DBEmax = value; }
    void SetMaxResults(int value) { MaxResults = value < 0 ? 0 : value; }
    void SetElectronParity(int value) { ElectronParity = value; }
    void SetTolerance(double value) { SearchCore.SetTolerance(value); }
    void SetElements(MS::TFormula* elements);
    // Widens the window (within the screen's available width) until the
    // list shows all its columns.
    void FitWidthToColumns();
    void Search(MS::TFormula* elements);
    int ResultCount() const { return static_cast<int>(SearchCore.ResultCount()); }
    double GetRefMass() const { return SearchCore.GetRefMass(); }
    int GetCharge() const { return SearchCore.GetCharge(); }
    int GetElectronParity() const { return ElectronParity; }

    // The list.
    void ShowAll();
    void ShowResults();
    void AddConstraintRows(MS::TFormula* elements);
    bool AddResultRow();
    bool ParityMatches(MS::TFormula* hit) const;
    // Whether `parity` (1 even, 2 odd, anything else both) keeps a formula of
    // charge `charge` whose R+DB is twiceRdb / 2.
    static bool ParityKeeps(int parity, long long twiceRdb, int charge);
    bool ScoreAccepted(long double score) const;
    void SortByDeviation();
    void SortByFitScore();
    void lvResListViewColumnClick(int column);
    void Cancel1Click();
    void mnExitClick();

    // Comparison view, report and web look-up of the selected row
    // (result_report.cpp).
    void lvResListViewSelectItem(int row);
    void lvResListViewMouseLeave();
    void lvResListViewExit();
    void AddtoReport1Click();
    void ClearReportMassList1Click();
    void PrintReport1Click();
    void SearchChemSpider1Click();
    void ClearReportList();
    // Filter and options dialogs, printing and export (result_output.cpp).
    void Filter1Click();
    void mnuOptionsClick();
    bool PrintResults(QPrinter& printer);
    void mnPrintsClick();
    void mnuPrintResultsClick();
    void mnuConfigPrinterClick();
    void mnCopyClipboardClick();
    void mnSaveEMFClick();
    void ExporttoCsvClick();
    // The selected result row, or -1.
    int SelectedRow() const;
    // The report entry of a result row, from the values the row shows.
    TRepEntry ReportEntry(int row);

    // The search itself: target, tolerance, charge, hits.
    MS::TCompositionSearch SearchCore;
    // How the last search ended.
    MS::TSearchStatus LastStatus = MS::TSearchStatus::Finished;
    // Largest number of hits a search keeps; more stop it, and the hits
    // found until then are listed with a message.
    std::size_t MaxHits = 20'000'000;
    // How often the search and the fill let the window work.
    std::chrono::milliseconds PollInterval{30};
    // The last fill of the list was cancelled: the rows so far stay.
    bool ListCancelled = false;
    // Steps of ProgressBar1 from empty to full.
    static constexpr int ProgressSteps = 1000;

    int DBEmin = -1;
    int DBEmax = 50;
    int MaxResults = 100;
    int ElectronParity = 3;
    int MassDigits = 5;
    int rDevDigits = 2;
    int DevDigits = 2;
    int Precision = 15;
    bool SignedDeviation = false;
    MS::TFormula* CurrentFormula = nullptr;
    // The searched isotopes as they were at Calculate: columns, constraint
    // rows and cells all come from this copy.
    MS::TFormula* SearchElements = nullptr;
    const std::vector<TMassPeak>* IsotopeSeries = nullptr;
    double MeasuredResolution = 0;
    bool Busy = false;
    bool Cancelled = false;
    QString AnalysisName;
    QString FooterCaption = "Elemental Results - QVX ";
    std::vector<int> SortDirections;
    bool RowsStale = true;
    bool ColumnsBuilt = false;
    bool ScoreError = false;
    // The comparison points of the row selected last.
    TPatternBlock PatternBlock;

    QTableView* lvConstraints = nullptr;
    QTableView* lvResListView = nullptr;
    // Design width of the Formula column, which takes the room the others
    // leave (ListLayout).
    static constexpr int FormulaColumnWidth = 135;
    TResultListLayout* ListLayout = nullptr;
    TResultListModel* ConstraintModel = nullptr;
    TResultListModel* ResultModel = nullptr;
    TPanelStatusBar* stbElemResults = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    bool ProgressPaused = true;

    QAction* mnExit = nullptr;
    QMenu* mnPrint = nullptr;
    QAction* mnPrints = nullptr;
    QAction* mnuPrintResults = nullptr;
    QAction* mnuConfigPrinter = nullptr;
    QMenu* mnResults = nullptr;
    QAction* mnCopyClipboard = nullptr;
    QAction* mnSaveEMF = nullptr;
    QAction* ExporttoCsv = nullptr;
    QAction* Filter1 = nullptr;
    QMenu* Report1 = nullptr;
    QAction* AddtoReport1 = nullptr;
    QAction* ClearReportMassList1 = nullptr;
    QAction* PrintReport1 = nullptr;
    QAction* SearchChemSpider1 = nullptr;
    QAction* mnuOptions = nullptr;
    QAction* Cancel1 = nullptr;

    // Column layout: the kinds of the columns of the current search.
    enum class TColumn { Formula, Mz, DevMmu, DevPpm, IDev, MDev, Rdb, Element };
    const std::vector<TColumn>& ColumnKinds() const { return columnKinds_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ConnectReportCommands();
    void ConnectOutputCommands();
    void BuildColumns();
    void SortByColumn(int column);
    int ColumnOf(TColumn kind) const;
    // ProgressBar1 at a share of the work of the present phase.
    void ShowProgress(double fraction);
    std::vector<TColumn> columnKinds_;
    std::unique_ptr<MS::TFormula> snapshot_;
    bool comparisonColumns_ = false;
    bool searching_ = false;
    std::unique_ptr<MS::TFormula> pending_; // the hit being turned into a row
};
