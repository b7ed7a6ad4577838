/*
 * A modal dialog that edits display and search settings which belong partly to the results window
 * and partly to the parameters window. The constructor builds three columns of controls and
 * connects the check boxes to handlers that enable or disable their groups. It then seeds the
 * controls from the global windows frmElementalResults and frmCalcSF, when they exist. Exchange
 * runs LoadFrom, shows the dialog, and calls StoreTo only when the dialog is accepted. StoreTo
 * copies digits, limits, parity and ratio choices back into both windows and refreshes status-bar
 * panels 4 to 6 of the results window. The isotope-comparison box is the exception: it pushes its
 * state into frmCalcSF as soon as it toggles.
 */
#include "composition_search/results_options.h"

#include "components/number_edit.h"
#include "composition_search/calc_sf.h"
#include "composition_search/elemental_results.h"
#include "composition_search/search_controls.h"
#include "composition_search/search_texts.h"
#include "platform/control_colour.h"
#include "platform/tool_window.h"
#include "platform/window_set.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Items run from "0" to maxDigits, so an item's index equals its digit count; for example,
// maxDigits 6 gives seven items, and index 3 means three digits.
QComboBox* DigitList(int maxDigits, const char* name, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    for (int i = 0; i <= maxDigits; ++i)
        box->addItem(QString::number(i));
    return box;
}

// Each caller gives its own range and ZeroEmpty flag; only edDBEmin, whose range starts at -1,
// passes false.
TValidateEdit* NumberEdit(double min, double max, bool zeroEmpty, const char* name, QWidget* parent)
{
    auto* edit = new TValidateEdit(min, max, 0, parent);
    edit->setObjectName(name);
    edit->ZeroEmpty = zeroEmpty;
    // Room for the longest number (four characters) and a little more.
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QString(6, '0')) + 8);
    return edit;
}

// Each helper sets an object name equal to the member it fills.
QRadioButton* Radio(const QString& caption, const char* name, QWidget* parent)
{
    auto* r = new QRadioButton(caption, parent);
    r->setObjectName(name);
    return r;
}

QCheckBox* Check(const QString& caption, const char* name, QWidget* parent)
{
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    return c;
}

// A digit count that lies outside the list's items shows no choice; OK then
// keeps the stored count instead of taking "no choice" for one.
int ChosenDigits(const QComboBox* box, int stored) { return box->currentIndex() >= 0 ? box->currentIndex() : stored; }

} // namespace

