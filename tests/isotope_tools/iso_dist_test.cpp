// The "Isotopic Distribution" window driven offscreen: the list against the
// engine, the plot's data sets, the controls that recalculate, the pattern
// files and the picture exports.

#include "file_size_limit.h"
#include "memory_limit.h"
#include "qt_test_support.h"
#include "time_limit.h"

#include "app/main_window.h"
#include "components/xy_plot.h"
#include "engine/formula.h"
#include "isotope_tools/iso_dist.h"
#include "platform/app_title.h"
#include "platform/message_box.h"
#include "platform/window_set.h"
#include "rtl/convert.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

void InstallMessageCapture();

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray ReadStd(const std::string& path) { return ReadAll(QString::fromStdString(path)); }

class IsoDist : public ::testing::Test {
protected:
    void SetUp() override
    {
        rtl::SetDecimalSeparator('.');
        ASSERT_NE(frmIsoDist, nullptr);
        w = frmIsoDist;
        {
            const QSignalBlocker b1(w->edTiefe), b2(w->cbHR), b3(w->JvEditResolvingPower);
            w->edTiefe->setValue(TfrmIsoDist::DefaultDepth);
            w->cbHR->setChecked(false);
            w->JvEditResolvingPower->setValue(TfrmIsoDist::DefaultResolvingPower);
        }
        w->SelectDirectory = [this] {
            ++directoryDialogs;
            return directory;
        };
        w->ExecuteSaveDialog = [this] { return saveChoice; };
        if (frmPSE)
            frmPSE->MonoDigits = 6;
        w->resize(900, 600);
        w->show();
        TakeMessages();
    }
    void TearDown() override
    {
        w->hide();
        w->SelectDirectory = nullptr;
        w->ExecuteSaveDialog = nullptr;
        TakeMessages();
    }

    void Show(const QString& formula)
    {
        w->edFormula->setText(formula);
        w->Calculate();
    }

    // The engine's own patterns of the formula at the window's settings.
    struct TReference {
        MS::TFormula f;
        TIsoPeakList list;
        TIsoPeakList fine;
    };
    std::unique_ptr<TReference> Reference(const char* text, int depth, bool hr)
    {
        auto r = std::make_unique<TReference>();
        EXPECT_TRUE(r->f.Parse(text));
        const TIsoPeakList* p = hr ? r->f.FineStructure(depth, false, false)
                                   : r->f.ClusteredPattern(depth, false, 0.8L, 0, false);
        EXPECT_NE(p, nullptr);
        if (p)
            r->list = *p;
        r->fine = *r->f.FineStructure(depth, false, false);
        return r;
    }

    void ExpectListIs(const TIsoPeakList& expected, int digits)
    {
        const TIsoListModel* m = w->MassListModel;
        ASSERT_EQ(m->rowCount(), static_cast<int>(expected.size()));
        for (int i = 0; i < m->rowCount(); ++i) {
            const TIsoPeak& p = expected[static_cast<size_t>(i)];
            EXPECT_EQ(m->data(m->index(i, 0)).toString(),
                      QString::fromStdString(rtl::FloatToStrFixed(p.Mass, 15, digits)));
            EXPECT_EQ(m->data(m->index(i, 1)).toString(),
                      QString::fromStdString(
                          rtl::FloatToStrFixed(static_cast<Extended>(p.RelAbundance) * 100, 15, 6)));
        }
    }

    TfrmIsoDist* w = nullptr;
    QString directory;
    int directoryDialogs = 0;
    std::optional<TfrmIsoDist::TSaveChoice> saveChoice;
};

const TPlotListMember* Member(TXYPlot* plot, int key) { return plot->PlotList().FindKey(key); }

} // namespace

