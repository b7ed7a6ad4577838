#include "app/main_window.h"

#include "app/about_box.h"
#include "app/deviation.h"
#include "app/element_info.h"
#include "app/mass_diff.h"
#include "app/options_dialog.h"
#include "components/formula_view.h"
#include "composition_search/calc_sf.h"
#include "composition_search/elemental_results.h"
#include "engine/formula.h"
#include "isotope_tools/iso_dist.h"
#include "isotope_tools/iso_fitter.h"
#include "isotope_tools/label_checker.h"
#include "isotope_tools/polymer.h"
#include "platform/application.h"
#include "platform/enter_key.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/wait_cursor.h"
#include "platform/window_placement.h"
#include "platform/window_set.h"
#include "rtl/convert.h"
#include "rtl/error_text.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPushButton>
#include <QShowEvent>

#include <algorithm>

namespace {

constexpr const char* kSettingsKey = "ProgDefaults";

// The periodic table: symbol, English name, row and column (0-based). Rows 0
// to 6 are the periods; rows 7 and 8 are the lanthanides and actinides below.
struct TElementCell {
    const char* symbol;
    const char* name;
    int row;
    int col;
};

constexpr TElementCell kElements[] = {
    {"H", "Hydrogen", 0, 0},        {"He", "Helium", 0, 17},        {"Li", "Lithium", 1, 0},
    {"Be", "Beryllium", 1, 1},      {"B", "Boron", 1, 12},          {"C", "Carbon", 1, 13},
    {"N", "Nitrogen", 1, 14},       {"O", "Oxygen", 1, 15},         {"F", "Fluorine", 1, 16},
    {"Ne", "Neon", 1, 17},          {"Na", "Sodium", 2, 0},         {"Mg", "Magnesium", 2, 1},
    {"Al", "Aluminium", 2, 12},     {"Si", "Silicon", 2, 13},       {"P", "Phosphorus", 2, 14},
    {"S", "Sulfur", 2, 15},         {"Cl", "Chlorine", 2, 16},      {"Ar", "Argon", 2, 17},
    {"K", "Potassium", 3, 0},       {"Ca", "Calcium", 3, 1},        {"Sc", "Scandium", 3, 2},
    {"Ti", "Titanium", 3, 3},       {"V", "Vanadium", 3, 4},        {"Cr", "Chromium", 3, 5},
    {"Mn", "Manganese", 3, 6},      {"Fe", "Iron", 3, 7},           {"Co", "Cobalt", 3, 8},
    {"Ni", "Nickel", 3, 9},         {"Cu", "Copper", 3, 10},        {"Zn", "Zinc", 3, 11},
    {"Ga", "Gallium", 3, 12},       {"Ge", "Germanium", 3, 13},     {"As", "Arsenic", 3, 14},
    {"Se", "Selenium", 3, 15},      {"Br", "Bromine", 3, 16},       {"Kr", "Krypton", 3, 17},
    {"Rb", "Rubidium", 4, 0},       {"Sr", "Strontium", 4, 1},      {"Y", "Yttrium", 4, 2},
    {"Zr", "Zirconium", 4, 3},      {"Nb", "Niobium", 4, 4},        {"Mo", "Molybdenum", 4, 5},
    {"Tc", "Technetium", 4, 6},     {"Ru", "Ruthenium", 4, 7},      {"Rh", "Rhodium", 4, 8},
    {"Pd", "Palladium", 4, 9},      {"Ag", "Silver", 4, 10},        {"Cd", "Cadmium", 4, 11},
    {"In", "Indium", 4, 12},        {"Sn", "Tin", 4, 13},           {"Sb", "Antimony", 4, 14},
    {"Te", "Tellurium", 4, 15},     {"I", "Iodine", 4, 16},         {"Xe", "Xenon", 4, 17},
    {"Cs", "Cesium", 5, 0},         {"Ba", "Barium", 5, 1},         {"La", "Lanthanum", 5, 2},
    {"Ce", "Cerium", 7, 3},         {"Pr", "Praseodymium", 7, 4},   {"Nd", "Neodymium", 7, 5},
    {"Pm", "Promethium", 7, 6},     {"Sm", "Samarium", 7, 7},       {"Eu", "Europium", 7, 8},
    {"Gd", "Gadolinium", 7, 9},     {"Tb", "Terbium", 7, 10},       {"Dy", "Dysprosium", 7, 11},
    {"Ho", "Holmium", 7, 12},       {"Er", "Erbium", 7, 13},        {"Tm", "Thulium", 7, 14},
    {"Yb", "Ytterbium", 7, 15},     {"Lu", "Lutetium", 7, 16},      {"Hf", "Hafnium", 5, 3},
    {"Ta", "Tantalum", 5, 4},       {"W", "Tungsten", 5, 5},        {"Re", "Rhenium", 5, 6},
    {"Os", "Osmium", 5, 7},         {"Ir", "Iridium", 5, 8},        {"Pt", "Platinum", 5, 9},
    {"Au", "Gold", 5, 10},          {"Hg", "Mercury", 5, 11},       {"Tl", "Thallium", 5, 12},
    {"Pb", "Lead", 5, 13},          {"Bi", "Bismuth", 5, 14},       {"Po", "Polonium", 5, 15},
    {"At", "Astatine", 5, 16},      {"Rn", "Radon", 5, 17},         {"Fr", "Francium", 6, 0},
    {"Ra", "Radium", 6, 1},         {"Ac", "Actinium", 6, 2},       {"Th", "Thorium", 8, 3},
    {"Pa", "Protactinium", 8, 4},   {"U", "Uranium", 8, 5},         {"Np", "Neptunium", 8, 6},
    {"Pu", "Plutonium", 8, 7},      {"Am", "Americium", 8, 8},      {"Cm", "Curium", 8, 9},
    {"Bk", "Berkelium", 8, 10},     {"Cf", "Californium", 8, 11},   {"Es", "Einsteinium", 8, 12},
    {"Fm", "Fermium", 8, 13},       {"Md", "Mendelevium", 8, 14},   {"No", "Nobelium", 8, 15},
    {"Lr", "Lawrencium", 8, 16},    {"Rf", "Rutherfordium", 6, 3},  {"Db", "Dubnium", 6, 4},
    {"Sg", "Seaborgium", 6, 5},     {"Bh", "Bohrium", 6, 6},        {"Hs", "Hassium", 6, 7},
    {"Mt", "Meitnerium", 6, 8},     {"Ds", "Darmstadtium", 6, 9},   {"Rg", "Roentgenium", 6, 10},
};
static_assert(std::size(kElements) == 111);

// Elements with a single natural isotope.
constexpr const char* kBlue[] = {"Be", "F",  "Na", "Al", "P",  "Sc", "Mn", "Co", "As", "Y",  "Nb",
                                 "Rh", "I",  "Cs", "Pr", "Tb", "Ho", "Tm", "Au", "Bi", "Th", "Pa"};
// Elements without stable isotopes that the tables describe.
constexpr const char* kGrey[] = {"Tc", "Pm", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Np", "Pu", "Am", "Cm", "Bk", "Cf",
                                 "Es", "Fm", "Md", "No", "Lr", "Rf", "Db", "Sg", "Bh", "Hs", "Mt", "Ds", "Rg"};

bool InList(const char* symbol, const auto& list)
{
    return std::any_of(std::begin(list), std::end(list), [&](const char* s) { return QString(s) == symbol; });
}

void SetCaptionColor(QPushButton* button, const QColor& color)
{
    QPalette pal = button->palette();
    pal.setColor(QPalette::ButtonText, color);
    button->setPalette(pal);
}

constexpr int kCell = 25;
constexpr int kMargin = 4;
// Space between period 7 and the lanthanide row.
constexpr int kBlockGap = 8;

constexpr int kTableWidth = 18 * kCell + 2 * kMargin;

// Left edge of the table; it is centred when the menu needs a wider window.
int g_tableLeft = kMargin;

QPoint CellPos(int row, int col)
{
    const int y = kMargin + row * kCell + (row >= 7 ? kBlockGap : 0);
    return QPoint(g_tableLeft + col * kCell, y);
}

QLineEdit* ValueField(const char* name, const char* hint)
{
    auto* field = new QLineEdit;
    field->setObjectName(name);
    field->setReadOnly(true);
    field->setFrame(false);
    field->setToolTip(hint);
    return field;
}

QLabel* Caption(const char* name, const char* text, QWidget* buddy)
{
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setBuddy(buddy);
    return label;
}

QString Fixed(Extended value, int precision, int digits)
{
    return QString::fromStdString(rtl::FloatToStrFixed(value, precision, digits));
}

TfrmPSE::TExitHook& ExitHook()
{
    static TfrmPSE::TExitHook hook;
    return hook;
}

} // namespace