// The order of steps matters: signals are connected before FormCreate, so any check box that
// FormCreate changes fires its handler. The fixed size is taken only after FormCreate has filled
// the controls.
TfrmElemResultsOptions::TfrmElemResultsOptions(QWidget* parent)
    : QDialog(parent, FixedDialogFlags())
{
    setObjectName("frmElemResultsOptions");
    setWindowTitle("Elemental Results Options");
    setModal(true);

    cbSignedDeviation = Check("Signed Deviation", "cbSignedDeviation", this);

    gbDigits = new QGroupBox("Precision Digits", this);
    gbDigits->setObjectName("gbDigits");
    cbMassDigits = DigitList(6, "cbMassDigits", gbDigits);
    cbDevDigits = DigitList(4, "cbDevDigits", gbDigits);
    cbrDevDigits = DigitList(4, "cbrDevDigits", gbDigits);
    auto* digits = new QGridLayout(gbDigits);
    const std::pair<const char*, QComboBox*> digitRows[] = {
        {"Masses", cbMassDigits}, {"Absolute Deviation", cbDevDigits}, {"Relative Deviation", cbrDevDigits}};
    int line = 0;
    // The counter gives each caption and box the same grid row, with the caption in column 0 and
    // the box in column 1.
    for (auto [caption, box] : digitRows) {
        auto* label = new QLabel(caption, gbDigits);
        label->setBuddy(box);
        digits->addWidget(label, line, 0);
        digits->addWidget(box, line, 1);
        ++line;
    }

    edMaxResults = NumberEdit(0, 5000, true, "edMaxResults", this);
    auto* lblMaxResults = new QLabel("max Results", this);
    lblMaxResults->setBuddy(edMaxResults);

    gbParity = new QGroupBox("Electron Parity", this);
    gbParity->setObjectName("gbParity");
    rbEven = Radio("even", "rbEven", gbParity);
    rbOdd = Radio("odd", "rbOdd", gbParity);
    rbBoth = Radio("both", "rbBoth", gbParity);
    // Radio buttons that share a parent group box exclude each other, so checking one unchecks the
    // others.
    rbBoth->setChecked(true);
    auto* parity = new QHBoxLayout(gbParity);
    for (QRadioButton* r : {rbEven, rbOdd, rbBoth})
        parity->addWidget(r);

    cbRDB = Check("Apply R+DB Constraints", "cbRDB", this);
    // gbRDB's enabled state is set from this default by the cbRDBClick call in FormCreate, not
    // here.
    cbRDB->setChecked(true);
    gbRDB = new QGroupBox("R+DB", this);
    gbRDB->setObjectName("gbRDB");
    edDBEmin = NumberEdit(-1, 200, false, "edDBEmin", gbRDB);
    edDBEmax = NumberEdit(0, 200, true, "edDBEmax", gbRDB);
    auto* rdb = new QGridLayout(gbRDB);
    auto* lblMin = new QLabel("min", gbRDB);
    lblMin->setBuddy(edDBEmin);
    auto* lblMax = new QLabel("max", gbRDB);
    lblMax->setBuddy(edDBEmax);
    rdb->addWidget(lblMin, 0, 0);
    rdb->addWidget(edDBEmin, 0, 1);
    rdb->addWidget(lblMax, 1, 0);
    rdb->addWidget(edDBEmax, 1, 1);

    cbIsoDistComp = Check("Isotopic Distribution Comparison", "cbIsoDistComp", this);
    // edLimit and lblLimit stay enabled until cbIsoDistCompClick runs or LoadFrom sets them,
    // because FormCreate does not touch this box.
    cbIsoDistComp->setChecked(true);
    edLimit = NumberEdit(0, 1000, true, "edLimit", this);
    lblLimit = new QLabel("Limit", this);
    lblLimit->setObjectName("lblLimit");
    lblLimit->setBuddy(edLimit);
    const QString limitHint = "Cutoff Limit for Isotope Fit (1000 perfect  - 0 poor)";
    edLimit->setToolTip(limitHint);
    lblLimit->setToolTip(limitHint);

    cbElementalRatio = Check("Use Elemental Ratio Constraints", "cbElementalRatio", this);
    gbElementalRatioRange = new QGroupBox("Elemental Ratio Range", this);
    gbElementalRatioRange->setObjectName("gbElementalRatioRange");
    // Starts disabled to match the unchecked cbElementalRatio; cbElementalRatioClick later resyncs
    // it.
    gbElementalRatioRange->setEnabled(false);
    rbCommonRange = Radio("Common (99.7%)", "rbCommonRange", gbElementalRatioRange);
    rbExtendedRange = Radio("Extended (99.99%)", "rbExtendedRange", gbElementalRatioRange);
    rbCommonRange->setChecked(true);
    auto* ratio = new QVBoxLayout(gbElementalRatioRange);
    ratio->addWidget(rbCommonRange);
    ratio->addWidget(rbExtendedRange);

    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    // As the default button, OK is pressed by Enter, which then reaches accept.
    btnOK->setDefault(true);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");

    // Left: display; middle: what is listed; right: ratio rules and buttons.
    auto* left = new QVBoxLayout;
    left->addWidget(cbSignedDeviation);
    left->addWidget(gbDigits);
    auto* rows = new QHBoxLayout;
    rows->addWidget(lblMaxResults);
    rows->addWidget(edMaxResults);
    rows->addStretch(1);
    left->addLayout(rows);
    left->addStretch(1);

    auto* middle = new QVBoxLayout;
    middle->addWidget(gbParity);
    middle->addWidget(cbRDB);
    middle->addWidget(gbRDB);
    middle->addWidget(cbIsoDistComp);
    auto* limit = new QHBoxLayout;
    limit->addWidget(lblLimit);
    limit->addWidget(edLimit);
    limit->addStretch(1);
    middle->addLayout(limit);
    middle->addStretch(1);

    auto* right = new QVBoxLayout;
    right->addWidget(cbElementalRatio);
    right->addWidget(gbElementalRatioRange);
    right->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    right->addLayout(buttons);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(middle);
    layout->addLayout(right);

    // toggled also fires on programmatic setChecked when the state actually changes, so LoadFrom
    // can trigger these handlers as well.
    connect(cbRDB, &QCheckBox::toggled, this, &TfrmElemResultsOptions::cbRDBClick);
    connect(cbElementalRatio, &QCheckBox::toggled, this, &TfrmElemResultsOptions::cbElementalRatioClick);
    connect(cbIsoDistComp, &QCheckBox::toggled, this, &TfrmElemResultsOptions::cbIsoDistCompClick);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    FormCreate();
    // A dialog border: the size is fixed.
    setFixedSize(std::max(448, sizeHint().width()), std::max(250, sizeHint().height()));
}

