// The label checker's measured pattern, formula pattern, family patterns,
// mixture, objective and fit.

#include "isotope_tools/label_checker.h"

#include "components/radio_group.h"
#include "engine/formula.h"
#include "isotope_tools/label_checker_private.h"
#include "platform/message_box.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

using namespace label_checker;

namespace {

// Title of the statistics group while a fit runs; StartFit later replaces it with a no-convergence
// title or the plain statistics title.
const char* const kRunningTitle = "Statistical Results - Minimization (simplex method)";
// Bars below this relative height are left out of the charts.
constexpr double kSmallestBar = 0.005;

// A bar at the nominal mass of a pattern peak, height in per cent.
void AddPatternBar(TBarSeries& series, long double mz, double relative)
{
    // Rounds half up to the whole mass. For example, 180.063 gives 180 and 180.5 gives 181. The
    // bar's caption shows that whole number with no decimals.
    const double nominal = static_cast<double>(std::floor(mz + 0.5L));
    series.AddXY(nominal, relative * 100, QString::number(nominal, 'f', 0));
}

} // namespace

// ---------------------------------------------------------------------------
// The measured pattern and the formula

bool TfrmLabelChecker::LoadMeasuredPattern()
{
    // The pattern object is created once and emptied on every load, so a closed or empty list
    // leaves an empty pattern rather than the previous one.
    if (!MeasuredPeaks)
        MeasuredPeaks = std::make_unique<MS::TPeakPattern>();
    MeasuredPeaks->clear();
    const TMeasuredTable* table = SharedTable();
    // Only an active table with rows counts as listed; otherwise the pattern stays empty and count
    // below is 0.
    const bool listed = table && table->Active() && !table->Rows().empty();
    if (listed) {
        MS::TPeakPattern rows;
        rows.reserve(table->Rows().size());
        for (const TMeasuredRow& r : table->Rows()) {
            TMassPeak p;
            p.Mz = r.Mass;
            p.Intensity = r.Intensity;
            // Rows carry only mass and intensity, so area, signal-to-noise and width are all set
            // to 1. The merge then applies the intensity cutoff and resolution delta, so count is
            // of merged signals, not rows.
            p.Area = p.SignalToNoise = p.Width = 1.0;
            rows.push_back(p);
        }
        *MeasuredPeaks = MS::MergeMeasuredPeaks(std::move(rows), edIntCutoff->value(), edResoDelta->value());
    }
    const size_t count = MeasuredPeaks->size();
    // Intensities of 0 (or below) carry no pattern: such a list is refused
    // as one that is too short.
    const bool signal = std::any_of(MeasuredPeaks->begin(), MeasuredPeaks->end(),
                                    [](const TMassPeak& p) { return p.Intensity > 0; });
    // Two merged peaks of intensity 0 give noSignal and a false return. A single peak is not
    // refused here; it only leaves Start disabled.
    const bool noSignal = count >= 2 && !signal;
    if (listed) {
        QStringList lines = {QStringLiteral("Isotope List used for fitting data:"), QString(),
                             QStringLiteral("m/z \tintensity")};
        // With fewer than two signals the listing shows only its header, and LastMeasuredMz keeps
        // its earlier value.
        if (count >= 2) {
            for (const TMassPeak& p : *MeasuredPeaks)
                lines << F(p.Mz, 2) + QStringLiteral("   \t") + F(p.Intensity, 0);
            // The m/z of the last merged entry, which AutoEstimateMaxLabel reads below.
            LastMeasuredMz = static_cast<double>(MeasuredPeaks->back().Mz);
        }
        MemoIsoList->setPlainText(lines.join(QLatin1Char('\n')));
        lblIsotopeSelection->setText(noSignal ? QString::fromLatin1(kNoSignalCaption)
                                              : QStringLiteral("Pattern of ") + QString::number(count) +
                                                    QStringLiteral(" signals is loaded."));
    } else {
        // The list was closed or emptied: the listing and the caption follow it.
        MemoIsoList->clear();
        lblIsotopeSelection->clear();
        LastMeasuredMz = 0;
    }
    // Start needs at least two signals and one above 0; any other list also clears the previous
    // run's results.
    const bool fittable = count >= 2 && signal;
    btnCalcStart->setEnabled(fittable);
    // A run of another list does not belong beside this one.
    if (!fittable)
        ClearRun();
    ShowComparison(MeasuredPeaks.get(), nullptr);
    // Dropping the kept weights makes the next StartFit begin from the default start vector
    // instead of a solution for another list.
    Solution.clear();
    ShowFormulaPattern();
    // Order matters: ShowFormulaPattern has just set LowestMass, which the estimate reads together
    // with LastMeasuredMz.
    AutoEstimateMaxLabel();
    // True also when no list is loaded or when fewer than two signals remain; only the zero-signal
    // case is reported as false.
    return !noSignal;
}

