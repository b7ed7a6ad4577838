// The isotope-ratio fitter driven offscreen: patterns loaded from the shared
// measured list, the fit runs and their logs, the delta values, and a fit
// on a pattern simulated here with a known 13C fraction.

#include "qt_test_support.h"

#include "engine/element.h"
#include "engine/formula.h"
#include "isotope_tools/iso_fitter.h"
#include "isotope_tools/isotope_list.h"
#include "isotope_tools/measured_table.h"
#include "platform/bar_chart.h"
#include "platform/log_memo.h"
#include "platform/window_set.h"
#include "rtl/convert.h"

#include <QLabel>
#include <QLineEdit>
#include <QAction>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// The 12C fraction of a carbon whose delta-13C is `delta` per mil.
double FractionOfDelta(double delta)
{
    const double ratio = 0.0112372 * (1 + delta / 1000);
    return 1 / (1 + ratio);
}

// The pattern of H32PS + C19 (with the given 12C fraction) by nominal mass,
// convolved atom by atom here from the isotope table's masses and
// abundances: each bin's probability and mean mass, as a measured list
// (intensity 1e6 for the largest peak) of the bins above 1e-5 of it.
std::vector<TMeasuredRow> SimulatedRows(double fraction12C, int carbons = 19)
{
    struct TIso {
        int offset;
        long double mass, abundance;
    };
    std::vector<std::pair<std::vector<TIso>, int>> atoms;
    for (auto [symbol, count] : {std::pair{"H", 32}, std::pair{"P", 1}, std::pair{"S", 1}}) {
        MS::TElement e;
        EXPECT_TRUE(e.Set(-1, symbol, 1));
        std::vector<TIso> isotopes;
        // The entry numbers its isotopes from 1.
        const int lightest = e.GetIsotope(1).MassNumber;
        for (int i = 1; i <= e.IsotopeCount(); ++i) {
            const TIsotop t = e.GetIsotope(i);
            isotopes.push_back({t.MassNumber - lightest, t.Mass, t.Abundance});
        }
        atoms.emplace_back(isotopes, count);
    }
    atoms.push_back({{{0, 12.0L, fraction12C}, {1, 13.00335484L, 1 - fraction12C}}, carbons});

    std::vector<long double> p{1}, m{0}; // probability and probability-weighted mass by offset
    for (const auto& [isotopes, count] : atoms)
        for (int n = 0; n < count; ++n) {
            std::vector<long double> q(p.size() + 4, 0), qm(p.size() + 4, 0);
            for (std::size_t k = 0; k < p.size(); ++k)
                for (const TIso& iso : isotopes) {
                    q[k + iso.offset] += p[k] * iso.abundance;
                    qm[k + iso.offset] += (m[k] + p[k] * iso.mass) * iso.abundance;
                }
            p = q;
            m = qm;
        }
    const long double top = *std::max_element(p.begin(), p.end());
    std::vector<TMeasuredRow> rows;
    for (std::size_t k = 0; k < p.size(); ++k)
        if (p[k] > top * 1e-5L)
            rows.push_back({static_cast<double>(m[k] / p[k]), static_cast<double>(p[k] / top * 1e6L)});
    return rows;
}

double LoggedValue(const QStringList& log, const QString& label)
{
    for (const QString& line : log)
        if (line.startsWith(label))
            return rtl::StrToFloat(line.mid(label.size()).toStdString(), '.');
    ADD_FAILURE() << "no line " << label.toStdString();
    return 0;
}

class IsoFitter : public ::testing::Test {
protected:
    void SetUp() override
    {
        rtl::SetDecimalSeparator('.');
        ASSERT_NE(frmIsoFitter, nullptr);
        ASSERT_NE(frmIsotopeList, nullptr);
        w = frmIsoFitter;
        w->Clear1Click();
        w->Memo1->clear();
        w->edFormula->setText("H32PS");
        w->edCarbons->setText("19");
        TakeMessages();
    }
    void Load(const std::vector<TMeasuredRow>& rows)
    {
        frmIsotopeList->FDMemTable1->ReplaceRows(rows);
        w->LoadMeasuredPattern();
    }
    TfrmIsoFitter* w = nullptr;
};

