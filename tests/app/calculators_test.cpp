// The mass-deviation and mass-difference windows, driven offscreen with the
// worked numbers of chemists' everyday pairs, against masses computed here
// from published isotope masses.

#include "app/deviation.h"
#include "app/main_window.h"
#include "app/mass_diff.h"
#include "components/formula_view.h"
#include "components/number_edit.h"
#include "engine/formula.h"
#include "platform/window_set.h"
#include "qt_test_support.h"
#include "rtl/convert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Published monoisotopic masses (u), independent of the program's tables.
constexpr double kH = 1.00782503207;
constexpr double kC = 12;
constexpr double kN = 14.0030740048;
constexpr double kO = 15.99491461956;
constexpr double kElectron = 0.00054857990946;

double Number(const QLineEdit* field)
{
    bool ok = false;
    const double v = field->text().toDouble(&ok);
    EXPECT_TRUE(ok) << "not a number: '" << field->text().toStdString() << "'";
    return v;
}

class CalculatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        oldSeparator = rtl::DecimalSeparator();
        rtl::SetDecimalSeparator('.');
        TakeMessages();
    }
    void TearDown() override
    {
        rtl::SetDecimalSeparator(oldSeparator);
        TakeMessages();
    }
    char oldSeparator = '.';
};

class DeviationTest : public CalculatorTest {
protected:
    void SetUp() override
    {
        CalculatorTest::SetUp();
        ASSERT_NE(frmDeviation, nullptr);
        w = frmDeviation;
        w->cbMZ->setChecked(true);
        w->cbFormula->clear();
        w->cbFormula->setEditText("");
        w->edRefMass->clear();
    }
    // Types a formula and a measured mass and presses Calculate.
    void Run(const char* formula, const char* measured, bool mz)
    {
        w->cbMZ->setChecked(mz);
        w->cbFormula->setEditText(formula);
        w->edRefMass->setText(measured);
        w->btnCalc->click();
    }
    TfrmDeviation* w = nullptr;
};

class MassDiffTest : public CalculatorTest {
protected:
    void SetUp() override
    {
        CalculatorTest::SetUp();
        ASSERT_NE(frmMassDiff, nullptr);
        w = frmMassDiff;
        w->cbMZValue->setChecked(false);
        w->cbMassDigits->setCurrentIndex(6);
        w->edFormula1->clear();
        w->edFormula2->clear();
        w->btnCalc->click();
    }
    void Run(const char* f1, const char* f2)
    {
        w->edFormula1->setText(f1);
        w->edFormula2->setText(f2);
        w->btnCalc->click();
    }
    bool DifferencesEmpty() const
    {
        return w->edMassDiffe->text().isEmpty() && w->edMassDiffn->text().isEmpty() &&
               w->edReso10->text().isEmpty() && w->edResoFWHM->text().isEmpty();
    }
    TfrmMassDiff* w = nullptr;
};

} // namespace

