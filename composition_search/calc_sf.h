#pragma once
// The "Elemental Composition" window: measured m/z, charge, tolerance, the
// rules and up to 10 isotopes with their count limits; Calculate hands them
// to the results window and starts the search there.

#include "engine/bblock.h"
#include "engine/mass_peak.h"
#include "platform/peak_link.h"
#include "rtl/csv_dataset.h"

#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class TMassListModel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class TBBlockSource;
class TDBNavigator;
class QWidget;
class TFloatSpinEdit;
struct TSearchSettings;
class TValidateEdit;

namespace MS {
class TElement;
class TFormula;
}

class TfrmCalcSF : public QMainWindow {
    Q_OBJECT
public:
    // Count limits the limit edits offer; stored limits are kept inside.
    static constexpr int MaxCountLimit = 9999;
    static constexpr int MaxSelection = 10;
    // Decimals a typed tolerance keeps (mmu and ppm).
    static constexpr int ToleranceDecimals = 4;
    // A tolerance as the results window's status bar shows it.
    static QString ToleranceText(double tolerance);

    explicit TfrmCalcSF(QWidget* parent = nullptr);
    ~TfrmCalcSF() override;

    void SetParameters(int maxResults, int dbeMin, int dbeMax);
    void LoadDefaults();
    void WriteDefaults();
    void SetFactoryDefaults();
    void AddElementLimited(int isotopeIndex, int min, int max);
    void UpdateCalcButton();
    void ShowSelectedElements();
    void UncheckAllElements();
    void ApplyConstraintEdits();
    int AutoMaxRDB() const;
    void BuildSeriesFromIsotopeList();
    // Whether two m/z values belong to one peak of the measured list: within
    // 0.15 of the isotope spacing at the charge of edCharge.
    bool SameIsotopePeak(Extended m1, Extended m2) const;
    // Constraint files; the menu commands ask for the name first. Failures
    // are shown; true when the file was read or written.
    bool LoadConstraintsFile(const QString& fileName);
    bool SaveConstraintsFile(const QString& fileName);

    // Handlers.
    void clbElementsClickCheck(int line);
    void lbSelElementsClick();
    void btnExactClick();
    void mnuClearSelectionClick();
    void mnSetDefaultsClick();
    void rbMassTolClick();
    void rbMassTolrClick();
    void edChange();
    void edChargeChange();
    void cbAutoMaxRDBClick();
    void cbRDBClick();
    void cbElementalRatioClick();
    void cbIsoDistCompClick();
    void cbMostAbundAlgoClick();
    void New1Click();
    void Edit1Click();
    void Clear1Click();
    void mnLoadConstraintsFileClick();
    void mnSaveConstraintsFileClick();
    void btnCalcClick();
    void btnOKClick() { close(); }
    void Close1Click() { close(); }
    void ChemSpider1Click();

    // Fields.
    bool Connected = false;
    std::vector<TMassPeak> MassList;
    std::unique_ptr<std::vector<TMassPeak>> IsotopeSeries;
    bool RelativeTolerance = false;
    bool NoFormula = true;
    bool DefaultsLoaded = false;
    int Charge = 0;
    int DBEmin = 0;
    int DBEmax = 50;
    int MaxResults = 100;
    int IsoDelta = 10;
    double MeasuredMass = 0;
    std::unique_ptr<MS::TFormula> SearchElements;
    int SelectedLine = -1;
    double ToleranceDa = 0;
    double MassTol = 5;
    double MassTolr = 2;
    QString AnalysisName;

    // The DataAnalysis link over the peak link (calc_sf_link.cpp): the
    // first open analysis, its spectra, the mass list read from one, and
    // the series a pick in it builds.
    void Connect1Click();
    void diredFileAfterDialog(const QString& name, bool action);
    void cbSpectraOnEnter();
    void cbSpectraSelect();
    void ReadMassList(int n);
    void cbMassBoxChange();
    TPeakLink BrukerDA;
    QLabel* lblFile = nullptr;
    QLineEdit* diredFile = nullptr;
    QToolButton* diredFileButton = nullptr;
    QLabel* lblSpectra = nullptr;
    QComboBox* cbSpectra = nullptr;
    QLabel* lblMassList = nullptr;
    // Item i shows peak i of MassList: its m/z and intensity.
    QComboBox* cbMassBox = nullptr;
    TMassListModel* cbMassBoxModel = nullptr;

