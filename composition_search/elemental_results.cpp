/*
 * Lists the hits of an elemental composition search as rows of a sortable table, below a two-row
 * list of the limits that were searched. Search runs the engine with a poll that moves the
 * progress bar, pumps events and stops on Cancel. ShowResults then turns hits into rows:
 * TCountRules rejects hits by their counts alone, and only the survivors get a formula built,
 * checked by ParityMatches and AddResultRow, and moved into the model. BuildColumns records the
 * column layout in columnKinds_, which every row builder and sorter indexes. searching_, Cancelled
 * and ListCancelled tie together a search, a standalone fill and closing.
 */
#include "composition_search/elemental_results.h"

#include "components/number_edit.h"
#include "composition_search/calc_sf.h"
#include "composition_search/filter_dialog.h"
#include "composition_search/result_list_layout.h"
#include "composition_search/result_list_model.h"
#include "composition_search/search_controls.h"
#include "engine/formula.h"
#include "engine/formula_filter.h"
#include "platform/main_form.h"
#include "platform/message_box.h"
#include "platform/wait_cursor.h"
#include "platform/window_placement.h"
#include "platform/window_set.h"
#include "rtl/convert.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

// The display rules, read from the parameters window at the moment of use.
struct TRules {
    bool rdb = true;
    bool ratios = false;
    bool commonRange = true;
    bool comparison = false;
    bool mostAbundant = false;
    int limit = 950;
};

// When the parameters window does not exist, the defaults above apply: R+DB limits on, no element
// ratios, the common range, no pattern comparison, monoisotopic mass and a score limit of 950.
TRules CurrentRules()
{
    TRules r;
    if (!frmCalcSF)
        return r;
    r.rdb = frmCalcSF->cbRDB->isChecked();
    r.ratios = frmCalcSF->cbElementalRatio->isChecked();
    r.commonRange = frmCalcSF->rbCommonRange->isChecked();
    r.comparison = frmCalcSF->cbIsoDistComp->isChecked();
    r.mostAbundant = frmCalcSF->cbMostAbundAlgo->isChecked();
    r.limit = frmCalcSF->edLimit->IntValue();
    return r;
}

// The user's result filters; none before the first is added.
const std::vector<TFormulaFilter>* CurrentFilters() { return frmFilter ? frmFilter->FilterList.get() : nullptr; }

QString Fixed(long double value, int precision, int digits)
{
    return QString::fromStdString(rtl::FloatToStrFixed(value, precision, digits));
}

QString Int(long long value) { return QString::number(value); }

} // namespace

