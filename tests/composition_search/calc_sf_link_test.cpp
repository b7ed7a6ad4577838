// The search window's link to analysis data, driven offscreen with mzML and
// peak-list files the test writes: connecting, opening, listing spectra,
// reading a mass list and the series a pick builds.

#include "components/number_edit.h"
#include "mzml_fixture.h"
#include "qt_test_support.h"
#include "search_steps.h"

#include "composition_search/accu_report.h"
#include "composition_search/calc_sf.h"
#include "composition_search/elemental_results.h"
#include "engine/picked_series.h"
#include "isotope_tools/isotope_list.h"
#include "platform/control_colour.h"
#include "platform/file_dialog.h"
#include "platform/mass_list_model.h"
#include "platform/window_set.h"
#include "rtl/convert.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Builds a mass list for the tests from m/z values, numbering peaks from 1 and fixing each area at
// 10; a peak with no given intensity gets 100, so MassList({1, 2}, {7}) yields intensities 7 and
// 100.
std::vector<TMassPeak> MassList(const std::vector<double>& mz, const std::vector<double>& intensity = {})
{
    std::vector<TMassPeak> list;
    for (std::size_t i = 0; i < mz.size(); ++i) {
        TMassPeak p;
        p.No = static_cast<int>(i + 1);
        p.Mz = mz[i];
        p.Intensity = i < intensity.size() ? intensity[i] : 100;
        p.Area = 10;
        list.push_back(p);
    }
    return list;
}

// Reduces peaks to plain m/z doubles so whole series can be compared exactly with EXPECT_EQ and
// printed on failure.
std::vector<double> MzOf(const std::vector<TMassPeak>& peaks)
{
    std::vector<double> out;
    for (const TMassPeak& p : peaks)
        out.push_back(static_cast<double>(p.Mz));
    return out;
}

// Each case gives a list, the picked index, the spacing and the window in per mil of that spacing:
// 10 per mil of 1.0 is 0.01, so 100.98 misses 101 by 0.02 and is left out, while 50 per mil (0.05)
// takes it.
TEST(PickedSeries, WindowAndCap)
{
    // Thirty peaks from 300 to 329, one apart: every step fits the window, so only a limit on the
    // series length can stop it at 21.
    std::vector<double> thirty;
    for (int k = 0; k < 30; ++k)
        thirty.push_back(300 + k);
    struct Case {
        const char* name;
        std::vector<double> list;
        std::size_t picked;
        double spacing;
        int isoDelta;
        std::vector<double> series;
    } cases[] = {
        {"half steps are passed over", {50.0, 50.5, 51.0, 52.0}, 0, 1.0, 10, {50.0, 51.0, 52.0}},
        {"a gap stops the growth", {50.0, 50.5, 52.0}, 0, 1.0, 10, {50.0}},
        {"0.98 is outside 10 per mil", {100, 100.98, 101.98}, 0, 1.0, 10, {100}},
        {"1.0 is inside", {100, 101.0}, 0, 1.0, 10, {100, 101.0}},
        {"0.98 is inside 50 per mil", {100, 100.98, 101.98}, 0, 1.0, 50, {100, 100.98, 101.98}},
        {"the window is strict", {100, 100.5, 101.5}, 0, 1.0, 500, {100}},
        {"charge 2 halves the spacing", {100, 100.5, 101.0, 101.2}, 0, 0.5, 10, {100, 100.5, 101.0}},
        {"peaks below the pick are never taken", {99, 100, 101, 102}, 1, 1.0, 10, {100, 101, 102}},
        {"the first of 30 gives 21 peaks", thirty, 0, 1.0, 10,
         std::vector<double>(thirty.begin(), thirty.begin() + 21)},
    };
    for (const Case& c : cases) {
        // Names the failing case in the output, since the loop shares one line number.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MzOf(PickIsotopeSeries(MassList(c.list), c.picked, c.spacing, c.isoDelta)), c.series);
    }
}