TEST_F(IsoFitter, RecoversTheDeltaOfASimulatedPattern)
{
    for (const double delta : {-25.0, -60.0, 10.0}) {
        for (const bool brent : {false, true}) {
            SCOPED_TRACE(testing::Message() << "delta " << delta << (brent ? " Brent" : " golden"));
            const double x = FractionOfDelta(delta);
            Load(SimulatedRows(x));
            ASSERT_TRUE(w->btnCalcStart1->isEnabled());
            (brent ? w->btnCalcStart2 : w->btnCalcStart1)->click();
            const QStringList log = w->Memo1->Lines();
            EXPECT_NEAR(LoggedValue(log, "DeltaValue:       "), delta, 0.5);
            EXPECT_NEAR(LoggedValue(log, "CarbonRatio:      "), x, 5e-6);
            EXPECT_GT(LoggedValue(log, "IsoFitValue:      "), 990);
            EXPECT_FALSE(log.contains("DeltaValue out of Range!"));
            EXPECT_TRUE(TakeMessages().empty());
        }
    }
}

TEST_F(IsoFitter, GoldenRunLogsThreeLinesPerEvaluationThenTheResults)
{
    Load(SimulatedRows(FractionOfDelta(-25)));
    w->btnCalcStart1->click();
    const QStringList log = w->Memo1->Lines();
    ASSERT_GE(log.size(), 8);
    EXPECT_TRUE(log[0].startsWith("Mass: "));
    MS::TFormula f;
    ASSERT_TRUE(f.Parse("C19H32PS"));
    EXPECT_EQ(log[0], "Mass: " + QString::fromStdString(rtl::FloatToStrGeneral(f.MonoisotopicMass(), 15)));
    const int results = static_cast<int>(log.indexOf("Results"));
    ASSERT_GT(results, 1);
    // Mass line, evaluations of 3 lines, then the separator before "Results".
    const int evaluations = (results - 2) / 3;
    EXPECT_EQ((results - 2) % 3, 0);
    EXPECT_GE(evaluations, 32);
    EXPECT_LE(evaluations, 35);
    for (int e = 0; e < evaluations; ++e) {
        EXPECT_EQ(log[1 + 3 * e], "-------------------------------------------------");
        EXPECT_TRUE(log[2 + 3 * e].startsWith("Delta "));
    }
    const QStringList tail = log.mid(results - 1);
    ASSERT_EQ(tail.size(), 8);
    EXPECT_TRUE(tail[3].startsWith("IsoFitValue:      "));
    EXPECT_TRUE(tail[4].startsWith("CarbonRatio:      "));
    EXPECT_TRUE(tail[5].startsWith("DeltaValue:       "));
    EXPECT_EQ(tail[6], "DeltaValue (min): " +
                           QString::fromStdString(rtl::FloatToStrGeneral(TfrmIsoFitter::DeltaC13(0.98853, 1 - 0.98853))));
    EXPECT_TRUE(tail[7].startsWith("DeltaValue (max): -13"));
    // The chart shows the comparison by nominal mass.
    EXPECT_GT(w->Series2->Count(), 2);
    EXPECT_GT(w->Series3->Count(), 2);
    EXPECT_EQ(w->Series2->Bar(0).x, std::floor(f.MonoisotopicMass() + 0.5L));
    EXPECT_DOUBLE_EQ(w->Series2->Bar(0).y, 100);
}

