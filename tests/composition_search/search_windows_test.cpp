// The parameters window and the results window driven offscreen.

#include "components/number_edit.h"
#include "qt_test_support.h"
#include "search_steps.h"

#include "app/main_window.h"
#include "composition_search/calc_sf.h"
#include "composition_search/elemental_results.h"
#include "composition_search/result_list_model.h"
#include "composition_search/search_controls.h"
#include "engine/formula.h"
#include "platform/app_title.h"
#include "platform/window_set.h"
#include "rtl/convert.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Fixture over the global frmCalcSF and frmElementalResults. These windows live across tests, so
// SetUp resets them through ResetSearchWindows and the hit cap, and tests that change a box or
// field set it back at their end.
class SearchWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        rtl::SetDecimalSeparator('.');
        // Both windows must already exist; nothing here creates them.
        ASSERT_NE(frmCalcSF, nullptr);
        ASSERT_NE(frmElementalResults, nullptr);
        w = frmCalcSF;
        r = frmElementalResults;
        ResetSearchWindows(w, r);
        // A cap of 20,000,000 lets the searches of over a million hits in
        // ListingManyHitsIsQuickAndCancellable finish instead of ending as "too many".
        // TooManyHitsListTheHitsFoundAndErrorsRestoreTheWindowsToo sets 10, and this line restores
        // the cap for the next test.
        r->MaxHits = 20'000'000;
        // Drops messages left from reset or earlier tests.
        TakeMessages();
    }
    void TearDown() override
    {
        // ClosingIsRefusedWhileBusyAndDiscardsTheHitsAfterwards shows that closing r discards its
        // rows and hits, so none carry into the next test.
        r->close();
        w->close();
    }

    // Thin wrappers over search_steps.h. Calculate asserts that Calculate is enabled before
    // clicking it.
    void Select(const std::vector<std::tuple<int, int, int>>& isotopes) { SelectIsotopes(w, isotopes); }
    void Calculate(const QString& mass) { ClickCalculate(w, mass); }
    // Copies the captions into a vector so gtest can compare and print them.
    std::vector<QString> Captions(const TResultListModel* m) const
    {
        std::vector<QString> out;
        for (const QString& c : m->Columns())
            out.push_back(c);
        return out;
    }
    // The index of the caption in the result model, or Columns().size() when it is missing,
    // because find returns end. Callers indexing with it must know the caption exists.
    int Column(const QString& caption) const
    {
        const auto& c = r->ResultModel->Columns();
        return static_cast<int>(std::find(c.begin(), c.end(), caption) - c.begin());
    }
    // The first row whose column 0 equals the formula text, which has spaces as in "C6 H12 O6".
    // Returns -1 when there is none, so tests check >= 0 or < 0.
    int RowOf(const QString& formula) const
    {
        for (int i = 0; i < r->ResultModel->RowCount(); ++i)
            if (r->ResultModel->Text(i, 0) == formula)
                return i;
        return -1;
    }
    // Parsed with rtl::StrToFloat, which relies on the '.' separator set in SetUp. An empty cell
    // reads as 0, the value the sorting test gives empty element cells.
    double Number(int row, int column) const
    {
        const QString t = r->ResultModel->Text(row, column);
        return t.isEmpty() ? 0 : static_cast<double>(rtl::StrToFloat(t.toStdString()));
    }

    // After a search, finished or cancelled: the windows are free again, the
    // counters back at their minima, and the limits that were searched (12C
    // up to 200) stay in the constraint rows above the list.
    void ExpectWindowsBackWithTheSearchedLimits() const
    {
        EXPECT_TRUE(w->isEnabled());
        EXPECT_FALSE(r->Busy);
        EXPECT_FALSE(r->Cancel1->isVisible());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // After the search, each element's running count has gone back to its minimum.
        for (int i = 0; i < w->SearchElements->Count(); ++i)
            EXPECT_EQ(w->SearchElements->Items(i)->GetCount(), w->SearchElements->Items(i)->GetMinCount());
        ASSERT_EQ(r->ConstraintModel->RowCount(), 2);
        EXPECT_EQ(r->ConstraintModel->Text(0, 0), "Minimum Values:");
        EXPECT_EQ(r->ConstraintModel->Text(1, 0), "Maximum Values:");
        // Equal column counts, so a column index from one model addresses the same column in the
        // other.
        ASSERT_EQ(r->ConstraintModel->Columns().size(), r->ResultModel->Columns().size());
        const int carbon = ConstraintColumn("12C");
        // Stops when 12C is missing, since ConstraintColumn then returns the column count.
        ASSERT_LT(carbon, static_cast<int>(r->ConstraintModel->Columns().size()));
        // 200 is the 12C maximum of both the factory selection and the ten-element Select in the
        // cancel test.
        EXPECT_EQ(r->ConstraintModel->Text(1, carbon), "200");
    }
    int ConstraintColumn(const QString& caption) const
    {
        const auto& c = r->ConstraintModel->Columns();
        return static_cast<int>(std::find(c.begin(), c.end(), caption) - c.begin());
    }

    TfrmCalcSF* w = nullptr;
    TfrmElementalResults* r = nullptr;
};

} // namespace

TEST_F(SearchWindows, IsotopeListLeavesOutTheChargesAndFactoryValuesShowInHillOrder)
{
    // More than 280 isotope rows are listed.
    ASSERT_GT(w->clbElements->count(), 280);
    // Each item shows mass number, symbol and abundance, padded to fixed widths.
    EXPECT_EQ(w->clbElements->item(0)->text(), "  1 H   100.0");
    EXPECT_EQ(w->clbElements->item(10)->text(), " 12 C    98.9");
    // The last item holds no '+' or '-', so charged entries are left out.
    EXPECT_FALSE(w->clbElements->item(w->clbElements->count() - 1)->text().contains('+'));
    EXPECT_FALSE(w->clbElements->item(w->clbElements->count() - 1)->text().contains('-'));
    // The factory four in Hill order, with maxima 200, 400, 20 and 20.
    ASSERT_EQ(w->lbSelElements->count(), 4);
    EXPECT_EQ(w->lbSelElements->item(0)->text(), " 12    C     0  200");
    EXPECT_EQ(w->lbSelElements->item(1)->text(), "  1    H     0  400");
    EXPECT_EQ(w->lbSelElements->item(2)->text(), " 14    N     0   20");
    EXPECT_EQ(w->lbSelElements->item(3)->text(), " 16    O     0   20");
    // The list item index is the isotope row minus one, so 12C's row 11 is item 10.
    EXPECT_EQ(w->clbElements->item(k12C - 1)->checkState(), Qt::Checked);
    EXPECT_TRUE(w->rbMassTol->isChecked());
    EXPECT_EQ(w->edMassTol->value(), 5);
    EXPECT_FALSE(w->edMassTolr->isEnabled());
    EXPECT_EQ(w->edMaxResults->text(), "100");
    EXPECT_EQ(w->edLimit->text(), "950");
    EXPECT_FALSE(w->cbIsoDistComp->isChecked());
    EXPECT_FALSE(w->btnCalc->isEnabled()); // no mass yet
    w->edMass->setText("500");
    EXPECT_TRUE(w->btnCalc->isEnabled());
    // An empty maximum-results text greys Calculate again, even with a mass typed.
    w->edMaxResults->setText("");
    EXPECT_FALSE(w->btnCalc->isEnabled());
}