void TfrmLabelChecker::ClearRun()
{
    Memo1->clear();
    for (QLabel* l : {lblDiffValue, lblErrorSum, lblError})
        l->clear();
    // Restores the plain title over a running or no-convergence title.
    gbStatistics->setTitle(QString::fromLatin1(kStatisticsTitle));
    ShowComparison(nullptr, nullptr);
    MinFitError = WeightSum = 0;
    Solution.clear();
}

void TfrmLabelChecker::ShowFormulaPattern()
{
    if (!Formula)
        Formula = std::make_unique<MS::TFormula>();
    // Clearing first means a failed parse leaves an empty formula and an empty chart, while
    // lblMonoMass and LowestMass keep their earlier values.
    Formula->Clear();
    TBarChart& chart = FormulaIsoPattern->Chart();
    chart.ClearBars();
    if (!Formula->ParseText(edFormula->text().toStdString(), 1))
        return;
    const Extended lowest = Formula->LowestIsotopeMass();
    lblMonoMass->setText(QStringLiteral("Mono Mass: ") + F(lowest, 2));
    // FitError calls this method again while LowestMass is 0, so a formula that never parses is
    // retried on every evaluation.
    LowestMass = static_cast<double>(lowest);
    const TIsoPeakList* pattern = Formula->ClusteredPattern(5, false, 0.8L, 0, false);
    if (!pattern)
        return;
    // Only peaks above 0.5 % relative abundance are drawn, all in the Calcd series.
    for (const TIsoPeak& p : *pattern)
        if (p.RelAbundance > kSmallestBar)
            AddPatternBar(chart.Series(kCalcd), p.Mass, p.RelAbundance);
}

int TfrmLabelChecker::LabelSiteCount()
{
    if (!Formula)
        Formula = std::make_unique<MS::TFormula>();
    // Parses without clearing the formula or touching the chart, unlike ShowFormulaPattern, and
    // counts the natural atoms of the label's element.
    Formula->Parse(edFormula->text().toStdString());
    return MS::NaturalAtomCount(*Formula, MS::LabelKindInfo(LabelKind()).Symbol);
}

void TfrmLabelChecker::AutoEstimateMaxLabel()
{
    if (!cbAutoEstimate->isChecked())
        return;
    // An empty estimate leaves the spin box unchanged; MaxLabelLimit is passed as the cap.
    if (const auto estimate = MS::EstimateMaxLabel(LastMeasuredMz, LowestMass, LabelKind(), MaxLabelLimit))
        edMaxLabel->setValue(*estimate);
}

void TfrmLabelChecker::ShowComparison(const MS::TPeakPattern* measured, const MS::TPeakPattern* mixture)
{
    TBarChart& chart = IsoCompChart->Chart();
    // Both series are emptied first, so two null arguments, as ClearRun passes, leave a blank
    // chart.
    chart.ClearBars();
    if (mixture)
        FillSeries(IsoCompChart, kCalcd, *mixture);
    if (measured)
        FillSeries(IsoCompChart, kMeas, *measured);
}

void TfrmLabelChecker::FillSeries(TBarChartView* chart, int series, const MS::TPeakPattern& pattern)
{
    TBarSeries& s = chart->Chart().Series(series);
    for (const TMassPeak& p : pattern)
        if (p.RelIntensity > kSmallestBar)
            AddPatternBar(s, p.Mz, p.RelIntensity);
}

// ---------------------------------------------------------------------------
// Families, mixture, objective

const MS::TLabelFamilies& TfrmLabelChecker::LabelPatterns(MS::TFormula& formula, int count)
{
    std::vector<MS::TPeakPattern> patterns;
    // A refusal still replaces LabelPatternList below with whatever patterns holds; StartFit
    // catches the empty case through Empty().
    if (!MS::LabelPatterns(formula, LabelKind(), count, patterns))
        MessageDlg(QString::fromLatin1(MS::LabelKindInfo(LabelKind()).Refusal), QStringLiteral("Error"),
                   QMessageBox::NoIcon, QMessageBox::Ok, this);
    LabelPatternList = std::make_unique<MS::TLabelFamilies>(std::move(patterns));
    return *LabelPatternList;
}