TEST_F(IsoFitter, DeltaValuesAndTheAcceptedRange)
{
    EXPECT_NEAR(TfrmIsoFitter::DeltaC13(0.99, 0.01), -101.11, 0.01);
    EXPECT_NEAR(TfrmIsoFitter::DeltaC13(0.98, 0.02), 816.2, 0.1);
    EXPECT_NEAR(TfrmIsoFitter::DeltaC13(0.98853, 1 - 0.98853), 32.6, 0.1);
    EXPECT_NEAR(TfrmIsoFitter::DeltaC13(0.99037, 1 - 0.99037), -134.69, 0.01);

    // A pattern of 2 % 13C lies outside the accepted range.
    Load(SimulatedRows(0.98));
    w->btnCalcStart2->click();
    const QStringList log = w->Memo1->Lines();
    const int warning = static_cast<int>(log.indexOf("DeltaValue out of Range!"));
    ASSERT_GT(warning, 0);
    EXPECT_TRUE(log[warning - 1].startsWith("CarbonRatio:      "));
    EXPECT_TRUE(log[warning + 1].startsWith("DeltaValue:       "));
    EXPECT_NEAR(LoggedValue(log, "DeltaValue:       "), 816.2, 1);
}

TEST_F(IsoFitter, ButtonsFollowTheLoadedPattern)
{
    TfrmIsoFitter fresh;
    EXPECT_FALSE(fresh.btnCalcStart1->isEnabled());
    EXPECT_FALSE(fresh.btnCalcStart2->isEnabled());
    EXPECT_EQ(fresh.lblIsotopeSelection->text(), "...");

    Load(SimulatedRows(0.989));
    EXPECT_TRUE(w->btnCalcStart2->isEnabled());
    Load({{500.2, 100}});
    EXPECT_FALSE(w->btnCalcStart1->isEnabled());
    EXPECT_FALSE(w->btnCalcStart2->isEnabled());
    EXPECT_EQ(w->lblIsotopeSelection->text(), "Pattern of 1 isotopes is loaded.");
    frmIsotopeList->FDMemTable1->Close();
    w->LoadMeasuredPattern();
    // A closed table changes neither buttons nor label.
    EXPECT_EQ(w->lblIsotopeSelection->text(), "Pattern of 1 isotopes is loaded.");
    Load({});
    EXPECT_EQ(w->lblIsotopeSelection->text(), "Pattern of 0 isotopes is loaded.");
}

TEST_F(IsoFitter, LoadedPeaksAreSortedWithRelativeValues)
{
    Load({{502.2, 30}, {500.2, 120}, {501.2, 60}});
    ASSERT_EQ(w->MeasuredPeaks->size(), 3u);
    EXPECT_EQ((*w->MeasuredPeaks)[0].Mz, 500.2);
    EXPECT_DOUBLE_EQ((*w->MeasuredPeaks)[0].RelIntensity, 1);
    EXPECT_DOUBLE_EQ((*w->MeasuredPeaks)[2].RelIntensity, 0.25);
    EXPECT_EQ((*w->MeasuredPeaks)[1].Area, 1.0);
    EXPECT_EQ((*w->MeasuredPeaks)[1].RelArea, 1.0);
    EXPECT_EQ((*w->MeasuredPeaks)[1].SignalToNoise, 1.0);
}

TEST_F(IsoFitter, RunWithoutPeaksIsNoPerfectFit)
{
    Load(SimulatedRows(0.989));
    w->btnCalcStart1->click();
    const int bars = w->Series2->Count();
    ASSERT_GT(bars, 0);
    w->Clear1Click();
    EXPECT_EQ(w->lblIsotopeSelection->text(), "");
    EXPECT_TRUE(w->btnCalcStart1->isEnabled());
    w->btnCalcStart1->click();
    const QStringList log = w->Memo1->Lines();
    // Every comparison is refused: two lines per evaluation, and the result
    // reports no fit instead of a perfect one.
    const int results = static_cast<int>(log.indexOf("Results"));
    EXPECT_EQ((results - 2) % 2, 0);
    EXPECT_EQ(LoggedValue(log, "IsoFitValue:      "), 0);
    EXPECT_EQ(w->Series2->Count(), bars);
}

