// The measured isotope series from the measured isotope list: the builder
// alone, then the search window's IsotopeList menu and Calculate.

#include "components/number_edit.h"
#include "qt_test_support.h"

#include "composition_search/calc_sf.h"
#include "composition_search/elemental_results.h"
#include "composition_search/measured_series.h"
#include "composition_search/result_list_model.h"
#include "engine/formula.h"
#include "isotope_tools/isotope_list.h"
#include "isotope_tools/measured_table.h"
#include "platform/file_dialog.h"
#include "platform/window_set.h"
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
#include <limits>
#include <random>

namespace {

using Rows = std::vector<TMeasuredRow>;

// Collects each peak's m/z as a double in peak order, so a whole series can be compared with
// EXPECT_EQ against a list of literals.
std::vector<double> Masses(const TMeasuredSeries& s)
{
    std::vector<double> out;
    for (const TMassPeak& p : s.Peaks)
        out.push_back(static_cast<double>(p.Mz));
    return out;
}

} // namespace

// The charges and gaps below bracket the merge window. Two rows merge only when they lie strictly
// less than 0.15 of the peak spacing apart.
TEST(MeasuredSeries, PeakSpacingAndTheMergeWindow)
{
    // The spacing is one over the size of the charge, and a charge of 0 counts as 1.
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
    // The rows are given out of m/z order, and two of them tie on the largest intensity.
    const Rows descending = {{302.1, 50}, {301.1, 200}, {300.1, 1000}, {303.1, 1000}};
    const TMeasuredSeries s = BuildMeasuredSeries(descending, 1, false);
    // The output is sorted by m/z whatever the input order.
    EXPECT_EQ(Masses(s), (std::vector<double>{300.1, 301.1, 302.1, 303.1}));
    EXPECT_DOUBLE_EQ(s.Peaks[0].RelIntensity, 1.0);
    // Relative values are taken against the largest intensity: 200/1000 = 0.2 and 50/1000 = 0.05.
    EXPECT_DOUBLE_EQ(s.Peaks[1].RelIntensity, 0.2);
    EXPECT_DOUBLE_EQ(s.Peaks[2].RelIntensity, 0.05);
    // Equal largest intensities: the earlier row is the reference.
    EXPECT_DOUBLE_EQ(static_cast<double>(s.IntensityReferenceMz), 300.1);
    // A list row carries only mass and intensity, so the builder fills area, S/N and width with 1
    // and the number with 0.
    for (const TMassPeak& p : s.Peaks) {
        EXPECT_EQ(p.Area, 1.0);
        EXPECT_EQ(p.RelArea, 1.0);
        EXPECT_EQ(p.SignalToNoise, 1.0);
        EXPECT_EQ(p.Width, 1.0);
        EXPECT_EQ(p.No, 0);
    }
    EXPECT_DOUBLE_EQ(static_cast<double>(s.MeasuredMz), 300.1); // the lowest m/z
    // With "Most Abundant" the measured mass follows the peak of largest intensity (2000 at 301.1)
    // instead of the lowest m/z.
    const TMeasuredSeries most = BuildMeasuredSeries({{302.1, 50}, {301.1, 2000}, {300.1, 1000}}, 1, true);
    EXPECT_DOUBLE_EQ(static_cast<double>(most.MeasuredMz), 301.1);
}

TEST(MeasuredSeries, IntensitiesThatCancelAndNoPositiveIntensity)
{
    // A merge whose intensities sum to 0 takes the plain mean of the masses.
    const TMeasuredSeries cancel = BuildMeasuredSeries({{200.0, 5}, {200.1, -5}, {201.0, 0}}, 1, true);
    // 200.0 and 200.1 are 0.1 apart and merge, while 201.0 stays alone. That gives two peaks, and
    // neither has a positive intensity.
    ASSERT_EQ(cancel.Peaks.size(), 2u);
    EXPECT_NEAR(static_cast<double>(cancel.Peaks[0].Mz), 200.05, 1e-12);
    EXPECT_EQ(cancel.Peaks[0].Intensity, 0);
    EXPECT_FALSE(cancel.HasIntensityReference);
    // No reference: the relative intensities stay 0 and the measured mass is
    // the lowest m/z even with "Most Abundant".
    EXPECT_EQ(cancel.Peaks[0].RelIntensity, 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(cancel.MeasuredMz), 200.05);
    // An empty row list gives an empty series.
    EXPECT_TRUE(BuildMeasuredSeries({}, 1, false).Peaks.empty());
}

