// The "Polymer" window driven offscreen over the peak link: analyses and
// spectra from files the test writes, the mass box's states, the series
// extraction and its German log.

#include "mzml_fixture.h"
#include "qt_test_support.h"

#include "app/window_set.h"
#include "composition_search/search_controls.h"
#include "engine/formula.h"
#include "isotope_tools/polymer.h"
#include "platform/control_colour.h"
#include "platform/file_dialog.h"
#include "platform/log_memo.h"
#include "rtl/convert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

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
    double si = 0, smi = 0, sm2i = 0;
    for (int k = 0; k < 6; ++k)
        si += in[k], smi += m[k] * in[k], sm2i += m[k] * m[k] * in[k];
    MS::TFormula ag;
    ag.SetMzMode(false);
    ASSERT_TRUE(ag.Parse("Ag+"));
    const long double adduct = ag.LowestIsotopeMass();
    EXPECT_NEAR(static_cast<double>(adduct), 106.905092 - 0.000549, 1e-5);
    const double mn = smi / si - static_cast<double>(adduct), mw = sm2i / smi - static_cast<double>(adduct);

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

} // namespace