// Intensities 40, 80, 80, 20 are expected over 80, giving 0.5, 1, 1 and 0.25; areas 10, 10, 30, 10
// are expected over 30, so the first peak's relative area is 10/30.
TEST(PickedSeries, RelativeValuesAgainstTheEarlierOfEqualMaxima)
{
    std::vector<TMassPeak> list = MassList({500, 501, 502, 503}, {40, 80, 80, 20});
    // Gives the areas a maximum apart from the intensity maxima, so the two scales are checked
    // separately.
    list[2].Area = 30;
    // All four peaks lie 1.0 apart from index 0, so the whole list becomes the series.
    const std::vector<TMassPeak> series = PickIsotopeSeries(list, 0, 1.0, 10);
    ASSERT_EQ(series.size(), 4u);
    EXPECT_DOUBLE_EQ(series[0].RelIntensity, 0.5);
    EXPECT_DOUBLE_EQ(series[1].RelIntensity, 1);
    EXPECT_DOUBLE_EQ(series[2].RelIntensity, 1);
    EXPECT_DOUBLE_EQ(series[3].RelIntensity, 0.25);
    EXPECT_DOUBLE_EQ(series[2].RelArea, 1);
    EXPECT_DOUBLE_EQ(series[0].RelArea, 1.0 / 3);
    // The mass list itself keeps its values.
    EXPECT_EQ(list[0].RelIntensity, 0);
}

// Drives the shared global windows frmCalcSF and frmElementalResults, so each test starts from a
// reset state: disconnected, charge 1, window 10 per mil, most-abundant search off.
class CalcSFLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected texts such as "500.250000" and the written files use '.', so the separator
        // is fixed before anything is formatted or parsed.
        rtl::SetDecimalSeparator('.');
        w = frmCalcSF;
        r = frmElementalResults;
        ASSERT_NE(w, nullptr);
        w->show();
        // Connect1 toggles the link, so it is triggered only when connected, to end up
        // disconnected.
        if (w->Connected)
            Toggle();
        w->edCharge->setValue(1);
        w->edIsoDistFactor->setValue(10);
        w->cbMostAbundAlgo->setChecked(false);
        TakeMessages();
    }
    void TearDown() override
    {
        if (w->Connected)
            Toggle();
        // Clears any hook a test installed so the next test starts without it.
        SetFileDialogHook({});
        w->close();
    }
    void Toggle() { w->Connect1->trigger(); }
    QString Write(const QString& name, const QByteArray& bytes)
    {
        // EXPECT rather than ASSERT, so a failed write still returns the path and the test goes on
        // to open it.
        const QString path = dir.filePath(name);
        EXPECT_TRUE(WriteFixtureFile(path, bytes));
        return path;
    }
    // Calls the dialog's after-handler directly as if the user accepted this path; a false second
    // argument stands for a cancelled dialog.
    void OpenAnalysis(const QString& path) { w->diredFileAfterDialog(path, true); }
    // The spectrum list entered, spectrum `n` (1-based) chosen.
    void ChooseSpectrum(int n)
    {
        // Fills the spectrum list first; setCurrentIndex alone does not emit activated in Qt, so
        // the signal is sent by hand.
        w->cbSpectraOnEnter();
        w->cbSpectra->setCurrentIndex(n - 1);
        emit w->cbSpectra->activated(n - 1);
    }
    void Pick(int i)
    {
        w->cbMassBox->setCurrentIndex(i);
        // Same as for spectra: the pick runs on the activated signal, not on the index change.
        emit w->cbMassBox->activated(i);
    }
    // The second spectrum, "scan=7", carries three extra arrays whose second values 40, 15 and
    // 0.025 come back as signal-to-noise, area and width in SpectraMassListAndPick.
    QByteArray TwoSpectra()
    {
        TFixtureSpectrum s = FixtureSpectrum("scan=7", {500.25, 501.2534, 502.256, 503.9}, {1000, 300, 60, 5});
        s.Arrays.push_back(FixtureArray("MS:1000517", {120, 40, 9, 2}));
        s.Arrays.push_back(FixtureArray("MS:1000786", {0.025, 0.025, 0.025, 0.03}, 64, true, "FWHM"));
        s.Arrays.push_back(FixtureArray("MS:1000786", {50, 15, 3, 0.3}, 64, true, "peak area"));
        return MakeMzML({FixtureSpectrum("scan=1", {100, 101}, {1, 2}), s});
    }

    // Not owned: both point at the global windows.
    TfrmCalcSF* w = nullptr;
    TfrmElementalResults* r = nullptr;
    // Removed with the fixture, taking every file the test wrote.
    QTemporaryDir dir;
};

