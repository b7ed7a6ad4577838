#pragma once
// The "Element Info" sheet that the periodic-table buttons open: one
// element's name, symbol, isotope count and masses, a bar chart of its
// natural isotopes and, on request, the isotope pattern of n atoms of it
// with its most abundant peak.

#include "engine/element.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QSpinBox;
class TBarChartView;
class TBarSeries;

class TfrmElementInfo : public QDialog {
    Q_OBJECT
public:
    explicit TfrmElementInfo(QWidget* parent = nullptr);
    ~TfrmElementInfo() override;

    // Most atoms a pattern is computed for.
    static constexpr int MaxAtoms = MS::TElement::MaxPatternAtoms;

    MS::TElement Element;
    int AvePrecision = 15;
    int MonoPrecision = 15;
    int AveDigits = 3;
    int MonoDigits = 6;

    QLabel* lblElementName = nullptr;
    QLabel* lblElemSymb = nullptr;
    QLabel* lblNoIsotopesValue = nullptr;
    QLabel* lblMonoMassValue = nullptr;
    QLabel* lblLMonoMassValue = nullptr;
    QLabel* lblAveMassValue = nullptr;
    QLabel* lblNomMassValue = nullptr;
    QLabel* lblMostAbPeak = nullptr;
    QLabel* lblMostAbPeakValue = nullptr;
    TBarChartView* IsoChart = nullptr;
    QSpinBox* edNr = nullptr;
    QPushButton* btnGo = nullptr;
    QPushButton* btnClose = nullptr;

    void SetMonoPrecision(int value) { MonoPrecision = value; }
    void SetAvePrecision(int value) { AvePrecision = value; }
    void SetMonoDigits(int value) { MonoDigits = value; }
    void SetAveDigits(int value) { AveDigits = value; }

    // Fills the sheet for the element with this symbol; an unknown symbol
    // empties it and says so.
    void ShowElement(const QString& symbol);
    void btnGoClick();
    void edNrChange();

    // The chart's one series (SerIso).
    TBarSeries& SerIso();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ClearSheet(const QString& symbol);
};
