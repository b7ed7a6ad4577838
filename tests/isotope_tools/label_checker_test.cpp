// The label checker driven offscreen: loading through the measured isotope
// list, the fit with its log and statistics, Break, the running state, the
// clean-up of the shared list, copying and the report.

#include "qt_test_support.h"

#include "app/about_box.h"
#include "app/main_window.h"
#include "components/radio_group.h"
#include "engine/formula.h"
#include "engine/label_pattern_reference.h"
#include "isotope_tools/isotope_list.h"
#include "isotope_tools/label_checker.h"
#include "isotope_tools/measured_table.h"
#include "platform/bar_chart.h"
#include "platform/number_text.h"
#include "platform/report.h"
#include "platform/report_host.h"
#include "platform/window_set.h"
#include "rtl/convert.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using Rows = std::vector<TMeasuredRow>;
using namespace label_ref;

// The measured list of a mixture of forms, as the instrument would list it.
Rows MixtureRows(const std::vector<std::pair<TAtoms, double>>& forms)
{
    // Turns each peak of the mixed pattern into a mass–intensity row, in the order Mixture returns
    // them.
    Rows rows;
    for (const TPeak& p : Mixture(forms))
        rows.push_back({p.mz, p.intensity});
    return rows;
}

// Ethanol with d deuterium atoms in place of hydrogen. For example, Ethanol(1) has C2, H5, one D
// and O1.
TAtoms Ethanol(int deuterium) { return Atoms({{&kC, 2}, {&kH, 6 - deuterium}, {&kD, deuterium}, {&kO, 1}}); }

// The default formula, C12H30O4N3, unlabelled.
Rows DefaultCompoundRows() { return MixtureRows({{Atoms({{&kC, 12}, {&kH, 30}, {&kO, 4}, {&kN, 3}}), 1.0}}); }

// Splitting keeps empty parts, so an empty memo gives one empty line.
QStringList Lines(const QPlainTextEdit* memo) { return memo->toPlainText().split(QLatin1Char('\n')); }

// Shares of the whole from the family lines of the result log.
std::vector<double> LoggedShares(const QPlainTextEdit* memo)
{
    std::vector<double> shares;
    // Matches family lines such as "Deuterium:  0-fold (%): \t100   \t100" and keeps the second
    // integer of each line. It is static, so it is compiled only once.
    static const QRegularExpression line(QStringLiteral("^\\w[\\w-]*:  \\d+-fold \\(%\\): \\t(-?\\d+)   \\t(-?\\d+)$"));
    for (const QString& l : Lines(memo))
        if (const auto m = line.match(l); m.hasMatch())
            shares.push_back(m.captured(2).toDouble());
    return shares;
}

QString PdfImageList(const QString& pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    // Returns an empty string if pdfimages fails, or does not finish within 30 seconds. The
    // image-count check then fails instead of hanging.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// All tests share the global frmLabelChecker and the measured table of frmIsotopeList. SetUp
// therefore restores the design values, clears results, zeroes the kept statistics and waits until
// the window is active, so keyboard shortcuts reach it.
class LabelChecker : public ::testing::Test {
protected:
    void SetUp() override
    {
        rtl::SetDecimalSeparator('.');
        ASSERT_NE(frmLabelChecker, nullptr);
        ASSERT_NE(frmIsotopeList, nullptr);
        w = frmLabelChecker;
        t = frmIsotopeList->FDMemTable1;
        SetMessageAnswer(QMessageBox::Ok);
        TakeMessages();
        // One test program runs every test in one window: start each from
        // the design values.
        t->Close();
        w->cbAutoEstimate->setChecked(true);
        w->rgLabel->SetItemIndex(0);
        w->edFormula->setText("C12H30O4N3");
        w->edMaxLabel->setValue(5);
        w->edResoDelta->setValue(0.03);
        w->edIntCutoff->setValue(0);
        // Clear1Click drops any measured pattern left by the previous test before the window is
        // shown.
        w->Clear1Click();
        w->Memo1->clear();
        w->MinFitError = w->WeightSum = 0;
        w->show();
        w->activateWindow();
        // If the window never becomes active, later key clicks would go elsewhere, so SetUp stops
        // here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        TakeMessages();
    }
    void TearDown() override
    {
        frmIsotopeList->hide();
        w->hide();
        TReport::SetPreviewHook({});
    }

    // The rows typed into the measured list, which is left with "Close".
    void Load(const Rows& rows, QAction* command = nullptr)
    {
        // The command opens the measured-list dialog. While it is open, this pending call replaces
        // the rows and clicks Close. The label checker then loads the rows as typed.
        TPendingCall type([rows] {
            frmIsotopeList->FDMemTable1->ReplaceRows(rows);
            QTest::mouseClick(frmIsotopeList->btnClose, Qt::LeftButton);
        });
        (command ? command : w->Edit1)->trigger();
        // If Ran() is false, the dialog never opened and no rows were loaded.
        EXPECT_TRUE(type.Ran()) << "the measured list did not open";
        // The dialog took the focus away; the window gets it back.
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    }
    // Sets the estimate checkbox and label kind, then applies the formula with edFormulaExit, and
    // sets the largest label count last. The caller's count then stands unless the window clamps
    // it.
    void Settings(const QString& formula, int maxLabel, bool autoEstimate = false, int kind = 0)
    {
        w->cbAutoEstimate->setChecked(autoEstimate);
        w->rgLabel->SetItemIndex(kind);
        w->edFormula->setText(formula);
        w->edFormulaExit();
        w->edMaxLabel->setValue(maxLabel);
    }
    void Start() { QTest::mouseClick(w->btnCalcStart, Qt::LeftButton); }

    // The widgets and commands the running state switches off.
    std::vector<bool> CommandStates() const
    {
        std::vector<bool> s;
        for (QWidget* c : std::initializer_list<QWidget*>{w->btnCalcStart, w->edFormula, w->edMaxLabel, w->Memo1,
                                                          w->IsoCompChart, w->cbAutoEstimate, w->rgLabel,
                                                          w->edResoDelta, w->edIntCutoff, w->btnCleanupIsoList})
            s.push_back(c->isEnabled());
        for (QAction* a : {w->Close1, w->IsotopeList->menuAction(), w->Results1->menuAction()})
            s.push_back(a->isEnabled());
        return s;
    }

    TfrmLabelChecker* w = nullptr;
    TMeasuredTable* t = nullptr;
};

} // namespace