TEST_F(CalcSFLink, ConnectShowsTheLinkControlsAndTicksOnlyWhenDone)
{
    EXPECT_FALSE(w->Connect1->isChecked());
    EXPECT_TRUE(w->cbSpectra->isHidden());
    EXPECT_TRUE(w->IsotopeList->menuAction()->isEnabled());
    Toggle();
    EXPECT_TRUE(w->Connected);
    EXPECT_TRUE(w->Connect1->isChecked());
    // The four controls that only belong to the link.
    for (QWidget* c : {static_cast<QWidget*>(w->cbMassBox), static_cast<QWidget*>(w->diredFile),
                       static_cast<QWidget*>(w->cbSpectra), static_cast<QWidget*>(w->edIsoDistFactor)})
        EXPECT_FALSE(c->isHidden());
    EXPECT_FALSE(w->IsotopeList->menuAction()->isEnabled());
    Toggle();
    EXPECT_FALSE(w->Connected);
    EXPECT_FALSE(w->Connect1->isChecked());
    EXPECT_TRUE(w->cbMassBox->isHidden());
    EXPECT_TRUE(w->IsotopeList->menuAction()->isEnabled());
}

TEST_F(CalcSFLink, IsotopeListMenuStaysOffWhileConnectedThroughSearches)
{
    // Searches need a defined starting state and element set before ClickCalculate.
    ResetSearchWindows(w, r);
    SelectIsotopes(w, {{k12C, 0, 40}, {k1H, 0, 80}, {k14N, 0, 5}, {k16O, 0, 10}});
    Toggle();
    // Opening two analyses in a row checks that the second open does not turn the menu back on.
    OpenAnalysis(Write("a.mzML", TwoSpectra()));
    OpenAnalysis(Write("b.mzML", TwoSpectra()));
    ChooseSpectrum(2);
    Pick(0);
    // A search disables the window while it runs and enables it again; the
    // menu's title must come back as off as its items.
    ClickCalculate(w, w->edMass->text());
    EXPECT_TRUE(w->isEnabled());
    EXPECT_FALSE(w->IsotopeList->menuAction()->isEnabled());
    EXPECT_FALSE(w->IsotopeList->isEnabled());
    EXPECT_FALSE(w->New1->isEnabled());
    Toggle();
    EXPECT_TRUE(w->IsotopeList->menuAction()->isEnabled());
    EXPECT_TRUE(w->IsotopeList->isEnabled());
    EXPECT_TRUE(w->New1->isEnabled());

    // The link's own menu, switched off while a measured list is in use,
    // stays off through a search as well.
    QTimer::singleShot(0, [] { frmIsotopeList->close(); });
    w->New1Click();
    ASSERT_FALSE(w->BrukerDA1->menuAction()->isEnabled());
    ClickCalculate(w, "300.1");
    EXPECT_FALSE(w->BrukerDA1->menuAction()->isEnabled());
    w->Clear1Click();
    EXPECT_TRUE(w->BrukerDA1->menuAction()->isEnabled());
}

TEST_F(CalcSFLink, SpectraMassListAndPick)
{
    Toggle();
    // A name with a space is kept as given and handed to the results window as well.
    const QString path = Write("run 3.mzML", TwoSpectra());
    OpenAnalysis(path);
    EXPECT_EQ(w->AnalysisName, path);
    EXPECT_EQ(r->AnalysisName, path);
    w->cbSpectraOnEnter();
    ASSERT_EQ(w->cbSpectra->count(), 2);
    EXPECT_EQ(w->cbSpectra->itemText(1), "scan=7");
    ChooseSpectrum(2);
    // Lime marks the mass box as holding a spectrum's peaks; after another analysis opens it is
    // expected back at clAppWorkSpace.
    EXPECT_EQ(ControlColour(w->cbMassBox), clLimeColour);
    ASSERT_EQ(w->cbMassBox->count(), 4);
    // Each peak's intensity stands beside its m/z; a pick takes the m/z.
    EXPECT_EQ(w->cbMassBox->itemText(1), "501.253400   I 300");
    EXPECT_EQ(w->cbMassBox->itemText(3), "503.900000   I 5.00");
    ASSERT_EQ(w->MassList.size(), 4u);
    const TMassPeak& second = w->MassList[1];
    EXPECT_EQ(second.No, 2);
    EXPECT_DOUBLE_EQ(static_cast<double>(second.Intensity), 300);
    EXPECT_DOUBLE_EQ(second.SignalToNoise, 40);
    EXPECT_DOUBLE_EQ(second.Area, 15);
    EXPECT_DOUBLE_EQ(second.Width, 0.025);
    // Relative values are set only on the picked series, not on the mass list.
    EXPECT_EQ(second.RelIntensity, 0);

    Pick(0);
    EXPECT_EQ(w->edMass->text(), "500.250000");
    ASSERT_NE(w->IsotopeSeries, nullptr);
    // 503.9 lies outside the window after 502.256.
    EXPECT_EQ(MzOf(*w->IsotopeSeries), (std::vector<double>{500.25, 501.2534, 502.256}));
    EXPECT_EQ(w->lblIsotopeSelection->text(), "Series of 3 isotopes was selected.");
    EXPECT_EQ(r->IsotopeSeries, w->IsotopeSeries.get());
    // Resolution is the picked m/z over its width: 500.25 / 0.025 = 20010.
    EXPECT_DOUBLE_EQ(r->MeasuredResolution, 500.25 / 0.025);
    // 300 over the series' strongest intensity 1000 gives 0.3.
    EXPECT_DOUBLE_EQ((*w->IsotopeSeries)[1].RelIntensity, 0.3);
}

