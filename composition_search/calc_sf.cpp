/*
 * Window for the elemental-composition search: it builds its controls and menus, keeps the chosen
 * isotopes in SearchElements, and hands a search to frmElementalResults. Ticking a row of
 * clbElements adds the element for isotope index row + 1. lbSelElements lists SearchElements in
 * Hill order, so a selected line's row is also its index in SearchElements, and the min/max edits
 * write back into that element. updatingChecks_ is raised whenever code changes ticks or list
 * contents, so the item and selection handlers skip those changes. Calculate checks the typed
 * numbers, copies the edit values into the stored fields, passes the parameters to the results
 * window, runs the search and fills the status panels. Showing the window loads the defaults, and
 * closing it saves the block table and the settings.
 */
#include "composition_search/calc_sf.h"

#include "components/number_edit.h"
#include "composition_search/building_blocks.h"
#include "composition_search/chem_spider.h"
#include "composition_search/elemental_results.h"
#include "composition_search/filter_dialog.h"
#include "composition_search/result_list_model.h"
#include "composition_search/search_controls.h"
#include "composition_search/search_settings.h"
#include "engine/formula.h"
#include "engine/tables.h"
#include "platform/control_colour.h"
#include "platform/main_form.h"
#include "platform/message_box.h"
#include "platform/tool_window.h"
#include "platform/window_placement.h"
#include "platform/window_set.h"
#include "rtl/convert.h"
#include "rtl/error_text.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A string already as long as the width comes back unchanged; for example, PadLeft("12", 3) gives
// " 12" and PadLeft("1234", 3) gives "1234".
QString PadLeft(const QString& s, int width) { return s.size() >= width ? s : QString(width - s.size(), ' ') + s; }
QString PadRight(const QString& s, int width) { return s.size() >= width ? s : s + QString(width - s.size(), ' '); }

// One decimal and range 0..max; callers may change the decimals afterwards, as the tolerance edits
// do.
TFloatSpinEdit* LimitEdit(QWidget* parent, double max)
{
    auto* e = new TFloatSpinEdit(parent);
    e->setDecimals(1);
    e->setRange(0, max);
    return e;
}

} // namespace

