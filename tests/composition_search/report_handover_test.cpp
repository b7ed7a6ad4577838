// The result list's comparison view and its hand-over to the accurate-mass
// report, driven through a real search.

#include "components/number_edit.h"
#include "qt_test_support.h"

#include "composition_search/accu_report.h"
#include "composition_search/calc_sf.h"
#include "composition_search/chem_spider.h"
#include "composition_search/elemental_results.h"
#include "composition_search/iso_comp.h"
#include "composition_search/result_list_model.h"
#include "engine/formula.h"
#include "platform/bar_chart.h"
#include "platform/report.h"
#include "platform/token_store.h"
#include "platform/window_set.h"
#include "rtl/convert.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Fixture for the hand-over tests. It works on the application's global windows (frmCalcSF,
// frmElementalResults, frmAccuReport), so SetUp brings them to a known state and TearDown undoes
// anything a test may change, or later tests inherit it.
class ReportHandOver : public ::testing::Test {
protected:
    // Starts from the search window's defaults with R+DB on, both isotope-distribution switches
    // off, a tolerance of 100, unsigned deviations, no measured series and an empty report. It
    // then drains pending messages so each test sees only the messages it causes.
    void SetUp() override
    {
        // The expected strings below are written with '.' as the decimal mark, and other tests may
        // switch it.
        rtl::SetDecimalSeparator('.');
        // Every test hands entries to this global form, so nothing below can run without it.
        ASSERT_NE(frmAccuReport, nullptr);
        w = frmCalcSF;
        r = frmElementalResults;
        w->show();
        // The defaults come first and the individual switches after, so the reset does not
        // overwrite them.
        w->mnSetDefaultsClick();
        w->cbRDB->setChecked(true);
        w->cbIsoDistComp->setChecked(false);
        w->cbMostAbundAlgo->setChecked(false);
        w->edMassTol->setValue(100);
        r->SignedDeviation = false;
        // IsotopeSeries is a plain pointer that a test may aim at its own local vector. It is
        // cleared here and in TearDown so the window never keeps pointing at a vector that has
        // gone out of scope.
        r->IsotopeSeries = nullptr;
        frmAccuReport->ClearEntries();
        // Discards messages left over from earlier tests or caused by the reset itself.
        TakeMessages();
    }
    // Undoes what a test can leave behind: a preview hook that captures locals, a measured series,
    // the comparison switches and report entries. Closing both windows leaves the next SetUp to
    // show them again.
    void TearDown() override
    {
        // The hook in the first test captures locals by reference, so leaving it set would make a
        // later preview use a dead stack frame.
        TReport::SetPreviewHook(nullptr);
        r->IsotopeSeries = nullptr;
        w->cbIsoDistComp->setChecked(false);
        w->cbMostAbundAlgo->setChecked(false);
        frmAccuReport->ClearEntries();
        // Closing the results window also hides the comparison view; a later test checks this.
        r->close();
        w->close();
    }
    // Runs a search for `mass` by clicking the button as a user would. It then shows the results
    // window and waits until it is exposed, so row geometry, focus and mouse events behave as they
    // do on screen.
    void Calculate(const QString& mass)
    {
        w->edMass->setText(mass);
        // A disabled button would make the click a silent no-op; this assert turns that into a
        // clear failure. ASSERT_* only leaves this helper, though, and the calling test runs on.
        ASSERT_TRUE(w->btnCalc->isEnabled());
        QTest::mouseClick(w->btnCalc, Qt::LeftButton);
        r->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(r));
    }
    // Returns the first row whose formula cell reads exactly `formula`, spaced as the list writes
    // it ("C6 H12 O6"), or -1 if there is none. Every caller asserts against -1.
    int RowOf(const QString& formula) const
    {
        for (int i = 0; i < r->ResultModel->RowCount(); ++i)
            if (r->ResultModel->Text(i, 0) == formula)
                return i;
        return -1;
    }
    // Selects a row as a click does and presses Ctrl+A in the list.
    void AddRow(int row)
    {
        // Focus goes to the list first so that it is the active widget when Ctrl+A arrives, as
        // after a real click.
        r->lvResListView->setFocus();
        r->lvResListView->selectRow(row);
        QTest::keyClick(r->lvResListView, Qt::Key_A, Qt::ControlModifier);
    }

    // Non-owning pointers to the global windows, set afresh in every SetUp.
    TfrmCalcSF* w = nullptr;
    TfrmElementalResults* r = nullptr;
};

} // namespace