TEST_F(DeviationTest, WorkedExampleInMmuAndPpm)
{
    // Glucose as a neutral mass, measured 1.8 mmu above its monoisotopic mass.
    const double c = 6 * kC + 12 * kH + 6 * kO;
    struct Case {
        const char* measured;
        double mmu;
    };
    // Above and below by the same distance give the same unsigned values.
    for (const Case& k : {Case{"180.065188", 1.7999}, Case{"180.061588", 1.8001}}) {
        SCOPED_TRACE(k.measured);
        Run("C6H12O6", k.measured, false);
        const double m = std::stod(k.measured);
        EXPECT_EQ(w->edDevMmu->text(), "1.80");
        EXPECT_NEAR(Number(w->edDevMmu), std::fabs(m - c) * 1000, 0.005);
        EXPECT_NEAR(Number(w->edDevPpm), std::fabs(m - c) / c * 1e6, 0.005);
        EXPECT_EQ(w->edDevPpm->text(), "10.00");
        // The typed digits are kept: the measured mass has 6 decimals.
        EXPECT_EQ(w->edRefMass->text(), k.measured);
        EXPECT_DOUBLE_EQ(w->edRefMass->Value(), m);
    }
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(DeviationTest, ChargedFormulaIsComparedWithItsMz)
{
    // [C6H6]2+ : mass minus two electrons, divided by 2 in m/z mode.
    const double mz = (6 * kC + 6 * kH - 2 * kElectron) / 2;
    Run("C6H6+2", "39.0240", true);
    EXPECT_NEAR(Number(w->edDevMmu), std::fabs(39.0240 - mz) * 1000, 0.006);
    EXPECT_NEAR(Number(w->edDevPpm), std::fabs(39.0240 - mz) / mz * 1e6, 0.1);
    // The same measured value against the ion mass when m/z is off.
    Run("C6H6+2", "78.0464", false);
    EXPECT_NEAR(Number(w->edDevMmu), std::fabs(78.0464 - 2 * mz) * 1000, 0.006);
}

TEST_F(DeviationTest, ErrorWithoutAFormulaOrAMeasuredMass)
{
    struct Case {
        const char* formula;
        const char* measured;
    };
    // An empty formula has mass 0; an empty or zero measured mass is no
    // measurement (it used to read as a deviation of 1,000,000 ppm).
    for (const Case& k : {Case{"", "180.0634"}, Case{"C6H12O6", ""}, Case{"C6H12O6", "0"}, Case{"C6H12O6", "0.0000"},
                          Case{"C6H12O6", "abc"}}) {
        SCOPED_TRACE(std::string(k.formula) + " / " + k.measured);
        Run(k.formula, k.measured, false);
        EXPECT_EQ(w->edDevMmu->text(), "Error");
        EXPECT_EQ(w->edDevPpm->text(), "Error");
    }
}

TEST_F(DeviationTest, EnterInTheFormulaBoxFillsTheMeasuredMass)
{
    w->cbMZ->setChecked(false);
    ASSERT_TRUE(ShowActive(w));
    w->edDevMmu->setText("x");
    for (int round = 0; round < 2; ++round) {
        w->cbFormula->setEditText("C6H12O6");
        w->cbFormula->lineEdit()->setFocus();
        QTest::keyClick(w->cbFormula->lineEdit(), Qt::Key_Return);
        // The calculated mass at 5 decimals, ready to be typed over.
        EXPECT_EQ(w->edRefMass->text(), "180.06339");
        EXPECT_TRUE(w->edRefMass->hasFocus());
        EXPECT_EQ(w->edRefMass->selectedText(), w->edRefMass->text());
    }
    // No deviation is computed; the history holds the text twice, on top.
    EXPECT_EQ(w->edDevMmu->text(), "x");
    ASSERT_EQ(w->cbFormula->count(), 2);
    EXPECT_EQ(w->cbFormula->itemText(0), "C6H12O6");
    EXPECT_EQ(w->cbFormula->itemText(1), "C6H12O6");
    EXPECT_EQ(w->cbFormula->currentText(), "C6H12O6");

    // Enter in the measured field calculates; the typed value is kept.
    QTest::keyClicks(w->edRefMass, "180.065188");
    QTest::keyClick(w->edRefMass, Qt::Key_Return);
    EXPECT_EQ(w->edDevMmu->text(), "1.80");
    EXPECT_EQ(w->edRefMass->text(), "180.065188");
    // Leaving the field keeps every digit as well.
    w->cbFormula->lineEdit()->setFocus();
    EXPECT_EQ(w->edRefMass->text(), "180.065188");
    w->hide();
}

TEST_F(DeviationTest, ParseErrorShowsTheFormulasMessageAndTheErrorView)
{
    Run("C6H12Xx", "180", false);
    const auto boxes = TakeMessages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(boxes[0].text.isEmpty());
    EXPECT_TRUE(w->FormulaView->GetError());
    // A count beyond 32 bits reaches the exception display; the fields say
    // Error, nothing of the formula is kept.
    Run("C99999999999", "180", false);
    EXPECT_EQ(TakeMessages().size(), 1u);
    EXPECT_EQ(w->edDevMmu->text(), "Error");
    Run("C6H12O6", "180.065188", false);
    EXPECT_FALSE(w->FormulaView->GetError());
    EXPECT_EQ(w->FormulaView->GetFormula(), w->Formula());
}

TEST_F(DeviationTest, TheLabelFollowsTheMzBox)
{
    w->cbMZ->setChecked(true);
    EXPECT_EQ(w->lblRefMass->text(), "Monoisotopic m/z");
    w->cbMZ->setChecked(false);
    EXPECT_EQ(w->lblRefMass->text(), "Monoisotopic Mass");
    EXPECT_EQ(w->windowTitle(), "Mass Deviation");
}

TEST_F(MassDiffTest, DifferencesAndResolutionsOfPairsEitherWayRound)
{
    struct Case {
        const char* f1;
        const char* f2;
        double m1, m2;
        int nominal; // nominal mass 1 - nominal mass 2
    };
    const Case cases[] = {
        {"N2", "CO", 2 * kN, kC + kO, 0},
        {"CH4", "O", kC + 4 * kH, kO, 0},
        // Pairs a nominal mass apart: the nominal difference has a sign.
        {"H2O", "NH3", 2 * kH + kO, kN + 3 * kH, 1},
        {"C2H6O", "CH4", 2 * kC + 6 * kH + kO, kC + 4 * kH, 30},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.f1) + " / " + k.f2);
        const double d = k.m1 - k.m2;
        const double r10 = (k.m1 + k.m2) / 2 / std::fabs(d);
        for (bool swapped : {false, true}) {
            SCOPED_TRACE(swapped ? "swapped" : "in order");
            if (swapped)
                Run(k.f2, k.f1);
            else
                Run(k.f1, k.f2);
            const double sign = swapped ? -1 : 1;
            EXPECT_NEAR(Number(w->edMMF1), swapped ? k.m2 : k.m1, 2e-6);
            EXPECT_NEAR(Number(w->edMMF2), swapped ? k.m1 : k.m2, 2e-6);
            EXPECT_NEAR(Number(w->edMassDiffe), sign * d, 2e-6);
            EXPECT_EQ(w->edMassDiffn->text(), QString::number(static_cast<int>(sign) * k.nominal));
            // Exchanging the formulas leaves the resolutions.
            EXPECT_NEAR(Number(w->edReso10), r10, 1);
            EXPECT_NEAR(Number(w->edResoFWHM), 2 * r10, 1);
        }
    }
    // N2 / CO: about 2493 at 10 % valley, twice that at half height.
    Run("N2", "CO");
    EXPECT_EQ(w->edReso10->text(), "2493");
    EXPECT_EQ(w->edResoFWHM->text(), "4985");
    EXPECT_EQ(w->edNMF1->text(), "28");
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(MassDiffTest, FieldsThatBelongToNoPairAreEmpty)
{
    Run("N2", "CO");
    ASSERT_FALSE(w->edReso10->text().isEmpty());
    // An empty second edit: its masses, both differences and both
    // resolutions go (the resolutions used to stay from the pair before).
    Run("N2", "");
    EXPECT_TRUE(w->edMMF2->text().isEmpty());
    EXPECT_TRUE(w->edNMF2->text().isEmpty());
    EXPECT_FALSE(w->edMMF1->text().isEmpty());
    EXPECT_TRUE(DifferencesEmpty());

    // Equal masses: a difference of 0 and no resolution.
    Run("N2", "N2");
    EXPECT_EQ(Number(w->edMassDiffe), 0);
    EXPECT_TRUE(w->edReso10->text().isEmpty());
    EXPECT_TRUE(w->edResoFWHM->text().isEmpty());

    // A failed parse: one message, and no difference of half a formula.
    Run("N2", "CO");
    Run("N2", "C2Xy");
    EXPECT_EQ(TakeMessages().size(), 1u);
    EXPECT_TRUE(DifferencesEmpty());
    // Changing the decimals does not bring back a difference of no pair.
    w->cbMassDigits->setCurrentIndex(3);
    EXPECT_TRUE(DifferencesEmpty());

    // Enter in one edit parses a new formula: the old differences go.
    Run("N2", "CO");
    w->edFormula1->setText("CH4");
    w->edFormula1KeyPress();
    EXPECT_TRUE(DifferencesEmpty());
    EXPECT_NEAR(Number(w->edMMF1), kC + 4 * kH, 2e-3);
}