TEST_F(SearchWindows, CheckingUncheckingAndTheTenIsotopeLimit)
{
    w->mnuClearSelectionClick();
    EXPECT_EQ(w->lbSelElements->count(), 0);
    // 13C and 12C: unchecking 13C keeps 12C; the list is in Hill order whatever the check order.
    w->clbElements->item(k13C - 1)->setCheckState(Qt::Checked);
    w->clbElements->item(k1H - 1)->setCheckState(Qt::Checked);
    w->clbElements->item(k12C - 1)->setCheckState(Qt::Checked);
    ASSERT_EQ(w->lbSelElements->count(), 3);
    EXPECT_TRUE(w->lbSelElements->item(0)->text().startsWith(" 12    C"));
    EXPECT_TRUE(w->lbSelElements->item(1)->text().startsWith("  1    H"));
    EXPECT_TRUE(w->lbSelElements->item(2)->text().startsWith(" 13    C"));
    w->clbElements->item(k13C - 1)->setCheckState(Qt::Unchecked);
    ASSERT_EQ(w->lbSelElements->count(), 2);
    EXPECT_TRUE(w->lbSelElements->item(0)->text().startsWith(" 12    C"));

    // Eight more isotopes raise the count to ten without any message.
    for (int index : {k14N, k16O, k19F, k28Si, k31P, k32S, k35Cl, k79Br})
        w->clbElements->item(index - 1)->setCheckState(Qt::Checked);
    EXPECT_EQ(w->lbSelElements->count(), 10);
    EXPECT_TRUE(TakeMessages().empty());
    // An eleventh check is refused: the count stays 10, the check is reverted and one message is
    // shown.
    w->clbElements->item(k13C - 1)->setCheckState(Qt::Checked);
    EXPECT_EQ(w->lbSelElements->count(), 10);
    EXPECT_EQ(w->clbElements->item(k13C - 1)->checkState(), Qt::Unchecked);
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Selection of only 10 elements allowed!");
    EXPECT_EQ(messages[0].caption, kApplicationTitle);
    // AddElementLimited refuses an eleventh entry too, with its own message text.
    w->AddElementLimited(k13C, 0, 3);
    messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Only 10 element selections allowed!");
    EXPECT_EQ(messages[0].caption, kApplicationTitle);
    EXPECT_EQ(w->SearchElements->Count(), 10);
}

TEST_F(SearchWindows, LimitEditsOfTheChosenLine)
{
    w->lbSelElements->setCurrentRow(1); // 1H
    EXPECT_EQ(w->SelectedLine, 1);
    EXPECT_TRUE(w->gbElemLimits->isEnabled());
    EXPECT_EQ(w->gbElemLimits->title(), "Constraints: 1H");
    EXPECT_EQ(w->edConstrMax->value(), 400);
    // A maximum below the minimum: both take the maximum.
    w->edConstrMin->setValue(30);
    // After applying, both limits read 12: the fraction of 12.7 is gone and the maximum wins over
    // the minimum 30.
    w->edConstrMax->setValue(12.7);
    w->ApplyConstraintEdits();
    EXPECT_EQ(w->lbSelElements->item(1)->text(), "  1    H    12   12");
    EXPECT_EQ(w->lbSelElements->currentRow(), 1);
    w->edExact->setValue(3);
    // Exact sets both limits to the one value, 3.
    w->btnExactClick();
    EXPECT_EQ(w->lbSelElements->item(1)->text(), "  1    H     3    3");
    // After a rebuild without a chosen line an exit from the edits changes nothing.
    w->ShowSelectedElements();
    w->ApplyConstraintEdits();
    EXPECT_EQ(w->lbSelElements->item(1)->text(), "  1    H     3    3");
    // Nor does one after limits were typed into the emptied edits: taking
    // hydrogen out rebuilt the list, and its line 2 is oxygen now, not the
    // nitrogen that was chosen.
    w->lbSelElements->setCurrentRow(2);
    ASSERT_EQ(w->gbElemLimits->title(), "Constraints: 14N");
    w->clbElements->item(k1H - 1)->setCheckState(Qt::Unchecked);
    ASSERT_TRUE(w->lbSelElements->item(2)->text().contains(" O "));
    QStringList lines;
    for (int i = 0; i < w->lbSelElements->count(); ++i)
        lines << w->lbSelElements->item(i)->text();
    // Limits typed after the rebuild must not reach any line; every line is compared with the
    // snapshot.
    w->edConstrMin->setValue(5);
    w->edConstrMax->setValue(7);
    w->ApplyConstraintEdits();
    for (int i = 0; i < w->lbSelElements->count(); ++i)
        EXPECT_EQ(w->lbSelElements->item(i)->text().toStdString(), lines[i].toStdString());
    // Stored limits outside the offered range are kept inside it.
    w->AddElementLimited(k19F, -4, 123456);
    const MS::TElement* f = w->SearchElements->FindElement("F");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetMinCount(), 0);
    EXPECT_EQ(f->GetMaxCount(), TfrmCalcSF::MaxCountLimit);
}

TEST_F(SearchWindows, AutomaticRdbMaximumRoundsHalvesToEven)
{
    // While the maximum is automatic, its edit is greyed and AutoMaxRDB fills it.
    w->cbAutoMaxRDB->setChecked(true);
    EXPECT_FALSE(w->edDBEmax->isEnabled());
    struct Case {
        const char* mass;
        int charge, expected;
    };
    // 500 expects 20 at charge 0 and 40 at charge -2. The last two cases, 62.5 and 87.5, pin the
    // rounding the test name states.
    for (const Case& c : {Case{"500", 0, 20}, Case{"500", -2, 40}, Case{"62.5", 0, 2}, Case{"87.5", 0, 4}}) {
        w->edCharge->setValue(c.charge);
        w->edMass->setText(c.mass);
        EXPECT_EQ(w->AutoMaxRDB(), c.expected) << c.mass;
        EXPECT_EQ(w->edDBEmax->IntValue(), c.expected) << c.mass;
    }
    w->cbAutoMaxRDB->setChecked(false);
    EXPECT_TRUE(w->edDBEmax->isEnabled());
    // Charge back to 0, because the window outlives the test.
    w->edCharge->setValue(0);
}

TEST_F(SearchWindows, ToleranceInDaFromMmuOrPpm)
{
    Select({{k12C, 0, 10}, {k1H, 0, 20}});
    w->edMassTolr->setValue(2);
    w->rbMassTolr->setChecked(true);
    EXPECT_TRUE(w->RelativeTolerance);
    Calculate("500");
    // 2 ppm of m/z 500 is 2 × 500 × 1e-6 = 0.001 Da, and the search core gets the same value.
    EXPECT_NEAR(w->ToleranceDa, 0.001, 1e-15);
    EXPECT_NEAR(r->SearchCore.Tolerance, 0.001, 1e-15);
    EXPECT_EQ(r->stbElemResults->PanelText(3), "Mass Tolerance: 2.0 ppm");
    w->rbMassTol->setChecked(true);
    Calculate("50");
    // The factory 5 mmu is 0.005 Da at any mass, here at m/z 50.
    EXPECT_DOUBLE_EQ(r->SearchCore.Tolerance, 0.005);
    EXPECT_EQ(r->stbElemResults->PanelText(3), "Mass Tolerance: 5.0 mmu");
}