TfrmElementalResults::TfrmElementalResults(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName("frmElementalResults");
    setWindowTitle("Elemental Results");
    QFont f = font();
    f.setPointSize(8);
    setFont(f);
    resize(785, 562);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Shared set-up for both lists: read-only, one whole row selected at a time, no row header,
    // and rows a few pixels taller than the font. It returns the view so that each list is
    // assigned in one line.
    auto makeList = [&](const char* name, TResultListModel*& model, QTableView* view) {
        view->setObjectName(name);
        model = new TResultListModel(view);
        view->setModel(model);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->verticalHeader()->setVisible(false);
        view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
        view->setShowGrid(false);
        view->setWordWrap(false);
        return view;
    };
    // The constraints list only ever holds the two limit rows, so it gets a fixed height, takes no
    // focus and does not sort on header clicks.
    lvConstraints = makeList("lvConstraints", ConstraintModel, new TConstraintListView(central));
    lvConstraints->setFixedHeight(60);
    lvConstraints->setFocusPolicy(Qt::NoFocus);
    lvConstraints->horizontalHeader()->setSectionsClickable(false);
    lvResListView = makeList("lvResListView", ResultModel, new QTableView(central));
    lvResListView->horizontalHeader()->setSectionsClickable(true);
    // A header click sorts by that column, and clicking the same column again reverses the order.
    connect(lvResListView->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int k) { lvResListViewColumnClick(k); });
    layout->addWidget(lvConstraints);
    layout->addWidget(lvResListView, 1);
    // FitWidthToColumns later asks this layout object for the widest text in the formula column.
    ListLayout = new TResultListLayout(static_cast<TConstraintListView*>(lvConstraints), lvResListView,
                                       FormulaColumnWidth, this);
    ProgressBar1 = new QProgressBar(central);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setFixedHeight(17);
    // The bar starts full, so an idle window shows a finished bar; ShowProgress maps fractions of
    // 0 to 1 onto 0..ProgressSteps.
    ProgressBar1->setRange(0, ProgressSteps);
    ProgressBar1->setValue(ProgressSteps);
    ProgressBar1->setTextVisible(false);
    layout->addWidget(ProgressBar1);
    setCentralWidget(central);

    // ShowResults writes the count of listed rows against the count of hits into panel 1 ("No.").
    stbElemResults = new TPanelStatusBar({{"finished", 70},
                                          {"No.", 90},
                                          {"Ref. Mass", 120},
                                          {"Mass Tolerance", 130},
                                          {"Electrons: ", 90},
                                          {"Charge:", 70},
                                          {"Element Ratios:", 50}},
                                         this);
    stbElemResults->setObjectName("stbElemResults");
    stbElemResults->Panel(0)->setAlignment(Qt::AlignCenter);
    setStatusBar(stbElemResults);

    // Menu. Each group of commands is switched on where it is connected.
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");
    mnExit = bar->addAction("&Exit", this, &TfrmElementalResults::mnExitClick);
    mnPrint = bar->addMenu("&Print");
    mnPrints = mnPrint->addAction("Print!");
    mnPrints->setShortcut(QKeySequence("Ctrl+P"));
    mnuPrintResults = mnPrint->addAction("Print...");
    mnuConfigPrinter = mnPrint->addAction("Print Setup");
    mnResults = bar->addMenu("&Results");
    mnCopyClipboard = mnResults->addAction("&Copy ");
    mnCopyClipboard->setShortcut(QKeySequence("Ctrl+C"));
    mnSaveEMF = mnResults->addAction("&Save EMF");
    mnSaveEMF->setShortcut(QKeySequence("Ctrl+S"));
    ExporttoCsv = mnResults->addAction("Export to csv");
    Filter1 = mnResults->addAction("Filter...");
    Report1 = bar->addMenu("Re&port");
    AddtoReport1 = Report1->addAction("&Add to Report");
    AddtoReport1->setShortcut(QKeySequence("Ctrl+A"));
    ClearReportMassList1 = Report1->addAction("&Clear Report Mass List");
    PrintReport1 = Report1->addAction("&Print Report...");
    SearchChemSpider1 = bar->addAction("Chem&Spider");
    mnuOptions = bar->addAction("&Options");
    Cancel1 = bar->addAction("&Cancel", this, &TfrmElementalResults::Cancel1Click);
    Cancel1->setVisible(false);
    // Every command below starts disabled; this has to run before the two Connect calls, which
    // switch their groups on.
    for (QAction* a : {mnPrints, mnuPrintResults, mnuConfigPrinter, mnCopyClipboard, mnSaveEMF, ExporttoCsv, Filter1,
                       AddtoReport1, ClearReportMassList1, PrintReport1, SearchChemSpider1, mnuOptions})
        a->setEnabled(false);
    ConnectReportCommands();
    ConnectOutputCommands();
    const std::pair<QObject*, const char*> names[] = {
        {mnExit, "mnExit"},
        {mnPrint, "mnPrint"},
        {mnPrints, "mnPrints"},
        {mnuPrintResults, "mnuPrintResults"},
        {mnuConfigPrinter, "mnuConfigPrinter"},
        {mnResults, "mnResults"},
        {mnCopyClipboard, "mnCopyClipboard"},
        {mnSaveEMF, "mnSaveEMF"},
        {ExporttoCsv, "ExporttoCsv"},
        {Filter1, "Filter1"},
        {Report1, "Report1"},
        {AddtoReport1, "AddtoReport1"},
        {ClearReportMassList1, "ClearReportMassList1"},
        {PrintReport1, "PrintReport1"},
        {SearchChemSpider1, "SearchChemSpider1"},
        {mnuOptions, "mnuOptions"},
        {Cancel1, "Cancel1"},
    };
    // The object names are set only once every action and menu exists, and each name matches its
    // member.
    for (const auto& [object, name] : names)
        object->setObjectName(name);

    SearchCore.SetCharge(0);
    // The create handler's caption.
    setWindowTitle("Elemental Compositions");
}

TfrmElementalResults::~TfrmElementalResults() = default;