TEST_F(CalcSFLink, PickIsByPositionAndFollowsChargeAndIsoDelta)
{
    Toggle();
    // Two peaks whose six-decimal texts are the same: the second is picked.
    OpenAnalysis(Write("list.txt", "m/z\tI\n400.0000001\t5\n400.0000004\t9\n400.5\t4\n401.0\t2\n"));
    ChooseSpectrum(1);
    ASSERT_EQ(w->cbMassBoxModel->MzText(0), w->cbMassBoxModel->MzText(1));
    // Charge 2 halves the spacing to 0.5, so 400.5 and 401.0 follow the second peak, whose No of 2
    // proves it was the one taken.
    w->edCharge->setValue(2);
    Pick(1);
    ASSERT_EQ(w->IsotopeSeries->size(), 3u);
    EXPECT_EQ((*w->IsotopeSeries)[0].No, 2);
    EXPECT_DOUBLE_EQ(static_cast<double>((*w->IsotopeSeries)[2].Mz), 401.0);
    // Back at charge 1 the spacing is 1.0: 400.5 is passed over and 401.0 is taken.
    w->edCharge->setValue(1);
    Pick(1);
    EXPECT_EQ(MzOf(*w->IsotopeSeries), (std::vector<double>{400.0000004, 401.0}));
    // IsoDelta follows the field's value directly.
    w->edIsoDistFactor->setValue(99);
    EXPECT_EQ(w->IsoDelta, 99);
}

