// The display options dialog and the program settings: OK and Cancel, the
// refresh of the mass fields, and the settings read at the first show and
// written at close, in a settings folder of each test's own.

#include "app/main_window.h"
#include "app/options_dialog.h"
#include "components/formula_view.h"
#include "composition_search/calc_sf.h"
#include "platform/app_title.h"
#include "platform/registry.h"
#include "platform/window_set.h"
#include "qt_test_support.h"
#include "rtl/convert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Holds the four values the options dialog edits, in the order mono decimals, average decimals,
// m/z instead of ion mass, ignore electron masses; the defaulted equality lets EXPECT_EQ compare
// whole sets at once.
struct TSettings {
    int mono;
    int ave;
    bool ionMass;
    bool ignoreElectrons;
    bool operator==(const TSettings&) const = default;
};

// Lets gtest print a TSettings in a failed comparison, as {6, 3, 1, 0} for example.
std::ostream& operator<<(std::ostream& os, const TSettings& s)
{
    return os << "{" << s.mono << ", " << s.ave << ", " << s.ionMass << ", " << s.ignoreElectrons << "}";
}

// Reads the four settings straight from the main window's members, not from the dialog or the
// store.
TSettings Current()
{
    return {frmPSE->MonoDigits, frmPSE->AveDigits, frmPSE->IonMass, frmPSE->IgnoreElectronMasses};
}

// Sets the members directly and then calls SetMassLabels, so the labels agree with IonMass just as
// they would after OK or a load.
void SetCurrent(const TSettings& s)
{
    frmPSE->MonoDigits = s.mono;
    frmPSE->AveDigits = s.ave;
    frmPSE->IonMass = s.ionMass;
    frmPSE->IgnoreElectronMasses = s.ignoreElectrons;
    frmPSE->SetMassLabels();
}

