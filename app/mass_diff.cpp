/*
 * Two formulas are parsed, and the dialog shows their monoisotopic and nominal masses, their exact
 * and nominal difference, and the resolving power needed to separate them. Calculate parses both
 * formulas and fills the mass fields. It sets FPairShown only when both texts are non-empty and
 * both parse, and ShowDifferences reads that flag. Enter in either edit parses only that formula,
 * clears the differences and moves focus onward. The m/z switch and the digit choice redraw only
 * the fields that already hold a value. formula1 and formula2 are created on first use and kept
 * afterwards, even after a failed parse.
 */
#include "app/mass_diff.h"

#include "app/formula_input.h"
#include "app/main_window.h"
#include "components/formula_view.h"
#include "engine/formula.h"
#include "platform/enter_key.h"
#include "platform/number_text.h"
#include "platform/tool_window.h"
#include "platform/window_set.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The minimum width is measured on sample text in the field's own font, plus a small margin.
QLineEdit* ReadOnlyField(const char* name, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setReadOnly(true);
    // Room for a 9-digit mass with 8 decimals.
    field->setMinimumWidth(field->fontMetrics().horizontalAdvance("000000000.00000000") + 10);
    return field;
}

// The buddy links the label to its field, so a shortcut in the label text would move focus to that
// field.
QLabel* Caption(const char* name, const char* text, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setBuddy(buddy);
    return label;
}

// Both formula views get the same grey colour, bold 19-pixel font and 36-pixel minimum height.
TFormulaView* FormulaViewOf(const char* name, QWidget* parent)
{
    auto* view = new TFormulaView(parent);
    view->setObjectName(name);
    view->SetColor(QColor(0xB4, 0xB4, 0xB4)); // clActiveBorder
    QFont f("Lucida Sans Unicode");
    f.setPixelSize(19);
    f.setBold(true);
    view->SetFont(f);
    view->setMinimumHeight(36);
    return view;
}

} // namespace

TfrmMassDiff::TfrmMassDiff(QWidget* parent)
    : QDialog(parent, ToolWindowFlags())
{
    setObjectName("frmMassDiff");
    setWindowTitle("Mass Differences");

    edFormula1 = new QLineEdit(this);
    edFormula1->setObjectName("edFormula1");
    edFormula2 = new QLineEdit(this);
    edFormula2->setObjectName("edFormula2");
    // Both edits are sized to a sample formula of typical length in their own font.
    for (QLineEdit* e : {edFormula1, edFormula2})
        e->setMinimumWidth(e->fontMetrics().horizontalAdvance("C100H150N30O40S2Cl2") + 12);
    FormulaView1 = FormulaViewOf("FormulaView1", this);
    FormulaView2 = FormulaViewOf("FormulaView2", this);
    edMMF1 = ReadOnlyField("edMMF1", this);
    edMMF2 = ReadOnlyField("edMMF2", this);
    edNMF1 = ReadOnlyField("edNMF1", this);
    edNMF2 = ReadOnlyField("edNMF2", this);
    edMassDiffe = ReadOnlyField("edMassDiffe", this);
    edMassDiffn = ReadOnlyField("edMassDiffn", this);
    edReso10 = ReadOnlyField("edReso10", this);
    edResoFWHM = ReadOnlyField("edResoFWHM", this);
    lblMMF1 = Caption("lblMMF1", "Mono. Mass F1", edMMF1, this);
    lblMMF2 = Caption("lblMMF2", "Mono. Mass F2", edMMF2, this);
    lblNMF1 = Caption("lblNMF1", "Nominal Mass F1", edNMF1, this);
    lblNMF2 = Caption("lblNMF2", "Nominal Mass F2", edNMF2, this);

    cbMZValue = new QCheckBox("calculate with m/z", this);
    cbMZValue->setObjectName("cbMZValue");
    cbMassDigits = new QComboBox(this);
    cbMassDigits->setObjectName("cbMassDigits");
    // Item i shows the digit count i, so the index can be used directly as MassDigits. Index 6 is
    // chosen before the signals are connected, so cbMassDigitsChange does not run for this initial
    // choice.
    for (int i = 0; i <= 8; ++i)
        cbMassDigits->addItem(QString::number(i));
    cbMassDigits->setCurrentIndex(6);

    // Enter belongs to the edits' own handlers, never to a button.
    btnCalc = PlainButton("&Calculate", "btnCalc", this);
    btnClose = PlainButton("C&lose", "btnClose", this);

    auto* formulas = new QGridLayout;
    formulas->addWidget(Caption("lblFormula1", "Formula 1", edFormula1, this), 0, 0);
    formulas->addWidget(edFormula1, 0, 1);
    formulas->addWidget(FormulaView1, 0, 2);
    formulas->addWidget(Caption("lblFormula2", "Formula 2", edFormula2, this), 1, 0);
    formulas->addWidget(edFormula2, 1, 1);
    formulas->addWidget(FormulaView2, 1, 2);
    // Only the formula-view column stretches, so extra width goes to the rendered formulas.
    formulas->setColumnStretch(2, 1);
    FormulaView1->setMinimumWidth(220);

    auto* masses = new QGridLayout;
    masses->addWidget(lblMMF1, 0, 0);
    masses->addWidget(edMMF1, 0, 1);
    masses->addWidget(lblNMF1, 0, 2);
    masses->addWidget(edNMF1, 0, 3);
    masses->addWidget(lblMMF2, 1, 0);
    masses->addWidget(edMMF2, 1, 1);
    masses->addWidget(lblNMF2, 1, 2);
    masses->addWidget(edNMF2, 1, 3);
    masses->addWidget(Caption("lblMassDiffe", "Mass Difference (exact)", edMassDiffe, this), 2, 0);
    masses->addWidget(edMassDiffe, 2, 1);
    masses->addWidget(Caption("lblMassDiffn", "Mass Difference (nominal)", edMassDiffn, this), 2, 2);
    masses->addWidget(edMassDiffn, 2, 3);

    auto* reso = new QGroupBox("Approx. Resolution Necessary for 10% Valley Separation", this);
    reso->setObjectName("gbResolution");
    auto* resoGrid = new QGridLayout(reso);
    resoGrid->addWidget(Caption("lblReso10", "Resolution (10%)", edReso10, this), 0, 0);
    resoGrid->addWidget(edReso10, 0, 1);
    resoGrid->addWidget(Caption("lblResoFWHM", "Resolution (FWHM)", edResoFWHM, this), 0, 2);
    resoGrid->addWidget(edResoFWHM, 0, 3);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(cbMZValue);
    bottom->addSpacing(12);
    bottom->addWidget(Caption("lblMassDigits", "Mass Digits", cbMassDigits, this));
    bottom->addWidget(cbMassDigits);
    bottom->addStretch(1);
    bottom->addWidget(btnCalc);
    bottom->addWidget(btnClose);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(formulas);
    layout->addLayout(masses);
    layout->addWidget(reso);
    layout->addLayout(bottom);
    // SetFixedSize locks the dialog to its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnCalc, &QPushButton::clicked, this, [this] { btnCalcClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
    OnEnterKey(edFormula1, [this] { edFormula1KeyPress(); });
    OnEnterKey(edFormula2, [this] { edFormula2KeyPress(); });
    connect(cbMZValue, &QCheckBox::toggled, this, [this] { cbMZValueClick(); });
    connect(cbMassDigits, &QComboBox::currentIndexChanged, this, [this] { cbMassDigitsChange(); });
}