TEST_F(MassDiffTest, DigitsAndTheMzSwitchApplyAtOnce)
{
    Run("N2", "CO");
    w->cbMassDigits->setCurrentIndex(2);
    EXPECT_EQ(w->edMMF1->text(), "28.01");
    EXPECT_EQ(w->edMMF2->text(), "27.99");
    EXPECT_EQ(w->edMassDiffe->text(), "0.01");
    EXPECT_EQ(w->edReso10->text(), "2493");
    w->cbMassDigits->setCurrentIndex(6);

    // A charged pair: the m/z switch relabels, and masses, differences and
    // resolutions all follow it.
    Run("C6H6+2", "C5NH5+2");
    const double mass1 = 6 * kC + 6 * kH - 2 * kElectron, mass2 = 5 * kC + kN + 5 * kH - 2 * kElectron;
    EXPECT_NEAR(Number(w->edMassDiffe), mass1 - mass2, 2e-6);
    w->cbMZValue->setChecked(true);
    EXPECT_EQ(w->lblMMF1->text(), "Mono. m/z F1");
    EXPECT_EQ(w->lblNMF2->text(), "Nominal m/z F2");
    EXPECT_NEAR(Number(w->edMMF1), mass1 / 2, 2e-6);
    EXPECT_NEAR(Number(w->edMassDiffe), (mass1 - mass2) / 2, 2e-6);
    EXPECT_NEAR(Number(w->edReso10), (mass1 + mass2) / 2 / std::fabs(mass1 - mass2), 1);
    w->cbMZValue->setChecked(false);
    EXPECT_EQ(w->lblMMF1->text(), "Mono. Mass F1");
    EXPECT_NEAR(Number(w->edMMF1), mass1, 2e-6);
    EXPECT_NEAR(Number(w->edMassDiffe), mass1 - mass2, 2e-6);
}

