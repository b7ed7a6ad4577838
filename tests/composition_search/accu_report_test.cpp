// The accurate-mass report window driven offscreen; the preview is replaced
// by a hook that exports the prepared report to a PDF.

#include "ordinary_user.h"
#include "qt_test_support.h"
#include "utf16_text.h"

#include "composition_search/accu_report.h"
#include "platform/report.h"
#include "platform/report_host.h"
#include "platform/window_set.h"
#include "rtl/program_folder.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds a TRepEntry whose text fields append n to fixed stems, so Entry(2) has MeasMass
// "100.00002", CalcMass "100.10002", DevMMU "1.02", DevPPM "2.02", IsoDistFit "992" and formula
// "C2 H4"; tests can then tell entries apart by any field after they move between slots.
TRepEntry Entry(int n)
{
    TRepEntry e;
    const QString k = QString::number(n);
    e.MeasMass = "100.0000" + k;
    e.CalcMass = "100.1000" + k;
    e.DevMMU = "1.0" + k;
    e.DevPPM = "2.0" + k;
    e.IsoDistFit = "99" + k;
    e.MolFormula = "C" + k + " H4";
    // One calculated pattern point at x = 100 + n lets a test follow the pattern block along with
    // its entry, as the check for CalcX 103 after a removal does.
    e.PatternBlock.HasPattern = true;
    e.PatternBlock.CalcCount = 1;
    e.PatternBlock.CalcX[0] = 100 + n;
    e.PatternBlock.CalcY[0] = 100;
    return e;
}

// Every test drives the one shared frmAccuReport window, so SetUp and TearDown must undo what
// earlier tests left on it.
class AccuReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(frmAccuReport, nullptr);
        ASSERT_TRUE(dir.isValid());
        // a is only a shorter name for the shared window.
        a = frmAccuReport;
        // Entries from a previous test would otherwise still fill slots and count towards the
        // limit of four.
        a->ClearEntries();
        // The report template QVX_AccuReport.fr3 is looked up under AppDir; tests that point
        // AppDir at the temporary folder rely on this reset and on the one in TearDown.
        a->AppDir = QString::fromStdString(rtl::ProgramFolder());
        // Each test starts as a fresh installation with no groups file, which the groups tests
        // expect.
        QFile::remove(TfrmAccuReport::GroupsFileName());
        a->cbWorkgroup->clear();
        // The sample name feeds the PDF title, subject and file name that the report tests compare
        // with "Sample 7".
        a->lbEditSampleName->setText("Sample 7");
        // The hook takes the place of the on-screen preview: it counts the call, exports to
        // report.pdf in the temporary folder and copies the PdfExport settings into info, so a
        // test can read both after btnReportClick returns. The ASSERT inside the lambda only
        // leaves the lambda; the test still sees the failure.
        TReport::SetPreviewHook([this](TReport& report) {
            ++previews;
            pdf = dir.filePath("report.pdf");
            info = *report.PdfExport;
            ASSERT_TRUE(report.ExportPdf(pdf, info)) << report.LastError().toStdString();
        });
        // Drops messages left by earlier tests, so each test counts only the ones it causes.
        TakeMessages();
    }
    void TearDown() override
    {
        // The hook captures this, and the fixture ends with the test, so it must not outlive
        // TearDown.
        TReport::SetPreviewHook(nullptr);
        a->AppDir = QString::fromStdString(rtl::ProgramFolder());
        a->ClearEntries();
        QFile::remove(TfrmAccuReport::GroupsFileName());
    }
    // Shows the window as the result list does, runs `body` inside and
    // closes it.
    void WhileShown(const std::function<void()>& body)
    {
        // exec() blocks until the window closes, so body has to run from inside its event loop;
        // the pending call runs it there and then clicks BitBtn1, which ends exec. Without the Ran
        // check a body that never ran would let the test pass with none of its checks made.
        TPendingCall run([&] {
            body();
            a->BitBtn1->click();
        });
        a->exec();
        EXPECT_TRUE(run.Ran());
    }
    QStringList IonList() const
    {
        // Texts of the ion list from top to bottom, which is the order the entries were added in.
        QStringList out;
        for (int i = 0; i < a->LBIonList->count(); ++i)
            out << a->LBIonList->item(i)->text();
        return out;
    }

    TfrmAccuReport* a = nullptr;
    QTemporaryDir dir;
    // Number of times the preview hook ran; stays 0 when no report was prepared.
    int previews = 0;
    // Path of the PDF the hook last wrote; each report overwrites the same file.
    QString pdf;
    // Copy of the export settings taken in the hook, checked after the report is done.
    TPdfExport info;
};