TEST_F(IsoDist, DesignTextsAndRanges)
{
    EXPECT_EQ(w->windowTitle(), "Isotopic Distribution");
    EXPECT_EQ(w->MassListModel->headerData(0, Qt::Horizontal).toString(), "Mass");
    EXPECT_EQ(w->MassListModel->headerData(1, Qt::Horizontal).toString(), "Abundance");
    EXPECT_EQ(w->MassList->columnWidth(0), 150);
    EXPECT_EQ(w->MassList->columnWidth(1), 96);
    EXPECT_EQ(w->edTiefe->minimum(), 1);
    EXPECT_EQ(w->edTiefe->maximum(), 10);
    EXPECT_EQ(w->JvEditResolvingPower->minimum(), 100);
    EXPECT_EQ(w->JvEditResolvingPower->maximum(), 1000000);
    EXPECT_EQ(w->JvEditResolvingPower->singleStep(), 1000);
    EXPECT_EQ(w->cbHR->text(), "Display High Resolution Mass List");
    EXPECT_TRUE(w->edFormula->isHidden());
    EXPECT_TRUE(w->btnGo->isHidden());
    EXPECT_EQ(w->btnClose->text(), "C&lose");
    EXPECT_EQ(w->CopyData1->title(), "Export");
    EXPECT_EQ(w->SaveIsotopPatterntoFile->text(), "Save Isotop Pattern to File");
    EXPECT_EQ(w->CopyIsotopPatterntoClipboardEMF->text(), "Copy Isotop Pattern to Clipboard (EMF)");
    EXPECT_EQ(w->CopyIsotopPatterntoClipboardBMP->text(), "Copy Isotop Pattern to Clipboard (BMP)");
    EXPECT_EQ(w->SaveToFileisolisttxt1->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(w->CopyIsotopPatterntoClipboardEMF->shortcut(), QKeySequence("Ctrl+C"));
    EXPECT_EQ(TfrmIsoDist::SaveDialogTitle(TfrmIsoDist::PictureSvg), "Save Isotope Pattern to SVG");
    EXPECT_EQ(TfrmIsoDist::SaveDialogDefaultSuffix, "svg");
    EXPECT_EQ(w->XYPlot1->PlotTitle(), "Isotopic Distribution");
    EXPECT_EQ(w->XYPlot1->XTitle(), "m/z");
    EXPECT_EQ(w->XYPlot1->YTitle(), "Intensity");
    EXPECT_TRUE(w->XYPlot1->ShowXLabel());
    EXPECT_FALSE(w->XYPlot1->ShowYLabel());
    EXPECT_DOUBLE_EQ(w->FwhmFactor, 2 * std::sqrt(2 * std::log(2.0)));
    for (QObject* o : std::initializer_list<QObject*>{w->edFormula, w->MassList, w->edTiefe, w->JvEditResolvingPower,
                                                      w->cbHR, w->lblResultTotalProb, w->lblNoMolecules, w->XYPlot1,
                                                      w->btnGo, w->btnClose})
        EXPECT_FALSE(o->objectName().isEmpty());
}

TEST_F(IsoDist, ClusteredListTotalsAndMoleculesFollowTheEngine)
{
    frmPSE->MonoDigits = 4;
    Show("C6H12O6");
    auto ref = Reference("C6H12O6", 5, false);
    ExpectListIs(ref->list, 4);
    Extended total = 0;
    for (const TIsoPeak& p : ref->list)
        total += p.Abundance;
    EXPECT_EQ(w->lblResultTotalProb->text(), QString::fromStdString(rtl::FloatToStrFixed(total * 100, 15, 4)));
    EXPECT_EQ(w->lblNoMolecules->text(), QString::number(ref->fine.size()));
    // The largest cluster is 100 with six decimals.
    int hundred = 0;
    for (int i = 0; i < w->MassListModel->rowCount(); ++i)
        hundred += w->MassListModel->AbundanceText(i) == "100.000000";
    EXPECT_EQ(hundred, 1);
    EXPECT_LT(w->MassListModel->rowCount(), static_cast<int>(ref->fine.size()));
}

TEST_F(IsoDist, HighResolutionListsEveryCompositionAndKeepsThePlot)
{
    Show("C6H12O6");
    const std::vector<double> profileBefore = Member(w->XYPlot1, 1)->FY;
    const std::vector<double> sticksBefore = Member(w->XYPlot1, 0)->FX;
    w->cbHR->setChecked(true);  // recalculates
    auto ref = Reference("C6H12O6", 5, true);
    ExpectListIs(ref->list, 6);
    EXPECT_EQ(w->MassListModel->rowCount(), static_cast<int>(ref->fine.size()));
    ASSERT_NE(Member(w->XYPlot1, 1), nullptr);
    EXPECT_EQ(Member(w->XYPlot1, 1)->FY, profileBefore);
    EXPECT_EQ(Member(w->XYPlot1, 0)->FX, sticksBefore);
}

TEST_F(IsoDist, SticksComeFromTheFineStructureAboveTheCutOff)
{
    w->cbHR->setChecked(true);
    Show("C6H12O6");
    auto ref = Reference("C6H12O6", 5, true);
    std::vector<TStick> expected;
    for (const TIsoPeak& p : ref->fine)
        if (p.RelAbundance > 1e-5) {
            TStick s;
            s.x = static_cast<double>(p.Mass);
            s.y = static_cast<double>(p.Abundance);
            s.RelAbundance = p.RelAbundance;
            expected.push_back(s);
        }
    ASSERT_TRUE(w->Sticks);
    ASSERT_EQ(w->Sticks->size(), expected.size());
    // Peaks at or below the cut-off are listed but not drawn.
    EXPECT_LT(expected.size(), ref->fine.size());
    EXPECT_EQ(w->MassListModel->rowCount(), static_cast<int>(ref->fine.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*w->Sticks)[i].x, expected[i].x);
        EXPECT_EQ((*w->Sticks)[i].y, expected[i].y);
        EXPECT_EQ((*w->Sticks)[i].RelAbundance, expected[i].RelAbundance);
    }
    const TPlotListMember* sticks = Member(w->XYPlot1, 0);
    ASSERT_NE(sticks, nullptr);
    EXPECT_EQ(sticks->FStyle, 5);
    EXPECT_EQ(sticks->FColor, clRed);
    EXPECT_EQ(sticks->FCount, static_cast<int>(expected.size()));
}

TEST_F(IsoDist, ProfileOfASingleStickIsPlotted)
{
    // Fluorine has one isotope: one stick of probability 1 at 18.998...
    Show("F");
    ASSERT_EQ(w->Sticks->size(), 1u);
    const double m = (*w->Sticks)[0].x;
    const TPlotListMember* profile = Member(w->XYPlot1, 1);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->FStyle, 0);
    EXPECT_EQ(profile->FColor, clBlack);
    ASSERT_EQ(profile->FCount, 2000);  // 2 n, n = 10000 / 10
    EXPECT_EQ(profile->FX.front(), 18.0);
    EXPECT_DOUBLE_EQ(profile->FX.back(), 20.0 - 0.001);
    // Sampled at the grid, the maximum lies next to the stick and the
    // curve is the Gaussian of FWHM = 19 / 10000.
    const double sigma = 19.0 / 10000 / w->FwhmFactor;
    for (int k = 0; k < profile->FCount; ++k) {
        const double x = profile->FX[static_cast<size_t>(k)];
        const double expected = std::fabs(x - m) < 4 * sigma ? std::exp(-(x - m) * (x - m) / (2 * sigma * sigma)) : 0;
        EXPECT_NEAR(profile->FY[static_cast<size_t>(k)], expected, 1e-12) << x;
    }
    EXPECT_EQ(w->lblNoMolecules->text(), "1");
    EXPECT_EQ(w->lblResultTotalProb->text(), "100.0000");
}

