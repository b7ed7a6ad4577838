// The measured isotope series from the measured isotope list: the builder
// alone, then the search window's IsotopeList menu and Calculate.

#include "qt_test_support.h"

#include "app/window_set.h"
#include "composition_search/calc_sf.h"
#include "composition_search/elemental_results.h"
#include "composition_search/measured_series.h"
#include "composition_search/result_list_model.h"
#include "composition_search/search_controls.h"
#include "engine/formula.h"
#include "isotope_tools/isotope_list.h"
#include "isotope_tools/measured_table.h"
#include "platform/file_dialog.h"
#include "rtl/convert.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using Rows = std::vector<TMeasuredRow>;

std::vector<double> Masses(const TMeasuredSeries& s)
{
    std::vector<double> out;
    for (const TMassPeak& p : s.Peaks)
        out.push_back(static_cast<double>(p.Mz));
    return out;
}

} // namespace

TEST(MeasuredSeries, PeakSpacingAndTheMergeWindow)
{
    EXPECT_EQ(IsotopePeakSpacing(0), 1.0);
    EXPECT_EQ(IsotopePeakSpacing(1), 1.0);
    EXPECT_EQ(IsotopePeakSpacing(-2), 0.5);
    EXPECT_EQ(IsotopePeakSpacing(3), 1.0 / 3);
    const struct {
        int charge;
        double apart;
        size_t peaks;
    } cases[] = {{1, 0.1, 1}, {1, 0.2, 2}, {0, 0.14, 1}, {2, 0.07, 1}, {2, 0.08, 2}, {-2, 0.07, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "z=" << c.charge << " apart=" << c.apart);
        const TMeasuredSeries s = BuildMeasuredSeries({{500, 300}, {500 + c.apart, 100}},
                                                      IsotopePeakSpacing(c.charge), false);
        ASSERT_EQ(s.Peaks.size(), c.peaks);
        if (c.peaks == 1) {
            // Intensity-weighted mean and summed intensity.
            EXPECT_NEAR(static_cast<double>(s.Peaks[0].Mz), (500 * 300 + (500 + c.apart) * 100) / 400.0, 1e-12);
            EXPECT_EQ(s.Peaks[0].Intensity, 400);
        }
    }
    // Strict bounds on both sides.
    EXPECT_FALSE(SameIsotopePeak(100, 100.25, 1.0 / 0.6));
    EXPECT_TRUE(SameIsotopePeak(100, 99.9, 1));
    EXPECT_FALSE(SameIsotopePeak(100, 99.85, 1));
}

TEST(MeasuredSeries, SortedWithRelativeValuesAndTheMeasuredMass)
{
    const Rows descending = {{302.1, 50}, {301.1, 200}, {300.1, 1000}, {303.1, 1000}};
    const TMeasuredSeries s = BuildMeasuredSeries(descending, 1, false);
    EXPECT_EQ(Masses(s), (std::vector<double>{300.1, 301.1, 302.1, 303.1}));
    EXPECT_DOUBLE_EQ(s.Peaks[0].RelIntensity, 1.0);
    EXPECT_DOUBLE_EQ(s.Peaks[1].RelIntensity, 0.2);
    EXPECT_DOUBLE_EQ(s.Peaks[2].RelIntensity, 0.05);
    // Equal largest intensities: the earlier row is the reference.
    EXPECT_DOUBLE_EQ(static_cast<double>(s.IntensityReferenceMz), 300.1);
    for (const TMassPeak& p : s.Peaks) {
        EXPECT_EQ(p.Area, 1.0);
        EXPECT_EQ(p.RelArea, 1.0);
        EXPECT_EQ(p.SignalToNoise, 1.0);
        EXPECT_EQ(p.Width, 1.0);
        EXPECT_EQ(p.No, 0);
    }
    EXPECT_DOUBLE_EQ(static_cast<double>(s.MeasuredMz), 300.1); // the lowest m/z
    const TMeasuredSeries most = BuildMeasuredSeries({{302.1, 50}, {301.1, 2000}, {300.1, 1000}}, 1, true);
    EXPECT_DOUBLE_EQ(static_cast<double>(most.MeasuredMz), 301.1);
}

