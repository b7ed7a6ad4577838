// Stored search settings and constraint files, each test with a settings
// folder of its own.

#include "components/number_edit.h"
#include "qt_test_support.h"
#include "utf16_text.h"

#include "composition_search/calc_sf.h"
#include "composition_search/elemental_results.h"
#include "composition_search/search_controls.h"
#include "composition_search/search_settings.h"
#include "engine/formula.h"
#include "platform/file_dialog.h"
#include "platform/registry.h"
#include "platform/window_set.h"
#include "rtl/convert.h"

#include <QCheckBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QDir>

#include <gtest/gtest.h>

namespace {

// Rows of the isotope table as AddElementLimited takes them and Selection reports them. Only the
// rows these tests pick are named.
constexpr int k1H = 1, k12C = 11, k13C = 12, k14N = 13, k16O = 15, k35Cl = 35;

// Fixture over the global frmCalcSF and frmElementalResults windows. The native settings store is
// moved into a fresh temporary folder, so every test starts without stored search settings and can
// read back exactly what the window wrote.
class SearchSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fixed to '.', because expected texts such as "2.5" and "2.1235" and the lines written to
        // constraint files are compared character for character.
        rtl::SetDecimalSeparator('.');
        // Stops SetUp if the temporary folder could not be made, since setPath and WriteFile below
        // would then use an invalid path.
        ASSERT_TRUE(dir.isValid());
        w = frmCalcSF;
        r = frmElementalResults;
        // Closed while the store still points at the previous folder.
        // CloseAndShowRoundTripKeepingTheToleranceFraction shows that a close writes the settings,
        // so a write from a window left open cannot land in the new folder.
        // FirstShowBringsTheFactoryValuesAndStoresThem needs that folder empty.
        w->close();
        // From here on, the native user-scope store lives in this test's folder. The tests expect
        // TRegistry to read and write there.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        // Drops messages queued before this test, so each test's TakeMessages() sees only its own
        // messages.
        TakeMessages();
    }
    void TearDown() override
    {
        // Removes any hook a test installed, so a later file dialog cannot return this test's
        // path.
        SetFileDialogHook(nullptr);
        // The windows are closed before the store is pointed back, so the settings written by w's
        // close still go into this test's folder.
        r->close();
        w->close();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, TestSettingsFolder());
        // Drains messages that the closes may have raised.
        TakeMessages();
    }
    // Reads one integer from the elemental group without the create flag that the writing tests
    // pass. A missing key is recorded as a failure by the EXPECT.
    static int Stored(const char* name)
    {
        TRegistry reg;
        EXPECT_TRUE(reg.OpenKey(ElementalDefaultsKey, false));
        return reg.ReadInteger(name);
    }
    // One (isotope row, minimum, maximum) tuple per entry, in SearchElements' own order. Comparing
    // the result with a literal vector therefore checks the limits and the order the window keeps
    // at the same time.
    std::vector<std::tuple<int, int, int>> Selection() const
    {
        std::vector<std::tuple<int, int, int>> out;
        for (int i = 0; i < w->SearchElements->Count(); ++i) {
            MS::TElement* e = w->SearchElements->Items(i);
            out.emplace_back(e->GetIsotopeIndex(), e->GetMinCount(), e->GetMaxCount());
        }
        return out;
    }
    // Settings that differ from the factory values everywhere. Fields and
    // values agree: a field that loses the focus (at the close) hands its
    // text on.
    void SetUnusualValues()
    {
        w->rbMassTolr->setChecked(true);
        w->MassTolr = 2.5;
        w->edMassTolr->setValue(2.5);
        w->MassTol = 0.5;
        w->cbElementalRatio->setChecked(true);
        w->Charge = -2;
        {
            // The box's signals are blocked for this one change, so no handler connected to it
            // runs. Charge was set directly just above, so the field and the box still agree.
            const QSignalBlocker quiet(w->edCharge);
            w->edCharge->setValue(-2);
        }
        // The argument order is maximum results, then the R+DB minimum and maximum.
        // NumbersOutsideTheirRangesAreClamped uses the same order, and ExpectUnusualValues reads
        // these back as "250", "1" and "30".
        w->SetParameters(250, 1, 30);
        w->cbRDB->setChecked(false);
        // Digit counts and the sign option are plain fields of the results window. The
        // close-and-show round trip expects them back, so they are stored along with the search
        // settings.
        r->MassDigits = 4;
        r->rDevDigits = 3;
        r->DevDigits = 1;
        w->rbOdd->setChecked(true);
        r->SignedDeviation = true;
        w->cbIgEMass->setChecked(true);
        w->cbIsoDistComp->setChecked(true);
        w->cbMostAbundAlgo->setChecked(true);
        w->edLimit->SetValue(800);
        // Cleared first, so the selection holds exactly the three entries below. They are added
        // chlorine first, out of Hill order, so the sorted order that ExpectUnusualValues expects
        // shows that the window sorts them.
        w->mnuClearSelectionClick();
        w->AddElementLimited(k35Cl, 0, 3);
        w->AddElementLimited(k12C, 1, 30);
        w->AddElementLimited(k13C, 0, 2);
    }
    void ExpectUnusualValues()
    {
        // RelativeTolerance follows rbMassTolr. edMassTolr is enabled only in that mode; the
        // first-show test expects it disabled while rbMassTol is checked.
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
        // 2 is the odd-electron setting that goes with rbOdd.
        // TheParityOfAFileReachesItsRadioButton maps 1, 2 and 3 to even, odd and both.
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
    // What the window shows and holds, as text.
    QStringList State() const
    {
        // Edit texts come first, then check states, then fields, then the selection, always in
        // this order. Two calls therefore compare equal only if nothing changed. edMass is
        // included so a refused load is also seen to leave the typed mass alone.
        QStringList out{w->edCharge->text(), w->edMassTol->text(), w->edMassTolr->text(), w->edDBEmin->text(),
                        w->edDBEmax->text(), w->edMaxResults->text(), w->edLimit->text(), w->edMass->text()};
        for (const QAbstractButton* b : std::initializer_list<const QAbstractButton*>{
                 w->rbMassTol, w->rbMassTolr, w->cbElementalRatio, w->cbRDB, w->cbAutoMaxRDB, w->rbEven, w->rbOdd,
                 w->rbBoth, w->cbIgEMass, w->cbIsoDistComp, w->cbMostAbundAlgo})
            out << QString::number(b->isChecked());
        // Integer and boolean fields are widened to double so that one loop formats all of them
        // with QString::number; true becomes "1".
        for (double v : {w->MassTol, w->MassTolr, double(w->Charge), double(w->DBEmin), double(w->DBEmax),
                         double(w->MaxResults), double(r->MassDigits), double(r->rDevDigits), double(r->DevDigits),
                         double(r->SignedDeviation)})
            out << QString::number(v);
        // One "row:min-max" text per entry, for example "11:1-30" for 12C limited to 1..30.
        for (const auto& [index, min, max] : Selection())
            out << QString("%1:%2-%3").arg(index).arg(min).arg(max);
        return out;
    }
    // The bytes are written as given, with no newline conversion, so the tests control CR, LF and
    // UTF-16 bytes exactly. The path is returned even when opening failed; the EXPECT records that
    // failure. The file is closed when f goes out of scope.
    QString WriteFile(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    // Raw bytes, so the CRLF checks on saved files see the line ends as they were written.
    static QByteArray ReadFile(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    // Holds both the redirected settings store and every constraint file a test writes. It is
    // removed together with the fixture.
    QTemporaryDir dir;
    TfrmCalcSF* w = nullptr;
    TfrmElementalResults* r = nullptr;
};

} // namespace

// SetUnusualValues runs before the first show. Each expectation below therefore shows that the
// show replaced a changed value with its factory value, rather than keeping what the window held.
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
    // Slot 0 holds the first entry in Hill order, 12C. Slot 1 holds hydrogen, whose factory
    // maximum is 400.
    EXPECT_EQ(Stored("Element0"), k12C);
    EXPECT_EQ(Stored("Element1Max"), 400);
    // The factory selection fills slots 0 to 3, and the fifth slot holds -1, the mark of an unused
    // slot.
    EXPECT_EQ(Stored("Element4"), -1);
    // 3 stands for both parities, matching the checked rbBoth.
    EXPECT_EQ(Stored("ElectronParity"), 3);
    EXPECT_EQ(Stored("IsoDistLimit"), 950);
}