class SettingsTest : public ::testing::Test {
protected:
    // Each test gets a '.' decimal separator so expected texts such as "39.022927" hold, plus an
    // empty settings folder, an exit hook that records codes instead of ending the process, the
    // default settings {6, 3, true, false} and an empty formula box.
    void SetUp() override
    {
        ASSERT_NE(frmPSE, nullptr);
        ASSERT_NE(frmPSEOptions, nullptr);
        oldSeparator = rtl::DecimalSeparator();
        rtl::SetDecimalSeparator('.');
        ASSERT_TRUE(dir.isValid());
        // Points user-scope native settings at the temporary folder, so every TRegistry below
        // reads and writes a file of this test's own.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        TfrmPSE::SetExitHook([this](int code) { exitCodes.push_back(code); });
        SetCurrent({6, 3, true, false});
        frmPSE->cbFormula->clear();
        // Once the search window has loaded its settings, the main window's
        // close saves them as well; these tests start from a run that never
        // opened it, whatever ran before.
        ASSERT_NE(frmCalcSF, nullptr);
        searchLoaded = frmCalcSF->DefaultsLoaded;
        frmCalcSF->DefaultsLoaded = false;
        // Drains messages left by earlier tests, so later checks on message counts see only this
        // test's output.
        TakeMessages();
    }
    void TearDown() override
    {
        // Puts back the search window's flag and the shared settings folder, so tests that run
        // afterwards see the state they had before.
        if (frmCalcSF)
            frmCalcSF->DefaultsLoaded = searchLoaded;
        rtl::SetDecimalSeparator(oldSeparator);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, TestSettingsFolder());
        TfrmPSE::SetExitHook(nullptr);
        TakeMessages();
    }

    // The file the store uses inside the temporary folder; tests check whether it exists, read it
    // raw or replace it with a folder.
    QString File() const { return dir.path() + "/QVX/Zorvane.conf"; }

    // Stores values under ProgDefaults as the given texts.
    void Store(std::initializer_list<std::pair<const char*, QString>> values)
    {
        TRegistry reg;
        // Passing true creates ProgDefaults if it is missing, so values can be stored before the
        // program has ever run.
        ASSERT_TRUE(reg.OpenKey("ProgDefaults", true));
        for (const auto& [name, text] : values)
            reg.WriteString(name, text);
        reg.CloseKey();
    }
    // Uses EXPECT rather than ASSERT because gtest's ASSERT can only return from a void function;
    // a missing key still shows up as a failure.
    TSettings Stored()
    {
        TRegistry reg;
        EXPECT_TRUE(reg.OpenKey("ProgDefaults", false));
        return {reg.ReadInteger("MonoDigits"), reg.ReadInteger("AveDigits"), reg.ReadBool("IonMass"),
                reg.ReadBool("IgnoreElectronMasses")};
    }
    // A folder where the settings file belongs: the store can be neither
    // read nor written.
    void BreakStore()
    {
        // The file is removed first, because mkpath cannot make a folder where a file already
        // stands.
        QFile::remove(File());
        ASSERT_TRUE(QDir().mkpath(File()));
    }

    // Opens the dialog from the menu handler, lets `fill` change it and
    // closes it with OK or Cancel.
    static void RunDialog(const std::function<void(TfrmPSEOptions*)>& fill, bool ok)
    {
        // The answer is queued before mnOptionsClick, because that call blocks while the modal
        // dialog is open and the queued call is what closes it; ran proves the dialog really
        // opened.
        bool ran = false;
        TPendingCall answer([&] {
            TfrmPSEOptions* d = frmPSEOptions;
            EXPECT_TRUE(d->isVisible());
            EXPECT_TRUE(d->isModal());
            fill(d);
            (ok ? d->btnOK : d->btnCancel)->click();
            ran = true;
        });
        frmPSE->mnOptionsClick();
        EXPECT_TRUE(ran);
    }
    // The fields in the order monoisotopic, lowest monoisotopic, average, most abundant, nominal
    // mass, R+DB; an empty vector of six strings means all were cleared.
    static std::vector<std::string> ExactFields()
    {
        return {frmPSE->MMassValue->text().toStdString(), frmPSE->LMMassValue->text().toStdString(),
                frmPSE->AMassValue->text().toStdString(), frmPSE->AMostAbundMassValue->text().toStdString(),
                frmPSE->edNominalMass->text().toStdString(), frmPSE->edDBE->text().toStdString()};
    }
    // Types a formula and presses Go, which recomputes every field with the current settings.
    static void Go(const char* text)
    {
        frmPSE->cbFormula->setEditText(text);
        frmPSE->btnGoClick();
    }

    char oldSeparator = '.';
    QTemporaryDir dir;
    std::vector<int> exitCodes;
    bool searchLoaded = false;
};

TEST_F(SettingsTest, DialogDesign)
{
    TfrmPSEOptions* d = frmPSEOptions;
    EXPECT_EQ(d->windowTitle(), "PSE Options");
    EXPECT_EQ(d->parentWidget(), frmPSE);
    // The lists hold 0 to 8 and 0 to 6 decimals, and the index is the digit count; these bounds
    // are the limits the stored values are clamped to further down.
    ASSERT_EQ(d->cbMonoMassDigits->count(), 9);
    ASSERT_EQ(d->cbAveMassDigits->count(), 7);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(d->cbMonoMassDigits->itemText(i), QString::number(i));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(d->cbAveMassDigits->itemText(i), QString::number(i));
    EXPECT_FALSE(d->cbMonoMassDigits->isEditable());
    EXPECT_EQ(d->cbMZ->text(), "Calculate m/z Values");
    EXPECT_EQ(d->cbMZ->toolTip(), "If not checked, Ionmasses are calculated - z is regarded as unity");
    EXPECT_EQ(d->cbIgEMass->text(), "ignore electron masses");
    EXPECT_EQ(d->btnCancel->text(), "Cancel");
    // OK is the default as the dialog is built; once it has been used, a
    // button that had the focus is the default until the focus leaves it.
    TfrmPSEOptions built(frmPSE);
    EXPECT_TRUE(built.btnOK->isDefault());
    EXPECT_FALSE(built.btnCancel->isDefault());
}