TfrmCalcSF::TfrmCalcSF(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName("frmCalcSF");
    setWindowTitle("Elemental Composition");

    auto* central = new QWidget(this);
    auto* grid = new QGridLayout(central);

    // Left column: mass, charge, tolerance, parity, R+DB.
    auto* left = new QVBoxLayout;
    auto* massRow = new QGridLayout;
    massRow->addWidget(new QLabel("m/z", central), 0, 0);
    edMass = new TValidateEdit(0, 5000, 4, central);
    edMass->setObjectName("edMass");
    edMass->Highlight = true;
    edMass->ZeroEmpty = true;
    massRow->addWidget(edMass, 0, 1);
    massRow->addWidget(new QLabel("Charge", central), 1, 0);
    edCharge = new QSpinBox(central);
    edCharge->setObjectName("edCharge");
    edCharge->setRange(-100, 100);
    massRow->addWidget(edCharge, 1, 1);
    left->addLayout(massRow);

    gbMassTol = new QGroupBox("Mass Tolerance", central);
    auto* tolLayout = new QGridLayout(gbMassTol);
    rbMassTol = new QRadioButton("abolute [mmu]", gbMassTol);
    rbMassTolr = new QRadioButton("relative [ppm]", gbMassTol);
    edMassTol = LimitEdit(gbMassTol, 5000);
    edMassTolr = LimitEdit(gbMassTol, 5000);
    // A tolerance is kept as typed, up to four decimals, and shown so.
    for (TFloatSpinEdit* e : {edMassTol, edMassTolr}) {
        e->setDecimals(ToleranceDecimals);
        e->ShortestText = true;
        e->setSingleStep(0.5);
    }
    edMassTol->setObjectName("edMassTol");
    edMassTolr->setObjectName("edMassTolr");
    tolLayout->addWidget(rbMassTol, 0, 0);
    tolLayout->addWidget(edMassTol, 0, 1);
    tolLayout->addWidget(rbMassTolr, 1, 0);
    tolLayout->addWidget(edMassTolr, 1, 1);
    left->addWidget(gbMassTol);

    gbParity = new QGroupBox("Electron Parity", central);
    auto* parity = new QHBoxLayout(gbParity);
    rbEven = new QRadioButton("even", gbParity);
    rbOdd = new QRadioButton("odd", gbParity);
    rbBoth = new QRadioButton("both", gbParity);
    // Both parities is the selection at start.
    rbBoth->setChecked(true);
    for (QRadioButton* r : {rbEven, rbOdd, rbBoth})
        parity->addWidget(r);
    left->addWidget(gbParity);

    cbRDB = new QCheckBox("Apply R+DB Constraints", central);
    cbRDB->setChecked(true);
    left->addWidget(cbRDB);
    gbRDB = new QGroupBox("R+DB", central);
    auto* rdb = new QGridLayout(gbRDB);
    // Unlike the max edit, the R+DB min edit accepts -1.
    edDBEmin = new TValidateEdit(-1, 200, 0, gbRDB);
    edDBEmax = new TValidateEdit(0, 200, 0, gbRDB);
    edDBEmax->ZeroEmpty = true;
    edDBEmin->setObjectName("edDBEmin");
    edDBEmax->setObjectName("edDBEmax");
    cbAutoMaxRDB = new QCheckBox("auto max R+DB", gbRDB);
    rdb->addWidget(new QLabel("min", gbRDB), 0, 0);
    rdb->addWidget(edDBEmin, 0, 1);
    rdb->addWidget(new QLabel("max", gbRDB), 0, 2);
    rdb->addWidget(edDBEmax, 0, 3);
    rdb->addWidget(cbAutoMaxRDB, 1, 0, 1, 4);
    left->addWidget(gbRDB);
    cbIgEMass = new QCheckBox("ignore electron masses (for neutral loss)", central);
    left->addWidget(cbIgEMass);
    left->addStretch(1);
    grid->addLayout(left, 0, 0);

    // Middle column: comparison, ratios, algorithm, rows.
    auto* middle = new QVBoxLayout;
    cbIsoDistComp = new QCheckBox("Isotopic Distribution Comparison", central);
    cbIsoDistComp->setChecked(true);
    middle->addWidget(cbIsoDistComp);
    auto* limitRow = new QHBoxLayout;
    lblLimit = new QLabel("Limit", central);
    edLimit = new TValidateEdit(0, 1000, 0, central);
    edLimit->setObjectName("edLimit");
    edLimit->ZeroEmpty = true;
    edLimit->SetValue(950);
    const QString limitHint = "Cutoff Limit for Isotope Fit (1000 perfect  - 0 poor)";
    lblLimit->setToolTip(limitHint);
    edLimit->setToolTip(limitHint);
    limitRow->addWidget(lblLimit);
    limitRow->addWidget(edLimit);
    middle->addLayout(limitRow);
    cbElementalRatio = new QCheckBox("Use Elemental Ratio Constraints", central);
    cbElementalRatio->setToolTip(
        "check to use constraints Elemental Ratio Restrictions for H/C, F/C, Cl/C, Br/C, N/C, O/C, P/C, S/C, and "
        "Si/C according to BCM Bioinformatics 2007, 8, 105.");
    middle->addWidget(cbElementalRatio);
    gbElementalRatioRange = new QGroupBox("Elemental Ratio Range", central);
    auto* ratio = new QVBoxLayout(gbElementalRatioRange);
    rbCommonRange = new QRadioButton("Common (99.7%)", gbElementalRatioRange);
    rbExtendedRange = new QRadioButton("Extended (99.99%)", gbElementalRatioRange);
    rbCommonRange->setChecked(true);
    ratio->addWidget(rbCommonRange);
    ratio->addWidget(rbExtendedRange);
    // Stays disabled until cbElementalRatioClick runs, which happens on the toggle and on every
    // non-spontaneous show.
    gbElementalRatioRange->setEnabled(false);
    middle->addWidget(gbElementalRatioRange);
    cbMostAbundAlgo = new QCheckBox("\"Most Abundant\"-Algorithm", central);
    middle->addWidget(cbMostAbundAlgo);
    auto* rowsRow = new QHBoxLayout;
    rowsRow->addWidget(new QLabel("max Results", central));
    edMaxResults = new TValidateEdit(0, 5000, 0, central);
    edMaxResults->setObjectName("edMaxResults");
    edMaxResults->ZeroEmpty = true;
    rowsRow->addWidget(edMaxResults);
    middle->addLayout(rowsRow);
    lblIsotopeSelection = new QLabel(central);
    QFont bold = lblIsotopeSelection->font();
    bold.setBold(true);
    lblIsotopeSelection->setFont(bold);
    // Room for the caption of a usual series; a longer one wraps.
    lblIsotopeSelection->setMinimumWidth(
        QFontMetrics(bold).horizontalAdvance("Series of 99 isotopes was selected."));
    lblIsotopeSelection->setWordWrap(true);
    middle->addWidget(lblIsotopeSelection);
    lbIsoDistFactor = new QLabel("Iso Delta", central);
    // Hidden, but its value still reaches IsoDelta through the connection below.
    edIsoDistFactor = new QSpinBox(central);
    edIsoDistFactor->setRange(1, 99);
    edIsoDistFactor->setValue(10);
    lbIsoDistFactor->hide();
    edIsoDistFactor->hide();
    connect(edIsoDistFactor, &QSpinBox::valueChanged, this, [this](int v) { IsoDelta = v; });
    middle->addWidget(lbIsoDistFactor);
    middle->addWidget(edIsoDistFactor);
    BuildLinkControls(middle, central);
    middle->addStretch(1);
    grid->addLayout(middle, 0, 1);

    // Right column: the isotope lists.
    JvPageControl = new QTabWidget(central);
    TabSheetElemental = new QWidget(JvPageControl);
    TabSheetBBlocks = new QWidget(JvPageControl);
    JvPageControl->addTab(TabSheetElemental, "Elemental");
    JvPageControl->addTab(TabSheetBBlocks, "Building Blocks");
    // Builds the building-block page before the elemental page's layout is set up.
    BuildBlocksTab();
    auto* tab = new QGridLayout(TabSheetElemental);
    QFont mono("Lucida Console");
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    auto* isoHeader = new QLabel("Iso Sym  %Int", TabSheetElemental);
    auto* selHeader = new QLabel("Iso Sym   min  max", TabSheetElemental);
    isoHeader->setFont(mono);
    selHeader->setFont(mono);
    clbElements = new QListWidget(TabSheetElemental);
    clbElements->setObjectName("clbElements");
    lbSelElements = new QListWidget(TabSheetElemental);
    lbSelElements->setObjectName("lbSelElements");
    clbElements->setFont(mono);
    lbSelElements->setFont(mono);
    // Wide enough for every column of the lists with the fonts of this system.
    const QFontMetrics fm(mono);
    // The scroll bar width is added so that a long list does not hide the last column.
    const int scroll = clbElements->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    clbElements->setMinimumWidth(fm.horizontalAdvance("Iso Sym  %Int ") + scroll + 40);
    lbSelElements->setMinimumWidth(fm.horizontalAdvance("Iso Sym   min  max ") + scroll + 16);
    tab->addWidget(isoHeader, 0, 0);
    tab->addWidget(selHeader, 0, 1);
    tab->addWidget(clbElements, 1, 0);
    tab->addWidget(lbSelElements, 1, 1);
    gbElemLimits = new QGroupBox("Constraints: ", TabSheetElemental);
    auto* limits = new QGridLayout(gbElemLimits);
    edConstrMin = LimitEdit(gbElemLimits, MaxCountLimit);
    edConstrMax = LimitEdit(gbElemLimits, MaxCountLimit);
    edConstrMin->setObjectName("edConstrMin");
    edConstrMax->setObjectName("edConstrMax");
    btnExact = new QPushButton("Set exactly to", gbElemLimits);
    edExact = LimitEdit(gbElemLimits, MaxCountLimit);
    edExact->setValue(1);
    limits->addWidget(new QLabel("min", gbElemLimits), 0, 0);
    limits->addWidget(edConstrMin, 0, 1);
    limits->addWidget(new QLabel("max", gbElemLimits), 0, 2);
    limits->addWidget(edConstrMax, 0, 3);
    limits->addWidget(btnExact, 1, 0, 1, 2);
    limits->addWidget(edExact, 1, 2, 1, 2);
    // Enabled only when lbSelElementsClick finds a selected line.
    gbElemLimits->setEnabled(false);
    tab->addWidget(gbElemLimits, 2, 0, 1, 2);
    grid->addWidget(JvPageControl, 0, 2);

    auto* buttons = new QHBoxLayout;
    btnClearSelection = new QPushButton("Clear &Selection", central);
    btnSetDefaults = new QPushButton("Load &Defaults", central);
    btnCalc = new QPushButton("&Calculate", central);
    btnCalc->setToolTip("start elemental calculation");
    btnOK = new QPushButton("C&lose", central);
    btnOK->setToolTip("exit elemental");
    for (QPushButton* b : {btnClearSelection, btnSetDefaults, btnCalc, btnOK})
        buttons->addWidget(b);
    grid->addLayout(buttons, 1, 0, 1, 3);
    Memo1 = new QPlainTextEdit(central);
    // Hidden; only the building-block branch of Calculate writes to it.
    Memo1->hide();
    // The isotope lists' column takes all extra width.
    grid->setColumnStretch(2, 1);
    setCentralWidget(central);

    // Menu. The button keeps Alt+L.
    QMenuBar* bar = menuBar();
    Close1 = bar->addAction("Close", this, &TfrmCalcSF::Close1Click);
    // Alt+C and Alt+D belong to Calculate and Load Defaults: menus sharing
    // them would leave both keys doing nothing.
    mnConstraints = bar->addMenu("C&onstraints");
    mnuClearSelection = mnConstraints->addAction("Clear Selection", this, &TfrmCalcSF::mnuClearSelectionClick);
    mnuClearSelection->setShortcut(QKeySequence("Ctrl+Y"));
    mnSetDefaults = mnConstraints->addAction("Load &Defaults", this, &TfrmCalcSF::mnSetDefaultsClick);
    mnSetDefaults->setShortcut(QKeySequence("Ctrl+D"));
    // These two actions get no slot here.
    mnLoadConstraintsFile = mnConstraints->addAction("Load from File");
    mnLoadConstraintsFile->setShortcut(QKeySequence("Ctrl+L"));
    mnSaveConstraintsFile = mnConstraints->addAction("Save to File");
    mnSaveConstraintsFile->setShortcut(QKeySequence("Ctrl+S"));
    BrukerDA1 = bar->addMenu("Bruker D&A");
    Connect1 = BrukerDA1->addAction("Connect");
    Connect1->setCheckable(true);
    IsotopeList = bar->addMenu("&IsotopeList");
    New1 = IsotopeList->addAction("New");
    Edit1 = IsotopeList->addAction("Edit");
    Clear1 = IsotopeList->addAction("Clear");
    BuildingBlocks1 = bar->addMenu("Building &Blocks");
    BuildBlocksMenu();
    ChemSpider1 = bar->addAction("ChemSpider", this, &TfrmCalcSF::ChemSpider1Click);
    ConnectLinkMenu();
    ConnectIsotopeListMenu();
    ConnectConstraintFileMenu();
    // The designed client size, or more where this system's fonts need it;
    // taken with the menu bar in place, which takes its height from the
    // client area.
    setFixedSize(minimumSizeHint().expandedTo(QSize(753, 426)));
    // A fixed border with the system menu only: nothing to minimise or
    // maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    // NameControls dereferences every pointer in its table, so it must run after BuildBlocksTab
    // and BuildBlocksMenu have set their members.
    NameControls();

    // Construction values.
    btnCalc->setEnabled(false);
    edMass->setText(QString());
    lblIsotopeSelection->setText(QString());
    JvPageControl->setCurrentIndex(0);

    // Events.
    connect(clbElements, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!updatingChecks_)
            clbElementsClickCheck(clbElements->row(item));
    });
    connect(lbSelElements, &QListWidget::itemSelectionChanged, this, [this] {
        if (!updatingChecks_)
            lbSelElementsClick();
    });
    // Both edits apply the pair together when either one loses focus or gets Enter.
    connect(edConstrMin, &QAbstractSpinBox::editingFinished, this, &TfrmCalcSF::ApplyConstraintEdits);
    connect(edConstrMax, &QAbstractSpinBox::editingFinished, this, &TfrmCalcSF::ApplyConstraintEdits);
    connect(btnExact, &QPushButton::clicked, this, &TfrmCalcSF::btnExactClick);
    connect(btnClearSelection, &QPushButton::clicked, this, &TfrmCalcSF::mnuClearSelectionClick);
    connect(btnSetDefaults, &QPushButton::clicked, this, &TfrmCalcSF::mnSetDefaultsClick);
    connect(btnCalc, &QPushButton::clicked, this, &TfrmCalcSF::btnCalcClick);
    connect(btnOK, &QPushButton::clicked, this, &TfrmCalcSF::btnOKClick);
    // toggled fires for the button turned off as well; only the one turned on acts.
    connect(rbMassTol, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            rbMassTolClick();
    });
    connect(rbMassTolr, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            rbMassTolrClick();
    });
    // Mass and max-results text changes, as well as tolerance value changes, re-evaluate Calculate
    // and the automatic R+DB max.
    for (TValidateEdit* e : {edMass, edMaxResults})
        connect(e, &QLineEdit::textChanged, this, &TfrmCalcSF::edChange);
    for (TFloatSpinEdit* e : {edMassTol, edMassTolr})
        connect(e, &QDoubleSpinBox::valueChanged, this, &TfrmCalcSF::edChange);
    // Each charge step refreshes the automatic R+DB max, while Charge itself is stored only when
    // editing finishes and at Calculate.
    connect(edCharge, &QSpinBox::valueChanged, this, &TfrmCalcSF::edChargeChange);
    connect(edCharge, &QSpinBox::editingFinished, this, [this] { Charge = edCharge->value(); });
    // The tolerance that is stored and saved is the one the box shows, also
    // while the box still has the focus.
    connect(edMassTol, &QDoubleSpinBox::valueChanged, this, [this](double v) { MassTol = v; });
    connect(edMassTolr, &QDoubleSpinBox::valueChanged, this, [this](double v) { MassTolr = v; });
    connect(edDBEmin, &QLineEdit::editingFinished, this, [this] { DBEmin = edDBEmin->IntValue(); });
    connect(edDBEmax, &QLineEdit::editingFinished, this, [this] { DBEmax = edDBEmax->IntValue(); });
    connect(edMaxResults, &QLineEdit::editingFinished, this, [this] { MaxResults = edMaxResults->IntValue(); });
    // Returns one handler per parity code: 1 even, 2 odd, 3 both. The code reaches the results
    // window only when its button turns on and the window exists.
    auto parityChanged = [this](int parity) {
        return [this, parity](bool on) {
            if (on && frmElementalResults)
                frmElementalResults->SetElectronParity(parity);
        };
    };
    connect(rbEven, &QRadioButton::toggled, this, parityChanged(1));
    connect(rbOdd, &QRadioButton::toggled, this, parityChanged(2));
    connect(rbBoth, &QRadioButton::toggled, this, parityChanged(3));
    connect(cbAutoMaxRDB, &QCheckBox::toggled, this, &TfrmCalcSF::cbAutoMaxRDBClick);
    connect(cbRDB, &QCheckBox::toggled, this, &TfrmCalcSF::cbRDBClick);
    connect(cbElementalRatio, &QCheckBox::toggled, this, &TfrmCalcSF::cbElementalRatioClick);
    connect(cbIsoDistComp, &QCheckBox::toggled, this, &TfrmCalcSF::cbIsoDistCompClick);
    connect(cbMostAbundAlgo, &QCheckBox::clicked, this, &TfrmCalcSF::cbMostAbundAlgoClick);

    // Runs after the connections; it raises updatingChecks_ itself while it fills the list.
    FormCreate();
}