void TfrmElementalResults::ClearResults()
{
    if (searching_) {
        // The running search discards its hits itself.
        Cancelled = true;
        return;
    }
    // Besides the engine's hits, the rows, the constraint rows and the current formula go, and
    // ColumnsBuilt is reset so that the next SetElements rebuilds the columns.
    SearchCore.ClearResults();
    RowsStale = true;
    ResultModel->Clear();
    ConstraintModel->Clear();
    CurrentFormula = nullptr;
    ColumnsBuilt = false;
}

void TfrmElementalResults::SetElements(MS::TFormula* elements)
{
    // A new element list is assigned into a formula owned by snapshot_, and columns and constraint
    // rows are read from that. Passing null, or the list already held, keeps the current one.
    if (elements && elements != SearchElements) {
        snapshot_ = std::make_unique<MS::TFormula>();
        snapshot_->Assign(*elements);
        SearchElements = snapshot_.get();
    }
    // The columns are built once; later calls keep that layout, including whether the score
    // columns exist, until ClearResults resets the flag.
    if (!ColumnsBuilt) {
        BuildColumns();
        ColumnsBuilt = true;
    }
    ShowAll();
    FitWidthToColumns();
}

void TfrmElementalResults::FitWidthToColumns()
{
    // No columns yet means BuildColumns has not run, and there is nothing to fit.
    const int columns = lvResListView->horizontalHeader()->count();
    if (columns == 0)
        return;
    // The list fills the window's width: every column, the formula column
    // as wide as its longest text, and the vertical scroll bar.
    int needed = std::max(FormulaColumnWidth, ListLayout->FirstColumnContentWidth());
    for (int k = 1; k < columns; ++k)
        needed += lvResListView->columnWidth(k);
    needed += 2 * lvResListView->frameWidth() +
              lvResListView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, lvResListView);
    // The window only ever widens here; a list narrower than the window leaves its width alone.
    if (needed <= width())
        return;
    // Widened to the right, moved left and cut to the screen's available
    // width where it must.
    ResizeOnScreen(this, QSize(needed, height()), MainForm());
}

void TfrmElementalResults::BuildColumns()
{
    // pointSize() is not positive for a font sized in pixels, so 8 is used then. The widths scale
    // with it: at 8 pt the two deviation columns are 88 px each, and the R+DB column is 48 px.
    const int s = font().pointSize() > 0 ? font().pointSize() : 8;
    // Whether the IDev and MDev columns exist is fixed here. AddResultRow and the sort choice look
    // them up through columnKinds_ rather than through the current rules.
    comparisonColumns_ = CurrentRules().comparison;
    columnKinds_ = {TColumn::Formula, TColumn::Mz, TColumn::DevMmu, TColumn::DevPpm};
    std::vector<int> widths = {FormulaColumnWidth, s * (MassDigits + 5), s * 11, s * 11};
    std::vector<QString> captions = {"Formula", "m/z", "Dev mmu", "Dev ppm"};
    if (comparisonColumns_) {
        columnKinds_.insert(columnKinds_.end(), {TColumn::IDev, TColumn::MDev});
        captions.insert(captions.end(), {"IDev", "MDev"});
        widths.insert(widths.end(), {s * 11, s * 11});
    }
    columnKinds_.push_back(TColumn::Rdb);
    captions.push_back("R+DB");
    widths.push_back(s * 6);
    // Each searched element gets a 45 px column captioned with isotope number and symbol, in the
    // order of SearchElements. AddResultRow relies on that order.
    if (SearchElements)
        for (int i = 0; i < SearchElements->Count(); ++i) {
            const MS::TElement* e = SearchElements->Items(i);
            columnKinds_.push_back(TColumn::Element);
            captions.push_back(QString::number(e->GetIsotopeNumber()) + QString::fromStdString(e->GetSymbol()));
            widths.push_back(45);
        }
    // There is one sort direction per column, each starting at 1 (ascending); a click flips it
    // after sorting.
    SortDirections.assign(captions.size(), 1);
    ResultModel->SetColumns(captions);
    // The constraints list uses the same columns, so its limits line up under the result columns;
    // only the first caption differs.
    captions[0] = "Constraints";
    ConstraintModel->SetColumns(captions);
    for (QTableView* view : {lvConstraints, lvResListView})
        for (size_t k = 0; k < widths.size(); ++k)
            view->setColumnWidth(static_cast<int>(k), widths[k]);
}