TEST_F(SettingsTest, ConstructorCopiesTheMainWindowValues)
{
    SetCurrent({4, 2, false, true});
    TfrmPSEOptions d(frmPSE);
    EXPECT_EQ(d.cbMonoMassDigits->currentIndex(), 4);
    EXPECT_EQ(d.cbAveMassDigits->currentIndex(), 2);
    EXPECT_FALSE(d.cbMZ->isChecked());
    // Not copied by the constructor: the design value stays.
    EXPECT_FALSE(d.cbIgEMass->isChecked());
}

TEST_F(SettingsTest, OkTakesTheDialogAndRewritesTheExactMasses)
{
    Go("C6H6+2");
    // With m/z on, the mono fields show mass divided by charge: 78.045853 / 2 = 39.022927 at 6
    // decimals, and the average is at 3 decimals; nominal mass and R+DB do not depend on the
    // charge.
    ASSERT_EQ(ExactFields(), (std::vector<std::string>{"39.022927", "39.022927", "39.055", "39.022927", "78", "4"}));
    RunDialog(
        [](TfrmPSEOptions* d) {
            // The dialog opens with the current values.
            EXPECT_EQ(d->cbMonoMassDigits->currentIndex(), 6);
            EXPECT_EQ(d->cbAveMassDigits->currentIndex(), 3);
            EXPECT_TRUE(d->cbMZ->isChecked());
            EXPECT_FALSE(d->cbIgEMass->isChecked());
            d->cbMonoMassDigits->setCurrentIndex(4);
            d->cbAveMassDigits->setCurrentIndex(1);
            d->cbMZ->setChecked(false);
        },
        true);
    EXPECT_EQ(Current(), (TSettings{4, 1, false, false}));
    EXPECT_EQ(frmPSE->lblMMass->text(), "Monoisotopic Mass");
    EXPECT_EQ(frmPSE->lblLMMass->text(), "Monoiso. Mass (Lowest)");
    EXPECT_EQ(frmPSE->lblAMass->text(), "Average Mass");
    EXPECT_EQ(frmPSE->Label1->text(), "Most Abundant m/z");
    // The exact masses change; the most abundant m/z takes the new decimals
    // but stays the m/z of the pattern; nominal mass and R+DB stay.
    EXPECT_EQ(ExactFields(), (std::vector<std::string>{"78.0459", "78.0459", "78.1", "39.0229", "78", "4"}));

    RunDialog([](TfrmPSEOptions* d) { d->cbIgEMass->setChecked(true); }, true);
    EXPECT_EQ(Current(), (TSettings{4, 1, false, true}));
    // Ignoring electron masses no longer subtracts two electrons (2 x 0.00054857991, about
    // 0.0011), so 78.0459 becomes 78.0470; the most abundant m/z is not recomputed.
    EXPECT_EQ(ExactFields(), (std::vector<std::string>{"78.0470", "78.0470", "78.1", "39.0229", "78", "4"}));
    // The next Go uses the new settings throughout.
    Go("C6H6+2");
    EXPECT_EQ(ExactFields(), (std::vector<std::string>{"78.0470", "78.0470", "78.1", "39.0229", "78", "4"}));
    // Only the decimals change, so the most abundant field shows the same pattern value, now at 8
    // decimals.
    RunDialog([](TfrmPSEOptions* d) { d->cbMonoMassDigits->setCurrentIndex(8); }, true);
    // (72 + 6 x 1.00782503223 - 2 x 0.00054857991) / 2
    EXPECT_EQ(ExactFields()[3], "39.02292652");
}

TEST_F(SettingsTest, CancelLeavesEverythingAsItWas)
{
    Go("C6H6+");
    const auto fields = ExactFields();
    RunDialog(
        [](TfrmPSEOptions* d) {
            d->cbMonoMassDigits->setCurrentIndex(0);
            d->cbAveMassDigits->setCurrentIndex(6);
            d->cbMZ->setChecked(false);
            d->cbIgEMass->setChecked(true);
        },
        false);
    // Every edit made in the dialog is dropped, including the electron-mass box.
    EXPECT_EQ(Current(), (TSettings{6, 3, true, false}));
    EXPECT_EQ(ExactFields(), fields);
    EXPECT_EQ(frmPSE->lblMMass->text(), "Monoisotopic m/z");
    // Closing the dialog by its close box is a Cancel too.
    bool ran = false;
    TPendingCall cancel([&] {
        frmPSEOptions->cbMonoMassDigits->setCurrentIndex(1);
        // reject() is what a QDialog's close box ends in, so this stands in for closing it from
        // the title bar.
        frmPSEOptions->reject();
        ran = true;
    });
    frmPSE->mnOptionsClick();
    EXPECT_TRUE(ran);
    EXPECT_EQ(Current().mono, 6);
}

