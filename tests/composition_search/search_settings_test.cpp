// Stored search settings and constraint files, each test with a settings
// folder of its own.

#include "qt_test_support.h"

#include "app/window_set.h"
#include "composition_search/calc_sf.h"
#include "composition_search/elemental_results.h"
#include "composition_search/search_controls.h"
#include "composition_search/search_settings.h"
#include "engine/formula.h"
#include "platform/file_dialog.h"
#include "platform/registry.h"
#include "rtl/convert.h"

#include <QCheckBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int k1H = 1, k12C = 11, k13C = 12, k14N = 13, k16O = 15, k35Cl = 35;

class SearchSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        rtl::SetDecimalSeparator('.');
        ASSERT_TRUE(dir.isValid());
        w = frmCalcSF;
        r = frmElementalResults;
        w->close();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        TakeMessages();
    }
    void TearDown() override
    {
        SetFileDialogHook(nullptr);
        r->close();
        w->close();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, TestSettingsFolder());
        TakeMessages();
    }
    static int Stored(const char* name)
    {
        TRegistry reg;
        EXPECT_TRUE(reg.OpenKey(ElementalDefaultsKey, false));
        return reg.ReadInteger(name);
    }
    std::vector<std::tuple<int, int, int>> Selection() const
    {
        std::vector<std::tuple<int, int, int>> out;
        for (int i = 0; i < w->SearchElements->Count(); ++i) {
            MS::TElement* e = w->SearchElements->Items(i);
            out.emplace_back(e->GetIsotopeIndex(), e->GetMinCount(), e->GetMaxCount());
        }
        return out;
    }
    // Settings that differ from the factory values everywhere.
    void SetUnusualValues()
    {
        w->rbMassTolr->setChecked(true);
        w->MassTolr = 2.5;
        w->edMassTolr->setValue(2.5);
        w->MassTol = 0.5;
        w->cbElementalRatio->setChecked(true);
        w->Charge = -2;
        w->DBEmin = 1;
        w->DBEmax = 30;
        w->cbRDB->setChecked(false);
        w->MaxResults = 250;
        r->MassDigits = 4;
        r->rDevDigits = 3;
        r->DevDigits = 1;
        w->rbOdd->setChecked(true);
        r->SignedDeviation = true;
        w->cbIgEMass->setChecked(true);
        w->cbIsoDistComp->setChecked(true);
        w->cbMostAbundAlgo->setChecked(true);
        w->edLimit->SetValue(800);
        w->mnuClearSelectionClick();
        w->AddElementLimited(k35Cl, 0, 3);
        w->AddElementLimited(k12C, 1, 30);
        w->AddElementLimited(k13C, 0, 2);
    }
    void ExpectUnusualValues()
    {
        EXPECT_TRUE(w->RelativeTolerance);
        EXPECT_TRUE(w->rbMassTolr->isChecked());
        EXPECT_TRUE(w->edMassTolr->isEnabled());
        EXPECT_DOUBLE_EQ(w->MassTolr, 2.5);
        EXPECT_DOUBLE_EQ(w->edMassTolr->value(), 2.5);
        EXPECT_DOUBLE_EQ(w->MassTol, 0.5);
        EXPECT_TRUE(w->cbElementalRatio->isChecked());
        EXPECT_EQ(w->edCharge->value(), -2);
        EXPECT_EQ(w->edDBEmin->text(), "1");
        EXPECT_EQ(w->edDBEmax->text(), "30");
        EXPECT_FALSE(w->cbRDB->isChecked());
        EXPECT_EQ(w->edMaxResults->text(), "250");
        EXPECT_EQ(r->MassDigits, 4);
        EXPECT_EQ(r->rDevDigits, 3);
        EXPECT_EQ(r->DevDigits, 1);
        EXPECT_EQ(r->GetElectronParity(), 2);
        EXPECT_TRUE(w->rbOdd->isChecked());
        EXPECT_TRUE(r->SignedDeviation);
        EXPECT_TRUE(w->cbIgEMass->isChecked());
        EXPECT_TRUE(w->cbIsoDistComp->isChecked());
        EXPECT_TRUE(w->cbMostAbundAlgo->isChecked());
        EXPECT_EQ(w->edLimit->text(), "800");
        // Hill order: carbon first, then the other elements alphabetically.
        EXPECT_EQ(Selection(), (std::vector<std::tuple<int, int, int>>{{k12C, 1, 30}, {k13C, 0, 2}, {k35Cl, 0, 3}}));
    }
    QString WriteFile(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    static QByteArray ReadFile(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    QTemporaryDir dir;
    TfrmCalcSF* w = nullptr;
    TfrmElementalResults* r = nullptr;
};

} // namespace