// Fills the report with the first four rows, checks that a fifth is refused, then prints the
// report to a PDF.
TEST_F(ReportHandOver, AWorkedSearchGivesAFourEntryReportOfWhatTheListShows)
{
    Calculate("180.0634");
    // Five rows are needed: four fill the report and a fifth overflows it.
    ASSERT_GE(r->ResultModel->RowCount(), 5);
    for (int row = 0; row < 4; ++row)
        AddRow(row);
    // Any message here would mean one of the first four adds was refused.
    EXPECT_TRUE(TakeMessages().empty());
    ASSERT_EQ(frmAccuReport->EntryCount, 4);
    AddRow(4);
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "No more entries possible - maximum is 4!");
    EXPECT_EQ(frmAccuReport->EntryCount, 4);
    // Entries keep the order they were added in, so index 3 holds the fourth row.
    EXPECT_EQ(frmAccuReport->Entries[3].MolFormula, r->ResultModel->Text(3, 0));

    // Print Report: the sample file name comes from the analysis, the
    // window is modal, its button shows the preview.
    QTemporaryDir dir;
    const QString pdf = dir.filePath("report.pdf");
    // Stands in for the interactive preview: the report is written to `pdf`, whose text is checked
    // below.
    TReport::SetPreviewHook([&](TReport& report) { ASSERT_TRUE(report.ExportPdf(pdf, *report.PdfExport)); });
    r->AnalysisName = "glucose.d";
    QString shownFileName;
    // Queued before the trigger so that it acts inside the window PrintReport1 opens. It reads the
    // sample name, shows the preview through btnReport, then clicks BitBtn1.
    TPendingCall report([&] {
        shownFileName = frmAccuReport->lbEditSampleFileName->text();
        frmAccuReport->btnReport->click();
        frmAccuReport->BitBtn1->click();
    });
    // Returns only once the modal window has closed, so shownFileName is set by the time it is
    // checked.
    r->PrintReport1->trigger();
    EXPECT_EQ(shownFileName, "glucose.d");

    const QString text = PdfText(pdf);
    ASSERT_FALSE(text.isEmpty());
    // Each field is looked up exactly as the list formats it, so any formatting difference between
    // the list and the report fails here.
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        const QString formula = r->ResultModel->Text(row, 0);
        const QString mz = r->ResultModel->Text(row, 1);
        const QString mmu = r->ResultModel->Text(row, 2);
        EXPECT_TRUE(text.contains(formula)) << formula.toStdString();
        EXPECT_TRUE(text.contains(mz)) << mz.toStdString();
        EXPECT_TRUE(text.contains(mmu)) << mmu.toStdString();
    }
    // Row 4 was refused in the overflow step, so its formula must not be printed.
    EXPECT_FALSE(text.contains(r->ResultModel->Text(4, 0))) << "the fifth hit is not in the report";
    // The measured mass is printed with the list's r->MassDigits decimals, the same formatting the
    // list uses for m/z.
    EXPECT_TRUE(text.contains(QString::fromStdString(rtl::FloatToStrFixed(180.0634L, 15, r->MassDigits))));
}

// With nothing selected, Add to Report and Search ChemSpider each show the same message.
TEST_F(ReportHandOver, CommandsWithoutASelectedRowSaySo)
{
    Calculate("180.0634");
    r->lvResListView->clearSelection();
    r->AddtoReport1->trigger();
    r->SearchChemSpider1->trigger();
    const auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "No entry selected!");
    EXPECT_EQ(messages[1].text, "No entry selected!");
    // The refused add leaves the report empty.
    EXPECT_EQ(frmAccuReport->EntryCount, 0);

}