TEST_F(SettingsTest, OkAfterAFailedGoLeavesTheFieldsEmpty)
{
    Go("CH4");
    // An unreadable formula sets the view's error and shows a message, which TakeMessages removes
    // so it does not disturb later counts.
    Go("(CH3)C()");
    TakeMessages();
    ASSERT_TRUE(frmPSE->FormulaView->GetError());
    RunDialog([](TfrmPSEOptions* d) { d->cbMonoMassDigits->setCurrentIndex(2); }, true);
    EXPECT_EQ(Current().mono, 2);
    // OK does not rebuild fields that the failed Go left empty.
    EXPECT_EQ(ExactFields(), std::vector<std::string>(6));
    // After an empty Go likewise.
    Go("");
    RunDialog([](TfrmPSEOptions* d) { d->cbMonoMassDigits->setCurrentIndex(3); }, true);
    EXPECT_EQ(ExactFields(), std::vector<std::string>(6));
    Go("CH4");
    // With the 3 decimals chosen last, methane's 16.0313 shows as 16.031, so the setting survived
    // the empty Go.
    EXPECT_EQ(ExactFields()[0], "16.031");
}

TEST_F(SettingsTest, FirstStartCreatesTheKeyWithTheDefaults)
{
    // The temporary folder is new, so this is the state of a first run with no settings file.
    ASSERT_FALSE(QFile::exists(File()));
    frmPSE->LoadSettings();
    EXPECT_EQ(Current(), (TSettings{6, 3, true, false}));
    EXPECT_EQ(Stored(), (TSettings{6, 3, true, false}));
    QSettings raw(File(), QSettings::IniFormat);
    EXPECT_EQ(raw.childGroups(), QStringList{"ProgDefaults"});
    EXPECT_EQ(raw.value("ProgDefaults/MonoDigits").toString(), "6");
    EXPECT_EQ(raw.value("ProgDefaults/AveDigits").toString(), "3");
    // Booleans are written as 1 and 0, not as words.
    EXPECT_EQ(raw.value("ProgDefaults/IonMass").toString(), "1");
    EXPECT_EQ(raw.value("ProgDefaults/IgnoreElectronMasses").toString(), "0");
}