int TfrmElementalResults::ColumnOf(TColumn kind) const
{
    // Returns the first column of that kind, or -1 if there is none. For Element this is the first
    // element column, from which AddResultRow counts the entries.
    for (size_t k = 0; k < columnKinds_.size(); ++k)
        if (columnKinds_[k] == kind)
            return static_cast<int>(k);
    return -1;
}

void TfrmElementalResults::ShowAll()
{
    ResultModel->Clear();
    RowsStale = true;
    // A new list starts at its Formula column, whatever the last one showed.
    lvResListView->horizontalScrollBar()->setValue(0);
    ConstraintModel->Clear();
    AddConstraintRows(SearchElements);
    ShowResults();
}

void TfrmElementalResults::AddConstraintRows(MS::TFormula* elements)
{
    // This is empty before BuildColumns, and then no limit rows are added.
    if (columnKinds_.empty())
        return;
    const TRules rules = CurrentRules();
    const double ref = GetRefMass(), tol = SearchCore.Tolerance;
    // The two rows share the column loop: row 0 takes the lower limits and row 1 the upper. Cells
    // start at column 1 because the caption fills column 0, and all keys are 0 because this list
    // is never sorted.
    TResultRow rows[2];
    rows[0].Caption = "Minimum Values:";
    rows[1].Caption = "Maximum Values:";
    int entry = 0;
    for (size_t k = 1; k < columnKinds_.size(); ++k) {
        QString lo, hi;
        switch (columnKinds_[k]) {
        case TColumn::Mz:
            // With a reference mass of 300 and a tolerance of 0.005, m/z runs from 299.995 to
            // 300.005, Dev mmu from 0 to 5, and Dev ppm from 0 to about 16.67.
            lo = Fixed(ref - tol, Precision, MassDigits);
            hi = Fixed(ref + tol, Precision, MassDigits);
            break;
        case TColumn::DevMmu:
            lo = Fixed(0, Precision, DevDigits);
            hi = Fixed(static_cast<long double>(tol) * 1000, Precision, DevDigits);
            break;
        case TColumn::DevPpm:
            lo = Fixed(0, Precision, rDevDigits);
            // With a reference mass of zero, the ppm bound is left blank instead of dividing by
            // zero.
            hi = ref != 0 ? Fixed(static_cast<long double>(tol) / ref * 1e6L, Precision, rDevDigits) : QString();
            break;
        case TColumn::IDev:
            lo = Int(rules.limit);
            hi = "1000";
            break;
        case TColumn::MDev:
            lo = hi = "--";
            break;
        case TColumn::Rdb:
            lo = rules.rdb ? Int(DBEmin) : QString();
            hi = rules.rdb ? Int(DBEmax) : QString();
            break;
        case TColumn::Element:
            // entry advances once for each element column, so the element columns and the
            // formula's entries are matched by position.
            if (elements && entry < elements->Count()) {
                lo = Int(elements->Items(entry)->GetMinCount());
                hi = Int(elements->Items(entry)->GetMaxCount());
            }
            ++entry;
            break;
        case TColumn::Formula:
            break;
        }
        rows[0].Cells.push_back(lo);
        rows[1].Cells.push_back(hi);
        rows[0].Keys.push_back(0);
        rows[1].Keys.push_back(0);
    }
    ConstraintModel->AddRow(std::move(rows[0]));
    ConstraintModel->AddRow(std::move(rows[1]));
}

namespace {

// The display rules that the counts of a hit decide alone: R+DB (exact, in
// halves), electron parity and the element ratios. They run first, so that
// the formulas of hits that cannot be shown are never built.
class TCountRules {
public:
    TCountRules(const MS::TFormula* searched, int charge, bool rdb, int dbeMin, int dbeMax, int parity, bool ratios,
                bool commonRange)
        : rdb_(rdb), dbeMin2_(2LL * dbeMin), dbeMax2_(2LL * dbeMax), charge_(charge), parity_(parity),
          ratios_(ratios), commonRange_(commonRange)
    {
        const int n = searched ? searched->Count() : 0;
        for (int i = 0; i < n; ++i) {
            MS::TElement* e = searched->Items(i);
            valence_.push_back(e->GetValence()); // the charge entry has none
            const int z = e->GetAtomicNumber();
            // Carbon gets its own marker, Carbon (-2). Other elements take their ratio slot, and a
            // negative slot means the element is not counted for ratios.
            slot_.push_back(z == 6 ? Carbon : MS::TElementRatios::Slot(z));
        }
    }