// How many pixels of `svg`, drawn at its own size, have exactly `colour`.
int PixelsOf(const QByteArray& svg, const QColor& colour)
{
    // QSvgRenderer parses the bytes; its defaultSize is the drawing's own size, so one image pixel
    // is one SVG unit.
    QSvgRenderer renderer(svg);
    QImage image(renderer.defaultSize(), QImage::Format_RGB32);
    // A white background keeps pixels the drawing does not cover from counting as any tested
    // colour.
    image.fill(Qt::white);
    {
        // The painter is in its own scope so it has finished drawing before the pixels are read.
        QPainter painter(&image);
        renderer.render(&painter);
    }
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == colour;
    return n;
}

} // namespace

// The window has four entry slots; AddEntry reports whether the entry found a free one.
TEST_F(AccuReport, HoldsFourEntriesAndRefusesTheFifth)
{
    for (int n = 1; n <= 4; ++n)
        EXPECT_TRUE(a->AddEntry(Entry(n)));
    // The fifth entry is refused and leaves the four already held as they were.
    EXPECT_FALSE(a->AddEntry(Entry(5)));
    EXPECT_EQ(a->EntryCount, 4);
    // The ion list shows each entry's CalcMass, so "100.10001" is Entry(1).
    EXPECT_EQ(IonList(), QStringList({"100.10001", "100.10002", "100.10003", "100.10004"}));
    EXPECT_EQ(a->Entries[3].MolFormula, "C4 H4");
}

TEST_F(AccuReport, DoubleClickRemovesOneEntryAndTheRestMoveUp)
{
    for (int n = 1; n <= 4; ++n)
        a->AddEntry(Entry(n));
    // Row 1 is the second entry; entries 3 and 4 must move up into slots 1 and 2.
    a->LBIonList->setCurrentRow(1);
    a->LBIonListDblClick();
    EXPECT_EQ(a->EntryCount, 3);
    EXPECT_EQ(IonList(), QStringList({"100.10001", "100.10003", "100.10004"}));
    EXPECT_EQ(a->Entries[0].MeasMass, "100.00001");
    EXPECT_EQ(a->Entries[1].MeasMass, "100.00003");
    EXPECT_EQ(a->Entries[2].MeasMass, "100.00004");
    // CalcX 103 is Entry(3)'s pattern point, so the pattern block moved with its entry.
    EXPECT_EQ(a->Entries[1].PatternBlock.CalcX[0], 103);
    // The slot freed at the end is emptied, text and pattern alike, not left holding a copy of
    // Entry(4).
    EXPECT_TRUE(a->Entries[3].MeasMass.isEmpty());
    EXPECT_FALSE(a->Entries[3].PatternBlock.HasPattern);
    // A fourth entry fits again; without a selected line nothing goes.
    EXPECT_TRUE(a->AddEntry(Entry(5)));
    // Row -1 means no selected line in the list.
    a->LBIonList->setCurrentRow(-1);
    a->LBIonListDblClick();
    EXPECT_EQ(a->EntryCount, 4);
    // Indexes outside the entries in use change nothing.
    a->RemoveEntry(4);
    a->RemoveEntry(-1);
    EXPECT_EQ(a->EntryCount, 4);
}

TEST_F(AccuReport, ClearEmptiesEverySlotAndTheIonList)
{
    a->AddEntry(Entry(1));
    a->AddEntry(Entry(2));
    // ClearEntries empties the slots and the ion list together, so the two cannot disagree.
    a->ClearEntries();
    EXPECT_EQ(a->EntryCount, 0);
    EXPECT_EQ(a->LBIonList->count(), 0);
    // All four slots are checked, not only the two that were used.
    for (const TRepEntry& e : a->Entries) {
        EXPECT_TRUE(e.CalcMass.isEmpty());
        EXPECT_FALSE(e.PatternBlock.HasPattern);
    }
}

