// The real main window, driven offscreen: formulas typed and run, the six
// fields and their labels, the history, the error boxes, the table and menu.

#include "app/main_window.h"
#include "app/options_dialog.h"
#include "components/formula_view.h"
#include "composition_search/calc_sf.h"
#include "engine/formula.h"
#include "engine/tables.h"
#include "platform/app_title.h"
#include "platform/window_set.h"
#include "qt_test_support.h"
#include "rtl/convert.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

namespace {

// The six read-only fields of the main window as text, in the order Fields() reads them. The
// defaulted == compares all six, so TFields{} means every field is empty.
struct TFields {
    std::string mono, lowest, average, mostAbundant, nominal, dbe;
    bool operator==(const TFields&) const = default;
};

// Lets gtest print both sides of a failed EXPECT_EQ on TFields as one braced line with the fields
// separated by bars.
std::ostream& operator<<(std::ostream& os, const TFields& f)
{
    return os << "{" << f.mono << " | " << f.lowest << " | " << f.average << " | " << f.mostAbundant << " | "
              << f.nominal << " | " << f.dbe << "}";
}

// A fixture shared by every test here, all driving the single global frmPSE: SetUp puts back each
// setting that the tests change, and TearDown restores the separator, the settings path and the
// exit hook, so no test depends on the order in which tests run.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(frmPSE, nullptr);
        // The old separator is kept for TearDown. Every expected string below is written with '.',
        // apart from the one case that sets ',' itself.
        oldSeparator = rtl::DecimalSeparator();
        rtl::SetDecimalSeparator('.');
        // Settings of this test stay in a folder of its own.
        ASSERT_TRUE(settings.isValid());
        // Points user-scope native settings at the temporary folder. TearDown points them back at
        // TestSettingsFolder(), so settings written on close land only in this test's folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        // The hook records exit codes instead of ending the process; the closing tests compare
        // exitCodes with {0}. The lambda captures this, so TearDown removes the hook before the
        // fixture goes away.
        TfrmPSE::SetExitHook([this](int code) { exitCodes.push_back(code); });
        // Some tests close the main window. It is shown again and waited for here, so that focus
        // and key clicks reach it.
        if (frmPSE->isHidden()) {
            frmPSE->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(frmPSE));
        }
        // These are the defaults the expected strings assume: 6 monoisotopic decimals, 3 average
        // decimals, m/z on and electrons counted. SetMassLabels applies the m/z choice to the
        // labels.
        frmPSE->MonoDigits = 6;
        frmPSE->AveDigits = 3;
        frmPSE->IonMass = true;
        frmPSE->IgnoreElectronMasses = false;
        frmPSE->SetMassLabels();
        frmPSE->cbFormula->clear();
        frmPSE->cbFormula->setEditText("");
        // Drains message boxes left from earlier work, so each test sees only its own.
        TakeMessages();
    }
    void TearDown() override
    {
        rtl::SetDecimalSeparator(oldSeparator);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, TestSettingsFolder());
        TfrmPSE::SetExitHook(nullptr);
        TakeMessages();
    }

    static TFields Fields()
    {
        return {frmPSE->MMassValue->text().toStdString(),     frmPSE->LMMassValue->text().toStdString(),
                frmPSE->AMassValue->text().toStdString(),     frmPSE->AMostAbundMassValue->text().toStdString(),
                frmPSE->edNominalMass->text().toStdString(), frmPSE->edDBE->text().toStdString()};
    }
    // Calls btnGoClick directly rather than through the event loop, so an exception it throws
    // reaches the caller; the count-overflow test relies on this with EXPECT_THROW.
    static TFields Go(const QString& text)
    {
        frmPSE->cbFormula->setEditText(text);
        frmPSE->btnGoClick();
        return Fields();
    }
    // Lists the combo items from top to bottom; item 0 is the newest entry.
    static QStringList History()
    {
        QStringList items;
        for (int i = 0; i < frmPSE->cbFormula->count(); ++i)
            items << frmPSE->cbFormula->itemText(i);
        return items;
    }

    char oldSeparator = '.';
    // Its folder is removed when the fixture is destroyed; SetUp asserts that it was created.
    QTemporaryDir settings;
    std::vector<int> exitCodes;
};