// SetUnusualValues runs after the show, so the close stores them. mnSetDefaultsClick then moves
// the window away from them, so the next show must bring them back from the store.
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

// A hand-written store that mixes whole-number values, a stale exact value, and element slots that
// are invalid, inverted, repeated and ended by 0.
TEST_F(SearchSettings, WholeNumberStoresAndDisagreeingExactValues)
{
    {
        TRegistry reg;
        reg.OpenKey(ElementalDefaultsKey, true);
        // MassTol has no exact partner here, so the whole 3 is what the window gets.
        reg.WriteInteger("MassTol", 3);
        // Written by a program that knows only "MassTolr": the exact value
        // beside it is stale.
        reg.WriteInteger("MassTolr", 7);
        // The exact 2.5 disagrees with the whole 7 beside it, and the expectation below requires
        // 7.
        reg.WriteFloat("MassTolrExact", 2.5);
        reg.WriteInteger("Element0", 9999); // names no isotope
        reg.WriteInteger("Element0Min", 0);
        reg.WriteInteger("Element0Max", 1);
        reg.WriteInteger("Element1", k14N);
        // Minimum 9 above maximum 4 loads as 4..4, the same rule the constraint-file reader
        // applies.
        reg.WriteInteger("Element1Min", 9);
        reg.WriteInteger("Element1Max", 4);
        reg.WriteInteger("Element2", k14N); // the same isotope again
        reg.WriteInteger("Element2Min", 0);
        reg.WriteInteger("Element2Max", 1);
        reg.WriteInteger("Element3", 0);
        reg.CloseKey();
    }
    w->mnSetDefaultsClick();
    // Set on the field directly. The key holds no MaxResults, so the "321" shown after the show
    // can only come from this field.
    w->MaxResults = 321;
    w->show();
    EXPECT_DOUBLE_EQ(w->MassTol, 3);
    EXPECT_DOUBLE_EQ(w->MassTolr, 7);
    // Values the key lacks keep what the window held.
    EXPECT_EQ(w->edMaxResults->text(), "321");
    // Of the four slots, only the first nitrogen survives. The unknown row 9999, the repeated 14N
    // and the 0 slot add nothing.
    EXPECT_EQ(Selection(), (std::vector<std::tuple<int, int, int>>{{k14N, 4, 4}}));
    // None of these irregular slots raises a message.
    EXPECT_TRUE(TakeMessages().empty());
}

