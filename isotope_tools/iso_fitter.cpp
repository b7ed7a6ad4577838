/*
 * Fits the carbon isotope composition of a formula to a measured isotope pattern.
 * LoadMeasuredPattern copies the rows of the shared isotope-list table into MeasuredPeaks, and the
 * two fit buttons stay disabled until it finds at least two peaks with signal. FitRun checks the
 * inputs, then runs a golden-section or Brent line search over the 12C fraction x. Each step calls
 * FitObjective, which rebuilds the single reused formula with a two-isotope carbon of fractions x
 * and 1 - x and scores its clustered pattern against MeasuredPeaks. The best x is written to the
 * memo as fit value, ratio and delta, and its pattern is charted by nominal mass.
 */
#include "isotope_tools/iso_fitter.h"

#include "engine/element.h"
#include "engine/formula.h"
#include "engine/line_search.h"
#include "isotope_tools/isotope_list.h"
#include "isotope_tools/measured_table.h"
#include "platform/bar_chart.h"
#include "platform/log_memo.h"
#include "platform/main_form.h"
#include "platform/message_box.h"
#include "platform/tool_window.h"
#include "platform/wait_cursor.h"
#include "platform/window_set.h"
#include "rtl/convert.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

// Formats a value for the memo in general notation, with 15 as the precision argument.
QString General(long double v) { return QString::fromStdString(rtl::FloatToStrGeneral(v, 15)); }

const char* const kSeparator = "-------------------------------------------------";
// A measured list of two or more peaks, none above 0.
const char* const kNoSignalCaption = "No intensity above 0: nothing to fit.";
// The long text goes into a message box from LoadListedPattern; the short caption above replaces
// the selection label.
const char* const kNoSignalMessage = "No intensity of the measured list is above 0: there is no pattern to fit.";

// Nearest nominal mass, halves up.
int Nominal(long double mass) { return static_cast<int>(std::floor(mass + 0.5L)); }

} // namespace

TfrmIsoFitter::TfrmIsoFitter(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName("frmIsoFitter");
    setWindowTitle("Isotope Fitting to estimate the Carbon Isotope Delta Value");
    // The controls must exist before any handler runs, since every handler reads them through the
    // member pointers.
    BuildControls();
}

TfrmIsoFitter::~TfrmIsoFitter() = default;

void TfrmIsoFitter::showEvent(QShowEvent* event)
{
    // Over the main window, like the other tool windows; a window restored
    // from the task bar stays where it was.
    if (!event->spontaneous())
        CentreToolWindow(this, MainForm());
    QMainWindow::showEvent(event);
}