TEST(MeasuredSeries, IntensitiesThatCancelAndNoPositiveIntensity)
{
    // A merge whose intensities sum to 0 takes the plain mean of the masses.
    const TMeasuredSeries cancel = BuildMeasuredSeries({{200.0, 5}, {200.1, -5}, {201.0, 0}}, 1, true);
    ASSERT_EQ(cancel.Peaks.size(), 2u);
    EXPECT_NEAR(static_cast<double>(cancel.Peaks[0].Mz), 200.05, 1e-12);
    EXPECT_EQ(cancel.Peaks[0].Intensity, 0);
    EXPECT_FALSE(cancel.HasIntensityReference);
    // No reference: the relative intensities stay 0 and the measured mass is
    // the lowest m/z even with "Most Abundant".
    EXPECT_EQ(cancel.Peaks[0].RelIntensity, 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(cancel.MeasuredMz), 200.05);
    EXPECT_TRUE(BuildMeasuredSeries({}, 1, false).Peaks.empty());
}

namespace {

class IsotopeListMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        rtl::SetDecimalSeparator('.');
        w = frmCalcSF;
        r = frmElementalResults;
        list = frmIsotopeList;
        ASSERT_TRUE(w && r && list);
        w->show();
        w->mnSetDefaultsClick();
        w->Clear1Click();
        w->edMass->setText(QString());
        w->lblIsotopeSelection->setText("--");
        TakeMessages();
    }
    void TearDown() override
    {
        w->Connected = false;
        w->Clear1Click();
        r->close();
        w->close();
    }
    // Runs `user` while the list dialog is up, then leaves it with Close.
    static void WhileListShows(std::function<void()> user)
    {
        QTimer::singleShot(0, [user] {
            user();
            QTest::mouseClick(frmIsotopeList->btnClose, Qt::LeftButton);
        });
    }

    TfrmCalcSF* w = nullptr;
    TfrmElementalResults* r = nullptr;
    TfrmIsotopeList* list = nullptr;
};

// Caffeine, C8H10N4O2: measured peaks of its molecule.
const char* const CaffeinePaste = "Cmpd 1, +MS, 0.3 min\r\nm/z\tI\tS/N\r\n194.0806\t1000000\t900\r\n"
                                  "195.0836\t106000\t95\r\n196.0859\t13500\t12\r\n";

} // namespace

TEST_F(IsotopeListMenu, ClosedOrEmptyListLeavesCaptionAndMass)
{
    ASSERT_TRUE(w->IsotopeList->menuAction()->isEnabled());
    w->edMass->setText("123");
    r->MeasuredResolution = 5000;
    w->BuildSeriesFromIsotopeList();
    ASSERT_NE(w->IsotopeSeries, nullptr);
    EXPECT_TRUE(w->IsotopeSeries->empty());
    EXPECT_EQ(w->lblIsotopeSelection->text(), "--");
    EXPECT_EQ(w->edMass->text(), "123");
    EXPECT_EQ(r->MeasuredResolution, 0);
}