    // Controls.
    TValidateEdit* edMass = nullptr;
    QSpinBox* edCharge = nullptr;
    QGroupBox* gbMassTol = nullptr;
    QRadioButton* rbMassTol = nullptr;
    QRadioButton* rbMassTolr = nullptr;
    TFloatSpinEdit* edMassTol = nullptr;
    TFloatSpinEdit* edMassTolr = nullptr;
    QGroupBox* gbParity = nullptr;
    QRadioButton* rbEven = nullptr;
    QRadioButton* rbOdd = nullptr;
    QRadioButton* rbBoth = nullptr;
    QCheckBox* cbRDB = nullptr;
    QGroupBox* gbRDB = nullptr;
    TValidateEdit* edDBEmin = nullptr;
    TValidateEdit* edDBEmax = nullptr;
    QCheckBox* cbAutoMaxRDB = nullptr;
    QCheckBox* cbIgEMass = nullptr;
    QCheckBox* cbIsoDistComp = nullptr;
    TValidateEdit* edLimit = nullptr;
    QLabel* lblLimit = nullptr;
    QCheckBox* cbElementalRatio = nullptr;
    QGroupBox* gbElementalRatioRange = nullptr;
    QRadioButton* rbCommonRange = nullptr;
    QRadioButton* rbExtendedRange = nullptr;
    QCheckBox* cbMostAbundAlgo = nullptr;
    TValidateEdit* edMaxResults = nullptr;
    QLabel* lblIsotopeSelection = nullptr;
    QSpinBox* edIsoDistFactor = nullptr;
    QLabel* lbIsoDistFactor = nullptr;
    QTabWidget* JvPageControl = nullptr;
    QWidget* TabSheetElemental = nullptr;
    QWidget* TabSheetBBlocks = nullptr;
    QListWidget* clbElements = nullptr;
    QListWidget* lbSelElements = nullptr;
    QGroupBox* gbElemLimits = nullptr;
    TFloatSpinEdit* edConstrMin = nullptr;
    TFloatSpinEdit* edConstrMax = nullptr;
    QPushButton* btnExact = nullptr;
    TFloatSpinEdit* edExact = nullptr;
    QPushButton* btnClearSelection = nullptr;
    QPushButton* btnSetDefaults = nullptr;
    QPushButton* btnCalc = nullptr;
    QPushButton* btnOK = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    QAction* Close1 = nullptr;
    QMenu* mnConstraints = nullptr;
    QAction* mnuClearSelection = nullptr;
    QAction* mnSetDefaults = nullptr;
    QAction* mnLoadConstraintsFile = nullptr;
    QAction* mnSaveConstraintsFile = nullptr;
    QMenu* BrukerDA1 = nullptr;
    QAction* Connect1 = nullptr;
    QMenu* IsotopeList = nullptr;
    QAction* New1 = nullptr;
    QAction* Edit1 = nullptr;
    QAction* Clear1 = nullptr;
    QMenu* BuildingBlocks1 = nullptr;

    // The building-block tab and its menu (calc_sf_blocks.cpp): a table of
    // named formula fragments kept in *.bbl files, not used by the search.
    void BuildBlocksTab();
    void BuildBlocksMenu();
    void BuildBlocksFromGrid();
    // Opens the user's default table when the tab shows and no other table
    // was chosen.
    void OpenDefaultBlocks();
    bool NewBlocksFile();
    void New2Click();
    void LoadfromFile1Click();
    void SaveBuildingBlocksas1Click();
    void InsertChemSketchList1Click();
    void BBGridExit();
    // Writes the table's pending changes to its file; a failure is shown.
    bool SaveBlockTable();
    // The table as it was when its problems were last shown: one message per
    // change of the table, however often the blocks are built.
    QByteArray BlockProblemsShownFor;
    rtl::TCsvDataSet DB;
    std::unique_ptr<TBBlock> Blocks;
    QString BlockTabTitle = "Building Blocks";
    TBBlockSource* BBlockSource = nullptr;
    QTableView* BBGrid = nullptr;
    TDBNavigator* DBNavigator1 = nullptr;
    QAction* New2 = nullptr;
    QAction* LoadfromFile1 = nullptr;
    QAction* SaveBuildingBlocksas1 = nullptr;
    QAction* InsertChemSketchList1 = nullptr;
    // Context of the watch for the focus leaving the grid; declared after
    // DB and Blocks, so it goes first and the watch never sees them gone.
    std::unique_ptr<QObject> BBGridWatch;
    QAction* ChemSpider1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void BuildLinkControls(QVBoxLayout* column, QWidget* parent);
    void ConnectLinkMenu();
    std::vector<QWidget*> LinkControls() const;
    void CloseAllAnalyses();
    void ConnectIsotopeListMenu();
    void UpdateIsotopeListMenu();
    void ConnectConstraintFileMenu();
    // The stored form of what the window holds, and back: absent values
    // keep the window's own; rebuildSeries: the measured series follows the
    // loaded rules (constraint files).
    TSearchSettings CaptureSettings() const;
    void ApplySettings(const TSearchSettings& s, bool rebuildSeries);
    // Gives every control and menu item its name as its object name.
    void NameControls();
    // The tolerance radio buttons and edits after RelativeTolerance.
    void ShowToleranceMode();
    void SetLimitEditsIdle();
    // The limits group for one entry: its caption, its limits, enabled.
    void SetLimitEditsActive(const MS::TElement* e);
    // Before a search: every number the search reads is one the user can
    // see. Refuses (with a message, false) a text that is no number, and an
    // m/z that is negative, not finite or above the maximum; puts other
    // numbers outside their ranges back into them, as leaving the edit does.
    bool AcceptTypedNumbers();
    bool updatingChecks_ = false;
    bool calculating_ = false;
    // While the stored settings group cannot be read: what the window held
    // after the failed read. The group is written over at close only once
    // the window holds something else, i.e. the user changed a setting.
    std::unique_ptr<TSearchSettings> damagedStoreSnapshot_;
    bool damagedStoreReported_ = false;
};