void TfrmIsoFitter::BuildControls()
{
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QGridLayout(central);

    auto* inputs = new QGridLayout;
    inputs->addWidget(new QLabel("Formula (without Carbon)", central), 0, 0);
    edFormula = new QLineEdit("H32PS", central);
    edFormula->setObjectName("edFormula");
    inputs->addWidget(edFormula, 1, 0);
    inputs->addWidget(new QLabel("Number of Carbon Atoms", central), 2, 0);
    edCarbons = new QLineEdit("19", central);
    edCarbons->setObjectName("edCarbons");
    // The validator lets through digits only and also empty text, so no sign can be typed: 0 and
    // an empty field still reach CheckInput.
    edCarbons->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edCarbons));
    edCarbons->setToolTip(QString("1 to %1 atoms").arg(MaxCarbons));
    inputs->addWidget(edCarbons, 3, 0);
    btnCalcStart1 = new QPushButton("Start Calculation 'Golden'", central);
    btnCalcStart1->setObjectName("btnCalcStart1");
    btnCalcStart2 = new QPushButton("Start Calculation 'Brent'", central);
    btnCalcStart2->setObjectName("btnCalcStart2");
    // Both fits stay disabled until LoadMeasuredPattern finds a usable pattern.
    btnCalcStart1->setEnabled(false);
    btnCalcStart2->setEnabled(false);
    inputs->addWidget(btnCalcStart1, 4, 0);
    inputs->addWidget(btnCalcStart2, 5, 0);
    lblIsotopeSelection = new QLabel("...", central);
    lblIsotopeSelection->setObjectName("lblIsotopeSelection");
    inputs->addWidget(lblIsotopeSelection, 6, 0);
    inputs->setRowStretch(7, 1);
    layout->addLayout(inputs, 0, 0);

    Memo1 = new TLogMemo(central);
    Memo1->setObjectName("Memo1");
    layout->addWidget(Memo1, 0, 1);

    IsoCompChart = new TBarChartView(central);
    IsoCompChart->setObjectName("IsoCompChart");
    IsoCompChart->setMinimumHeight(220);
    TBarChart& chart = IsoCompChart->Chart();
    chart.ShowLegend = false;
    chart.BottomAxis.Grid = false;
    // Adds the series in the order Diff, Meas, Calcd. The offsets shift each series' bars within
    // the slot of a nominal mass, so the three bars at one mass sit beside each other instead of
    // on top of each other.
    for (auto [title, colour, offset] : {std::tuple{"Diff", QColor(Qt::red), -20.0},
                                         std::tuple{"Meas", QColor(Qt::green), 0.0},
                                         std::tuple{"Calcd", QColor(Qt::blue), -10.0}}) {
        TBarSeries& s = chart.AddSeries(title, colour);
        s.BarWidthPercent = 50;
        s.OffsetPercent = offset;
        s.Outline = false;
        s.MarksVisible = false;
    }
    // These pointers depend on the order in which the series were added above: index 0 is Diff, 1
    // is Meas and 2 is Calcd.
    Series1 = &chart.Series(0);
    Series2 = &chart.Series(1);
    Series3 = &chart.Series(2);
    layout->addWidget(IsoCompChart, 1, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(0, 1);
    layout->setRowStretch(1, 1);
    resize(760, 600);

    QMenuBar* bar = menuBar();
    Close1 = bar->addAction("C&lose", this, &TfrmIsoFitter::Close1Click);
    IsotopeList = bar->addMenu("&IsotopeList");
    New1 = IsotopeList->addAction("New", this, &TfrmIsoFitter::New1Click);
    Edit1 = IsotopeList->addAction("Edit", this, &TfrmIsoFitter::Edit1Click);
    Clear1 = IsotopeList->addAction("Clear", this, &TfrmIsoFitter::Clear1Click);

    connect(btnCalcStart1, &QPushButton::clicked, this, &TfrmIsoFitter::btnCalcStart1Click);
    connect(btnCalcStart2, &QPushButton::clicked, this, &TfrmIsoFitter::btnCalcStart2Click);
}

void TfrmIsoFitter::New1Click()
{
    // A new list starts from a closed table. The pattern is reloaded only when the dialog comes
    // back accepted, so a cancelled edit leaves MeasuredPeaks as it was.
    if (EditMeasuredList(TMeasuredListEdit::New, this))
        LoadListedPattern();
}

void TfrmIsoFitter::Edit1Click()
{
    if (EditMeasuredList(TMeasuredListEdit::Edit, this))
        LoadListedPattern();
}

void TfrmIsoFitter::LoadListedPattern()
{
    // A false result means two or more peaks with no intensity above 0. A list that is empty or
    // holds one peak returns true and gets no message.
    if (!LoadMeasuredPattern())
        MessageDlg(kNoSignalMessage, "Error", QMessageBox::Warning, QMessageBox::Ok, this);
}

void TfrmIsoFitter::Clear1Click()
{
    // Empties both the shared table and the fitter's own copy of the peaks. The button states are
    // left as they are.
    if (frmIsotopeList)
        frmIsotopeList->FDMemTable1->Close();
    if (MeasuredPeaks)
        MeasuredPeaks->clear();
    lblIsotopeSelection->setText(QString());
}