TEST_F(ReportHandOver, ChemSpiderLooksUpTheSelectedHitModally)
{
    SetTokenStore(std::make_unique<TMemoryTokenStore>());
    Calculate("180.0634");
    // Located by text rather than by index, because the list's order depends on the search.
    const int row = RowOf("C6 H12 O6");
    ASSERT_GE(row, 0);
    // A selection without focus is enough to pick the hit for the command.
    r->lvResListView->selectRow(row);
    QString preset;
    bool modal = false;
    // Runs while the ChemSpider window is up. It records whether the window is shown modally and
    // what formula it was given, then closes it so that trigger() can return.
    TPendingCall look([&] {
        modal = frmChemSpider->isVisible() && frmChemSpider->isModal();
        preset = frmChemSpider->edFormula->text();
        frmChemSpider->close();
    });
    r->SearchChemSpider1->trigger();
    EXPECT_TRUE(modal);
    // The preset drops the list's spaces: "C6 H12 O6" becomes "C6H12O6".
    EXPECT_EQ(preset, "C6H12O6");
    // The row's hit is the same as before.
    EXPECT_EQ(r->ResultModel->Text(row, 0), "C6 H12 O6");
    // Checks the formula object behind the row as well as the cell text: both still read with
    // spaces after the preset was built.
    EXPECT_EQ(QString::fromStdString(r->ResultModel->Row(row).Formula->FormulaText()), "C6 H12 O6");
}

// Runs one search per case and reads the ChemSpider window's info label for the hit.
TEST_F(ReportHandOver, ChemSpiderWarnsOfTheChargeCarrierOnlyForIonsOfACharge)
{
    SetTokenStore(std::make_unique<TMemoryTokenStore>());
    // The hit as the list writes it, the charge the search runs at, and whether the window is
    // expected to warn.
    struct Case {
        const char* row; // as the list writes it
        int charge;
        bool warned;
    };
    // R+DB from the valences C 4, H 1, N 3, O 2.
    const Case cases[] = {
        {"C5 H6 N7 O", 0, false},   // 6.5: a neutral radical, nothing to correct
        {"C6 H12 O6", 0, false},    // 1
        {"C6 H13 O6 +", 1, true},   // 0.5: [C6H12O6+H]+
        {"C6 H12 O6 +", 1, false},  // 1: the radical cation
        {"C6 H11 O6 -", -1, true},  // 1.5: [C6H12O6-H]-
        {"C6 H13 O6 +2", 2, true},  // 0.5
    };
    // Across the table, the warning shows exactly for charged hits whose R+DB is not a whole
    // number. Neutral hits never warn, whatever their R+DB, and neither does a charged hit with a
    // whole-number R+DB.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        MS::TFormula f;
        ASSERT_TRUE(f.Parse(c.row));
        // The narrow tolerance is set before every search, so each case stands on its own.
        w->edMassTol->setValue(2);
        w->edCharge->setValue(c.charge);
        // Searches at the hit's own monoisotopic mass, written with 5 decimals, so the hit lies
        // within the tolerance and RowOf can find it.
        Calculate(QString::number(static_cast<double>(f.MonoisotopicMass()), 'f', 5));
        const int row = RowOf(c.row);
        ASSERT_GE(row, 0);
        r->lvResListView->selectRow(row);
        // Stays "not shown" if the window never opens, which matches neither expected text.
        QString warning = "not shown";
        TPendingCall look([&] {
            warning = frmChemSpider->lblInfo->text();
            frmChemSpider->close();
        });
        r->SearchChemSpider1->trigger();
        EXPECT_EQ(warning, c.warned ? "Ion Formula - Correct for Charge Carrier!" : "");
    }
    // Puts the search back to neutral for the tests that follow.
    w->edCharge->setValue(0);
}

