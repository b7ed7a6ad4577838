#pragma once
// The "Isotope Fitting to estimate the Carbon Isotope Delta Value" window:
// for a formula given without its carbon atoms and a number of carbon atoms
// it searches the 12C fraction of the carbon (the rest 13C) whose simulated
// isotope pattern fits the measured pattern of the shared measured isotope
// list best, by the golden-section search or Brent's method, and reports the
// fit, the fraction and the delta-13C value in per mil against the standard
// ratio 0.0112372, with a bar chart of measured, calculated and difference
// values by nominal mass.

#include "engine/element.h"
#include "engine/iso_peak.h"
#include "engine/mass_peak.h"

#include <QMainWindow>

#include <memory>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class TBarChartView;
class TBarSeries;
class TLogMemo;

namespace MS {
class TFormula;
}

class TfrmIsoFitter : public QMainWindow {
    Q_OBJECT
public:
    // The 13C/12C ratio of the reference standard.
    static constexpr double StandardRatio = 0.0112372;
    // Bracket and tolerance of the fit.
    static constexpr double BracketLow = 0.9, BracketMiddle = 0.9891, BracketHigh = 0.9999, FitTolerance = 1e-8;
    // Most carbon atoms a fit takes: the bound of the element sheet.
    static constexpr int MaxCarbons = MS::TElement::MaxPatternAtoms;

    explicit TfrmIsoFitter(QWidget* parent = nullptr);
    ~TfrmIsoFitter() override;

    // Handlers.
    void New1Click();
    void Edit1Click();
    void Clear1Click();
    void Close1Click() { close(); }
    void btnCalcStart1Click() { FitRun(false); }
    void btnCalcStart2Click() { FitRun(true); }

    // False when the list holds two or more peaks but none above 0, which is
    // refused as a list that is too short.
    bool LoadMeasuredPattern();
    void ShowFormulaMass();
    // The clustered pattern of the formula with a carbon of 12C fraction a
    // and 13C fraction b; the formula owns the list.
    const TIsoPeakList* CarbonPattern(double a, double b, bool log);
    // The value the fit minimises at 12C fraction x: 1 - score / 1000, so 0
    // for a perfect fit; a comparison that could not be made counts as a
    // score of 0.
    double FitObjective(double x);
    double GoldenSearch(double ax, double bx, double cx, double tol, double& xmin);
    double BrentSearch(double ax, double bx, double cx, double tol, double& xmin);
    static double DeltaC13(double a, double b);
    void ShowComparison(const std::vector<TMassPeak>* measured, MS::TFormula* formula);

    // Fields.
    double Min12CFraction = 0.98853;
    double Max12CFraction = 0.99037;
    std::unique_ptr<std::vector<TMassPeak>> MeasuredPeaks;
    MS::TFormula* Formula() const { return formula.get(); }

    // Controls.
    QLineEdit* edFormula = nullptr;
    QLineEdit* edCarbons = nullptr;
    QPushButton* btnCalcStart1 = nullptr;
    QPushButton* btnCalcStart2 = nullptr;
    QLabel* lblIsotopeSelection = nullptr;
    TLogMemo* Memo1 = nullptr;
    TBarChartView* IsoCompChart = nullptr;
    TBarSeries* Series1 = nullptr; // "Diff"
    TBarSeries* Series2 = nullptr; // "Meas"
    TBarSeries* Series3 = nullptr; // "Calcd"
    QAction* Close1 = nullptr;
    QMenu* IsotopeList = nullptr;
    QAction* New1 = nullptr;
    QAction* Edit1 = nullptr;
    QAction* Clear1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void FitRun(bool brent);
    // Refuses, with a message, a carbon count below 1 or above MaxCarbons
    // and a rest formula that does not parse.
    bool CheckInput();
    // Loads the list that came back from its dialog; a list without signal is
    // refused with a message.
    void LoadListedPattern();
    int CarbonCount() const;

    std::unique_ptr<MS::TFormula> formula;
};
