// The building-block tab of the search window driven offscreen: its file
// commands, the grid, the import list and the block list read from the rows.

#include "components/number_edit.h"
#include "ordinary_user.h"
#include "qt_test_support.h"
#include "utf16_text.h"

#include "app/main_window.h"
#include "composition_search/building_blocks.h"
#include "composition_search/calc_sf.h"
#include "engine/formula.h"
#include "platform/file_dialog.h"
#include "platform/registry.h"
#include "platform/window_set.h"
#include "rtl/convert.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <deque>

namespace {

// Column header in the form the table writes, with CR LF; tests build expected files from it.
const QByteArray kHeader = "NAME,ABBREV,FORMULA,MIN,MAX\r\n";

// A file that cannot be opened yields "<missing>", so a comparison fails with a clear value
// instead of matching an empty expectation.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Truncate replaces what an earlier case wrote; the ASSERT only leaves this helper, but still
// fails the test.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Every test drives the one shared frmCalcSF window; SetUp and TearDown put it back in the state
// the program starts in.
class BuildingBlocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fixes the decimal separator to '.', so number text, such as the mass read back with
        // rtl::StrToFloat, does not depend on the system's setting.
        rtl::SetDecimalSeparator('.');
        ASSERT_NE(frmCalcSF, nullptr);
        w = frmCalcSF;
        ASSERT_TRUE(dir.isValid());
        // Each dialog request is recorded and answered with the next queued path; with the queue
        // empty the answer is an empty string, which the window treats as cancelled.
        SetFileDialogHook([this](const TFileDialogRequest& r) {
            requests.push_back(r);
            if (answers.empty())
                return QString();
            const QString a = answers.front();
            answers.pop_front();
            return a;
        });
        // The window is shown before the tab is chosen, since choosing the building-block tab is
        // what opens the default table.
        w->show();
        w->JvPageControl->setCurrentWidget(w->TabSheetBBlocks);
        // Drops messages caused by opening, so tests count only their own.
        TakeMessages();
    }
    void TearDown() override
    {
        SetFileDialogHook({});
        // A test may have set Cancel as the answer to questions; later tests expect Ok.
        SetMessageAnswer(QMessageBox::Ok);
        // The next test starts as the program does: the table closed on the
        // user's default file, which does not exist yet.
        try {
            w->DB.Close();
        } catch (...) {
        }
        // The table goes back to the user's default file name, converted to the file system's
        // encoding.
        w->DB.SetFileName(QFile::encodeName(UserBlocksFile()).toStdString());
        // The model is reloaded so the grid shows the closed table, with no rows.
        w->BBlockSource->Reload();
        // Closing or a test may have written the user's file; the next test expects it absent.
        QFile::remove(UserBlocksFile());
        w->Memo1->clear();
        // Leaving the building-block tab makes the next SetUp's selection a real change of tab,
        // which opens the table.
        w->JvPageControl->setCurrentIndex(0);
        w->close();
        TakeMessages();
    }

    QString Path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    int Rows() const { return w->BBlockSource->rowCount(); }
    // Reads through the model, so values are what the table holds, not what the grid draws.
    QString Cell(int row, TBBlockColumn c) const { return w->BBlockSource->Field(row, c); }
    // All columns in their order: name, abbreviation, formula, min, max.
    QStringList RowText(int row) const
    {
        QStringList out;
        for (int c = 0; c < bcCount; ++c)
            out << Cell(row, static_cast<TBBlockColumn>(c));
        return out;
    }
    QString TabText() const { return w->JvPageControl->tabText(w->JvPageControl->indexOf(w->TabSheetBBlocks)); }
    // The queued path answers the load dialog; an empty path stands for cancelling it.
    void Load(const QString& file)
    {
        answers.push_back(file);
        w->LoadfromFile1Click();
    }
    void AppendRow(const QStringList& fields)
    {
        // Inserts after the last row; fields.value gives an empty string for columns the list does
        // not give.
        const int row = w->BBlockSource->InsertRow(Rows());
        for (int c = 0; c < bcCount; ++c)
            w->BBlockSource->SetField(row, static_cast<TBBlockColumn>(c), fields.value(c));
    }
    // Memo1 is the log; each entry is one line.
    QStringList MemoLines() const { return w->Memo1->toPlainText().split('\n'); }

    TfrmCalcSF* w = nullptr;
    QTemporaryDir dir;
    // Paths queued to answer the dialogs in first-in, first-out order.
    std::deque<QString> answers;
    // Every dialog request the window made, with title, filter, start and kind.
    std::vector<TFileDialogRequest> requests;
};

} // namespace