const MS::TPeakPattern* TfrmLabelChecker::MixPatterns(const MS::TLabelFamilies* patterns,
                                                      const std::vector<double>& weights)
{
    if (!patterns)
        return nullptr;
    if (!MixedPattern)
        MixedPattern = std::make_unique<MS::TPeakPattern>();
    // NormalisePattern runs only when the mix reports an all-zero result, and it dumps that
    // mixture into the result log.
    if (patterns->Mix(weights, *MixedPattern) == MS::TNormaliseResult::AllZero)
        NormalisePattern(*MixedPattern);
    // The counter runs across fits. With the limit of 50, every 50th mixture is drawn, so progress
    // shows without a redraw on every step.
    if (++MixCallCount >= MixturesPerChartRefresh) {
        ShowComparison(MeasuredPeaks.get(), MixedPattern.get());
        MixCallCount = 0;
    }
    // Processing events here lets a Break click set BreakRequested while the minimiser is still
    // inside its loop.
    FEvents.Pump();
    return MixedPattern.get();
}

void TfrmLabelChecker::NormalisePattern(MS::TPeakPattern& pattern)
{
    if (MS::NormalisePattern(pattern) != MS::TNormaliseResult::AllZero)
        return;
    Memo1->appendPlainText(QStringLiteral("NormError!"));
    Memo1->appendPlainText(QStringLiteral("PatternlistCount: ") + QString::number(pattern.size()));
    Memo1->appendPlainText(QStringLiteral("found: false"));
    Memo1->appendPlainText(QStringLiteral("MaxInt: 0"));
    DumpPattern(pattern);
}

void TfrmLabelChecker::DumpPattern(const MS::TPeakPattern& pattern)
{
    // Sums the raw intensities, while each line shows the intensity times 100.
    Extended sum = 0;
    for (const TMassPeak& p : pattern) {
        Memo1->appendPlainText(G(p.Mz) + QStringLiteral("   ") + G(p.Intensity * 100));
        sum += p.Intensity;
    }
    Memo1->appendPlainText(QStringLiteral("IntSum: ") + G(sum));
    Memo1->appendPlainText(QStringLiteral("-----End Pattern-------------------------------"));
}

double TfrmLabelChecker::FitError(const MS::TPeakPattern& measured, const MS::TPeakPattern& mixture)
{
    if (LowestMass == 0)
        ShowFormulaPattern();
    // Without a parsed formula the charge is taken as 0.
    const int z = Formula ? Formula->TotalCharge() : 0;
    return MS::FitError(measured, mixture, LowestMass, z, FBins);
}

double TfrmLabelChecker::FitObjective(const std::vector<double>& weights)
{
    ++Evaluations;
    // Families are built lazily when missing, from the max label plus one. For example, a max
    // label of 3 gives 4 families, 0 to 3.
    if (!LabelPatternList) {
        if (!Formula)
            Formula = std::make_unique<MS::TFormula>();
        LabelPatterns(*Formula, static_cast<int>(edMaxLabel->value() + 1));
    }
    const MS::TPeakPattern* mixture = MixPatterns(LabelPatternList.get(), weights);
    // A static empty pattern lets a missing measured list or a null mixture still yield an error
    // value.
    static const MS::TPeakPattern kNoPeaks;
    const double e = FitError(MeasuredPeaks ? *MeasuredPeaks : kNoPeaks, mixture ? *mixture : kNoPeaks);
    FEvents.Pump();
    // Adds the NegativeWeightPenalty computed over the max label plus one weights to the fit
    // error.
    return e + MS::NegativeWeightPenalty(weights, edMaxLabel->value() + 1);
}

double LabelFitFunction(const std::vector<double>& weights)
{
    // Returns 0 when no label checker window exists.
    return frmLabelChecker ? frmLabelChecker->FitObjective(weights) : 0.0;
}

// ---------------------------------------------------------------------------
// The fit