// Each case sets IonMass and IgnoreElectronMasses before Go. Worked example: for C6H6+2 with m/z
// off and electrons counted, 78.046950 minus two electron masses of 0.000549 gives 78.045853. The
// most abundant value, 39.022927, is half of that in both modes.
TEST_F(MainWindowTest, GoFillsTheSixFields)
{
    struct Case {
        const char* formula;
        bool ionMass;
        bool ignoreElectrons;
        TFields expected;
    };
    const Case cases[] = {
        {"C6H12O6", true, false, {"180.063388", "180.063388", "180.156", "180.063388", "180", "1"}},
        {"C6 H12 O6", false, true, {"180.063388", "180.063388", "180.156", "180.063388", "180", "1"}},
        {"CH3", true, false, {"15.023475", "15.023475", "15.035", "15.023475", "15", "0.5"}},
        {"H2O", true, false, {"18.010565", "18.010565", "18.015", "18.010565", "18", "0"}},
        // A carbon-13 label: the exact masses and the most abundant peak
        // use it, as written.
        {"^13CH4", true, false, {"17.034655", "17.034655", "17.035", "17.034655", "17", "0"}},
        {"^13C6H12O6", true, false, {"186.083517", "186.083517", "186.112", "186.083517", "186", "1"}},
        // Singly charged: the electron is missing unless electrons are ignored;
        // the pattern always carries it.
        {"C6H6+", true, false, {"78.046402", "78.046402", "78.112", "78.046402", "78", "4"}},
        {"C6H6+", false, false, {"78.046402", "78.046402", "78.112", "78.046402", "78", "4"}},
        {"C6H6+", true, true, {"78.046950", "78.046950", "78.112", "78.046402", "78", "4"}},
        // Doubly charged: m/z halves the exact masses; the most abundant value
        // is an m/z in both modes.
        {"C6H6+2", true, false, {"39.022927", "39.022927", "39.055", "39.022927", "78", "4"}},
        {"C6H6+2", false, false, {"78.045853", "78.045853", "78.111", "39.022927", "78", "4"}},
        {"C6H6+2", false, true, {"78.046950", "78.046950", "78.112", "39.022927", "78", "4"}},
        {"SO4-2", true, false, {"47.976413", "47.976413", "48.032", "47.976413", "96", "1"}},
        {"SO4-2", false, false, {"95.952827", "95.952827", "96.065", "47.976413", "96", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.formula) + (c.ionMass ? " m/z" : " mass") + (c.ignoreElectrons ? " no e" : ""));
        frmPSE->IonMass = c.ionMass;
        frmPSE->IgnoreElectronMasses = c.ignoreElectrons;
        EXPECT_EQ(Go(c.formula), c.expected);
        // A successful Go clears the view's error state and shows the same formula object that the
        // window holds.
        EXPECT_FALSE(frmPSE->FormulaView->GetError());
        EXPECT_EQ(frmPSE->FormulaView->GetFormula(), frmPSE->Formula());
    }
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(MainWindowTest, DecimalsAndSeparatorFollowTheSettings)
{
    // With zero decimals no separator is printed. With 8 decimals the mass shows 180.06338810. The
    // DBE of CH3, 0.5, keeps its own digit and takes the separator as well, giving "0,5".
    frmPSE->MonoDigits = 0;
    frmPSE->AveDigits = 0;
    EXPECT_EQ(Go("C6H12O6"), (TFields{"180", "180", "180", "180", "180", "1"}));
    frmPSE->MonoDigits = 8;
    frmPSE->AveDigits = 6;
    EXPECT_EQ(Go("C6H12O6"), (TFields{"180.06338810", "180.06338810", "180.156134", "180.06338810", "180", "1"}));
    rtl::SetDecimalSeparator(',');
    frmPSE->MonoDigits = 6;
    frmPSE->AveDigits = 3;
    EXPECT_EQ(Go("CH3"), (TFields{"15,023475", "15,023475", "15,035", "15,023475", "15", "0,5"}));
    // No thousands separator in large masses.
    rtl::SetDecimalSeparator('.');
    // The mass is over 1000 and is printed without grouping. The nominal mass is 100*12 + 202*1 =
    // 1402.
    const TFields big = Go("C100H202");
    EXPECT_EQ(big.mono, "1403.580656");
    EXPECT_EQ(big.nominal, "1402");
}

// Going from CH4 to an empty box clears all six fields and raises no error. The formula becomes an
// empty object, not a null one, and the empty text is not added to the history.
TEST_F(MainWindowTest, EmptyBoxEmptiesAllSixFields)
{
    Go("CH4");
    const TFields empty = Go("");
    EXPECT_EQ(empty, TFields{});
    EXPECT_FALSE(frmPSE->FormulaView->GetError());
    ASSERT_NE(frmPSE->Formula(), nullptr);
    EXPECT_EQ(frmPSE->Formula()->Count(), 0);
    EXPECT_EQ(History(), QStringList{"CH4"});
}

TEST_F(MainWindowTest, ParseErrorsLeaveNoValueOfTheFormulaBefore)
{
    struct Case {
        const char* formula;
        const char* message; // null: no box
        const char* caption;
    };
    // A null message means the parse fails without any box, as "2H" does; the other cases name the
    // exact text and caption of their single box.
    const Case cases[] = {
        {"2H", nullptr, nullptr},
        {"(CH3", "Open and Closed Parentheses do not match!", "Parenthesis Error"},
        {"C()", "Empty Parenthesis Value!", "Parenthesis Error"},
        {"Xy2", "Error: Xy2 is no Element!", "Non Existing Element"},
        {"^19C", "19 is no Isotop of Element C!", "Non Existing Isotop Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        // CH4 runs first in each round, so a value left from it would show up in the fields that
        // are expected empty.
        Go("CH4");
        const QStringList history = History();
        EXPECT_EQ(Go(c.formula), TFields{});
        EXPECT_TRUE(frmPSE->FormulaView->GetError());
        EXPECT_EQ(History(), history);
        // What the user typed stays in the box for correcting.
        EXPECT_EQ(frmPSE->cbFormula->currentText(), c.formula);
        const auto messages = TakeMessages();
        if (c.message) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, c.message);
            EXPECT_EQ(messages[0].caption, c.caption);
        } else {
            EXPECT_TRUE(messages.empty());
        }
    }
}