TEST_F(BuildingBlocks, MenuIsShownAndTheTabOpensTheUsersDefaultTable)
{
    ASSERT_NE(w->BuildingBlocks1, nullptr);
    EXPECT_TRUE(w->BuildingBlocks1->menuAction()->isVisible());
    EXPECT_TRUE(w->BuildingBlocks1->isEnabled());
    QStringList items;
    for (QAction* a : w->BuildingBlocks1->actions()) {
        items << a->text();
        EXPECT_TRUE(a->isEnabled());
    }
    // The three commands in menu order, all enabled.
    EXPECT_EQ(items, (QStringList{"New", "Load Building Blocks", "Save Building Blocks as..."}));
    // The import command is the grid's first action, so it is on the grid's context menu.
    EXPECT_EQ(w->BBGrid->actions().value(0), w->InsertChemSketchList1);
    EXPECT_EQ(w->InsertChemSketchList1->text(), "Insert ChemSketchList");
    // The tab shows the user's default table: at first the 20 residues
    // shipped beside the program; the user's file is written at the first
    // change only.
    EXPECT_TRUE(w->DB.Active());
    // 20 rows at first, although the user's file does not exist: the table starts from the
    // residues shipped with the program.
    ASSERT_EQ(Rows(), 20);
    EXPECT_EQ(RowText(0), (QStringList{"Glycine", "Gly", "C2H3NO", "0", "10"}));
    EXPECT_EQ(TabText(), "Building Blocks - default.bbl");
    EXPECT_TRUE(w->BBGrid->isEnabled());
    EXPECT_TRUE(w->DBNavigator1->isEnabled());
    // Only viewing the table does not create the user's file.
    EXPECT_FALSE(QFile::exists(UserBlocksFile()));
    // So does a window that opens with the tab in front.
    w->close();
    w->DB.Close();
    w->BBlockSource->Reload();
    // With the table closed and the model reloaded, the grid is empty.
    ASSERT_EQ(Rows(), 0);
    w->show();
    // Showing the window with the tab already in front opens the table again.
    EXPECT_TRUE(w->DB.Active());
    EXPECT_EQ(Rows(), 20);
    // Titles of the grid.
    QStringList titles;
    for (int c = 0; c < bcCount; ++c)
        titles << w->BBlockSource->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(titles, (QStringList{"Name", "Abbreviation", "Formula", "Min", "Max"}));
    // The formula column gets a fixed width, the abbreviation column at least 67.
    EXPECT_EQ(w->BBGrid->columnWidth(bcFormula), 120);
    EXPECT_GE(w->BBGrid->columnWidth(bcAbbrev), 67);
    const QStringList hints{"First Dataset", "Previous Dataset", "Next Dataset", "Last Dataset", "Insert Dataset",
                            "Delete Dataset", "Edit Dataset", "Post Dataset", "Abort Edit", "Update Dataset"};
    // One hint per navigator button, in button order.
    for (int b = 0; b < TDBNavigator::nbCount; ++b)
        EXPECT_EQ(w->DBNavigator1->Button(static_cast<TDBNavigator::TButton>(b))->toolTip(), hints[b]);
}

TEST_F(BuildingBlocks, LoadShowsTheFileAndMergesBlocksOfOneAbbreviation)
{
    const QString file = Path("peptide.bbl");
    // The first row's abbreviation "Ala2x" is not clean; the third row's "Ala" equals its cleaned
    // form, so both rows belong to one block.
    WriteFile(file, "NAME,ABBREV,FORMULA,MIN,MAX\nAlanine,Ala2x,C3H5NO,0,10\nGlycine,Gly,C2H3NO,1,3\n"
                    "Alanine again,Ala,C3H5NO,0,10\n");
    Load(file);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Title, "Load Building Blocks from...");
    EXPECT_EQ(requests[0].Filter, "Building Blocks (*.bbl)");
    EXPECT_EQ(requests[0].Kind, TFileDialogRequest::Open);
    // The first load dialog starts in the home folder.
    EXPECT_EQ(requests[0].Start, QDir::homePath());
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(TabText(), "Building Blocks - peptide.bbl");
    EXPECT_TRUE(w->BBGrid->isEnabled());
    ASSERT_EQ(Rows(), 3);
    // The abbreviation is stored back as the formula cleans it.
    EXPECT_EQ(Cell(0, bcAbbrev), "Ala");
    ASSERT_NE(w->Blocks, nullptr);
    // Three rows give two blocks: the two rows with abbreviation Ala are one, named after the
    // first of them.
    ASSERT_EQ(w->Blocks->Count(), 2);
    EXPECT_EQ(w->Blocks->SequenceText(), "Ala2 Gly1");
    // Min and max come from the row's MIN and MAX cells.
    EXPECT_EQ(w->Blocks->Items(1)->GetMinCount(), 1);
    EXPECT_EQ(w->Blocks->Items(1)->GetMaxCount(), 3);
    EXPECT_EQ(w->Blocks->Items(0)->GetName(), "Alanine");
    // Closing the table writes the cleaned row back, with the file's own
    // line ends.
    w->DB.Close();
    // The file used LF only, and the written file keeps LF.
    EXPECT_EQ(ReadFile(file), "NAME,ABBREV,FORMULA,MIN,MAX\nAlanine,Ala,C3H5NO,0,10\nGlycine,Gly,C2H3NO,1,3\n"
                              "Alanine again,Ala,C3H5NO,0,10\n");
}