TEST_F(SearchSettings, FirstShowBringsTheFactoryValuesAndStoresThem)
{
    SetUnusualValues();
    w->show();
    EXPECT_TRUE(w->DefaultsLoaded);
    EXPECT_TRUE(w->rbMassTol->isChecked());
    EXPECT_EQ(w->edMassTol->value(), 5);
    EXPECT_EQ(w->edMassTolr->value(), 2);
    EXPECT_FALSE(w->edMassTolr->isEnabled());
    EXPECT_EQ(w->edCharge->value(), 0);
    EXPECT_EQ(w->edDBEmin->text(), "0");
    EXPECT_EQ(w->edDBEmax->text(), "50");
    EXPECT_TRUE(w->cbRDB->isChecked());
    EXPECT_EQ(w->edMaxResults->text(), "100");
    EXPECT_EQ(w->edLimit->text(), "950");
    EXPECT_FALSE(w->cbIsoDistComp->isChecked());
    EXPECT_FALSE(w->cbElementalRatio->isChecked());
    EXPECT_TRUE(w->rbBoth->isChecked());
    EXPECT_EQ(r->MassDigits, 5);
    EXPECT_EQ(r->rDevDigits, 2);
    EXPECT_EQ(r->DevDigits, 2);
    EXPECT_EQ(Selection(), (std::vector<std::tuple<int, int, int>>{
                               {k12C, 0, 200}, {k1H, 0, 400}, {k14N, 0, 20}, {k16O, 0, 20}}));
    // The key exists right after the first show, slots in Hill order.
    EXPECT_EQ(Stored("MassTol"), 5);
    EXPECT_EQ(Stored("Element0"), k12C);
    EXPECT_EQ(Stored("Element1Max"), 400);
    EXPECT_EQ(Stored("Element4"), -1);
    EXPECT_EQ(Stored("ElectronParity"), 3);
    EXPECT_EQ(Stored("IsoDistLimit"), 950);
}

TEST_F(SearchSettings, CloseAndShowRoundTripKeepingTheToleranceFraction)
{
    w->show();
    SetUnusualValues();
    w->close();
    // Older readers find whole numbers under the old names.
    EXPECT_EQ(Stored("MassTolr"), 2);
    EXPECT_EQ(Stored("MassTol"), 0);
    EXPECT_EQ(Stored("Charge"), -2);
    w->mnSetDefaultsClick();
    w->show();
    ExpectUnusualValues();
}

TEST_F(SearchSettings, WholeNumberStoresAndDisagreeingExactValues)
{
    {
        TRegistry reg;
        reg.OpenKey(ElementalDefaultsKey, true);
        reg.WriteInteger("MassTol", 3);
        // Written by a program that knows only "MassTolr": the exact value
        // beside it is stale.
        reg.WriteInteger("MassTolr", 7);
        reg.WriteFloat("MassTolrExact", 2.5);
        reg.WriteInteger("Element0", 9999); // names no isotope
        reg.WriteInteger("Element0Min", 0);
        reg.WriteInteger("Element0Max", 1);
        reg.WriteInteger("Element1", k14N);
        reg.WriteInteger("Element1Min", 9);
        reg.WriteInteger("Element1Max", 4);
        reg.WriteInteger("Element2", k14N); // the same isotope again
        reg.WriteInteger("Element2Min", 0);
        reg.WriteInteger("Element2Max", 1);
        reg.WriteInteger("Element3", 0);
        reg.CloseKey();
    }
    w->mnSetDefaultsClick();
    w->MaxResults = 321;
    w->show();
    EXPECT_DOUBLE_EQ(w->MassTol, 3);
    EXPECT_DOUBLE_EQ(w->MassTolr, 7);
    // Values the key lacks keep what the window held.
    EXPECT_EQ(w->edMaxResults->text(), "321");
    EXPECT_EQ(Selection(), (std::vector<std::tuple<int, int, int>>{{k14N, 4, 4}}));
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(SearchSettings, AnUnreadableStoreIsReportedAndNeverOverwritten)
{
    {
        TRegistry reg;
        reg.OpenKey(ElementalDefaultsKey, true);
        reg.WriteInteger("MassTol", 3);
        reg.WriteString("Charge", "not a number");
        reg.CloseKey();
    }
    w->show();
    const auto shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.contains("Charge")) << shown[0].text.toStdString();
    EXPECT_FALSE(w->DefaultsLoaded);
    w->close();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(ElementalDefaultsKey, false));
    EXPECT_EQ(reg.ReadString("Charge"), "not a number");
    EXPECT_EQ(reg.ReadInteger("MassTol"), 3);
    EXPECT_FALSE(reg.ValueExists("Element0"));
}

