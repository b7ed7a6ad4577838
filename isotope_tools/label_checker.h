#pragma once
// The label checker: how far a compound has been labelled with deuterium,
// 13C, 15N or 18O. The user types the unlabelled formula, picks the kind of
// label and the largest number of labelled sites, and loads the measured
// pattern of the sample through the shared measured isotope list. The sample
// is fitted as a mixture of the families with 0 .. n - 1 label atoms
// (engine/label_fit.h); the window logs each family's share, the mean number
// of label atoms and the degree of labelling, draws the formula's pattern and
// the measured pattern against the fitted mixture, prunes the measured list of
// signals that belong to no family, and prints a report.
//
// The fit runs on the window thread. It lets the window process its events as
// it goes (at most every 20 ms), so Break stays usable; the running state
// disables every command that would change what the fit reads.

#include "engine/label_fit.h"
#include "platform/event_pump.h"

#include <QCursor>
#include <QMainWindow>
#include <QString>

#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class TBarChartView;
class TMeasuredTable;
class TRadioGroup;
struct TReportObject;

namespace MS {
class TFormula;
}

class TfrmLabelChecker : public QMainWindow {
    Q_OBJECT
public:
    // Upper limit of the largest label count (the spin edit's maximum).
    static constexpr double DefaultMaxLabelLimit = 30.0;
    // Chart refresh during a fit: every this many mixtures.
    static constexpr int MixturesPerChartRefresh = 50;

    explicit TfrmLabelChecker(QWidget* parent = nullptr);
    ~TfrmLabelChecker() override;

    // --- Model and fit
    // False when the list holds two or more signals but none above 0, which
    // is refused as a list that is too short.
    bool LoadMeasuredPattern();
    void ShowFormulaPattern();
    // Family patterns for 0 .. count - 1 label atoms, kept in LabelPatternList
    // (empty after a refusal, which was shown).
    const MS::TLabelFamilies& LabelPatterns(MS::TFormula& formula, int count);
    // The mixture of the weights, kept in MixedPattern; null without families.
    const MS::TPeakPattern* MixPatterns(const MS::TLabelFamilies* patterns, const std::vector<double>& weights);
    // Relative intensities of a mixture; a mixture of nothing but zeros is
    // dumped into the result log.
    void NormalisePattern(MS::TPeakPattern& pattern);
    double FitError(const MS::TPeakPattern& measured, const MS::TPeakPattern& mixture);
    double FitObjective(const std::vector<double>& weights);
    void StartFit();
    int LabelSiteCount();
    void AutoEstimateMaxLabel();
    void ShowComparison(const MS::TPeakPattern* measured, const MS::TPeakPattern* mixture);
    void DumpPattern(const MS::TPeakPattern& pattern);

    // --- Commands and events
    void btnCalcStartClick() { StartFit(); }
    void btnBreakClick() { BreakRequested = true; }
    void New1Click();
    void Edit1Click();
    void Clear1Click();
    void Close1Click();
    void Copy1Click();
    void PrintReportClick();
    void btnCleanupIsoListClick();
    void rgLabelClick();
    void edMaxLabelChange();
    void edFormulaChange() { FormulaChanged = true; }
    void edFormulaExit();
    void cbAutoEstimateClick() { AutoEstimateMaxLabel(); }
    void edResoDeltaChange() { LoadMeasuredPattern(); }
    void Memo1DblClick() {}
    void CalcRunningExecute();
    void CalcFinishedExecute();
    void LabelCheckerReportBeforePrint(TReportObject& object);

    // The citation printed on the report.
    static QString CitationText(const QString& version);
    // The kind of label the radio group shows.
    MS::TLabelKind LabelKind() const;
    // True while a fit or a clean-up runs.
    bool Running() const { return FRunning; }

    // --- Controls
    QLineEdit* edFormula = nullptr;
    QPushButton* btnCleanupIsoList = nullptr;
    QLabel* lblIsotopeSelection = nullptr;
    TRadioGroup* rgLabel = nullptr;
    TBarChartView* FormulaIsoPattern = nullptr;
    QLabel* lblMonoMass = nullptr;
    QSpinBox* edMaxLabel = nullptr;
    QCheckBox* cbAutoEstimate = nullptr;
    QDoubleSpinBox* edResoDelta = nullptr;
    QSpinBox* edIntCutoff = nullptr;
    QPushButton* btnCalcStart = nullptr;
    QPushButton* btnBreak = nullptr;
    QGroupBox* gbStatistics = nullptr;
    QLabel* lblDiffValue = nullptr;
    QLabel* lblErrorSum = nullptr;
    QLabel* lblError = nullptr;
    TBarChartView* IsoCompChart = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPlainTextEdit* MemoIsoList = nullptr;
    QAction* CalcRunning = nullptr;
    QAction* CalcFinished = nullptr;
    QAction* Close1 = nullptr;
    QMenu* IsotopeList = nullptr;
    QAction* New1 = nullptr;
    QAction* Edit1 = nullptr;
    QAction* Clear1 = nullptr;
    QMenu* Results1 = nullptr;
    QAction* Copy1 = nullptr;
    QAction* PrintReport = nullptr;

    // --- State (the fields of the model)
    double LowestMass = 0;
    double LastMeasuredMz = 0;
    double MaxLabelLimit = DefaultMaxLabelLimit;
    bool MaxLabelChanged = false;
    bool BreakRequested = false;
    bool FormulaChanged = true;
    std::vector<double> Solution;
    std::unique_ptr<MS::TPeakPattern> MeasuredPeaks;
    std::unique_ptr<MS::TPeakPattern> MixedPattern;
    std::unique_ptr<MS::TLabelFamilies> LabelPatternList;
    std::unique_ptr<MS::TFormula> Formula;
    QCursor SavedCursor;
    double MinFitError = 0;
    double WeightSum = 0;
    // Mixtures since the chart last showed one; not reset between fits.
    int MixCallCount = 0;
    // Minimiser steps of the last fit (objective evaluations).
    long long Evaluations = 0;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Ctrl+C copies the result log wherever the focus is, unless a text
    // field holds a selection, which it copies as usual.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void BuildMenu();
    void ConnectEvents();
    void ShowStatistics(double fMin, double weightSum);
    // Empties the result log, the statistics and the comparison chart, and
    // drops the kept weights: what a run left that no longer matches the list.
    void ClearRun();
    // Loads the list that came back from its dialog; a list without signal is
    // refused with a message.
    void LoadListedPattern();
    void SetCommandsEnabled(bool enabled);
    void CleanupSharedList(TMeasuredTable& table);
    // Charts of the window (ShowComparison, ShowFormulaPattern) with their
    // series; index 0 "Diff", 1 "Meas", 2 "Calcd".
    static void FillSeries(TBarChartView* chart, int series, const MS::TPeakPattern& pattern);

    TEventPump FEvents;
    std::vector<double> FBins; // scratch of FitError
    bool FRunning = false;
};

// The minimiser's function: the objective of the one label checker.
double LabelFitFunction(const std::vector<double>& weights);
