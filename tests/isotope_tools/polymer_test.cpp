// The "Polymer" window driven offscreen over the peak link: analyses and
// spectra from files the test writes, the mass box's states, the series
// extraction and its German log.

#include "components/number_edit.h"
#include "mzml_fixture.h"
#include "qt_test_support.h"

#include "engine/formula.h"
#include "isotope_tools/polymer.h"
#include "platform/control_colour.h"
#include "platform/file_dialog.h"
#include "platform/log_memo.h"
#include "platform/window_set.h"
#include "rtl/convert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

QString General(long double v) { return QString::fromStdString(rtl::FloatToStrGeneral(v, 15)); }

class Polymer : public ::testing::Test {
protected:
    void SetUp() override
    {
        rtl::SetDecimalSeparator('.');
        ASSERT_NE(frmPolymer, nullptr);
        w = frmPolymer;
        w->btnDisconnectClick();
        w->ImportMassList(0, 0);
        w->Memo1->clear();
        w->edRepUnitMass->setText("0");
        w->edAdductIon->setText("Ag+");
        w->edFormulaRepUnit->setText("C14H20");
        w->cbAveMass->setChecked(false);
        w->seMassTol->setValue(2);
        TakeMessages();
    }
    void TearDown() override { SetFileDialogHook({}); }

    // Connect FA with the file dialog answering `file`, then Get Analyses
    // and the user's choice of analysis `analysis` (0-based).
    void ConnectTo(const QString& file, int analysis = 0)
    {
        SetFileDialogHook([file](const TFileDialogRequest&) { return file; });
        w->btnConnectClick();
        w->btnGetAnalysesClick();
        w->cbAnalyses->setCurrentIndex(analysis);
        emit w->cbAnalyses->activated(analysis);
    }
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(WriteFixtureFile(path, bytes));
        return path;
    }

    TfrmPolymer* w = nullptr;
    QTemporaryDir dir;
};

// The example series of 44 u (100 ... 320) between other peaks.
const std::vector<double> kMz = {100, 120, 144, 150, 170, 188, 200, 232, 250, 276, 300, 320};
const std::vector<double> kIntensity = {10, 3, 20, 4, 5, 40, 6, 30, 7, 20, 8, 10};

TEST_F(Polymer, ExampleSeriesAndItsLog)
{
    ConnectTo(Write("pe.mzML", MakeMzML({FixtureSpectrum("scan=1", {1, 2, 3}, {1, 1, 1}),
                                          FixtureSpectrum("scan=2", kMz, kIntensity)})));
    ASSERT_EQ(w->cbAnalyses->count(), 1);
    EXPECT_EQ(w->cbAnalyses->itemText(0), "pe.mzML");
    EXPECT_EQ(w->Memo1->Lines(), QStringList{"pe.mzML"});
    ASSERT_EQ(w->cbSpectra->count(), 2);
    EXPECT_EQ(w->cbSpectra->itemText(1), "scan=2");
    w->cbSpectra->setCurrentIndex(1);
    w->Memo1->clear();

    w->btnGetIonsClick();
    EXPECT_EQ(ControlColour(w->cbMassBox), clLimeColour);
    ASSERT_EQ(w->cbMassBox->count(), 12);
    EXPECT_EQ(w->cbMassBox->itemText(2), "144.00");
    ASSERT_EQ(w->Peaks.size(), 12u);
    EXPECT_EQ(w->Peaks[2].No, 3);

    w->edRepUnitMass->setText("44");
    w->btnExtractSeriesClick();
    EXPECT_TRUE(w->Peaks.empty());
    ASSERT_EQ(w->SeriesList.size(), 1u);

    // The statistics worked out here from the six members.
    const double m[] = {100, 144, 188, 232, 276, 320}, in[] = {10, 20, 40, 30, 20, 10};
    double si = 0, smi = 0;
    for (int k = 0; k < 6; ++k)
        si += in[k], smi += m[k] * in[k];
    MS::TFormula ag;
    ag.SetMzMode(false);
    ASSERT_TRUE(ag.Parse("Ag+"));
    const long double adduct = ag.LowestIsotopeMass();
    EXPECT_NEAR(static_cast<double>(adduct), 106.905092 - 0.000549, 1e-5);
    // The weight average is that of the neutral chains, m − a.
    double sci = 0, sc2i = 0;
    for (int k = 0; k < 6; ++k) {
        const double chain = m[k] - static_cast<double>(adduct);
        sci += chain * in[k], sc2i += chain * chain * in[k];
    }
    const double mn = smi / si - static_cast<double>(adduct), mw = sc2i / sci;

    const QStringList log = w->Memo1->Lines();
    ASSERT_EQ(log.size(), 1 + 8 + 6);
    EXPECT_EQ(log[0], "12");
    EXPECT_EQ(log[1], "--------0--------");
    EXPECT_EQ(log[2], "--------" + General(adduct) + "--------");
    EXPECT_EQ(log[3], QString::fromUtf8("Länge der Serie: 6"));
    EXPECT_EQ(log[4], QString::fromUtf8("Mittl. Intensistät: ") + General(si / 6));
    EXPECT_EQ(log[5], "Mittl. RepUnitMass: 44");
    EXPECT_TRUE(log[6].startsWith("Zahlenmittel Molmasse: " + General(mn).left(10))) << log[6].toStdString();
    EXPECT_TRUE(log[7].startsWith("Massenmittel Molmasse: " + General(mw).left(10))) << log[7].toStdString();
    EXPECT_TRUE(log[8].startsWith("PD-Wert: " + General(mw / mn).left(8))) << log[8].toStdString();
    EXPECT_EQ(log[9], "Mass: 100  Int.: 10");
    EXPECT_EQ(log[14], "Mass: 320  Int.: 10");

    // A second extraction without a new import finds nothing and logs nothing.
    w->btnExtractSeriesClick();
    EXPECT_TRUE(w->SeriesList.empty());
    EXPECT_EQ(w->Memo1->Lines().size(), log.size());
    // The mass box keeps showing the imported masses.
    EXPECT_EQ(w->cbMassBox->count(), 12);
}