TEST_F(AccuReport, DateHasNoLeadingZeros)
{
    // Day first, then month, then year, each without padding: 5 March 2024 gives "5/3/2024", not
    // "05/03/2024".
    EXPECT_EQ(TfrmAccuReport::DateText(QDate(2024, 3, 5)), "5/3/2024");
    EXPECT_EQ(TfrmAccuReport::DateText(QDate(2023, 12, 25)), "25/12/2023");
    EXPECT_EQ(TfrmAccuReport::DateText(QDate(2001, 1, 10)), "10/1/2001");
}

TEST_F(AccuReport, InstrumentChoiceSetsTheDefaultsAndKeepsATypedResolution)
{
    // A resolution typed before the instrument is chosen; it must survive the choice.
    a->lbEditResolution->setText("10000");
    // Index 3 of the matching methods is one that shows the reference group, as the next check
    // confirms.
    a->cbMatchMethod->setCurrentIndex(3);
    a->cbMatchMethodSelect();
    EXPECT_FALSE(a->gbReference->isHidden());
    // Values that differ from the instrument's defaults, so the choice is seen to overwrite them.
    a->cbIonMethod->setCurrentText("EI");
    a->cbSubstInlet->setCurrentText("GC");
    a->cbInstrument->setCurrentIndex(1);
    // Instrument 1 sets ion method, inlet, matching method and reference compound, and its
    // external calibration hides the reference group.
    a->cbInstrumentSelect();
    EXPECT_EQ(a->lbEditResolution->text(), "10000");
    EXPECT_TRUE(a->gbReference->isHidden());
    EXPECT_EQ(a->cbIonMethod->currentText(), "ESI");
    EXPECT_EQ(a->cbSubstInlet->currentText(), "ESI Capillary");
    EXPECT_EQ(a->cbMatchMethod->currentText(), "HR with external calibration");
    EXPECT_EQ(a->cbRefComp->currentText(), "HP-Tune-Mix");
    // With the field empty the same choice fills in the instrument's default resolution.
    a->lbEditResolution->clear();
    a->cbInstrumentSelect();
    EXPECT_EQ(a->lbEditResolution->text(), "> 20,000");
}

TEST_F(AccuReport, CommentHelpersAppendTheirLines)
{
    // Button4Click empties the comment, as the end of this test shows, so the lines counted next
    // are the helpers' only.
    a->Button4Click();
    a->btnIonMassClick();
    a->Button3Click();
    // Pressing Button3 twice appends its sentence twice; a duplicate line is not suppressed.
    a->Button3Click();
    // Each helper adds one line, separated by a line break, so three presses give three lines.
    const QStringList lines = a->MemComment->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "Measured and calculated masses are true ion masses, taking into account the mass of lost (or "
                        "added) electrons.");
    EXPECT_EQ(lines[1],
              "Measurement is not valid for publication, because the supplied compound is not sufficiently pure!");
    EXPECT_EQ(lines[2], lines[1]);
    a->Button4Click();
    EXPECT_TRUE(a->MemComment->toPlainText().isEmpty());
}

