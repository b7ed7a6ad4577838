/*
 * Compares a measured mass with a formula's monoisotopic mass and shows their unsigned distance in
 * mmu and in ppm. Enter in the formula box parses the text and writes its mass into edRefMass. It
 * then moves the focus there, selected, and adds the text to the box's history. Enter in
 * edRefMass, or Calculate, parses again and has ShowDeviation write both results. The window owns
 * one formula object, created on the first parse and reused after that; cbMZ sets the m/z mode
 * used for each parse and picks the mass field's caption.
 */
#include "app/deviation.h"

#include "app/formula_input.h"
#include "app/main_window.h"
#include "components/formula_view.h"
#include "components/number_edit.h"
#include "engine/formula.h"
#include "platform/enter_key.h"
#include "platform/number_text.h"
#include "platform/tool_window.h"
#include "platform/window_set.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Shown in both result fields whenever either mass is missing or not positive.
constexpr const char* kError = "Error";

// Builds the read-only, frameless, bold 16-pixel fields that hold the two deviations.
QLineEdit* ResultField(const char* name, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setReadOnly(true);
    field->setFrame(false);
    QFont f = field->font();
    f.setBold(true);
    f.setPixelSize(16);
    field->setFont(f);
    // Room for "1000000.00" and more.
    field->setMinimumWidth(field->fontMetrics().horizontalAdvance("00000000.00") + 8);
    return field;
}

} // namespace

TfrmDeviation::TfrmDeviation(QWidget* parent)
    : QDialog(parent, ToolWindowFlags())
{
    setObjectName("frmDeviation");
    setWindowTitle("Mass Deviation");

    auto* formulaLabel = new QLabel("Formula", this);
    cbFormula = new QComboBox(this);
    cbFormula->setObjectName("cbFormula");
    cbFormula->setEditable(true);
    // The history is kept by Enter, repeats included.
    cbFormula->setInsertPolicy(QComboBox::NoInsert);
    // Without a completer the text is taken exactly as typed.
    cbFormula->setCompleter(nullptr);
    cbFormula->setToolTip("Enter Formula (enter ^ and the isotope number for special isotopes)");
    cbFormula->setMinimumWidth(260);
    formulaLabel->setBuddy(cbFormula);

    FormulaView = new TFormulaView(this);
    FormulaView->setObjectName("FormulaView");
    FormulaView->SetColor(QColor(0xF4, 0xF7, 0xFC)); // clInactiveBorder
    QFont viewFont("Lucida Sans Unicode");
    viewFont.setPixelSize(19);
    viewFont.setBold(true);
    FormulaView->SetFont(viewFont);
    FormulaView->setMinimumHeight(36);

    // The measured mass accepts 0 to 1e9 with RefMassDigits (6) decimals.
    edRefMass = new TValidateEdit(0, 1e9, RefMassDigits, this);
    edRefMass->setObjectName("edRefMass");
    edRefMass->ZeroEmpty = true;
    // Up to 999999.999999: six decimals of any mass the instruments measure.
    edRefMass->setMaxLength(13);
    lblRefMass = new QLabel("Monoisotopic Mass", this);
    lblRefMass->setObjectName("lblRefMass");
    lblRefMass->setBuddy(edRefMass);

    edDevMmu = ResultField("edDevMmu", this);
    edDevPpm = ResultField("edDevPpm", this);
    auto* lblMmu = new QLabel("Deviation [mmu]", this);
    auto* lblPpm = new QLabel("Deviation [ppm]", this);

    cbMZ = new QCheckBox("Calculate m/z Values", this);
    cbMZ->setObjectName("cbMZ");
    cbMZ->setChecked(true);
    cbMZ->setToolTip("If not checked, Ionmasses are calculated - z is regarded as unity");

    // Enter belongs to the edits' own handlers, never to a button.
    btnCalc = PlainButton("&Calculate", "btnCalc", this);
    btnClose = PlainButton("C&lose", "btnClose", this);

    auto* grid = new QGridLayout;
    grid->addWidget(lblRefMass, 0, 0);
    grid->addWidget(edRefMass, 0, 1);
    grid->addWidget(lblMmu, 1, 0);
    grid->addWidget(edDevMmu, 1, 1);
    grid->addWidget(lblPpm, 2, 0);
    grid->addWidget(edDevPpm, 2, 1);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cbMZ);
    buttons->addStretch(1);
    buttons->addWidget(btnCalc);
    buttons->addWidget(btnClose);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(formulaLabel);
    layout->addWidget(cbFormula);
    layout->addWidget(FormulaView);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // The window takes its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnCalc, &QPushButton::clicked, this, [this] { btnCalcClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
    // The label follows the box however it changes.
    connect(cbMZ, &QCheckBox::toggled, this, [this] { cbMZClick(); });
    OnEnterKey(edRefMass, [this] { edRefMassKeyPress(); });
    OnEnterKey(cbFormula, [this] { cbFormulaKeyPress(); });

    // Sets the caption once for the box's initial checked state, since toggled only fires on a
    // change.
    cbMZClick();
}