TEST_F(SearchSettings, ConstraintFileSavedAndLoadedGivesTheSameSettings)
{
    w->show();
    SetUnusualValues();
    const QString file = dir.filePath("run.cts");
    std::vector<TFileDialogRequest> asked;
    SetFileDialogHook([&](const TFileDialogRequest& request) {
        asked.push_back(request);
        return file;
    });
    w->mnSaveConstraintsFileClick();
    const QByteArray text = ReadFile(file);
    EXPECT_TRUE(text.startsWith("[Elemental]\r\nrelative Tolerance=1\r\nElement Ratio=1\r\nCharge=-2\r\n"));
    EXPECT_TRUE(text.contains("\r\nMostAbundAlgo=1\r\nIsoDistributionComparison=1\r\nIsoDistLimit=800\r\n"));
    EXPECT_TRUE(text.contains("\r\nMassTolr=2\r\n"));
    EXPECT_TRUE(text.contains("\r\nElement3=-1\r\nElement3Min=0\r\nElement3Max=0\r\n"));
    w->mnSetDefaultsClick();
    w->mnLoadConstraintsFileClick();
    SetFileDialogHook(nullptr);
    ExpectUnusualValues();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].Kind, TFileDialogRequest::Save);
    EXPECT_EQ(asked[0].Title, "Save Constraints");
    EXPECT_EQ(asked[0].Filter, "Constraint File (*.cts)");
    EXPECT_TRUE(asked[0].ConfirmOverwrite);
    EXPECT_EQ(asked[1].Kind, TFileDialogRequest::Open);
    EXPECT_EQ(asked[1].Title, "Load Constraints");
    EXPECT_EQ(asked[1].Filter, "Constraints File (*.cts)");
    EXPECT_EQ(asked[1].DefaultSuffix, "cts");
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(SearchSettings, AWindowsConstraintFileReadsAndKeepsItsForeignSection)
{
    w->show();
    const QString file = WriteFile(
        "win.cts", "[Notes]\r\nOperator=Ada\r\n\r\n[ELEMENTAL]\r\nRELATIVE TOLERANCE=0\r\nmasstol=3\r\n"
                   "CHARGE=1\r\nelement0=13\r\nELEMENT0MAX=12\r\nElement0Min=2\r\nElement1=15\r\n"
                   "Element1Min=5\r\nElement1Max=2\r\nElement2=-1\r\n");
    ASSERT_TRUE(w->LoadConstraintsFile(file));
    EXPECT_DOUBLE_EQ(w->MassTol, 3);
    EXPECT_EQ(w->edCharge->value(), 1);
    EXPECT_EQ(w->edDBEmin->text(), "-1"); // the file reader's own default
    // Min above Max becomes Max.
    EXPECT_EQ(Selection(), (std::vector<std::tuple<int, int, int>>{{k14N, 2, 12}, {k16O, 2, 2}}));
    ASSERT_TRUE(w->SaveConstraintsFile(file));
    const QByteArray text = ReadFile(file);
    EXPECT_TRUE(text.startsWith("[Notes]\r\nOperator=Ada\r\n\r\n[ELEMENTAL]\r\nrelative Tolerance=0\r\nMassTol=3\r\n"))
        << text.toStdString();
    EXPECT_FALSE(text.contains('\n' + QByteArray("masstol")));
    EXPECT_EQ(text.count("\r\n"), text.count('\n'));
}

TEST_F(SearchSettings, AFileWithoutTheSectionTakesTheReaderDefaults)
{
    w->show();
    w->edMass->setText("300");
    // Every value away from the reader's default first, so that a key the
    // reader leaves as the window had it shows.
    SetUnusualValues();
    ASSERT_TRUE(w->LoadConstraintsFile(WriteFile("empty.cts", "[Other]\nx=1\n")));
    EXPECT_FALSE(w->RelativeTolerance);
    EXPECT_TRUE(w->rbMassTol->isChecked());
    EXPECT_FALSE(w->cbElementalRatio->isChecked());
    EXPECT_EQ(w->edCharge->value(), 0);
    EXPECT_DOUBLE_EQ(w->MassTol, 5);
    EXPECT_DOUBLE_EQ(w->MassTolr, 2);
    EXPECT_EQ(w->edDBEmin->text(), "-1");
    EXPECT_EQ(w->edDBEmax->text(), "50");
    EXPECT_TRUE(w->cbRDB->isChecked());
    EXPECT_FALSE(w->cbAutoMaxRDB->isChecked());
    EXPECT_EQ(w->edMaxResults->text(), "100");
    EXPECT_EQ(r->MassDigits, 5);
    EXPECT_EQ(r->rDevDigits, 2);
    EXPECT_EQ(r->DevDigits, 2);
    EXPECT_EQ(r->GetElectronParity(), 3);
    EXPECT_TRUE(w->rbBoth->isChecked());
    EXPECT_FALSE(r->SignedDeviation);
    EXPECT_FALSE(w->cbIgEMass->isChecked());
    EXPECT_FALSE(w->cbMostAbundAlgo->isChecked());
    EXPECT_FALSE(w->cbIsoDistComp->isChecked());
    EXPECT_EQ(w->edLimit->text(), "950");
    EXPECT_EQ(w->SearchElements->Count(), 0);
    EXPECT_FALSE(w->btnCalc->isEnabled());
}

TEST_F(SearchSettings, FilesThatCannotBeReadOrWrittenAreReported)
{
    w->show();
    const auto before = Selection();
    EXPECT_FALSE(w->LoadConstraintsFile(dir.filePath("missing.cts")));
    EXPECT_EQ(TakeMessages().size(), 1u);
    EXPECT_EQ(Selection(), before);
    EXPECT_FALSE(w->SaveConstraintsFile(dir.filePath("no/folder/x.cts")));
    const auto shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.contains("x.cts"));
}