// A 199 kDa protein gets its most abundant peak (it once showed 0.000000 and
// kept a refusal text that came up at the next formula's Go), and no text an
// earlier computation left in the formula shows at another formula's Go.
TEST_F(MainWindowTest, LargeFormulasGetTheirMostAbundantPeakAndLeaveNoTextBehind)
{
    // Only the first nine characters are compared, so rounding in the last digits of a 199 kDa
    // mass does not matter.
    const TFields big = Go("C9000H13500N2250O2700S90");
    EXPECT_EQ(big.mostAbundant.substr(0, 9), "199302.62");
    EXPECT_TRUE(TakeMessages().empty());
    // "2H2O" fails without a box, so the fields empty and no message appears.
    EXPECT_EQ(Go("2H2O"), TFields{});
    EXPECT_TRUE(TakeMessages().empty());

    Go("CH4");
    // Writes a refusal text straight into the current formula object. The next Go, on another
    // formula, must not raise it as a box.
    frmPSE->Formula()->FLastError = "The isotope fine structure of this formula is too large";
    frmPSE->Formula()->FLastErrorCaption = "Isotope Pattern Too Large";
    EXPECT_EQ(Go("2H2O"), TFields{});
    EXPECT_TRUE(TakeMessages().empty());
    // A parse error of its own still shows.
    Go("(CH3");
    const auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "Parenthesis Error");
}