    // counts holds one count for each searched entry, in the same order. r2 is twice R+DB: for
    // C6H6 it is 2 + (4-2)·6 + (1-2)·6 = 8, which is R+DB 4. Entries with no positive valence,
    // such as the charge, add nothing.
    bool Pass(const MS::THitList::TCount* counts) const
    {
        long long r2 = 2;
        for (std::size_t i = 0; i < valence_.size(); ++i)
            if (valence_[i] > 0)
                r2 += static_cast<long long>(valence_[i] - 2) * counts[i];
        if (rdb_ && (r2 < dbeMin2_ || r2 > dbeMax2_))
            return false;
        if (!TfrmElementalResults::ParityKeeps(parity_, r2, charge_))
            return false;
        if (!ratios_)
            return true;
        MS::TElementRatios r;
        for (std::size_t i = 0; i < slot_.size(); ++i) {
            if (slot_[i] == Carbon)
                r.Carbon += counts[i];
            else if (slot_[i] >= 0)
                r.Counts[slot_[i]] += counts[i];
        }
        if (r.Carbon < 2)
            return false; // no ratio is judged, so no flag is ever set
        r.Judge();
        // For the common range, both the common and the extended flags have to be set; otherwise
        // only the extended flag has to be.
        return commonRange_ ? r.AllCommon && r.AllExtended : r.AllExtended;
    }

private:
    static constexpr int Carbon = -2;
    bool rdb_;
    long long dbeMin2_, dbeMax2_;
    int charge_, parity_;
    bool ratios_, commonRange_;
    std::vector<int> valence_, slot_;
};

} // namespace

void TfrmElementalResults::ShowProgress(double fraction)
{
    // Clamping keeps rounding error or an overshooting fraction within the bar's range.
    ProgressBar1->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * ProgressSteps)));
}

void TfrmElementalResults::ShowResults()
{
    const size_t hits = SearchCore.ResultCount();
    // The fill is cancellable work of its own when no search runs around it.
    const bool alone = !searching_ && hits > 0;
    if (alone) {
        searching_ = true;
        Cancelled = false;
        Cancel1->setVisible(true);
    }
    struct TRestore {
        TfrmElementalResults* w;
        bool alone;
        ~TRestore()
        {
            if (!alone)
                return;
            w->searching_ = false;
            w->Cancel1->setVisible(false);
        }
    } restore{this, alone};
    std::optional<TWaitCursor> wait;
    // The wait cursor is shown only when there are hits to list.
    if (hits > 0)
        wait.emplace();
    ListCancelled = false;
    ScoreError = false;
    // Read once: the fill may pass over millions of hits, and the rules do
    // not change while it runs.
    const TRules rules = CurrentRules();
    const TCountRules countRules(SearchCore.SearchedEntries(), GetCharge(), rules.rdb, DBEmin, DBEmax, ElectronParity,
                                 rules.ratios, rules.commonRange);
    int shown = 0;
    size_t rank = 0;
    // The poll reports the listing rank against the hit count and processes events so that a
    // Cancel click can arrive. Returning false stops the loop.
    const MS::TSearchPoll poll = [&](const MS::TSearchProgress&) {
        ShowProgress(hits ? static_cast<double>(rank) / static_cast<double>(hits) : 1.0);
        stbElemResults->SetSimpleText("Listing (" + Int(shown) + " rows): hit " + Int(static_cast<long long>(rank)) +
                                      " of " + Int(static_cast<long long>(hits)));
        QCoreApplication::processEvents();
        return !Cancelled;
    };
    // The pacer calls the poll at PollInterval; a false Tick is taken as a cancel of the listing.
    MS::TSearchPacer pacer(poll, PollInterval);
    constexpr size_t Lookahead = 32;
    // The first 32 hits are prefetched here, and the loop then keeps the prefetch 32 ranks ahead
    // of the hit it is reading.
    for (size_t k = 0; k < Lookahead; ++k)
        SearchCore.PrefetchHit(k);
    // The loop stops once MaxResults rows are shown, even when hits remain.
    for (; rank < hits && shown < MaxResults; ++rank) {
        SearchCore.PrefetchHit(rank + Lookahead);
        if (!pacer.Tick()) {
            ListCancelled = true;
            break;
        }
        if (!countRules.Pass(SearchCore.HitCounts(rank)))
            continue;
        // pending_ owns the hit that has just been built. AddResultRow moves it into an accepted
        // row; otherwise reset drops it.
        pending_ = SearchCore.BuildHit(rank);
        CurrentFormula = pending_.get();
        if (ParityMatches(CurrentFormula) && AddResultRow())
            ++shown;
        pending_.reset();
    }
    if (!ListCancelled)
        ShowProgress(1);
    if (alone)
        stbElemResults->SetSimpleText(QString());
    // Sorting by fit score needs the comparison rule, an IDev column and no score that was out of
    // range. Otherwise the rows are sorted by deviation.
    if (!rules.comparison || ScoreError || ColumnOf(TColumn::IDev) < 0)
        SortByDeviation();
    else
        SortByFitScore();
    stbElemResults->SetPanelText(1, "No.: " + Int(ResultModel->RowCount()) + "/" + Int(ResultCount()));
}