TEST_F(BuildingBlocks, CancellingLoadLeavesTheTableClosedAfterSavingIt)
{
    const QString file = Path("a.bbl");
    WriteFile(file, kHeader + "Glycine,Gly,C2H3NO,0,10\r\n");
    Load(file);
    ASSERT_EQ(Rows(), 1);
    // An edit not yet written, which must reach the file before the table closes.
    w->BBlockSource->SetField(0, bcMax, "4");
    // Loading first writes the current table, then asks for the new file; cancelling leaves no
    // table open.
    Load(QString()); // cancelled
    // The second dialog starts in the folder of the last file loaded.
    EXPECT_EQ(requests.back().Start, dir.path());
    EXPECT_FALSE(w->DB.Active());
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(TabText(), "Building Blocks");
    EXPECT_EQ(ReadFile(file), kHeader + "Glycine,Gly,C2H3NO,0,4\r\n");
    // A table was chosen: coming back to the tab does not replace it by
    // the default one.
    w->JvPageControl->setCurrentIndex(0);
    // Going to the tab again does not open the default table once the user has chosen one.
    w->JvPageControl->setCurrentWidget(w->TabSheetBBlocks);
    EXPECT_FALSE(w->DB.Active());
}

TEST_F(BuildingBlocks, NamesWithCommasQuotesAndLineBreaksSurviveSaveAndLoad)
{
    const QString file = Path("new.bbl");
    answers.push_back(file);
    // New asks where to save, then creates a file holding only the header.
    w->New2Click();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Title, "Save Building Blocks to...");
    EXPECT_EQ(requests[0].DefaultSuffix, "bbl");
    EXPECT_TRUE(requests[0].ConfirmOverwrite);
    EXPECT_EQ(requests[0].AcceptLabel, "Save");
    EXPECT_TRUE(w->DB.Active());
    EXPECT_EQ(ReadFile(file), kHeader);
    EXPECT_EQ(TabText(), "Building Blocks - new.bbl");

    // A comma and doubled quotes, a line break, a lone quote as abbreviation, and empty cells:
    // each needs quoting or care when written as CSV.
    const QList<QStringList> rows{
        {"Glycine, the \"simplest\"", "Gly", "C2H3NO", "0", "10"},
        {"two\nlines", "\"", "C3H5NO", "1", "2"},
        {"", "Me", "CH2", "", ""},
    };
    for (const QStringList& r : rows)
        AppendRow(r);
    // Save as writes what is in memory, unsaved edits included.
    const QString copy = Path("copy.bbl");
    answers.push_back(copy);
    w->SaveBuildingBlocksas1Click();
    // Fields with commas, quotes or line breaks are quoted and quotes doubled; the abbreviation
    // '"' is written empty; empty cells stay empty; each row ends in CR LF, the break inside a
    // name stays LF.
    const QByteArray expected = kHeader + "\"Glycine, the \"\"simplest\"\"\",Gly,C2H3NO,0,10\r\n"
                                          "\"two\nlines\",,C3H5NO,1,2\r\n"
                                          ",Me,CH2,,\r\n";
    EXPECT_EQ(ReadFile(copy), expected);
    // The table stays on its own file, which holds the rows as well.
    EXPECT_EQ(TabText(), "Building Blocks - new.bbl");
    // Save as also wrote the table's own file, with the same rows.
    EXPECT_EQ(ReadFile(file), expected);
    // The abbreviation '"' reads as nothing once the rows are read.
    EXPECT_EQ(Cell(1, bcAbbrev), "");

    Load(copy);
    ASSERT_EQ(Rows(), 3);
    for (int r = 0; r < 3; ++r) {
        // Row 1 reads back with an empty abbreviation, as written; the other rows come back
        // unchanged.
        QStringList want = rows[r];
        if (r == 1)
            want[1] = "";
        EXPECT_EQ(RowText(r), want);
    }
}