TEST_F(MainWindowTest, ACountTooLargeReachesTheExceptionDisplay)
{
    Go("CH4");
    frmPSE->cbFormula->setEditText("C99999999999");
    // Called directly, the EConvertError leaves btnGoClick. Even so, the fields are already empty,
    // the view shows the error and the history still holds only CH4.
    EXPECT_THROW(frmPSE->btnGoClick(), rtl::EConvertError);
    EXPECT_EQ(Fields(), TFields{});
    EXPECT_TRUE(frmPSE->FormulaView->GetError());
    EXPECT_EQ(History(), QStringList{"CH4"});

    // Through the event loop the application shows it and goes on.
    Go("CH4");
    TakeMessages();
    frmPSE->cbFormula->setEditText("(CH2)99999999999");
    // Sent as a key press, the exception passes through the event loop. The application shows it
    // as exactly one box captioned with its title, and Go still works afterwards.
    QTest::keyClick(frmPSE->cbFormula, Qt::Key_Return);
    const auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(messages[0].text.isEmpty());
    EXPECT_EQ(messages[0].caption, kApplicationTitle);
    EXPECT_EQ(Fields(), TFields{});
    EXPECT_EQ(Go("CH4").mono, "16.031300");
}

TEST_F(MainWindowTest, HistoryTakesEverySuccessfulGoAtTheTop)
{
    // Duplicates are kept, while the failed "Xy" and the empty text are not added. The newest
    // entry is first: {H2O, CH4, CH4}.
    Go("CH4");
    Go("CH4");
    Go("H2O");
    Go("Xy");
    TakeMessages();
    Go("");
    EXPECT_EQ(History(), (QStringList{"H2O", "CH4", "CH4"}));

    // Enter in the formula box runs Go; the typed text stays in the box.
    frmPSE->cbFormula->setEditText("");
    frmPSE->cbFormula->setFocus();
    // keyClicks and Return go through the combo's real key handling, unlike setEditText plus
    // btnGoClick.
    QTest::keyClicks(frmPSE->cbFormula, "NH3");
    QTest::keyClick(frmPSE->cbFormula, Qt::Key_Return);
    EXPECT_EQ(Fields().mono, "17.026549");
    EXPECT_EQ(frmPSE->cbFormula->currentText(), "NH3");
    EXPECT_EQ(History(), (QStringList{"NH3", "H2O", "CH4", "CH4"}));

    // A short formula is taken as typed, not completed from the history.
    frmPSE->cbFormula->setEditText("");
    // A single "C" could be completed to an entry such as "CH4". The mass of 12.000000 shows it
    // was computed as typed.
    QTest::keyClicks(frmPSE->cbFormula, "C");
    QTest::keyClick(frmPSE->cbFormula, Qt::Key_Return);
    EXPECT_EQ(Fields().mono, "12.000000");
    EXPECT_EQ(History().first(), "C");

    // Picking a history entry and pressing Go computes it.
    frmPSE->cbFormula->setCurrentIndex(2);
    frmPSE->btnGo->click();
    EXPECT_EQ(Fields().mono, "18.010565");
    EXPECT_EQ(History().first(), "H2O");
}

TEST_F(MainWindowTest, MassLabelsFollowTheMzSwitch)
{
    frmPSE->IonMass = true;
    frmPSE->SetMassLabels();
    EXPECT_EQ(frmPSE->lblMMass->text(), "Monoisotopic m/z");
    EXPECT_EQ(frmPSE->lblLMMass->text(), "Monoiso. m/z (Lowest)");
    EXPECT_EQ(frmPSE->lblAMass->text(), "Average m/z");
    EXPECT_EQ(frmPSE->Label1->text(), "Most Abundant m/z");
    frmPSE->IonMass = false;
    frmPSE->SetMassLabels();
    EXPECT_EQ(frmPSE->lblMMass->text(), "Monoisotopic Mass");
    EXPECT_EQ(frmPSE->lblLMMass->text(), "Monoiso. Mass (Lowest)");
    EXPECT_EQ(frmPSE->lblAMass->text(), "Average Mass");
    // Label1 reads m/z in both modes, matching the most abundant value, which is an m/z either
    // way.
    EXPECT_EQ(frmPSE->Label1->text(), "Most Abundant m/z");
    EXPECT_EQ(frmPSE->lblNominal->text(), "Nominal Mass");
    EXPECT_EQ(frmPSE->lblDBE->text(), "R+DB");
}