// At a low resolving power a peak is wider than the pattern: the curve of
// insulin at R 1000 keeps both flanks down to 0, and a double click, after
// zooming in, shows all of it again.
TEST_F(IsoDist, WidePeaksKeepBothFlanksAndADoubleClickShowsThem)
{
    {
        const QSignalBlocker b(w->JvEditResolvingPower);
        w->JvEditResolvingPower->setValue(1000);
    }
    Show("C254H377N65O75S6");
    EXPECT_TRUE(TakeMessages().empty());
    const TPlotListMember* profile = Member(w->XYPlot1, 1);
    ASSERT_NE(profile, nullptr);
    ASSERT_GT(profile->FCount, 2);
    const double first = w->Sticks->front().x, last = w->Sticks->back().x;
    // FWHM = 5804 / 1000: each peak reaches 9.9 beyond its stick.
    const double reach = 4 * 5804.0 / 1000 / w->FwhmFactor;
    EXPECT_LE(profile->FX.front(), first - reach + 0.01);
    EXPECT_GE(profile->FX.back(), last + reach - 0.02);
    EXPECT_EQ(profile->FY.front(), 0.0);
    EXPECT_EQ(profile->FY.back(), 0.0);
    // The left flank rises over several mass units before the first stick.
    const auto at = [&](double x) {
        const auto it = std::lower_bound(profile->FX.begin(), profile->FX.end(), x);
        return profile->FY[static_cast<size_t>(it - profile->FX.begin())];
    };
    const double top = *std::max_element(profile->FY.begin(), profile->FY.end());
    EXPECT_GT(at(first - 3), 0.01 * top);
    EXPECT_LT(at(first - 8), at(first - 5));

    TXYPlot* plot = w->XYPlot1;
    plot->repaint();
    plot->SetXMin(first + 5);
    plot->SetXMax(first + 10);
    ASSERT_GT(plot->XMin(), profile->FX.front());
    const QPoint inPlot((plot->PlotHitRect().left + plot->PlotHitRect().right) / 2,
                        (plot->PlotHitRect().top + plot->PlotHitRect().bottom) / 2);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(inPlot), plot->mapToGlobal(QPointF(inPlot)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(plot, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(inPlot), plot->mapToGlobal(QPointF(inPlot)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(plot, &release);
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(inPlot), plot->mapToGlobal(QPointF(inPlot)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(plot, &twice);
    QApplication::sendEvent(plot, &release);
    EXPECT_LE(plot->XMin(), profile->FX.front());
    EXPECT_GE(plot->XMax(), profile->FX.back());
}

TEST_F(IsoDist, EmptyFormulaEmptiesListAndPlotOnly)
{
    Show("C6H12O6");
    const QString total = w->lblResultTotalProb->text(), molecules = w->lblNoMolecules->text();
    Show("");
    EXPECT_EQ(w->MassListModel->rowCount(), 0);
    EXPECT_EQ(w->XYPlot1->PlotList().Count(), 0);
    EXPECT_EQ(w->lblResultTotalProb->text(), total);
    EXPECT_EQ(w->lblNoMolecules->text(), molecules);
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(IsoDist, ParseErrorShowsTheFormulasMessage)
{
    Show("C6H12O6");
    const QString total = w->lblResultTotalProb->text();
    Show("(CH3");
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Open and Closed Parentheses do not match!");
    EXPECT_EQ(messages[0].caption, "Parenthesis Error");
    EXPECT_EQ(w->MassListModel->rowCount(), 0);
    EXPECT_EQ(w->XYPlot1->PlotList().Count(), 0);
    EXPECT_EQ(w->lblResultTotalProb->text(), total);
    // A formula that begins with a digit is refused without a message.
    Show("2H");
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(w->MassListModel->rowCount(), 0);
}

TEST_F(IsoDist, TooLargeFineStructureIsExplained)
{
    w->edTiefe->setValue(5);
    Show("Sn50Xe50Hg50");
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("The isotope fine structure of this formula is too large"));
    EXPECT_EQ(messages[0].caption, "Isotope Pattern Too Large");
    EXPECT_EQ(w->MassListModel->rowCount(), 0);
    EXPECT_EQ(w->XYPlot1->PlotList().Count(), 0);
    EXPECT_EQ(w->lblResultTotalProb->text(), "-");
    EXPECT_EQ(w->lblNoMolecules->text(), "-");
}

// Heavy proteins at the window's defaults: the profile of a 45 kDa protein
// once took 50 s on every Go, bovine serum albumin at precision 4 (as the
// refusal at precision 5 advises) five minutes. Each stick now touches only
// the grid points near it; the figures are in the benchmarks, the limit here
// only catches a return of the old cost.
TEST_F(IsoDist, HeavyProteinsAreDrawnWithoutALongWait)
{
    const struct {
        const char* formula;
        int depth;
    } cases[] = {{"C2000H3100N540O600S20", TfrmIsoDist::DefaultDepth}, {"C2934H4615N781O897S39", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        {
            const QSignalBlocker b(w->edTiefe);
            w->edTiefe->setValue(c.depth);
        }
        {
            const TTimeLimit limit(std::chrono::seconds(30), c.formula);
            Show(c.formula);
        }
        EXPECT_TRUE(TakeMessages().empty());
        ASSERT_NE(Member(w->XYPlot1, 1), nullptr);
        EXPECT_GT(w->Sticks->size(), 10000u);
        EXPECT_EQ(Member(w->XYPlot1, 1)->FCount, static_cast<int>(w->ProfileSampling().count));
        EXPECT_GT(w->Profile->size(), 10000u);
    }
}

TEST_F(IsoDist, TooWideProfileIsRefusedWithAMessageAndTheSticksStay)
{
    // 41 sticks over 80 mass units: 8.3 million points at 10^6.
    {
        const QSignalBlocker b(w->JvEditResolvingPower);
        w->JvEditResolvingPower->setValue(1000000);
    }
    Show("Br100");
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "Profile Too Large");
    EXPECT_TRUE(messages[0].text.contains("at most 5000000"));
    EXPECT_EQ(w->XYPlot1->PlotList().Count(), 1);
    EXPECT_NE(Member(w->XYPlot1, 0), nullptr);
    EXPECT_TRUE(w->Profile->empty());
    EXPECT_EQ(w->ProfileStatus(), TProfileStatus::TooManyPoints);
    // At 10^5 the same pattern draws.
    w->JvEditResolvingPower->stepBy(-900);
    EXPECT_EQ(w->JvEditResolvingPower->value(), 100000);
    EXPECT_TRUE(TakeMessages().empty());
    ASSERT_NE(Member(w->XYPlot1, 1), nullptr);
    EXPECT_EQ(Member(w->XYPlot1, 1)->FCount, static_cast<int>(w->ProfileSampling().count));
}

// The peaks of a molecule of many megadaltons are thousands of mass units
// wide: its profile needs more points than the window draws, whatever the
// sticks' range. The window says so in its own words before it sets any
// memory aside (these once ended in "std::bad_alloc" or took 22 GB), and
// the sticks stay.
TEST_F(IsoDist, ProfilesOfHugeMoleculesAreRefusedBeforeTheirMemoryIsTaken)
{
    // Points of a peak are about a third of the mass at any resolving power:
    // 36 MDa need 13 million points at R 10^4 and 12.6 million at R 100;
    // 403 MDa (C33554432) 140 million.
    struct TCase {
        const char* formula;
        const char* points;
    };
    for (const TCase& c : {TCase{"C3000000", "13360000"},
                           TCase{"(((((((((((((((((((((((((C)2)2)2)2)2)2)2)2)2)2)2)2)2)2)2)2)2)2)2)2)2)2)2)2)2",
                                 "140165000"}}) {
        const char* formula = c.formula;
        SCOPED_TRACE(formula);
        {
            const TMemoryLimit limit(256u << 20);
            const TTimeLimit time(std::chrono::seconds(30), formula);
            Show(formula);
        }
        auto messages = TakeMessages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].caption, "Profile Too Large");
        EXPECT_EQ(messages[0].text, QStringLiteral("The Gaussian profile of this pattern would need %1 points (at "
                                                   "most 5000000). %2")
                                        .arg(QLatin1String(c.points),
                                             QLatin1String("The peaks of a molecule this heavy are too wide to be "
                                                           "drawn at any resolution.")));
        EXPECT_TRUE(w->Profile->empty());
        EXPECT_GT(w->Sticks->size(), 100u);
        EXPECT_NE(Member(w->XYPlot1, 0), nullptr);
        EXPECT_EQ(Member(w->XYPlot1, 1), nullptr);
        EXPECT_GT(w->MassListModel->rowCount(), 100);
    }
}

// Should the system refuse memory all the same, the window shows the
// program's own message, keeps nothing half made, and works again after.
TEST_F(IsoDist, MemoryTheSystemRefusesIsReportedInTheProgramsWords)
{
    {
        const QSignalBlocker b(w->cbHR);
        w->cbHR->setChecked(true);
    }
    // The lists of the window are made small first: large ones an earlier
    // test left, given back under the limit, would pay for this one.
    Show("H2O");
    {
        // The high-resolution list of this protein takes 77 MB.
        const TMemoryLimit limit(24u << 20);
        Show("C2000H3100N540O600S20");
    }
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "Not Enough Memory");
    EXPECT_EQ(messages[0].text, "There is not enough memory to compute the isotope pattern of this formula. "
                                "Please choose a lower Precision or Resolution.");
    EXPECT_EQ(w->MassListModel->rowCount(), 0);
    EXPECT_EQ(w->XYPlot1->PlotList().Count(), 0);
    EXPECT_EQ(w->lblNoMolecules->text(), "-");
    EXPECT_EQ(w->lblResultTotalProb->text(), "-");

    w->cbHR->setChecked(false);
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(w->MassListModel->rowCount(), 81);
    EXPECT_NE(Member(w->XYPlot1, 1), nullptr);
}

TEST_F(IsoDist, ResolvingPowerRecalculatesOnEnterLeaveOrStepAndStaysInRange)
{
    Show("F");
    ASSERT_EQ(w->Profile->size(), 2000u);
    TResolvingPowerEdit* r = w->JvEditResolvingPower;
    r->selectAll();
    QTest::keyClicks(r, "100");
    EXPECT_EQ(r->value(), 100);
    EXPECT_EQ(w->Profile->size(), 2000u);  // typing alone does not recalculate
    QTest::keyClick(r, Qt::Key_Return);
    EXPECT_EQ(w->Profile->size(), 20u);  // 10 points per mass unit

    r->stepBy(1);  // the up button
    EXPECT_EQ(r->value(), 1100);
    EXPECT_EQ(w->Profile->size(), 2 * 110u);

    // Whatever is typed, the value stays in its range.
    r->selectAll();
    QTest::keyClicks(r, "99999999");
    QTest::keyClick(r, Qt::Key_Return);
    EXPECT_LE(r->value(), TfrmIsoDist::MaxResolvingPower);
    EXPECT_GE(r->value(), TfrmIsoDist::MinResolvingPower);
    r->selectAll();
    QTest::keyClicks(r, "5");
    QTest::keyClick(r, Qt::Key_Return);
    EXPECT_GE(r->value(), TfrmIsoDist::MinResolvingPower);
    r->setValue(2000000);
    EXPECT_EQ(r->value(), TfrmIsoDist::MaxResolvingPower);

    // Leaving the field recalculates too.
    {
        const QSignalBlocker b(r);
        r->setValue(500);
    }
    EXPECT_NE(w->Profile->size(), 100u);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(r, &out);
    EXPECT_EQ(w->Profile->size(), 100u);
}

// A message box takes the focus from the resolving-power edit, which Qt
// reports as leaving the field: the Calculate that shows the box must not
// start over from inside it and show the box twice.
TEST_F(IsoDist, AMessageBoxShownFromTheResolvingPowerComesOnce)
{
    struct Case {
        const char* name;
        const char* formula;
        int resolvingPower;
        std::function<void(TResolvingPowerEdit*)> act;
        const char* caption;
    };
    const Case cases[] = {
        {"Enter with a formula that does not parse", "(CH3", 10000,
         [](TResolvingPowerEdit* r) { QTest::keyClick(r, Qt::Key_Return); }, "Parenthesis Error"},
        {"up button to a profile too large", "Br100", 999000, [](TResolvingPowerEdit* r) { r->stepBy(1); },
         "Profile Too Large"},
        // The exception display's box, for a count too large for the program.
        {"Page Down with a count beyond 32 bits", "H2147483648", 10000,
         [](TResolvingPowerEdit* r) { QTest::keyClick(r, Qt::Key_PageDown); }, kApplicationTitle},
        {"down button with a group count beyond 32 bits", "(C1000000)3000", 10000,
         [](TResolvingPowerEdit* r) { r->stepBy(-1); }, kApplicationTitle},
    };
    struct TRestoreCapture {
        ~TRestoreCapture() { InstallMessageCapture(); }
    } restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const QSignalBlocker b(w->JvEditResolvingPower);
            w->JvEditResolvingPower->setValue(c.resolvingPower);
        }
        w->edFormula->setText(c.formula);
        std::vector<std::string> captions;
        SetMessageHook([&](const TMessageRequest& m) {
            captions.push_back(m.caption.toStdString());
            if (captions.size() == 1) {
                // What the modal box does to the edit that has the focus.
                QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
                QApplication::sendEvent(w->JvEditResolvingPower, &out);
            }
            return QMessageBox::Ok;
        });
        w->JvEditResolvingPower->setFocus();
        c.act(w->JvEditResolvingPower);
        InstallMessageCapture();
        EXPECT_EQ(captions, std::vector<std::string>{c.caption});
    }
    // The window calculates again afterwards.
    {
        const QSignalBlocker b(w->JvEditResolvingPower);
        w->JvEditResolvingPower->setValue(TfrmIsoDist::DefaultResolvingPower);
    }
    Show("C6H12O6");
    EXPECT_GT(w->MassListModel->rowCount(), 0);
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(IsoDist, PrecisionCannotBeTypedAndEveryChangeRecalculates)
{
    Show("C6H12O6");
    w->cbHR->setChecked(true);
    const int rowsAt5 = w->MassListModel->rowCount();
    QTest::keyClicks(w->edTiefe, "9");
    EXPECT_EQ(w->edTiefe->value(), 5);
    w->edTiefe->stepBy(5);  // the up button, five times at once
    EXPECT_EQ(w->edTiefe->value(), 10);
    auto ref = Reference("C6H12O6", 10, true);
    EXPECT_EQ(w->MassListModel->rowCount(), static_cast<int>(ref->fine.size()));
    EXPECT_GT(w->MassListModel->rowCount(), rowsAt5);
}