namespace {

// The series built the plain way: every row looks through every peak made
// so far, in the order they were made, for the first one whose window holds
// it.
TMeasuredSeries ReferenceSeries(const Rows& rows, double spacing, bool mostAbundant)
{
    TMeasuredSeries s;
    std::vector<TMassPeak>& peaks = s.Peaks;
    // -1 marks "no reference yet". Because the maximum starts at 0, only a peak whose intensity
    // rises above 0 can become the intensity reference.
    int intensityRef = -1, areaRef = -1;
    Extended maxIntensity = 0;
    double maxArea = 0;
    for (const TMeasuredRow& row : rows) {
        TMassPeak p;
        p.Mz = row.Mass;
        p.Intensity = row.Intensity;
        p.Area = p.SignalToNoise = p.Width = 1.0;
        // A linear scan over the peaks in the order they were made, stopping at the first whose
        // window holds the row. This is the rule the fast builder must match.
        int at = -1;
        for (std::size_t i = 0; i < peaks.size() && at < 0; ++i)
            if (SameIsotopePeak(peaks[i].Mz, p.Mz, spacing))
                at = static_cast<int>(i);
        if (at >= 0) {
            TMassPeak& e = peaks[static_cast<std::size_t>(at)];
            const Extended sum = e.Intensity + p.Intensity;
            // Intensity-weighted mean of the two masses. When the intensities sum to zero the
            // weights would divide by zero, so the plain mean is used.
            e.Mz = sum != 0 ? (e.Mz * e.Intensity + p.Mz * p.Intensity) / sum : (e.Mz + p.Mz) / 2;
            e.Intensity = sum;
        } else {
            peaks.push_back(p);
            at = static_cast<int>(peaks.size()) - 1;
        }
        // The reference is checked against the peak just touched, after the merge. With a strict
        // ">" a tie keeps the peak that reached the maximum first.
        const TMassPeak& e = peaks[static_cast<std::size_t>(at)];
        if (e.Intensity > maxIntensity)
            maxIntensity = e.Intensity, intensityRef = at;
        // Every area is 1, so the first row's peak becomes the area reference and no later peak
        // can exceed it.
        if (e.Area > maxArea)
            maxArea = e.Area, areaRef = at;
    }
    if (peaks.empty())
        return s;
    // A later merge can lower the reference peak's intensity. If it no longer ends above 0
    // (including not-a-number), the series has no intensity reference.
    if (intensityRef >= 0 && !(peaks[static_cast<std::size_t>(intensityRef)].Intensity > 0))
        intensityRef = -1;
    // The reference peaks are copied before sorting, because the stored indices refer to the order
    // the peaks were made in.
    const TMassPeak intensityPeak = intensityRef >= 0 ? peaks[static_cast<std::size_t>(intensityRef)] : TMassPeak{};
    const TMassPeak areaPeak = areaRef >= 0 ? peaks[static_cast<std::size_t>(areaRef)] : TMassPeak{};
    for (TMassPeak& p : peaks) {
        if (areaRef >= 0)
            p.SetRelArea(areaPeak);
        if (intensityRef >= 0)
            p.SetRelIntensity(intensityPeak);
    }
    // Sorting comes last, after the relative values were set through those indices.
    SortMassPeaksByMz(peaks);
    s.HasIntensityReference = intensityRef >= 0;
    s.IntensityReferenceMz = intensityPeak.Mz;
    // Without an intensity reference the measured mass falls back to the lowest m/z even when
    // "Most Abundant" is asked for.
    s.MeasuredMz = mostAbundant && s.HasIntensityReference ? intensityPeak.Mz : peaks.front().Mz;
    return s;
}

// Both series hold the same peaks, bit for bit (not-a-number counts as
// equal to itself).
void ExpectSameSeries(const TMeasuredSeries& a, const TMeasuredSeries& b)
{
    // Plain == treats not-a-number as unequal to itself, so both-NaN is accepted explicitly.
    const auto same = [](Extended x, Extended y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    ASSERT_EQ(a.Peaks.size(), b.Peaks.size());
    for (std::size_t i = 0; i < a.Peaks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(same(a.Peaks[i].Mz, b.Peaks[i].Mz)) << static_cast<double>(a.Peaks[i].Mz) << " "
                                                        << static_cast<double>(b.Peaks[i].Mz);
        EXPECT_TRUE(same(a.Peaks[i].Intensity, b.Peaks[i].Intensity));
        EXPECT_TRUE(same(a.Peaks[i].RelIntensity, b.Peaks[i].RelIntensity));
        EXPECT_EQ(a.Peaks[i].RelArea, b.Peaks[i].RelArea);
    }
    EXPECT_EQ(a.HasIntensityReference, b.HasIntensityReference);
    EXPECT_TRUE(same(a.IntensityReferenceMz, b.IntensityReferenceMz));
    EXPECT_TRUE(same(a.MeasuredMz, b.MeasuredMz));
}

// Isotope patterns of `count` ions at random places, each peak given as
// one to three rows around its m/z (a profile read as a list), in m/z order.
Rows PatternRows(int count, double spacing, unsigned seed)
{
    // Seeded so that each call with the same seed returns the same rows.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> place(200, 3'000), jitter(-0.04, 0.04), height(1, 1'000);
    std::uniform_int_distribution<int> rowsPerPeak(1, 3);
    Rows rows;
    for (int ion = 0; ion < count; ++ion) {
        const double mono = place(random);
        // Five peaks per ion, one spacing apart, with heights falling as 1/(k+1). Jitter of at
        // most 0.04 of the spacing keeps the rows of one peak within 0.08 of it, inside the 0.15
        // window.
        for (int k = 0; k < 5; ++k)
            for (int r = rowsPerPeak(random); r > 0; --r)
                rows.push_back({mono + k * spacing + jitter(random) * spacing, height(random) / (k + 1)});
    }
    std::sort(rows.begin(), rows.end(), [](const TMeasuredRow& a, const TMeasuredRow& b) { return a.Mass < b.Mass; });
    return rows;
}

} // namespace

// Each shape is run through the builder and the plain search in both modes, and the two results
// must agree exactly.
TEST(MeasuredSeries, SameSeriesAsThePlainSearchOnListsOfEveryShape)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const Rows sorted = PatternRows(400, 1.0, 1);
    Rows shuffled = sorted;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(2));
    Rows descending(sorted.rbegin(), sorted.rend());
    // Rows every 0.05: each merge moves its peak, and the peaks made early
    // end up close together.
    Rows dense;
    for (int k = 0; k < 3'000; ++k)
        dense.push_back({500 + 0.05 * k + 0.01 * std::sin(k), 1.0 + (k * 7919) % 97});
    Rows denseShuffled = dense;
    std::shuffle(denseShuffled.begin(), denseShuffled.end(), std::mt19937(3));
    // Intensities that are zero or negative move a merged peak anywhere.
    Rows signs = PatternRows(200, 1.0, 4);
    std::shuffle(signs.begin(), signs.end(), std::mt19937(5));
    // Every third row is changed: odd positions become 0, even ones become -0.9 times their value.
    for (std::size_t k = 0; k < signs.size(); k += 3)
        signs[k].Intensity = k % 2 ? 0.0 : -signs[k].Intensity * 0.9;
    Rows odd = PatternRows(100, 1.0, 6);
    // Every seventeenth mass becomes NaN, +inf or -inf, chosen by k mod 3.
    for (std::size_t k = 0; k < odd.size(); k += 17)
        odd[k].Mass = k % 3 == 0 ? nan : k % 3 == 1 ? inf : -inf;
    odd.push_back({nan, 5});
    // A second row at a finite mass with a not-a-number intensity.
    odd.push_back({odd[3].Mass, nan});
    Rows equal;
    for (int k = 0; k < 2'000; ++k)
        equal.push_back({400.0 + (k * 37) % 50 * 0.5, 1.0 + k % 5});
    Rows infinite = PatternRows(100, 1.0, 8);
    for (std::size_t k = 0; k < infinite.size(); k += 13)
        infinite[k].Mass = k % 2 ? inf : -inf;
    std::shuffle(infinite.begin(), infinite.end(), std::mt19937(9));
    // Peaks 0.2 apart, then rows of intensity 0 that each move a peak
    // halfway to themselves, from the top down, until all of them lie
    // within a thousandth: then more rows into that crowd.
    Rows pile;
    std::vector<double> at;
    // 120 zero-intensity peaks 0.2 apart. 0.2 exceeds the 0.15 window, so each starts as its own
    // peak.
    for (int k = 0; k < 120; ++k) {
        at.push_back(700 + 0.2 * k);
        pile.push_back({at.back(), 0});
    }
    for (int k = 118; k >= 0; --k)
        while (at[k] < at[k + 1] - 0.001) {
            const double step = std::min(0.07, at[k + 1] - at[k]);
            // A zero-intensity row at +2·step falls inside peak k's window (2·0.07 = 0.14 < 0.15).
            // Since peak k was made before k+1, the first match is peak k. The zero sum takes the
            // plain mean, which moves the peak by exactly one step.
            pile.push_back({at[k] + 2 * step, 0});
            at[k] += step;
        }
    // 300 rows spread over 0.6 around the top of the crowd, with intensities 1 to 7.
    for (int k = 0; k < 300; ++k)
        pile.push_back({at.back() - 0.3 + 0.002 * k, 1.0 + k % 7});
    // A merge of opposite intensities throws a peak far below every row.
    Rows thrown = PatternRows(100, 1.0, 10);
    // If these two rows merge, the peak lands at m + 0.5 − 999.9. For x = m + 0.5: (10x − 9.999(x
    // + 0.1)) / 0.001 = x − 999.9. That is far below every row.
    thrown.insert(thrown.begin() + 50, {{thrown[49].Mass + 0.5, 10.0}, {thrown[49].Mass + 0.6, -9.999}});
    // Rows too far apart for cells of the window's size.
    Rows wide = shuffled;
    // A tiny mass and two huge ones. The last two are 0.1 apart and so within one window of each
    // other.
    wide.push_back({1e-3, 5});
    wide.push_back({1e12, 5});
    wide.push_back({1e12 + 0.1, 7});
    const struct {
        const char* name;
        const Rows& rows;
        double spacing;
    } cases[] = {
        {"patterns in m/z order", sorted, 1.0},
        {"patterns in random order", shuffled, 1.0},
        {"patterns descending", descending, 1.0},
        {"charge 2", PatternRows(300, 0.5, 7), 0.5},
        {"charge 3, random order", shuffled, 1.0 / 3},
        {"dense rows", dense, 1.0},
        {"dense rows in random order", denseShuffled, 1.0},
        {"zero and negative intensities", signs, 1.0},
        {"numbers that are not finite", odd, 1.0},
        {"equal masses", equal, 1.0},
        {"infinite masses in random order", infinite, 1.0},
        {"many peaks moved close together", pile, 1.0},
        {"a peak thrown off the rows' range", thrown, 1.0},
        {"masses far apart", wide, 1.0},
        {"no finite mass", Rows{{inf, 2}, {-inf, 1}, {inf, 4}, {-inf, 3}}, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool mostAbundant : {false, true})
            ExpectSameSeries(BuildMeasuredSeries(c.rows, c.spacing, mostAbundant),
                             ReferenceSeries(c.rows, c.spacing, mostAbundant));
    }
}

namespace {

class IsotopeListMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fixes the separator so mass texts such as "194.0806" compare the same on every locale.
        rtl::SetDecimalSeparator('.');
        // The windows are shared objects that outlive a single test. SetUp resets them to
        // defaults, an empty mass and the "--" caption so each test starts from the same state.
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
        // Unlinks before clearing, so the next test starts unconnected (see
        // CalculateRebuildsUnlessTheLinkIsConnected).
        w->Connected = false;
        w->Clear1Click();
        r->close();
        w->close();
    }
    // Runs `user` while the list dialog is up, then leaves it with Close.
    static void WhileListShows(std::function<void()> user)
    {
        // A zero-delay timer fires only once an event loop runs. Here that is the dialog shown by
        // the call that follows, so `user` acts on the open list before Close ends it.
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
    // With no rows the series is left empty but not null. The caption and mass stay as they were,
    // and the measured resolution is reset to 0.
    w->BuildSeriesFromIsotopeList();
    ASSERT_NE(w->IsotopeSeries, nullptr);
    EXPECT_TRUE(w->IsotopeSeries->empty());
    EXPECT_EQ(w->lblIsotopeSelection->text(), "--");
    EXPECT_EQ(w->edMass->text(), "123");
    EXPECT_EQ(r->MeasuredResolution, 0);
}

TEST_F(IsotopeListMenu, NewPastedListBecomesTheSeries)
{
    // A row placed beforehand, so the check inside the dialog shows that New empties the list.
    list->FDMemTable1->ReplaceRows({{1, 1}});
    WhileListShows([] {
        // New starts from an empty list.
        EXPECT_EQ(frmIsotopeList->FDMemTable1->RecordCount(), 0);
        QApplication::clipboard()->setText(CaffeinePaste);
        QTest::mouseClick(frmIsotopeList->btnFromDA, Qt::LeftButton);
    });
    r->MeasuredResolution = 5000;
    // Opens the dialog, which runs the paste above. After Close the pasted rows become the series.
    w->New1Click();
    EXPECT_FALSE(w->BrukerDA1->menuAction()->isEnabled());
    ASSERT_EQ(w->IsotopeSeries->size(), 3u);
    EXPECT_EQ(w->lblIsotopeSelection->text(), "Series of 3 isotopes was selected.");
    // The caption label must be wide enough to show its whole text.
    EXPECT_GE(w->lblIsotopeSelection->width(), w->lblIsotopeSelection->sizeHint().width());
    // The results window points at the same series object as the search window.
    EXPECT_EQ(r->IsotopeSeries, w->IsotopeSeries.get());
    EXPECT_EQ(r->MeasuredResolution, 0);
    // The lowest m/z becomes the mass, since "Most Abundant" is off.
    EXPECT_EQ(w->edMass->text(), "194.0806");
    // 106000 / 1000000 = 0.106.
    EXPECT_DOUBLE_EQ((*w->IsotopeSeries)[1].RelIntensity, 0.106);

    // Edit keeps the rows; a close-box exit builds nothing.
    QTimer::singleShot(0, [] {
        EXPECT_EQ(frmIsotopeList->FDMemTable1->RecordCount(), 3);
        // A row appended during Edit. Closing through the window instead of Close keeps the old
        // three-peak series.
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
    // States that Clear is expected to reset: a disabled Bruker DA entry and a ticked comparison.
    w->BrukerDA1->menuAction()->setEnabled(false);
    w->cbIsoDistComp->setChecked(true);
    w->Clear1Click();
    // The list's table is closed, not just emptied.
    EXPECT_FALSE(list->FDMemTable1->Active());
    EXPECT_TRUE(w->IsotopeSeries->empty());
    EXPECT_EQ(r->IsotopeSeries, w->IsotopeSeries.get());
    EXPECT_EQ(w->lblIsotopeSelection->text(), "");
    EXPECT_TRUE(w->BrukerDA1->menuAction()->isEnabled());
    EXPECT_FALSE(w->cbIsoDistComp->isChecked());
    // Unticking the comparison also disables the limit field.
    EXPECT_FALSE(w->edLimit->isEnabled());
    // Unticked, Clear leaves the limit alone.
    w->edLimit->setEnabled(true);
    // The box is already unticked, so this Clear leaves the limit's state as it is.
    w->Clear1Click();
    EXPECT_TRUE(w->edLimit->isEnabled());
}

TEST_F(IsotopeListMenu, CalculateRebuildsUnlessTheLinkIsConnected)
{
    list->FDMemTable1->ReplaceRows({{194.0806, 100}});
    w->BuildSeriesFromIsotopeList();
    // Added after the build, so only a rebuild picks it up.
    list->FDMemTable1->Append({195.0836, 10.6});
    w->Connected = true;
    QTest::mouseClick(w->btnCalc, Qt::LeftButton);
    // While connected, Calculate keeps the series built earlier.
    EXPECT_EQ(w->IsotopeSeries->size(), 1u);
    w->Connected = false;
    QTest::mouseClick(w->btnCalc, Qt::LeftButton);
    EXPECT_EQ(w->IsotopeSeries->size(), 2u);
    // With the list closed Calculate leaves an empty series.
    list->FDMemTable1->Close();
    QTest::mouseClick(w->btnCalc, Qt::LeftButton);
    EXPECT_TRUE(w->IsotopeSeries->empty());
}

// Each listed formula is rescored here and must show the same IDev and MDev texts. The exported
// file must agree too.
TEST_F(IsotopeListMenu, PasteOkCalculateScoresEveryHitLikeTheEngine)
{
    WhileListShows([] {
        QApplication::clipboard()->setText(CaffeinePaste);
        QTest::mouseClick(frmIsotopeList->btnFromDA, Qt::LeftButton);
    });
    w->New1Click();
    QTest::mouseClick(w->cbIsoDistComp, Qt::LeftButton);
    ASSERT_TRUE(w->cbIsoDistComp->isChecked());
    // A limit of 0 lists every hit together with its scores.
    w->edLimit->SetValue(0); // every hit listed with its scores
    ASSERT_TRUE(w->btnCalc->isEnabled());
    QTest::mouseClick(w->btnCalc, Qt::LeftButton);

    TResultListModel* m = r->ResultModel;
    const auto& cols = m->Columns();
    // std::find returns the end when a caption is missing, and that gives an index equal to the
    // column count.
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
        // The pattern and comparison are redone for each row's formula. IDev is FFitScore with no
        // decimals and MDev is FSpacingError with two, formatted as the columns show them.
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
    // The hook returns the temporary path in place of a file dialog. It is removed right after so
    // later tests see no hook.
    SetFileDialogHook([&](const TFileDialogRequest&) { return file; });
    r->ExporttoCsvClick();
    SetFileDialogHook(nullptr);
    QFile csv(file);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    // The exported table starts at the first line beginning with the ";"-separated caption row.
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
    // Data rows run until the first blank line or the end of the file.
    for (int i = header + 1; i < lines.size() && !lines[i].trimmed().isEmpty(); ++i, ++exported) {
        const QList<QByteArray> cells = lines[i].trimmed().split(';');
        ASSERT_GT(cells.size(), std::max(fitAt, spacingAt));
        SCOPED_TRACE(cells[1].toStdString());
        MS::TFormula f;
        ASSERT_TRUE(f.Parse(cells[1].toStdString()));
        ASSERT_TRUE(f.ComparePattern(&measured, f.ClusteredPattern(5, true, 0.8L, 0, true), true));
        // The tolerances follow the shown decimals: IDev is rounded to a whole number, hence 0.5,
        // and MDev to two places, hence 0.005.
        EXPECT_NEAR(cells[fitAt].toDouble(), static_cast<double>(f.FFitScore), 0.5);
        EXPECT_NEAR(cells[spacingAt].toDouble(), static_cast<double>(f.FSpacingError), 0.005);
    }
    // Every row of the results list was exported.
    EXPECT_EQ(exported, m->RowCount());
}
