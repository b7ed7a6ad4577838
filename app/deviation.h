#pragma once
// The "Mass Deviation" tool window: how far a measured mass lies from a
// formula's monoisotopic mass (or m/z), in mmu and in ppm, both unsigned.

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TFormulaView;
class TValidateEdit;

namespace MS {
class TFormula;
}

class TfrmDeviation : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDeviation(QWidget* parent = nullptr);
    ~TfrmDeviation() override;

    QComboBox* cbFormula = nullptr;
    TFormulaView* FormulaView = nullptr;
    TValidateEdit* edRefMass = nullptr;
    QLabel* lblRefMass = nullptr;
    QLineEdit* edDevMmu = nullptr;
    QLineEdit* edDevPpm = nullptr;
    QCheckBox* cbMZ = nullptr;
    QPushButton* btnCalc = nullptr;
    QPushButton* btnClose = nullptr;

    // Decimals the measured mass keeps: a deviation of 0.1 mmu at 1000 Da
    // needs 4, and the mass Enter fills in has 5.
    static constexpr int RefMassDigits = 6;

    // Event handlers.
    void btnCalcClick();
    void cbMZClick();
    void edRefMassKeyPress();
    void cbFormulaKeyPress();

    // Parses the formula box into the window's formula; false when it fails.
    bool ParseFormula();
    void ShowDeviation();
    // The formula of the last parse (null before the first one).
    MS::TFormula* Formula() const { return formula.get(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<MS::TFormula> formula;
};