// A Charge stored as text cannot be read. The test expects exactly one message naming Charge,
// DefaultsLoaded left false, and a later close that neither replaces the text nor adds Element0.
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
    // With readable defaults, this close would write the whole group. The first-show test finds
    // Element0 present after a show.
    w->close();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(ElementalDefaultsKey, false));
    EXPECT_EQ(reg.ReadString("Charge"), "not a number");
    EXPECT_EQ(reg.ReadInteger("MassTol"), 3);
    EXPECT_FALSE(reg.ValueExists("Element0"));
}

// The hook answers both the save and the open dialog with the same path and records each request.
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
    // The section header opens the file, followed by these keys in this order with CRLF ends.
    // "relative Tolerance" keeps its mixed spelling.
    EXPECT_TRUE(text.startsWith("[Elemental]\r\nrelative Tolerance=1\r\nElement Ratio=1\r\nCharge=-2\r\n"));
    EXPECT_TRUE(text.contains("\r\nMostAbundAlgo=1\r\nIsoDistributionComparison=1\r\nIsoDistLimit=800\r\n"));
    // 2.5 ppm appears here only as its whole-number form 2. ExpectUnusualValues after the load
    // still needs 2.5 from the file.
    EXPECT_TRUE(text.contains("\r\nMassTolr=2\r\n"));
    // With three entries, slot 3 is the first unused one, written as -1 with zero limits.
    EXPECT_TRUE(text.contains("\r\nElement3=-1\r\nElement3Min=0\r\nElement3Max=0\r\n"));
    // Defaults in between, so every value ExpectUnusualValues checks must come from the file.
    w->mnSetDefaultsClick();
    w->mnLoadConstraintsFileClick();
    SetFileDialogHook(nullptr);
    ExpectUnusualValues();
    // One Save request from the save menu, then one Open request from the load menu. Each title,
    // filter and option is pinned exactly as the menus send it.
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