TEST_F(IsoDist, ExportMenuNamesTheFormulaWhenOpened)
{
    Show("CH4");
    emit w->CopyData1->aboutToShow();
    EXPECT_EQ(w->SaveToFileisolisttxt1->text(), "SaveToFile 'C H4' (CSV)");
    // Another formula is named once the menu opens again, not before.
    Show("C6H12O6");
    EXPECT_EQ(w->SaveToFileisolisttxt1->text(), "SaveToFile 'C H4' (CSV)");
    emit w->CopyData1->aboutToShow();
    EXPECT_EQ(w->SaveToFileisolisttxt1->text(), "SaveToFile 'C6 H12 O6' (CSV)");
}

TEST_F(IsoDist, PatternFilesHoldTheEnginesBytes)
{
    QTemporaryDir dir;
    directory = dir.path();
    // The files hold the pattern at the precision shown.
    for (auto [hr, depth] : std::vector<std::pair<bool, int>>{{false, 5}, {true, 5}, {false, 3}, {true, 7}}) {
        SCOPED_TRACE(depth);
        {
            const QSignalBlocker b(w->cbHR), b2(w->edTiefe);
            w->cbHR->setChecked(hr);
            w->edTiefe->setValue(depth);
        }
        Show("C6H12O6");
        // An existing file is replaced.
        QFile old(dir.filePath("C6 H12 O6-LR.csv"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents that are longer than nothing");
        old.close();
        w->SaveToFileisolisttxt1->trigger();
        EXPECT_TRUE(TakeMessages().empty());

        MS::TFormula f;
        ASSERT_TRUE(f.Parse("C6H12O6"));
        if (hr)
            f.FineStructure(depth, false, false);
        else
            f.ClusteredPattern(depth, false, 0.8L, 0, false);
        QTemporaryDir refDir;
        const std::string lr = refDir.filePath("lr.csv").toStdString(), hrName = refDir.filePath("hr.csv").toStdString();
        f.SaveClusteredPatternCsv(lr);
        f.SaveFineStructureCsv(hrName);
        const QByteArray lrBytes = ReadAll(dir.filePath("C6 H12 O6-LR.csv"));
        const QByteArray hrBytes = ReadAll(dir.filePath("C6 H12 O6-HR.csv"));
        EXPECT_EQ(lrBytes, ReadStd(lr)) << hr;
        EXPECT_EQ(hrBytes, ReadStd(hrName)) << hr;
        EXPECT_TRUE(lrBytes.startsWith("Mass;Abundance;Rel.Abundance;Multiplicity\r\n"));
        EXPECT_EQ(hrBytes.count("\r\n"), 1 + static_cast<int>(f.FineStructure(depth, false, false)->size()));
    }
}

TEST_F(IsoDist, PatternFileFailuresAndCancelAreReported)
{
    Show("C6H12O6");
    // Cancelled: nothing written, nothing said.
    directory.clear();
    w->SaveToFileisolisttxt1Click();
    EXPECT_EQ(directoryDialogs, 1);
    EXPECT_TRUE(TakeMessages().empty());

    // A folder that does not exist: the file error is shown.
    QTemporaryDir dir;
    directory = dir.filePath("missing");
    w->SaveToFileisolisttxt1Click();
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "Error");
    EXPECT_FALSE(messages[0].text.isEmpty());

    // A disk that fills up on the second file (also for root): the error is
    // shown and neither file is replaced.
    QTemporaryDir full;
    directory = full.path();
    {
        QFile lr(full.filePath("C20 H30 Br Cl2-LR.csv")), hr(full.filePath("C20 H30 Br Cl2-HR.csv"));
        ASSERT_TRUE(lr.open(QIODevice::WriteOnly) && hr.open(QIODevice::WriteOnly));
        lr.write("old LR");
        hr.write("old HR");
    }
    Show("C20H30Cl2Br");
    w->SaveToFileisolisttxt1Click();
    const QByteArray lrText = ReadAll(full.filePath("C20 H30 Br Cl2-LR.csv"));
    ASSERT_GT(ReadAll(full.filePath("C20 H30 Br Cl2-HR.csv")).size(), lrText.size() + 100);
    QFile::remove(full.filePath("C20 H30 Br Cl2-HR.csv"));
    QFile old(full.filePath("C20 H30 Br Cl2-LR.csv"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old LR");
    old.close();
    TakeMessages();
    {
        const TFileSizeLimit fullDisk(static_cast<rlim_t>(lrText.size()) + 50);
        w->SaveToFileisolisttxt1Click();
    }
    messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "Error");
    EXPECT_EQ(ReadAll(full.filePath("C20 H30 Br Cl2-LR.csv")), "old LR");
    EXPECT_FALSE(QFile::exists(full.filePath("C20 H30 Br Cl2-HR.csv")));
    EXPECT_EQ(QDir(full.path()).entryList(QDir::Files).size(), 1);

    // Without a shown pattern no folder is asked for.
    Show("(CH3");
    TakeMessages();
    w->SaveToFileisolisttxt1Click();
    messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "There is no isotope pattern to save.");
    EXPECT_EQ(directoryDialogs, 4);
}

TEST_F(IsoDist, PatternFileNamesStayInTheChosenFolder)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    EXPECT_EQ(TfrmIsoDist::PatternFilePath(folder, "C6 H12 O6", "-LR.csv"), folder + "/C6 H12 O6-LR.csv");
    EXPECT_EQ(TfrmIsoDist::PatternFilePath(folder + "/", "(C H3)2 C H+", "-HR.csv"), folder + "/(C H3)2 C H+-HR.csv");
    for (const char* name : {"../evil", "a/b", "/etc/passwd", "..", "."})
        EXPECT_TRUE(TfrmIsoDist::PatternFilePath(folder, name, "").isEmpty()) << name;
    EXPECT_TRUE(TfrmIsoDist::PatternFilePath(folder, "../x", "-LR.csv").isEmpty());
    // Dots alone inside a name are a plain file name.
    EXPECT_EQ(TfrmIsoDist::PatternFilePath(folder, "..", "-LR.csv"), folder + "/..-LR.csv");
    EXPECT_TRUE(TfrmIsoDist::PatternFilePath(QString(), "C", "-LR.csv").isEmpty());
}