void TfrmLabelChecker::StartFit()
{
    // Events are pumped during a fit, so a second Start click can arrive; it returns at once.
    if (FRunning)
        return;
    const MS::TFitLimits limits;
    const int n = static_cast<int>(edMaxLabel->value() + 1);
    std::vector<double> X;
    DMath::DimVector(X, n);
    Memo1->clear();
    TFinishGuard finish(this);

    // With a max label of 3, n is 4 and a kept Solution of size 5 is reused only if neither the
    // formula nor the max label changed. Otherwise Solution is reset to 5 zeros and the default
    // start is used.
    if (Solution.size() == static_cast<size_t>(n) + 1 && !FormulaChanged && !MaxLabelChanged) {
        X = Solution;
    } else {
        Solution.assign(static_cast<size_t>(n) + 1, 0.0);
        X = MS::DefaultStartVector(n);
    }
    if (!Formula)
        Formula = std::make_unique<MS::TFormula>();
    Formula->Parse(edFormula->text().toStdString());
    const MS::TLabelKindInfo& kind = MS::LabelKindInfo(LabelKind());
    const int sites = MS::NaturalAtomCount(*Formula, kind.Symbol);

    ShowFormulaPattern();
    for (QLabel* l : {lblDiffValue, lblErrorSum, lblError})
        l->clear();
    // An out-of-range list is reported and the method returns before the running state begins, so
    // no commands are disabled for it.
    if (!MS::MeasuredPatternInRange(MeasuredPeaks ? *MeasuredPeaks : MS::TPeakPattern(), LowestMass,
                                    edMaxLabel->value(), LabelKind())) {
        Memo1->appendPlainText(QString::fromLatin1(kOutOfRange));
        return;
    }

    CalcRunningExecute();
    gbStatistics->setTitle(QString::fromLatin1(kRunningTitle));
    LabelPatterns(*Formula, n);
    // The families now match n; FormulaChanged is not reset here.
    MaxLabelChanged = false;
    // After a refusal the dialog has already been shown; only "Error" remains and the log is
    // emptied.
    if (LabelPatternList->Empty()) {
        lblDiffValue->setText(QStringLiteral("Error"));
        Memo1->clear();
        return;
    }

    Evaluations = 0;
    // The weights that solve the fit exactly: the cycles start there unless
    // the start above is as good already, so the simplex cannot stop short of
    // the optimum in one of the objective's flat valleys.
    const std::optional<std::vector<double>> optimum =
        MS::OptimalLabelWeights(*LabelPatternList, *MeasuredPeaks, LowestMass, Formula->TotalCharge());
    const MS::TFitRun run = MS::RunLabelFit(
        &LabelFitFunction, X, n, limits,
        [this](int cycle) { btnCalcStart->setText(QStringLiteral("Calc Cycle: ") + QString::number(cycle)); },
        [this] {
            FEvents.Force();
            return BreakRequested;
        },
        optimum);

    // Resetting BreakRequested keeps the next fit from stopping at once, and clearing Solution
    // makes that fit start fresh.
    if (run.Status == MS::TFitStatus::Interrupted) {
        Memo1->appendPlainText(QStringLiteral("Calculation interrupted by user!"));
        BreakRequested = false;
        Solution.clear();
        return;
    }

    // A run that did not converge still reports its weights below, after this warning.
    if (run.Status == MS::TFitStatus::IterationsExhausted)
        Memo1->appendPlainText(QStringLiteral("No Convergence! - Max Iterations (") + QString::number(limits.MaxIter) +
                               QStringLiteral(") reached!"));
    else if (run.Status == MS::TFitStatus::CyclesExhausted)
        Memo1->appendPlainText(QStringLiteral("No Convergence! - Max Cycles (") + QString::number(limits.MaxCycles) +
                               QStringLiteral(") reached!"));
    const MS::TLabelOutcome outcome = MS::LabelOutcome(X, n, sites);
    // One line per family k from 0 to n - 1, with its share of the largest family and of the
    // whole, both rounded to whole per cent.
    for (int k = 0; k < n; ++k)
        Memo1->appendPlainText(QString::fromLatin1(kind.LogName) + QString::number(k) + QStringLiteral("-fold (%): \t") +
                               F(outcome.ShareOfLargest[static_cast<size_t>(k)], 0) + QStringLiteral("   \t") +
                               F(outcome.ShareOfWhole[static_cast<size_t>(k)], 0));
    Memo1->appendPlainText(QStringLiteral("Label Atom Sum: ") + F(outcome.LabelAtoms, 3) + QStringLiteral(" (") +
                           F(outcome.Degree, 0) + QStringLiteral("%)"));

    // Kept as the start of the next fit when formula and max label stay the same.
    Solution = X;
    MinFitError = run.FMin;
    WeightSum = outcome.Sum;
    switch (run.Status) {
    case MS::TFitStatus::IterationsExhausted:
        gbStatistics->setTitle(QStringLiteral("Statistical Results - No Convergence! - Max Iterations!"));
        break;
    case MS::TFitStatus::CyclesExhausted:
        gbStatistics->setTitle(QStringLiteral("Statistical Results - No Convergence! - Max Cycles!"));
        break;
    default: gbStatistics->setTitle(QString::fromLatin1(kStatisticsTitle)); break;
    }
    ShowStatistics(run.FMin, outcome.Sum);
    // The chart and the report show the mixture of the result, not of
    // whichever step the minimiser took last.
    ShowComparison(MeasuredPeaks.get(), MixPatterns(LabelPatternList.get(), X));
}

void TfrmLabelChecker::ShowStatistics(double fMin, double weightSum)
{
    lblDiffValue->setText(QStringLiteral("Difference value: ") + F(fMin, 6));
    // The error sum is the square root of the difference value. For example, 0.0004 shows as
    // 0.020.
    lblErrorSum->setText(QStringLiteral("Errorsum: ") + F(std::sqrt(fMin), 3));
    lblError->setText(QStringLiteral("Error (%): ") + F(MS::FitErrorPercent(fMin, weightSum), 3));
}