// The handlers are called explicitly at the end because setChecked with an unchanged state emits
// no toggled signal. Without these calls, the group states would stay as the constructor left
// them.
void TfrmElemResultsOptions::FormCreate()
{
    // Created after the results window and the parameters window.
    if (frmElementalResults) {
        // The stored digit count is used directly as the item index (see DigitList).
        cbMassDigits->setCurrentIndex(frmElementalResults->MassDigits);
        cbDevDigits->setCurrentIndex(frmElementalResults->DevDigits);
        cbrDevDigits->setCurrentIndex(frmElementalResults->rDevDigits);
        cbSignedDeviation->setChecked(frmElementalResults->SignedDeviation);
    }
    if (frmCalcSF) {
        edMaxResults->setText(frmCalcSF->edMaxResults->text());
        // The DB limits are taken as numbers here, while LoadFrom copies them as the other
        // window's text.
        edDBEmin->SetValue(frmCalcSF->DBEmin);
        edDBEmax->SetValue(frmCalcSF->DBEmax);
        cbRDB->setChecked(frmCalcSF->cbRDB->isChecked());
        cbElementalRatio->setChecked(frmCalcSF->cbElementalRatio->isChecked());
    }
    cbRDBClick();
    cbElementalRatioClick();
}

// Disabling gbRDB also disables the two edits inside it; the font and colour helpers receive the
// same on flag.
void TfrmElemResultsOptions::cbRDBClick()
{
    const bool on = cbRDB->isChecked();
    gbRDB->setEnabled(on);
    SetGroupFont(gbRDB, on);
    SetEditColour(edDBEmin, on);
    SetEditColour(edDBEmax, on);
}

void TfrmElemResultsOptions::cbElementalRatioClick()
{
    const bool on = cbElementalRatio->isChecked();
    gbElementalRatioRange->setEnabled(on);
    SetGroupFont(gbElementalRatioRange, on);
}

// The changes go to the global frmCalcSF, not to the params passed to Exchange.
void TfrmElemResultsOptions::cbIsoDistCompClick()
{
    // Takes effect in the parameters window at once; Cancel does not undo it.
    const bool on = cbIsoDistComp->isChecked();
    edLimit->setEnabled(on);
    lblLimit->setEnabled(on);
    if (frmCalcSF) {
        frmCalcSF->edLimit->setEnabled(on);
        frmCalcSF->lblLimit->setEnabled(on);
        frmCalcSF->cbIsoDistComp->setChecked(on);
    }
}

// Anything other than even or odd maps to epBoth.
int TfrmElemResultsOptions::Parity() const
{
    return rbEven->isChecked() ? epEven : (rbOdd->isChecked() ? epOdd : epBoth);
}