// The section and key names appear in several letter cases, a foreign [Notes] section comes first,
// and limit keys are out of order.
TEST_F(SearchSettings, AWindowsConstraintFileReadsAndKeepsItsForeignSection)
{
    w->show();
    const QString file = WriteFile(
        "win.cts", "[Notes]\r\nOperator=Ada\r\n\r\n[ELEMENTAL]\r\nRELATIVE TOLERANCE=0\r\nmasstol=3\r\n"
                   "CHARGE=1\r\nelement0=13\r\nELEMENT0MAX=12\r\nElement0Min=2\r\nElement1=15\r\n"
                   "Element1Min=5\r\nElement1Max=2\r\nElement2=-1\r\n");
    // Element0=13 is 14N with its maximum line before its minimum line. Element1=15 is 16O with
    // minimum 5 above maximum 2. Element2=-1 ends the list.
    ASSERT_TRUE(w->LoadConstraintsFile(file));
    EXPECT_DOUBLE_EQ(w->MassTol, 3);
    EXPECT_EQ(w->edCharge->value(), 1);
    EXPECT_EQ(w->edDBEmin->text(), "-1"); // the file reader's own default
    // Min above Max becomes Max.
    EXPECT_EQ(Selection(), (std::vector<std::tuple<int, int, int>>{{k14N, 2, 12}, {k16O, 2, 2}}));
    // Saved over the file it was loaded from.
    ASSERT_TRUE(w->SaveConstraintsFile(file));
    const QByteArray text = ReadFile(file);
    // The foreign section is kept in front unchanged, and the upper-case section header stays. The
    // keys are rewritten in the program's spelling, so masstol becomes MassTol.
    EXPECT_TRUE(text.startsWith("[Notes]\r\nOperator=Ada\r\n\r\n[ELEMENTAL]\r\nrelative Tolerance=0\r\nMassTol=3\r\n"))
        << text.toStdString();
    // No line starts with the lower-case masstol, so the save replaced the key rather than adding
    // a second one.
    EXPECT_FALSE(text.contains('\n' + QByteArray("masstol")));
    // Every '\n' in the saved file is part of a "\r\n".
    EXPECT_EQ(text.count("\r\n"), text.count('\n'));
}

TEST_F(SearchSettings, AnEmptyElementalSectionTakesEveryReaderDefault)
{
    w->show();
    // A mass is typed, so the greyed Calculate checked at the end can only come from the empty
    // selection.
    w->edMass->setText("300");
    // Every value away from the reader's default first, so that a key the
    // reader leaves as the window had it shows.
    SetUnusualValues();
    ASSERT_TRUE(w->LoadConstraintsFile(WriteFile("empty.cts", "[Other]\nx=1\n[Elemental]\n")));
    EXPECT_FALSE(w->RelativeTolerance);
    EXPECT_TRUE(w->rbMassTol->isChecked());
    EXPECT_FALSE(w->cbElementalRatio->isChecked());
    EXPECT_EQ(w->edCharge->value(), 0);
    EXPECT_DOUBLE_EQ(w->MassTol, 5);
    EXPECT_DOUBLE_EQ(w->MassTolr, 2);
    // The file reader's -1 differs from the factory 0 that the first show puts into this edit.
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
    // Without Element keys the selection is empty, not the factory four.
    EXPECT_EQ(w->SearchElements->Count(), 0);
    // Calculate is greyed because nothing is selected; the mass typed above is still there.
    EXPECT_FALSE(w->btnCalc->isEnabled());
}