// Checks that a report entry takes its mass from the search mode and always carries unsigned
// deviations.
TEST_F(ReportHandOver, EntryUsesTheRowsMassAndUnsignedDeviations)
{
    struct Case {
        const char* name;
        bool mostAbundant;
        bool signedDeviation;
    } cases[] = {{"monoisotopic", false, false}, {"most abundant", true, false}, {"signed", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->cbMostAbundAlgo->setChecked(c.mostAbundant);
        r->SignedDeviation = c.signedDeviation;
        // Br2: the most abundant peak (79Br81Br) is 2 u above the
        // monoisotopic mass, so the two masses cannot be mixed up.
        w->mnuClearSelectionClick();
        w->AddElementLimited(11, 0, 10);  // 12C
        w->AddElementLimited(1, 0, 20);   // 1H
        w->AddElementLimited(93, 0, 2);   // 79Br
        // Recomputes whether Calculate may be clicked after the selection changed; Calculate
        // asserts that it can.
        w->UpdateCalcButton();
        // C2H4Br2 is 185.868 (monoisotopic) and 187.866 (most abundant).
        Calculate(c.mostAbundant ? "187.8" : c.signedDeviation ? "185.9" : "185.8");
        ASSERT_GT(r->ResultModel->RowCount(), 0);
        // Row 0 is taken as the Br2 hit; the formula check further down confirms it.
        const int row = 0;
        MS::TFormula* hit = r->ResultModel->Row(row).Formula.get();
        r->lvResListView->selectRow(row);
        // The entry is taken straight from the results window without being added, so only the
        // entry's fields are checked here.
        const TRepEntry e = r->ReportEntry(row);
        EXPECT_EQ(e.CalcMass, r->ResultModel->Text(row, 1));
        // The mass expected follows the search mode: the most abundant mass from the searched
        // isotopes, otherwise the monoisotopic mass.
        const long double m =
            c.mostAbundant ? hit->MostAbundantMass(MS::TChosenIsotopes::AsSearchPicks) : hit->MonoisotopicMass();
        const long double ref = r->GetRefMass();
        EXPECT_EQ(e.CalcMass, QString::fromStdString(rtl::FloatToStrFixed(m, 15, r->MassDigits)));
        // Both deviations are absolute values. For example, 185.868 against 185.9 gives 0.032 u,
        // printed as about 32 mmu and about 172 ppm, even when the list shows -32.
        EXPECT_EQ(e.DevMMU, QString::fromStdString(rtl::FloatToStrFixed(std::fabs(m - ref) * 1000, 15, r->DevDigits)));
        EXPECT_EQ(e.DevPPM,
                  QString::fromStdString(rtl::FloatToStrFixed(std::fabs(m - ref) / ref * 1e6L, 15, r->rDevDigits)));
        EXPECT_FALSE(e.DevMMU.startsWith('-'));
        EXPECT_EQ(e.MeasMass, QString::fromStdString(rtl::FloatToStrFixed(ref, 15, r->MassDigits)));
        // No measured series was given, so no fit score exists.
        EXPECT_EQ(e.IsoDistFit, "---") << "never compared";
        EXPECT_EQ(e.MolFormula, r->ResultModel->Text(row, 0));
        EXPECT_EQ(e.MolFormula, "C2 H4 Br2");
        // The list shows the signed deviation of a hit below the target.
        if (c.signedDeviation) {
            EXPECT_LT(m, ref);
            // The list's text is the entry's text with a minus sign in front: only the sign
            // differs between list and report.
            EXPECT_EQ(r->ResultModel->Text(row, 2), "-" + e.DevMMU);
        }
    }
    // Resets the deviation mode for the tests that follow.
    r->SignedDeviation = false;
}

// One ion, one line of the report: the same row is refused a second time.
TEST_F(ReportHandOver, TheSameRowGoesIntoTheReportOnce)
{
    // Adds row 0 twice and then row 1, to show that only a repeat of the same row is refused.
    Calculate("180.0634");
    ASSERT_GE(r->ResultModel->RowCount(), 2);
    AddRow(0);
    EXPECT_TRUE(TakeMessages().empty());
    // The repeat is refused with one message that names the row's formula.
    AddRow(0);
    const auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains("already in the report")) << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.contains(r->ResultModel->Text(0, 0)));
    EXPECT_EQ(frmAccuReport->EntryCount, 1);
    // The ion list widget must stay in step with EntryCount, so a refused add adds no line there
    // either.
    EXPECT_EQ(frmAccuReport->LBIonList->count(), 1);
    // A different row is still accepted after a refusal.
    AddRow(1);
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(frmAccuReport->EntryCount, 2);
}

