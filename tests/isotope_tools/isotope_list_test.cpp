// The "Measured Isotope Pattern" dialog driven offscreen.

#include "memory_limit.h"
#include "qt_test_support.h"

#include "isotope_tools/isotope_list.h"
#include "isotope_tools/isotope_list_io.h"
#include "isotope_tools/measured_table.h"
#include "platform/file_dialog.h"
#include "platform/window_set.h"
#include "rtl/convert.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <charconv>
#include <string>

namespace {

using Rows = std::vector<TMeasuredRow>;

// Every test drives the one shared dialog frmIsotopeList. SetUp and TearDown therefore reset its
// table, the answer given to message boxes and the collected messages, so no test sees another's
// state.
class IsotopeListDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        rtl::SetDecimalSeparator('.');
        // If the dialog does not exist, ASSERT_NE stops SetUp, and the test body does not run with
        // a null `d`.
        ASSERT_NE(frmIsotopeList, nullptr);
        d = frmIsotopeList;
        t = d->FDMemTable1;
        // The table starts closed, as the first test expects for a dialog that was never shown.
        t->Close();
        SetMessageAnswer(QMessageBox::Ok);
        // Discards messages left over from earlier tests, so TakeMessages in a test returns only
        // that test's messages.
        TakeMessages();
    }
    void TearDown() override
    {
        d->hide();
        t->Close();
        SetMessageAnswer(QMessageBox::Ok);
    }
    // Replaces the table rows directly, without going through the grid.
    void Fill(const Rows& rows) { t->ReplaceRows(rows); }
    // Clears the selection, then selects each listed row as a whole row, by its index in column 0.
    void SelectRows(std::initializer_list<int> rows)
    {
        d->JvDBGrid1->clearSelection();
        for (int r : rows)
            d->JvDBGrid1->selectionModel()->select(t->index(r, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Puts the text on the system clipboard and clicks the paste button. The tests expect that
    // button to read the clipboard.
    void Paste(const QString& text)
    {
        QApplication::clipboard()->setText(text);
        QTest::mouseClick(d->btnFromDA, Qt::LeftButton);
    }

    TfrmIsotopeList* d = nullptr;
    TMeasuredTable* t = nullptr;
};

} // namespace

TEST_F(IsotopeListDialog, IsCreatedHiddenWithItsControls)
{
    EXPECT_TRUE(d->isHidden());
    EXPECT_EQ(d->windowTitle(), "Measured Isotope Pattern");
    EXPECT_FALSE(t->Active());
    // The tooltips are listed in the order of the TNavigateBtn values, and the loop looks them up
    // by index.
    const char* hints[] = {"First Dataset", "Prior Dataset", "Next Dataset",  "Last Dataset", "Insert Dataset",
                           "Delete Dataset", "Edit Dataset", "Post Dataset", "Cancel Edit",  "Refresh Dataset"};
    for (int i = 0; i < TDataNavigator::ButtonCount; ++i)
        EXPECT_EQ(d->JvDBNavigator1->Button(static_cast<TDataNavigator::TNavigateBtn>(i))->toolTip(), hints[i]);
    EXPECT_EQ(t->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Mass");
    EXPECT_EQ(t->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Intensity");
    EXPECT_TRUE(d->btnExcalibur->isHidden());
    EXPECT_EQ(d->JvDBGrid1->selectionMode(), QAbstractItemView::ExtendedSelection);
}

TEST_F(IsotopeListDialog, ShowOpensTheTableAndRowsSurviveHideAndShow)
{
    d->show();
    EXPECT_TRUE(t->Active());
    EXPECT_EQ(t->RecordCount(), 0);
    Fill({{1, 2}, {3, 4}});
    d->hide();
    d->show();
    EXPECT_EQ(t->Rows(), (Rows{{1, 2}, {3, 4}}));
    // A closed table reads as an empty list and opens empty.
    t->Close();
    EXPECT_TRUE(t->Rows().empty());
    d->hide();
    d->show();
    EXPECT_TRUE(t->Active());
    EXPECT_EQ(t->RecordCount(), 0);
}

TEST_F(IsotopeListDialog, DeleteAsksAndNoKeepsEveryRow)
{
    d->show();
    Fill({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}});
    // The current row (index 4) is outside the selection of rows 0, 2 and 3. The Yes answer below
    // shows that the selection is deleted, not the current row.
    d->JvDBGrid1->setCurrentIndex(t->index(4, 0));
    SelectRows({0, 2, 3});
    SetMessageAnswer(QMessageBox::No);
    // The No answer is given to the confirmation, and all five rows must stay.
    d->JvDBNavigator1->BtnClick(TDataNavigator::nbDelete);
    const auto asked = TakeMessages();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Do you really want to delete?");
    EXPECT_EQ(asked[0].caption, "Delete");
    EXPECT_EQ(t->RecordCount(), 5);

    SetMessageAnswer(QMessageBox::Yes);
    // The selection is applied again before the second delete, so the Yes path works on rows 0, 2
    // and 3.
    SelectRows({0, 2, 3});
    QTest::mouseClick(d->JvDBNavigator1->Button(TDataNavigator::nbDelete), Qt::LeftButton);
    EXPECT_EQ(TakeMessages().size(), 1u);
    // Deleting rows 0, 2 and 3 of {1..5} leaves the rows with values 2 and 5. The selection is
    // then empty.
    EXPECT_EQ(t->Rows(), (Rows{{2, 2}, {5, 5}}));
    EXPECT_TRUE(d->JvDBGrid1->selectionModel()->selectedIndexes().isEmpty());

    // Without a selection "Yes" deletes the current row.
    d->JvDBGrid1->setCurrentIndex(t->index(1, 1));
    d->JvDBGrid1->clearSelection();
    d->JvDBNavigator1->BtnClick(TDataNavigator::nbDelete);
    EXPECT_EQ(t->Rows(), (Rows{{2, 2}}));
}

TEST_F(IsotopeListDialog, PasteReplacesTheListOnlyWhenItWasReadWhole)
{
    d->show();
    Fill({{9, 9}});
    // Mass cells with a comma and with a dot are both read, so "301,1410" becomes 301.141.
    Paste("Cmpd 12, +MS\r\nm/z\tI\tS/N\r\n301,1410\t1000\t40\r\n302.1443\t180\t9\r\n");
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(t->Rows(), (Rows{{301.141, 1000}, {302.1443, 180}}));

    const struct {
        const char* text;
        const char* says;
    } bad[] = {
        {"m/z\tI\r\n1\t2\r\n1.5\tx\r\n", "Line 3"},
        {"no peak list here", "m/z"},
        {"", "no text"},
    };
    // Each bad paste must show exactly one message with the given text. It must leave the two rows
    // from the first paste unchanged.
    for (const auto& b : bad) {
        SCOPED_TRACE(b.text);
        Paste(b.text);
        const auto shown = TakeMessages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0].text.contains(b.says)) << shown[0].text.toStdString();
        EXPECT_EQ(t->Rows(), (Rows{{301.141, 1000}, {302.1443, 180}}));
    }
}