TEST_F(SearchWindows, CalculateListsTheHitsWithTheirCells)
{
    Calculate("180.0634");
    EXPECT_TRUE(r->isVisible());
    // The title holds the mass as typed and the kind of mass searched.
    EXPECT_EQ(r->windowTitle(), "Elemental Compositions for: 180.0634 (Monoisotopic Mass)");
    // Formula, m/z, both deviations and R+DB come first, then one column per selected isotope in
    // Hill order.
    EXPECT_EQ(Captions(r->ResultModel), (std::vector<QString>{"Formula", "m/z", "Dev mmu", "Dev ppm", "R+DB", "12C",
                                                              "1H", "14N", "16O"}));
    EXPECT_EQ(Captions(r->ConstraintModel)[0], "Constraints");
    ASSERT_EQ(r->ConstraintModel->RowCount(), 2);
    EXPECT_EQ(r->ConstraintModel->Text(0, 0), "Minimum Values:");
    // 180.0634 ± 5 mmu gives 180.0584 and 180.0684, shown with five decimals.
    EXPECT_EQ(r->ConstraintModel->Text(0, 1), "180.05840");
    EXPECT_EQ(r->ConstraintModel->Text(1, 1), "180.06840");
    // The maximum deviation in mmu is the 5 mmu tolerance.
    EXPECT_EQ(r->ConstraintModel->Text(1, 2), "5.00");
    EXPECT_EQ(r->ConstraintModel->Text(0, 4), "0");
    EXPECT_EQ(r->ConstraintModel->Text(1, 4), "50");
    // Hydrogen's factory maximum, in its isotope column.
    EXPECT_EQ(r->ConstraintModel->Text(1, 6), "400");

    const int row = RowOf("C6 H12 O6");
    ASSERT_GE(row, 0);
    EXPECT_EQ(r->ResultModel->Text(row, 1), "180.06339");
    // Each deviation cell is rounded on its own: 0.01 mmu at m/z 180 would be about 0.06 ppm, yet
    // the ppm cell reads 0.07. Neither cell may be derived from the other.
    EXPECT_EQ(r->ResultModel->Text(row, 2), "0.01");
    EXPECT_EQ(r->ResultModel->Text(row, 3), "0.07");
    EXPECT_EQ(r->ResultModel->Text(row, 4), "1.0");
    EXPECT_EQ(r->ResultModel->Text(row, 5), "6");
    EXPECT_EQ(r->ResultModel->Text(row, 6), "12");
    // A zero count leaves the cell empty.
    EXPECT_EQ(r->ResultModel->Text(row, 7), ""); // no nitrogen
    EXPECT_EQ(r->ResultModel->Text(row, 8), "6");
    // Default order: ascending deviation.
    for (int i = 1; i < r->ResultModel->RowCount(); ++i)
        EXPECT_LE(Number(i - 1, 2), Number(i, 2));
    EXPECT_EQ(r->stbElemResults->PanelText(0), "finished");
    // Rows shown, then total hits found.
    EXPECT_EQ(r->stbElemResults->PanelText(1), "No.: " + QString::number(r->ResultModel->RowCount()) + "/" +
                                                   QString::number(r->ResultCount()));
    EXPECT_EQ(r->stbElemResults->PanelText(2), "Ref. Mass: 180.0634");
    EXPECT_EQ(r->stbElemResults->PanelText(4), "Electrons: both");
    EXPECT_EQ(r->stbElemResults->PanelText(5), "Charge: 0");
    EXPECT_EQ(r->stbElemResults->PanelText(6), "Element Ratios: not used");
    ExpectWindowsBackWithTheSearchedLimits();
}

TEST_F(SearchWindows, RowLimitAndDisplayFilters)
{
    // 500 mmu is a 0.5 Da window, wide enough for more than seven hits at m/z 300.
    w->edMassTol->setValue(500); // a wide window: many hits
    w->edMaxResults->setText("7");
    Calculate("300");
    ASSERT_GT(r->ResultCount(), 7);
    // Only MaxResults rows are listed, while the panel still counts every hit.
    EXPECT_EQ(r->ResultModel->RowCount(), 7);
    EXPECT_EQ(r->stbElemResults->PanelText(1), "No.: 7/" + QString::number(r->ResultCount()));

    // R+DB limits and parity; at charge 0 "even" keeps whole R+DB, "odd"
    // half-numbers.
    w->edMaxResults->setText("5000");
    w->edDBEmin->SetValue(3);
    w->edDBEmax->SetValue(4);
    w->rbEven->setChecked(true);
    Calculate("300");
    ASSERT_GT(r->ResultModel->RowCount(), 0);
    const int rdb = Column("R+DB");
    for (int i = 0; i < r->ResultModel->RowCount(); ++i) {
        const double v = Number(i, rdb);
        // At charge 0, even electrons leave only the whole values 3 and 4 of the 3..4 limits.
        EXPECT_TRUE(v == 3 || v == 4) << v;
    }
    EXPECT_EQ(r->stbElemResults->PanelText(4), "Electrons: even");
    w->rbOdd->setChecked(true);
    // The radio button sets ElectronParity at once, before any Calculate.
    EXPECT_EQ(r->ElectronParity, 2); // the radio button sets it at once
    Calculate("300");
    ASSERT_GT(r->ResultModel->RowCount(), 0);
    for (int i = 0; i < r->ResultModel->RowCount(); ++i)
        EXPECT_EQ(Number(i, rdb), 3.5);
    // Unchecking the R+DB rule lets every R+DB through.
    w->rbBoth->setChecked(true);
    w->cbRDB->setChecked(false);
    Calculate("300");
    bool outside = false;
    for (int i = 0; i < r->ResultModel->RowCount(); ++i)
        outside = outside || Number(i, rdb) > 4 || Number(i, rdb) < 3;
    EXPECT_TRUE(outside);
    // An index taken from the result model also addresses the constraint model, whose columns are
    // the same. With the rule off, the minimum cell is empty.
    EXPECT_EQ(r->ConstraintModel->Text(0, rdb), "");
}

TEST_F(SearchWindows, ElementRatioRangesFilterTheRows)
{
    // C2H6 to C2H8: H/C 3 is common, 3.5 and 4 only extended.
    Select({{k12C, 2, 2}, {k1H, 0, 20}});
    // 3000 mmu is a 3 Da window around 32.0626, and with the R+DB rule off only the ratio rule
    // decides among C2H6, C2H7 and C2H8.
    w->edMassTol->setValue(3000);
    w->cbRDB->setChecked(false);
    w->cbElementalRatio->setChecked(true);
    EXPECT_TRUE(w->gbElementalRatioRange->isEnabled());
    w->rbExtendedRange->setChecked(true);
    Calculate("32.0626");
    for (const char* f : {"C2 H6", "C2 H7", "C2 H8"})
        EXPECT_GE(RowOf(f), 0) << f;
    // The panel names the chosen range and its coverage.
    EXPECT_EQ(r->stbElemResults->PanelText(6), "Element Ratios: Extended (99.99%)");
    w->rbCommonRange->setChecked(true);
    Calculate("32.0626");
    EXPECT_GE(RowOf("C2 H6"), 0);
    for (const char* f : {"C2 H7", "C2 H8"})
        EXPECT_LT(RowOf(f), 0) << f;
    EXPECT_EQ(r->stbElemResults->PanelText(6), "Element Ratios: Common (99.7%)");
    // Switched off again, because the window outlives the test.
    w->cbElementalRatio->setChecked(false);
}

TEST_F(SearchWindows, ParityRuleTable)
{
    struct Case {
        const char* formula;
        int parity;
        bool kept;
    };
    // Electrons counted by hand (C 6, H 1, N 7, O 8, less the charge) against
    // R+DB from the valences (C 4, H 1, N 3, O 2).
    const Case cases[] = {
        {"C6H6", 1, true},    {"C6H6", 2, false},  {"C6H6", 3, true},    // 42 e, R+DB 4
        {"C6H7", 1, false},   {"C6H7", 2, true},   {"C6H7", 3, true},    // 43 e, R+DB 3.5
        {"H2O", 1, true},     {"CH3", 2, true},    {"NO", 2, true},      // 10 e, 0; 9 e, 0.5; 15 e, 1.5
        {"C6H7+", 1, true},   {"C6H7+", 2, false},                       // 42 e, R+DB 3.5
        {"C6H6+", 1, false},  {"C6H6+", 2, true},                        // 41 e, R+DB 4
        {"C6H7-", 1, true},   {"C6H6-", 2, true},                        // 44 e; 43 e
        {"C6H6+2", 1, true},  {"C6H7+2", 1, false},  {"C6H7+2", 2, true}, // 40 e, R+DB 4; 41 e, 3.5
        {"C6H6-2", 1, true},  {"C6H7-2", 2, true},                       // 44 e; 45 e
        {"C6H7+3", 1, true},  {"C6H6+3", 2, true},                       // 40 e, R+DB 3.5; 39 e, 4
    };
    // Kept and restored, because the results window outlives the test.
    const int saved = r->ElectronParity;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        MS::TFormula f;
        ASSERT_TRUE(f.Parse(c.formula));
        r->ElectronParity = c.parity;
        // ParityMatches judges one parsed formula without any search. For example, C6H7+ has 43 −
        // 1 = 42 electrons, an even count, so parity 1 keeps it.
        EXPECT_EQ(r->ParityMatches(&f), c.kept);
    }
    r->ElectronParity = saved;
}