// Selecting a row fills PatternBlock with that hit's comparison points, and rebuilding the list
// clears them.
TEST_F(ReportHandOver, SelectionKeepsTheComparisonPointsOfTheRow)
{
    Calculate("180.0634");
    const int row = RowOf("C6 H12 O6");
    ASSERT_GE(row, 0);
    // Selection alone fills the block; nothing is added to the report.
    r->lvResListView->selectRow(row);
    // Without a measured series only the calculated pattern: glucose has
    // three peaks above 1 % (M, M+1, M+2).
    EXPECT_TRUE(r->PatternBlock.HasPattern);
    EXPECT_EQ(r->PatternBlock.CalcCount, 3);
    EXPECT_EQ(r->PatternBlock.MeasCount, 0);
    EXPECT_EQ(r->PatternBlock.DiffCount, 0);
    EXPECT_NEAR(r->PatternBlock.CalcX[0], 180.0634, 0.001);
    // The first calculated point is the M peak, at 100 on the intensity scale.
    EXPECT_DOUBLE_EQ(r->PatternBlock.CalcY[0], 100);
    // Rebuilt rows keep nothing of the row selected before.
    r->ShowAll();
    // ShowAll rebuilds every row, and the block is cleared along with them.
    EXPECT_FALSE(r->PatternBlock.HasPattern);
}

// Checks when the comparison view appears and disappears as rows are selected and the list loses
// focus, the mouse or its window.
TEST_F(ReportHandOver, SelectionShowsTheComparisonViewBesideTheRowUntilTheListIsLeft)
{
    Calculate("180.0634");
    const int row = RowOf("C6 H12 O6");
    ASSERT_GE(row, 0);
    // The list holds focus first, so that the focus-out sent below is a real change.
    r->lvResListView->setFocus();
    r->lvResListView->selectRow(row);
    ASSERT_FALSE(frmIsoComp->isHidden());
    EXPECT_EQ(frmIsoComp->windowTitle(), "Isotopic Distribution Comparison");
    // The view stays on top of the results window, yet the next check shows it never takes focus.
    EXPECT_TRUE(frmIsoComp->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(frmIsoComp->lblCaption->text(), "Isotopic Distribution Comparison");
    EXPECT_TRUE(r->lvResListView->hasFocus()) << "the view takes no focus";
    EXPECT_EQ(frmIsoComp->parentWidget(), r) << "it stays above the results window alone";
    // Only the calculated pattern without a measured series.
    EXPECT_EQ(frmIsoComp->Series1->Count(), 0);
    EXPECT_EQ(frmIsoComp->Series2->Count(), 0);
    ASSERT_EQ(frmIsoComp->Series3->Count(), 3);
    EXPECT_DOUBLE_EQ(frmIsoComp->Series3->Bar(0).y, 100);
    EXPECT_EQ(frmIsoComp->Series3->Title, "Calcd");

    // A synthetic focus-out stands for the user moving elsewhere, and it must hide the view.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(r->lvResListView, &out);
    EXPECT_TRUE(frmIsoComp->isHidden());
    // Another row shows it again.
    const int other = row == 0 ? 1 : 0;
    r->lvResListView->selectRow(other);
    ASSERT_FALSE(frmIsoComp->isHidden());
    QEvent leave(QEvent::Leave);
    // Sent to the viewport, where the list's mouse events arrive; the mouse leaving it hides the
    // view too.
    QApplication::sendEvent(r->lvResListView->viewport(), &leave);
    EXPECT_TRUE(frmIsoComp->isHidden());
    r->lvResListView->selectRow(row);
    ASSERT_FALSE(frmIsoComp->isHidden());
    // Closing the results window also hides its child view.
    r->close();
    EXPECT_TRUE(frmIsoComp->isHidden());
}

// Thirty points in each series, more than the block keeps.
TEST_F(ReportHandOver, TheViewDrawsEveryPointWhileTheBlockKeepsTwenty)
{
    TComparisonPoints points;
    for (int i = 0; i < 30; ++i) {
        points.Calc.Add(500 + i, 100 - i);
        points.Meas.Add(500 + i, 90 - i);
        points.Diff.Add(500 + i, 10);
    }
    // The view draws every point handed to it; it has no cap of its own.
    frmIsoComp->ShowPoints(points);
    EXPECT_EQ(frmIsoComp->Series1->Count(), 30);
    EXPECT_EQ(frmIsoComp->Series2->Count(), 30);
    EXPECT_EQ(frmIsoComp->Series3->Count(), 30);
    TPatternBlock block;
    // Assign keeps at most twenty points; only the calculated count is checked here.
    block.Assign(points);
    EXPECT_EQ(block.CalcCount, 20);
    // The view's series: red "Diff" 20 % left, green "Meas", blue "Calcd"
    // 10 % left, half-slot bars without outline.
    const TBarSeries* series[] = {frmIsoComp->Series1, frmIsoComp->Series2, frmIsoComp->Series3};
    const char* titles[] = {"Diff", "Meas", "Calcd"};
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    const double offsets[] = {-20, 0, -10};
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(titles[s]);
        EXPECT_EQ(series[s]->Title, titles[s]);
        EXPECT_EQ(series[s]->Color, colours[s]);
        EXPECT_EQ(series[s]->OffsetPercent, offsets[s]);
        EXPECT_EQ(series[s]->BarWidthPercent, 50);
        EXPECT_FALSE(series[s]->Outline);
        EXPECT_FALSE(series[s]->MarksVisible);
    }
}