// Rebuilds MeasuredPeaks from the shared table: every row becomes a peak, the peaks are made
// relative to the strongest one and sorted by m/z, and the fit buttons are enabled. With no dialog
// or an inactive table, it returns true after only emptying the list, and neither the buttons nor
// the label change.
bool TfrmIsoFitter::LoadMeasuredPattern()
{
    if (MeasuredPeaks)
        MeasuredPeaks->clear();
    else
        MeasuredPeaks = std::make_unique<std::vector<TMassPeak>>();
    if (!frmIsotopeList || !frmIsotopeList->FDMemTable1->Active())
        return true;
    std::vector<TMassPeak>& peaks = *MeasuredPeaks;
    // Holds the index of the largest value so far, or -1 for none. The strict comparison against 0
    // means a peak at 0 or below never becomes a reference, and on a tie the first peak wins. For
    // intensities 5, 20, 20 the reference is index 1.
    int maxIntensity = -1, maxArea = -1;
    for (const TMeasuredRow& row : frmIsotopeList->FDMemTable1->Rows()) {
        TMassPeak p;
        p.Mz = row.Mass;
        p.Intensity = row.Intensity;
        // The table carries only mass and intensity, so the other fields get a neutral 1.0. As a
        // result the area reference is always the first row.
        p.Area = p.SignalToNoise = p.Width = 1.0;
        peaks.push_back(p);
        const int i = static_cast<int>(peaks.size()) - 1;
        if (p.Intensity > (maxIntensity < 0 ? 0 : peaks[static_cast<size_t>(maxIntensity)].Intensity))
            maxIntensity = i;
        if (p.Area > (maxArea < 0 ? 0 : peaks[static_cast<size_t>(maxArea)].Area))
            maxArea = i;
    }
    // The references are copied: setting the relative values changes no
    // intensity or area, but the reference must not move under the loop.
    if (maxArea >= 0) {
        const TMassPeak reference = peaks[static_cast<size_t>(maxArea)];
        for (TMassPeak& p : peaks)
            p.SetRelArea(reference);
    }
    if (maxIntensity >= 0) {
        const TMassPeak reference = peaks[static_cast<size_t>(maxIntensity)];
        for (TMassPeak& p : peaks)
            p.SetRelIntensity(reference);
    }
    // The peaks are sorted only after both references have been applied, because the stored
    // indices are no longer valid once the order changes.
    SortMassPeaksByMz(peaks);
    // Without an intensity above 0 the list carries no pattern: it is
    // refused as one that is too short.
    const bool noSignal = peaks.size() >= 2 && maxIntensity < 0;
    const bool enough = peaks.size() >= 2 && !noSignal;
    btnCalcStart1->setEnabled(enough);
    btnCalcStart2->setEnabled(enough);
    lblIsotopeSelection->setText(noSignal ? QString(kNoSignalCaption)
                                          : "Pattern of " + QString::number(peaks.size()) + " isotopes is loaded.");
    return !noSignal;
}

// Converts the field on every call, so the fit always uses the text as it is now. CheckInput,
// ShowFormulaMass and CarbonPattern all depend on this.
int TfrmIsoFitter::CarbonCount() const { return rtl::StrToInt(edCarbons->text().toStdString()); }

// Logs the monoisotopic mass of the rest formula plus the typed number of carbon atoms. If the
// rest does not parse, nothing is logged.
void TfrmIsoFitter::ShowFormulaMass()
{
    if (!formula)
        formula = std::make_unique<MS::TFormula>();
    formula->Clear();
    if (!formula->ParseText(edFormula->text().toStdString(), 1))
        return;
    MS::TElement carbon;
    carbon.Set(-1, "C", CarbonCount());
    formula->AddElement(carbon);
    Memo1->Add("Mass: " + General(formula->MonoisotopicMass()));
}