TEST_F(IsotopeListDialog, APasteReadsTheSameRowsWhateverItsLineEnds)
{
    // A peak-list export of 1,000 lines, its numbers read back independently.
    Rows expected;
    QStringList lines = {"m/z\tIntensity"};
    for (int i = 0; i < 1000; ++i) {
        // std::to_string gives six decimals and substr keeps 8 characters, so i = 0 gives
        // "100.0000". The intensity is 1 + (i * 7919) % 1000, which is 1 for i = 0.
        const std::string mz = std::to_string(100 + i * 0.0137).substr(0, 8);
        const std::string in = std::to_string(1 + (i * 7919) % 1000);
        lines << QString::fromStdString(mz + "\t" + in);
        double m = 0, n = 0;
        // from_chars ignores the program's decimal-separator setting, so the expected numbers do
        // not come from the code under test.
        std::from_chars(mz.data(), mz.data() + mz.size(), m);
        std::from_chars(in.data(), in.data() + in.size(), n);
        expected.push_back({m, n});
    }
    ASSERT_EQ(lines[1], "100.0000\t1");
    d->show();
    // Three line endings, each with and without a final line end, give six pastes. Each paste
    // follows Fill({{9, 9}}), so a refused paste would leave {9, 9} and fail the comparison.
    for (const char* end : {"\n", "\r\n", "\r"}) {
        for (const bool endAtEnd : {true, false}) {
            // CR and LF do not print, so the trace shows the line end as hex.
            SCOPED_TRACE(QString(end).toUtf8().toHex().toStdString() + (endAtEnd ? " ended" : " open"));
            Fill({{9, 9}});
            Paste(lines.join(end) + (endAtEnd ? end : ""));
            EXPECT_TRUE(TakeMessages().empty());
            EXPECT_EQ(t->Rows(), expected);
        }
    }
}