TEST_F(MainWindowTest, FormDesign)
{
    EXPECT_EQ(frmPSE->windowTitle(), "Vestrago");
    EXPECT_FALSE(frmPSE->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(frmPSE->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(frmPSE->btnGo->text(), "&Go");
    EXPECT_TRUE(frmPSE->btnGo->font().bold());
    EXPECT_EQ(frmPSE->btnGo->palette().color(QPalette::ButtonText), QColor(0, 128, 0));
    EXPECT_EQ(frmPSE->btnExit->text(), "E&xit");
    EXPECT_EQ(frmPSE->cbFormula->toolTip(), "Enter Formula (enter ^ and the isotope number for special isotopes)");
    EXPECT_TRUE(frmPSE->cbFormula->isEditable());
    // The formula box has the focus when the window opens; later the focus
    // is wherever the user left it.
    const TfrmPSE opened;
    EXPECT_EQ(opened.focusWidget(), opened.cbFormula);
    const std::pair<QLineEdit*, const char*> hints[] = {
        {frmPSE->MMassValue, "Monoisotopic Mass (Sum of Most Abundant Isotopes Definition)"},
        {frmPSE->LMMassValue, "Monoisotopic Mass (Sum of Lowest Isotopes Mass Definition)"},
        {frmPSE->AMassValue, "Average Mass (Sum of weighted Isotope Averages)"},
        {frmPSE->AMostAbundMassValue, "Most Abundant m/z (Centre of the highest Isotope Peak Cluster)"},
        {frmPSE->edNominalMass, "Nominal Mass"},
        {frmPSE->edDBE, "Rings & Double Bonds"},
    };
    for (const auto& [field, hint] : hints) {
        SCOPED_TRACE(field->objectName().toStdString());
        EXPECT_EQ(field->toolTip(), hint);
        EXPECT_TRUE(field->isReadOnly());
        EXPECT_FALSE(field->hasFrame());
        EXPECT_FALSE(field->isHidden());
    }
    // Every control lies inside the window.
    const QRect client = frmPSE->centralWidget()->rect();
    for (QWidget* w : frmPSE->centralWidget()->findChildren<QWidget*>()) {
        if (!w->isHidden() && w->parentWidget() == frmPSE->centralWidget()) {
            EXPECT_TRUE(client.contains(w->geometry())) << w->objectName().toStdString();
        }
    }
}

TEST_F(MainWindowTest, ElementButtonsFormThePeriodicTable)
{
    // There are 111 buttons, from H to Rg. The colour sets hold 22 blue and 27 grey symbols, so
    // 111 - 49 = 62 buttons must be black.
    ASSERT_EQ(frmPSE->ElementButtons.size(), 111u);
    EXPECT_EQ(frmPSE->ElementButtons.front()->objectName(), "BitBtn_H");
    EXPECT_EQ(frmPSE->ElementButtons.back()->objectName(), "BitBtn_Rg");
    auto button = [](const char* symbol) {
        auto* b = frmPSE->findChild<QPushButton*>(QString("BitBtn_") + symbol);
        EXPECT_NE(b, nullptr) << symbol;
        return b;
    };
    const std::set<QString> blue = {"Be", "F",  "Na", "Al", "P",  "Sc", "Mn", "Co", "As", "Y",  "Nb",
                                    "Rh", "I",  "Cs", "Pr", "Tb", "Ho", "Tm", "Au", "Bi", "Th", "Pa"};
    const std::set<QString> grey = {"Tc", "Pm", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Np", "Pu", "Am", "Cm", "Bk", "Cf",
                                    "Es", "Fm", "Md", "No", "Lr", "Rf", "Db", "Sg", "Bh", "Hs", "Mt", "Ds", "Rg"};
    int blacks = 0;
    // Top-left positions of the buttons. insert() returns false for a position already taken,
    // which catches two buttons placed on one cell.
    std::set<std::pair<int, int>> cells;
    for (QPushButton* b : frmPSE->ElementButtons) {
        const QString symbol = b->text();
        SCOPED_TRACE(symbol.toStdString());
        EXPECT_EQ(b->objectName(), "BitBtn_" + symbol);
        EXPECT_EQ(b->size(), QSize(25, 25));
        EXPECT_EQ(b->font().pixelSize(), 13);
        EXPECT_TRUE(b->font().bold());
        EXPECT_EQ(b->font().family(), "Arial Narrow");
        EXPECT_FALSE(b->focusPolicy() & Qt::TabFocus);
        EXPECT_FALSE(b->toolTip().isEmpty());
        const QColor color = b->palette().color(QPalette::ButtonText);
        if (blue.count(symbol))
            EXPECT_EQ(color, QColor(Qt::blue));
        else if (grey.count(symbol))
            EXPECT_EQ(color, QColor(Qt::gray));
        else {
            EXPECT_EQ(color, QColor(Qt::black));
            ++blacks;
        }
        EXPECT_TRUE(cells.insert({b->x(), b->y()}).second) << "two buttons in one cell";
        // The hint is the element's name as the element table gives it.
        if (PSEDModul->LocateElementBySymbol(symbol.toStdString())) {
            EXPECT_EQ(b->toolTip().toStdString(), PSEDModul->CurrentElementName());
        }
    }
    EXPECT_EQ(blacks, 62);
    EXPECT_EQ(button("H")->toolTip(), "Hydrogen");
    EXPECT_EQ(button("Al")->toolTip(), "Aluminium");
    EXPECT_EQ(button("Cs")->toolTip(), "Cesium");
    EXPECT_EQ(button("S")->toolTip(), "Sulfur");
    EXPECT_EQ(button("Rg")->toolTip(), "Roentgenium");

    // Periods in rows, groups in columns.
    auto sameRow = [&](std::initializer_list<const char*> symbols) {
        for (const char* s : symbols)
            EXPECT_EQ(button(s)->y(), button(*symbols.begin())->y()) << s;
    };
    // Requires the same x and a strictly growing y in list order, so each list runs from the upper
    // period downwards.
    auto sameColumn = [&](std::initializer_list<const char*> symbols) {
        int lastY = -1;
        for (const char* s : symbols) {
            EXPECT_EQ(button(s)->x(), button(*symbols.begin())->x()) << s;
            EXPECT_GT(button(s)->y(), lastY) << s;
            lastY = button(s)->y();
        }
    };
    sameRow({"H", "He"});
    sameRow({"Li", "Be", "B", "C", "N", "O", "F", "Ne"});
    sameRow({"K", "Ca", "Sc", "Fe", "Zn", "Kr"});
    sameRow({"Cs", "Ba", "La", "Hf", "Hg", "Rn"});
    sameRow({"Fr", "Ra", "Ac", "Rf", "Rg"});
    sameRow({"Ce", "Nd", "Lu"});
    sameRow({"Th", "U", "Lr"});
    sameColumn({"H", "Li", "Na", "K", "Rb", "Cs", "Fr"});
    sameColumn({"He", "Ne", "Ar", "Kr", "Xe", "Rn"});
    sameColumn({"Sc", "Y", "La", "Ac"});
    sameColumn({"Ti", "Zr", "Hf", "Rf"});
    sameColumn({"Ce", "Th"});
    sameColumn({"B", "Al", "Ga", "In", "Tl"});
    // Neighbours in a period touch; the f-block rows lie below period 7.
    EXPECT_EQ(button("Ca")->x() - button("K")->x(), 25);
    EXPECT_EQ(button("Ca")->y() - button("Sr")->y(), -25);
    // The y value is greater than Fr + 24, so Ce's row starts at least one full cell below period
    // 7.
    EXPECT_GT(button("Ce")->y(), button("Fr")->y() + 25 - 1);
    EXPECT_EQ(button("Lu")->x() - button("Ce")->x(), 13 * 25);
    // Free cells in periods 1 to 3 hold the formula box and the view.
    EXPECT_GT(frmPSE->cbFormula->x(), button("H")->x());
    EXPECT_LT(frmPSE->cbFormula->geometry().right(), button("He")->x());
    EXPECT_GT(frmPSE->FormulaView->x(), button("Be")->x());
    EXPECT_LT(frmPSE->FormulaView->geometry().right(), button("B")->x());
}

TEST_F(MainWindowTest, MenuHasEveryEntryEnabledByItsWindow)
{
    struct Entry {
        QAction* action;
        const char* text;
        bool windowExists;
    };
    // An entry is enabled exactly when the window it opens exists. Every entry except mnuHelp sits
    // on the menu bar itself; mnuHelp is the only action in the Help menu, which comes last.
    const Entry entries[] = {
        {frmPSE->mnFile, "E&xit", true},
        {frmPSE->mnDeviation, "&Deviation", frmDeviation != nullptr},
        {frmPSE->mnMassDiff, "&MassDiff", frmMassDiff != nullptr},
        {frmPSE->Polymer1, "&Polymer", frmPolymer != nullptr},
        {frmPSE->mnElemental, "&Elemental", frmCalcSF != nullptr},
        {frmPSE->mnuIsoDist, "&IsoDist", frmIsoDist != nullptr},
        {frmPSE->mnuLabelChecker, "&LabelChecker", frmLabelChecker != nullptr},
        {frmPSE->mnuIsoFitter, "IsoFitter", frmIsoFitter != nullptr},
        {frmPSE->mnOptions, "&Options", frmPSEOptions != nullptr},
        {frmPSE->mnuHelp, "&About", frmInfo != nullptr},
    };
    const QList<QAction*> top = frmPSE->menuBar()->actions();
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.text);
        ASSERT_NE(e.action, nullptr);
        EXPECT_EQ(e.action->text(), e.text);
        EXPECT_EQ(e.action->isEnabled(), e.windowExists);
        EXPECT_EQ(top.contains(e.action), e.action != frmPSE->mnuHelp);
    }
    EXPECT_TRUE(frmPSE->mnOptions->isEnabled());
    EXPECT_EQ(top.last()->menu(), frmPSE->mnHelp);
    EXPECT_EQ(frmPSE->mnHelp->title(), "&Help");
    EXPECT_EQ(frmPSE->mnHelp->actions(), QList<QAction*>{frmPSE->mnuHelp});
    // Entries of windows that do not exist do nothing, even when called.
    frmPSE->mnDeviationClick();
    frmPSE->mnuIsoDistClick();
    frmPSE->ElementButtons.front()->click();
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(MainWindowTest, EveryWayOfClosingSavesAndEndsWithCodeZero)
{
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"close box", [] { frmPSE->close(); }},
        {"Exit button", [] { frmPSE->btnExit->click(); }},
        {"Exit menu", [] { frmPSE->mnFile->trigger(); }},
        {"Alt+X", [] {
             frmPSE->activateWindow();
             QTest::keyClick(frmPSE, Qt::Key_X, Qt::AltModifier);
         }},
    };
    // MonoDigits rises to 2, 3, 4 and 5 over the rounds, so a value stored in an earlier round
    // cannot satisfy a later check.
    int digits = 1;
    for (const auto& [name, close] : ways) {
        SCOPED_TRACE(name);
        if (frmPSE->isHidden()) {
            frmPSE->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(frmPSE));
        }
        // Alt+X reaches only the active window, so this way waits for activation before closing.
        if (std::string(name) == "Alt+X") {
            ASSERT_TRUE(QTest::qWaitForWindowActive(frmPSE));
        }
        exitCodes.clear();
        frmPSE->MonoDigits = ++digits;
        close();
        EXPECT_EQ(exitCodes, std::vector<int>{0});
        // Reads back from the temporary folder that SetUp redirected settings to; closing must
        // have written the new digit count there.
        QSettings stored("QVX", "Zorvane");
        EXPECT_EQ(stored.value("ProgDefaults/MonoDigits").toInt(), digits);
    }
    EXPECT_TRUE(TakeMessages().empty());
    frmPSE->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmPSE));
}