bool TfrmElementalResults::ParityMatches(MS::TFormula* hit) const
{
    // R+DB is a multiple of 0.5.
    const long long twiceRdb = std::llround(2.0 * static_cast<double>(hit->RingsPlusDoubleBonds()));
    return ParityKeeps(ElectronParity, twiceRdb, hit->TotalCharge());
}

bool TfrmElementalResults::ParityKeeps(int parity, long long twiceRdb, int charge)
{
    // Parity 1 keeps only even-electron ions and 2 only odd ones; any other value keeps
    // everything.
    if (parity != 1 && parity != 2)
        return true;
    // Where each valence has the parity of its element's atomic number (H,
    // B, C, N, O, F, Si, P, S, Cl, Br, I, the alkali metals, ...), twice
    // R+DB = 2 + sum (v - 2) n has the parity of the neutral atoms'
    // electrons, and the ion has `charge` electrons fewer: the electrons
    // are even when 2 R+DB + charge is. So a neutral molecule such as C6H6
    // (R+DB 4) is even and the radical CH3 (0.5) odd, while an [M+H]+ ion
    // of an even molecule has a half-number R+DB and an [M+2H]2+ ion a
    // whole one.
    const bool even = (twiceRdb + charge) % 2 == 0;
    return parity == 1 ? even : !even;
}

bool TfrmElementalResults::ScoreAccepted(long double score) const
{
    const TRules rules = CurrentRules();
    if (!rules.comparison)
        return true;
    // With a limit of 950, a score of 960 is kept, while 940, or anything above 1000, is dropped.
    return score <= 1000 && score >= rules.limit;
}