TEST_F(IsotopeListDialog, APasteLongerThanAListHoldsIsRefusedInLittleMemory)
{
    d->show();
    Fill({{9, 9}});
    QString text = "m/z\tI\r\n";
    // Reserves room for limit + 1 rows of 4 characters plus the header, so the test itself does
    // not reallocate.
    text.reserve(static_cast<qsizetype>(MaxMeasuredRows + 1) * 4 + 8);
    for (std::size_t i = 0; i <= MaxMeasuredRows; ++i)
        text += QLatin1String("1\t1\n");
    QApplication::clipboard()->setText(text);
    // The local copy is dropped before the memory limit, so the clipboard holds the only copy of
    // the text.
    text.clear();
    {
        // Neither the rows (160 MB) nor a copy of the text (40 MB) are made.
        const TMemoryLimit little(16 << 20);
        QTest::mouseClick(d->btnFromDA, Qt::LeftButton);
    }
    // Clears the roughly 40 MB text from the clipboard.
    QApplication::clipboard()->clear();
    const auto shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "The peak list has more than 10000000 peaks; the measured isotope list was not changed.");
    // The refusal must leave the earlier row {9, 9} in place.
    EXPECT_EQ(t->Rows(), (Rows{{9, 9}}));
}

TEST_F(IsotopeListDialog, SaveAndLoadRoundTripAndABadFileLosesNoRows)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("pattern.xml");
    d->show();
    const Rows rows = {{301.14101234567891, 1000}, {301.14101234567891, 1000}, {0, 2.5}};
    Fill(rows);
    std::vector<TFileDialogRequest> asked;
    // Installs a file-dialog hook that records each request and answers with `name`. An empty name
    // stands for a cancelled dialog.
    const auto answer = [&](const QString& name) {
        SetFileDialogHook([&asked, name](const TFileDialogRequest& request) {
            asked.push_back(request);
            return name;
        });
    };
    answer(file);
    d->btnSaveClick();
    // The table is closed before loading, so the load must reopen it as well as fill it.
    t->Close();
    d->btnLoadClick();
    EXPECT_TRUE(t->Active());
    EXPECT_EQ(t->Rows(), rows);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].Kind, TFileDialogRequest::Save);
    EXPECT_EQ(asked[0].Title, "Save Isotope Pattern");
    EXPECT_FALSE(asked[0].ConfirmOverwrite);
    EXPECT_EQ(asked[1].Kind, TFileDialogRequest::Open);
    EXPECT_EQ(asked[1].Title, "Load Isotope Pattern");
    EXPECT_EQ(asked[1].Filter, "XML-File (*.xml);;All Files (*.*)");
    EXPECT_EQ(asked[1].DefaultSuffix, "xml");

    // A missing file shows one message and keeps the current rows.
    answer(dir.filePath("missing.xml"));
    d->btnLoadClick();
    EXPECT_EQ(TakeMessages().size(), 1u);
    EXPECT_EQ(t->Rows(), rows);
    // A cancelled dialog does nothing.
    answer(QString());
    d->btnLoadClick();
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(t->Rows(), rows);

    // Saving into a folder that does not exist shows one message.
    answer(dir.filePath("no/folder/x.xml"));
    d->btnSaveClick();
    EXPECT_EQ(TakeMessages().size(), 1u);
    // Removes the hook so later tests get the normal file dialog.
    SetFileDialogHook(nullptr);
}