TfrmMassDiff::~TfrmMassDiff() = default;

void TfrmMassDiff::showEvent(QShowEvent* event)
{
    // After the dialog's own placement, which knows no owner.
    QDialog::showEvent(event);
    // Show events from the window system, such as restoring from minimized, are spontaneous. Only
    // a show by the program centres the dialog on frmPSE, so a window the user moved stays where
    // it is.
    if (!event->spontaneous())
        CentreToolWindow(this, frmPSE);
}

// The result is whatever ParseWithMessage returns. The m/z mode comes from the checkbox at the
// time of the parse.
bool TfrmMassDiff::ParseOne(std::unique_ptr<MS::TFormula>& formula, QLineEdit* edit, TFormulaView* view)
{
    if (!formula)
        formula = std::make_unique<MS::TFormula>();
    const bool ok = ParseWithMessage(*formula, edit->text(), cbMZValue->isChecked(), this);
    // A failed parse shows what the parse left.
    view->AnzFormel(formula.get());
    return ok;
}

// A missing formula or show == false clears both fields. Otherwise the mono field follows
// Precision and MassDigits, and the nominal field is an integer.
void TfrmMassDiff::ShowMasses(MS::TFormula* formula, QLineEdit* mono, QLineEdit* nominal, bool show)
{
    if (!formula || !show) {
        mono->clear();
        nominal->clear();
        return;
    }
    mono->setText(FixedText(formula->MonoisotopicMass(), Precision, MassDigits));
    nominal->setText(QString::number(formula->NominalMass()));
}

void TfrmMassDiff::ClearDifferences()
{
    for (QLineEdit* field : {edMassDiffe, edMassDiffn, edReso10, edResoFWHM})
        field->clear();
}

