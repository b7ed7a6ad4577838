// The element data sheet, driven offscreen through the main window's
// buttons: natural isotopes, n-atom patterns, the two monoisotopic
// definitions, the elements without a stable isotope, and the bounds.

#include "app/element_info.h"
#include "app/main_window.h"
#include "engine/formula.h"
#include "platform/bar_chart.h"
#include "platform/window_set.h"
#include "qt_test_support.h"
#include "rtl/convert.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Published isotope masses (u) and IUPAC abundances of chlorine.
constexpr double kCl35 = 34.96885268, kCl37 = 36.96590259;
constexpr double kB10 = 10.0129370, kB11 = 11.0093054;
constexpr double kO = 15.99491461956;
constexpr double kElectron = 0.00054857990946;

class ElementInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(frmElementInfo, nullptr);
        ASSERT_NE(frmPSE, nullptr);
        oldSeparator = rtl::DecimalSeparator();
        rtl::SetDecimalSeparator('.');
        frmPSE->MonoDigits = 6;
        frmPSE->AveDigits = 3;
        w = frmElementInfo;
        TakeMessages();
    }
    void TearDown() override
    {
        rtl::SetDecimalSeparator(oldSeparator);
        w->hide();
        TakeMessages();
    }
    void Press(const char* symbol)
    {
        auto* button = frmPSE->findChild<QPushButton*>(QString("BitBtn_") + symbol);
        ASSERT_NE(button, nullptr) << symbol;
        button->click();
    }
    void Go(int n)
    {
        w->edNr->setValue(n);
        w->btnGo->click();
    }
    static double Value(const QLabel* l) { return l->text().toDouble(); }
    TfrmElementInfo* w = nullptr;
    char oldSeparator = '.';
};

} // namespace

TEST_F(ElementInfoTest, ChlorineShowsItsTwoIsotopes)
{
    Press("Cl");
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->lblElementName->text(), "Chlorine");
    EXPECT_EQ(w->lblElemSymb->text(), "Cl");
    EXPECT_EQ(w->lblNoIsotopesValue->text(), "2");
    // The lighter isotope is the more abundant: both monoisotopic masses.
    EXPECT_NEAR(Value(w->lblMonoMassValue), kCl35, 1e-6);
    EXPECT_NEAR(Value(w->lblLMonoMassValue), kCl35, 1e-6);
    EXPECT_NEAR(Value(w->lblAveMassValue), 35.453, 0.002);
    EXPECT_EQ(w->lblNomMassValue->text(), "35");
    EXPECT_EQ(w->edNr->value(), 1);
    const TBarSeries& s = w->SerIso();
    ASSERT_EQ(s.Count(), 2);
    EXPECT_EQ(s.Bar(0).x, 35);
    EXPECT_EQ(s.Bar(1).x, 37);
    EXPECT_EQ(s.Bar(0).label, "35");
    EXPECT_NEAR(s.Bar(0).y, 0.7576, 0.001);
    EXPECT_NEAR(s.Bar(0).y + s.Bar(1).y, 1, 1e-9);
    EXPECT_TRUE(s.MarksVisible);
    EXPECT_TRUE(w->lblMostAbPeak->isHidden());
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ElementInfoTest, Cl2BarsAndMostAbundantPeak)
{
    Press("Cl");
    const double p = w->SerIso().Bar(0).y, q = w->SerIso().Bar(1).y;
    Go(2);
    const TBarSeries& s = w->SerIso();
    ASSERT_EQ(s.Count(), 3);
    // Binomial: 35Cl2, 35Cl37Cl, 37Cl2, two mass units apart.
    const double mass[] = {2 * kCl35, kCl35 + kCl37, 2 * kCl37};
    const double prob[] = {p * p, 2 * p * q, q * q};
    const char* labels[] = {"70", "72", "74"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(s.Bar(i).x, mass[i], 1e-6);
        EXPECT_NEAR(s.Bar(i).y, prob[i], 1e-9);
        EXPECT_EQ(s.Bar(i).label, labels[i]);
    }
    EXPECT_FALSE(s.MarksVisible);
    EXPECT_FALSE(w->lblMostAbPeak->isHidden());
    EXPECT_FALSE(w->lblMostAbPeakValue->isHidden());
    EXPECT_EQ(w->lblMostAbPeakValue->text(), QString::fromStdString(rtl::FloatToStrFixed(2 * kCl35, 15, 6)));
    // The sheet's masses stay those of one atom.
    EXPECT_NEAR(Value(w->lblMonoMassValue), kCl35, 1e-6);

    // One atom: its natural isotopes again, marks on, no most abundant peak.
    Go(1);
    EXPECT_EQ(w->SerIso().Count(), 2);
    EXPECT_TRUE(w->SerIso().MarksVisible);
    EXPECT_TRUE(w->lblMostAbPeak->isHidden());
    // No atoms: an empty chart.
    Go(0);
    EXPECT_EQ(w->SerIso().Count(), 0);
    EXPECT_TRUE(TakeMessages().empty());
}