TEST_F(IsoDist, ClipboardCopiesAreLargeAndLeaveTheFontsAlone)
{
    Show("C6H12O6");
    const QFont title = w->XYPlot1->PlotTitleFont(), label = w->XYPlot1->AxisLabelFont(),
                axisTitle = w->XYPlot1->AxisTitleFont();
    QGuiApplication::clipboard()->clear();
    w->CopyIsotopPatterntoClipboardEMF->trigger();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    const QByteArray svg = data->data("image/svg+xml");
    EXPECT_TRUE(svg.contains("<svg"));
    EXPECT_TRUE(svg.contains("Isotopic Distribution"));
    EXPECT_GT(CountInk(DrawSvg(svg)).red, 200);
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(1500, 1000));
    EXPECT_EQ(w->XYPlot1->PlotTitleFont(), title);
    EXPECT_EQ(w->XYPlot1->AxisLabelFont(), label);
    EXPECT_EQ(w->XYPlot1->AxisTitleFont(), axisTitle);
    EXPECT_EQ(w->XYPlot1->PlotTitleFont().pixelSize(), 13);

    QGuiApplication::clipboard()->clear();
    w->CopyIsotopPatterntoClipboardBMP->trigger();
    const QImage img = QGuiApplication::clipboard()->image();
    EXPECT_EQ(img.size(), QSize(1500, 1000));
    // The copy shows the pattern: its sticks in red, and black beyond the
    // axes and labels, which a plot without data draws alone.
    const auto [red, black] = CountInk(img);
    EXPECT_GT(red, 500);
    w->XYPlot1->ClearPlots();
    const auto [redEmpty, blackEmpty] = CountInk(w->XYPlot1->RenderImage(1500, 1000));
    w->Calculate();
    EXPECT_EQ(redEmpty, 0);
    EXPECT_GT(black, blackEmpty + 500);
    EXPECT_EQ(w->XYPlot1->AxisTitleFont(), axisTitle);
    EXPECT_TRUE(TakeMessages().empty());

    // The copy is the plot drawn with 16-point titles and axis labels, not
    // with the fonts of the window.
    const QImage windowFonts = w->XYPlot1->RenderImage(1500, 1000);
    TPlotFont* fonts[] = {&w->XYPlot1->PlotTitleFont(), &w->XYPlot1->AxisLabelFont(), &w->XYPlot1->AxisTitleFont()};
    const TPlotFont saved[] = {*fonts[0], *fonts[1], *fonts[2]};
    for (TPlotFont* f : fonts)
        f->setPointSize(16);
    const QImage large = w->XYPlot1->RenderImage(1500, 1000);
    for (int i = 0; i < 3; ++i)
        *fonts[i] = saved[i];
    EXPECT_NE(large, windowFonts);
    EXPECT_EQ(img.convertToFormat(large.format()), large);
}