// Rebuilds the member formula from scratch each time it is called, because the search evaluates
// many fractions on the same object. The carbon is a user element with two isotopes, at masses 12
// and 13.00335484 and with abundances a and b. With log set, each evaluation adds a separator and
// its delta to the memo.
const TIsoPeakList* TfrmIsoFitter::CarbonPattern(double a, double b, bool log)
{
    if (!formula)
        formula = std::make_unique<MS::TFormula>();
    formula->Clear();
    // A text that does not parse leaves the formula empty: the pattern is
    // then the carbon's alone.
    formula->ParseText(edFormula->text().toStdString(), 1);
    const std::vector<TIsotop> isotopes = {{"UUx", 12, 12.0L, a}, {"UUx", 13, 13.00335484L, b}};
    MS::TElement carbon;
    carbon.DefineUserElement(isotopes, CarbonCount(), "CalcElement", 4);
    formula->AddElement(carbon);
    if (log) {
        Memo1->Add(kSeparator);
        Memo1->Add("Delta " + QString::fromStdString(rtl::FloatToStrFixed(DeltaC13(a, b), 9, 2)));
    }
    return formula->ClusteredPattern(5, true, 0.8L, 0, false);
}

// Maps the fraction x to a value the search minimises. A score of 950 gives 0.05 and a score of
// 1000 gives 0, so a higher score means a lower value.
double TfrmIsoFitter::FitObjective(double x)
{
    const TIsoPeakList* pattern = CarbonPattern(x, 1 - x, true);
    if (!formula->ComparePattern(MeasuredPeaks.get(), pattern, true))
        return 1; // nothing compared is no fit at all, never a perfect one
    Memo1->Add(General(formula->FFitScore));
    // A negative score (differences larger than the peaks) stays worse than
    // a score of 0, so the value is not taken as an absolute.
    return static_cast<double>(1 - formula->FFitScore / 1000);
}

double TfrmIsoFitter::DeltaC13(double a, double b)
{
    if (a == 0)
        return std::numeric_limits<double>::infinity();
    const double ratio = b / a;
    return (ratio / StandardRatio - 1) * 1000;
}

double TfrmIsoFitter::GoldenSearch(double ax, double bx, double cx, double tol, double& xmin)
{
    // Searches inside the bracket ax < bx < cx until it reaches tol. The best fraction is written
    // to xmin and the objective there is returned.
    return ::GoldenSearch(ax, bx, cx, tol, xmin, [this](double x) { return FitObjective(x); });
}

double TfrmIsoFitter::BrentSearch(double ax, double bx, double cx, double tol, double& xmin)
{
    bool converged = true;
    // When the search does not converge, its last xmin and value are still returned and the run
    // carries on; the user only gets a warning.
    const double f = ::BrentSearch(ax, bx, cx, tol, xmin, [this](double x) { return FitObjective(x); }, converged);
    if (!converged)
        MessageDlg("Too many iterations in brent", "Iteration Error", QMessageBox::NoIcon, QMessageBox::Ok, this);
    return f;
}

bool TfrmIsoFitter::CheckInput()
{
    // A count that is no whole number raises the conversion error, as typed
    // numbers do everywhere.
    const int carbons = CarbonCount();
    if (carbons < 1) {
        MessageDlg("The number of carbon atoms must be at least 1.", "Error", QMessageBox::Warning, QMessageBox::Ok,
                   this);
        return false;
    }
    // Beyond it a run would compute for seconds and more, for a pattern no
    // measurement resolves.
    if (carbons > MaxCarbons) {
        MessageDlg(QString("The isotope pattern of %1 carbon atoms is too large to compute. Please choose at most %2.")
                       .arg(carbons)
                       .arg(MaxCarbons),
                   "Isotope Pattern Too Large", QMessageBox::Warning, QMessageBox::Ok, this);
        return false;
    }
    // The fit would silently go on with the carbon alone.
    MS::TFormula rest;
    if (!rest.ParseText(edFormula->text().toStdString(), 1)) {
        std::string text, caption;
        if (!rest.TakeLastError(text, caption)) {
            text = "The formula is not valid.";
            caption = "Error";
        }
        MessageDlg("Formula (without Carbon) \"" + edFormula->text() + "\": " + QString::fromStdString(text),
                   QString::fromStdString(caption), QMessageBox::Warning, QMessageBox::Ok, this);
        return false;
    }
    return true;
}