TEST_F(BuildingBlocks, SaveAsOfTheClosedTableSavesTheDefaultTable)
{
    ASSERT_FALSE(QFile::exists(UserBlocksFile()));
    const QString copy = Path("defaults.bbl");
    answers.push_back(copy);
    // With the table closed, Save as first opens the default table and saves that.
    w->SaveBuildingBlocksas1Click();
    EXPECT_TRUE(w->DB.Active());
    EXPECT_EQ(TabText(), "Building Blocks - default.bbl");
    // The shipped residues, 20 rows.
    const QByteArray saved = ReadFile(copy);
    EXPECT_TRUE(saved.startsWith(kHeader + "Glycine,Gly,C2H3NO,0,10\r\n")) << saved.toStdString();
    // Header plus 20 rows gives 21 line ends.
    EXPECT_EQ(saved.count('\n'), 21);
    EXPECT_EQ(w->Blocks->Count(), 20);
    // The user's default is written only once it changes, into the user's folder.
    EXPECT_FALSE(QFile::exists(UserBlocksFile()));
    EXPECT_TRUE(UserBlocksFile().startsWith(TestSettingsFolder()));
    w->BBlockSource->SetField(0, bcMax, "5");
    // An edit followed by a write creates the user's file, with the edit.
    EXPECT_TRUE(w->SaveBlockTable());
    EXPECT_TRUE(ReadFile(UserBlocksFile()).startsWith(kHeader + "Glycine,Gly,C2H3NO,0,5\r\n"));
}

TEST_F(BuildingBlocks, AFileWithoutTheColumnsIsRefusedAndTheTableStaysClosed)
{
    const QString file = Path("bad.bbl");
    // Semicolons instead of commas: the header is not read as the five columns, so the file is
    // refused.
    WriteFile(file, "NAME;ABBREV;FORMULA;MIN;MAX\nGly;Gly;C2H3NO;0;10\n");
    Load(file);
    const auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    // The message names ABBREV, FORMULA, MIN and MAX.
    EXPECT_TRUE(messages[0].text.contains("ABBREV, FORMULA, MIN, MAX")) << messages[0].text.toStdString();
    EXPECT_FALSE(w->DB.Active());
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(TabText(), "Building Blocks");
}

TEST_F(BuildingBlocks, AFailedWriteKeepsTheRowsInTheGrid)
{
    QDir(dir.path()).mkdir("sub");
    const QString file = Path("sub/b.bbl");
    WriteFile(file, kHeader + "Glycine,Gly,C2H3NO,0,10\r\n");
    Load(file);
    w->BBlockSource->SetField(0, bcMax, "7");
    // The folder gives way to a plain file: the table cannot be written.
    QDir(Path("sub")).removeRecursively();
    WriteFile(Path("sub"), "in the way");
    // Loading must first write the current table; that fails, so the load stops before asking for
    // or opening other.bbl, with one message.
    Load(Path("other.bbl"));
    EXPECT_EQ(TakeMessages().size(), 1u);
    // The table stays open with its edit, so no row is lost.
    EXPECT_TRUE(w->DB.Active());
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(0, bcMax), "7");
    // A direct write fails as well, again with one message.
    EXPECT_FALSE(w->SaveBlockTable());
    EXPECT_EQ(TakeMessages().size(), 1u);
    QFile::remove(Path("sub"));
    QDir(dir.path()).mkdir("sub");
    // With the folder back the same edit is written.
    EXPECT_TRUE(w->SaveBlockTable());
    EXPECT_EQ(ReadFile(file), kHeader + "Glycine,Gly,C2H3NO,0,7\r\n");
}

TEST_F(BuildingBlocks, SaveAsWritesTheCopyWhenTheTablesOwnFolderIsReadOnly)
{
    // MakeOpen and MakeReadOnly are applied to the temporary folder and to "locked" around the
    // ordinary-user scope below.
    TOrdinaryUser::MakeOpen(dir.path().toStdString());
    QDir(dir.path()).mkdir("locked");
    const QString file = Path("locked/b.bbl");
    const QByteArray original = kHeader + "Glycine,Gly,C2H3NO,0,10\r\n";
    WriteFile(file, original);
    Load(file);
    w->BBlockSource->SetField(0, bcMax, "7");
    TOrdinaryUser::MakeReadOnly(Path("locked").toStdString());
    const QString copy = Path("copy.bbl");
    answers.push_back(copy);
    {
        TOrdinaryUser user;
        w->SaveBuildingBlocksas1Click();
    }
    TOrdinaryUser::MakeOpen(Path("locked").toStdString());
    // The copy holds the unsaved edit, max 7.
    EXPECT_EQ(ReadFile(copy), kHeader + "Glycine,Gly,C2H3NO,0,7\r\n");
    // The table's own file could not take the edit: said so, and the edit
    // waits in the table for the next write.
    const auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    // The message names the copy that was written and the table's own file that could not take the
    // edit.
    EXPECT_TRUE(messages[0].text.contains("copy.bbl")) << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.contains("b.bbl")) << messages[0].text.toStdString();
    // The table's own file keeps its old content.
    EXPECT_EQ(ReadFile(file), original);
    EXPECT_EQ(TabText(), "Building Blocks - b.bbl");
    EXPECT_EQ(Cell(0, bcMax), "7");
    // Once the folder is writable again the waiting edit is written.
    EXPECT_TRUE(w->SaveBlockTable());
    EXPECT_EQ(ReadFile(file), kHeader + "Glycine,Gly,C2H3NO,0,7\r\n");
}