// The sheet's most abundant peak is the main window's for that many atoms,
// also where the chart's merged 5-digit pattern holds two nearly equal peaks
// in the wrong order (Sn20: 100 % and 99.3 %), and that is the cluster of
// every composition to its last digit (Fe7, where the 3-digit patterns gave
// 391.544587).
TEST_F(ElementInfoTest, MostAbundantPeakIsTheMainWindowsValue)
{
    const struct {
        const char* symbol;
        int n;
        const char* shown; // where known beforehand
    } cases[] = {{"Sn", 20, "2374.047625"}, {"Sn", 10, "1187.023496"}, {"Hg", 15, ""}, {"Xe", 12, ""},
                 {"Mo", 6, ""},           {"Br", 2, ""},             {"C", 300, ""},
                 {"Fe", 7, "391.544607"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + std::to_string(c.n));
        Press(c.symbol);
        Go(c.n);
        ASSERT_FALSE(w->lblMostAbPeakValue->isHidden());
        frmPSE->cbFormula->setEditText(QString("%1%2").arg(c.symbol).arg(c.n));
        frmPSE->btnGoClick();
        EXPECT_EQ(w->lblMostAbPeakValue->text(), frmPSE->AMostAbundMassValue->text());
        if (*c.shown) {
            EXPECT_EQ(w->lblMostAbPeakValue->text(), QString(c.shown));
        }
    }
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ElementInfoTest, BoronHasTwoMonoisotopicMasses)
{
    Press("B");
    // 11B is the most abundant isotope, 10B the lightest.
    EXPECT_NEAR(Value(w->lblMonoMassValue), kB11, 1e-6);
    EXPECT_NEAR(Value(w->lblLMonoMassValue), kB10, 1e-6);
    EXPECT_EQ(w->lblNomMassValue->text(), "11");
    ASSERT_EQ(w->SerIso().Count(), 2);
    EXPECT_LT(w->SerIso().Bar(0).y, w->SerIso().Bar(1).y);
}

TEST_F(ElementInfoTest, TheMainWindowsDecimalsApply)
{
    frmPSE->MonoDigits = 4;
    frmPSE->AveDigits = 1;
    Press("Cl");
    EXPECT_EQ(w->lblMonoMassValue->text(), "34.9689");
    EXPECT_EQ(w->lblLMonoMassValue->text(), "34.9689");
    EXPECT_EQ(w->lblAveMassValue->text(), "35.5");
    Go(2);
    EXPECT_EQ(w->lblMostAbPeakValue->text(), "69.9377");
    EXPECT_EQ(w->MonoPrecision, 15);
}

TEST_F(ElementInfoTest, EveryGreyButtonShowsItsLongestLivedIsotope)
{
    struct Case {
        const char* symbol;
        const char* name;
        int massNumber;
    };
    const Case cases[] = {{"Tc", "Technetium", 97}, {"Pm", "Promethium", 145}, {"Ra", "Radium", 226},
                          {"Pu", "Plutonium", 244}, {"Rg", "Roentgenium", 272}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        Press(c.symbol);
        EXPECT_EQ(w->lblElementName->text(), c.name);
        EXPECT_EQ(w->lblNoIsotopesValue->text(), "1");
        EXPECT_EQ(w->lblNomMassValue->text(), QString::number(c.massNumber));
        ASSERT_EQ(w->SerIso().Count(), 1);
        EXPECT_EQ(w->SerIso().Bar(0).y, 1);
        EXPECT_EQ(w->lblMonoMassValue->text(), w->lblLMonoMassValue->text());
    }
    // All 111 buttons show a sheet without a message.
    for (QPushButton* b : frmPSE->ElementButtons) {
        b->click();
        EXPECT_EQ(w->lblElemSymb->text(), b->text());
    }
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ElementInfoTest, FormulasWithTechnetiumAndRadiumCompute)
{
    frmPSE->cbFormula->setEditText("TcO4-");
    frmPSE->btnGo->click();
    EXPECT_TRUE(TakeMessages().empty());
    // Pertechnetate: 97Tc, four 16O and one electron.
    const double mono = 96.906365 + 4 * kO + kElectron;
    EXPECT_NEAR(frmPSE->MMassValue->text().toDouble(), mono, 2e-6);
    EXPECT_NEAR(frmPSE->LMMassValue->text().toDouble(), mono, 2e-6);
    EXPECT_EQ(frmPSE->edNominalMass->text(), "161");
    frmPSE->cbFormula->setEditText("RaCl2");
    frmPSE->btnGo->click();
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_NEAR(frmPSE->LMMassValue->text().toDouble(), 226.0254098 + 2 * kCl35, 2e-6);
}

TEST_F(ElementInfoTest, AnUnknownSymbolSaysSoAndLeavesNoOldElement)
{
    Press("Cl");
    w->ShowElement("Xx");
    const auto boxes = TakeMessages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("Xx"));
    EXPECT_NE(w->lblElementName->text(), "Chlorine");
    EXPECT_EQ(w->lblElemSymb->text(), "Xx");
    EXPECT_EQ(w->SerIso().Count(), 0);
    EXPECT_FALSE(w->lblMonoMassValue->text().contains("34.9"));
}

TEST_F(ElementInfoTest, TheAtomCountIsBounded)
{
    Press("Sn");
    w->edNr->setValue(2147483647);
    EXPECT_EQ(w->edNr->value(), TfrmElementInfo::MaxAtoms);
    w->edNr->setValue(-5);
    EXPECT_EQ(w->edNr->value(), 0);
    // The largest count of a ten-isotope element ends with the refusal of
    // the too-large pattern, not with a frozen window.
    Go(TfrmElementInfo::MaxAtoms);
    const auto boxes = TakeMessages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("fewer atoms"));
    EXPECT_EQ(w->SerIso().Count(), 0);
    EXPECT_TRUE(w->lblMostAbPeak->isHidden());
    // Carbon at the same count computes.
    Press("C");
    Go(TfrmElementInfo::MaxAtoms);
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_GT(w->SerIso().Count(), 10);
    EXPECT_NEAR(w->lblMostAbPeakValue->text().toDouble(), 120000 + 107 * 1.00335484, 1.5);
}