TEST_F(IsoDist, PictureFilesFollowTheChosenType)
{
    Show("C6H12O6");
    QTemporaryDir dir;
    saveChoice = TfrmIsoDist::TSaveChoice{dir.filePath("plot.svg"), 1};
    w->SaveIsotopPatterntoFile->trigger();
    const QByteArray svg = ReadAll(dir.filePath("plot.svg"));
    EXPECT_TRUE(svg.contains("<svg"));
    EXPECT_TRUE(svg.contains("1500"));

    saveChoice = TfrmIsoDist::TSaveChoice{dir.filePath("plot.bmp"), 2};
    w->SaveIsotopPatterntoFileClick();
    EXPECT_TRUE(ReadAll(dir.filePath("plot.bmp")).startsWith("BM"));
    EXPECT_EQ(QImage(dir.filePath("plot.bmp")).size(), QSize(1500, 1000));
    // Both files hold the pattern, not only the axes: the red sticks.
    EXPECT_GT(CountInk(QImage(dir.filePath("plot.bmp"))).red, 500);
    EXPECT_GT(CountInk(DrawSvg(svg)).red, 200);

    // Cancelled: no file.
    saveChoice.reset();
    w->SaveIsotopPatterntoFileClick();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);

    // A file that cannot be written is reported by the plot.
    saveChoice = TfrmIsoDist::TSaveChoice{dir.filePath("missing/plot.svg"), 1};
    w->SaveIsotopPatterntoFileClick();
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Could not Save EMF File");
}