TEST_F(IsotopeListMenu, NewPastedListBecomesTheSeries)
{
    list->FDMemTable1->ReplaceRows({{1, 1}});
    WhileListShows([] {
        // New starts from an empty list.
        EXPECT_EQ(frmIsotopeList->FDMemTable1->RecordCount(), 0);
        QApplication::clipboard()->setText(CaffeinePaste);
        QTest::mouseClick(frmIsotopeList->btnFromDA, Qt::LeftButton);
    });
    r->MeasuredResolution = 5000;
    w->New1Click();
    EXPECT_FALSE(w->BrukerDA1->menuAction()->isEnabled());
    ASSERT_EQ(w->IsotopeSeries->size(), 3u);
    EXPECT_EQ(w->lblIsotopeSelection->text(), "Series of 3 isotopes was selected.");
    EXPECT_GE(w->lblIsotopeSelection->width(), w->lblIsotopeSelection->sizeHint().width());
    EXPECT_EQ(r->IsotopeSeries, w->IsotopeSeries.get());
    EXPECT_EQ(r->MeasuredResolution, 0);
    EXPECT_EQ(w->edMass->text(), "194.0806");
    EXPECT_DOUBLE_EQ((*w->IsotopeSeries)[1].RelIntensity, 0.106);

    // Edit keeps the rows; a close-box exit builds nothing.
    QTimer::singleShot(0, [] {
        EXPECT_EQ(frmIsotopeList->FDMemTable1->RecordCount(), 3);
        frmIsotopeList->FDMemTable1->Append({197.0, 1e7});
        frmIsotopeList->close();
    });
    w->Edit1Click();
    EXPECT_EQ(w->IsotopeSeries->size(), 3u);
    // "Most Abundant" rebuilds with the new rule at once.
    QTest::mouseClick(w->cbMostAbundAlgo, Qt::LeftButton);
    EXPECT_EQ(w->IsotopeSeries->size(), 4u);
    EXPECT_EQ(w->edMass->text(), "197");
}

TEST_F(IsotopeListMenu, ClearDropsTheListAndTheComparison)
{
    list->FDMemTable1->ReplaceRows({{100, 1}, {101, 0.1}});
    w->BuildSeriesFromIsotopeList();
    w->BrukerDA1->menuAction()->setEnabled(false);
    w->cbIsoDistComp->setChecked(true);
    w->Clear1Click();
    EXPECT_FALSE(list->FDMemTable1->Active());
    EXPECT_TRUE(w->IsotopeSeries->empty());
    EXPECT_EQ(r->IsotopeSeries, w->IsotopeSeries.get());
    EXPECT_EQ(w->lblIsotopeSelection->text(), "");
    EXPECT_TRUE(w->BrukerDA1->menuAction()->isEnabled());
    EXPECT_FALSE(w->cbIsoDistComp->isChecked());
    EXPECT_FALSE(w->edLimit->isEnabled());
    // Unticked, Clear leaves the limit alone.
    w->edLimit->setEnabled(true);
    w->Clear1Click();
    EXPECT_TRUE(w->edLimit->isEnabled());
}

TEST_F(IsotopeListMenu, CalculateRebuildsUnlessTheLinkIsConnected)
{
    list->FDMemTable1->ReplaceRows({{194.0806, 100}});
    w->BuildSeriesFromIsotopeList();
    list->FDMemTable1->Append({195.0836, 10.6});
    w->Connected = true;
    QTest::mouseClick(w->btnCalc, Qt::LeftButton);
    EXPECT_EQ(w->IsotopeSeries->size(), 1u);
    w->Connected = false;
    QTest::mouseClick(w->btnCalc, Qt::LeftButton);
    EXPECT_EQ(w->IsotopeSeries->size(), 2u);
    // With the list closed Calculate leaves an empty series.
    list->FDMemTable1->Close();
    QTest::mouseClick(w->btnCalc, Qt::LeftButton);
    EXPECT_TRUE(w->IsotopeSeries->empty());
}