TEST_F(SearchWindows, SortingByAnyColumnWithNumbersKeptWithTheRows)
{
    w->edMassTol->setValue(300);
    // Signed deviations, so some cells start with '-'.
    r->SignedDeviation = true;
    Calculate("250");
    const int n = r->ResultModel->RowCount();
    ASSERT_GT(n, 10);
    // Signed deviations sort by their size.
    bool negative = false;
    for (int i = 0; i < n; ++i)
        negative = negative || r->ResultModel->Text(i, 2).startsWith('-');
    EXPECT_TRUE(negative);
    for (int i = 1; i < n; ++i)
        EXPECT_LE(std::fabs(Number(i - 1, 2)), std::fabs(Number(i, 2)));
    // A click on m/z sorts ascending, the next one descending.
    r->lvResListViewColumnClick(1);
    for (int i = 1; i < n; ++i)
        EXPECT_LE(Number(i - 1, 1), Number(i, 1));
    // A second click on the same column reverses the order.
    r->lvResListViewColumnClick(1);
    for (int i = 1; i < n; ++i)
        EXPECT_GE(Number(i - 1, 1), Number(i, 1));
    // Element columns: empty cells count as 0.
    const int carbon = Column("12C");
    r->lvResListViewColumnClick(carbon);
    for (int i = 1; i < n; ++i)
        EXPECT_LE(Number(i - 1, carbon), Number(i, carbon));
    // The formula column sorts by the text, byte by byte.
    r->lvResListViewColumnClick(0);
    for (int i = 1; i < n; ++i)
        EXPECT_LE(r->ResultModel->Text(i - 1, 0).toUtf8(), r->ResultModel->Text(i, 0).toUtf8());
    // The header click goes to the same handler.
    QTest::mouseClick(r->lvResListView->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(r->lvResListView->horizontalHeader()->sectionViewportPosition(0) + 5, 5));
    for (int i = 1; i < n; ++i)
        EXPECT_GE(r->ResultModel->Text(i - 1, 0).toUtf8(), r->ResultModel->Text(i, 0).toUtf8());
    // Signs off again, because the window outlives the test.
    r->SignedDeviation = false;
}

TEST_F(SearchWindows, TheSelectedHitStaysSelectedWhenTheRowsAreSorted)
{
    w->edMassTol->setValue(300);
    Calculate("250");
    const int n = r->ResultModel->RowCount();
    ASSERT_GT(n, 10);
    QTableView* view = r->lvResListView;
    view->selectRow(3);
    const std::string chosen = r->ResultModel->Text(3, 0).toStdString();
    // The formula of the single selected row, or "(none)" when zero or several rows are selected.
    auto selected = [&] {
        const QModelIndexList rows = view->selectionModel()->selectedRows();
        return rows.size() == 1 ? r->ResultModel->Text(rows.first().row(), 0).toStdString() : std::string("(none)");
    };
    // Column 1 is clicked twice, so both directions are checked.
    for (int column : {1, 1, 0, Column("R+DB"), 2}) {
        SCOPED_TRACE(column);
        r->lvResListViewColumnClick(column);
        EXPECT_EQ(selected(), chosen);
        // The current index follows the hit too, not only the selection.
        EXPECT_EQ(r->ResultModel->Text(view->currentIndex().row(), 0).toStdString(), chosen);
    }
}

TEST_F(SearchWindows, ComparisonWithoutMeasuredSeriesShowsErrAndKeepsDeviationOrder)
{
    w->cbIsoDistComp->setChecked(true);
    // Isotope comparison enables the limit edit.
    EXPECT_TRUE(w->edLimit->isEnabled());
    w->edMassTol->setValue(100);
    Calculate("180.0634");
    // IDev and MDev take columns 4 and 5.
    EXPECT_EQ(Captions(r->ResultModel)[4], "IDev");
    EXPECT_EQ(Captions(r->ResultModel)[5], "MDev");
    // The factory limit 950 and 1000 bound the IDev column.
    EXPECT_EQ(r->ConstraintModel->Text(0, 4), "950");
    EXPECT_EQ(r->ConstraintModel->Text(1, 4), "1000");
    EXPECT_EQ(r->ConstraintModel->Text(0, 5), "--");
    ASSERT_GT(r->ResultModel->RowCount(), 2);
    for (int i = 0; i < r->ResultModel->RowCount(); ++i)
        EXPECT_EQ(r->ResultModel->Text(i, 4), "err");
    EXPECT_TRUE(r->ScoreError);
    // Clicks on IDev and MDev do nothing; the order stays by deviation.
    std::vector<QString> before;
    for (int i = 0; i < r->ResultModel->RowCount(); ++i)
        before.push_back(r->ResultModel->Text(i, 0));
    r->lvResListViewColumnClick(4);
    r->lvResListViewColumnClick(5);
    for (int i = 0; i < r->ResultModel->RowCount(); ++i)
        EXPECT_EQ(r->ResultModel->Text(i, 0), before[static_cast<size_t>(i)]);
    // Comparison off again; the limit edit greys with it.
    w->cbIsoDistComp->setChecked(false);
    EXPECT_FALSE(w->edLimit->isEnabled());
}

TEST_F(SearchWindows, ColumnsAndCellsKeepTheIsotopesOfTheSearch)
{
    Calculate("180.0634");
    const int row = RowOf("C6 H12 O6");
    ASSERT_GE(row, 0);
    const auto columns = Captions(r->ResultModel);
    // The selection changes after the search; the list is shown again
    // (as the options dialog does): the columns and counts stay.
    w->clbElements->item(k14N - 1)->setCheckState(Qt::Unchecked);
    w->clbElements->item(k32S - 1)->setCheckState(Qt::Checked);
    w->cbIsoDistComp->setChecked(true);
    // ShowAll lists the hits again with the columns and counts of the search, ignoring the changed
    // selection.
    r->ShowAll();
    EXPECT_EQ(Captions(r->ResultModel), columns);
    const int again = RowOf("C6 H12 O6");
    ASSERT_GE(again, 0);
    EXPECT_EQ(r->ResultModel->Text(again, Column("12C")), "6");
    EXPECT_EQ(r->ResultModel->Text(again, Column("16O")), "6");
    EXPECT_EQ(r->ResultModel->Text(again, Column("R+DB")), "1.0");
    r->ColumnsBuilt = false;
    // With ColumnsBuilt cleared, SetElements builds the columns again. IDev now appears because
    // the box is checked, while the last column stays 16O because r->SearchElements still holds
    // the searched isotopes, not 32S.
    r->SetElements(r->SearchElements);
    EXPECT_EQ(Captions(r->ResultModel)[4], "IDev");
    EXPECT_EQ(Captions(r->ResultModel).back(), "16O");
    w->cbIsoDistComp->setChecked(false);
}

TEST_F(SearchWindows, ChargedSearchShowsMzAndTheChargePanel)
{
    Select({{k12C, 0, 20}, {k1H, 0, 40}, {k14N, 0, 8}, {k16O, 0, 8}});
    w->edCharge->setValue(1);
    w->edMassTol->setValue(2);
    Calculate("195.08765"); // caffeine [M+H]+
    EXPECT_EQ(r->stbElemResults->PanelText(5), "Charge: +1");
    // A charged formula's caption ends in " +".
    const int row = RowOf("C8 H11 N4 O2 +");
    ASSERT_GE(row, 0);
    EXPECT_EQ(r->ResultModel->Text(row, 1), "195.08765");
    w->edCharge->setValue(-2);
    Calculate("97.5402");
    EXPECT_EQ(r->stbElemResults->PanelText(5), "Charge: -2");
    for (int i = 0; i < r->ResultModel->RowCount(); ++i) {
        const MS::TFormula* hit = r->ResultModel->Row(i).Formula.get();
        EXPECT_EQ(hit->GetCharge(), -2);
        // Each hit lies within 2 mmu of 97.5402; 0.0021 leaves 0.0001 for the five-decimal cell.
        EXPECT_LE(std::fabs(Number(i, 1) - 97.5402), 0.0021);
    }
    // Charge back to 0, because the window outlives the test.
    w->edCharge->setValue(0);
}