TEST_F(IsoFitter, NegativeScoreIsWorseThanNone)
{
    // A negative intensity makes relative differences above 1: the score
    // falls below 0, and the objective rises above that of a score of 0.
    std::vector<TMeasuredRow> rows = SimulatedRows(0.989);
    rows[1].Intensity = -4 * rows[0].Intensity;
    Load(rows);
    const double value = w->FitObjective(0.989);
    ASSERT_LT(w->Formula()->FFitScore, 0);
    EXPECT_DOUBLE_EQ(value, static_cast<double>(1 - w->Formula()->FFitScore / 1000));
    EXPECT_GT(value, 1);
}

// The chart of a finished run compares the measured pattern with the pattern
// of the fitted 12C fraction: both sets of bars are the pattern convolved
// here, by nominal mass, and the differences are near 0.
TEST_F(IsoFitter, TheChartShowsThePatternOfTheFittedFraction)
{
    for (const double delta : {-25.0, 10.0}) {
        SCOPED_TRACE(delta);
        const std::vector<TMeasuredRow> rows = SimulatedRows(FractionOfDelta(delta));
        Load(rows);
        w->btnCalcStart2->click();
        double top = 0;
        for (const TMeasuredRow& r : rows)
            top = std::max(top, r.Intensity);
        std::vector<std::pair<double, double>> expected; // nominal mass, per cent of the largest
        for (const TMeasuredRow& r : rows)
            if (r.Intensity / top > 0.01)
                expected.emplace_back(std::floor(r.Mass + 0.5), r.Intensity / top * 100);
        ASSERT_GE(expected.size(), 3u);
        for (const TBarSeries* series : {w->Series2, w->Series3}) {
            SCOPED_TRACE(series->Title.toStdString());
            ASSERT_EQ(series->Count(), static_cast<int>(expected.size()));
            for (int i = 0; i < series->Count(); ++i) {
                EXPECT_EQ(series->Bar(i).x, expected[static_cast<size_t>(i)].first);
                EXPECT_NEAR(series->Bar(i).y, expected[static_cast<size_t>(i)].second, 0.05);
            }
        }
        ASSERT_GE(w->Series1->Count(), static_cast<int>(expected.size()));
        for (int i = 0; i < w->Series1->Count(); ++i)
            EXPECT_LT(w->Series1->Bar(i).y, 0.05);
    }
}