TEST_F(SearchSettings, FilesThatAreNoConstraintFilesAreRefusedAndChangeNothing)
{
    w->show();
    SetUnusualValues();
    w->edMass->setText("300");
    const QStringList before = State();
    // A folder whose name looks like a constraint file, for the "it is a folder" case.
    QDir(dir.path()).mkdir("folder.cts");
    struct Case {
        const char* name;
        QString file;
        QString words;
    };
    // Each expected text holds the end of the quoted file name, so every message must name its
    // file.
    const Case cases[] = {
        {"empty", WriteFile("empty.cts", ""), "no [Elemental] section"},
        // Read as UTF-16 for its first zero byte, it ends in half a character.
        {"binary", WriteFile("data.cts", QByteArray("\0\x01\xff\xfe\x89PNG\r\n\x1a\n", 11)),
         "data.cts\": line 1 holds bytes that are no UTF-16 text"},
        {"binary of even length", WriteFile("data2.cts", QByteArray("\0\x01\xff\xfe\x89PNG\r\n\x1a\n\0", 12)),
         "no [Elemental] section"},
        {"another section only", WriteFile("other.cts", "[Other]\nCharge=3\n"), "no [Elemental] section"},
        {"plain text", WriteFile("notes.cts", "m/z 300\r\nCharge=3\r\n"), "no [Elemental] section"},
        {"UTF-16 without the section", WriteFile("u16.cts", QByteArray("\xFF\xFE[\0O\0]\0", 8)),
         "no [Elemental] section"},
        {"a folder", dir.filePath("folder.cts"), "folder.cts\": it is a folder"},
        {"missing", dir.filePath("missing.cts"), "missing.cts\" does not exist"},
        {"no name", QString(), "No constraint file was named"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(w->LoadConstraintsFile(c.file));
        const auto shown = TakeMessages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0].text.contains(c.words)) << shown[0].text.toStdString();
        // Every refusal also says that the settings were left as they were.
        EXPECT_TRUE(shown[0].text.contains("left as they were")) << shown[0].text.toStdString();
        // Text of the standard stream classes must not reach the message.
        EXPECT_FALSE(shown[0].text.contains("basic_filebuf")) << shown[0].text.toStdString();
        // Compared with the one snapshot taken before the first case, so a partial load by any
        // case also fails every later case.
        EXPECT_EQ(State(), before);
    }
    // Nothing of a refused file reaches the stored settings.
    w->close();
    // The close stores what the window holds: Charge -2 from SetUnusualValues, not the 3 in the
    // refused other.cts and notes.cts.
    EXPECT_EQ(Stored("Charge"), -2);
    EXPECT_EQ(Stored("Element0"), k12C);
}

TEST_F(SearchSettings, CrOnlyAndUtf16ConstraintFilesReadAsTheTextTheyAre)
{
    w->show();
    const QByteArray crlf = "[Elemental]\r\nCharge=2\r\nMassTol=3\r\nElement0=13\r\nElement0Min=1\r\nElement0Max=7\r\n";
    QByteArray cr = crlf;
    // Every CRLF becomes a bare CR.
    cr.replace("\r\n", "\r");
    // Utf16Bytes takes the text, then big-endian, then whether to write a byte-order mark, as the
    // case names show.
    const std::pair<const char*, QByteArray> cases[] = {
        {"CR only", cr},
        {"UTF-16 LE", Utf16Bytes(QString::fromLatin1(crlf), false, true)},
        {"UTF-16 BE", Utf16Bytes(QString::fromLatin1(crlf), true, true)},
        {"UTF-16 LE without mark", Utf16Bytes(QString::fromLatin1(crlf), false, false)},
        {"UTF-16 BE without mark", Utf16Bytes(QString::fromLatin1(crlf), true, false)},
        // Only the zero bytes beside the later characters tell these.
        {"UTF-16 BE without mark, a first line beyond ASCII",
         Utf16Bytes(QString::fromUtf8("\u00c4nderung\r\n") + QString::fromLatin1(crlf), true, false)},
        {"UTF-16 LE without mark, a first line beyond ASCII",
         Utf16Bytes(QString::fromUtf8("\u4e2d\r\n") + QString::fromLatin1(crlf), false, false)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // Defaults before each case, so Charge 2 and the 14N entry can only come from this case's
        // bytes.
        w->mnSetDefaultsClick();
        // Each case overwrites the same c.cts.
        ASSERT_TRUE(w->LoadConstraintsFile(WriteFile("c.cts", bytes)));
        EXPECT_EQ(w->edCharge->value(), 2);
        EXPECT_DOUBLE_EQ(w->MassTol, 3);
        EXPECT_EQ(Selection(), (std::vector<std::tuple<int, int, int>>{{k14N, 1, 7}}));
        EXPECT_TRUE(TakeMessages().empty());
    }
}

TEST_F(SearchSettings, TheParityOfAFileReachesItsRadioButton)
{
    w->show();
    struct Case {
        int stored;
        int parity;
        QRadioButton* button;
    };
    // From each parity to each other; a value out of 1..3 means both.
    const Case cases[] = {{1, 1, w->rbEven}, {2, 2, w->rbOdd}, {3, 3, w->rbBoth}, {2, 2, w->rbOdd},
                          {1, 1, w->rbEven}, {7, 3, w->rbBoth}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // A one-line section with LF ends, written to the same file each time.
        ASSERT_TRUE(w->LoadConstraintsFile(
            WriteFile("parity.cts", "[Elemental]\nElectronParity=" + QByteArray::number(c.stored) + "\n")));
        EXPECT_EQ(r->GetElectronParity(), c.parity);
        // Exactly one of the three buttons is checked, the one for the expected parity.
        for (QRadioButton* b : {w->rbEven, w->rbOdd, w->rbBoth})
            EXPECT_EQ(b->isChecked(), b == c.button) << b->objectName().toStdString();
    }
}

TEST_F(SearchSettings, FilesThatCannotBeReadOrWrittenAreReported)
{
    w->show();
    const auto before = Selection();
    // A missing file raises one message and leaves the selection as it was.
    EXPECT_FALSE(w->LoadConstraintsFile(dir.filePath("missing.cts")));
    EXPECT_EQ(TakeMessages().size(), 1u);
    EXPECT_EQ(Selection(), before);
    QDir(dir.path()).mkdir("folder.cts");
    // A path through folders that do not exist, an existing folder, and an empty name.
    const std::pair<QString, QString> saves[] = {
        {dir.filePath("no/folder/x.cts"), "x.cts"},
        {dir.filePath("folder.cts"), "folder.cts\": it is a folder"},
        {QString(), "no file name was given"},
    };
    for (const auto& [file, words] : saves) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_FALSE(w->SaveConstraintsFile(file));
        const auto shown = TakeMessages();
        ASSERT_EQ(shown.size(), 1u);
        // Every failed save opens with the same sentence and then names its file or its cause.
        EXPECT_TRUE(shown[0].text.startsWith("The constraints could not be saved.")) << shown[0].text.toStdString();
        EXPECT_TRUE(shown[0].text.contains(words)) << shown[0].text.toStdString();
        // No empty quoted name may appear, not even for the empty file name.
        EXPECT_FALSE(shown[0].text.contains("\"\"")) << shown[0].text.toStdString();
    }
}