TEST_F(SearchWindows, CancelRestoresTheWindowsAndSaysSo)
{
    // Ten elements with wide ranges at m/z 1000.4. The pending call must find the search still
    // busy, or wasBusy fails.
    Select({{k12C, 0, 200}, {k1H, 0, 400}, {k14N, 0, 20}, {k16O, 0, 20}, {k19F, 0, 5}, {k28Si, 0, 5},
            {k31P, 0, 5}, {k32S, 0, 5}, {k35Cl, 0, 5}, {k79Br, 0, 5}});
    bool wasVisible = false, wasBusy = false, wasDisabled = false;
    // The lambda notes the busy state from inside the running search, then presses Cancel.
    TPendingCall cancel([&] {
        wasVisible = r->Cancel1->isVisible();
        wasBusy = r->Busy;
        wasDisabled = !w->isEnabled();
        r->Cancel1Click();
    });
    Calculate("1000.4");
    EXPECT_TRUE(wasVisible);
    EXPECT_TRUE(wasBusy);
    EXPECT_TRUE(wasDisabled);
    // The search ends as Cancelled, with no hits or rows kept.
    EXPECT_EQ(r->LastStatus, MS::TSearchStatus::Cancelled);
    EXPECT_EQ(r->stbElemResults->PanelText(0), "cancelled");
    EXPECT_EQ(r->stbElemResults->PanelText(1), "No.: 0/0");
    EXPECT_EQ(r->ResultModel->RowCount(), 0);
    ExpectWindowsBackWithTheSearchedLimits();
}

TEST_F(SearchWindows, ClosingTheMainWindowStopsARunningSearch)
{
    // Only a main window on screen can be closed.
    ASSERT_TRUE(ShowMainWindow());
    std::vector<int> exitCodes;
    // Exit codes are recorded instead of ending the process.
    TfrmPSE::SetExitHook([&](int code) { exitCodes.push_back(code); });
    Select({{k12C, 0, 200}, {k1H, 0, 400}, {k14N, 0, 20}, {k16O, 0, 20}, {k19F, 0, 5}, {k28Si, 0, 5},
            {k31P, 0, 5}, {k32S, 0, 5}, {k35Cl, 0, 5}, {k79Br, 0, 5}});
    // Closing the main window while the search runs.
    TPendingCall leave([] { frmPSE->close(); });
    Calculate("1000.4");
    TfrmPSE::SetExitHook(nullptr);
    // Ran() confirms the close did happen during Calculate.
    EXPECT_TRUE(leave.Ran());
    // Exactly one exit, with code 0.
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_EQ(r->LastStatus, MS::TSearchStatus::Cancelled);
    EXPECT_TRUE(w->isEnabled());
    EXPECT_FALSE(r->Busy);
}

TEST_F(SearchWindows, TooManyHitsListTheHitsFoundAndErrorsRestoreTheWindowsToo)
{
    // A cap of 10 hits, with wide tolerance and no R+DB rule, so the cap is reached.
    r->MaxHits = 10;
    w->edMassTol->setValue(1000);
    w->cbIsoDistComp->setChecked(false);
    w->cbRDB->setChecked(false);
    Calculate("300");
    EXPECT_EQ(r->stbElemResults->PanelText(0), "too many");
    // Exactly the cap is kept and listed.
    EXPECT_EQ(r->ResultCount(), 10);
    EXPECT_EQ(r->ResultModel->RowCount(), 10);
    EXPECT_EQ(r->stbElemResults->PanelText(1), "No.: 10/10");
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("More than 10 formulas fit"));
    EXPECT_TRUE(messages[0].text.contains("found until then"));
    EXPECT_TRUE(w->isEnabled());
    // Cap and boxes back to what SetUp and ResetSearchWindows set.
    r->MaxHits = 20'000'000;
    w->cbIsoDistComp->setChecked(true);
    w->cbRDB->setChecked(true);

    // An eleventh entry that reached the formula some other way: the search
    // refuses it, and both windows come back.
    Select({{k12C, 0, 3}, {k1H, 0, 3}, {k14N, 0, 3}, {k16O, 0, 3}, {k19F, 0, 3}, {k28Si, 0, 3}, {k31P, 0, 3},
            {k32S, 0, 3}, {k35Cl, 0, 3}, {k79Br, 0, 3}});
    MS::TElement extra;
    extra.SetByIsotopeIndex(k13C);
    // AddElement bypasses the ten-entry check of AddElementLimited.
    w->SearchElements->AddElement(extra);
    w->edMass->setText("100");
    // The search throws std::invalid_argument out of btnCalcClick, and the checks below show both
    // windows are freed anyway.
    EXPECT_THROW(w->btnCalcClick(), std::invalid_argument);
    EXPECT_TRUE(w->isEnabled());
    EXPECT_FALSE(r->Busy);
    EXPECT_FALSE(r->Cancel1->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(SearchWindows, BuildingBlocksTabRunsNoSearch)
{
    Calculate("180.0634");
    ASSERT_GT(r->ResultCount(), 0);
    // Page 1 is the building-blocks tab. Calculate there writes into Memo1, runs no search and
    // empties the earlier results.
    w->JvPageControl->setCurrentIndex(1);
    w->Memo1->clear();
    QTest::mouseClick(w->btnCalc, Qt::LeftButton);
    EXPECT_EQ(w->Memo1->toPlainText(), "Rechnen mit Building Blocks");
    EXPECT_EQ(r->ResultCount(), 0);
    EXPECT_EQ(r->ResultModel->RowCount(), 0);
    EXPECT_EQ(r->stbElemResults->PanelText(0), "finished");
    w->JvPageControl->setCurrentIndex(0);
}

TEST_F(SearchWindows, ClosingIsRefusedWhileBusyAndDiscardsTheHitsAfterwards)
{
    Calculate("180.0634");
    ASSERT_GT(r->ResultModel->RowCount(), 0);
    // Busy set by hand stands for a running search.
    r->Busy = true;
    EXPECT_FALSE(r->close());
    EXPECT_GT(r->ResultModel->RowCount(), 0);
    r->Busy = false;
    EXPECT_TRUE(r->close());
    // Once no longer busy, a close discards the rows, the constraint rows and the hits.
    EXPECT_EQ(r->ResultModel->RowCount(), 0);
    EXPECT_EQ(r->ConstraintModel->RowCount(), 0);
    EXPECT_EQ(r->ResultCount(), 0);
}

TEST_F(SearchWindows, MenuEntriesArePresentAndEnabled)
{
    for (QAction* a : {w->mnSetDefaults, w->mnuClearSelection, w->mnLoadConstraintsFile, w->mnSaveConstraintsFile,
                       w->New1, w->Edit1, w->Clear1, w->Connect1})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
}

TEST_F(SearchWindows, MostAbundantAlgorithmUsesTheMostAbundantMass)
{
    Select({{k12C, 0, 12}, {k1H, 0, 30}, {k16O, 0, 6}, {k35Cl, 0, 2}});
    w->cbMostAbundAlgo->setChecked(true);
    w->edMassTol->setValue(20);
    Calculate("146.0");
    // The title shows 146 without decimals and the kind of mass.
    EXPECT_EQ(r->windowTitle(), "Elemental Compositions for: 146 (Most Abundant Mass)");
    ASSERT_GT(r->ResultModel->RowCount(), 0);
    for (int i = 0; i < r->ResultModel->RowCount(); ++i) {
        MS::TFormula* hit = r->ResultModel->Row(i).Formula.get();
        // Each m/z cell equals the hit's most abundant mass under the search's isotope picks,
        // formatted with width 15 and 5 decimals.
        EXPECT_EQ(r->ResultModel->Text(i, 1),
                  QString::fromStdString(
                      rtl::FloatToStrFixed(hit->MostAbundantMass(MS::TChosenIsotopes::AsSearchPicks), 15, 5)));
    }
    // A picked 13C is a label: glucose of six 13C is listed at its own
    // monoisotopic m/z, not at natural glucose's 180.06339.
    Select({{k13C, 0, 6}, {k1H, 0, 12}, {k16O, 0, 6}});
    // 1 mmu leaves a single row.
    w->edMassTol->setValue(1);
    Calculate("186.0835");
    ASSERT_EQ(r->ResultModel->RowCount(), 1);
    EXPECT_EQ(r->ResultModel->Text(0, 1), "186.08352");
    // Box off again, because the window outlives the test.
    w->cbMostAbundAlgo->setChecked(false);
}

TEST_F(SearchWindows, NumbersOutsideTheirRangesAreClamped)
{
    struct Case {
        TValidateEdit* edit;
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {w->edLimit, "5000", "1000"},   {w->edDBEmin, "-7", "-1"}, {w->edDBEmax, "999", "200"},
        {w->edMaxResults, "12345", "5000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        c.edit->setFocus();
        c.edit->setText(c.typed);
        // Value() is clamped while the focus is still inside the edit.
        EXPECT_EQ(c.edit->Value(), rtl::StrToFloat(c.shown));
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(c.edit, &out);
        // Leaving the edit rewrites its text to the clamped value.
        EXPECT_EQ(c.edit->text(), c.shown);
    }
    // SetParameters clamps its three values to the same ranges.
    w->SetParameters(9000, -5, 300);
    EXPECT_EQ(w->MaxResults, 5000);
    EXPECT_EQ(w->DBEmin, -1);
    EXPECT_EQ(w->DBEmax, 200);
    EXPECT_EQ(w->edMaxResults->text(), "5000");
}

TEST_F(SearchWindows, MainWindowElementalEntryShowsTheWindow)
{
    // Closed, the window stores the factory selection it was given, and
    // shown again it reads what was stored (not what an earlier test left).
    w->close();
    ASSERT_NE(frmPSE, nullptr);
    // If the menu entry is greyed, the main window is shown first and the entry checked again.
    ASSERT_TRUE(frmPSE->mnElemental->isEnabled() || (frmPSE->show(), frmPSE->mnElemental->isEnabled()));
    frmPSE->mnElemental->trigger();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->lbSelElements->count(), 4);
}

TEST_F(SearchWindows, AMassAboveTheMaximumStaysAsTypedShowsRedAndIsRefused)
{
    Calculate("180.0634");
    const int hits = r->ResultCount();
    ASSERT_GT(hits, 0);
    const QString title = r->windowTitle();
    w->edMass->setFocus();
    // 7000 lies above the 5000 limit.
    w->edMass->setText("7000");
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(w->edMass, &out);
    // Unlike the other number edits, the mass keeps its text on leaving and is shown in red
    // instead.
    EXPECT_EQ(w->edMass->text(), "7000");
    EXPECT_EQ(w->edMass->palette().color(QPalette::Text), QColor(Qt::red));
    // Calculate stays enabled, so it can report the problem.
    ASSERT_TRUE(w->btnCalc->isEnabled());
    QTest::mouseClick(w->btnCalc, Qt::LeftButton);
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("The m/z 7000 is above 5000")) << messages[0].text.toStdString();
    // Nothing was searched: the last results and the typed mass stay.
    EXPECT_EQ(w->edMass->text(), "7000");
    // No search ran: hit count and title are unchanged.
    EXPECT_EQ(r->ResultCount(), hits);
    EXPECT_EQ(r->windowTitle(), title);
    EXPECT_TRUE(w->isEnabled());
    // 4999.5 lies just below the limit, so the red goes and the search runs.
    w->edMass->setText("4999.5");
    EXPECT_NE(w->edMass->palette().color(QPalette::Text), QColor(Qt::red));
    QTest::mouseClick(w->btnCalc, Qt::LeftButton);
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(r->GetRefMass(), 4999.5);
}