TEST_F(Polymer, PeakListTextFileIsOneSpectrum)
{
    ConnectTo(Write("pe list.txt", "m/z;Intens.;S/N\n100,0;5;3\n144,0;6;3\n188,0;7;3\n"));
    ASSERT_EQ(w->cbSpectra->count(), 1);
    EXPECT_EQ(w->cbSpectra->itemText(0), "pe list");
    w->btnGetIonsClick();
    ASSERT_EQ(w->Peaks.size(), 3u);
    EXPECT_EQ(w->Peaks[1].Mz, 144);
    EXPECT_EQ(w->Peaks[1].SignalToNoise, 0); // the polymer tool takes m/z and intensity only
    // With the repeat unit still 0 the chain takes peaks within the
    // tolerance of each other: 100, 144 and 188 are too far apart.
    w->seMassTol->setValue(20);
    w->btnExtractSeriesClick();
    EXPECT_TRUE(w->SeriesList.empty());
}

TEST_F(Polymer, ImportWithoutConnectionLeavesAnEmptyGreyBox)
{
    ConnectTo(Write("pe.mzML", MakeMzML({FixtureSpectrum("s", kMz, kIntensity)})));
    w->btnGetIonsClick();
    ASSERT_EQ(w->cbMassBox->count(), 12);
    w->btnDisconnectClick();
    EXPECT_EQ(w->cbAnalyses->count(), 0);
    EXPECT_EQ(w->cbSpectra->count(), 0);
    // Get Ion Series without a chosen spectrum does nothing.
    w->btnGetIonsClick();
    EXPECT_EQ(w->cbMassBox->count(), 12);
    w->ImportMassList(1, 1);
    EXPECT_EQ(w->cbMassBox->count(), 0);
    EXPECT_EQ(ControlColour(w->cbMassBox), clAppWorkSpace);
    EXPECT_TRUE(w->Peaks.empty());
}

TEST_F(Polymer, DamagedSpectrumIsReportedAndChangesNothing)
{
    TFixtureSpectrum bad = FixtureSpectrum("bad", {1, 2}, {3, 4});
    bad.Arrays[0].Base64Override = "%%%";
    ConnectTo(Write("pe.mzML", MakeMzML({FixtureSpectrum("good", kMz, kIntensity), bad})));
    w->btnGetIonsClick();
    ASSERT_EQ(w->Peaks.size(), 12u);
    w->cbSpectra->setCurrentIndex(1);
    EXPECT_THROW(w->btnGetIonsClick(), EPeakLinkError);
    EXPECT_EQ(w->Peaks.size(), 12u);
    EXPECT_EQ(w->cbMassBox->count(), 12);
    EXPECT_EQ(ControlColour(w->cbMassBox), clLimeColour);
}