TfrmDeviation::~TfrmDeviation() = default;

void TfrmDeviation::showEvent(QShowEvent* event)
{
    // After the dialog's own placement, which knows no owner.
    QDialog::showEvent(event);
    if (!event->spontaneous())
        CentreToolWindow(this, frmPSE);
}

bool TfrmDeviation::ParseFormula()
{
    // ParseWithMessage empties the formula before each parse, so reusing the object carries
    // nothing over from an earlier formula.
    if (!formula)
        formula = std::make_unique<MS::TFormula>();
    if (!ParseWithMessage(*formula, cbFormula->currentText(), cbMZ->isChecked(), this)) {
        FormulaView->SetError(true);
        return false;
    }
    // Hill order is applied before the view draws the formula.
    formula->HillSort();
    FormulaView->AnzFormel(formula.get());
    return true;
}

void TfrmDeviation::ShowDeviation()
{
    // Before the first parse there is no formula, and c is 0, which leads to Error.
    const Extended c = formula ? formula->MonoisotopicMass() : 0;
    const double m = edRefMass->Value();
    // Without a measured mass there is no deviation: its distance from 0
    // (100 % of the mass) would look like a result.
    if (!(c > 0) || !(m > 0)) {
        edDevMmu->setText(kError);
        edDevPpm->setText(kError);
        return;
    }
    const double mmu = static_cast<double>(std::fabs(m - c) * 1000);
    const double ppm = static_cast<double>(mmu / c * 1000);
    // Both results are shown with two decimals.
    edDevMmu->setText(FixedText(mmu, 15, 2));
    edDevPpm->setText(FixedText(ppm, 15, 2));
}

void TfrmDeviation::btnCalcClick()
{
    // ShowDeviation runs whether or not the parse succeeded. It shows Error unless the formula's
    // mass and the measured mass are both positive.
    ParseFormula();
    ShowDeviation();
}

void TfrmDeviation::edRefMassKeyPress()
{
    ParseFormula();
    ShowDeviation();
}

void TfrmDeviation::cbFormulaKeyPress()
{
    // The text is taken before parsing, so the history gets exactly what was typed.
    const QString text = cbFormula->currentText();
    ParseFormula();
    // ParseFormula creates the formula before parsing, so it is never null here, even after a
    // failed parse.
    const Extended mass = formula->MonoisotopicMass();
    if (mass > 0)
        edRefMass->setText(FixedText(mass, 15, 5));
    else
        edRefMass->clear();
    edRefMass->setFocus();
    // Ready for the measured value to be typed over it.
    edRefMass->selectAll();
    // Each Enter adds the text at the top, duplicates included. setEditText then leaves the box
    // showing this text whatever the insertion did to the current item.
    cbFormula->insertItem(0, text);
    cbFormula->setEditText(text);
}

void TfrmDeviation::cbMZClick()
{
    // In m/z mode the mass field is captioned as an m/z.
    lblRefMass->setText(cbMZ->isChecked() ? "Monoisotopic m/z" : "Monoisotopic Mass");
}