TEST_F(IsotopeListMenu, PasteOkCalculateScoresEveryHitLikeTheEngine)
{
    WhileListShows([] {
        QApplication::clipboard()->setText(CaffeinePaste);
        QTest::mouseClick(frmIsotopeList->btnFromDA, Qt::LeftButton);
    });
    w->New1Click();
    QTest::mouseClick(w->cbIsoDistComp, Qt::LeftButton);
    ASSERT_TRUE(w->cbIsoDistComp->isChecked());
    w->edLimit->SetValue(0); // every hit listed with its scores
    ASSERT_TRUE(w->btnCalc->isEnabled());
    QTest::mouseClick(w->btnCalc, Qt::LeftButton);

    TResultListModel* m = r->ResultModel;
    const auto& cols = m->Columns();
    const int idev = static_cast<int>(std::find(cols.begin(), cols.end(), "IDev") - cols.begin());
    const int mdev = static_cast<int>(std::find(cols.begin(), cols.end(), "MDev") - cols.begin());
    ASSERT_LT(mdev, static_cast<int>(cols.size()));
    ASSERT_GT(m->RowCount(), 1);

    // The measured series as the engine sees it, built here by hand.
    const double mz[] = {194.0806, 195.0836, 196.0859}, in[] = {1000000, 106000, 13500};
    std::vector<TMassPeak> measured;
    for (int i = 0; i < 3; ++i) {
        TMassPeak p;
        p.Mz = mz[i];
        p.Intensity = in[i];
        p.Area = p.SignalToNoise = p.Width = p.RelArea = 1.0;
        p.RelIntensity = in[i] / in[0];
        measured.push_back(p);
    }
    bool caffeine = false;
    for (int row = 0; row < m->RowCount(); ++row) {
        const QString formula = m->Text(row, 0);
        SCOPED_TRACE(formula.toStdString());
        MS::TFormula f;
        ASSERT_TRUE(f.Parse(formula.toStdString()));
        const TIsoPeakList* p = f.ClusteredPattern(5, true, 0.8L, 0, true);
        ASSERT_TRUE(f.ComparePattern(&measured, p, true));
        EXPECT_EQ(m->Text(row, idev), QString::fromStdString(rtl::FloatToStrFixed(f.FFitScore, 15, 0)));
        EXPECT_EQ(m->Text(row, mdev), QString::fromStdString(rtl::FloatToStrFixed(f.FSpacingError, 15, 2)));
        caffeine = caffeine || formula == "C8 H10 N4 O2";
    }
    EXPECT_TRUE(caffeine);
    // Caffeine fits best: the list is sorted by the fit score.
    EXPECT_EQ(m->Text(0, 0), "C8 H10 N4 O2");

    // The exported file carries the same scores, row for row.
    QTemporaryDir dir;
    const QString file = dir.filePath("scored.csv");
    SetFileDialogHook([&](const TFileDialogRequest&) { return file; });
    r->ExporttoCsvClick();
    SetFileDialogHook(nullptr);
    QFile csv(file);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    const int header = static_cast<int>(
        std::find_if(lines.begin(), lines.end(), [](const QByteArray& l) { return l.startsWith("No.;Formula;"); }) -
        lines.begin());
    ASSERT_LT(header, lines.size());
    const QList<QByteArray> captions = lines[header].trimmed().split(';');
    const int fitAt = static_cast<int>(captions.indexOf("IDev"));
    const int spacingAt = static_cast<int>(captions.indexOf("MDev"));
    ASSERT_GE(fitAt, 0);
    ASSERT_GE(spacingAt, 0);
    int exported = 0;
    for (int i = header + 1; i < lines.size() && !lines[i].trimmed().isEmpty(); ++i, ++exported) {
        const QList<QByteArray> cells = lines[i].trimmed().split(';');
        ASSERT_GT(cells.size(), std::max(fitAt, spacingAt));
        SCOPED_TRACE(cells[1].toStdString());
        MS::TFormula f;
        ASSERT_TRUE(f.Parse(cells[1].toStdString()));
        ASSERT_TRUE(f.ComparePattern(&measured, f.ClusteredPattern(5, true, 0.8L, 0, true), true));
        EXPECT_NEAR(cells[fitAt].toDouble(), static_cast<double>(f.FFitScore), 0.5);
        EXPECT_NEAR(cells[spacingAt].toDouble(), static_cast<double>(f.FSpacingError), 0.005);
    }
    EXPECT_EQ(exported, m->RowCount());
}