TEST_F(IsotopeListDialog, TypedRowsAndAnUntouchedInsertIsDropped)
{
    d->show();
    // The dialog must be the active window. Otherwise the cell editor does not become the focus
    // widget the test looks up.
    QApplication::setActiveWindow(d);
    d->JvDBNavigator1->BtnClick(TDataNavigator::nbInsert);
    ASSERT_EQ(t->RecordCount(), 1);
    // Typing into the open cell, then Post.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    // A comma decimal typed in the mass cell gives 500.25. The intensity, never typed, becomes 0.
    editor->setText("500,25");
    d->JvDBNavigator1->BtnClick(TDataNavigator::nbPost);
    EXPECT_EQ(t->Rows(), (Rows{{500.25, 0}}));
    // An insert left alone is no row.
    d->JvDBNavigator1->BtnClick(TDataNavigator::nbInsert);
    EXPECT_EQ(t->RecordCount(), 2);
    // Cancelling an insert that nobody typed into adds no row.
    d->JvDBNavigator1->BtnClick(TDataNavigator::nbCancel);
    EXPECT_EQ(t->Rows(), (Rows{{500.25, 0}}));
    // Text that is no number is refused, and so is a negative value, which
    // the list's own file could not give back; the user is told which.
    EXPECT_FALSE(t->setData(t->index(0, 1), "abc", Qt::EditRole));
    EXPECT_FALSE(t->setData(t->index(0, 0), "-500,25", Qt::EditRole));
    EXPECT_EQ(t->Rows(), (Rows{{500.25, 0}}));
    d->JvDBGrid1->setCurrentIndex(t->index(0, 1));
    d->JvDBGrid1->edit(t->index(0, 1));
    editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    // Typing -3 in the intensity cell and posting shows one message that quotes the value. The row
    // is left as it was.
    editor->setText("-3");
    d->JvDBNavigator1->BtnClick(TDataNavigator::nbPost);
    const auto refused = TakeMessages();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(refused[0].text.contains("'-3' is negative")) << refused[0].text.toStdString();
    EXPECT_EQ(t->Rows(), (Rows{{500.25, 0}}));
    // The keyboard: Insert adds a row, Delete asks before it deletes.
    d->JvDBGrid1->setFocus();
    QTest::keyClick(d->JvDBGrid1, Qt::Key_Insert);
    EXPECT_EQ(t->RecordCount(), 2);
    d->JvDBNavigator1->BtnClick(TDataNavigator::nbCancel);
    d->JvDBGrid1->setFocus();
    d->JvDBGrid1->setCurrentIndex(t->index(0, 0));
    SetMessageAnswer(QMessageBox::Yes);
    // Ctrl+Delete on the grid asks the same confirmation as the Delete button. With Yes, the last
    // row goes.
    QTest::keyClick(d->JvDBGrid1, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(TakeMessages().size(), 1u);
    EXPECT_EQ(t->RecordCount(), 0);
}

TEST_F(IsotopeListDialog, CloseGivesOkAndTheCloseBoxCancel)
{
    {
        // The test relies on TPendingCall running its lambda while ShowModal's event loop runs.
        // The braces end the first call before the second ShowModal.
        TPendingCall close([this] { QTest::mouseClick(d->btnClose, Qt::LeftButton); });
        EXPECT_EQ(d->ShowModal(), QDialog::Accepted);
    }
    // Closing with the window's close box, through close(), must give Rejected.
    TPendingCall closeBox([this] { d->close(); });
    EXPECT_EQ(d->ShowModal(), QDialog::Rejected);
}

TEST_F(IsotopeListDialog, AMillionRowsStayResponsive)
{
    d->show();
    // A million rows, with masses from 100 in steps of 0.001 and intensities cycling through
    // 0..999.
    Rows rows(1'000'000);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = {100 + static_cast<double>(i) * 1e-3, static_cast<double>(i % 1000)};
    QElapsedTimer timer;
    timer.start();
    Fill(rows);
    d->JvDBGrid1->scrollToBottom();
    QApplication::processEvents();
    d->JvDBGrid1->repaint();
    EXPECT_EQ(t->RecordCount(), 1'000'000);
    // Generous for sanitizers and a busy machine; a row-by-row grid takes minutes.
    EXPECT_LT(timer.elapsed(), 10'000);
}