TEST_F(CalcSFLink, PickTakesItsWindowFromTheIsoDeltaField)
{
    Toggle();
    // The isotopes lie 0.985, 1.03 and 0.985 apart: the first step is
    // inside 20 per mil of the spacing, the second only inside 35, none
    // inside 10.
    OpenAnalysis(Write("delta.txt", "m/z\tI\n600.0\t50\n600.985\t40\n602.015\t20\n603.0\t5\n"));
    ChooseSpectrum(1);
    const struct {
        int field;
        std::vector<double> series;
    } cases[] = {
        {10, {600.0}},
        {20, {600.0, 600.985}},
        {35, {600.0, 600.985, 602.015, 603.0}},
        {10, {600.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // As the user sets it: typed into the field.
        w->edIsoDistFactor->selectAll();
        // Typing goes through the same input path as a user; the final 10 checks the window
        // narrows again after being widened.
        QTest::keyClicks(w->edIsoDistFactor, QString::number(c.field));
        Pick(0);
        EXPECT_EQ(MzOf(*w->IsotopeSeries), c.series);
    }
}

TEST_F(CalcSFLink, BadFilesChangeNothing)
{
    Toggle();
    const QString good = Write("good.mzML", TwoSpectra());
    OpenAnalysis(good);
    ChooseSpectrum(2);
    Pick(0);
    const std::vector<double> series = MzOf(*w->IsotopeSeries);

    const QByteArray whole = TwoSpectra();
    // Two thirds of the document cuts it mid-stream, so the file opens but does not parse.
    const QString truncated = Write("cut.mzML", whole.left(whole.size() * 2 / 3));
    EXPECT_THROW(OpenAnalysis(truncated), EPeakLinkError);
    EXPECT_THROW(OpenAnalysis(dir.filePath("gone.mzML")), EPeakLinkError);
    EXPECT_THROW(OpenAnalysis(Write("words.txt", "no peaks in here\n")), EPeakLinkError);
    // After the three failed opens, name, file field, spectra, mass list and series are all
    // expected as the good file left them.
    EXPECT_EQ(w->AnalysisName, good);
    EXPECT_EQ(w->diredFile->text(), good);
    EXPECT_EQ(w->cbSpectra->count(), 2);
    EXPECT_EQ(w->cbMassBox->count(), 4);
    EXPECT_EQ(w->MassList.size(), 4u);
    EXPECT_EQ(MzOf(*w->IsotopeSeries), series);
    // The analysis still open reads on.
    w->cbSpectraOnEnter();
    EXPECT_EQ(w->cbSpectra->count(), 2);

    // A damaged spectrum of an analysis that opened.
    TFixtureSpectrum bad = FixtureSpectrum("bad", {1, 2}, {3, 4});
    // The second array is given another compression, so this spectrum fails only when chosen, as
    // checked below.
    bad.Arrays[1].OtherCompression = "MS-Numpress positive integer compression";
    OpenAnalysis(Write("mixed.mzML", MakeMzML({FixtureSpectrum("ok", {300, 301}, {5, 6}), bad})));
    ChooseSpectrum(1);
    ASSERT_EQ(w->cbMassBox->count(), 2);
    EXPECT_THROW(ChooseSpectrum(2), EPeakLinkError);
    // The failed spectrum leaves the first spectrum's two peaks and the lime colour in place.
    EXPECT_EQ(w->cbMassBox->count(), 2);
    EXPECT_EQ(w->MassList.size(), 2u);
    EXPECT_EQ(ControlColour(w->cbMassBox), clLimeColour);

    // A cancelled dialog forgets the name in this window only.
    w->diredFileAfterDialog(QString(), false);
    EXPECT_TRUE(w->AnalysisName.isEmpty());
    // The results window keeps the name of the analysis it last received.
    EXPECT_FALSE(r->AnalysisName.isEmpty());
}

TEST_F(CalcSFLink, OpeningAnotherAnalysisEmptiesTheSpectraAndTheReportButKeepsTheSeries)
{
    Toggle();
    OpenAnalysis(Write("a.mzML", TwoSpectra()));
    ChooseSpectrum(2);
    Pick(0);
    ASSERT_NE(frmAccuReport, nullptr);
    // A default entry makes the emptying of the report observable.
    frmAccuReport->AddEntry(TRepEntry());
    // A semicolon-separated peak list opens as an analysis too.
    OpenAnalysis(Write("b.txt", "m/z;I\n200;1\n201;1\n"));
    // The report's ions came from the analysis before.
    EXPECT_EQ(frmAccuReport->EntryCount, 0);
    EXPECT_EQ(w->cbSpectra->count(), 0);
    EXPECT_EQ(ControlColour(w->cbMassBox), clAppWorkSpace);
    EXPECT_EQ(w->lblIsotopeSelection->text(), "");
    // The series picked from the earlier analysis survives, though its label is cleared.
    EXPECT_EQ(w->IsotopeSeries->size(), 3u);
    w->cbSpectraOnEnter();
    ASSERT_EQ(w->cbSpectra->count(), 1);
    // A peak-list file is listed as one spectrum named after the file's base name.
    EXPECT_EQ(w->cbSpectra->itemText(0), "b");
}

TEST_F(CalcSFLink, MostAbundantAndConstraintsFileKeepAPickedSeriesWhileConnected)
{
    const QString constraints = dir.filePath("c.cts");
    // Saved before connecting, so loading it later shows that settings from an unconnected state
    // leave the picked series alone.
    ASSERT_TRUE(w->SaveConstraintsFile(constraints));
    Toggle();
    OpenAnalysis(Write("a.mzML", TwoSpectra()));
    ChooseSpectrum(2);
    Pick(0);
    ASSERT_EQ(w->IsotopeSeries->size(), 3u);
    // SetUp left the option unchecked, so the first click turns it on and the second off again.
    w->cbMostAbundAlgo->click();
    EXPECT_EQ(w->IsotopeSeries->size(), 3u);
    EXPECT_EQ(w->edMass->text(), "500.250000");
    EXPECT_EQ(w->lblIsotopeSelection->text(), "Series of 3 isotopes was selected.");
    w->cbMostAbundAlgo->click();
    EXPECT_EQ(w->IsotopeSeries->size(), 3u);
    ASSERT_TRUE(w->LoadConstraintsFile(constraints));
    EXPECT_EQ(w->IsotopeSeries->size(), 3u);
    EXPECT_EQ(r->IsotopeSeries, w->IsotopeSeries.get());
    // Still 500.25 / 0.025 = 20010, so loading did not replace what the results window was given.
    EXPECT_DOUBLE_EQ(r->MeasuredResolution, 500.25 / 0.025);
}

} // namespace