TEST_F(SearchWindows, AnMzThatIsNoMassStaysAsTypedShowsRedAndIsRefused)
{
    Select({{k12C, 0, 12}, {k1H, 0, 30}, {k16O, 0, 6}});
    Calculate("180.0634");
    const int hits = r->ResultCount();
    ASSERT_GT(hits, 0);
    const QString title = r->windowTitle();
    // Negative masses, texts that are no number (including 1e999, beyond double range, and a text
    // with two commas), and a mass above the limit.
    const std::pair<const char*, const char*> cases[] = {
        {"-500", "The m/z -500 is negative."},  {"-0.001", "The m/z -0.001 is negative."},
        {"nan", "The m/z \"nan\" is not a number."}, {"NAN", "The m/z \"NAN\" is not a number."},
        {"inf", "The m/z \"inf\" is not a number."}, {"-inf", "The m/z \"-inf\" is not a number."},
        {"1e999", "The m/z \"1e999\" is not a number."}, {"12,5,3", "The m/z \"12,5,3\" is not a number."},
        {"7000", "The m/z 7000 is above 5000"},
    };
    for (const auto& [typed, words] : cases) {
        SCOPED_TRACE(typed);
        w->edMass->setFocus();
        w->edMass->setText(typed);
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(w->edMass, &out);
        EXPECT_EQ(w->edMass->text(), typed);
        EXPECT_EQ(w->edMass->palette().color(QPalette::Text), QColor(Qt::red));
        // Enabled, so that Calculate can say what is wrong.
        ASSERT_TRUE(w->btnCalc->isEnabled());
        QTest::mouseClick(w->btnCalc, Qt::LeftButton);
        const auto messages = TakeMessages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].text.startsWith(words)) << messages[0].text.toStdString();
        // Every message names the 5000 limit.
        EXPECT_TRUE(messages[0].text.contains("5000")) << messages[0].text.toStdString();
        // Nothing was searched: the last results and the typed mass stay.
        EXPECT_EQ(w->edMass->text(), typed);
        EXPECT_EQ(r->ResultCount(), hits);
        EXPECT_EQ(r->windowTitle(), title);
        EXPECT_TRUE(w->isEnabled());
    }
    // An empty box or 0 is no mass either, and leaves Calculate greyed.
    for (const char* typed : {"", "0"}) {
        w->edMass->setText(typed);
        EXPECT_FALSE(w->btnCalc->isEnabled());
        EXPECT_NE(w->edMass->palette().color(QPalette::Text), QColor(Qt::red));
    }
}

// Calculate reads every number edit, also one the focus has not left (Alt+C
// from inside it): a text that is no number is refused, a number outside
// its range is shown as it is searched.
TEST_F(SearchWindows, TheOtherNumberFieldsRefuseWhatIsNoNumber)
{
    Select({{k12C, 0, 12}, {k1H, 0, 30}, {k16O, 0, 6}});
    Calculate("180.0634");
    const int hits = r->ResultCount();
    struct Case {
        QLineEdit* edit;
        const char* typed;
        const char* words;
    };
    const Case cases[] = {
        {w->edDBEmin, "nan", "The R+DB min \"nan\" is not a number. Please enter a whole number from -1 to 200."},
        {w->edDBEmax, "inf", "The R+DB max \"inf\" is not a number."},
        {w->edMaxResults, "NAN", "The max Results \"NAN\" is not a number."},
        {w->edLimit, "-inf", "The Limit \"-inf\" is not a number."},
        {w->edMassTol->findChild<QLineEdit*>(), "-5", "The tolerance in mmu \"-5\" is not a value"},
        {w->edCharge->findChild<QLineEdit*>(), "-", "The charge \"-\" is not a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString before = c.edit->text();
        c.edit->setText(c.typed);
        // Called by hand, so the button reflects the text set directly.
        w->UpdateCalcButton();
        ASSERT_TRUE(w->btnCalc->isEnabled());
        // Called directly, as when Alt+C is pressed with the focus inside the edit.
        w->btnCalcClick();
        const auto messages = TakeMessages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].text.startsWith(c.words)) << messages[0].text.toStdString();
        EXPECT_EQ(r->ResultCount(), hits);
        // Text back before the next case, so only one edit is wrong at a time.
        c.edit->setText(before);
    }
    // Numbers outside their ranges are clamped at Calculate, without a message.
    w->edDBEmin->setText("-7");
    w->edDBEmax->setText("999");
    w->btnCalcClick();
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(w->edDBEmin->text(), "-1");
    EXPECT_EQ(w->edDBEmax->text(), "200");
    EXPECT_EQ(w->DBEmin, -1);
    EXPECT_EQ(w->DBEmax, 200);
}