void TfrmPSE::SetExitHook(TExitHook hook) { ExitHook() = std::move(hook); }

void TfrmPSE::ShowModeless(QWidget* window)
{
    if (!window)
        return;
    // Raising a minimised window leaves it minimised.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

TfrmPSE::TfrmPSE(QWidget* parent)
    : TMainForm(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                        Qt::WindowCloseButtonHint)
{
    setObjectName("frmPSE");
    setWindowTitle("Vestrago");

    BuildMenu();
    auto* area = new QWidget;
    area->setObjectName("PSEArea");
    // Every menu entry stays visible: the window is as wide as the menu
    // when the menu is wider than the table.
    BuildTable(area, std::max(kTableWidth, menuBar()->sizeHint().width()));
    setCentralWidget(area);
    // The window takes the size of its controls and cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    cbFormula->setFocus();
}

TfrmPSE::~TfrmPSE() = default;

void TfrmPSE::BuildTable(QWidget* area, int clientWidth)
{
    g_tableLeft = kMargin + (clientWidth - kTableWidth) / 2;
    QFont elementFont("Arial Narrow");
    elementFont.setPixelSize(13);
    elementFont.setBold(true);
    // Where Arial Narrow is missing a condensed face comes closest.
    elementFont.setStretch(QFont::Condensed);
    for (const TElementCell& e : kElements) {
        auto* button = new QPushButton(e.symbol, area);
        button->setObjectName(QString("BitBtn_") + e.symbol);
        button->setToolTip(e.name);
        button->setFont(elementFont);
        button->setFocusPolicy(Qt::ClickFocus);
        button->setAutoDefault(false);
        button->setFixedSize(kCell, kCell);
        button->move(CellPos(e.row, e.col));
        SetCaptionColor(button, InList(e.symbol, kBlue) ? QColor(Qt::blue)
                                : InList(e.symbol, kGrey) ? QColor(Qt::gray)
                                                          : QColor(Qt::black));
        const QString symbol = e.symbol;
        connect(button, &QPushButton::clicked, this, [this, symbol] { BitBtn_Click(symbol); });
        ElementButtons.push_back(button);
    }

    // Period 1 leaves the row between H and He free: the formula box and the
    // two buttons.
    const int pad = 2;
    const QPoint row0 = CellPos(0, 1);
    cbFormula = new QComboBox(area);
    cbFormula->setObjectName("cbFormula");
    cbFormula->setEditable(true);
    // The history is kept by Go, duplicates included.
    cbFormula->setInsertPolicy(QComboBox::NoInsert);
    // A formula is taken as typed: completing "C" to a longer history entry
    // would compute a formula the user never entered.
    cbFormula->setCompleter(nullptr);
    cbFormula->setToolTip("Enter Formula (enter ^ and the isotope number for special isotopes)");
    cbFormula->setGeometry(row0.x() + pad, row0.y(), 10 * kCell - 2 * pad, kCell - 1);
    OnEnterKey(cbFormula, [this] { btnGo->click(); });

    btnGo = new QPushButton("&Go", area);
    btnGo->setObjectName("btnGo");
    QFont goFont = btnGo->font();
    goFont.setBold(true);
    btnGo->setFont(goFont);
    SetCaptionColor(btnGo, QColor(0, 128, 0));
    btnGo->setGeometry(CellPos(0, 11).x() + pad, row0.y(), 3 * kCell - 2 * pad, kCell - 1);
    connect(btnGo, &QPushButton::clicked, this, [this] { btnGoClick(); });

    btnExit = new QPushButton("E&xit", area);
    btnExit->setObjectName("btnExit");
    // Alt+X belongs to the menu's Exit; two owners would cancel each other.
    btnExit->setShortcut(QKeySequence());
    btnExit->setGeometry(CellPos(0, 14).x() + pad, row0.y(), 3 * kCell - 2 * pad, kCell - 1);
    connect(btnExit, &QPushButton::clicked, this, [this] { close(); });

    // Periods 2 and 3 leave ten cells free: the formula view, then the
    // nominal mass and R+DB.
    FormulaView = new TFormulaView(area);
    FormulaView->setObjectName("FormulaView");
    QFont viewFont = FormulaView->GetFont();
    viewFont.setPointSize(12);
    FormulaView->SetFont(viewFont);
    FormulaView->setGeometry(QRect(CellPos(1, 2), QSize(10 * kCell, kCell)));

    MMassValue = ValueField("MMassValue", "Monoisotopic Mass (Sum of Most Abundant Isotopes Definition)");
    LMMassValue = ValueField("LMMassValue", "Monoisotopic Mass (Sum of Lowest Isotopes Mass Definition)");
    AMassValue = ValueField("AMassValue", "Average Mass (Sum of weighted Isotope Averages)");
    AMostAbundMassValue =
        ValueField("AMostAbundMassValue", "Most Abundant m/z (Centre of the highest Isotope Peak Cluster)");
    edNominalMass = ValueField("edNominalMass", "Nominal Mass");
    edDBE = ValueField("edDBE", "Rings & Double Bonds");
    lblMMass = Caption("lblMMass", "Monoisotopic m/z", MMassValue);
    lblLMMass = Caption("lblLMMass", "Monoiso. m/z (Lowest)", LMMassValue);
    lblAMass = Caption("lblAMass", "Average m/z", AMassValue);
    Label1 = Caption("Label1", "Most Abundant m/z", AMostAbundMassValue);
    lblNominal = Caption("lblNominal", "Nominal Mass", edNominalMass);
    lblDBE = Caption("lblDBE", "R+DB", edDBE);

    auto* small = new QWidget(area);
    small->setObjectName("NominalPanel");
    auto* smallLayout = new QHBoxLayout(small);
    smallLayout->setContentsMargins(pad, 0, pad, 0);
    smallLayout->addWidget(lblNominal);
    smallLayout->addWidget(edNominalMass, 3);
    smallLayout->addWidget(lblDBE);
    smallLayout->addWidget(edDBE, 2);
    small->setGeometry(QRect(CellPos(2, 2), QSize(10 * kCell, kCell)));

    // The exact masses below the table, across its full width.
    const int tableBottom = CellPos(8, 0).y() + kCell;
    auto* masses = new QWidget(area);
    masses->setObjectName("MassPanel");
    auto* grid = new QGridLayout(masses);
    grid->setContentsMargins(pad, 0, pad, 0);
    grid->setVerticalSpacing(2);
    grid->addWidget(lblMMass, 0, 0);
    grid->addWidget(MMassValue, 0, 1);
    grid->addWidget(Label1, 0, 2);
    grid->addWidget(AMostAbundMassValue, 0, 3);
    grid->addWidget(lblLMMass, 1, 0);
    grid->addWidget(LMMassValue, 1, 1);
    grid->addWidget(lblAMass, 1, 2);
    grid->addWidget(AMassValue, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    masses->setGeometry(kMargin, tableBottom + 6, clientWidth - 2 * kMargin, masses->sizeHint().height());

    area->setFixedSize(clientWidth, masses->geometry().bottom() + 1 + kMargin);
}

void TfrmPSE::BuildMenu()
{
    QMenuBar* bar = menuBar();
    auto item = [&](QAction*& action, const char* name, const char* text, void (TfrmPSE::*handler)()) {
        action = bar->addAction(text);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    item(mnFile, "mnFile", "E&xit", &TfrmPSE::mnuExitClick);
    item(mnDeviation, "mnDeviation", "&Deviation", &TfrmPSE::mnDeviationClick);
    item(mnMassDiff, "mnMassDiff", "&MassDiff", &TfrmPSE::mnMassDiffClick);
    item(Polymer1, "Polymer1", "&Polymer", &TfrmPSE::Polymer1Click);
    item(mnElemental, "mnElemental", "&Elemental", &TfrmPSE::mnElementalClick);
    item(mnuIsoDist, "mnuIsoDist", "&IsoDist", &TfrmPSE::mnuIsoDistClick);
    item(mnuLabelChecker, "mnuLabelChecker", "&LabelChecker", &TfrmPSE::mnuLabelCheckerClick);
    item(mnuIsoFitter, "mnuIsoFitter", "IsoFitter", &TfrmPSE::mnuIsoFitterClick);
    item(mnOptions, "mnOptions", "&Options", &TfrmPSE::mnOptionsClick);
    mnHelp = bar->addMenu("&Help");
    mnHelp->setObjectName("mnHelp");
    mnuHelp = mnHelp->addAction("&About");
    mnuHelp->setObjectName("mnuHelp");
    connect(mnuHelp, &QAction::triggered, this, [this] { mnuHelpClick(); });
}

// Every window exists by the first show; an entry whose window is not part
// of this build stays disabled.
void TfrmPSE::EnableMenuEntries()
{
    mnDeviation->setEnabled(frmDeviation != nullptr);
    mnMassDiff->setEnabled(frmMassDiff != nullptr);
    Polymer1->setEnabled(frmPolymer != nullptr);
    mnElemental->setEnabled(frmCalcSF != nullptr);
    mnuIsoDist->setEnabled(frmIsoDist != nullptr);
    mnuLabelChecker->setEnabled(frmLabelChecker != nullptr);
    mnuIsoFitter->setEnabled(frmIsoFitter != nullptr);
    mnOptions->setEnabled(frmPSEOptions != nullptr);
    mnuHelp->setEnabled(frmInfo != nullptr);
}

void TfrmPSE::showEvent(QShowEvent* event)
{
    TMainForm::showEvent(event);
    // Also sent when the window is restored from the task bar.
    if (FShown)
        return;
    FShown = true;
    FormShow();
}

void TfrmPSE::FormShow()
{
    EnableMenuEntries();
    try {
        LoadSettings();
    } catch (const std::exception& e) {
        TApplication::ShowException(e);
    }
    SetMassLabels();
    SetCaptionColor(findChild<QPushButton*>("BitBtn_Na"), QColor(Qt::blue));
}

void TfrmPSE::closeEvent(QCloseEvent* event)
{
    event->accept();
    FormClose();
}

void TfrmPSE::FormClose()
{
    // The search window may still be open: its close, which saves its
    // settings too, never runs now.
    if (frmCalcSF) {
        SaveStep("The search settings", [] { frmCalcSF->WriteDefaults(); });
        // Edits of the building-block table are in memory until its file is written.
        frmCalcSF->SaveBlockTable();
    }
    SaveStep("The program settings", [this] { SaveSettings(); });
    // A search or a label fit that is running would keep the program alive,
    // unseen, until it ends: the event loop only stops once control returns
    // to it.
    if (frmElementalResults)
        frmElementalResults->Cancelled = true;
    // A label fit stops after its running simplex call.
    if (frmLabelChecker)
        frmLabelChecker->BreakRequested = true;
    if (ExitHook())
        ExitHook()(0);
    else
        QCoreApplication::exit(0);
}

void TfrmPSE::SaveStep(const QString& what, const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception& e) {
        MessageDlg(what + " could not be saved.\n" + QString::fromStdString(rtl::ErrorText(e)), "Error",
                   QMessageBox::Warning);
    } catch (...) {
        MessageDlg(what + " could not be saved.", "Error", QMessageBox::Warning);
    }
}

void TfrmPSE::SetMassLabels()
{
    if (IonMass) {
        lblMMass->setText("Monoisotopic m/z");
        lblLMMass->setText("Monoiso. m/z (Lowest)");
        lblAMass->setText("Average m/z");
    } else {
        lblMMass->setText("Monoisotopic Mass");
        lblLMMass->setText("Monoiso. Mass (Lowest)");
        lblAMass->setText("Average Mass");
    }
}

void TfrmPSE::ClearMassFields()
{
    for (QLineEdit* field : {MMassValue, AMassValue, LMMassValue, edDBE, edNominalMass, AMostAbundMassValue})
        field->clear();
    FMassesShown = false;
}

void TfrmPSE::btnGoClick()
{
    if (!formula)
        formula = std::make_unique<MS::TFormula>();
    formula->Clear();
    formula->SetMzMode(IonMass);
    FMassesShown = false;
    const QString text = cbFormula->currentText();
    if (text.isEmpty()) {
        FormulaView->AnzFormel(formula.get());
        ClearMassFields();
        return;
    }

    // A failure leaves no value of an earlier formula beside the error.
    auto fail = [this] {
        FormulaView->SetError(true);
        ClearMassFields();
    };
    QString mono, lowest, average, mostAbundant, nominal, dbe;
    // Only this Go's own parse error may show: an error text an earlier
    // computation left in the formula would come up as if it were this one's.
    {
        std::string stale, staleCaption;
        formula->TakeLastError(stale, staleCaption);
    }
    try {
        // Characters outside the formula syntax are dropped by the parser,
        // whatever their encoding.
        bool parsed = false;
        {
            // The most abundant peak of large molecules takes a moment.
            TWaitCursor wait;
            parsed = formula->Parse(text.toStdString());
            if (parsed) {
                formula->SetIgnoreElectronMass(IgnoreElectronMasses);
                mono = Fixed(formula->MonoisotopicMass(), MonoPrecision, MonoDigits);
                lowest = Fixed(formula->LowestIsotopeMass(), MonoPrecision, MonoDigits);
                average = Fixed(formula->AverageMass(), AvePrecision, AveDigits);
                FMostAbundant = formula->MostAbundantMass();
                mostAbundant = Fixed(FMostAbundant, MonoPrecision, MonoDigits);
                nominal = QString::number(formula->NominalMass());
                formula->HillSort();
                dbe = QString::fromStdString(rtl::FloatToStrGeneral(formula->RingsPlusDoubleBonds()));
            }
        }
        if (!parsed) {
            fail();
            std::string message, caption;
            if (formula->TakeLastError(message, caption))
                MessageDlg(QString::fromStdString(message), QString::fromStdString(caption), QMessageBox::Warning);
            return;
        }
    } catch (...) {
        // A count too large for the program: the exception display shows it.
        formula->Clear();
        fail();
        throw;
    }
    MMassValue->setText(mono);
    LMMassValue->setText(lowest);
    AMassValue->setText(average);
    AMostAbundMassValue->setText(mostAbundant);
    edNominalMass->setText(nominal);
    FormulaView->AnzFormel(formula.get());
    edDBE->setText(dbe);
    FMassesShown = true;

    // The isotope-pattern window follows the formula while it is open.
    if (frmIsoDist && frmIsoDist->isVisible()) {
        frmIsoDist->edFormula->setText(text);
        frmIsoDist->Calculate();
    }

    cbFormula->insertItem(0, text);
}

void TfrmPSE::ShowMasses()
{
    if (!formula)
        return;
    formula->SetIgnoreElectronMass(IgnoreElectronMasses);
    formula->SetMzMode(IonMass);
    // After a failed or empty Go the fields stay empty: there is no formula
    // whose masses they could show.
    if (!FMassesShown)
        return;
    MMassValue->setText(Fixed(formula->MonoisotopicMass(), MonoPrecision, MonoDigits));
    LMMassValue->setText(Fixed(formula->LowestIsotopeMass(), MonoPrecision, MonoDigits));
    AMassValue->setText(Fixed(formula->AverageMass(), AvePrecision, AveDigits));
    // The most abundant peak takes the new decimals too. It is an m/z of
    // the pattern whatever the two switches say, so the value of the last
    // Go stands and is not computed again.
    AMostAbundMassValue->setText(Fixed(FMostAbundant, MonoPrecision, MonoDigits));
}

void TfrmPSE::LoadSettings()
{
    bool exists = false;
    {
        TRegistry reg;
        exists = reg.OpenKey(kSettingsKey, false);
        reg.CloseKey();
    }
    if (!exists) {
        // A store that cannot be written is reported when the program closes.
        try {
            SaveSettings();
        } catch (const ERegistryException&) {
        }
    }
    TRegistry reg;
    if (!reg.OpenKey(kSettingsKey, false))
        return;
    // A value that does not read is skipped and its field keeps its value;
    // stored decimals are kept within what the dialog offers.
    auto readDigits = [&reg](const char* name, int& field, int maxDigits) {
        try {
            if (reg.ValueExists(name))
                field = std::clamp(reg.ReadInteger(name), 0, maxDigits);
        } catch (const ERegistryException&) {
        }
    };
    auto readBool = [&reg](const char* name, bool& field) {
        try {
            if (reg.ValueExists(name))
                field = reg.ReadBool(name);
        } catch (const ERegistryException&) {
        }
    };
    readDigits("MonoDigits", MonoDigits, MaxMonoDigits);
    readDigits("AveDigits", AveDigits, MaxAveDigits);
    readBool("IonMass", IonMass);
    readBool("IgnoreElectronMasses", IgnoreElectronMasses);
    reg.CloseKey();
}

void TfrmPSE::SaveSettings()
{
    TRegistry reg;
    reg.OpenKey(kSettingsKey, true);
    reg.WriteInteger("MonoDigits", MonoDigits);
    reg.WriteInteger("AveDigits", AveDigits);
    reg.WriteBool("IonMass", IonMass);
    reg.WriteBool("IgnoreElectronMasses", IgnoreElectronMasses);
    reg.CloseKey();
}

void TfrmPSE::mnOptionsClick()
{
    TfrmPSEOptions* dialog = frmPSEOptions;
    if (!dialog)
        return;
    dialog->cbIgEMass->setChecked(IgnoreElectronMasses);
    dialog->cbMonoMassDigits->setCurrentIndex(MonoDigits);
    dialog->cbAveMassDigits->setCurrentIndex(AveDigits);
    dialog->cbMZ->setChecked(IonMass);
    if (dialog->exec() != QDialog::Accepted)
        return;
    if (dialog->cbMonoMassDigits->currentIndex() >= 0)
        MonoDigits = dialog->cbMonoMassDigits->currentIndex();
    if (dialog->cbAveMassDigits->currentIndex() >= 0)
        AveDigits = dialog->cbAveMassDigits->currentIndex();
    IonMass = dialog->cbMZ->isChecked();
    SetMassLabels();
    IgnoreElectronMasses = dialog->cbIgEMass->isChecked();
    if (formula)
        ShowMasses();
}

void TfrmPSE::BitBtn_Click(const QString& symbol) { ShowElementInfo(symbol); }

void TfrmPSE::ShowElementInfo(const QString& symbol)
{
    if (!frmElementInfo)
        return;
    frmElementInfo->SetMonoDigits(MonoDigits);
    frmElementInfo->SetAveDigits(AveDigits);
    frmElementInfo->ShowElement(symbol);
    ShowModeless(frmElementInfo);
}

void TfrmPSE::mnuExitClick() { close(); }

void TfrmPSE::mnDeviationClick()
{
    if (!frmDeviation)
        return;
    ShowModeless(frmDeviation);
}

void TfrmPSE::mnMassDiffClick()
{
    if (!frmMassDiff)
        return;
    ShowModeless(frmMassDiff);
}

void TfrmPSE::Polymer1Click()
{
    if (!frmPolymer)
        return;
    ShowModeless(frmPolymer);
}

void TfrmPSE::mnElementalClick()
{
    if (!frmCalcSF)
        return;
    ShowModeless(frmCalcSF);
}

void TfrmPSE::mnuIsoDistClick()
{
    if (!frmIsoDist)
        return;
    // With an empty box the window shows the formula it already holds.
    if (!cbFormula->currentText().isEmpty())
        frmIsoDist->edFormula->setText(cbFormula->currentText());
    // It opens to the right of the table, as tall as the main window. Where
    // the screen has no room there it opens to the left, narrowed as far as
    // its controls allow where it must, and only where neither side has room
    // does it move over the main window.
    const int narrowest = std::max(frmIsoDist->minimumWidth(), frmIsoDist->minimumSizeHint().width());
    if (frmIsoDist->width() != FIsoDistPlacedWidth)
        FIsoDistWidth = frmIsoDist->width(); // the user's width
    PlaceBeside(frmIsoDist, this, frameGeometry().top(), QSize(FIsoDistWidth, height()), narrowest);
    FIsoDistPlacedWidth = frmIsoDist->width();
    ShowModeless(frmIsoDist);
    frmIsoDist->Calculate();
}

void TfrmPSE::mnuLabelCheckerClick()
{
    if (!frmLabelChecker)
        return;
    ShowModeless(frmLabelChecker);
}

void TfrmPSE::mnuIsoFitterClick()
{
    if (!frmIsoFitter)
        return;
    ShowModeless(frmIsoFitter);
}

void TfrmPSE::mnuHelpClick()
{
    if (!frmInfo)
        return;
    frmInfo->exec();
}