TEST_F(SettingsTest, StoredValuesAreReadAndLabelTheFields)
{
    Store({{"MonoDigits", "4"}, {"AveDigits", "5"}, {"IonMass", "0"}, {"IgnoreElectronMasses", "1"}});
    // FormShow loads the settings and also sets the labels and colours, as the checks on the Na
    // button below show.
    frmPSE->FormShow();
    EXPECT_EQ(Current(), (TSettings{4, 5, false, true}));
    EXPECT_EQ(frmPSE->lblMMass->text(), "Monoisotopic Mass");
    EXPECT_EQ(frmPSE->lblLMMass->text(), "Monoiso. Mass (Lowest)");
    EXPECT_EQ(frmPSE->lblAMass->text(), "Average Mass");
    EXPECT_EQ(frmPSE->findChild<QPushButton*>("BitBtn_Na")->palette().color(QPalette::ButtonText),
              QColor(Qt::blue));
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(SettingsTest, StoredValuesAreCheckedOneByOne)
{
    struct Case {
        const char* name;
        std::initializer_list<std::pair<const char*, QString>> stored;
        TSettings expected;
    };
    const Case cases[] = {
        {"missing values keep the defaults", {{"AveDigits", "5"}}, {6, 5, true, false}},
        {"decimals above the lists", {{"MonoDigits", "12"}, {"AveDigits", "7"}}, {8, 6, true, false}},
        {"negative decimals", {{"MonoDigits", "-1"}, {"AveDigits", "-20"}}, {0, 0, true, false}},
        {"unreadable values are skipped",
         {{"MonoDigits", "six"}, {"AveDigits", "99999999999"}, {"IonMass", "maybe"}, {"IgnoreElectronMasses", "1"}},
         {6, 3, true, true}},
        {"booleans written as words", {{"IonMass", "false"}, {"IgnoreElectronMasses", "true"}}, {6, 3, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a missing file and the default values, because a skipped value
        // keeps whatever the main window already held.
        QFile::remove(File());
        SetCurrent({6, 3, true, false});
        Store(c.stored);
        frmPSE->FormShow();
        EXPECT_EQ(Current(), c.expected);
        EXPECT_EQ(frmPSE->lblMMass->text(), c.expected.ionMass ? "Monoisotopic m/z" : "Monoisotopic Mass");
        EXPECT_TRUE(TakeMessages().empty());
    }
    // The dialog then shows the clamped values as its selection.
    QFile::remove(File());
    Store({{"MonoDigits", "12"}});
    frmPSE->LoadSettings();
    RunDialog([](TfrmPSEOptions* d) { EXPECT_EQ(d->cbMonoMassDigits->currentIndex(), 8); }, true);
    EXPECT_EQ(Current().mono, 8);
}

TEST_F(SettingsTest, AnUnreadableStoreIsReportedAndTheLabelsAreStillSet)
{
    BreakStore();
    // IonMass is false and the label is cleared, so the text "Monoisotopic Mass" afterwards shows
    // that the labels were set even though the read failed.
    SetCurrent({6, 3, false, false});
    frmPSE->lblMMass->setText("");
    frmPSE->FormShow();
    const auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains("cannot be read")) << messages[0].text.toStdString();
    // A read failure uses the program title as its caption, while a failed save below uses
    // "Error".
    EXPECT_EQ(messages[0].caption, kApplicationTitle);
    EXPECT_EQ(Current(), (TSettings{6, 3, false, false}));
    EXPECT_EQ(frmPSE->lblMMass->text(), "Monoisotopic Mass");
}

TEST_F(SettingsTest, SettingsSurviveARun)
{
    // Written at close, read at the next start.
    SetCurrent({2, 5, false, true});
    // FormClose saves the current values and then exits through the hook with code 0.
    frmPSE->FormClose();
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_EQ(Stored(), (TSettings{2, 5, false, true}));
    SetCurrent({6, 3, true, false});
    frmPSE->LoadSettings();
    EXPECT_EQ(Current(), (TSettings{2, 5, false, true}));

    // A run without the dialog keeps what was stored.
    frmPSE->FormClose();
    SetCurrent({6, 3, true, false});
    frmPSE->LoadSettings();
    EXPECT_TRUE(frmPSE->IgnoreElectronMasses);
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(SettingsTest, AFailedSaveIsReportedAndTheProgramStillEnds)
{
    BreakStore();
    frmPSE->FormClose();
    const auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("The program settings could not be saved."))
        << messages[0].text.toStdString();
    EXPECT_EQ(messages[0].caption, "Error");
    // The exit still happens with code 0 after the failure has been reported.
    EXPECT_EQ(exitCodes, std::vector<int>{0});
}

TEST_F(SettingsTest, AFailedSaveOfLoadedSearchSettingsIsReportedToo)
{
    // The search window has loaded (and so stored) its settings; then the
    // store breaks: both failures are told, and the program still ends.
    frmCalcSF->LoadDefaults();
    ASSERT_TRUE(frmCalcSF->DefaultsLoaded);
    TakeMessages();
    BreakStore();
    frmPSE->FormClose();
    const auto messages = TakeMessages();
    // The search settings are saved and reported before the program settings, as the order of the
    // two messages shows.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].text.startsWith("The search settings could not be saved."))
        << messages[0].text.toStdString();
    EXPECT_TRUE(messages[1].text.startsWith("The program settings could not be saved."))
        << messages[1].text.toStdString();
    EXPECT_EQ(exitCodes, std::vector<int>{0});
}

} // namespace