TEST_F(AccuReport, WorkGroupsComeFromGroupsIniWhichIsLeftAsItIs)
{
    // The groups file belongs in the test settings folder; the canonical form is accepted too,
    // because the name may come back with links resolved.
    const QString file = TfrmAccuReport::GroupsFileName();
    EXPECT_TRUE(file.startsWith(TestSettingsFolder()) || file.startsWith(QDir(TestSettingsFolder()).canonicalPath()))
        << file.toStdString();
    // A fresh installation: no file, an empty list, no message, and no
    // empty file left behind.
    a->cbWorkgroup->addItem("left over");
    WhileShown([&] { EXPECT_EQ(a->cbWorkgroup->count(), 0); });
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_FALSE(QFile::exists(file));

    // The names beyond ASCII are built once as QString so each encoding case below can be compared
    // with the same expected text.
    const QString mueller = QString::fromUtf8("AG M\u00fcller"), koenig = QString::fromUtf8("K\u00f6nig");
    const QString oeko = QString::fromUtf8("\u00d6kologie");
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList groups;
    };
    // Each case stores the same kind of list in another encoding or line-end style; blank lines
    // give no group and a missing last line end still ends the last name.
    const Case cases[] = {
        {"CR LF, a blank line, no last line end", "Organic Chemistry\r\nAnalytics\r\n\r\nMS Service",
         {"Organic Chemistry", "Analytics", "MS Service"}},
        {"code page 1252 from Windows", "AG M\xfcller\r\nK\xf6nig\r\n", {mueller, koenig}},
        {"CR only", "AG A\rAG B\rAG C", {"AG A", "AG B", "AG C"}},
        {"LF", mueller.toUtf8() + "\nB\n", {mueller, "B"}},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + koenig.toUtf8() + "\r\n", {koenig}},
        {"UTF-16 LE", Utf16Bytes(mueller + "\r\n" + koenig + "\r\n", false), {mueller, koenig}},
        {"UTF-16 BE", Utf16Bytes(mueller + "\r\nB", true), {mueller, "B"}},
        {"UTF-16 BE without mark", Utf16Bytes(mueller + "\r\nB", true, false), {mueller, "B"}},
        {"UTF-16 LE without mark, a first name beyond ASCII", Utf16Bytes(oeko + "\r\n" + koenig, false, false),
         {oeko, koenig}},
        {"UTF-8 mark before code page 1252", "\xEF\xBB\xBF" "AG M\xfcller\r\n", {mueller}},
    };
    // SetUp removed only the file; its folder may not exist yet.
    QDir().mkpath(QFileInfo(file).absolutePath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.bytes);
        }
        // The sample file name set on the window appears in its field once shown.
        a->SampleFileName = "/data/run 12.d";
        WhileShown([&] {
            EXPECT_EQ(a->lbEditSampleFileName->text(), "/data/run 12.d");
            QStringList shown;
            for (int i = 0; i < a->cbWorkgroup->count(); ++i)
                shown << a->cbWorkgroup->itemText(i);
            EXPECT_EQ(shown, c.groups);
            // A typed name is the field's value, not a new group.
            a->cbWorkgroup->setEditText("Typed Group");
        });
        // The list did not change: the user's file stays byte for byte.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.bytes);
        // A file that could be read gives no message.
        EXPECT_TRUE(TakeMessages().empty());
    }
}

TEST_F(AccuReport, AChangedListIsWrittenWithTheFilesEncodingAndLineEnds)
{
    const QString file = TfrmAccuReport::GroupsFileName();
    QDir().mkpath(QFileInfo(file).absolutePath());
    struct Case {
        const char* name;
        QByteArray before;
        QString added;
        QByteArray after;
    };
    // Each case gives the file's bytes before, one name added while shown, and the bytes expected
    // after the window closed: the existing encoding, mark and line-end style carry over to the
    // added line.
    const Case cases[] = {
        {"code page 1252, CR", "AG M\xfcller\rAnalytics\r", QString::fromUtf8("K\u00f6nig"),
         "AG M\xfcller\rAnalytics\rK\xf6nig\r"},
        // A name code page 1252 cannot hold turns the file into UTF-8.
        {"code page 1252, a new name beyond it", "AG M\xfcller\n", QString::fromUtf8("Lab \u2192 2"),
         "AG M\xc3\xbcller\nLab \xe2\x86\x92 2\n"},
        {"UTF-16 LE, CR LF", QByteArray("\xFF\xFE" "A\0\r\0\n\0", 8), "B",
         QByteArray("\xFF\xFE" "A\0\r\0\n\0B\0\r\0\n\0", 14)},
        // The mark some editors leave before Windows text stays, and so does
        // the code page.
        {"UTF-8 mark before code page 1252", "\xEF\xBB\xBF" "AG M\xfcller\r\n", QString::fromUtf8("K\u00f6nig"),
         "\xEF\xBB\xBF" "AG M\xfcller\r\nK\xf6nig\r\n"},
        {"UTF-16 BE without mark", QByteArray("\0A\0\n", 4), "B", QByteArray("\xFE\xFF\0A\0\n\0B\0\n", 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.before);
        }
        // Adding an item is the change that makes the window write the list; by the time
        // WhileShown returns the file holds it.
        WhileShown([&] { a->cbWorkgroup->addItem(c.added); });
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.after);
        EXPECT_TRUE(TakeMessages().empty());
    }
}