TEST_F(BuildingBlocks, ImportListAppendsRowsRefusesExtraSemicolonsAndIsRemembered)
{
    const QString file = Path("new.bbl");
    answers.push_back(file);
    w->New2Click();
    const QString list = Path("BBliste.txt");
    WriteFile(list, "Glycine;Gly;C2H3NO\r\nAlanine;Ala;C3H5NO;extra\r\n\r\nC2H4\r\nS\xE9rine;Ser;C3H5NO2\r\n");
    requests.clear();
    answers.push_back(list);
    w->InsertChemSketchList1Click();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Kind, TFileDialogRequest::Open);
    EXPECT_EQ(requests[0].Title, "Insert ChemSketchList");
    ASSERT_EQ(Rows(), 3);
    // Imported rows get min 0 and max 10.
    EXPECT_EQ(RowText(0), (QStringList{"Glycine", "Gly", "C2H3NO", "0", "10"}));
    // A line with one field is taken as the formula, leaving name and abbreviation empty.
    EXPECT_EQ(RowText(1), (QStringList{"", "", "C2H4", "0", "10"}));
    // A list from a Windows program in its own code page.
    EXPECT_EQ(RowText(2), (QStringList{QString::fromUtf8("S\xC3\xA9rine"), "Ser", "C3H5NO2", "0", "10"}));
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("Line 2 of \"BBliste.txt\" not inserted")) << messages[0].text.toStdString();

    // The next import starts at the list chosen last, also after a restart.
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("BuildingBlocks", false));
        // The path chosen last is kept under BuildingBlocks/ImportList, which lasts over a
        // restart.
        EXPECT_EQ(reg.ReadString("ImportList"), list);
    }
    requests.clear();
    answers.push_back(Path("missing.txt"));
    w->InsertChemSketchList1Click();
    ASSERT_EQ(requests.size(), 1u);
    // The next dialog starts at the list chosen last.
    EXPECT_EQ(requests[0].Start, list);
    messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    // A chosen file that does not exist gives this message and inserts no row.
    EXPECT_EQ(messages[0].text, "ChemSketch File not Found!");
    EXPECT_EQ(messages[0].caption, "Error");
    EXPECT_EQ(Rows(), 3);
    // Cancelled: nothing happens.
    w->InsertChemSketchList1Click();
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(Rows(), 3);
}

TEST_F(BuildingBlocks, ImportListsInUtf16AndTheWindowsCodePageReadAsTheirText)
{
    answers.push_back(Path("new.bbl"));
    w->New2Click();
    const QString dash = QString::fromUtf8("Ala\u2013Gly"); // an en dash
    // The same line in four encodings; each must give the name with the dash, not the bytes.
    const std::pair<const char*, QByteArray> lists[] = {
        {"code page 1252", "Ala\x96Gly;AG;C5H8N2O2\r\n"},
        {"UTF-16 LE", Utf16Bytes(dash + ";AG;C5H8N2O2\r\n", false)},
        {"UTF-16 BE", Utf16Bytes(dash + ";AG;C5H8N2O2", true)},
        {"UTF-16 BE without mark", Utf16Bytes(dash + ";AG;C5H8N2O2\r", true, false)},
    };
    for (const auto& [name, bytes] : lists) {
        SCOPED_TRACE(name);
        // Rows are counted before each import, because each case appends one row to the same
        // table.
        const int before = Rows();
        WriteFile(Path("list.txt"), bytes);
        answers.push_back(Path("list.txt"));
        w->InsertChemSketchList1Click();
        ASSERT_EQ(Rows(), before + 1);
        EXPECT_EQ(Cell(before, bcName), dash);
        EXPECT_EQ(Cell(before, bcAbbrev), "AG");
        EXPECT_EQ(Cell(before, bcFormula), "C5H8N2O2");
        EXPECT_TRUE(TakeMessages().empty());
    }
}

TEST_F(BuildingBlocks, ImportLinesWithBytesThatAreNoTextAreNamedAndNotInserted)
{
    answers.push_back(Path("new.bbl"));
    w->New2Click();
    // Line 2 holds half a surrogate pair, line 3 too many ";", line 5 a
    // zero, and the list ends in half a character.
    const QByteArray list = Utf16Bytes(QString("Glycine;Gly;C2H3NO\r\nAla;A;C3") + QChar(0xDC00) +
                                           "\r\na;b;c;d\r\nSerine;Ser;C3H5NO2\r\nPro" + QChar(0) +
                                           ";P;C5H7NO\r\nC2H4",
                                       false) +
                            "x";
    WriteFile(Path("cut.txt"), list);
    answers.push_back(Path("cut.txt"));
    w->InsertChemSketchList1Click();
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(Cell(0, bcName), "Glycine");
    EXPECT_EQ(Cell(1, bcName), "Serine");
    const auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    // Each kind of refusal gets its own sentence in the one message, naming its lines.
    EXPECT_TRUE(messages[0].text.contains("Line 3 of \"cut.txt\" not inserted: a line holds"))
        << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.contains("Lines 2, 6 of \"cut.txt\" not inserted: they hold bytes that are no UTF-16 "
                                          "text"))
        << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.contains("Line 5 of \"cut.txt\" not inserted: it holds control characters"))
        << messages[0].text.toStdString();
}

