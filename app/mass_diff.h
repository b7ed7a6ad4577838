#pragma once
// The "Mass Differences" tool window: two formulas, their monoisotopic and
// nominal masses (or m/z), the exact and nominal differences and the
// resolving power needed to separate the two peaks.

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TFormulaView;

namespace MS {
class TFormula;
}

class TfrmMassDiff : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMassDiff(QWidget* parent = nullptr);
    ~TfrmMassDiff() override;

    int MassDigits = 6;
    int Precision = 15;

    QLineEdit* edFormula1 = nullptr;
    QLineEdit* edFormula2 = nullptr;
    TFormulaView* FormulaView1 = nullptr;
    TFormulaView* FormulaView2 = nullptr;
    QLineEdit* edMMF1 = nullptr;
    QLineEdit* edMMF2 = nullptr;
    QLineEdit* edNMF1 = nullptr;
    QLineEdit* edNMF2 = nullptr;
    QLabel* lblMMF1 = nullptr;
    QLabel* lblMMF2 = nullptr;
    QLabel* lblNMF1 = nullptr;
    QLabel* lblNMF2 = nullptr;
    QLineEdit* edMassDiffe = nullptr;
    QLineEdit* edMassDiffn = nullptr;
    QLineEdit* edReso10 = nullptr;
    QLineEdit* edResoFWHM = nullptr;
    QCheckBox* cbMZValue = nullptr;
    QComboBox* cbMassDigits = nullptr;
    QPushButton* btnCalc = nullptr;
    QPushButton* btnClose = nullptr;

    // Event handlers.
    void btnCalcClick();
    void edFormula1KeyPress();
    void edFormula2KeyPress();
    void cbMZValueClick();
    void cbMassDigitsChange();

    // The formulas of the last parse (null before the first one).
    MS::TFormula* Formula1() const { return formula1.get(); }
    MS::TFormula* Formula2() const { return formula2.get(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Parses one edit into its formula and hands it to its view; a failure
    // shows the formula's message. False when the parse failed.
    bool ParseOne(std::unique_ptr<MS::TFormula>& formula, QLineEdit* edit, TFormulaView* view);
    // The two mass fields of one formula; `show` false empties them.
    void ShowMasses(MS::TFormula* formula, QLineEdit* mono, QLineEdit* nominal, bool show);
    // The differences and resolutions of the two formulas, while they
    // belong to them (FPairShown); otherwise all four fields are empty.
    // `extended`: the exact difference at full precision rather than as the
    // double that Calculate divides by.
    void ShowDifferences(bool extended);
    void ClearDifferences();

    std::unique_ptr<MS::TFormula> formula1;
    std::unique_ptr<MS::TFormula> formula2;
    // The last Calculate parsed both formulas from non-empty edits, and
    // neither has been parsed again since.
    bool FPairShown = false;
};