bool TfrmElementalResults::AddResultRow()
{
    MS::TFormula* h = CurrentFormula;
    if (!h)
        return false;
    const TRules rules = CurrentRules();
    const float rdb = h->RingsPlusDoubleBonds();
    // The rules are checked in increasing cost: R+DB, element ratios and filters, and then the
    // isotope pattern, which is computed only when comparison is on and a measured series exists.
    if (rules.rdb && !(DBEmin <= rdb && rdb <= DBEmax))
        return false;
    if (rules.ratios) {
        h->CheckElementRatios();
        if (rules.commonRange ? !(h->FAllCommon && h->FAllExtended) : !h->FAllExtended)
            return false;
    }
    if (!h->PassesFilters(CurrentFilters()))
        return false;
    if (rules.comparison && IsotopeSeries) {
        const TIsoPeakList* p = h->ClusteredPattern(5, true, 0.8L, MeasuredResolution, true);
        // An empty measured series skips the comparison, and no score check is made then.
        if (!IsotopeSeries->empty()) {
            h->ComparePatternCached(IsotopeSeries, p);
            if (!ScoreAccepted(h->FFitScore))
                return false;
        }
    }

    TResultRow row;
    row.Caption = QString::fromStdString(h->FormulaText());
    const long double ref = GetRefMass();
    const long double m =
        rules.mostAbundant ? h->MostAbundantMass(MS::TChosenIsotopes::AsSearchPicks) : h->MonoisotopicMass();
    const long double dev = m - ref;
    for (size_t k = 1; k < columnKinds_.size(); ++k) {
        QString text;
        double key = 0;
        switch (columnKinds_[k]) {
        case TColumn::Mz:
            text = Fixed(m, Precision, MassDigits);
            key = static_cast<double>(std::fabs(m));
            break;
        case TColumn::DevMmu:
            // Signed or not, the key is always the absolute deviation, so sorting goes by distance
            // from the reference mass. For m = 300.002 and ref = 300, this shows 2 mmu and about
            // 6.67 ppm.
            text = Fixed(SignedDeviation ? dev * 1000 : std::fabs(dev) * 1000, Precision, DevDigits);
            key = static_cast<double>(std::fabs(dev) * 1000);
            break;
        case TColumn::DevPpm:
            if (ref != 0) {
                const long double ppm = dev / ref * 1e6L;
                text = Fixed(SignedDeviation ? ppm : std::fabs(ppm), Precision, rDevDigits);
                key = static_cast<double>(std::fabs(ppm));
            }
            break;
        case TColumn::IDev:
        case TColumn::MDev: {
            const bool fit = columnKinds_[k] == TColumn::IDev;
            const long double v = fit ? h->FFitScore : h->FSpacingError;
            // A score outside 0..1000 is shown as "err" and sets ScoreError. That blocks sorting
            // by the score columns and makes ShowResults sort by deviation.
            if (v > 1000 || v < 0) {
                text = "err";
                ScoreError = true;
            } else {
                text = Fixed(v, Precision, fit ? 0 : 2);
            }
            key = static_cast<double>(std::fabs(v));
            break;
        }
        case TColumn::Rdb:
            text = Fixed(rdb, Precision, 1);
            key = std::fabs(rdb);
            break;
        case TColumn::Element: {
            if (!SearchElements)
                break;
            // With element columns starting at column 5, column k = 6 is entry 1 of
            // SearchElements. An element the hit lacks counts as 0 and shows an empty cell.
            const size_t entry = k - static_cast<size_t>(ColumnOf(TColumn::Element));
            const MS::TElement* column = SearchElements->Items(static_cast<int>(entry));
            const MS::TElement* e = h->FindElementIsotope(column->GetSymbol(), column->GetIsotopeNumber());
            const int count = e ? e->GetCount() : 0;
            text = count != 0 ? Int(count) : QString();
            key = std::abs(count);
            break;
        }
        case TColumn::Formula:
            break;
        }
        row.Cells.push_back(text);
        row.Keys.push_back(key);
    }
    // The built formula now belongs to the row, which leaves pending_ empty for ShowResults'
    // reset.
    row.Formula = std::move(pending_);
    row.Mass = m;
    ResultModel->AddRow(std::move(row));
    RowsStale = false;
    return true;
}

void TfrmElementalResults::SortByColumn(int k)
{
    // The comparators return -1, 0 or 1; multiplying by dir reverses the order.
    const int dir = SortDirections.at(static_cast<size_t>(k));
    // Column 0 sorts by the bytes of the formula text. Other columns sort by Keys[k-1], because
    // keys start at column 1, and a missing key counts as 0.
    if (k == 0) {
        ResultModel->SortRows([dir](const TResultRow& a, const TResultRow& b) {
            const QByteArray x = a.Caption.toUtf8(), y = b.Caption.toUtf8();
            const int c = std::strcmp(x.constData(), y.constData());
            return c == 0 ? 0 : (c < 0 ? -dir : dir);
        });
        return;
    }
    const size_t cell = static_cast<size_t>(k - 1);
    ResultModel->SortRows([dir, cell](const TResultRow& a, const TResultRow& b) {
        const double x = cell < a.Keys.size() ? a.Keys[cell] : 0, y = cell < b.Keys.size() ? b.Keys[cell] : 0;
        return x == y ? 0 : (y > x ? -dir : dir);
    });
}

void TfrmElementalResults::lvResListViewColumnClick(int k)
{
    if (k < 0 || k >= static_cast<int>(SortDirections.size()))
        return;
    const TColumn kind = columnKinds_[static_cast<size_t>(k)];
    // After a score error, clicks on the score columns do nothing.
    if ((kind == TColumn::IDev || kind == TColumn::MDev) && ScoreError)
        return;
    SortByColumn(k);
    SortDirections[static_cast<size_t>(k)] = -SortDirections[static_cast<size_t>(k)];
}

void TfrmElementalResults::SortByDeviation()
{
    const int k = ColumnOf(TColumn::DevMmu);
    if (k < 0)
        return;
    // This sorts smallest deviation first, then stores -1 so that a user's first click on Dev mmu
    // reverses the order.
    SortDirections[static_cast<size_t>(k)] = 1;
    SortByColumn(k);
    SortDirections[static_cast<size_t>(k)] = -1;
}