TEST_F(MassDiffTest, EnterMovesTheFocusWithoutComputingTheDifferences)
{
    ASSERT_TRUE(ShowActive(w));
    w->edFormula1->setFocus();
    w->edFormula1->setText("N2");
    QTest::keyClick(w->edFormula1, Qt::Key_Return);
    EXPECT_TRUE(w->edFormula2->hasFocus());
    EXPECT_NEAR(Number(w->edMMF1), 2 * kN, 2e-6);
    w->edFormula2->setText("CO");
    QTest::keyClick(w->edFormula2, Qt::Key_Return);
    EXPECT_TRUE(w->btnCalc->hasFocus());
    EXPECT_TRUE(DifferencesEmpty());
    // An empty edit shows 0 on Enter.
    w->edFormula1->clear();
    w->edFormula1KeyPress();
    EXPECT_EQ(w->edMMF1->text(), "0.000000");
    w->hide();
}

TEST(MainWindowHooks, EnterInTheFormulaBoxRunsGoOnce)
{
    // An editable combo box passes an unaccepted Return to its line edit a
    // second time: Go ran twice and the history got every formula twice.
    ASSERT_NE(frmPSE, nullptr);
    frmPSE->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmPSE));
    frmPSE->cbFormula->clear();
    frmPSE->cbFormula->setEditText("H2O");
    frmPSE->cbFormula->lineEdit()->setFocus();
    QTest::keyClick(frmPSE->cbFormula->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(frmPSE->cbFormula->count(), 1);
    EXPECT_FALSE(frmPSE->MMassValue->text().isEmpty());
    frmPSE->cbFormula->clear();
}

TEST(MainWindowHooks, DeviationAndMassDiffOpenTheirWindows)
{
    ASSERT_NE(frmPSE, nullptr);
    EXPECT_TRUE(frmPSE->mnDeviation->isEnabled() || !frmPSE->isVisible());
    frmPSE->mnDeviation->trigger();
    EXPECT_TRUE(frmDeviation->isVisible());
    frmPSE->mnMassDiff->trigger();
    EXPECT_TRUE(frmMassDiff->isVisible());
    frmDeviation->btnClose->click();
    frmMassDiff->btnClose->click();
    EXPECT_FALSE(frmDeviation->isVisible());
    EXPECT_FALSE(frmMassDiff->isVisible());
}