// Example: m1 = 100 and m2 = 99.9 give d = 0.1 and r10 = 99.95 / 0.1 = 999.5. This shows as 1000
// in the 10% field and 1999 in the FWHM field, both with 0 decimals.
void TfrmMassDiff::ShowDifferences(bool extended)
{
    if (!FPairShown || !formula1 || !formula2) {
        ClearDifferences();
        return;
    }
    const Extended m1 = formula1->MonoisotopicMass();
    const Extended m2 = formula2->MonoisotopicMass();
    // Calculate shows the difference as the double it divides by; a change
    // of the display shows it at full precision.
    const double d = static_cast<double>(m1 - m2);
    edMassDiffe->setText(FixedText(extended ? m1 - m2 : d, Precision, MassDigits));
    // Both nominal masses are cast to long long so the subtraction is signed, and a lighter
    // formula 1 gives a negative difference.
    edMassDiffn->setText(
        QString::number(static_cast<long long>(formula1->NominalMass()) - static_cast<long long>(formula2->NominalMass())));
    // Equal masses cannot be separated: no resolving power belongs to them.
    if (d == 0) {
        edReso10->clear();
        edResoFWHM->clear();
        return;
    }
    // fabs removes the sign that comes from which formula is entered first, because a resolving
    // power is never negative.
    const Extended r10 = std::fabs(((m1 + m2) / 2) / d);
    edReso10->setText(FixedText(r10, Precision, 0));
    edResoFWHM->setText(FixedText(2 * r10, Precision, 0));
}

void TfrmMassDiff::btnCalcClick()
{
    // Clearing the flag first means that if either formula fails, ShowDifferences clears the
    // difference fields instead of keeping the old pair's values.
    FPairShown = false;
    const bool ok1 = ParseOne(formula1, edFormula1, FormulaView1);
    const bool ok2 = ParseOne(formula2, edFormula2, FormulaView2);
    // Emptiness is judged on the edit text, not on the parse result, so an empty edit has its mass
    // fields cleared.
    const bool has1 = !edFormula1->text().isEmpty();
    const bool has2 = !edFormula2->text().isEmpty();
    ShowMasses(formula2.get(), edMMF2, edNMF2, has2);
    ShowMasses(formula1.get(), edMMF1, edNMF1, has1);
    // A difference of a formula that failed to parse would be the
    // difference of whatever part of it was read.
    FPairShown = has1 && has2 && ok1 && ok2;
    ShowDifferences(false);
}

void TfrmMassDiff::edFormula1KeyPress()
{
    // The parse result is ignored here, and the mass fields are filled from whatever the parse
    // left in formula1.
    ParseOne(formula1, edFormula1, FormulaView1);
    ShowMasses(formula1.get(), edMMF1, edNMF1, true);
    // The differences were those of the formula before.
    FPairShown = false;
    ClearDifferences();
    // Focus moves to the second formula, so two Enters followed by Calculate walk the dialog in
    // order.
    edFormula2->setFocus();
}

void TfrmMassDiff::edFormula2KeyPress()
{
    ParseOne(formula2, edFormula2, FormulaView2);
    ShowMasses(formula2.get(), edMMF2, edNMF2, true);
    FPairShown = false;
    ClearDifferences();
    // Focus moves to Calculate, so a third Enter-driven step does not reparse.
    btnCalc->setFocus();
}

void TfrmMassDiff::cbMZValueClick()
{
    const bool mz = cbMZValue->isChecked();
    lblMMF1->setText(mz ? "Mono. m/z F1" : "Mono. Mass F1");
    lblMMF2->setText(mz ? "Mono. m/z F2" : "Mono. Mass F2");
    lblNMF1->setText(mz ? "Nominal m/z F1" : "Nominal Mass F1");
    lblNMF2->setText(mz ? "Nominal m/z F2" : "Nominal Mass F2");
    // Both formulas are created here if needed, so the new mode is already set when the next parse
    // creates or reuses them.
    for (auto* f : {&formula1, &formula2}) {
        if (!*f)
            *f = std::make_unique<MS::TFormula>();
        (*f)->SetMzMode(mz);
    }
    // Fields that show a value show it in the new mode; the differences
    // follow, so that nothing on screen mixes masses and m/z values.
    ShowMasses(formula1.get(), edMMF1, edNMF1, !edMMF1->text().isEmpty());
    ShowMasses(formula2.get(), edMMF2, edNMF2, !edMMF2->text().isEmpty());
    ShowDifferences(true);
}

void TfrmMassDiff::cbMassDigitsChange()
{
    // currentIndex is -1 when the combo has no current item, and that must not become a digit
    // count.
    if (cbMassDigits->currentIndex() < 0)
        return;
    // The digit count is the index, since the items run from 0 to 8.
    MassDigits = cbMassDigits->currentIndex();
    ShowMasses(formula1.get(), edMMF1, edNMF1, !edMMF1->text().isEmpty());
    ShowMasses(formula2.get(), edMMF2, edNMF2, !edMMF2->text().isEmpty());
    ShowDifferences(true);
}