TfrmCalcSF::~TfrmCalcSF() = default;

void TfrmCalcSF::NameControls()
{
    // Pairs of control and object name, applied in one loop.
    const std::pair<QObject*, const char*> names[] = {
        {gbMassTol, "gbMassTol"},
        {rbMassTol, "rbMassTol"},
        {rbMassTolr, "rbMassTolr"},
        {gbParity, "gbParity"},
        {rbEven, "rbEven"},
        {rbOdd, "rbOdd"},
        {rbBoth, "rbBoth"},
        {cbRDB, "cbRDB"},
        {gbRDB, "gbRDB"},
        {cbAutoMaxRDB, "cbAutoMaxRDB"},
        {cbIgEMass, "cbIgEMass"},
        {cbIsoDistComp, "cbIsoDistComp"},
        {lblLimit, "lblLimit"},
        {cbElementalRatio, "cbElementalRatio"},
        {gbElementalRatioRange, "gbElementalRatioRange"},
        {rbCommonRange, "rbCommonRange"},
        {rbExtendedRange, "rbExtendedRange"},
        {cbMostAbundAlgo, "cbMostAbundAlgo"},
        {lblIsotopeSelection, "lblIsotopeSelection"},
        {edIsoDistFactor, "edIsoDistFactor"},
        {lbIsoDistFactor, "lbIsoDistFactor"},
        {JvPageControl, "JvPageControl"},
        {TabSheetElemental, "TabSheetElemental"},
        {TabSheetBBlocks, "TabSheetBBlocks"},
        {gbElemLimits, "gbElemLimits"},
        {btnExact, "btnExact"},
        {edExact, "edExact"},
        {btnClearSelection, "btnClearSelection"},
        {btnSetDefaults, "btnSetDefaults"},
        {btnCalc, "btnCalc"},
        {btnOK, "btnOK"},
        {Memo1, "Memo1"},
        {Close1, "Close1"},
        {mnConstraints, "mnConstraints"},
        {mnuClearSelection, "mnuClearSelection"},
        {mnSetDefaults, "mnSetDefaults"},
        {mnLoadConstraintsFile, "mnLoadConstraintsFile"},
        {mnSaveConstraintsFile, "mnSaveConstraintsFile"},
        {BrukerDA1, "BrukerDA1"},
        {Connect1, "Connect1"},
        {IsotopeList, "IsotopeList"},
        {New1, "New1"},
        {Edit1, "Edit1"},
        {Clear1, "Clear1"},
        {BuildingBlocks1, "BuildingBlocks1"},
        {New2, "New2"},
        {LoadfromFile1, "LoadfromFile1"},
        {SaveBuildingBlocksas1, "SaveBuildingBlocksas1"},
        {DBNavigator1, "DBNavigator1"},
        {InsertChemSketchList1, "InsertChemSketchList1"},
        {ChemSpider1, "ChemSpider1"},
    };
    for (const auto& [object, name] : names)
        object->setObjectName(name);
}