TEST_F(BuildingBlocks, AnImportListFarTooLargeIsRefusedUnread)
{
    answers.push_back(Path("new.bbl"));
    w->New2Click();
    // Sparse: 17 MB of zero bytes on no disc space.
    QFile big(Path("huge.txt"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 17 << 20 is 17 MB, above the 16 MB limit, so the file is refused by its size before any line
    // is read.
    ASSERT_TRUE(big.resize(17 << 20));
    big.close();
    answers.push_back(Path("huge.txt"));
    w->InsertChemSketchList1Click();
    EXPECT_EQ(Rows(), 0);
    const auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains("huge.txt\" is larger than 16 MB")) << messages[0].text.toStdString();
}

TEST(BuildingBlockImport, RefusedLinesAreNamedFirstFewAndCounted)
{
    std::vector<int> thousand;
    for (int k = 1; k <= 1000; ++k)
        thousand.push_back(2 * k);
    const QString why = " not inserted: a line holds name;abbreviation;formula, with no further \";\".";
    const struct {
        std::vector<int> lines;
        QString text;
    } cases[] = {
        {{2}, "Line 2 of \"l.txt\"" + why},
        {{2, 5, 7, 9, 11}, "Lines 2, 5, 7, 9, 11 of \"l.txt\"" + why},
        {thousand, "1000 lines of \"l.txt\" (lines 2, 4, 6, 8, 10, ...)" + why},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.size());
        EXPECT_EQ(RefusedImportLinesText(c.lines, "l.txt"), c.text);
    }
}

TEST(BuildingBlockProblems, AreNamedFirstTenAndCutShort)
{
    // A problem text more than 10,000 characters long.
    const QString longFormula = "The formula \"" + QString(10'000, 'C') + "(\" cannot be read.";
    const QStringList problems{"Row 1: " + longFormula, "Row 2: 'x' is not a valid integer value"};
    // The first line of the text is a heading; lines[1] and lines[2] are the two problems.
    const QStringList lines = BlockProblemsText(problems).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    // "Row 1: " is 7 characters, so the line keeps its first 200 characters and gets "..." at the
    // end.
    EXPECT_EQ(lines[1], "Row 1: " + longFormula.left(193) + "...");
    // A short problem stays whole.
    EXPECT_EQ(lines[2], problems[1]);
}

TEST_F(BuildingBlocks, AThousandRefusedImportLinesGiveAShortMessage)
{
    answers.push_back(Path("r.bbl"));
    w->New2Click();
    QByteArray list = "Glycine;Gly;C2H3NO\n";
    for (int k = 0; k < 1000; ++k)
        list += "a;b;c;d\n";
    WriteFile(Path("many.txt"), list);
    answers.push_back(Path("many.txt"));
    w->InsertChemSketchList1Click();
    EXPECT_EQ(Rows(), 1);
    const auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("1000 lines of \"many.txt\" (lines 2, 3, 4, 5, 6, ...)"))
        << messages[0].text.toStdString();
    // The 1000 refusals are described in a short message rather than by every number.
    EXPECT_LT(messages[0].text.size(), 200);
}

TEST_F(BuildingBlocks, LeavingTheGridWritesTheBlockResultsToTheLog)
{
    const QString file = Path("p.bbl");
    // Glycine twice, Alanine once, Lysine once with a charge "+" in its formula.
    WriteFile(file, kHeader + "Glycine,Gly,C2H3NO,0,10\r\nAlanine,Ala,C3H5NO,0,10\r\nGlycine,Gly,C2H3NO,0,10\r\n"
                              "Lysine,Lys,C6H12N2O+,0,10\r\n");
    Load(file);
    // The focus goes from the grid to another control of the window.
    w->activateWindow();
    // Focus changes are only delivered inside the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    w->BBGrid->setFocus();
    QApplication::processEvents();
    // Focus may sit on an editor inside the grid instead of on the grid itself.
    ASSERT_TRUE(w->BBGrid->isAncestorOf(QApplication::focusWidget()) || w->BBGrid->hasFocus())
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    // Moving the focus out of the grid runs the handler that builds the blocks and writes the log.
    w->edMass->setFocus();
    QApplication::processEvents();
    const QStringList lines = MemoLines();
    ASSERT_EQ(lines.size(), 5) << w->Memo1->toPlainText().toStdString();
    // Repeated blocks are grouped, so two Gly give "(C2 H3 N O)2", and the charge ends the line.
    EXPECT_EQ(lines[0], "(C2 H3 N O)2 C3 H5 N O C6 H12 N2 O +");
    // The sum of the blocks as one formula, charge included.
    EXPECT_EQ(lines[1], "C13 H23 N5 O4 +");
    // Each block with its count, then the charge.
    EXPECT_EQ(lines[2], "Gly2 Ala1 Lys1 +1");
    // The plain sum of the blocks, not divided by the charge.
    MS::TFormula sum;
    ASSERT_TRUE(sum.Parse("C13H23N5O4+"));
    sum.SetMzMode(false);
    EXPECT_NEAR(static_cast<double>(rtl::StrToFloat(lines[3].toStdString())),
                static_cast<double>(sum.MonoisotopicMass()), 1e-9);
    // The last line is the charge, 1.
    EXPECT_EQ(lines[4], "1");
}