// A carbon count below 1 or above the largest pattern the program computes,
// and a rest formula that does not parse, are refused with a message before
// anything runs. The log is emptied first, so that no result of an earlier
// run stands beside the refusal; the chart keeps its bars until the next
// comparison. A compound of carbon alone has an empty rest formula.
TEST_F(IsoFitter, RefusesACarbonCountOutOfRangeAndARestFormulaThatDoesNotParse)
{
    const char* const tooMany = "Isotope Pattern Too Large";
    struct Case {
        const char* formula;
        const char* carbons;
        const char* text; // empty: accepted
        const char* caption;
    } cases[] = {
        {"H32PS", "0", "The number of carbon atoms must be at least 1.", "Error"},
        {"H32PS", "-5", "The number of carbon atoms must be at least 1.", "Error"},
        {"H32PS", "10001",
         "The isotope pattern of 10001 carbon atoms is too large to compute. Please choose at most 10000.", tooMany},
        {"H32PS", "2000000000",
         "The isotope pattern of 2000000000 carbon atoms is too large to compute. Please choose at most 10000.",
         tooMany},
        {"Xx((", "19", "Formula (without Carbon) \"Xx((\": Open and Closed Parentheses do not match!",
         "Parenthesis Error"},
        {"H32Xx", "19", "Formula (without Carbon) \"H32Xx\": Error: Xx is no Element!", "Non Existing Element"},
        {"2H", "19", "Formula (without Carbon) \"2H\": The formula is not valid.", "Error"},
        {"", "60", "", ""},
        {"H32PS", "10000", "", ""},
    };
    Load(SimulatedRows(0.989));
    for (const Case& c : cases) {
        for (QPushButton* start : {w->btnCalcStart1, w->btnCalcStart2}) {
            SCOPED_TRACE(testing::Message() << '"' << c.formula << "\" " << c.carbons << ' '
                                            << start->objectName().toStdString());
            // A run whose results stand in the log and the chart.
            w->edFormula->setText("H32PS");
            w->edCarbons->setText("19");
            start->click();
            ASSERT_TRUE(w->Memo1->Lines().contains("Results"));
            const int bars = w->Series2->Count();
            ASSERT_GT(bars, 0);

            w->edFormula->setText(c.formula);
            w->edCarbons->setText(c.carbons);
            start->click();
            const auto messages = TakeMessages();
            if (*c.text) {
                ASSERT_EQ(messages.size(), 1u);
                EXPECT_EQ(messages[0].text, c.text);
                EXPECT_EQ(messages[0].caption, c.caption);
                EXPECT_EQ(w->Memo1->Lines(), QStringList());
                EXPECT_EQ(w->Series2->Count(), bars);
            } else {
                EXPECT_TRUE(messages.empty());
                EXPECT_TRUE(w->Memo1->Lines().value(0).startsWith("Mass: "));
                EXPECT_TRUE(w->Memo1->Lines().contains("Results"));
            }
        }
    }
    EXPECT_EQ(w->edCarbons->toolTip(), "1 to 10000 atoms");
}

// Intensities of 0 carry no pattern: such a list is refused as one that is
// too short, with a message when it comes back from its dialog.
TEST_F(IsoFitter, AListWithoutIntensityIsRefused)
{
    Load(SimulatedRows(0.989));
    ASSERT_TRUE(w->btnCalcStart1->isEnabled());
    const std::vector<TMeasuredRow> zeros = {{500.2, 0}, {501.2, 0}, {502.2, 0}};
    TPendingCall type([&] {
        frmIsotopeList->FDMemTable1->ReplaceRows(zeros);
        QTest::mouseClick(frmIsotopeList->btnClose, Qt::LeftButton);
    });
    w->Edit1->trigger();
    ASSERT_TRUE(type.Ran());
    const auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "No intensity of the measured list is above 0: there is no pattern to fit.");
    EXPECT_FALSE(w->btnCalcStart1->isEnabled());
    EXPECT_FALSE(w->btnCalcStart2->isEnabled());
    EXPECT_EQ(w->lblIsotopeSelection->text(), "No intensity above 0: nothing to fit.");
    // One intensity above 0 is a pattern.
    Load({{500.2, 0}, {501.2, 7}, {502.2, 0}});
    EXPECT_TRUE(w->btnCalcStart1->isEnabled());
    EXPECT_EQ(w->lblIsotopeSelection->text(), "Pattern of 3 isotopes is loaded.");
}

TEST_F(IsoFitter, FormulaAndCarbonCountErrors)
{
    Load(SimulatedRows(0.989));
    w->edFormula->setText("H32PS((");
    w->ShowFormulaMass();
    EXPECT_TRUE(w->Memo1->Lines().isEmpty());
    w->edFormula->setText("H32PS");
    w->btnCalcStart1Click();
    ASSERT_TRUE(w->Memo1->Lines().contains("Results"));
    // A count that is no whole number raises the conversion error, after the
    // log of the last run was emptied.
    for (const char* carbons : {"", "99999999999"}) {
        SCOPED_TRACE(carbons);
        w->edCarbons->setText(carbons);
        EXPECT_THROW(w->btnCalcStart1Click(), rtl::EConvertError);
        EXPECT_TRUE(w->Memo1->Lines().isEmpty());
    }
}

} // namespace