TEST_F(MainWindowTest, AMinimisedToolWindowComesBackFromTheMenu)
{
    ASSERT_NE(frmCalcSF, nullptr);
    frmCalcSF->show();
    frmCalcSF->showMinimized();
    ASSERT_TRUE(frmCalcSF->isMinimized());
    // The menu entry brings back a minimised window as well as a hidden one.
    frmPSE->mnElemental->trigger();
    EXPECT_FALSE(frmCalcSF->isMinimized());
    EXPECT_FALSE(frmCalcSF->isHidden());
    frmCalcSF->hide();
}

TEST_F(MainWindowTest, ClosingLetsAnOpenSearchWindowSaveItsSettings)
{
    ASSERT_NE(frmCalcSF, nullptr);
    frmCalcSF->show();
    // Selecting an element row enables the limits group, which puts a limit into editing.
    frmCalcSF->lbSelElements->setCurrentRow(0);
    ASSERT_TRUE(frmCalcSF->gbElemLimits->isEnabled());
    exitCodes.clear();
    // Closing the main window makes the open search window write its settings, and that ends the
    // limit editing, so the group becomes disabled.
    frmPSE->close();
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    // Writing its settings ends the editing of a limit.
    EXPECT_FALSE(frmCalcSF->gbElemLimits->isEnabled());
    EXPECT_TRUE(TakeMessages().empty());
    frmCalcSF->hide();
    frmPSE->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmPSE));
}

} // namespace