TEST_F(SearchSettings, ADamagedStoreIsReportedOnceAndReplacedWholeOnceASettingChanges)
{
    // Read well once, then damaged from outside.
    w->show();
    // This close writes a complete group, which the block below then partly overwrites from
    // outside.
    w->close();
    {
        TRegistry reg;
        reg.OpenKey("ProgDefaults", true);
        // A value in another group, to show that a later rewrite of the elemental group leaves it
        // alone.
        reg.WriteInteger("MonoDigits", 4);
        reg.CloseKey();
        reg.OpenKey(ElementalDefaultsKey, true);
        reg.WriteInteger("MassTol", 3);
        reg.WriteString("Charge", "not a number");
        // Slot 0 without Element0Min and Element0Max.
        reg.WriteInteger("Element0", k14N); // without its limits
        reg.CloseKey();
    }
    w->show();
    auto shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.contains("Charge")) << shown[0].text.toStdString();
    // The message names the unreadable value and says that a changed setting will replace the
    // stored group.
    EXPECT_TRUE(shown[0].text.contains("Once you change a setting")) << shown[0].text.toStdString();
    // Unchanged, nothing is written; and the warning is not repeated.
    w->close();
    w->show();
    EXPECT_TRUE(TakeMessages().empty());
    w->close();
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(ElementalDefaultsKey, false));
        EXPECT_EQ(reg.ReadString("Charge"), "not a number");
    }
    // The window's settings can still go to a file meanwhile.
    w->show();
    // Saving to a file works while the store is still damaged.
    EXPECT_TRUE(w->SaveConstraintsFile(dir.filePath("meanwhile.cts")));
    const bool ignore = w->cbIgEMass->isChecked();
    // click() toggles the box. This single change lets the next close rewrite the whole group.
    w->cbIgEMass->click();
    w->close();
    EXPECT_TRUE(TakeMessages().empty());
    // The whole group, from what the window holds; other groups stay.
    EXPECT_EQ(Stored("IgnoreElectronMasses"), ignore ? 0 : 1);
    EXPECT_EQ(Stored("Charge"), w->Charge);
    // Slot 9, the last of ten, is written as -1, so the rewrite wrote every slot, not just the
    // changed box.
    EXPECT_EQ(Stored("Element9"), -1);
    EXPECT_EQ(Stored("Element0Max"), w->SearchElements->Items(0)->GetMaxCount());
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("ProgDefaults", false));
        // The other group still holds its 4.
        EXPECT_EQ(reg.ReadInteger("MonoDigits"), 4);
    }
    w->show();
    EXPECT_TRUE(TakeMessages().empty());
    // The rewritten group reads cleanly, and the toggled box comes back from it.
    EXPECT_TRUE(w->DefaultsLoaded);
    EXPECT_EQ(w->cbIgEMass->isChecked(), !ignore);
}