void TfrmElemResultsOptions::LoadFrom(TfrmElementalResults& results, TfrmCalcSF& params)
{
    cbMassDigits->setCurrentIndex(results.MassDigits);
    cbDevDigits->setCurrentIndex(results.DevDigits);
    cbrDevDigits->setCurrentIndex(results.rDevDigits);
    edMaxResults->setText(params.edMaxResults->text());
    // The DB limits and the row limit are copied as text, so whatever the parameters window shows
    // is carried over unchanged.
    edDBEmin->setText(params.edDBEmin->text());
    edDBEmax->setText(params.edDBEmax->text());
    cbRDB->setChecked(params.cbRDB->isChecked());
    cbElementalRatio->setChecked(params.cbElementalRatio->isChecked());
    cbIsoDistComp->setChecked(params.cbIsoDistComp->isChecked());
    edLimit->SetValue(params.edLimit->Value());
    // Set directly, because setting cbIsoDistComp to the state it already has emits no toggled
    // signal and cbIsoDistCompClick would not run.
    edLimit->setEnabled(cbIsoDistComp->isChecked());
    lblLimit->setEnabled(cbIsoDistComp->isChecked());
    (params.rbCommonRange->isChecked() ? rbCommonRange : rbExtendedRange)->setChecked(true);
    cbSignedDeviation->setChecked(results.SignedDeviation);
    // Called explicitly for the same reason as in FormCreate: an unchanged check state fires no
    // handler.
    cbRDBClick();
    cbElementalRatioClick();

    // The parity as the parameters window has it, into both windows.
    const int parity = params.rbEven->isChecked() ? epEven : (params.rbOdd->isChecked() ? epOdd : epBoth);
    // The results window takes this parity before the dialog is shown, so Cancel leaves it in
    // place.
    results.SetElectronParity(parity);
    (parity == epEven ? rbEven : parity == epOdd ? rbOdd : rbBoth)->setChecked(true);
    // Only the parity and ratio panels are refreshed here; the charge panel (5) is refreshed in
    // StoreTo.
    results.stbElemResults->SetPanelText(4, ParityPanelText(parity));
    results.stbElemResults->SetPanelText(
        6, RatioPanelText(cbElementalRatio->isChecked(), rbCommonRange->isChecked()));
}

void TfrmElemResultsOptions::StoreTo(TfrmElementalResults& results, TfrmCalcSF& params)
{
    // If a box shows no choice, the window's current count is kept; for example, a stored
    // MassDigits of 9 is outside the 0 to 6 items, so it survives OK unchanged.
    results.MassDigits = ChosenDigits(cbMassDigits, results.MassDigits);
    results.rDevDigits = ChosenDigits(cbrDevDigits, results.rDevDigits);
    results.DevDigits = ChosenDigits(cbDevDigits, results.DevDigits);
    results.SignedDeviation = cbSignedDeviation->isChecked();

    // Each value is read once, so the parameters window and the results window receive the same
    // numbers.
    const int maxResults = edMaxResults->IntValue();
    const int dbeMin = edDBEmin->IntValue();
    const int dbeMax = edDBEmax->IntValue();
    params.SetParameters(maxResults, dbeMin, dbeMax);
    params.cbRDB->setChecked(cbRDB->isChecked());
    params.cbElementalRatio->setChecked(cbElementalRatio->isChecked());
    params.cbIsoDistComp->setChecked(cbIsoDistComp->isChecked());
    params.edLimit->SetValue(edLimit->Value());
    (rbCommonRange->isChecked() ? params.rbCommonRange : params.rbExtendedRange)->setChecked(true);

    results.SetMaxResults(maxResults);
    results.SetDBEmin(dbeMin);
    results.SetDBEmax(dbeMax);

    // Parity is read from this dialog's radios and pushed into both windows, the reverse direction
    // of LoadFrom.
    const int parity = Parity();
    results.SetElectronParity(parity);
    (parity == epEven ? params.rbEven : parity == epOdd ? params.rbOdd : params.rbBoth)->setChecked(true);
    results.stbElemResults->SetPanelText(4, ParityPanelText(parity));
    // For example, charge 2 gives "Charge: +2", -1 gives "Charge: -1" and 0 gives "Charge: 0".
    results.stbElemResults->SetPanelText(5, "Charge: " + SignedChargeText(results.GetCharge()));
    results.stbElemResults->SetPanelText(
        6, RatioPanelText(cbElementalRatio->isChecked(), rbCommonRange->isChecked()));
}

// Returns false on Cancel without calling StoreTo. Changes that LoadFrom already made, such as the
// parity and panels of the results window and any isotope toggle pushed to frmCalcSF, stay in
// place.
bool TfrmElemResultsOptions::Exchange(TfrmElementalResults& results, TfrmCalcSF& params)
{
    LoadFrom(results, params);
    if (ExecOwnedBy(this, &results) != QDialog::Accepted)
        return false;
    StoreTo(results, params);
    return true;
}