TEST_F(MainWindowTest, EveryNamedControlAndMenuItemCarriesItsName)
{
    const char* const names[] = {"cbFormula", "btnGo", "btnExit", "MMassValue", "LMMassValue", "AMassValue",
                                 "AMostAbundMassValue", "edNominalMass", "edDBE", "lblMMass", "lblLMMass",
                                 "lblAMass", "Label1", "lblNominal", "lblDBE", "FormulaView", "BitBtn_H",
                                 "BitBtn_Rg", "mnFile", "mnDeviation", "mnMassDiff", "Polymer1", "mnElemental",
                                 "mnuIsoDist", "mnuLabelChecker", "mnuIsoFitter", "mnOptions", "mnHelp", "mnuHelp"};
    // Each name must be found as an object name somewhere under frmPSE. FormulaView must also
    // resolve to the very pointer that the window exposes.
    for (const char* name : names)
        EXPECT_NE(frmPSE->findChild<QObject*>(name), nullptr) << name;
    EXPECT_EQ(frmPSE->findChild<QObject*>("FormulaView"), frmPSE->FormulaView);
    ASSERT_NE(frmPSEOptions, nullptr);
    for (const char* name : {"cbMonoMassDigits", "cbAveMassDigits", "cbMZ", "cbIgEMass", "btnOK", "btnCancel"})
        EXPECT_NE(frmPSEOptions->findChild<QObject*>(name), nullptr) << name;
    EXPECT_EQ(frmPSEOptions->objectName(), "frmPSEOptions");
}

// Another TMainForm is created and destroyed here; MainForm() returns frmPSE throughout.
TEST(MainForm, IsTheMainWindowOfTheSetWhateverIsMadeLater)
{
    // The windows below app/ place themselves on MainForm() and read its
    // digits: it must be frmPSE, also while another main form exists.
    ASSERT_NE(frmPSE, nullptr);
    EXPECT_EQ(MainForm(), frmPSE);
    {
        TMainForm other;
        EXPECT_EQ(MainForm(), frmPSE);
    }
    EXPECT_EQ(MainForm(), frmPSE);
}