TEST_F(IsoDist, CloseHidesTheWindow)
{
    Show("C6H12O6");
    w->btnClose->click();
    EXPECT_TRUE(w->isHidden());
    EXPECT_EQ(frmIsoDist, w);
    EXPECT_EQ(w->MassListModel->rowCount(), static_cast<int>(Reference("C6H12O6", 5, false)->list.size()));
}

TEST_F(IsoDist, OpenedFromTheMainWindowBesideItAndRefreshedByGoWhileVisible)
{
    ASSERT_NE(frmPSE, nullptr);
    w->hide();
    // The window system's answer to the fixture's size must not come later.
    QApplication::processEvents();
    w->resize(TfrmIsoDist::DefaultWidth, TfrmIsoDist::DefaultHeight);
    frmPSE->show();
    frmPSE->move(0, 30);
    QApplication::processEvents();

    // Hidden: Go leaves the window alone.
    Show("F");
    w->hide();
    frmPSE->cbFormula->setEditText("C2H6O");
    frmPSE->btnGoClick();
    EXPECT_EQ(w->edFormula->text(), "F");

    // The menu entry copies the formula, places the window and calculates.
    frmPSE->cbFormula->setEditText("C6H12O6");
    frmPSE->mnuIsoDist->trigger();
    EXPECT_FALSE(w->isHidden());
    EXPECT_EQ(w->edFormula->text(), "C6H12O6");
    EXPECT_EQ(w->height(), frmPSE->height());
    EXPECT_EQ(w->frameGeometry().left(), frmPSE->frameGeometry().left() + frmPSE->frameGeometry().width());
    EXPECT_EQ(w->frameGeometry().top(), frmPSE->frameGeometry().top());
    ExpectListIs(Reference("C6H12O6", 5, false)->list, frmPSE->MonoDigits);

    // Visible: Go refreshes it with the box's text.
    frmPSE->cbFormula->setEditText("C2H6O");
    frmPSE->btnGoClick();
    EXPECT_EQ(w->edFormula->text(), "C2H6O");
    ExpectListIs(Reference("C2H6O", 5, false)->list, frmPSE->MonoDigits);

    // A failed Go does not reach it.
    frmPSE->cbFormula->setEditText("(CH3");
    frmPSE->btnGoClick();
    TakeMessages();
    EXPECT_EQ(w->edFormula->text(), "C2H6O");
    EXPECT_GT(w->MassListModel->rowCount(), 0);

    // An empty box keeps the window's formula.
    frmPSE->cbFormula->setEditText("");
    frmPSE->mnuIsoDistClick();
    EXPECT_EQ(w->edFormula->text(), "C2H6O");
    ExpectListIs(Reference("C2H6O", 5, false)->list, frmPSE->MonoDigits);
    frmPSE->hide();
}

