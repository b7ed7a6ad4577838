#pragma once
// The main window: the periodic table with the formula box, the mass fields
// of the last formula and the menu that opens every tool. Closing it saves
// the settings and ends the program.

#include "platform/main_form.h"

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class TFormulaView;

namespace MS {
class TFormula;
}

class TfrmPSE : public TMainForm {
    Q_OBJECT
public:
    explicit TfrmPSE(QWidget* parent = nullptr);
    ~TfrmPSE() override;

    // The precisions and the program settings (MonoDigits, AveDigits,
    // IonMass, IgnoreElectronMasses) are those of TMainForm.

    QComboBox* cbFormula = nullptr;
    QPushButton* btnGo = nullptr;
    QPushButton* btnExit = nullptr;
    QLineEdit* MMassValue = nullptr;
    QLineEdit* LMMassValue = nullptr;
    QLineEdit* AMassValue = nullptr;
    QLineEdit* AMostAbundMassValue = nullptr;
    QLineEdit* edNominalMass = nullptr;
    QLineEdit* edDBE = nullptr;
    QLabel* lblMMass = nullptr;
    QLabel* lblLMMass = nullptr;
    QLabel* lblAMass = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* lblNominal = nullptr;
    QLabel* lblDBE = nullptr;
    TFormulaView* FormulaView = nullptr;
    // The 111 element buttons, hydrogen to roentgenium.
    std::vector<QPushButton*> ElementButtons;

    QAction* mnFile = nullptr;
    QAction* mnDeviation = nullptr;
    QAction* mnMassDiff = nullptr;
    QAction* Polymer1 = nullptr;
    QAction* mnElemental = nullptr;
    QAction* mnuIsoDist = nullptr;
    QAction* mnuLabelChecker = nullptr;
    QAction* mnuIsoFitter = nullptr;
    QAction* mnOptions = nullptr;
    QMenu* mnHelp = nullptr;
    QAction* mnuHelp = nullptr;

    // The formula of the last Go (null before the first one).
    MS::TFormula* Formula() const { return formula.get(); }

    // Event handlers.
    void FormShow();
    void FormClose();
    void btnGoClick();
    void BitBtn_Click(const QString& symbol);
    void mnuExitClick();
    void mnDeviationClick();
    void mnMassDiffClick();
    void Polymer1Click();
    void mnElementalClick();
    void mnuIsoDistClick();
    void mnuLabelCheckerClick();
    void mnuIsoFitterClick();
    void mnOptionsClick();
    void mnuHelpClick();

    void ShowElementInfo(const QString& symbol);
    // Shows a tool window modeless, or brings it forward when it is open.
    static void ShowModeless(QWidget* window);
    // Raise ERegistryException when the settings cannot be read or written.
    void LoadSettings();
    void SaveSettings();
    void ShowMasses();
    // Labels of the three exact-mass fields for the m/z switch.
    void SetMassLabels();

    // What ends the program after the close handler; tests replace it.
    using TExitHook = std::function<void(int)>;
    static void SetExitHook(TExitHook hook);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildTable(QWidget* area, int clientWidth);
    void BuildMenu();
    void EnableMenuEntries();
    void ClearMassFields();
    // Runs one save step of the close handler; a failure is shown and the
    // close goes on.
    static void SaveStep(const QString& what, const std::function<void()>& step);

    std::unique_ptr<MS::TFormula> formula;
    // The fields show the masses of `formula`: the last Go parsed a formula.
    bool FMassesShown = false;
    // The most abundant peak of the last Go that parsed.
    long double FMostAbundant = 0;
    bool FShown = false;
    // The isotope window's own width, and the width it was given when it
    // last opened: a window narrowed to the room beside this one gets its
    // own width back where there is room again.
    int FIsoDistWidth = 0;
    int FIsoDistPlacedWidth = -1;
};