void TfrmCalcSF::FormCreate()
{
    updatingChecks_ = true;
    clbElements->clear();
    lbSelElements->clear();
    // SearchElements is created only while NoFormula is set, and NoFormula is then cleared, so
    // later calls keep the current formula.
    if (NoFormula) {
        SearchElements = std::make_unique<MS::TFormula>();
        NoFormula = false;
    }
    rtl::TCsvTable& table = PSEDModul->IsotopDataBase;
    // One list row per database row, in database order: the mass number padded to 3, the symbol to
    // 4, and the abundance as a percent padded to 5. Row r of the list stands for isotope index r
    // + 1.
    for (table.First(); !table.Eof(); table.Next()) {
        const QString line =
            PadLeft(QString::number(PSEDModul->CurrentIsotopeMassNumber()), 3) + " " +
            PadRight(QString::fromStdString(PSEDModul->CurrentIsotopeSymbol()), 4) +
            PadLeft(QString::fromStdString(rtl::FloatToStrFixed(PSEDModul->CurrentIsotopeAbundance() * 100, 4, 1)),
                    5);
        auto* item = new QListWidgetItem(line, clbElements);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // The last two rows are the charges.
    for (int k = 0; k < 2 && clbElements->count() > 0; ++k)
        delete clbElements->takeItem(clbElements->count() - 1);
    updatingChecks_ = false;
}

void TfrmCalcSF::SetParameters(int maxResults, int dbeMin, int dbeMax)
{
    // Each value is clamped into the range its edit was built with; for example, dbeMin -5 becomes
    // -1 and maxResults 9000 becomes 5000.
    DBEmin = std::clamp(dbeMin, -1, 200);
    DBEmax = std::clamp(dbeMax, 0, 200);
    MaxResults = std::clamp(maxResults, 0, 5000);
    edDBEmin->SetValue(DBEmin);
    edDBEmax->SetValue(DBEmax);
    edMaxResults->SetValue(MaxResults);
}

void TfrmCalcSF::clbElementsClickCheck(int line)
{
    // A row outside the list, or no formula yet, is ignored.
    QListWidgetItem* item = clbElements->item(line);
    if (!item || !SearchElements)
        return;
    MS::TElement e;
    if (item->checkState() == Qt::Checked) {
        // The count comes from lbSelElements, which ShowSelectedElements keeps equal to the number
        // of selected elements. A tick beyond the limit is taken back under the guard, so the
        // handler does not run again.
        if (lbSelElements->count() >= MaxSelection) {
            updatingChecks_ = true;
            item->setCheckState(Qt::Unchecked);
            updatingChecks_ = false;
            ShowMessage("Selection of only 10 elements allowed!");
        } else if (e.SetByIsotopeIndex(line + 1)) {
            SearchElements->AddElement(e);
            ShowSelectedElements();
        }
    } else {
        // Unticking removes the element with all its limits, so ticking it again starts from the
        // element's own limits.
        if (e.SetByIsotopeIndex(line + 1))
            SearchElements->RemoveElement(e);
        UpdateCalcButton();
        ShowSelectedElements();
    }
    UpdateCalcButton();
}

// Ticks the list row first, then refuses when the selection is full, so a refused isotope ends up
// unticked. Both counts are clamped into 0..MaxCountLimit.
void TfrmCalcSF::AddElementLimited(int isotopeIndex, int min, int max)
{
    QListWidgetItem* item = clbElements->item(isotopeIndex - 1);
    if (!item || !SearchElements)
        return; // a stored row that the list does not offer
    updatingChecks_ = true;
    item->setCheckState(Qt::Checked);
    updatingChecks_ = false;
    if (lbSelElements->count() >= MaxSelection) {
        updatingChecks_ = true;
        item->setCheckState(Qt::Unchecked);
        updatingChecks_ = false;
        ShowMessage("Only 10 element selections allowed!");
        return;
    }
    MS::TElement e;
    if (!e.SetByIsotopeIndex(isotopeIndex))
        return;
    e.SetMinCount(std::clamp(min, 0, MaxCountLimit));
    e.SetMaxCount(std::clamp(max, 0, MaxCountLimit));
    SearchElements->AddElement(e);
    ShowSelectedElements();
}

void TfrmCalcSF::SetLimitEditsIdle()
{
    for (TFloatSpinEdit* e : {edConstrMin, edConstrMax}) {
        // The blocker keeps clear() from emitting value changes while the edits are emptied.
        const QSignalBlocker block(e);
        e->clear();
        SetEditColour(e, false);
    }
}

void TfrmCalcSF::SetLimitEditsActive(const MS::TElement* e)
{
    // The title reads like "Constraints: 12C" for isotope number 12 and symbol "C".
    gbElemLimits->setTitle("Constraints: " + QString::number(e->GetIsotopeNumber()) +
                           QString::fromStdString(e->GetSymbol()));
    gbElemLimits->setEnabled(true);
    for (TFloatSpinEdit* edit : {edConstrMin, edConstrMax}) {
        const QSignalBlocker block(edit);
        // The values are set without signals, so showing an element's limits does not write them
        // back.
        edit->setValue(edit == edConstrMin ? e->GetMinCount() : e->GetMaxCount());
        SetEditColour(edit, true);
    }
}

void TfrmCalcSF::ShowSelectedElements()
{
    updatingChecks_ = true;
    lbSelElements->clear();
    // Sorting before listing keeps row i of lbSelElements equal to SearchElements->Items(i). Each
    // line holds the isotope number padded to 3, the symbol to 5, min to 6 and max to 5; for
    // example, 12, "C", 0, 20 gives " 12    C     0   20".
    SearchElements->HillSort();
    for (int i = 0; i < SearchElements->Count(); ++i) {
        const MS::TElement* e = SearchElements->Items(i);
        lbSelElements->addItem(PadLeft(QString::number(e->GetIsotopeNumber()), 3) +
                               PadLeft(QString::fromStdString(e->GetSymbol()), 5) +
                               PadLeft(QString::number(e->GetMinCount()), 6) +
                               PadLeft(QString::number(e->GetMaxCount()), 5));
    }
    updatingChecks_ = false;
    // Clearing the list dropped any selection, so the limit edits are idled to match.
    gbElemLimits->setTitle("Constraints");
    SetLimitEditsIdle();
}

void TfrmCalcSF::UncheckAllElements()
{
    // Only the display changes here; the caller empties SearchElements itself.
    updatingChecks_ = true;
    lbSelElements->clear();
    for (int i = 0; i < clbElements->count(); ++i)
        clbElements->item(i)->setCheckState(Qt::Unchecked);
    updatingChecks_ = false;
}

void TfrmCalcSF::lbSelElementsClick()
{
    const auto selected = lbSelElements->selectedItems();
    // Row order matches SearchElements, so the row is used directly as the element index.
    SelectedLine = selected.isEmpty() ? -1 : lbSelElements->row(selected.first());
    if (SelectedLine < 0 || SelectedLine >= SearchElements->Count()) {
        SelectedLine = -1;
        gbElemLimits->setTitle("Constraints");
        gbElemLimits->setEnabled(false);
        SetLimitEditsIdle();
        return;
    }
    MS::TElement* e = SearchElements->Items(SelectedLine);
    SetLimitEditsActive(e);
    edConstrMin->setFocus();
    // Moves the isotope list to the same element's row (isotope index - 1).
    const int index = e->GetIsotopeIndex();
    if (index >= 1 && index <= clbElements->count())
        clbElements->setCurrentRow(index - 1);
}

void TfrmCalcSF::ApplyConstraintEdits()
{
    // After a rebuild of the selection list no line is chosen; the edits are
    // then idle and an exit from them changes nothing, even when something
    // was typed: the remembered line may hold another isotope by now.
    const QList<QListWidgetItem*> chosen = lbSelElements->selectedItems();
    // Applies only while the group is enabled, the remembered line is still the selected one, and
    // both edits hold text.
    if (!gbElemLimits->isEnabled() || SelectedLine < 0 || SelectedLine >= SearchElements->Count() ||
        chosen.isEmpty() || lbSelElements->row(chosen.first()) != SelectedLine ||
        edConstrMin->text().trimmed().isEmpty() || edConstrMax->text().trimmed().isEmpty())
        return;
    MS::TElement* e = SearchElements->Items(SelectedLine);
    // A max below min pulls min down to it; for example, min 5 and max 3 become 3 and 3.
    if (edConstrMax->value() < edConstrMin->value()) {
        const QSignalBlocker block(edConstrMin);
        edConstrMin->setValue(edConstrMax->value());
    }
    // The spin values are cut to whole counts, so 2.7 becomes 2.
    e->SetMinCount(static_cast<int>(edConstrMin->value()));
    e->SetMaxCount(static_cast<int>(edConstrMax->value()));
    const int line = SelectedLine;
    ShowSelectedElements();
    // The list keeps its Hill order, so the entry stays on its line.
    SelectedLine = line;
    // The selection is restored under the guard so lbSelElementsClick does not run and move the
    // focus.
    updatingChecks_ = true;
    lbSelElements->setCurrentRow(SelectedLine);
    updatingChecks_ = false;
    SetLimitEditsActive(e);
}

void TfrmCalcSF::btnExactClick()
{
    // Writes the same value into both edits without signals, then applies them as one change; with
    // no selected line, the apply changes nothing.
    for (TFloatSpinEdit* edit : {edConstrMin, edConstrMax}) {
        const QSignalBlocker block(edit);
        edit->setValue(edExact->value());
    }
    ApplyConstraintEdits();
}

void TfrmCalcSF::mnuClearSelectionClick()
{
    // Empties the formula first, then the lists that show it.
    SearchElements->Clear();
    UncheckAllElements();
    gbElemLimits->setTitle("Constraints");
    gbElemLimits->setEnabled(false);
    SetLimitEditsIdle();
    SelectedLine = -1;
    UpdateCalcButton();
}

void TfrmCalcSF::mnSetDefaultsClick()
{
    gbElemLimits->setEnabled(false);
    SetFactoryDefaults();
    ShowSelectedElements();
    // The factory selection may enable Calculate although no edit changed.
    UpdateCalcButton();
}

void TfrmCalcSF::UpdateCalcButton()
{
    // Only the tolerance of the active unit counts.
    const double tolerance = RelativeTolerance ? edMassTolr->value() : edMassTol->value();
    // A typed text that is no value stays enabled, so that Calculate can say
    // what is wrong with it.
    btnCalc->setEnabled(!NoFormula && SearchElements && SearchElements->Count() > 0 &&
                        (edMass->Value() != 0 || edMass->Refused()) &&
                        (edMaxResults->Value() != 0 || !edMaxResults->IsNumberText()) && tolerance != 0);
}

void TfrmCalcSF::rbMassTolClick()
{
    // Only the active unit's edit can be typed in; RelativeTolerance picks the unit for
    // UpdateCalcButton and AcceptTypedNumbers.
    edMassTol->setEnabled(true);
    edMassTolr->setEnabled(false);
    RelativeTolerance = false;
    UpdateCalcButton();
}

void TfrmCalcSF::rbMassTolrClick()
{
    edMassTol->setEnabled(false);
    edMassTolr->setEnabled(true);
    RelativeTolerance = true;
    UpdateCalcButton();
}

int TfrmCalcSF::AutoMaxRDB() const
{
    const int charge = edCharge->value();
    // Charge 0 counts as 1, so the result is mass / 25 × |charge|; for example, m/z 250 at charge
    // -2 gives 20.
    const double a = charge == 0 ? 1 : std::abs(charge);
    // Halves go to the even neighbour.
    return static_cast<int>(std::nearbyint(edMass->Value() / 25 * a));
}

void TfrmCalcSF::edChange()
{
    UpdateCalcButton();
    if (cbAutoMaxRDB->isChecked())
        edDBEmax->SetValue(AutoMaxRDB());
}

void TfrmCalcSF::edChargeChange()
{
    if (cbAutoMaxRDB->isChecked())
        edDBEmax->SetValue(AutoMaxRDB());
}

void TfrmCalcSF::cbAutoMaxRDBClick()
{
    if (cbAutoMaxRDB->isChecked())
        edDBEmax->SetValue(AutoMaxRDB());
    // The max edit can be typed in only while the automatic max is off.
    edDBEmax->setEnabled(!cbAutoMaxRDB->isChecked());
}

void TfrmCalcSF::cbRDBClick()
{
    const bool on = cbRDB->isChecked();
    gbRDB->setEnabled(on);
    // The group, its font and the edit colours follow the check box together.
    SetGroupFont(gbRDB, on);
    SetEditColour(edDBEmin, on);
    SetEditColour(edDBEmax, on);
}

void TfrmCalcSF::cbElementalRatioClick()
{
    const bool on = cbElementalRatio->isChecked();
    gbElementalRatioRange->setEnabled(on);
    SetGroupFont(gbElementalRatioRange, on);
}

void TfrmCalcSF::cbIsoDistCompClick()
{
    edLimit->setEnabled(cbIsoDistComp->isChecked());
    lblLimit->setEnabled(cbIsoDistComp->isChecked());
}

// The measured series depends on this algorithm choice, so it is rebuilt at once.
void TfrmCalcSF::cbMostAbundAlgoClick() { BuildSeriesFromIsotopeList(); }

void TfrmCalcSF::ChemSpider1Click()
{
    // The look-up without a formula: the field keeps what it holds.
    if (frmChemSpider)
        ExecOwnedBy(frmChemSpider, this);
}

void TfrmCalcSF::btnCalcClick()
{
    // Guards against a second click while a search is running and against a missing results window
    // or formula.
    if (calculating_ || !frmElementalResults || !SearchElements)
        return;
    TfrmElementalResults* results = frmElementalResults;
    TPanelStatusBar* bar = results->stbElemResults;
    calculating_ = true;
    // Both windows come back on every way out, exceptions included.
    struct TRestore {
        TfrmCalcSF* w;
        TfrmElementalResults* r;
        // The destructor runs on every return, including the early return after a refused number.
        ~TRestore()
        {
            w->setEnabled(true);
            r->Busy = false;
            r->ProgressPaused = false;
            w->calculating_ = false;
        }
    } restore{this, results};

    // A new search starts unfiltered; the measured series comes from the
    // isotope list unless the link is connected.
    if (frmFilter)
        frmFilter->ClearFilters();
    if (!Connected)
        BuildSeriesFromIsotopeList();
    // Typed numbers are checked only for the elemental search.
    if (JvPageControl->currentWidget() == TabSheetElemental && !AcceptTypedNumbers())
        return;
    if (cbAutoMaxRDB->isChecked())
        edDBEmax->SetValue(AutoMaxRDB());
    QFont f("Lucida Sans");
    f.setPointSize(8);
    bar->setFont(f);
    bar->SetPanelText(0, "calculating");
    bar->SetPanelText(1, "...");
    setEnabled(false);
    results->Busy = true;
    results->ProgressPaused = true;
    results->ClearResults();

    // The stored fields take the edits' values as they stand after AcceptTypedNumbers committed
    // them.
    Charge = edCharge->value();
    MassTol = edMassTol->value();
    MassTolr = edMassTolr->value();
    DBEmin = edDBEmin->IntValue();
    DBEmax = edDBEmax->IntValue();
    MaxResults = edMaxResults->IntValue();

    QString state = "finished";
    if (JvPageControl->currentWidget() == TabSheetElemental) {
        results->SetRefMass(edMass->Value());
        results->SetCharge(edCharge->value());
        results->setWindowTitle("Elemental Compositions for: " +
                                QString::fromStdString(rtl::FloatToStrGeneral(edMass->Value())) +
                                (cbMostAbundAlgo->isChecked() ? " (Most Abundant Mass)" : " (Monoisotopic Mass)"));
        results->SetDBEmin(DBEmin);
        results->SetDBEmax(DBEmax);
        results->SetMaxResults(MaxResults);
        // Code 1, 2 or 3 matches parityCode and indexes parityText at parity - 1.
        const int parity = rbEven->isChecked() ? 1 : (rbOdd->isChecked() ? 2 : 3);
        results->SetElectronParity(parity);
        const char* const parityText[] = {"Electrons: even", "Electrons: odd", "Electrons: both"};
        bar->SetPanelText(4, parityText[parity - 1]);
        const QString ratioText =
            cbElementalRatio->isChecked()
                ? (rbCommonRange->isChecked() ? "Element Ratios: Common (99.7%)" : "Element Ratios: Extended (99.99%)")
                : "Element Ratios: not used";
        bar->SetPanelText(6, ratioText);
        results->show();
        results->raise();

        MeasuredMass = edMass->Value();
        // For example, 2 mmu gives 0.002 Da, and 5 ppm at m/z 400 gives 5 × 400 × 1e-6 = 0.002 Da.
        ToleranceDa = rbMassTol->isChecked() ? MassTol / 1000 : MassTolr * MeasuredMass * 1e-6;
        const QString toleranceText = "Mass Tolerance: " +
                                      ToleranceText(rbMassTol->isChecked() ? MassTol : MassTolr) +
                                      (rbMassTol->isChecked() ? " mmu" : " ppm");
        results->SetTolerance(ToleranceDa);

        SearchElements->HillSort();
        SearchElements->SetIgnoreElectronMass(cbIgEMass->isChecked());
        // The results window gets the elements in Hill order, the search runs over them sorted by
        // mass, and Hill order is restored for the selection list.
        results->SetElements(SearchElements.get());
        SearchElements->SortByMass();
        results->Search(SearchElements.get());
        SearchElements->HillSort();

        bar->SetSimpleText(QString());
        // Panel 1 shows the rows in the result model against the total count of results.
        bar->SetPanelText(1, "No.: " + QString::number(results->ResultModel->RowCount()) + "/" +
                                 QString::number(results->ResultCount()));
        bar->SetPanelText(2, "Ref. Mass: " + QString::fromStdString(rtl::FloatToStrGeneral(results->GetRefMass())));
        bar->SetPanelText(3, toleranceText);
        const int p = results->GetElectronParity();
        bar->SetPanelText(4, QString("Electrons: ") + (p == 1 ? "even" : (p == 2 ? "odd" : "both")));
        const int z = results->GetCharge();
        // Positive charges get a "+"; negative ones carry their own "-", and zero has no sign.
        bar->SetPanelText(5, "Charge: " + QString(z > 0 ? "+" : "") + QString::number(z));
        bar->SetPanelText(6, ratioText);
        bar->repaint();
        // A cancel takes precedence over too many hits; anything else reads "finished".
        if (results->LastStatus == MS::TSearchStatus::Cancelled || results->ListCancelled)
            state = "cancelled";
        else if (results->LastStatus == MS::TSearchStatus::TooManyHits)
            state = "too many";
    } else if (JvPageControl->currentWidget() == TabSheetBBlocks) {
        // On the building-block page no search runs; only the hidden memo gets a line.
        Memo1->appendPlainText("Rechnen mit Building Blocks");
    }
    bar->SetPanelText(0, state);
}

QString TfrmCalcSF::ToleranceText(double tolerance)
{
    // Four digits with one decimal as a rule; a tolerance that would read as
    // another one so gets every decimal it has: the panel shows what was
    // searched.
    const std::string usual = rtl::FloatToStrFixed(tolerance, 4, 1, '.');
    if (QString::fromStdString(usual).toDouble() == tolerance)
        return QString::fromStdString(rtl::FloatToStrFixed(tolerance, 4, 1));
    // Adds decimals until the text reads back as the tolerance, up to ToleranceDecimals; for
    // example, 2.25 does not survive one decimal, so it gets two.
    int digits = 1;
    while (digits < ToleranceDecimals && QString::number(tolerance, 'f', digits).toDouble() != tolerance)
        ++digits;
    return QString::fromStdString(rtl::FloatToStrFixed(tolerance, 15, digits));
}

bool TfrmCalcSF::AcceptTypedNumbers()
{
    const auto refuse = [this](const QString& text) {
        MessageDlg(text, "Elemental Composition", QMessageBox::Warning, QMessageBox::Ok, this);
        return false;
    };
    const auto general = [](double v) { return QString::fromStdString(rtl::FloatToStrGeneral(v)); };
    // The search takes masses up to the edit's maximum; any other text is
    // kept as typed (and shown red), never searched as another mass.
    const QString mz = edMass->text().trimmed();
    const QString range = "Please enter a mass above 0 and up to " + general(edMass->Maximum) + ".";
    // The checks run in order, and the first failure shows its warning and returns false: mass
    // above the maximum, mass refused (negative or not a number), the four whole-number edits,
    // then the charge and the active tolerance.
    if (edMass->AboveMaximum())
        return refuse("The m/z " + mz + " is above " + general(edMass->Maximum) +
                      ", the largest mass the search takes. Please enter a mass up to " + general(edMass->Maximum) +
                      ".");
    if (edMass->Refused())
        return refuse(edMass->IsNumberText() ? "The m/z " + mz + " is negative. " + range
                                             : "The m/z \"" + mz + "\" is not a number. " + range);

    const std::pair<TValidateEdit*, const char*> edits[] = {
        {edDBEmin, "R+DB min"}, {edDBEmax, "R+DB max"}, {edMaxResults, "max Results"}, {edLimit, "Limit"}};
    for (const auto& [edit, name] : edits)
        if (!edit->IsNumberText())
            return refuse(QString("The %1 \"%2\" is not a number. Please enter a whole number from %3 to %4.")
                              .arg(name, edit->text().trimmed(), general(edit->Minimum), general(edit->Maximum)));
    const std::pair<QAbstractSpinBox*, QString> boxes[] = {
        {edCharge, "charge"},
        {RelativeTolerance ? static_cast<QAbstractSpinBox*>(edMassTolr) : edMassTol,
         RelativeTolerance ? "tolerance in ppm" : "tolerance in mmu"}};
    for (const auto& [box, name] : boxes)
        if (!box->hasAcceptableInput()) {
            // The pairs hold only a QSpinBox or a QDoubleSpinBox, so exactly one of the two casts
            // succeeds.
            const auto* spin = qobject_cast<QSpinBox*>(box);
            const auto* real = qobject_cast<QDoubleSpinBox*>(box);
            const double lo = spin ? spin->minimum() : real->minimum();
            const double hi = spin ? spin->maximum() : real->maximum();
            return refuse(QString("The %1 \"%2\" is not a value the search takes. Please enter a value from %3 to %4.")
                              .arg(name, box->text().trimmed(), general(lo), general(hi)));
        }
    // Numbers outside their ranges show the value that is searched.
    for (const auto& [edit, name] : edits)
        edit->Commit();
    return true;
}

void TfrmCalcSF::showEvent(QShowEvent* event)
{
    // A non-spontaneous show comes from a show() call; the window is centred before the base class
    // shows it.
    if (!event->spontaneous())
        CentreOnOwner(this, MainForm());
    QMainWindow::showEvent(event);
    if (event->spontaneous())
        return; // a window restored from the task bar keeps what it shows
    // Every show() call reloads the defaults and resets the selection state; a spontaneous show
    // keeps what the window holds.
    LoadDefaults();
    cbElementalRatioClick();
    lbSelElements->clearSelection();
    gbElemLimits->setEnabled(false);
    if (JvPageControl->currentWidget() == TabSheetBBlocks)
        OpenDefaultBlocks();
}

void TfrmCalcSF::closeEvent(QCloseEvent* event)
{
    if (frmElementalResults)
        frmElementalResults->close();
    // The block table is saved before the settings, and a settings error is reported without
    // stopping the close.
    SaveBlockTable();
    try {
        WriteDefaults();
    } catch (const std::exception& e) {
        MessageDlg("The search settings could not be saved.\n" + QString::fromStdString(rtl::ErrorText(e)), "Error",
                   QMessageBox::Warning, QMessageBox::Ok, this);
    }
    event->accept();
}