TEST_F(AccuReport, AGroupsFileThatCannotBeReadIsReportedAndNeverWrittenOver)
{
    const QString file = TfrmAccuReport::GroupsFileName();
    QDir().mkpath(QFileInfo(file).absolutePath());
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Organic Chemistry\r\nAnalytics\r\n");
    }
    // Removing every permission makes the file unreadable for an ordinary user.
    QFile::setPermissions(file, QFileDevice::Permissions());
    // An item already in the list shows that a failed read leaves the list alone rather than
    // emptying it.
    a->cbWorkgroup->addItems({"Kept"});
    {
        TOrdinaryUser user;
        a->FormShow();
    }
    // The one item is "Kept": nothing was read, nothing was removed.
    EXPECT_EQ(a->cbWorkgroup->count(), 1);
    // Closing must not write the old list over a file that could not be read.
    a->FormClose();
    auto messages = TakeMessages();
    // Exactly one message, given at show; closing adds none.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains("Groups.ini")) << messages[0].text.toStdString();
    // Permissions restored so the file can be read back here and removed in TearDown.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "Organic Chemistry\r\nAnalytics\r\n");
    f.close();

    // A folder where the file should be: said once, at show.
    QFile::remove(file);
    // mkpath with the file's own path makes a folder where the file should be.
    ASSERT_TRUE(QDir().mkpath(file));
    // The list still holds the item from before, since nothing could be read.
    WhileShown([&] { EXPECT_EQ(a->cbWorkgroup->count(), 1); });
    messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains("Groups.ini\": it is a folder")) << messages[0].text.toStdString();
    // The folder must go, or TearDown's QFile::remove would leave it for the next test.
    QDir(file).removeRecursively();
}

TEST_F(AccuReport, BytesThatAreNoTextAreSaidBecomeNoGroupAndTheFileIsLeftAsItIs)
{
    const QString file = TfrmAccuReport::GroupsFileName();
    QDir().mkpath(QFileInfo(file).absolutePath());
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList groups;
        const char* lines;
    };
    const Case cases[] = {
        {"odd last byte", Utf16Bytes("AG A\r\nAG B\r\n", false) + "x", {"AG A", "AG B"}, "line 3 holds bytes"},
        {"lone surrogates", Utf16Bytes(QString("AG A\r") + QChar(0xDC00) + "\rAG C\r" + QChar(0xD800) + "x", true),
         {"AG A", "AG C"}, "lines 2, 4 hold bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.bytes);
        }
        WhileShown([&] {
            QStringList shown;
            for (int i = 0; i < a->cbWorkgroup->count(); ++i)
                shown << a->cbWorkgroup->itemText(i);
            EXPECT_EQ(shown, c.groups);
            // A change of the list does not write over what could not be read.
            a->cbWorkgroup->addItem("New Group");
        });
        const auto messages = TakeMessages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].text.contains("Groups.ini")) << messages[0].text.toStdString();
        // The message names the lines that hold bytes, in the wording of each case.
        EXPECT_TRUE(messages[0].text.contains(c.lines)) << messages[0].text.toStdString();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Byte for byte as written, odd bytes included.
        EXPECT_EQ(f.readAll(), c.bytes);
    }
}

TEST_F(AccuReport, AMissingTemplateGivesItsMessageAndNoReport)
{
    // The temporary folder holds no template; the trailing slash is needed because the message
    // shows AppDir joined directly to the file name.
    a->AppDir = dir.path() + "/";
    a->btnReportClick();
    const auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Reportfile: " + dir.path() + "/QVX_AccuReport.fr3 not found!");
    EXPECT_EQ(messages[0].caption, "File not found!");
    // The hook never ran: no report is prepared without its template.
    EXPECT_EQ(previews, 0);
}