TEST_F(LabelChecker, OpensWithItsDesign)
{
    // Uses a separate, new window rather than the shared one, so the design values are read before
    // any test has changed them. This `w` hides the fixture's member.
    TfrmLabelChecker fresh;
    TfrmLabelChecker* w = &fresh;
    EXPECT_TRUE(w->isHidden());
    EXPECT_FALSE(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(w->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(w->windowTitle(), "Calculate the Degree of chemical Labels (D, 13C, 15N, 18O)");
    EXPECT_EQ(w->edFormula->text(), "C12H30O4N3");
    ASSERT_EQ(w->rgLabel->Count(), 4);
    EXPECT_EQ(w->rgLabel->ItemIndex(), 0);
    EXPECT_EQ(w->rgLabel->title(), "Kind of Label");
    const char* kinds[] = {"2H-Label (Deuteration)", "13C-Label", "15N-Label", "18O-Label"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(w->rgLabel->Button(i)->text(), kinds[i]);
    EXPECT_EQ(w->edMaxLabel->value(), 5);
    EXPECT_EQ(w->edMaxLabel->minimum(), 1);
    EXPECT_EQ(w->edMaxLabel->maximum(), 30);
    EXPECT_TRUE(w->cbAutoEstimate->isChecked());
    EXPECT_DOUBLE_EQ(w->edResoDelta->value(), 0.03);
    EXPECT_DOUBLE_EQ(w->edResoDelta->maximum(), 0.5);
    EXPECT_DOUBLE_EQ(w->edResoDelta->singleStep(), 0.01);
    EXPECT_EQ(w->edIntCutoff->value(), 0);
    EXPECT_EQ(w->edIntCutoff->singleStep(), 1000);
    EXPECT_EQ(w->edIntCutoff->maximum(), 1000000);
    EXPECT_EQ(w->btnCalcStart->text(), "Start Calculation");
    EXPECT_FALSE(w->btnCalcStart->isEnabled());
    EXPECT_FALSE(w->btnBreak->isEnabled());
    EXPECT_EQ(w->lblIsotopeSelection->text(), "...");
    EXPECT_EQ(w->gbStatistics->title(), "Statistical Results");
    // Results and its Ctrl+C wait for the first fit.
    EXPECT_FALSE(w->Results1->menuAction()->isEnabled());
    EXPECT_EQ(w->Copy1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    w->Memo1->setPlainText("a log");
    QApplication::clipboard()->setText("before");
    // Before any fit, Ctrl+C must not touch the clipboard, even though the log holds text.
    QTest::keyClick(w->edFormula, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");

    // std::as_const selects the const Chart() accessor. Series 0 is inactive, series 1 holds the
    // measured bars and series 2 the calculated ones.
    const TBarChart& comparison = std::as_const(*w->IsoCompChart).Chart();
    ASSERT_EQ(comparison.SeriesCount(), 3);
    EXPECT_FALSE(comparison.Series(0).Active);
    EXPECT_EQ(comparison.Series(1).Title, "Meas");
    EXPECT_EQ(comparison.Series(2).Title, "Calcd");
    EXPECT_EQ(comparison.BottomAxis.Title, "m/z");
    EXPECT_EQ(comparison.LeftAxis.Title, "Rel. Int.");
    const TBarChart& formula = std::as_const(*w->FormulaIsoPattern).Chart();
    EXPECT_FALSE(formula.Series(1).Active);
    EXPECT_TRUE(formula.Series(2).Active);
    EXPECT_DOUBLE_EQ(formula.Series(2).BarWidthPercent, 30);

    // The window fits on a 1366 × 768 screen.
    EXPECT_LE(w->frameGeometry().width(), 1366);
    EXPECT_LE(w->frameGeometry().height(), 768);
}

TEST_F(LabelChecker, ListsTheMergedMeasuredPattern)
{
    // 500.0 and 500.02 lie within the 0.03 resolution delta, so they merge into one peak of
    // intensity 150 at 500.00. The listing is sorted by mass.
    Load({{501.0, 40}, {500.0, 100}, {500.02, 50}, {502.04, 10}});
    EXPECT_EQ(Lines(w->MemoIsoList), (QStringList{"Isotope List used for fitting data:", "", "m/z \tintensity",
                                                  "500.00   \t150", "501.00   \t40", "502.04   \t10"}));
    EXPECT_EQ(w->lblIsotopeSelection->text(), "Pattern of 3 signals is loaded.");
    EXPECT_TRUE(w->btnCalcStart->isEnabled());
    EXPECT_DOUBLE_EQ(w->LastMeasuredMz, 502.04);
    const TBarSeries& meas = std::as_const(*w->IsoCompChart).Chart().Series(1);
    ASSERT_EQ(meas.Count(), 3);
    EXPECT_EQ(meas.Bar(0).x, 500);
    EXPECT_EQ(meas.Bar(0).label, "500");
    EXPECT_DOUBLE_EQ(meas.Bar(0).y, 100);
    // Bars are scaled so the largest is 100, so 40 becomes 40 / 150 × 100 = 40 / 1.5 ≈ 26.7.
    EXPECT_DOUBLE_EQ(meas.Bar(1).y, 40 / 1.5);

    // The cut-off reloads at once; an equal intensity stays.
    w->edIntCutoff->setValue(40);
    EXPECT_EQ(w->lblIsotopeSelection->text(), "Pattern of 2 signals is loaded.");
    EXPECT_EQ(Lines(w->MemoIsoList).size(), 5);

    // One peak: listed without values, and nothing to fit.
    w->edIntCutoff->setValue(100);
    EXPECT_EQ(w->lblIsotopeSelection->text(), "Pattern of 1 signals is loaded.");
    EXPECT_EQ(Lines(w->MemoIsoList).size(), 3);
    EXPECT_FALSE(w->btnCalcStart->isEnabled());

    // Nothing above the cut-off: nothing is listed, and nothing can be fitted.
    w->edIntCutoff->setValue(200);
    EXPECT_EQ(w->lblIsotopeSelection->text(), "Pattern of 0 signals is loaded.");
    EXPECT_EQ(Lines(w->MemoIsoList).size(), 3);
    EXPECT_TRUE(w->MeasuredPeaks->empty());
    EXPECT_FALSE(w->btnCalcStart->isEnabled());
}

// Intensities of 0 carry no pattern: such a list is refused as one that is
// too short, and a single intensity above 0 is enough.
TEST_F(LabelChecker, AListWithoutIntensityIsRefused)
{
    // Case 1 has three zero intensities and is refused with a message. In case 2 the two zeros
    // 0.01 apart merge into one peak, which is too short and gives no message. Case 3 has one
    // non-zero intensity, and that is enough.
    struct Case {
        Rows rows;
        bool refused;
    } cases[] = {
        {{{46.04, 0}, {47.05, 0}, {48.05, 0}}, true},
        {{{46.04, 0}, {46.05, 0}}, false}, // merged into one peak: too short, as any other
        {{{46.04, 0}, {47.05, 5}, {48.05, 0}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows.size());
        Settings("C2H6O", 2);
        Load(c.rows);
        const auto messages = TakeMessages();
        if (c.refused) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, "No intensity of the measured list is above 0: there is no pattern to fit.");
            EXPECT_EQ(messages[0].caption, "Error");
            EXPECT_EQ(w->lblIsotopeSelection->text(), "No intensity above 0: nothing to fit.");
            // The listing shows what was refused.
            EXPECT_EQ(Lines(w->MemoIsoList).size(), 3 + static_cast<int>(c.rows.size()));
        } else {
            EXPECT_TRUE(messages.empty());
            EXPECT_TRUE(w->lblIsotopeSelection->text().startsWith("Pattern of "));
        }
        // Start is enabled only in case 3, the one that is neither refused nor merged into a
        // single peak.
        EXPECT_EQ(w->btnCalcStart->isEnabled(), c.rows.size() == 3 && !c.refused);
    }
    // A merge setting that reloads the refused list says so in the caption only.
    Load(cases[0].rows);
    TakeMessages();
    // Changing the merge setting reloads the refused list. This time no message box appears; only
    // the caption says it.
    w->edResoDelta->setValue(0.05);
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(w->lblIsotopeSelection->text(), "No intensity above 0: nothing to fit.");
    EXPECT_FALSE(w->btnCalcStart->isEnabled());
}

// A list that cannot be fitted leaves no earlier run beside it: the log, the
// statistics, the fitted bars and the kept weights go, and the report has
// no statistics to print.
TEST_F(LabelChecker, AListThatCannotBeFittedClearsTheLastRun)
{
    // A 50/50 mixture of d0 and d1. Each action below must clear the log, the statistics labels,
    // the fitted bars, Solution, WeightSum and MinFitError left by the fit just before it.
    const Rows mixture = MixtureRows({{Ethanol(0), 0.5}, {Ethanol(1), 0.5}});
    struct Case {
        const char* name;
        std::function<void()> act;
        bool listingEmpty;
    } cases[] = {
        {"one signal", [&] { Load({{46.04, 100}}); }, false},
        {"no signal above the cut-off", [&] { w->edIntCutoff->setValue(1000000); }, false},
        {"New with every row below the cut-off",
         [&] {
             w->edIntCutoff->setValue(10);
             Load({{46.04, 5}, {47.05, 1}}, w->New1);
         },
         false},
        {"no intensity above 0", [&] { Load({{46.04, 0}, {47.05, 0}}); }, false},
        {"Clear", [&] { w->Clear1->trigger(); }, true},
        {"Close and open again",
         [&] {
             w->Close1->trigger();
             frmPSE->mnuLabelChecker->trigger();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One case raises the cut-off, so each round resets it before loading.
        w->edIntCutoff->setValue(0);
        Load(mixture);
        Settings("C2H6O", 2);
        Start();
        // Each round first confirms that a fit ran (shares 50, 50, 0), so the clearing that
        // follows is checked against real results.
        ASSERT_EQ(LoggedShares(w->Memo1), (std::vector<double>{50, 50, 0}));
        ASSERT_GT(std::as_const(*w->IsoCompChart).Chart().Series(2).Count(), 0);
        c.act();
        TakeMessages();
        EXPECT_FALSE(w->isHidden());
        EXPECT_FALSE(w->btnCalcStart->isEnabled());
        EXPECT_EQ(w->Memo1->toPlainText(), "");
        for (const QLabel* l : {w->lblDiffValue, w->lblErrorSum, w->lblError})
            EXPECT_EQ(l->text(), "") << l->objectName().toStdString();
        EXPECT_EQ(w->gbStatistics->title(), "Statistical Results");
        EXPECT_EQ(std::as_const(*w->IsoCompChart).Chart().Series(2).Count(), 0);
        EXPECT_TRUE(w->Solution.empty());
        EXPECT_EQ(w->WeightSum, 0);
        EXPECT_EQ(w->MinFitError, 0);
        // Only Clear and closing also empty the listing and the measured bars. The other actions
        // keep what was loaded.
        EXPECT_EQ(w->MemoIsoList->toPlainText().isEmpty(), c.listingEmpty);
        if (c.listingEmpty) {
            EXPECT_EQ(std::as_const(*w->IsoCompChart).Chart().Series(1).Count(), 0);
        }
    }
}

TEST_F(LabelChecker, AnEmptiedListEmptiesTheListingAndTheStartButton)
{
    Load({{316.2, 100}, {317.2, 20}});
    ASSERT_TRUE(w->btnCalcStart->isEnabled());
    // Loading an empty list through New empties the listing and the caption, and switches Start
    // off.
    Load({}, w->New1);
    EXPECT_EQ(w->MemoIsoList->toPlainText(), "");
    EXPECT_EQ(w->lblIsotopeSelection->text(), "");
    EXPECT_FALSE(w->btnCalcStart->isEnabled());
    EXPECT_TRUE(w->MeasuredPeaks->empty());
}

TEST_F(LabelChecker, NewCancelledKeepsThePatternButNotTheStartButton)
{
    Load({{316.2, 100}, {317.2, 20}});
    // Rejecting the dialog after New empties the table but keeps the two loaded peaks. Start is
    // still switched off.
    TPendingCall cancel([] { frmIsotopeList->reject(); });
    w->New1->trigger();
    EXPECT_TRUE(cancel.Ran());
    EXPECT_TRUE(t->Rows().empty());
    EXPECT_EQ(w->MeasuredPeaks->size(), 2u);
    EXPECT_FALSE(w->btnCalcStart->isEnabled());
}

TEST_F(LabelChecker, ShowsTheFormulasMassAndPattern)
{
    Settings("C2H6O", 2);
    MS::TFormula f;
    f.Parse("C2H6O");
    // The label shows the lowest-isotope mass as FixedText with width 15 and 2 decimals.
    EXPECT_EQ(w->lblMonoMass->text(), "Mono Mass: " + FixedText(f.LowestIsotopeMass(), 15, 2));
    EXPECT_DOUBLE_EQ(w->LowestMass, static_cast<double>(f.LowestIsotopeMass()));
    const TBarSeries& calcd = std::as_const(*w->FormulaIsoPattern).Chart().Series(2);
    ASSERT_EQ(calcd.Count(), 2); // 46 and 47; 48 is below 0.5 %
    EXPECT_EQ(calcd.Bar(0).label, "46");
    EXPECT_DOUBLE_EQ(calcd.Bar(0).y, 100);
    // A formula that does not parse leaves the mass as it was.
    w->edFormula->setText("C2H6O)");
    w->edFormulaExit();
    EXPECT_EQ(w->lblMonoMass->text(), "Mono Mass: 46.04");
}

// The unlabelled compound measured: the weight stays on the family with no
// label atom.
TEST_F(LabelChecker, FitsTheUnlabelledCompoundWithNoLabel)
{
    Load(DefaultCompoundRows());
    Settings("C12H30O4N3", 5);
    Start();
    const QStringList log = Lines(w->Memo1);
    // Six family lines, for 0 to 5 label atoms, and then the label-atom sum line.
    ASSERT_EQ(log.size(), 7) << w->Memo1->toPlainText().toStdString();
    EXPECT_EQ(log[0], "Deuterium:  0-fold (%): \t100   \t100");
    for (int k = 1; k <= 5; ++k)
        EXPECT_TRUE(log[k].startsWith(QStringLiteral("Deuterium:  %1-fold (%): \t").arg(k))) << log[k].toStdString();
    EXPECT_EQ(LoggedShares(w->Memo1), (std::vector<double>{100, 0, 0, 0, 0, 0}));
    EXPECT_EQ(log[6], "Label Atom Sum: 0.000 (0%)");
    EXPECT_EQ(w->gbStatistics->title(), "Statistical Results");
    EXPECT_TRUE(w->lblDiffValue->text().startsWith("Difference value: 0.0000"));
    EXPECT_TRUE(w->lblErrorSum->text().startsWith("Errorsum: 0.0"));
    EXPECT_TRUE(w->lblError->text().startsWith("Error (%): "));
    EXPECT_EQ(w->Solution.size(), 7u);
    EXPECT_GT(w->WeightSum, 0);
    // The finished state; Results is on from now on.
    EXPECT_EQ(w->btnCalcStart->text(), "Start Calculation");
    EXPECT_TRUE(w->btnCalcStart->isEnabled());
    EXPECT_FALSE(w->btnBreak->isEnabled());
    EXPECT_TRUE(w->Results1->menuAction()->isEnabled());

    // Ctrl+C copies the log as plain text with its TABs, wherever the focus
    // is; a selection in a text field is copied instead.
    for (QWidget* focus : std::initializer_list<QWidget*>{w->edFormula, w->Memo1, w->MemoIsoList, w->edMaxLabel}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        QApplication::clipboard()->clear();
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), w->Memo1->toPlainText());
    }
    EXPECT_TRUE(QApplication::clipboard()->text().contains("0-fold (%): \t100"));
    w->edFormula->setFocus();
    // With "C12" selected in the formula field, Ctrl+C copies the selection instead of the log.
    w->edFormula->setSelection(0, 3);
    QTest::keyClick(w->edFormula, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "C12");
}

TEST_F(LabelChecker, RecoversTheSharesOfASyntheticMixture)
{
    // A 10/30/60 mixture of d0, d1 and d2.
    Load(MixtureRows({{Ethanol(0), 0.1}, {Ethanol(1), 0.3}, {Ethanol(2), 0.6}}));
    // The estimate reads the width of the measured pattern: d2 at most.
    Settings("C2H6O", 5, true);
    // edFormulaExit runs the estimate again with the loaded pattern, and this brings the count
    // from 5 down to 2.
    w->edFormulaExit();
    EXPECT_EQ(w->edMaxLabel->value(), 2);
    Start();
    EXPECT_EQ(LoggedShares(w->Memo1), (std::vector<double>{10, 30, 60})) << w->Memo1->toPlainText().toStdString();
    const MS::TLabelOutcome o = MS::LabelOutcome(w->Solution, 3, 6);
    const double expected[] = {10, 30, 60};
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(o.ShareOfWhole[k], expected[k], 1.0) << "family " << k;
    // The label-atom sum is 0 × 0.1 + 1 × 0.3 + 2 × 0.6 = 1.5. The 25% matches 1.5 of the six H in
    // C2H6O.
    EXPECT_EQ(Lines(w->Memo1).last(), "Label Atom Sum: 1.500 (25%)");

    // The chart shows the mixture of the result, next to the measured bars.
    const TBarChart& chart = std::as_const(*w->IsoCompChart).Chart();
    // The fitted series must have one bar for each measured bar, each within 0.5 of it.
    ASSERT_EQ(chart.Series(2).Count(), chart.Series(1).Count());
    for (int i = 0; i < chart.Series(1).Count(); ++i)
        EXPECT_NEAR(chart.Series(2).Bar(i).y, chart.Series(1).Bar(i).y, 0.5);
}

// Noise-free samples mixed from the program's isotope table: the result is
// the sample's, with the error of a complete fit, whatever the largest label
// count, as long as it covers the sample's labels (the simplex alone stopped
// 10 and 15 points off for the C30H50O and C20H25N3O samples at these
// counts); 18O samples, whose labels add two mass units each, are in range.
TEST_F(LabelChecker, RecoversNoiseFreeSamplesWhateverTheLargestLabelCount)
{
    const TElementIsotopes C = TableIsotopes("C"), H = TableIsotopes("H"), D = TableIsotopes("D"),
                           N = TableIsotopes("N"), O = TableIsotopes("O");
    ASSERT_EQ(O.size(), 3u);
    // A pure heavy oxygen built from the third oxygen isotope with abundance 1. glucose(o) uses it
    // for o of the six oxygens.
    const TElementIsotopes O18 = {{O[2].mass, 1.0}};
    auto palmitic = [&](int d) { return Atoms({{&C, 16}, {&H, 32 - d}, {&D, d}, {&O, 2}}); };
    auto glucose = [&](int o) { return Atoms({{&C, 6}, {&H, 12}, {&O, 6 - o}, {&O18, o}}); };
    auto sterol = [&](int d) { return Atoms({{&C, 30}, {&H, 50 - d}, {&D, d}, {&O, 1}}); };
    auto amine = [&](int d) { return Atoms({{&C, 20}, {&H, 25 - d}, {&D, d}, {&N, 3}, {&O, 1}}); };
    struct Case {
        const char* formula;
        int kind;
        std::vector<std::pair<TAtoms, double>> forms;
        int maxLabel;
        std::vector<double> shares; // of the families from 0 label atoms on; the rest 0
        double atoms;
    } cases[] = {
        {"C16H32O2", 0, {{palmitic(0), 0.5}, {palmitic(1), 0.5}}, 8, {50, 50}, 0.5},
        {"C16H32O2", 0, {{palmitic(0), 0.5}, {palmitic(1), 0.5}}, 20, {50, 50}, 0.5},
        {"C16H32O2", 0, {{palmitic(0), 0.5}, {palmitic(1), 0.5}}, 30, {50, 50}, 0.5},
        {"C16H32O2", 0, {{palmitic(30), 1.0}}, 30, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                   0, 0, 0, 0, 0, 0, 0, 100},
         30},
        {"C6H12O6", 3, {{glucose(4), 1.0}}, 4, {0, 0, 0, 0, 100}, 4},
        {"C6H12O6", 3, {{glucose(4), 1.0}}, 6, {0, 0, 0, 0, 100, 0, 0}, 4},
        {"C30H50O", 0, {{sterol(0), 0.1}, {sterol(1), 0.2}, {sterol(2), 0.3}, {sterol(3), 0.4}}, 15, {10, 20, 30, 40},
         2},
        {"C20H25N3O", 0, {{amine(0), 0.05}, {amine(3), 0.15}, {amine(4), 0.3}, {amine(5), 0.5}}, 18,
         {5, 0, 0, 15, 30, 50}, 4.15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.formula << " with " << c.maxLabel << " labels at most");
        Load(MixtureRows(c.forms));
        Settings(c.formula, c.maxLabel, false, c.kind);
        ASSERT_EQ(w->edMaxLabel->value(), c.maxLabel);
        Start();
        std::vector<double> expected = c.shares;
        // Pads the expected shares with zeros up to maxLabel + 1 families, the number of family
        // lines in the log.
        expected.resize(static_cast<size_t>(c.maxLabel) + 1, 0.0);
        EXPECT_EQ(LoggedShares(w->Memo1), expected) << w->Memo1->toPlainText().toStdString();
        const QString sum = Lines(w->Memo1).last();
        ASSERT_TRUE(sum.startsWith("Label Atom Sum: ")) << sum.toStdString();
        // section(' ', 3, 3) takes the fourth space-separated word. In "Label Atom Sum: 0.500 (…)"
        // that is "0.500".
        EXPECT_NEAR(sum.section(' ', 3, 3).toDouble(), c.atoms, 0.05) << sum.toStdString();
        EXPECT_EQ(w->gbStatistics->title(), "Statistical Results");
        EXPECT_LE(w->MinFitError, 1e-8);
        EXPECT_EQ(w->lblDiffValue->text(), "Difference value: 0.000000");
    }
}

TEST_F(LabelChecker, ASecondStartGoesOnFromTheKeptWeights)
{
    Load(MixtureRows({{Ethanol(0), 0.5}, {Ethanol(1), 0.5}}));
    Settings("C2H6O", 2);
    Start();
    const std::vector<double> first = w->Solution;
    const long long firstSteps = w->Evaluations;
    const double firstSum = w->WeightSum;
    // The kept weights at twice their size mean the same mixture; the
    // second start goes on from them and keeps their size.
    for (double& x : w->Solution)
        x *= 2;
    Start();
    // The second start goes on from the doubled weights, so WeightSum must be twice the first,
    // within a relative 1e-9.
    EXPECT_NEAR(w->WeightSum, 2 * firstSum, 1e-9 * firstSum);
    EXPECT_EQ(LoggedShares(w->Memo1), (std::vector<double>{50, 50, 0}));
    // A changed formula starts afresh.
    w->edFormula->setText("C2H6O ");
    EXPECT_TRUE(w->FormulaChanged);
    Start();
    EXPECT_FALSE(w->FormulaChanged);
    EXPECT_EQ(w->Evaluations, firstSteps);
    EXPECT_EQ(w->Solution, first);
    // A reload drops the kept weights.
    w->edResoDelta->setValue(0.04);
    EXPECT_TRUE(w->Solution.empty());
}

TEST_F(LabelChecker, RefusesAPatternOutOfRange)
{
    struct Case {
        double firstMz;
        bool refused;
    } cases[] = {{45.5, true}, {46.0, false}, {53.0, false}, {53.1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstMz);
        Load({{c.firstMz, 100}, {c.firstMz + 1, 30}});
        Settings("C2H6O", 5);
        Start();
        EXPECT_EQ(w->Memo1->toPlainText() == "Mass/Pattern out of Range!", c.refused);
        // Refused or not, the fit ends in the finished state.
        EXPECT_TRUE(w->btnCalcStart->isEnabled());
        EXPECT_TRUE(w->Results1->menuAction()->isEnabled());
    }
}

TEST_F(LabelChecker, TooFewAtomsOfTheLabelElementAreRefused)
{
    struct Case {
        const char* formula;
        int kind;
        const char* message;
    } cases[] = {
        {"C2H2O", 0, "Not enough Deuterium to exchange!"}, // five labels, two H
        {"C2Cl2O", 0, "Not enough Deuterium to exchange!"}, // no H at all
        {"C2H2O", 3, "Not enough Oxygen to exchange!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        MS::TFormula f;
        f.Parse(c.formula);
        const double lowest = static_cast<double>(f.LowestIsotopeMass());
        Load({{lowest, 100}, {lowest + 1, 10}, {lowest + 2, 5}});
        // The default formula comes first, so the count of 5 is not clamped by the small formula.
        // The formula changes only after that, leaving 5 labels to fit into too few atoms.
        Settings("C12H30O4N3", 5, false, c.kind);
        // The formula changes after the count was limited by it.
        w->edFormula->setText(c.formula);
        w->edFormulaExit();
        // Messages raised by applying the formula are discarded, so only the one from Start is
        // counted.
        TakeMessages();
        Start();
        const auto messages = TakeMessages();
        ASSERT_EQ(messages.size(), 1u) << w->Memo1->toPlainText().toStdString();
        EXPECT_EQ(messages[0].text, c.message);
        EXPECT_EQ(messages[0].caption, "Error");
        EXPECT_EQ(w->lblDiffValue->text(), "Error");
        EXPECT_EQ(w->Memo1->toPlainText(), "");
        EXPECT_TRUE(w->btnCalcStart->isEnabled());
        EXPECT_FALSE(w->btnBreak->isEnabled());
    }
}

TEST_F(LabelChecker, BreakStopsAfterTheRunningCycleInTheRunningState)
{
    // A pattern no mixture of the families explains: the fit does not settle
    // in its first cycle, during which Break is pressed.
    Load({{46.04, 100}, {47.05, 3}, {48.05, 90}, {49.05, 2}, {50.06, 70}, {51.06, 1}});
    Settings("C2H6O", 4);
    const std::vector<bool> before = CommandStates();
    std::vector<bool> during;
    QString caption;
    Qt::CursorShape cursor = Qt::ArrowCursor;
    bool cleanupChangedNothing = false;
    TPendingCall pressBreak([&] {
        // During the run, every command in the snapshot must be off. The start button shows "Calc
        // Cycle: 1" and the cursor is the wait cursor.
        during = CommandStates();
        caption = w->btnCalcStart->text();
        cursor = w->cursor().shape();
        const size_t rows = t->Rows().size();
        // The cleanup is called directly while the fit runs. It must keep every row, and the fit
        // must still be running.
        w->btnCleanupIsoListClick(); // refused while the fit runs
        cleanupChangedNothing = t->Rows().size() == rows && w->Running();
        EXPECT_TRUE(w->btnBreak->isEnabled());
        QTest::mouseClick(w->btnBreak, Qt::LeftButton);
    });
    Start();
    ASSERT_TRUE(pressBreak.Ran()) << "the fit ended without processing events";
    EXPECT_EQ(during, std::vector<bool>(before.size(), false));
    EXPECT_EQ(caption, "Calc Cycle: 1");
    EXPECT_EQ(cursor, Qt::WaitCursor);
    EXPECT_TRUE(cleanupChangedNothing);
    EXPECT_EQ(w->Memo1->toPlainText(), "Calculation interrupted by user!");
    // After the break, BreakRequested is reset, no Solution is kept, every command is on again and
    // the cursor is back.
    EXPECT_FALSE(w->BreakRequested);
    EXPECT_TRUE(w->Solution.empty());
    // Back to the finished state, cursor and all.
    EXPECT_EQ(CommandStates(), std::vector<bool>(before.size(), true));
    EXPECT_FALSE(w->btnBreak->isEnabled());
    EXPECT_NE(w->cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(w->gbStatistics->title(), "Statistical Results - Minimization (simplex method)");
}

TEST_F(LabelChecker, AFitThatRaisesStillEndsInTheFinishedState)
{
    Load({{46.0, 100}, {47.0, 30}});
    // The huge atom count makes StartFit throw. The window must still leave the running state and
    // re-enable Start.
    w->edFormula->setText("C99999999999H6O");
    EXPECT_ANY_THROW(w->StartFit());
    EXPECT_FALSE(w->Running());
    EXPECT_TRUE(w->btnCalcStart->isEnabled());
    EXPECT_FALSE(w->btnBreak->isEnabled());
}

TEST_F(LabelChecker, CleanupKeepsOnlyRowsNearAFamilyPeak)
{
    Settings("C2H6O", 2);
    // Family peaks of d0 .. d5, and rows beside some of them.
    MS::TFormula f;
    f.Parse("C2H6O");
    std::vector<MS::TPeakPattern> families;
    ASSERT_TRUE(MS::LabelPatterns(f, MS::TLabelKind::Deuterium, 6, families));
    const double d0 = static_cast<double>(families[0][0].Mz);
    const double d2 = static_cast<double>(families[2][0].Mz);
    const double d5 = static_cast<double>(families[5][0].Mz);
    // The rows are d0 + 0.005 (kept), d0 + 0.5 (dropped), d2 − 0.009 (kept, within 0.01), d2 +
    // 0.02 (dropped), d5 (kept) and 80.0 (dropped).
    const Rows rows = {{d0 + 0.005, 100}, {d0 + 0.5, 7}, {d2 - 0.009, 50}, {d2 + 0.02, 9}, {d5, 20}, {80.0, 3}};
    Load(rows);
    QTest::mouseClick(w->btnCleanupIsoList, Qt::LeftButton);
    EXPECT_EQ(t->Rows(), (Rows{rows[0], rows[2], rows[4]}));
    // Each row that stays is logged with the first family peak (families
    // in order) it lies near: near a heavier family's first peak that may
    // be an isotope peak of a lighter one.
    QStringList expected;
    for (const TMeasuredRow& r : t->Rows()) {
        // Called at once, the lambda lets `return` leave both loops at the first family peak
        // within 0.01 of the row.
        [&] {
            for (const MS::TPeakPattern& family : families)
                for (const TMassPeak& p : family)
                    if (std::fabs(static_cast<double>(p.Mz) - r.Mass) < 0.01) {
                        // The log line is the family peak's mass as FloatToStrGeneral writes it,
                        // not the row's mass.
                        expected << QString::fromStdString(rtl::FloatToStrGeneral(p.Mz));
                        return;
                    }
        }();
    }
    EXPECT_EQ(Lines(w->Memo1), expected);
    // The listing shows what is left.
    EXPECT_EQ(w->lblIsotopeSelection->text(), "Pattern of 3 signals is loaded.");
    EXPECT_TRUE(w->btnCalcStart->isEnabled());
    EXPECT_FALSE(w->FormulaChanged);
}

TEST_F(LabelChecker, CleanupOutOfRangeDeletesNothing)
{
    Settings("C2H6O", 2);
    Load({{100.0, 10}, {101.0, 5}});
    // 100 and 101 lie outside the C2H6O range. The cleanup deletes nothing and writes the range
    // message to the log.
    QTest::mouseClick(w->btnCleanupIsoList, Qt::LeftButton);
    EXPECT_EQ(t->Rows().size(), 2u);
    EXPECT_EQ(w->Memo1->toPlainText(), "Mass/Pattern out of Range!");
    EXPECT_TRUE(w->btnCalcStart->isEnabled());
}

TEST_F(LabelChecker, EstimatesTheLargestLabelCount)
{
    struct Case {
        const char* formula;
        int kind;
        // The cases fit a = trunc(width − 2), halved for 18O. For example, width 9.3 gives 7 for D
        // and 7 / 2 = 3 for 18O. Width 2.4 gives a = 0, which is raised to 1. A value of a above
        // the formula's atoms is limited to them, and a above 30 leaves the count unchanged.
        double width; // last measured m/z above the lowest-isotope mass
        int expected;
    } cases[] = {
        {"C6H12O6", 3, 9.3, 3},     // 18O: trunc(7.3) / 2
        {"C6H12O6", 0, 9.3, 7},
        {"C6H12O6", 0, 2.4, 1},     // a = 0 still allows one label
        {"C2H6O", 0, 12.5, 6},      // limited to the six H of the formula
        {"C6H12O6", 0, 40.0, 6},    // a > 30: nothing changes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.formula << " kind " << c.kind << " width " << c.width);
        Settings(c.formula, 6, false, c.kind);
        MS::TFormula f;
        f.Parse(c.formula);
        const double lowest = static_cast<double>(f.LowestIsotopeMass());
        Load({{lowest, 100}, {lowest + c.width, 10}});
        // Settings left the box unchecked, so this click checks it and runs the estimate.
        w->cbAutoEstimate->click();
        EXPECT_EQ(w->edMaxLabel->value(), c.expected);
    }
}

TEST_F(LabelChecker, ANewKindOfLabelLimitsTheCountToItsAtoms)
{
    Settings("C12H30O4N3", 5);
    // The default formula has three N, so switching to 15N clamps the count from 5 to 3 and sets
    // MaxLabelChanged.
    w->rgLabel->SetItemIndex(2); // 15N: three nitrogens
    EXPECT_EQ(w->edMaxLabel->value(), 3);
    EXPECT_TRUE(w->MaxLabelChanged);
    w->rgLabel->SetItemIndex(0);
    w->edMaxLabel->setValue(30);
    EXPECT_EQ(w->edMaxLabel->value(), 30);
    // The spin box maximum is 30, so 31 is clamped to 30.
    w->edMaxLabel->setValue(31);
    EXPECT_EQ(w->edMaxLabel->value(), 30);
}

TEST_F(LabelChecker, ClearAndCloseDropTheMeasuredPattern)
{
    Load({{316.2, 100}, {317.2, 20}});
    // Clear closes the shared table and empties the pattern. Close hides the window and also drops
    // the fit result.
    w->Clear1->trigger();
    EXPECT_FALSE(t->Active());
    EXPECT_TRUE(w->MeasuredPeaks->empty());
    EXPECT_EQ(w->lblIsotopeSelection->text(), "");
    EXPECT_FALSE(w->btnCalcStart->isEnabled());
    Load({{316.2, 100}, {317.2, 20}});
    w->Close1->trigger();
    EXPECT_TRUE(w->isHidden());
    EXPECT_FALSE(t->Active());
    EXPECT_TRUE(w->Solution.empty());
}

TEST_F(LabelChecker, ReportHoldsFormulaFamiliesAndBothCharts)
{
    ASSERT_NE(frmReport, nullptr);
    Load(MixtureRows({{Ethanol(0), 0.1}, {Ethanol(1), 0.3}, {Ethanol(2), 0.6}}));
    Settings("C2H6O", 2);
    Start();
    QTemporaryDir dir;
    const QString pdf = dir.filePath("report.pdf");
    QString fileName;
    // The preview hook exports the report to a PDF instead of showing it, and records the export's
    // default file name.
    TReport::SetPreviewHook([&](TReport& report) {
        ASSERT_NE(report.PdfExport, nullptr);
        fileName = report.PdfExport->FileName;
        EXPECT_TRUE(report.ExportPdf(pdf, *report.PdfExport));
    });
    w->PrintReport->trigger();
    EXPECT_EQ(fileName, "QVX_LabelChecker_Report_C2H6O");
    // pdftotext writes the ligatures the font draws ("ﬁ" in "fitting").
    QString text = PdfText(pdf);
    // Replaces the fi, ff and fl ligatures with plain letters, so the word checks match.
    text.replace(QChar(0xFB01), "fi").replace(QChar(0xFB00), "ff").replace(QChar(0xFB02), "fl");
    MS::TFormula f;
    f.Parse("C2H6O");
    EXPECT_TRUE(text.contains(QString::fromStdString(f.FormulaText()))) << text.toStdString();
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(text.contains(QStringLiteral("%1-fold (%):").arg(k))) << text.toStdString();
    EXPECT_TRUE(text.contains("Label Atom Sum: 1.500 (25%)"));
    EXPECT_TRUE(text.contains("Citation of QVX software in scientific publications"));
    EXPECT_TRUE(text.contains("Isotope List used for fitting data:"));
    EXPECT_TRUE(text.contains("Difference value:"));
    const QStringList images = PdfImageList(pdf).split('\n', Qt::SkipEmptyParts);
    // Four images are expected: header, rule and the two chart pictures.
    EXPECT_EQ(images.size(), 2 + 2) << PdfImageList(pdf).toStdString(); // header, rule, two pictures
    const QString info = PdfInfo(pdf);
    EXPECT_TRUE(info.contains("Report on C2H6O"));
    EXPECT_TRUE(info.contains("QVX LabelChecker Report on C2H6O"));
    EXPECT_TRUE(info.contains("QVX LabelChecker"));
}

TEST_F(LabelChecker, ReportChartsOfAnyPictureSizeStayWithinTheBitmapBound)
{
    Load(MixtureRows({{Ethanol(0), 0.5}, {Ethanol(1), 0.5}}));
    Settings("C2H6O", 2);
    Start();
    // Picture sizes in millimetres, from small to very large. The bitmap must stay within
    // MaxBitmapPixels and keep its aspect ratio within 0.01.
    for (const QSizeF mm : {QSizeF(80, 50), QSizeF(1000, 1000), QSizeF(5000, 5000)}) {
        SCOPED_TRACE(testing::Message() << mm.width() << " x " << mm.height());
        TReportObject o;
        o.Kind = TReportObject::TKind::Picture;
        o.Name = "DistributionFitted";
        o.Bounds = QRectF(QPointF(10, 10), mm);
        w->LabelCheckerReportBeforePrint(o);
        ASSERT_FALSE(o.Image.isNull());
        EXPECT_LE(qint64(o.Image.width()) * o.Image.height(), TReportObject::MaxBitmapPixels);
        // The picture keeps its proportions.
        EXPECT_NEAR(double(o.Image.width()) / o.Image.height(), mm.width() / mm.height(), 0.01);
        // Something of the chart is drawn: not only the white ground.
        const QImage small = o.Image.scaled(64, 64);
        bool drawn = false;
        for (int y = 0; y < small.height() && !drawn; ++y)
            for (int x = 0; x < small.width() && !drawn; ++x)
                drawn = small.pixelColor(x, y) != QColor(Qt::white);
        EXPECT_TRUE(drawn);
    }
}

TEST_F(LabelChecker, AReportBeforeAnyFitKeepsTheTemplatesStatistics)
{
    ASSERT_NE(frmReport, nullptr);
    // A refused fit opens the Results menu without a result.
    Load({{100, 10}, {101, 5}});
    // The spaces in "C2 H6O" are kept in the export file name. The Formula object shows the parsed
    // form "C2 H6 O". The pattern at 100 is out of range, so no statistics exist and the fields
    // show "-".
    Settings("C2 H6O", 2);
    Start();
    ASSERT_EQ(w->Memo1->toPlainText(), "Mass/Pattern out of Range!");
    bool shown = false;
    TReport::SetPreviewHook([&](TReport& report) {
        shown = true;
        EXPECT_EQ(report.FindObject("DiffValue")->Text, "-");
        EXPECT_EQ(report.FindObject("Error")->Text, "-");
        EXPECT_EQ(report.FindObject("Formula")->Text, "C2 H6 O");
        EXPECT_EQ(report.FindObject("Mass")->Text, "46.04");
        const QString citation = report.FindObject("QVXVersion")->Text;
        EXPECT_TRUE(citation.startsWith(
            "Citation of QVX software in scientific publications: The computer software QVX (Zorvane) was used to "));
        // The program by name and version, and no address nobody answers for.
        EXPECT_TRUE(citation.contains("QVX Version " + frmInfo->GetVersion() + ", Zorvane")) << citation.toStdString();
        // None of these address fragments may appear in the citation text.
        for (const char* address : {"http", "www.", ".org", ".com", "@"})
            EXPECT_FALSE(citation.contains(address)) << address;
        EXPECT_EQ(report.PdfExport->FileName, "QVX_LabelChecker_Report_C2 H6O");
        // Both charts became pictures.
        for (const TReportPage& page : report.PreparedPages())
            for (const TReportObject& o : page.Objects)
                if (o.IsPicture()) {
                    EXPECT_FALSE(o.Image.isNull()) << o.Name.toStdString();
                }
    });
    w->PrintReport->trigger();
    EXPECT_TRUE(shown);
}

TEST_F(LabelChecker, TheMainMenuShowsTheWindow)
{
    w->hide();
    ASSERT_TRUE(frmPSE->mnuLabelChecker->isEnabled());
    frmPSE->mnuLabelChecker->trigger();
    EXPECT_FALSE(w->isHidden());
}

TEST_F(LabelChecker, LeavingTheProgramStopsARunningFit)
{
    Load({{46.04, 100}, {47.05, 3}, {48.05, 90}, {49.05, 2}, {50.06, 70}, {51.06, 1}});
    Settings("C2H6O", 4);
    std::vector<int> exitCodes;
    // The exit hook records exit codes instead of ending the test program.
    TfrmPSE::SetExitHook([&](int code) { exitCodes.push_back(code); });
    // FormClose runs during the fit. It must stop the fit, with the interrupted message, and exit
    // once with code 0.
    TPendingCall leave([] { frmPSE->FormClose(); });
    Start();
    TfrmPSE::SetExitHook(nullptr);
    EXPECT_TRUE(leave.Ran());
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_EQ(w->Memo1->toPlainText(), "Calculation interrupted by user!");
}