// The progress bar follows the search and the listing instead of standing
// full, and ends full.
TEST_F(SearchWindows, TheProgressBarShowsHowFarTheSearchAndTheListingAre)
{
    // With 32S added and 500 mmu at m/z 900, the search finds more than 1000 hits.
    Select({{k12C, 0, 200}, {k1H, 0, 400}, {k14N, 0, 20}, {k16O, 0, 20}, {k32S, 0, 5}});
    w->edMassTol->setValue(500);
    // A zero interval gives progress updates as often as possible. It is set back to 30 ms below.
    r->PollInterval = std::chrono::milliseconds(0);
    std::vector<int> values;
    std::vector<QString> texts;
    // A zero-interval timer samples the bar and the status text whenever events run during
    // Calculate.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        values.push_back(r->ProgressBar1->value());
        texts.push_back(r->stbElemResults->SimpleText());
    });
    watch.start(0);
    Calculate("900");
    watch.stop();
    r->PollInterval = std::chrono::milliseconds(30);
    ASSERT_GT(r->ResultCount(), 1000);
    EXPECT_EQ(r->ProgressBar1->value(), r->ProgressBar1->maximum());
    ASSERT_FALSE(values.empty());
    const int full = r->ProgressBar1->maximum();
    // At least one sample lies strictly between empty and full.
    EXPECT_NE(std::find_if(values.begin(), values.end(), [&](int v) { return v > 0 && v < full; }), values.end());
    auto seen = [&](const char* start) {
        return std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.startsWith(start); });
    };
    // The adding, sorting and listing phases each appeared in the status text.
    EXPECT_TRUE(seen("Adding ("));
    EXPECT_TRUE(seen("Sorting "));
    EXPECT_TRUE(seen("Listing ("));
}

// Listing a large search whose hits all fail the display rules: the rules
// are judged on the counts, so this takes a moment instead of seconds;
// Cancel stops the listing and keeps the hits and the rows so far.
TEST_F(SearchWindows, ListingManyHitsIsQuickAndCancellable)
{
    // No carbon: the element-ratio rules refuse every hit.
    Select({{k1H, 0, 400}, {k14N, 0, 200}, {k16O, 0, 200}, {k32S, 0, 40}, {k31P, 0, 40}});
    // 5000 mmu is a 5 Da window at m/z 1500.
    w->edMassTol->setValue(5000);
    w->cbElementalRatio->setChecked(true);
    w->rbEven->setChecked(true);
    Calculate("1500");
    ASSERT_GT(r->ResultCount(), 1000000);
    EXPECT_EQ(r->ResultModel->RowCount(), 0);
    EXPECT_EQ(r->stbElemResults->PanelText(0), "finished");
    // Listing again, as the options and filter dialogs do: building a
    // formula for every hit took about 3.4 s per million hits.
    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    r->ShowAll();
    // Listing again stays under 1.5 s even though no hit passes the rules.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - begin).count(), 1.5);
    EXPECT_EQ(r->ResultModel->RowCount(), 0);
    // A listing that ran to its end is not marked as cancelled.
    EXPECT_FALSE(r->ListCancelled);

    // Cancel while the list fills: the hits stay, so do the rows so far.
    w->cbElementalRatio->setChecked(false);
    w->edMaxResults->setText("5000");
    r->PollInterval = std::chrono::milliseconds(1);
    QTimer watch;
    // Cancel is pressed once the listing phase shows and Cancel is visible.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (r->stbElemResults->SimpleText().startsWith("Listing (") && r->Cancel1->isVisible())
            r->Cancel1Click();
    });
    watch.start(0);
    Calculate("1500");
    watch.stop();
    r->PollInterval = std::chrono::milliseconds(30);
    EXPECT_TRUE(r->ListCancelled);
    // The search itself finished; only the listing was cancelled, and the panel says so.
    EXPECT_EQ(r->LastStatus, MS::TSearchStatus::Finished);
    EXPECT_GT(r->ResultCount(), 1000000);
    EXPECT_LT(r->ResultModel->RowCount(), 5000);
    EXPECT_EQ(r->stbElemResults->PanelText(0), "cancelled");
    EXPECT_FALSE(r->Cancel1->isVisible());
    EXPECT_TRUE(w->isEnabled());
    w->rbBoth->setChecked(true);
}

TEST_F(SearchWindows, AltKeysRunCalculateAndLoadDefaultsFromASpinBox)
{
    Select({{k12C, 0, 12}, {k1H, 0, 30}, {k16O, 0, 6}});
    w->edMass->setText("180.0634");
    ASSERT_TRUE(w->btnCalc->isEnabled());
    // The window must be active for the Alt keys to reach it.
    ASSERT_TRUE(MakeActive(w));
    w->edCharge->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), w->edCharge);

    // Alt+C from inside the spin box runs Calculate.
    QTest::keyClick(w->edCharge, Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return r->ResultModel->RowCount() > 0; }, 2000));
    EXPECT_EQ(r->ResultModel->Text(0, 0), "C6 H12 O6");

    // Alt+D brings back the factory selection.
    w->mnuClearSelectionClick();
    ASSERT_EQ(w->lbSelElements->count(), 0);
    ASSERT_TRUE(MakeActive(w));
    w->edCharge->setFocus();
    QTest::keyClick(w->edCharge, Qt::Key_D, Qt::AltModifier);
    // Alt+D restores the four factory entries.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->lbSelElements->count() == 4; }, 2000));
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(SearchWindows, EveryNamedControlAndMenuItemCarriesItsName)
{
    const char* const search[] = {
        "edMass", "edCharge", "rbMassTol", "rbMassTolr", "edMassTol", "edMassTolr", "rbEven", "rbOdd", "rbBoth",
        "cbRDB", "gbRDB", "edDBEmin", "edDBEmax", "cbAutoMaxRDB", "cbIgEMass", "cbIsoDistComp", "edLimit",
        "lblLimit", "cbElementalRatio", "gbElementalRatioRange", "rbCommonRange", "rbExtendedRange",
        "cbMostAbundAlgo", "edMaxResults", "lblIsotopeSelection", "edIsoDistFactor", "lbIsoDistFactor",
        "JvPageControl", "TabSheetElemental", "TabSheetBBlocks", "clbElements", "lbSelElements", "gbElemLimits",
        "edConstrMin", "edConstrMax", "btnExact", "edExact", "btnClearSelection", "btnSetDefaults", "btnCalc",
        "btnOK", "Memo1", "Close1", "mnuClearSelection", "mnSetDefaults", "mnLoadConstraintsFile",
        "mnSaveConstraintsFile", "BrukerDA1", "Connect1", "IsotopeList", "New1", "Edit1", "Clear1",
        "BuildingBlocks1", "New2", "LoadfromFile1", "SaveBuildingBlocksas1", "ChemSpider1", "BBGrid", "DBNavigator1",
        "InsertChemSketchList1"};
    for (const char* name : search)
        EXPECT_NE(w->findChild<QObject*>(name), nullptr) << name;
    const char* const results[] = {
        "lvConstraints", "lvResListView", "stbElemResults", "ProgressBar1", "mnExit", "mnPrint", "mnPrints",
        "mnuPrintResults", "mnuConfigPrinter", "mnResults", "mnCopyClipboard", "mnSaveEMF", "ExporttoCsv",
        "Filter1", "Report1", "AddtoReport1", "ClearReportMassList1", "PrintReport1", "SearchChemSpider1",
        "mnuOptions", "Cancel1", "MainMenu1"};
    for (const char* name : results)
        EXPECT_NE(r->findChild<QObject*>(name), nullptr) << name;
    // The object found by name is the member itself, not another object with the same name.
    EXPECT_EQ(w->findChild<QObject*>("btnCalc"), w->btnCalc);
    EXPECT_EQ(r->findChild<QObject*>("Cancel1"), r->Cancel1);
}

TEST_F(SearchWindows, TheSearchWindowHasAFixedBorderAndNoMinimiseOrMaximise)
{
    const Qt::WindowFlags flags = w->windowFlags();
    // The system menu and the close button are kept.
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // Minimum size equals maximum size, so the window cannot be resized.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
}