TEST_F(BuildingBlocks, RowsThatCannotBeReadAreShownInOneMessageAndStillCount)
{
    const QString file = Path("e.bbl");
    // Row 1 has an unmatched parenthesis, row 2 starts with a digit, row 3 has min "x", and row 4
    // gives the abbreviation Ala a second formula.
    WriteFile(file, kHeader + "Bad,Bd,C2H3NO(,0,10\r\nDigit,Dg,2H2O,0,10\r\nAla,Ala,C3H5NO,x,10\r\n"
                              "Beta-alanine,Ala,C3H7NO2,0,10\r\n");
    Load(file);
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    // All row problems are gathered into one message.
    EXPECT_EQ(messages[0].caption, "Building Block Error");
    const QStringList lines = messages[0].text.split('\n');
    EXPECT_TRUE(lines.contains("Row 1: Open and Closed Parentheses do not match!")) << messages[0].text.toStdString();
    EXPECT_TRUE(lines.contains("Row 2: The formula \"2H2O\" cannot be read: it begins with a digit."));
    EXPECT_TRUE(lines.contains("Row 3: 'x' is not a valid integer value"));
    EXPECT_TRUE(messages[0].text.contains("Row 4: The abbreviation \"Ala\" stands for C3 H5 N O and for C3 H7 N O2"));
    // The rows in error are still blocks, four in all; the two Ala rows are not merged, since
    // their formulas differ.
    EXPECT_EQ(w->Blocks->Count(), 4);
    EXPECT_EQ(w->Blocks->SequenceText(), "Bd1 Dg1 Ala1 Ala1");
    // The unreadable formula gives a block with no elements.
    EXPECT_EQ(w->Blocks->Items(0)->Count(), 0);

    // Built again from the same rows (the grid left, Save as): no message.
    w->BBGridExit();
    w->BuildBlocksFromGrid();
    EXPECT_TRUE(TakeMessages().empty());
    // A change brings the message back, once.
    w->BBlockSource->SetField(2, bcMin, "y");
    w->BBGridExit();
    // Leaving the grid twice after one change shows the message only the first time.
    w->BBGridExit();
    messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains("Row 3: 'y' is not a valid integer value"));
    // Mended rows give none, and a problem that comes back is shown again.
    for (int row = 0; row < Rows(); ++row)
        w->BBlockSource->SetField(row, bcFormula, "C2H4");
    w->BBlockSource->SetField(2, bcMin, "0");
    // A new abbreviation removes the clash of row 4 with row 3.
    w->BBlockSource->SetField(3, bcAbbrev, "Bal");
    w->BBGridExit();
    EXPECT_TRUE(TakeMessages().empty());
    // The same problem as before, after a clean state, is shown again.
    w->BBlockSource->SetField(2, bcMin, "y");
    w->BBGridExit();
    EXPECT_EQ(TakeMessages().size(), 1u);
}

