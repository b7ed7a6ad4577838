#pragma once
// "Elemental Results Options": display digits, signed deviations, the row
// limit, the electron parity, the R+DB limits, the isotope-comparison limit
// and the element-ratio rules, edited together. The results window's
// Options command fills it from itself and from the parameters window and,
// on OK, writes it back to both (Exchange). The dialog keeps nothing
// between two uses.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TValidateEdit;
class TfrmCalcSF;
class TfrmElementalResults;

class TfrmElemResultsOptions : public QDialog {
    Q_OBJECT
public:
    explicit TfrmElemResultsOptions(QWidget* parent = nullptr);

    // The whole Options command: fill, show, and on OK write back. True
    // when the user pressed OK.
    bool Exchange(TfrmElementalResults& results, TfrmCalcSF& params);
    // Its two halves (the dialog is modal in between).
    void LoadFrom(TfrmElementalResults& results, TfrmCalcSF& params);
    void StoreTo(TfrmElementalResults& results, TfrmCalcSF& params);

    void cbRDBClick();
    void cbElementalRatioClick();
    void cbIsoDistCompClick();

    QCheckBox* cbSignedDeviation = nullptr;
    QGroupBox* gbDigits = nullptr;
    QComboBox* cbMassDigits = nullptr;
    QComboBox* cbDevDigits = nullptr;
    QComboBox* cbrDevDigits = nullptr;
    TValidateEdit* edMaxResults = nullptr;
    QGroupBox* gbParity = nullptr;
    QRadioButton* rbEven = nullptr;
    QRadioButton* rbOdd = nullptr;
    QRadioButton* rbBoth = nullptr;
    QCheckBox* cbRDB = nullptr;
    QGroupBox* gbRDB = nullptr;
    TValidateEdit* edDBEmin = nullptr;
    TValidateEdit* edDBEmax = nullptr;
    QCheckBox* cbIsoDistComp = nullptr;
    TValidateEdit* edLimit = nullptr;
    QLabel* lblLimit = nullptr;
    QCheckBox* cbElementalRatio = nullptr;
    QGroupBox* gbElementalRatioRange = nullptr;
    QRadioButton* rbCommonRange = nullptr;
    QRadioButton* rbExtendedRange = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void FormCreate();
    int Parity() const;
};