TEST_F(IsoDist, PictureDialogTitleNamesTheTypeAndATypedSuffixDecides)
{
    const std::unique_ptr<QFileDialog> dialog = w->MakeSaveDialog();
    EXPECT_EQ(dialog->windowTitle(), "Save Isotope Pattern to SVG");
    EXPECT_EQ(dialog->nameFilters(), TfrmIsoDist::SaveDialogFilters);
    emit dialog->filterSelected(TfrmIsoDist::SaveDialogFilters[1]);
    EXPECT_EQ(dialog->windowTitle(), "Save Isotope Pattern to BMP");
    EXPECT_EQ(dialog->defaultSuffix(), "bmp");
    emit dialog->filterSelected(TfrmIsoDist::SaveDialogFilters[0]);
    EXPECT_EQ(dialog->windowTitle(), "Save Isotope Pattern to SVG");
    EXPECT_EQ(dialog->defaultSuffix(), "svg");

    Show("C6H12O6");
    QTemporaryDir dir;
    struct Case {
        const char* name;
        int filter;
        bool bitmap;
    };
    const Case cases[] = {
        {"typed.bmp", TfrmIsoDist::PictureSvg, true},  {"typed.BMP", TfrmIsoDist::PictureSvg, true},
        {"typed.svg", TfrmIsoDist::PictureBmp, false}, {"plain", TfrmIsoDist::PictureBmp, true},
        {"plain.txt", TfrmIsoDist::PictureSvg, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        saveChoice = TfrmIsoDist::TSaveChoice{dir.filePath(c.name), c.filter};
        w->SaveIsotopPatterntoFileClick();
        const QByteArray bytes = ReadAll(dir.filePath(c.name));
        if (c.bitmap)
            EXPECT_TRUE(bytes.startsWith("BM"));
        else
            EXPECT_TRUE(bytes.contains("<svg"));
        QFile::remove(dir.filePath(c.name));
    }
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(IsoDist, CtrlCCopiesThePlotWhileASpinBoxHasTheFocus)
{
    Show("C6H12O6");
    // Offscreen, a window hidden by an earlier test and shown again is still
    // the system's focus window, so asking for activation changes nothing
    // and the application keeps no active window: make it active directly.
    w->activateWindow();
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    ASSERT_EQ(QApplication::activeWindow(), w);
    for (QSpinBox* spin : {w->edTiefe, static_cast<QSpinBox*>(w->JvEditResolvingPower)}) {
        SCOPED_TRACE(spin->objectName().toStdString());
        spin->setFocus();
        spin->selectAll();
        ASSERT_EQ(QApplication::focusWidget(), spin);
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(spin, Qt::Key_C, Qt::ControlModifier);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(data->data("image/svg+xml").contains("<svg"));
        EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(1500, 1000));
    }
    EXPECT_EQ(w->JvEditResolvingPower->value(), TfrmIsoDist::DefaultResolvingPower);
}

TEST_F(IsoDist, TickLabelsOfALargeMoleculeDoNotOverlap)
{
    // Insulin at the window's own size: a step of 1 would put about 25
    // masses side by side.
    w->resize(TfrmIsoDist::DefaultWidth, TfrmIsoDist::DefaultHeight);
    Show("C257H383N65O77S6");
    w->XYPlot1->repaint();
    QApplication::processEvents();
    TXYPlot* plot = w->XYPlot1;
    const std::vector<double> ticks = plot->XTicks();
    ASSERT_GE(ticks.size(), 3u);
    const QFontMetrics fm = PlotFontMetrics(plot->AxisLabelFont());
    const int stripWidth = plot->Strips().xLabel.Width();
    std::vector<xyplot::TIntRect> drawn;
    for (double v : ticks) {
        const QString text = FormatPlotFloat(v, plot->XLabelFormat(), plot->XLabelPrecision(), plot->XLabelDigits());
        const int width = fm.horizontalAdvance(text);
        const int left = xyplot::ToPixel(plot->DataToPixelX(v) - width / 2.0);
        if (left >= 0 && left + width <= stripWidth)
            drawn.push_back({left, 1, left + width, 1 + fm.height()});
    }
    EXPECT_GE(drawn.size(), 3u);
    for (size_t i = 0; i < drawn.size(); ++i)
        for (size_t j = i + 1; j < drawn.size(); ++j)
            EXPECT_FALSE(xyplot::RectsIntersect(drawn[i], drawn[j])) << ticks[i] << " and " << ticks[j];
    // The grid and the tick marks stand at the labelled values: one step.
    for (size_t i = 1; i < ticks.size(); ++i)
        EXPECT_NEAR(ticks[i] - ticks[i - 1], ticks[1] - ticks[0], 1e-9);
    EXPECT_GT(ticks[1] - ticks[0], xyplot::NiceStep(plot->XMin(), plot->XMax()));
}

// Right of the main window where the screen has room there, else left of
// it, narrowed as far as its controls allow where it must; over it only
// where neither side has that room, and always on the screen.
TEST_F(IsoDist, OpensBesideTheMainWindowOnTheSideWithRoom)
{
    w->hide();
    const QRect screen = ShowMainWindowOnTestScreen();
    ASSERT_FALSE(screen.isEmpty());
    enum TSide { Right, Left, Over };
    struct Case {
        QPoint mainAt;
        TSide side;
        bool narrowed; // to the room beside the main window
    };
    const Case cases[] = {{{0, 0}, Right, false},
                          {{448, 200}, Over, false},
                          {{900, 400}, Left, false},
                          {{730, 0}, Left, false},
                          {{600, 100}, Left, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mainAt.x() << ", " << c.mainAt.y());
        w->hide();
        QApplication::processEvents();
        w->resize(TfrmIsoDist::DefaultWidth, TfrmIsoDist::DefaultHeight);
        frmPSE->move(c.mainAt);
        QApplication::processEvents();
        frmPSE->cbFormula->setEditText("C6H12O6");
        frmPSE->mnuIsoDist->trigger();
        QApplication::processEvents();
        const QRect main = frmPSE->frameGeometry();
        const QRect frame = w->frameGeometry();
        EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                            << frame.height();
        EXPECT_EQ(w->height(), frmPSE->height());
        if (c.narrowed) {
            EXPECT_LT(w->width(), TfrmIsoDist::DefaultWidth);
            EXPECT_GE(w->width(), w->minimumSizeHint().width());
        } else {
            EXPECT_EQ(w->width(), TfrmIsoDist::DefaultWidth);
        }
        switch (c.side) {
        case Right:
            EXPECT_EQ(frame.left(), main.left() + main.width());
            EXPECT_EQ(frame.top(), main.top());
            break;
        case Left:
            EXPECT_EQ(frame.right() + 1, main.left());
            EXPECT_EQ(frame.top(), std::min(main.top(), screen.bottom() + 1 - frame.height()));
            break;
        case Over:
            EXPECT_TRUE(frame.intersects(main));
            break;
        }
    }
    // Where there is room again, the narrowed window gets its width back.
    w->hide();
    frmPSE->move(0, 0);
    QApplication::processEvents();
    frmPSE->mnuIsoDist->trigger();
    EXPECT_EQ(w->width(), TfrmIsoDist::DefaultWidth);
    w->hide();
    frmPSE->hide();
}

TEST_F(IsoDist, EveryNamedControlAndMenuItemCarriesItsName)
{
    const char* const names[] = {"edFormula", "FormulaView", "MassList", "edTiefe", "JvEditResolvingPower", "cbHR",
                                 "gbResults", "lblResultTotalProb", "lblNoMolecules", "XYPlot1", "btnGo",
                                 "btnClose", "CopyData1", "SaveToFileisolisttxt1", "SaveIsotopPatterntoFile",
                                 "CopyIsotopPatterntoClipboardEMF", "CopyIsotopPatterntoClipboardBMP"};
    for (const char* name : names)
        EXPECT_NE(w->findChild<QObject*>(name), nullptr) << name;
    EXPECT_EQ(w->objectName(), "frmIsoDist");
    EXPECT_EQ(w->MakeSaveDialog()->objectName(), "SaveDialog1");

    // The folder chooser of the CSV export, cancelled.
    Show("C6H12O6");
    w->SelectDirectory = nullptr;
    QString chooser;
    TPendingCall cancel([&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            chooser = modal->objectName();
            modal->close();
        }
    });
    w->SaveToFileisolisttxt1Click();
    EXPECT_EQ(chooser, "JvSelectDirectory1");
}