void TfrmElementalResults::SortByFitScore()
{
    const int k = ColumnOf(TColumn::IDev);
    if (k < 0)
        return;
    // This sorts best fit (highest score) first, then stores 1 so that the next click sorts
    // ascending.
    SortDirections[static_cast<size_t>(k)] = -1;
    SortByColumn(k);
    SortDirections[static_cast<size_t>(k)] = 1;
}

void TfrmElementalResults::Search(MS::TFormula* elements)
{
    // A null element list, or a search already running, leaves the current results untouched.
    if (!elements || searching_)
        return;
    searching_ = true;
    Cancelled = false;
    ListCancelled = false;
    Cancel1->setVisible(true);
    struct TRestore {
        TfrmElementalResults* w;
        ~TRestore()
        {
            w->Cancel1->setVisible(false);
            w->searching_ = false;
            // A cancelled run leaves the bar where it stopped.
            if (!w->Cancelled && !w->ListCancelled)
                w->ShowProgress(1);
        }
    } restore{this};

    const TRules rules = CurrentRules();
    MS::TEnumerationOptions options;
    options.MaxHits = MaxHits;
    options.PollInterval = PollInterval;
    size_t shownHits = 0;
    // The status text changes only when the hit count has moved; the sorting phase shows its own
    // text.
    auto poll = [&](const MS::TSearchProgress& p) {
        ShowProgress(p.Fraction);
        if (p.Phase == MS::TSearchPhase::Sorting) {
            stbElemResults->SetSimpleText("Sorting " + Int(static_cast<long long>(p.Hits)) + " formulas");
        } else if (p.LastHit && p.Hits != shownHits) {
            shownHits = p.Hits;
            stbElemResults->SetSimpleText("Adding (" + Int(static_cast<long long>(p.Hits)) + "): " +
                                          QString::fromStdString(SearchCore.FormulaTextOf(p.LastHit)));
        }
        QCoreApplication::processEvents();
        return !Cancelled;
    };
    ShowProgress(0);
    {
        TWaitCursor wait;
        LastStatus = SearchCore.Search(*elements, rules.mostAbundant, poll, options);
    }
    // After a cancel, searching_ is cleared before TRestore runs, and ShowResults is skipped.
    if (LastStatus == MS::TSearchStatus::Cancelled) {
        // The hits go; the limits that were searched stay in view above the
        // empty list.
        searching_ = false;
        SearchCore.ClearResults();
        RowsStale = true;
        ResultModel->Clear();
        CurrentFormula = nullptr;
        return;
    }
    // Turning hits into rows belongs to the search: the same Cancel stops it.
    ShowProgress(0);
    // searching_ is still set here, so ShowResults treats the fill as part of this search and
    // leaves Cancel visible.
    ShowResults();
    searching_ = false;
    // The formulas are known now: the window widens for the longest.
    FitWidthToColumns();
    // The warning comes after the list, so the user sees the partial results behind it.
    if (LastStatus == MS::TSearchStatus::TooManyHits)
        MessageDlg("More than " + Int(static_cast<long long>(MaxHits)) +
                       " formulas fit the mass window. The search stopped there, and the list holds only the "
                       "formulas found until then: closer ones may be missing. Please narrow the mass tolerance or "
                       "the element limits to see them all.",
                   "Elemental Compositions", QMessageBox::Warning);
}

void TfrmElementalResults::Cancel1Click()
{
    // This only sets the flag; the search or listing stops at its next poll.
    Cancelled = true;
    Cancel1->setVisible(false);
}

void TfrmElementalResults::mnExitClick() { close(); }

void TfrmElementalResults::showEvent(QShowEvent* event)
{
    // Only shows made by the program centre the window on its owner; shows coming from the window
    // system leave the position alone.
    if (!event->spontaneous())
        CentreOnOwner(this, MainForm());
    QMainWindow::showEvent(event);
}

void TfrmElementalResults::closeEvent(QCloseEvent* event)
{
    // Closing is refused while the window is busy or a search or fill runs; the user has to cancel
    // first.
    if (Busy || searching_) {
        event->ignore();
        return;
    }
    ClearResults();
    lvResListViewExit();
    event->accept();
}