TEST_F(BuildingBlocks, HundredsOfBadRowsGiveOneShortMessage)
{
    QByteArray rows = kHeader;
    // Each row has an unreadable formula and non-numeric min and max: 300 rows give 900 problems.
    for (int k = 0; k < 300; ++k)
        rows += "Bad " + QByteArray::number(k) + ",B" + QByteArray::number(k % 10) + ",C2(H3,a,b\r\n";
    const QString file = Path("bad.bbl");
    WriteFile(file, rows);
    Load(file);
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    // Three problems a row: the first ten are named, the rest counted.
    const QStringList lines = messages[0].text.split('\n', Qt::SkipEmptyParts);
    // A heading, ten named problems and one count line: at most 12 lines.
    EXPECT_LE(lines.size(), 12) << messages[0].text.toStdString();
    // 900 problems less the ten named gives 890.
    EXPECT_TRUE(lines.last().contains("890 more")) << lines.last().toStdString();
    w->BBGridExit();
    // The same rows, built again on leaving the grid, give no second message.
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(BuildingBlocks, FormulaOnlyImportLinesAreNoDuplicates)
{
    answers.push_back(Path("f.bbl"));
    w->New2Click();
    QByteArray list;
    // Odd k gives C2H4 twenty times; even k gives C1H4, C3H4 and so on, all different.
    for (int k = 0; k < 40; ++k)
        list += (k % 2 ? "C2H4\r\n" : "C" + QByteArray::number(k + 1) + "H4\r\n");
    WriteFile(Path("formulas.txt"), list);
    answers.push_back(Path("formulas.txt"));
    w->InsertChemSketchList1Click();
    // Every line is inserted, repeats included.
    ASSERT_EQ(Rows(), 40);
    w->BBGridExit();
    // Formula-only rows have no abbreviation, so the twenty C2H4 rows do not count as clashing
    // duplicates.
    EXPECT_TRUE(TakeMessages().empty());
    // Each row is its own block: 40.
    EXPECT_EQ(w->Blocks->Count(), 40);
}

TEST_F(BuildingBlocks, NavigatorInsertsDeletesAndDropsAnEmptyInsertWhenTheGridIsLeft)
{
    const QString file = Path("n.bbl");
    WriteFile(file, kHeader + "Glycine,Gly,C2H3NO,0,10\r\nAlanine,Ala,C3H5NO,0,10\r\n");
    Load(file);
    w->BBGrid->setCurrentIndex(w->BBlockSource->index(1, bcName));
    w->DBNavigator1->Click(TDBNavigator::nbInsert);
    ASSERT_EQ(Rows(), 3);
    // The new row stands at index 1, before the row that was current.
    EXPECT_EQ(w->DBNavigator1->PendingInsert(), 1);
    // Left untouched, the new row goes again.
    w->BBGridExit();
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(Cell(1, bcName), "Alanine");

    w->DBNavigator1->Click(TDBNavigator::nbLast);
    // Insert puts the new row before the current one: with row 1 current, Serine takes index 1 and
    // Alanine moves to 2.
    w->DBNavigator1->Click(TDBNavigator::nbInsert);
    // Insert opens an editor on the current cell; the text goes into it like typed text.
    auto* editor = qobject_cast<QLineEdit*>(w->BBGrid->indexWidget(w->BBGrid->currentIndex()));
    ASSERT_NE(editor, nullptr);
    editor->setText("Serine");
    // Post stores the editor's text into the row.
    w->DBNavigator1->Click(TDBNavigator::nbPost);
    w->BBGridExit();
    ASSERT_EQ(Rows(), 3);
    EXPECT_EQ(Cell(1, bcName), "Serine");

    w->DBNavigator1->Click(TDBNavigator::nbFirst);
    SetMessageAnswer(QMessageBox::Cancel);
    // Delete asks first; Cancel keeps the row.
    w->DBNavigator1->Click(TDBNavigator::nbDelete);
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Delete record?");
    EXPECT_EQ(Rows(), 3);
    SetMessageAnswer(QMessageBox::Ok);
    w->DBNavigator1->Click(TDBNavigator::nbDelete);
    ASSERT_EQ(Rows(), 2);
    // The first row, Glycine, is gone, so Serine moved to row 0.
    EXPECT_EQ(Cell(0, bcName), "Serine");
    w->DBNavigator1->Click(TDBNavigator::nbNext);
    EXPECT_EQ(w->BBGrid->currentIndex().row(), 1);
    w->DBNavigator1->Click(TDBNavigator::nbPrior);
    EXPECT_EQ(w->BBGrid->currentIndex().row(), 0);
}

TEST_F(BuildingBlocks, ClosingTheWindowWritesPendingEdits)
{
    const QString file = Path("c.bbl");
    WriteFile(file, kHeader + "Glycine,Gly,C2H3NO,0,10\r\n");
    Load(file);
    w->BBlockSource->SetField(0, bcMin, "2");
    // Closing the window writes the edit, min 2, to the file.
    w->close();
    EXPECT_EQ(ReadFile(file), kHeader + "Glycine,Gly,C2H3NO,2,10\r\n");
}

TEST_F(BuildingBlocks, EndingTheProgramWritesPendingEdits)
{
    // Only a main window on screen can be closed.
    ASSERT_TRUE(ShowMainWindow());
    const QString file = Path("end.bbl");
    WriteFile(file, kHeader + "Glycine,Gly,C2H3NO,0,10\r\n");
    Load(file);
    w->BBlockSource->SetField(0, bcName, "Gly, residue");
    std::vector<int> exitCodes;
    // The exit hook records the exit code instead of ending the test program.
    TfrmPSE::SetExitHook([&](int code) { exitCodes.push_back(code); });
    // Closing the main window ends the program; the pending edit must be written before that.
    frmPSE->close();
    TfrmPSE::SetExitHook(nullptr);
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    // The name with a comma is written quoted.
    EXPECT_EQ(ReadFile(file), kHeader + "\"Gly, residue\",Gly,C2H3NO,0,10\r\n");
}