TEST_F(SearchWindows, BothWindowsOpenCentredOnTheMainWindowAndOnTheScreen)
{
    const QRect screen = ShowMainWindowOnTestScreen();
    ASSERT_FALSE(screen.isEmpty());
    struct Case {
        QPoint mainAt;
        bool fits;  // the centred place lies on the screen
    };
    // Only at (450, 220) does the centred window fit the screen; at the other two places it is
    // only kept on the screen.
    const Case cases[] = {{{450, 220}, true}, {{1000, 500}, false}, {{0, 0}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mainAt.x() << ", " << c.mainAt.y());
        frmPSE->move(c.mainAt);
        QApplication::processEvents();
        for (QWidget* window : {static_cast<QWidget*>(w), static_cast<QWidget*>(r)}) {
            SCOPED_TRACE(window->objectName().toStdString());
            // Hidden and shown again, so the window is placed anew for each position.
            window->hide();
            window->show();
            QApplication::processEvents();
            const QRect frame = window->frameGeometry();
            EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                                << frame.height();
            if (c.fits) {
                // The centres may differ by at most 2 px in Manhattan distance.
                EXPECT_LE((frame.center() - frmPSE->frameGeometry().center()).manhattanLength(), 2);
            }
        }
    }
    // The main window is hidden again.
    frmPSE->hide();
}

TEST_F(SearchWindows, FormulaColumnFillsTheListAndFitsTheLongestFormula)
{
    Select({{k12C, 0, 60}, {k1H, 0, 120}, {k14N, 0, 20}, {k16O, 0, 30}, {k32S, 0, 4}});
    w->edMassTol->setValue(50);
    r->resize(900, 500);
    Calculate("1000.5");
    QApplication::processEvents();
    ASSERT_GT(r->ResultModel->RowCount(), 10);
    QTableView* list = r->lvResListView;
    const int columns = r->ResultModel->columnCount();
    int others = 0;
    for (int k = 1; k < columns; ++k)
        others += list->columnWidth(k);
    int longest = 0;
    for (int i = 0; i < r->ResultModel->RowCount(); ++i)
        longest = std::max(longest, list->sizeHintForIndex(r->ResultModel->index(i, 0)).width());
    const int formula = list->columnWidth(0);
    // Never narrower than its design width or its longest formula, and the
    // columns fill the list.
    EXPECT_GE(formula, TfrmElementalResults::FormulaColumnWidth);
    EXPECT_GE(formula, longest);
    EXPECT_GE(formula + others, list->viewport()->width());
    // Formula width = max(design width, longest formula, room left by the other columns).
    EXPECT_EQ(formula, std::max({TfrmElementalResults::FormulaColumnWidth, longest,
                                 list->viewport()->width() - others}));
    // The constraint list keeps the same columns.
    for (int k = 0; k < columns; ++k)
        EXPECT_EQ(r->lvConstraints->columnWidth(k), list->columnWidth(k)) << k;

    // A wider window: the Formula column takes the room.
    r->resize(1200, 500);
    QApplication::processEvents();
    // In a wider window, the Formula column takes all the extra room.
    EXPECT_EQ(list->columnWidth(0), list->viewport()->width() - others);
    EXPECT_EQ(r->lvConstraints->columnWidth(0), list->columnWidth(0));

    // A formula longer than the room the others leave: the column widens to
    // show it whole, and the list scrolls instead.
    TResultRow row;
    row.Caption = "C100 H200 N30 O40 S5 P5 Cl5 Br5 F5 Si5 I5 Se5 Sn5";
    row.Cells.assign(static_cast<size_t>(columns - 1), QString());
    row.Keys.assign(static_cast<size_t>(columns - 1), 0);
    r->ResultModel->AddRow(std::move(row));
    r->resize(700, 500);
    QApplication::processEvents();
    const int needed = list->sizeHintForIndex(r->ResultModel->index(r->ResultModel->RowCount() - 1, 0)).width();
    // The caption needs more than the room left, so the column takes its full width.
    ASSERT_GT(needed, list->viewport()->width() - others);
    EXPECT_EQ(list->columnWidth(0), needed);
    EXPECT_EQ(r->lvConstraints->columnWidth(0), needed);
}

TEST_F(SearchWindows, ConstraintRowsStayVisibleAndScrollWithTheResults)
{
    Select({{k12C, 0, 30}, {k1H, 0, 60}, {k14N, 0, 10}, {k16O, 0, 10}, {k32S, 0, 2}});
    w->edMassTol->setValue(5);
    Calculate("300.1");
    // The user makes the window narrower than its columns.
    r->resize(420, 400);
    QApplication::processEvents();
    QTableView* top = r->lvConstraints;
    QTableView* list = r->lvResListView;
    ASSERT_EQ(r->ConstraintModel->RowCount(), 2);
    // The columns are wider than the window: the result list scrolls.
    ASSERT_TRUE(list->horizontalScrollBar()->isVisible());
    // The constraint list shows no scrollbars of its own.
    EXPECT_FALSE(top->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(top->verticalScrollBar()->isVisible());
    // Both constraint rows lie wholly inside the list's viewport.
    for (int row = 0; row < 2; ++row) {
        const QRect cell = top->visualRect(r->ConstraintModel->index(row, 0));
        EXPECT_TRUE(top->viewport()->rect().contains(cell)) << row;
    }
    // Scrolling either list scrolls the other, column for column.
    list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_GT(list->horizontalScrollBar()->value(), 0);
    const int last = r->ResultModel->columnCount() - 1;
    EXPECT_EQ(top->columnViewportPosition(last), list->columnViewportPosition(last));
    // Scrolling the constraint list moves the result list too.
    top->horizontalScrollBar()->setValue(0);
    EXPECT_EQ(list->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(top->columnViewportPosition(3), list->columnViewportPosition(3));
    // A column resized in one list is resized in the other.
    list->horizontalHeader()->resizeSection(2, 140);
    EXPECT_EQ(top->columnWidth(2), 140);
    top->horizontalHeader()->resizeSection(3, 150);
    EXPECT_EQ(list->columnWidth(3), 150);
}

// The results window opens wide enough for the columns of the search, as far
// as the screen allows, and every new list starts at its Formula column.
TEST_F(SearchWindows, TheWindowWidensForItsColumnsAndANewListStartsAtTheLeft)
{
    const QRect screen = r->screen()->availableGeometry();
    // The test screen's available area is 1366×768.
    ASSERT_EQ(screen, QRect(0, 0, 1366, 768));
    // An earlier search of many elements leaves the window wide: it starts
    // at its design size here.
    r->resize(785, 562);
    const QSize design = r->size();
    Select({{k12C, 0, 12}, {k1H, 0, 30}, {k14N, 0, 1}, {k16O, 0, 6}, {k19F, 0, 1}, {k28Si, 0, 1}, {k31P, 0, 1},
            {k32S, 0, 1}, {k35Cl, 0, 1}, {k79Br, 0, 1}});
    w->cbIsoDistComp->setChecked(true);
    w->edMassTol->setValue(20);
    Calculate("180.0634");
    QApplication::processEvents();
    QTableView* list = r->lvResListView;
    // Ten elements with comparison on give 17 columns.
    ASSERT_EQ(r->ResultModel->columnCount(), 17);
    int columns = 0;
    for (int k = 0; k < 17; ++k)
        columns += list->columnWidth(k);
    EXPECT_GT(r->width(), design.width());
    // The window widened until every column fits, leaving no scroll range.
    EXPECT_LE(columns, list->viewport()->width()) << "every column in view";
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    EXPECT_TRUE(screen.contains(r->frameGeometry()));

    // Columns wider than the screen (a large font): the window takes the
    // screen's width, and the list scrolls; the next list starts at the left.
    QFont large = r->font();
    // A 20 pt font makes the columns wider than the screen.
    large.setPointSize(20);
    r->setFont(large);
    Calculate("180.0634");
    QApplication::processEvents();
    // The frame takes exactly the screen's width and stays on the screen.
    EXPECT_EQ(r->frameGeometry().width(), screen.width());
    EXPECT_TRUE(screen.contains(r->frameGeometry()));
    ASSERT_GT(list->horizontalScrollBar()->maximum(), 0);
    // Scrolled right, the next Calculate must start back at the Formula column.
    list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
    Calculate("180.0634");
    QApplication::processEvents();
    ASSERT_GT(r->ResultModel->RowCount(), 0);
    EXPECT_EQ(list->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(r->lvConstraints->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(list->columnViewportPosition(0), 0) << "the Formula column in view";

    // Smaller font, design size and comparison off again before the next test.
    large.setPointSize(8);
    r->setFont(large);
    r->resize(design);
    w->cbIsoDistComp->setChecked(false);
}