TEST_F(Polymer, FailedOpenOnConnectKeepsTheLists)
{
    ConnectTo(Write("pe.mzML", MakeMzML({FixtureSpectrum("s", kMz, kIntensity)})));
    ASSERT_EQ(w->cbAnalyses->count(), 1);
    const QString broken = Write("broken.mzML", MakeMzML({FixtureSpectrum("s", kMz, kIntensity)}).left(200));
    SetFileDialogHook([broken](const TFileDialogRequest&) { return broken; });
    EXPECT_THROW(w->btnConnectClick(), EPeakLinkError);
    EXPECT_EQ(w->cbAnalyses->count(), 1);
    EXPECT_EQ(w->cbSpectra->count(), 1);
    // A cancelled dialog connects without opening anything more.
    SetFileDialogHook([](const TFileDialogRequest&) { return QString(); });
    w->btnConnectClick();
    EXPECT_TRUE(w->Connected);
    w->btnGetAnalysesClick();
    EXPECT_EQ(w->cbAnalyses->count(), 1);
}

TEST_F(Polymer, RepeatUnitMassFromTheFormula)
{
    w->edFormulaRepUnit->setText("C14H20");
    w->edFormulaRepUnitExit();
    EXPECT_EQ(w->edRepUnitMass->text(), "188.16");
    w->cbAveMass->click();
    EXPECT_EQ(w->edRepUnitMass->text(), "188.31");
    w->cbAveMass->setChecked(false);
    // A charged formula gives a mass, not a mass per charge.
    EXPECT_NEAR(static_cast<double>(w->RepeatUnitMass("C2H4+2")), 28.0313 - 2 * 0.000549, 1e-3);
    w->edFormulaRepUnit->setText("C14Xx");
    w->edFormulaRepUnitExit();
    EXPECT_EQ(w->edRepUnitMass->text(), "0.00");
    EXPECT_EQ(TakeMessages().size(), 1u);
    w->edFormulaRepUnit->clear();
    w->edFormulaRepUnitExit();
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(Polymer, RepeatUnitAndAdductAreLowestIsotopeMasses)
{
    // Isotope masses (AME): the lowest isotope of B and Fe is not the most
    // abundant one.
    const double h = 1.00782503207, b10 = 10.0129370, fe54 = 53.9396090, electron = 0.000548579909;
    const struct {
        const char* formula;
        double mass;
        const char* field;
    } cases[] = {
        {"C14H20", 14 * 12.0 + 20 * h, "188.16"},
        {"B10H14", 10 * b10 + 14 * h, "114.24"},
        {"Fe", fe54, "53.94"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        EXPECT_NEAR(static_cast<double>(w->RepeatUnitMass(c.formula)), c.mass, 2e-6);
        w->edFormulaRepUnit->setText(c.formula);
        w->edFormulaRepUnitExit();
        EXPECT_EQ(w->edRepUnitMass->text(), c.field);
    }

    // The adduct's mass in the log and in the averages.
    w->edAdductIon->setText("Fe+");
    w->edRepUnitMass->setText("44");
    std::vector<TMassPeak> peaks;
    for (double mz : {100.0, 144.0, 188.0}) {
        TMassPeak p;
        p.Mz = mz;
        p.Intensity = 1;
        peaks.push_back(p);
    }
    w->ExtractIonSeries(peaks, 5);
    const QStringList log = w->Memo1->Lines();
    ASSERT_GE(log.size(), 6);
    const double adduct = fe54 - electron;
    EXPECT_NEAR(log[1].mid(8, log[1].size() - 16).toDouble(), adduct, 2e-6) << log[1].toStdString();
    EXPECT_NEAR(log[5].mid(QString("Zahlenmittel Molmasse: ").size()).toDouble(), 144 - adduct, 2e-6);
}

TEST_F(Polymer, AnAdductThatDoesNotParseIsReportedOncePerExtraction)
{
    w->edAdductIon->setText("Xx+");
    w->edRepUnitMass->setText("44");
    std::vector<TMassPeak> peaks;
    for (double mz : {100.0, 144.0, 188.0, 232.0, 276.0, 1000.0, 1044.0})
        peaks.push_back(TMassPeak{0, mz, 1});
    ASSERT_EQ(w->ExtractIonSeries(peaks, 5).size(), 2u);
    EXPECT_EQ(TakeMessages().size(), 1u);
    EXPECT_TRUE(w->Memo1->Lines().contains("--------0--------"));
}

TEST_F(Polymer, ExtractionUsesTheWholeRepeatUnitMass)
{
    // C2H4O is 44.0262 u; its field shows 44.03. The third member lies
    // 0.098 u below its place, inside the tolerance of 0.1 from the whole
    // unit but not from the field's 44.03.
    const double unit = 2 * 12.0 + 4 * 1.00782503207 + 15.99491461956;
    std::vector<double> members{500};
    for (int k = 1; k < 6; ++k)
        members.push_back(members.back() + unit - (k == 2 ? 0.098 : 0));
    const auto list = [&] {
        std::vector<TMassPeak> peaks;
        for (double mz : {480.0, 510.0, 530.0, 560.0, 600.0, 650.0, 700.0, 740.0})
            peaks.push_back(TMassPeak{0, mz, 5});
        for (double mz : members)
            peaks.push_back(TMassPeak{0, mz, 10});
        SortMassPeaksByMz(peaks);
        return peaks;
    };
    w->edFormulaRepUnit->setText("C2H4O");
    w->edFormulaRepUnitExit();
    ASSERT_EQ(w->edRepUnitMass->text(), "44.03");
    w->seMassTol->setValue(0.1);
    std::vector<TMassPeak> peaks = list();
    ASSERT_EQ(w->ExtractIonSeries(peaks, 5).size(), 1u);
    std::vector<double> found;
    for (const TMassPeak& p : w->SeriesList[0])
        found.push_back(static_cast<double>(p.Mz));
    EXPECT_EQ(found, members);

    // A typed mass is taken as typed: 43.9 is no step of these peaks.
    w->edRepUnitMass->setText("43.9");
    peaks = list();
    EXPECT_TRUE(w->ExtractIonSeries(peaks, 5).empty());
}

TEST_F(Polymer, ExtractionCanBeStoppedAndChangesNothing)
{
    // Long enough that the chaining asks whether to go on.
    std::vector<TMassPeak> big;
    for (int k = 0; k < 60'000; ++k)
        big.push_back(TMassPeak{k + 1, 500 + 0.25 * k, 1});
    w->edRepUnitMass->setText("44");
    w->Memo1->Add("before");
    bool lockedWhileRunning = false;
    QTimer click;
    click.setSingleShot(true);
    QObject::connect(&click, &QTimer::timeout, w, [&] {
        lockedWhileRunning = w->Extracting() && !w->btnGetIons->isEnabled() && !w->seMassTol->isEnabled() &&
                             w->btnExtractSeries->text() == "Cancel";
        QTest::mouseClick(w->btnExtractSeries, Qt::LeftButton);
    });
    click.start(0);
    std::vector<TMassPeak> peaks = big;
    w->ExtractIonSeries(peaks, 5);
    EXPECT_TRUE(lockedWhileRunning);
    EXPECT_TRUE(w->SeriesList.empty());
    ASSERT_EQ(peaks.size(), big.size());
    EXPECT_EQ(peaks.back().No, big.back().No);
    EXPECT_EQ(w->Memo1->Lines(), (QStringList{"before", "Extraktion abgebrochen."}));
    EXPECT_FALSE(w->Extracting());
    EXPECT_TRUE(w->btnGetIons->isEnabled());
    EXPECT_EQ(w->btnExtractSeries->text(), "Extract Ion Series");

    // Stopped while the log of one long series goes in: the lines written
    // are taken back.
    std::vector<TMassPeak> chain;
    for (int k = 0; k < 30'000; ++k)
        chain.push_back(TMassPeak{k + 1, 500 + 44.0 * k, 1});
    const int before = w->Memo1->document()->blockCount();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, w, [&] {
        if (w->Memo1->document()->blockCount() > before && w->Extracting())
            w->btnExtractSeriesClick();
    });
    watch.start(0);
    peaks = chain;
    w->ExtractIonSeries(peaks, 5);
    watch.stop();
    EXPECT_TRUE(w->SeriesList.empty());
    EXPECT_EQ(peaks.size(), chain.size());
    EXPECT_EQ(w->Memo1->Lines(),
              (QStringList{"before", "Extraktion abgebrochen.", "Extraktion abgebrochen."}));

    // Left to run, the same list gives its series.
    peaks = chain;
    w->ExtractIonSeries(peaks, 5);
    ASSERT_EQ(w->SeriesList.size(), 1u);
    EXPECT_EQ(w->SeriesList[0].size(), chain.size());
    EXPECT_TRUE(peaks.empty());
}

} // namespace