// Builds a measured series from glucose's own pattern, compares it during the search, then checks
// that all three series and the fit score reach the report entry.
TEST_F(ReportHandOver, AComparedHitHandsAllThreeSeriesToTheReport)
{
    // The measured series: glucose's own pattern with a small error.
    MS::TFormula glucose;
    ASSERT_TRUE(glucose.Parse("C6H12O6"));
    // The calculated pattern that the measured peaks are built from; the loop below copies it with
    // a shift.
    const TIsoPeakList* pattern = glucose.ClusteredPattern(5, true, 0.8L, 10000, true);
    ASSERT_NE(pattern, nullptr);
    std::vector<TMassPeak> measured;
    for (const TIsoPeak& p : *pattern)
        if (p.RelAbundance > 0.001) {
            TMassPeak m;
            m.Mz = p.Mass + 0.0005L;
            m.Intensity = p.RelAbundance * 1e6;
            m.RelIntensity = p.RelAbundance * 0.97;
            measured.push_back(m);
        }
    // The first peak goes back to exactly 1, so the measured series has a full-height base peak.
    measured.front().RelIntensity = 1;
    // At least M, M+1 and M+2 must survive the cut for the three-point comparison below.
    ASSERT_GE(measured.size(), 3u);

    w->cbIsoDistComp->setChecked(true);
    // The limit is lowered to 0 for this test only; the last line raises it again.
    w->edLimit->setText("0");
    Calculate("180.0634");
    // The series is set after the search, and ShowAll lists the hits again with it. The vector
    // lives until the test ends, and TearDown clears the pointer.
    r->IsotopeSeries = &measured;
    r->MeasuredResolution = 10000;
    r->ShowAll();
    const int row = RowOf("C6 H12 O6");
    ASSERT_GE(row, 0);
    r->lvResListView->selectRow(row);
    const TPatternBlock& b = r->PatternBlock;
    EXPECT_EQ(b.MeasCount, 3);
    EXPECT_EQ(b.CalcCount, 3);
    // The difference series may hold more points than the other two, hence GE rather than EQ.
    EXPECT_GE(b.DiffCount, 3);
    // Peaks are matched by mass: the 0.5 mmu shift keeps measured and calculated M+1 within 1 mmu
    // of each other.
    EXPECT_NEAR(b.MeasX[1], b.CalcX[1], 0.001);
    EXPECT_EQ(frmIsoComp->Series1->Count(), b.DiffCount);
    EXPECT_EQ(frmIsoComp->Series2->Count(), b.MeasCount);
    EXPECT_EQ(frmIsoComp->Series3->Count(), b.CalcCount);

    AddRow(row);
    ASSERT_EQ(frmAccuReport->EntryCount, 1);
    const TRepEntry& e = frmAccuReport->Entries[0];
    // The entry carries the block's values as they were when the row was added.
    EXPECT_EQ(e.PatternBlock.MeasCount, b.MeasCount);
    EXPECT_EQ(e.PatternBlock.DiffCount, b.DiffCount);
    EXPECT_EQ(e.PatternBlock.CalcX[2], b.CalcX[2]);
    MS::TFormula* hit = r->ResultModel->Row(row).Formula.get();
    // The fit column is the hit's fit score written with no decimals.
    EXPECT_EQ(e.IsoDistFit, QString::fromStdString(rtl::FloatToStrFixed(hit->FFitScore, 15, 0)));
    EXPECT_NE(e.IsoDistFit, "---");
    // Sets the limit to 950 again, since SetUp does not touch it.
    w->edLimit->setText("950");
}