TEST_F(AccuReport, ReportHoldsTheFieldsAndEntriesAndTheDocumentData)
{
    a->lbEditSampleSupplier->setText("Dr. Jones");
    a->lbEditSampleFileName->setText("run12.d");
    a->cbWorkgroup->setEditText("Analytics");
    // Choosing instrument 1 first gives the defaults checked below, such as "> 20,000" and "ESI
    // Capillary".
    a->cbInstrument->setCurrentIndex(1);
    a->cbInstrumentSelect();
    // Peak Matching uses a reference, so after choosing it the reference fields are shown and
    // printed.
    a->cbMatchMethod->setCurrentText("Peak Matching");
    a->cbMatchMethodSelect();
    a->cbRefComp->setCurrentText("PFK");
    a->MemComment->setPlainText("comment one\ncomment two");
    a->AddEntry(Entry(1));
    a->AddEntry(Entry(2));
    // One report, one call of the hook, which wrote the PDF and filled info.
    a->btnReportClick();
    ASSERT_EQ(previews, 1);

    EXPECT_EQ(info.Title, "Sample 7");
    EXPECT_EQ(info.Author, "QVX Elemental Results");
    EXPECT_EQ(info.Subject, "Results for Sample 7");
    EXPECT_EQ(info.FileName, "QVX_Elemental_Results_for_Sample 7");
    // PdfInfo and PdfText read the exported file, so the checks cover what was written, not only
    // what was asked for.
    const QString meta = PdfInfo(pdf);
    EXPECT_TRUE(meta.contains(QRegularExpression("Title:\\s+Sample 7\n"))) << meta.toStdString();
    EXPECT_TRUE(meta.contains(QRegularExpression("Author:\\s+QVX Elemental Results\n")));
    EXPECT_TRUE(meta.contains(QRegularExpression("Subject:\\s+Results for Sample 7\n")));
    EXPECT_TRUE(meta.contains(QRegularExpression("Creator:\\s+QVX\n")));

    const QString text = PdfText(pdf);
    // The last values come from the two entries: "100.00001" is Entry(1)'s measured mass, "1.01"
    // its mass deviation, "100.10002", "C2 H4", "2.02" and "992" belong to Entry(2).
    for (const char* expected : {"Sample 7", "Dr. Jones", "run12.d", "Analytics", "MicroTof (Bruker Daltonik)", "ESI",
                                 "Peak Matching", "> 20,000", "ESI Capillary", "PFK", "comment one", "comment two",
                                 "100.00001", "100.10002", "C2 H4", "1.01", "2.02", "992"})
        EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();
    // The report date is today's, in the same day-first form DateText gives.
    EXPECT_TRUE(text.contains(TfrmAccuReport::DateText(QDate::currentDate())));
    // Only the two entries added are printed; "100.00003" would be a third.
    EXPECT_FALSE(text.contains("100.00003"));

    // Choosing an instrument hides the reference group: its two fields are
    // left empty.
    a->cbInstrumentSelect();
    // The hook overwrites the same report.pdf, so PdfText reads the new report.
    a->btnReportClick();
    EXPECT_FALSE(PdfText(pdf).contains("PFK"));
}

TEST_F(AccuReport, AnEmptySampleNameStillNamesTheFile)
{
    a->lbEditSampleName->clear();
    // The report is still prepared with an empty sample name.
    a->btnReportClick();
    ASSERT_EQ(previews, 1);
    EXPECT_EQ(info.Subject, "Results for ");
    EXPECT_EQ(info.FileName, "QVX_Elemental_Results_for_");
    // Even with nothing after the prefix, the path ends in a usable PDF name.
    EXPECT_TRUE(SafePdfPath("/out", info.FileName).endsWith("/QVX_Elemental_Results_for_.pdf"));
}