TEST_F(SearchSettings, ATypedToleranceIsShownSearchedAndSavedAsTyped)
{
    w->show();
    w->mnuClearSelectionClick();
    w->AddElementLimited(k12C, 0, 40);
    w->AddElementLimited(k1H, 0, 80);
    w->AddElementLimited(k16O, 0, 20);
    struct Case {
        QRadioButton* mode;
        TFloatSpinEdit* box;
        const char* typed;
        QString shown;
        double da; // at m/z 500
        QString panel;
    };
    // Expected Da at m/z 500: 3.25 ppm is 3.25 × 500 × 1e-6 = 0.001625 Da, and 0.125 mmu is
    // 0.000125 Da. A whole 2 appears in the panel as "2.0", while 3.25 keeps its digits.
    const Case cases[] = {
        {w->rbMassTolr, w->edMassTolr, "3.25", "3.25", 3.25 * 500 * 1e-6, "Mass Tolerance: 3.25 ppm"},
        {w->rbMassTolr, w->edMassTolr, "2", "2", 2 * 500 * 1e-6, "Mass Tolerance: 2.0 ppm"},
        {w->rbMassTol, w->edMassTol, "0.125", "0.125", 0.125 / 1000, "Mass Tolerance: 0.125 mmu"},
        // A fifth decimal is not taken as it is typed.
        {w->rbMassTol, w->edMassTol, "1.23456", "1.2345", 1.2345 / 1000, "Mass Tolerance: 1.2345 mmu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        c.mode->setChecked(true);
        // Focus, select all, then type, so the typed keys replace what the box held.
        c.box->setFocus();
        c.box->selectAll();
        QTest::keyClicks(c.box, c.typed);
        // "1.23456" shows as 1.2345: the fifth decimal keystroke is not taken, rather than rounded
        // to 1.2346.
        EXPECT_EQ(c.box->text(), c.shown);
        // Saved with the focus still in the box: the value it shows.
        const QString file = dir.filePath("typed.cts");
        ASSERT_TRUE(w->SaveConstraintsFile(file));
        const QByteArray text = ReadFile(file);
        // The exact key follows the mode: MassTolrExact for ppm, MassTolExact for mmu.
        const QByteArray key = c.box == w->edMassTolr ? "MassTolrExact=" : "MassTolExact=";
        EXPECT_TRUE(text.contains("\r\n" + key + c.shown.toLatin1() + "\r\n")) << text.toStdString();
        w->edMass->setText("500");
        // The search runs on the value the box shows, as ToleranceDa and the panel confirm.
        w->btnCalcClick();
        EXPECT_DOUBLE_EQ(w->ToleranceDa, c.da);
        EXPECT_EQ(r->stbElemResults->PanelText(3), c.panel);
        // The results window is closed between cases.
        r->close();
    }
    // A stored tolerance with more decimals than the box keeps is taken as
    // the box shows it, for the search and the next save alike.
    ASSERT_TRUE(w->LoadConstraintsFile(
        WriteFile("fine.cts", "[Elemental]\r\nrelative Tolerance=1\r\nMassTolr=2\r\nMassTolrExact=2.123456\r\n")));
    // The stored 2.123456 is rounded to four decimals, 2.1235, unlike typing, which dropped the
    // fifth decimal of 1.23456.
    EXPECT_EQ(w->edMassTolr->text(), "2.1235");
    // The field takes the shown value, so the next search and the next save both use 2.1235.
    EXPECT_DOUBLE_EQ(w->MassTolr, 2.1235);
    EXPECT_TRUE(TakeMessages().empty());
}