void TfrmIsoFitter::FitRun(bool brent)
{
    // Emptied first: the results of the last run must not stand beside a
    // refusal as if they were this run's.
    Memo1->clear();
    // The wait cursor is set only after the checks, so a refusal message appears with the normal
    // cursor.
    if (!CheckInput())
        return;
    TWaitCursor wait;
    ShowFormulaMass();
    double xmin = 0;
    // Both searches share the bracket and tolerance constants and differ only in the method.
    const double fmin = brent ? BrentSearch(BracketLow, BracketMiddle, BracketHigh, FitTolerance, xmin)
                              : GoldenSearch(BracketLow, BracketMiddle, BracketHigh, FitTolerance, xmin);
    Memo1->Add(kSeparator);
    Memo1->Add("Results");
    Memo1->Add(kSeparator);
    // Turns the minimised value back into the comparison score: fmin 0.05 gives 950.
    Memo1->Add("IsoFitValue:      " + General((1 - fmin) * 1000));
    Memo1->Add("CarbonRatio:      " + General(xmin));
    const double delta = DeltaC13(xmin, 1 - xmin);
    // The delta falls as the 12C fraction rises, so dLow, taken at Min12CFraction, is the larger
    // value (about +32.6), and dHigh is about -134.7. The check therefore flags any delta outside
    // [dHigh, dLow].
    const double dLow = DeltaC13(Min12CFraction, 1 - Min12CFraction);
    const double dHigh = DeltaC13(Max12CFraction, 1 - Max12CFraction);
    if (delta > dLow || delta < dHigh)
        Memo1->Add("DeltaValue out of Range!");
    Memo1->Add("DeltaValue:       " + General(delta));
    Memo1->Add("DeltaValue (min): " + General(dLow));
    Memo1->Add("DeltaValue (max): " + General(dHigh));
    // The search's last evaluation need not be at xmin, so the pattern is rebuilt there, without
    // logging, before it is compared and charted.
    const TIsoPeakList* pattern = CarbonPattern(xmin, 1 - xmin, false);
    if (formula->ComparePattern(MeasuredPeaks.get(), pattern, true))
        ShowComparison(MeasuredPeaks.get(), formula.get());
}

// Redraws the chart from the formula's cluster and deviation lists and the measured peaks, placing
// each bar at its nominal mass with relative values times 100. Calculated and measured peaks at or
// below 0.01 (1 %) are left out; deviations are all shown.
void TfrmIsoFitter::ShowComparison(const std::vector<TMassPeak>* measured, MS::TFormula* f)
{
    TBarChart& chart = IsoCompChart->Chart();
    chart.ClearBars();
    if (f->FClusterList)
        for (const TIsoPeak& p : *f->FClusterList)
            if (p.RelAbundance > 0.01) {
                // Rounds half up: 400.5 charts at 401 and 400.49 at 400.
                const int n = Nominal(p.Mass);
                Series3->AddXY(n, static_cast<double>(p.RelAbundance) * 100, QString::number(n));
            }
    if (measured)
        for (const TMassPeak& p : *measured)
            if (p.RelIntensity > 0.01) {
                const int n = Nominal(p.Mz);
                Series2->AddXY(n, p.RelIntensity * 100, QString::number(n));
            }
    if (f->FDeviationList)
        for (const TIsoPeak& p : *f->FDeviationList) {
            const int n = Nominal(p.Mass);
            Series1->AddXY(n, static_cast<double>(p.RelAbundance) * 100, QString::number(n));
        }
}