TEST_F(AccuReport, BarsAreLabelledWithTheirMassRoundedHalfUp)
{
    struct Case {
        double x;
        const char* label;
    } cases[] = {{2.5, "3"}, {2.49, "2"}, {180.0634, "180"}, {181.5, "182"}, {0.2, "0"}, {-0.6, "-1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(TfrmAccuReport::BarLabel(c.x), c.label);
    }
}

TEST_F(AccuReport, EachEntryFillsItsOwnChartAndItsPicture)
{
    // The first entry gets a pattern of two calculated, one measured and one difference point; the
    // second has an empty pattern block.
    TRepEntry withPattern = Entry(1);
    TComparisonPoints p;
    p.Calc.Add(180.0634, 100);
    p.Calc.Add(181.0667, 6.7);
    p.Meas.Add(180.0636, 100);
    p.Diff.Add(181.0667, 5);
    withPattern.PatternBlock.Assign(p);
    TRepEntry without = Entry(2);
    without.PatternBlock = TPatternBlock{};
    a->AddEntry(withPattern);
    a->AddEntry(without);
    std::vector<TReportObject> pictures;
    // This hook replaces the fixture's: it exports nothing and collects the picture objects of the
    // first prepared page in page order.
    TReport::SetPreviewHook([&](TReport& report) {
        for (const TReportObject& o : report.PreparedPages().front().Objects)
            if (o.IsPicture())
                pictures.push_back(o);
    });
    a->btnReportClick();

    // Chart 1: "Diff", "Meas", "Calcd" = series 1, 2, 3, labelled by mass.
    ASSERT_EQ(a->BarSeries(3).Count(), 2);
    // Bar 1 is the second calculated point, 181.0667, labelled by BarLabel as "181", with its
    // height 6.7.
    EXPECT_EQ(a->BarSeries(3).Bar(1).label, "181");
    EXPECT_DOUBLE_EQ(a->BarSeries(3).Bar(1).y, 6.7);
    EXPECT_EQ(a->BarSeries(2).Count(), 1);
    EXPECT_EQ(a->BarSeries(1).Count(), 1);
    EXPECT_EQ(&a->BarSeries(3), &a->Chart1.Series(2));
    EXPECT_EQ(a->BarSeries(1).Title, "Diff");
    // Series 4 to 12 belong to charts 2 to 4: entry 2 has no pattern and slots 3 and 4 are unused,
    // so all stay empty.
    for (int n = 4; n <= 12; ++n)
        EXPECT_EQ(a->BarSeries(n).Count(), 0) << n;

    // The pictures are the charts: blue and green bars in the first, no bar
    // in the second.
    ASSERT_EQ(pictures.size(), 4u);
    EXPECT_EQ(pictures[0].Name, "FitPic1");
    ASSERT_FALSE(pictures[0].Svg.isEmpty());
    // More than 100 blue pixels, since only solid fill is counted, shows bars of real width rather
    // than a stray edge.
    EXPECT_GT(PixelsOf(pictures[0].Svg, Qt::blue), 100);
    EXPECT_GT(PixelsOf(pictures[0].Svg, Qt::green), 0);
    EXPECT_GT(PixelsOf(pictures[0].Svg, Qt::red), 0);
    for (size_t k = 1; k < 4; ++k)
        EXPECT_TRUE(pictures[k].Svg.isEmpty()) << k;

    // After clearing, the report shows four empty charts.
    a->ClearEntries();
    pictures.clear();
    a->btnReportClick();
    // All twelve series emptied, so no bars from the previous report remain.
    for (int n = 1; n <= 12; ++n)
        EXPECT_EQ(a->BarSeries(n).Count(), 0) << n;
    ASSERT_EQ(pictures.size(), 4u);
    for (const TReportObject& o : pictures)
        EXPECT_TRUE(o.Svg.isEmpty()) << o.Name.toStdString();
}

TEST_F(AccuReport, ATemplateWithoutAPictureStillPrints)
{
    // The shipped template is read from the program folder, which SetUp set as AppDir.
    QFile in(a->AppDir + "QVX_AccuReport.fr3");
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray layout = in.readAll();
    const qsizetype at = layout.indexOf("<picture name=\"FitPic3\"");
    ASSERT_GE(at, 0);
    // Removes the tag from its start to the end of the next "/>": if it starts at byte 500 and
    // "/>" at 560, 62 bytes, 500 to 561, are taken out.
    layout.remove(at, layout.indexOf("/>", at) + 2 - at);
    QFile out(dir.filePath("QVX_AccuReport.fr3"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(layout);
    out.close();
    // The window now reads the shortened template from the temporary folder.
    a->AppDir = dir.path() + "/";
    for (int n = 1; n <= 4; ++n)
        a->AddEntry(Entry(n));
    QStringList names;
    // Only pictures that received a drawing are collected.
    TReport::SetPreviewHook([&](TReport& report) {
        for (const TReportObject& o : report.PreparedPages().front().Objects)
            if (o.IsPicture() && !o.Svg.isEmpty())
                names << o.Name;
    });
    a->btnReportClick();
    // Charts 1, 2 and 4 are still drawn; the missing FitPic3 gives neither a picture nor a
    // message.
    EXPECT_EQ(names, QStringList({"FitPic1", "FitPic2", "FitPic4"}));
    EXPECT_TRUE(TakeMessages().empty());
}

// The reference lines are printed only for a matching method that uses a
// reference: with external calibration neither label nor value appears.
TEST_F(AccuReport, ReferenceLinesArePrintedOnlyWithAReference)
{
    struct Case {
        const char* method;
        bool reference;
    };
    for (Case c : {Case{"HR with external calibration", false}, Case{"Peak Matching", true},
                   Case{"HR with internal calibration", true}}) {
        SCOPED_TRACE(c.method);
        // The matching method is chosen and its select handler run, which shows or hides the
        // reference group.
        a->cbMatchMethod->setCurrentText(c.method);
        a->cbMatchMethodSelect();
        // The same compound each time, so whether "PFTBA" appears depends only on the method.
        a->cbRefComp->setCurrentText("PFTBA");
        a->btnReportClick();
        const QString text = PdfText(pdf);
        EXPECT_TRUE(text.contains(c.method)) << text.toStdString();
        EXPECT_EQ(text.contains("Reference Inlet:"), c.reference) << text.toStdString();
        EXPECT_EQ(text.contains("Reference Compound:"), c.reference);
        EXPECT_EQ(text.contains("PFTBA"), c.reference);
        // The lines around them stay.
        EXPECT_TRUE(text.contains("Substance Inlet:"));
    }
}

// The chart of an ion is labelled at its bars, with their whole masses:
// no tick between two bars (195.5) where no ion can be.
TEST_F(AccuReport, ChartTicksStandAtTheBarsMasses)
{
    TRepEntry e = Entry(1);
    TComparisonPoints p;
    for (double m : {195.0877, 196.0911, 197.0944}) {
        // The first mass is the main peak, 100, the other two smaller: 10 calculated, 11 measured.
        p.Calc.Add(m, m < 196 ? 100 : 10);
        p.Meas.Add(m + 0.0003, m < 196 ? 100 : 11);
        p.Diff.Add(m, 1);
    }
    e.PatternBlock.Assign(p);
    a->AddEntry(e);
    a->btnReportClick();
    // At the size the report draws it, and at the window's size.
    for (QSizeF size : {QSizeF(333, 166), QSizeF(600, 300)}) {
        SCOPED_TRACE(size.width());
        // The layout is worked out for the given rectangle, so both sizes can be checked without
        // drawing.
        const TBarChartLayout layout = a->Chart1.Layout(QRectF(QPointF(0, 0), size));
        QStringList texts;
        for (const auto& [px, text] : layout.xLabels) {
            texts << text;
            // Under a bar of that mass.
            double nearest = 1e9;
            for (double m : {195.0877, 196.0911, 197.0944})
                nearest = std::min(nearest, std::abs(px - layout.XToPixel(m)));
            // The bound is half a slot wide, in pixels measured from the axis start, so a label
            // half-way between two bars would fail.
            EXPECT_LT(nearest, layout.XToPixel(layout.x.min + layout.slot / 2) - layout.XToPixel(layout.x.min))
                << text.toStdString();
        }
        // One label per bar, the whole mass as BarLabel rounds it, and no label in between.
        EXPECT_EQ(texts, QStringList({"195", "196", "197"}));
    }
}