TEST_F(ReportHandOver, ClearReportMassListEmptiesTheReport)
{
    Calculate("180.0634");
    AddRow(0);
    AddRow(1);
    ASSERT_EQ(frmAccuReport->EntryCount, 2);
    // The clear command empties both the stored entries and the ion list widget.
    r->ClearReportMassList1->trigger();
    EXPECT_EQ(frmAccuReport->EntryCount, 0);
    EXPECT_EQ(frmAccuReport->LBIonList->count(), 0);
}

// The view stands beside the results window, level with the selected row,
// and covers none of the list's rows: right of the window where the screen
// has room, else left of it, narrowed to the room there is, never below the
// width its title needs.
TEST_F(ReportHandOver, TheViewCoversNoRowOfTheList)
{
    // The window widens for the columns of a search and stays so: one of
    // more elements before this one leaves no room beside it.
    r->resize(785, 562);
    // A search with few elements; the resize above sets the window's width for the placement
    // checks.
    Calculate("180.0634");
    ASSERT_GE(r->ResultModel->RowCount(), 5);
    const QRect screen = r->screen()->availableGeometry();
    // The placement expectations below assume an available screen of 1366 x 768, and the assert
    // stops the test on any other screen.
    ASSERT_EQ(screen, QRect(0, 0, 1366, 768));
    struct TCase {
        int windowLeft; // of the results window's frame
        bool right;     // the side the view takes
    };
    // The window as it opens (centred), at the screen's left and right
    // edges.
    const int width = r->frameGeometry().width();
    // A centred window and one at the left edge leave room on the right; a window at the right
    // edge forces the view to its left.
    const TCase cases[] = {{(1366 - width) / 2, true}, {0, true}, {1366 - width, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.windowLeft);
        r->move(c.windowLeft, 100);
        // Lets the move take effect before a selection places the view.
        QApplication::processEvents();
        // The top row and the fifth, so the view's top has to follow the row.
        for (int row : {0, 4}) {
            SCOPED_TRACE(row);
            r->lvResListView->selectRow(row);
            ASSERT_FALSE(frmIsoComp->isHidden());
            const QRect view = frmIsoComp->frameGeometry();
            EXPECT_TRUE(screen.contains(view));
            // Never narrower than its readable minimum, even when squeezed in on the left.
            EXPECT_GE(view.width(), frmIsoComp->MinimumReadableWidth());
            EXPECT_GE(frmIsoComp->lblCaption->width(), frmIsoComp->lblCaption->sizeHint().width())
                << "the whole title shows";
            EXPECT_GE(view.height(), 152);
            const QRect window = r->frameGeometry();
            // Strict comparisons, so the view may not share even one border column with the
            // window.
            EXPECT_EQ(view.left() > window.right(), c.right);
            EXPECT_EQ(view.right() < window.left(), !c.right);
            // Level with the row, and clear of every row of the list.
            const QRect selected = r->lvResListView->visualRect(r->ResultModel->index(row, 0));
            EXPECT_EQ(view.top(), r->lvResListView->viewport()->mapToGlobal(selected.topLeft()).y());
            for (int k = 0; k < r->ResultModel->RowCount(); ++k) {
                QRect line = r->lvResListView->visualRect(r->ResultModel->index(k, 0));
                // Each row's rectangle is widened to the whole viewport, so a view that overlaps
                // any column of a row counts as covering it.
                line.setLeft(0);
                line.setRight(r->lvResListView->viewport()->width() - 1);
                const QRect global(r->lvResListView->viewport()->mapToGlobal(line.topLeft()), line.size());
                EXPECT_FALSE(view.intersects(global)) << "row " << k;
            }
        }
    }
}
