// The result list's filter and options dialogs, its printout, picture and
// CSV file, driven offscreen through the results window.

#include "components/number_edit.h"
#include "qt_test_support.h"
#include "search_steps.h"

#include "app/about_box.h"
#include "composition_search/calc_sf.h"
#include "composition_search/elemental_results.h"
#include "composition_search/filter_dialog.h"
#include "composition_search/result_list_model.h"
#include "composition_search/result_sheet.h"
#include "composition_search/results_options.h"
#include "composition_search/search_controls.h"
#include "engine/formula.h"
#include "platform/file_dialog.h"
#include "platform/printer.h"
#include "platform/window_set.h"
#include "rtl/convert.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Fixture for the output tests. It resets the global search and results windows, answers file and
// print dialogs through hooks, and records what each dialog was asked for, so that commands run
// without blocking.
class ResultOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests switch the separator, so it is reset both here and in TearDown.
        rtl::SetDecimalSeparator('.');
        // Every file written goes into this temporary directory, which is removed together with
        // the fixture.
        ASSERT_TRUE(dir.isValid());
        w = frmCalcSF;
        r = frmElementalResults;
        ResetSearchWindows(w, r);
        TakeMessages();
    }
    void TearDown() override
    {
        rtl::SetDecimalSeparator('.');
        // Both hooks capture `this`, so they must be cleared before the fixture goes away.
        SetFileDialogHook(nullptr);
        SetPrintDialogHook(nullptr);
        r->close();
        w->close();
        TakeMessages();
    }

    void Select(const std::vector<std::tuple<int, int, int>>& isotopes) { SelectIsotopes(w, isotopes); }
    void Calculate(const QString& mass) { ClickCalculate(w, mass); }
    // The worked search: C, H and O at m/z 180.0634 within 20 mmu gives
    // C6H12O6 (180.063388) and C10H12O3 (180.078644), and nothing else.
    void WorkedSearch()
    {
        // The three isotopes and their upper counts that produce the two hits named above.
        Select({{k12C, 0, 12}, {k1H, 0, 30}, {k16O, 0, 6}});
        w->edMassTol->setValue(20);
        Calculate("180.0634");
    }
    // Returns the index of the column captioned `caption`. An unknown caption gives
    // Columns().size(), one past the last column, not -1.
    int Column(const QString& caption) const
    {
        const auto& c = r->ResultModel->Columns();
        return static_cast<int>(std::find(c.begin(), c.end(), caption) - c.begin());
    }
    // The formula cell of every row, in the list's current order.
    QStringList Formulas() const
    {
        QStringList out;
        for (int i = 0; i < r->ResultModel->RowCount(); ++i)
            out << r->ResultModel->Text(i, 0);
        return out;
    }
    // Answers the next save dialogs with `file` (empty: cancel) and keeps
    // the requests.
    void AnswerSaveDialog(const QString& file)
    {
        // `file` is captured by value, so the hook stays valid after this helper returns; `this`
        // must outlive the hook, hence the reset in TearDown.
        SetFileDialogHook([this, file](const TFileDialogRequest& request) {
            requests.push_back(request);
            return file;
        });
    }
    // Answers the print dialogs: the current printer prints to `pdf` on an
    // A4 page without margins.
    void AnswerPrintDialog(const QString& pdf, bool ok = true)
    {
        // Only the Print kind aims the printer at the PDF; page setup and other kinds are just
        // recorded. Returning `ok` false answers the dialog as Cancel.
        SetPrintDialogHook([this, pdf, ok](TPrintDialogKind kind, QPrinter& printer) {
            printKinds.push_back(kind);
            if (kind == TPrintDialogKind::Print)
                PrintToPdf(printer, pdf);
            return ok;
        });
    }
    static void PrintToPdf(QPrinter& printer, const QString& pdf)
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        // A full page means no margins, which the line counts in the printout test rely on.
        printer.setFullPage(true);
    }
    // n made-up result rows of two element columns: row i shows formula
    // "C<i+1> H4", m/z 100 + i and so on.
    void FillRows(int n)
    {
        // Starts from an empty list with a reference mass of 100, so rows from earlier searches
        // cannot mix in.
        r->ClearResults();
        r->SetRefMass(100);
        r->ResultModel->SetColumns({"Formula", "m/z", "Dev mmu", "Dev ppm", "R+DB", "12C", "1H"});
        r->ConstraintModel->SetColumns({"Constraints", "m/z", "Dev mmu", "Dev ppm", "R+DB", "12C", "1H"});
        for (int i = 0; i < n; ++i) {
            TResultRow row;
            row.Caption = QString("C%1 H4").arg(i + 1);
            // The cells follow the captions after Formula. For i = 2 they are "102.00000", "1.00",
            // "10.00", "2.0", "3", "4".
            row.Cells = {QString::number(100 + i) + ".00000", "1.00", "10.00", "2.0", QString::number(i + 1), "4"};
            r->ResultModel->AddRow(std::move(row));
        }
    }
    QByteArray ReadFile(const QString& name) const
    {
        QFile f(name);
        // A missing or unreadable file reads as empty, so the comparisons that follow fail instead
        // of crashing.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // pdftotext's pages (split at the form feeds).
    static QStringList PdfPages(const QString& pdf)
    {
        QStringList pages = PdfText(pdf).split('\f');
        // A trailing form feed leaves an empty last piece; dropping it makes the count equal the
        // number of pages.
        if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
            pages.removeLast();
        return pages;
    }

    QTemporaryDir dir;
    TfrmCalcSF* w = nullptr;
    TfrmElementalResults* r = nullptr;
    // Every save-dialog request since SetUp, in order.
    std::vector<TFileDialogRequest> requests;
    // The kind of every print dialog shown, in order.
    std::vector<TPrintDialogKind> printKinds;
};

// Runs `body` on the modal dialog that `open` shows, then closes it with
// the button `body` returns.
void OnModal(const std::function<QPushButton*(QWidget*)>& body, const std::function<void()>& open)
{
    // `ran` proves the body ran at all; a dialog that never opened leaves it false.
    bool ran = false;
    TPendingCall answer([&] {
        // The widget handed to `body` is whichever modal is active, so bodies check it is the
        // dialog they expect.
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        ran = true;
        // A null return clicks nothing.
        if (QPushButton* b = body(modal))
            b->click();
    });
    // open() stays in the modal dialog until the clicked button closes it, so `ran` is settled
    // when checked.
    open();
    EXPECT_TRUE(ran);
}

} // namespace

// ---- CSV -----------------------------------------------------------------

TEST_F(ResultOutput, CsvOfAWorkedSearchIsByteExactInEitherDecimalSeparator)
{
    // Lines end in CRLF and fields are separated by ';', with a trailing ';' after the last cell
    // of each table line.
    const QByteArray expected = "Constraints\r\n"
                                "Elemental Results for (monoisotopic) Mass:;180.06340\r\n"
                                "Charge State of Measured Mass:;0\r\n"
                                "Parity of Electrons:;even and odd\r\n"
                                "Element Ratio Constraints:;not used\r\n"
                                ";;m/z;Dev mmu;Dev ppm;R+DB;12C;1H;16O;\r\n"
                                ";Minimum Values:;180.04340;0.00;0.00;0;0;0;0;\r\n"
                                ";Maximum Values:;180.08340;20.00;111.07;50;12;30;6;\r\n"
                                "Results\r\n"
                                "No.;Formula;m/z;Dev mmu;Dev ppm;R+DB;12C;1H;16O;\r\n"
                                "1;C6 H12 O6;180.06339;0.01;0.07;1.0;6;12;6;\r\n"
                                "2;C10 H12 O3;180.07864;15.24;84.66;5.0;10;12;3;\r\n";
    // Both separators must give the same bytes apart from the decimal mark.
    for (char sep : {'.', ','}) {
        SCOPED_TRACE(sep);
        rtl::SetDecimalSeparator(sep);
        WorkedSearch();
        const QString file = dir.filePath(QString("worked%1.csv").arg(sep == '.' ? "dot" : "comma"));
        AnswerSaveDialog(file);
        r->ExporttoCsvClick();
        QString want = QString::fromLatin1(expected);
        if (sep == ',')
            want.replace(QRegularExpression("(\\d)\\.(\\d)"), "\\1,\\2");
        EXPECT_EQ(ReadFile(file), want.toLatin1());
        // Label and value in fields of their own on every constraint line,
        // and captions above their cells: each header has the fields of
        // the rows below it.
        const QList<QByteArray> lines = ReadFile(file).split('\n');
        for (int i : {1, 2, 3, 4})
            EXPECT_EQ(lines[i].count(';'), 1) << lines[i].constData();
        EXPECT_EQ(lines[5].count(';'), lines[6].count(';'));
        EXPECT_EQ(lines[5].count(';'), lines[7].count(';'));
        EXPECT_EQ(lines[9].count(';'), lines[10].count(';'));
    }
    // Only the last request is checked; both passes made the same kind of request.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().Kind, TFileDialogRequest::Save);
    EXPECT_EQ(requests.back().DefaultSuffix, "csv");
    EXPECT_EQ(requests.back().Filter, "Comma separated values (*.csv)");
    EXPECT_TRUE(requests.back().HideFilterDetails);
    EXPECT_TRUE(requests.back().ConfirmOverwrite);
}

TEST_F(ResultOutput, CsvRowsFollowTheListsOrderAndItsCharge)
{
    WorkedSearch();
    // Column 0 sorts by text, so "C10" comes before "C6".
    r->lvResListViewColumnClick(0); // by formula text: "C10..." before "C6..."
    ASSERT_EQ(Formulas(), (QStringList{"C10 H12 O3", "C6 H12 O6"}));
    // Charge and parity set on the results window go into the file's header.
    r->SetCharge(2);
    r->SetElectronParity(1);
    const QString file = dir.filePath("sorted.csv");
    AnswerSaveDialog(file);
    r->ExporttoCsvClick();
    const QList<QByteArray> lines = ReadFile(file).split('\n');
    ASSERT_GE(lines.size(), 12);
    // A positive charge carries its sign, so 2 is written "+2"; parity 1 is written "even".
    EXPECT_EQ(lines[2], "Charge State of Measured Mass:;+2\r");
    EXPECT_EQ(lines[3], "Parity of Electrons:;even\r");
    // The numbered rows follow the list's new order.
    EXPECT_TRUE(lines[10].startsWith("1;C10 H12 O3;180.07864;"));
    EXPECT_TRUE(lines[11].startsWith("2;C6 H12 O6;180.06339;"));
    // Puts back a neutral charge and parity 3, both, for the tests that follow.
    r->SetCharge(0);
    r->SetElectronParity(3);
}

TEST_F(ResultOutput, CsvOfAnEmptyListEndsWithTheCaptionsAndCancelOrAnUnwritableFileWriteNothing)
{
    // No rows, only the two element columns.
    FillRows(0);
    const QString file = dir.filePath("empty.csv");
    AnswerSaveDialog(file);
    r->ExporttoCsvClick();
    // With no rows the file ends straight after the result captions.
    EXPECT_TRUE(ReadFile(file).endsWith("Results\r\nNo.;Formula;m/z;Dev mmu;Dev ppm;R+DB;12C;1H;\r\n"));

    // An empty answer means cancel: no file is written and no message is shown.
    AnswerSaveDialog(QString());
    r->ExporttoCsvClick();
    EXPECT_TRUE(TakeMessages().empty());

    // The folder does not exist, so the file cannot be created; the single message names the file.
    const QString unwritable = dir.filePath("no such folder/list.csv");
    AnswerSaveDialog(unwritable);
    r->ExporttoCsvClick();
    const auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains("list.csv")) << messages[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(unwritable));
}

// ---- Printout ------------------------------------------------------------

TEST_F(ResultOutput, PrintoutPagesHoldTheirRowsAndNumberedFooters)
{
    // An A4 page at 1200 dpi, no margins: 14033 pixels high, L = 186, so
    // 71 lines a page: rows on lines 17..71 of page 1 (55 rows) and 6..71
    // of the others (66 rows).
    struct TCase {
        // The rows filled and the pages the printout must take.
        int rows;
        int pages;
    };
    // Each case sits on a boundary. 55 rows fill page 1 and 56 spill over; 55 + 66 = 121 fill page
    // 2 and 122 spill over; 300 rows exceed 55 + 3 x 66 = 253 and need a fifth page. With 0 rows
    // one page still prints.
    for (TCase c : {TCase{0, 1}, TCase{55, 1}, TCase{56, 2}, TCase{121, 2}, TCase{122, 3}, TCase{300, 5}}) {
        SCOPED_TRACE(c.rows);
        FillRows(c.rows);
        const QString pdf = dir.filePath(QString("rows%1.pdf").arg(c.rows));
        AnswerPrintDialog(pdf);
        r->mnuPrintResultsClick();
        ASSERT_TRUE(QFile::exists(pdf));
        // The count must be followed by a newline, so that, for example, 5 cannot match "50".
        EXPECT_TRUE(PdfInfo(pdf).contains(QRegularExpression(QString("Pages:\\s+%1\\n").arg(c.pages))));
        EXPECT_TRUE(PdfInfo(pdf).contains(QRegularExpression("Title:\\s+Elemental Results by QVX\\n")));
        const QStringList pages = PdfPages(pdf);
        ASSERT_EQ(pages.size(), c.pages);
        int next = 1; // the number of the next row expected
        for (int p = 0; p < c.pages; ++p) {
            SCOPED_TRACE(p + 1);
            const QString& page = pages[p];
            EXPECT_TRUE(page.contains("QVX Elemental Results"));
            EXPECT_TRUE(page.contains("Elemental Results - QVX " + frmInfo->GetVersion()));
            EXPECT_TRUE(page.contains(QRegularExpression(QString("\\bPage %1\\b").arg(p + 1))));
            // The constraints block is printed on page 1 only, which is why page 1 holds fewer
            // rows.
            EXPECT_EQ(page.contains("Constraints"), p == 0);
            EXPECT_TRUE(page.contains(QRegularExpression("No\\.\\s+Formula\\s+m/z")));
            // Every row of this page, in order: its number and its formula.
            const int capacity = p == 0 ? 55 : 66;
            const int last = std::min(c.rows, next + capacity - 1);
            int from = 0;
            for (int row = next; row <= last; ++row) {
                // A row's line starts with its number followed by its formula, such as "  7  C7 H4
                // ".
                const QRegularExpression line(QString("(^|\\n)\\s*%1\\s+C%1 H4\\s").arg(row));
                const QRegularExpressionMatch m = line.match(page, from);
                ASSERT_TRUE(m.hasMatch()) << "row " << row;
                // Each search starts where the previous match ended, which enforces the order.
                // Backing up one character leaves the trailing newline free to anchor the next
                // row's "(^|\n)".
                from = m.capturedEnd() - 1;
            }
            // The first row of the next page must not slip onto this one.
            EXPECT_FALSE(page.contains(QRegularExpression(QString("\\sC%1 H4\\s").arg(last + 1))));
            next = last + 1;
        }
        // Together the pages held every row exactly once.
        EXPECT_EQ(next, c.rows + 1);
    }
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ResultOutput, PrintCommandsUseTheirDialogs)
{
    WorkedSearch();
    // Print...: cancelled, nothing is printed.
    const QString cancelled = dir.filePath("cancelled.pdf");
    // Answering false means cancel, so nothing may be written.
    AnswerPrintDialog(cancelled, false);
    r->mnuPrintResultsClick();
    EXPECT_FALSE(QFile::exists(cancelled));
    // Print Setup: its own dialog, and nothing else.
    printKinds.clear();
    // Print Setup shows only the page-setup dialog and prints nothing.
    r->mnuConfigPrinterClick();
    EXPECT_EQ(printKinds, std::vector<TPrintDialogKind>{TPrintDialogKind::PageSetup});
    EXPECT_FALSE(QFile::exists(cancelled));

    // Print!: no print dialog; a PDF printer asks for its file.
    printKinds.clear();
    // Turns the current printer into a PDF printer without a file name, so Print! has to ask for
    // one through the save dialog.
    PrintToPdf(CurrentPrinter(), QString());
    const QString direct = dir.filePath("direct.pdf");
    AnswerSaveDialog(direct);
    r->mnPrintsClick();
    EXPECT_TRUE(printKinds.empty());
    // The fixture's request list was empty until now, so exactly one save request came from
    // Print!.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].DefaultSuffix, "pdf");
    const QString text = PdfText(direct);
    EXPECT_TRUE(text.contains("Elemental Results for (monoisotopic) Mass: 180.06340"));
    // Number, formula and values appear in order, separated by whitespace as pdftotext lays out
    // columns.
    EXPECT_TRUE(text.contains(QRegularExpression("1\\s+C6 H12 O6\\s+180\\.06339\\s+0\\.01\\s+0\\.07\\s+1\\.0")));
    EXPECT_TRUE(text.contains(QRegularExpression("2\\s+C10 H12 O3\\s+180\\.07864\\s+15\\.24\\s+84\\.66\\s+5\\.0")));
    EXPECT_TRUE(text.contains("Page 1"));
    // Print! cancelled at the file: nothing.
    AnswerSaveDialog(QString());
    // The file is removed first, so the existence check afterwards can only see output from this
    // print.
    QFile::remove(direct);
    r->mnPrintsClick();
    EXPECT_FALSE(QFile::exists(direct));
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ResultOutput, LongFormulasPushTheNumberColumnsClearOfThemOnPaperAndPicture)
{
    // A ten-element formula is wider than the space before the m/z column.
    const QString formula = "C40 H80 Br Cl2 F3 N6 O10 P2 S2 Si";
    // Two short rows, then the long formula as row 3.
    FillRows(2);
    TResultRow row;
    row.Caption = formula;
    row.Cells = {"102.00000", "1.00", "10.00", "2.0", "40", "80"};
    r->ResultModel->AddRow(std::move(row));
    const QString pdf = dir.filePath("long.pdf");
    AnswerPrintDialog(pdf);
    r->mnuPrintResultsClick();
    const QString text = PdfText(pdf);
    // Separate words in the text layer; the columns move as one, so the
    // short formulas' rows keep their order too.
    EXPECT_TRUE(text.contains(
        QRegularExpression(R"(3\s+)" + QRegularExpression::escape(formula) + R"(\s+102\.00000\s+1\.00\s)")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(R"(1\s+C1 H4\s+100\.00000\s+1\.00\s)")));

    // The picture: the m/z text starts after the formula's end.
    auto textX = [](const QByteArray& svg, const QString& t) {
        const QRegularExpression re(R"re(x="(\d+)"[^>]*>)re" + QRegularExpression::escape(t) + "<");
        const QRegularExpressionMatch m = re.match(QString::fromUtf8(svg));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    const TResultSheet sheet = ResultSheetOf(*r);
    const QByteArray svg = ResultPictureSvg(sheet);
    const int formulaX = textX(svg, formula);
    ASSERT_EQ(formulaX, 3 * 17);
    QImage probe(1, 1, QImage::Format_RGB32);
    // A 1 x 1 image serves only as the paint device for font metrics.
    const TSheetMetrics m = SheetMetrics(sheet, &probe, 150, 150, 1145);
    // The m/z text starts strictly to the right of the formula's measured end.
    EXPECT_GT(textX(svg, "102.00000"), formulaX + QFontMetrics(m.Font, &probe).horizontalAdvance(formula));
    // A list of short formulas keeps the standard places: m/z centred on
    // 20 cw + e / 3.
    FillRows(3);
    const QByteArray plain = ResultPictureSvg(ResultSheetOf(*r));
    const int width = QFontMetrics(m.Font, &probe).horizontalAdvance("100.00000");
    EXPECT_EQ(textX(plain, "100.00000"), SheetColumnX(1, 17, m.E) - width / 2);
}

TEST_F(ResultOutput, APageTooShortForTheHeaderIsRefused)
{
    FillRows(3);
    QPrinter printer(QPrinter::HighResolution);
    const QString pdf = dir.filePath("short.pdf");
    PrintToPdf(printer, pdf);
    // A 30 mm page is too short even for the header; it is refused before anything is written, so
    // no PDF appears.
    printer.setPageSize(QPageSize(QSizeF(100, 30), QPageSize::Millimeter));
    // PrintResults returns false when it refuses a page.
    EXPECT_FALSE(r->PrintResults(printer));
    const auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "The page is too small for the result list.");
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(ResultOutput, WithoutAnInstalledPrinterThePrintDialogOffersAPdfFile)
{
    // The check only makes sense on a machine without installed printers, so it is skipped
    // elsewhere.
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this machine has printers";
    EXPECT_EQ(CurrentPrinter().outputFormat(), QPrinter::PdfFormat);
    QStringList offered;
    // Collects the items of every combo box in the dialog, the printer chooser among them, then
    // rejects the dialog.
    TPendingCall look([&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        for (QComboBox* box : dialog->findChildren<QComboBox*>())
            for (int i = 0; i < box->count(); ++i)
                offered << box->itemText(i);
        dialog->reject();
    });
    QPrinter printer(QPrinter::HighResolution);
    // A rejected dialog returns false.
    EXPECT_FALSE(ExecutePrintDialog(TPrintDialogKind::Print, printer));
    EXPECT_TRUE(offered.contains("Print to File (PDF)")) << offered.join('|').toStdString();
}

TEST_F(ResultOutput, ThePrintPageSetupAndSaveDialogsCarryTheirNamesWhileOpen)
{
    FillRows(2);
    struct TCase {
        const char* name;
        std::function<void()> open;
    };
    const TCase cases[] = {
        {"PrintDialog1", [&] { r->mnuPrintResultsClick(); }},
        {"PrinterSetupDialog1", [&] { r->mnuConfigPrinterClick(); }},
        {"SaveDialog1", [&] { r->mnSaveEMFClick(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool found = false;
        // Looks through every visible top-level window for the expected name and closes the one it
        // finds.
        TPendingCall look([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible() && top->objectName() == QLatin1String(c.name)) {
                    found = true;
                    top->close();
                    return;
                }
            // Not found: close whatever is open so the test goes on.
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        c.open();
        EXPECT_TRUE(found);
    }
    EXPECT_TRUE(TakeMessages().empty());
}

// ---- Picture -------------------------------------------------------------

namespace {

// A pixel counts as dark when its gray value is below 128, the middle of 0 to 255.
bool Dark(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; }

// The rule under the result captions: the only line across the picture.
int RuleY(const QImage& image)
{
    // Returns the first pixel row that is more than 90 % dark across the picture, or -1 if no such
    // row exists.
    for (int y = 0; y < image.height(); ++y) {
        int dark = 0;
        for (int x = 0; x < image.width(); ++x)
            dark += Dark(image, x, y) ? 1 : 0;
        if (dark > image.width() * 9 / 10)
            return y;
    }
    return -1;
}

// What a reader sees of the rows: the lines of text below the rule in the
// column of the row numbers, each a run of pixel rows with ink; `last` is
// the lowest of them.
int VisibleRows(const QImage& image, int* last = nullptr)
{
    // Without a rule the result is -1, which is distinct from zero rows.
    const int rule = RuleY(image);
    if (rule < 0)
        return -1;
    int runs = 0;
    bool inRun = false;
    // Starts two pixel rows below the rule, to step past the rule itself.
    for (int y = rule + 2; y < image.height(); ++y) {
        bool ink = false;
        // Only the first 40 pixel columns are scanned, where the row numbers stand, so ink in
        // other columns cannot join separate lines.
        for (int x = 0; x < 40 && !ink; ++x)
            ink = Dark(image, x, y);
        // A new run starts at an inked pixel row after an empty one, and each run is one line of
        // text.
        if (ink && !inRun)
            ++runs;
        if (ink && last)
            *last = y;
        inRun = ink;
    }
    return runs;
}

} // namespace

TEST_F(ResultOutput, PictureShowsEveryRowItPromisesAndTheSvgParses)
{
    // 50 and 51 sit on either side of the cap of 50 drawn rows, and 87 lies well beyond it.
    for (int rows : {0, 1, 7, 10, 50, 51, 87}) {
        SCOPED_TRACE(rows);
        FillRows(rows);
        const QString file = dir.filePath(QString("list%1.svg").arg(rows));
        AnswerSaveDialog(file);
        r->mnSaveEMFClick();
        const QByteArray svg = ReadFile(file);
        // Reading to the end is what reports any XML error in the file.
        QXmlStreamReader xml(svg);
        while (!xml.atEnd())
            xml.readNext();
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        QSvgRenderer renderer(svg);
        ASSERT_TRUE(renderer.isValid());
        const QImage bitmap = ResultPictureImage(ResultSheetOf(*r));
        // The SVG's viewBox has the bitmap's size; both are drawn from the same sheet.
        EXPECT_EQ(renderer.viewBox(), QRect(QPoint(0, 0), bitmap.size()));
        EXPECT_EQ(bitmap.width(), 1165);
        // The rows drawn are the first 50 at most, each wholly inside the
        // picture, in the SVG and in the bitmap alike.
        EXPECT_FALSE(svg.contains(">51<"));
        // The SVG rendered to pixels and the direct bitmap must show the same rows.
        for (const QImage& image : {DrawSvg(svg), bitmap}) {
            int last = -1;
            EXPECT_EQ(VisibleRows(image, &last), std::min(rows, 50));
            // The lowest ink must lie above the bottom pixel row, so no row is cut off.
            EXPECT_LT(last, image.height() - 1) << "the last row is cut by the picture's edge";
        }
    }
    // The last request comes from the 87-row pass; every pass made the same kind of request.
    EXPECT_EQ(requests.back().DefaultSuffix, "svg");
    EXPECT_TRUE(requests.back().Filter.endsWith("(*.svg)"));
}

TEST_F(ResultOutput, CopyPutsTheSvgAndABitmapOnTheClipboard)
{
    WorkedSearch();
    // Cleared first, so whatever is read back can only come from the copy.
    QGuiApplication::clipboard()->clear();
    r->mnCopyClipboardClick();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    const QByteArray svg = data->data("image/svg+xml");
    QSvgRenderer renderer(svg);
    ASSERT_TRUE(renderer.isValid());
    EXPECT_TRUE(svg.contains("C6 H12 O6"));
    EXPECT_TRUE(svg.contains("Elemental Results - QVX " + frmInfo->GetVersion().toUtf8()));
    // The bitmap must have the same size as the SVG's viewBox.
    const QImage image = qvariant_cast<QImage>(data->imageData());
    EXPECT_EQ(renderer.viewBox(), QRect(QPoint(0, 0), image.size()));
    EXPECT_EQ(image.width(), 1165);
    // The worked search's two hits, seen in both renderings.
    EXPECT_EQ(VisibleRows(image), 2);
    EXPECT_EQ(VisibleRows(DrawSvg(svg)), 2);
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ResultOutput, PictureOfATenElementSearchHoldsItsLastColumn)
{
    // Seven fixed columns and ten element columns: the last stands at
    // 70 cw + e / 2, beyond the original 1165 pixels.
    Select({{k12C, 0, 12}, {k1H, 0, 30}, {k14N, 0, 1}, {k16O, 0, 6}, {k19F, 0, 1}, {k28Si, 0, 1}, {k31P, 0, 1},
            {k32S, 0, 1}, {k35Cl, 0, 1}, {k79Br, 0, 1}});
    // The comparison is on for this search only and switched off again straight after it.
    w->cbIsoDistComp->setChecked(true);
    w->edMassTol->setValue(20);
    Calculate("180.0634");
    w->cbIsoDistComp->setChecked(false);
    ASSERT_EQ(r->ResultModel->Columns().size(), 17u);
    const TResultSheet sheet = ResultSheetOf(*r);
    const QImage image = ResultPictureImage(sheet);
    ASSERT_GT(image.width(), 1165);
    // The caption line (line 15, just above the rule at 16 L + 2): ink ends
    // before the picture does.
    const int L = (RuleY(image) - 2) / 16;
    ASSERT_GT(L, 0);
    int rightmost = -1;
    // Scans the whole caption line for its rightmost dark pixel.
    for (int y = 15 * L; y < 16 * L; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                rightmost = std::max(rightmost, x);
    // The captions reach beyond the standard width, less a margin, so the last column is drawn,
    // and they end at least 10 pixels before the picture's edge.
    EXPECT_GT(rightmost, 1165 - 20);
    EXPECT_LT(rightmost, image.width() - 10);
    // Column 16, the last of 17, with e = 52: 70 x 17 + 52 / 2 = 1190 + 26 = 1216.
    EXPECT_EQ(SheetColumnX(16, 17, 52), 70 * 17 + 26);
}

// ---- Electron parity -----------------------------------------------------

TEST_F(ResultOutput, ElectronParityKeepsTheSameFormulasInTheListPrintoutPictureAndCsv)
{
    struct TCase {
        const char* formula; // as the list writes it
        int charge;
        int parity; // 1 even, 2 odd, 3 both
        bool kept;
    };
    // Electrons counted by hand (C 6, H 1, N 7, O 8, less the charge); R+DB
    // from the valences C 4, H 1, N 3, O 2.
    const TCase cases[] = {
        {"C6 H12 O6", 0, 1, true},       // 96 e, R+DB 1
        {"C6 H12 O6", 0, 2, false},      //
        {"C6 H12 O6", 0, 3, true},       //
        {"C5 H6 N7 O", 0, 1, false},     // 93 e, R+DB 6.5
        {"C5 H6 N7 O", 0, 2, true},      //
        {"C6 H13 O6 +", 1, 1, true},     // 96 e, R+DB 0.5
        {"C6 H13 O6 +", 1, 2, false},    //
        {"C6 H12 O6 +", 1, 1, false},    // 95 e, R+DB 1
        {"C6 H12 O6 +", 1, 2, true},     //
        {"C6 H11 O6 -", -1, 1, true},    // 96 e, R+DB 1.5
        {"C6 H12 O6 -", -1, 2, true},    // 97 e, R+DB 1
        {"C6 H14 O6 +2", 2, 1, true},    // 96 e, R+DB 0
        {"C6 H13 O6 +2", 2, 1, false},   // 95 e, R+DB 0.5
        {"C6 H13 O6 +2", 2, 2, true},    //
        {"C6 H10 O6 -2", -2, 1, true},   // 96 e, R+DB 2
        {"C6 H10 O6 -2", -2, 2, false},  //
    };
    // Allows up to 8 nitrogens, so the nitrogen-rich C5 H6 N7 O can be found.
    Select({{k12C, 0, 12}, {k1H, 0, 30}, {k14N, 0, 8}, {k16O, 0, 6}});
    w->edMassTol->setValue(2);
    // Max results 100 and an R+DB range of -1 to 50, so no ion in the table is cut by R+DB.
    w->SetParameters(100, -1, 50);
    // Indexed by the parity code; slot 0 is unused.
    QRadioButton* const parityButton[] = {nullptr, w->rbEven, w->rbOdd, w->rbBoth};
    for (const TCase& c : cases) {
        SCOPED_TRACE(QString("%1 at %2, parity %3").arg(c.formula).arg(c.charge).arg(c.parity).toStdString());
        MS::TFormula f;
        ASSERT_TRUE(f.Parse(c.formula));
        // The parsed charge must match the case, so the mass searched is the ion's mass.
        ASSERT_EQ(f.TotalCharge(), c.charge);
        w->edCharge->setValue(c.charge);
        parityButton[c.parity]->setChecked(true);
        Calculate(QString::number(static_cast<double>(f.MonoisotopicMass()), 'f', 5));
        ASSERT_GT(r->ResultModel->RowCount(), 0);
        EXPECT_EQ(Formulas().contains(c.formula), c.kept) << Formulas().join(" | ").toStdString();

        const QString csv = dir.filePath("parity.csv");
        AnswerSaveDialog(csv);
        r->ExporttoCsvClick();
        // The ';' on both sides stops "C6 H12 O6" from matching inside "C6 H12 O6 +".
        EXPECT_EQ(ReadFile(csv).contains(";" + QByteArray(c.formula) + ";"), c.kept);

        const QString svg = dir.filePath("parity.svg");
        AnswerSaveDialog(svg);
        r->mnSaveEMFClick();
        // Likewise the SVG text is bounded by '>' and '<'.
        EXPECT_EQ(ReadFile(svg).contains(">" + QByteArray(c.formula) + "<"), c.kept);

        // The formula, then its m/z.
        const QString pdf = dir.filePath("parity.pdf");
        AnswerPrintDialog(pdf);
        r->mnuPrintResultsClick();
        const QString printed = PdfText(pdf);
        ASSERT_FALSE(printed.isEmpty());
        QString line = QRegularExpression::escape(c.formula);
        // Escaped or plain, each space becomes \s+, because pdftotext may widen the gaps between
        // words.
        line.replace("\\ ", "\\s+").replace(' ', "\\s+");
        // The formula must be followed by a number (its m/z), so "C6 H12 O6" does not match "C6
        // H12 O6 +".
        EXPECT_EQ(printed.contains(QRegularExpression("(^|\\s)" + line + "\\s+\\d")), c.kept) << printed.toStdString();
    }
    w->edCharge->setValue(0);
    w->rbBoth->setChecked(true);
    EXPECT_TRUE(TakeMessages().empty());
}

// ---- Filter dialog -------------------------------------------------------

TEST_F(ResultOutput, FilterDialogOffersTheCheckedIsotopesSymbols)
{
    // 13C is selected besides 12C, and the dialog offers one symbol per selected isotope, so C
    // appears twice.
    Select({{k12C, 0, 12}, {k13C, 0, 2}, {k1H, 0, 30}, {k35Cl, 0, 2}});
    QStringList first, second;
    OnModal(
        [&](QWidget* modal) {
            EXPECT_EQ(modal, frmFilter);
            for (int i = 0; i < frmFilter->cbElement1->count(); ++i)
                first << frmFilter->cbElement1->itemText(i);
            for (int i = 0; i < frmFilter->cbElement2->count(); ++i)
                second << frmFilter->cbElement2->itemText(i);
            // No element is preselected in either box.
            EXPECT_EQ(frmFilter->cbElement1->currentIndex(), -1);
            EXPECT_EQ(frmFilter->cbElement2->currentIndex(), -1);
            // Cancel closes the dialog without applying anything.
            return frmFilter->btnCancel;
        },
        [&] { r->Filter1Click(); });
    // In the isotope list's order: 1H, 12C, 13C, 35Cl.
    EXPECT_EQ(first, (QStringList{"H", "C", "C", "Cl"}));
    EXPECT_EQ(second, first);
}

TEST_F(ResultOutput, FilterDialogAddsOnlyCompleteFiltersAndRemovesTheSelectedOne)
{
    TfrmFilter* f = frmFilter;
    f->ClearFilters();
    f->SetElementChoices({"C", "H", "N", "O"});
    // Sets up the dialog. `element` is a box index (-1 for none) and an empty `factor` means no
    // factor. `related` is -2 to leave "related to" off, -1 for on without an element, and
    // otherwise the related element's index.
    auto choose = [&](int element, const QString& function, const QString& factor, int related) {
        f->cbElement1->setCurrentIndex(element);
        f->cbCompareCrit->setCurrentText(function);
        f->cbFactor->setCurrentIndex(factor.isEmpty() ? -1 : f->cbFactor->findText(factor));
        f->cbConditional->setChecked(related != -2);
        f->cbElement2->setCurrentIndex(related < 0 ? -1 : related);
    };
    auto rows = [&] { return f->JvListViewFilter->topLevelItemCount(); };

    // Incomplete choices add nothing: no element, no factor, "related to"
    // without its element.
    f->cbFactor->setCurrentIndex(-1);
    // No element: the button is disabled, and calling the handler directly adds nothing either.
    choose(-1, "equals", "2", -2);
    EXPECT_FALSE(f->btnAdd->isEnabled());
    f->btnAddClick();
    // No factor: the handler adds nothing.
    choose(2, "equals", "", -2);
    f->btnAddClick();
    // "related to" is checked but has no element.
    choose(2, "equals", "2", -1);
    EXPECT_FALSE(f->btnAdd->isEnabled());
    f->btnAddClick();
    EXPECT_EQ(rows(), 0);
    // The filter list exists even while it is empty.
    ASSERT_NE(f->FilterList, nullptr);
    EXPECT_TRUE(f->FilterList->empty());
    EXPECT_TRUE(TakeMessages().empty());

    choose(2, "equals", "2", -2);
    EXPECT_TRUE(f->btnAdd->isEnabled());
    QTest::mouseClick(f->btnAdd, Qt::LeftButton);
    // H "multiple of" 2, related to C (index 0).
    choose(1, "multiple of", "2", 0);
    QTest::mouseClick(f->btnAdd, Qt::LeftButton);
    choose(3, "more than", "3", -2);
    QTest::mouseClick(f->btnAdd, Qt::LeftButton);
    ASSERT_EQ(rows(), 3);
    const auto row = [&](int i) {
        QStringList t;
        for (int k = 0; k < 4; ++k)
            t << f->JvListViewFilter->topLevelItem(i)->text(k);
        return t;
    };
    // The related column stays empty for filters that are not related.
    EXPECT_EQ(row(0), (QStringList{"N", "equals", "2", ""}));
    EXPECT_EQ(row(1), (QStringList{"H", "multiple of", "2", "C"}));
    EXPECT_EQ(row(2), (QStringList{"O", "more than", "3", ""}));
    ASSERT_EQ(f->FilterList->size(), 3u);
    const TFormulaFilter& related = (*f->FilterList)[1];
    EXPECT_EQ(related.Element, "H");
    EXPECT_EQ(related.Function, "multiple of");
    // The factor is stored as a number, not as text.
    EXPECT_EQ(related.Factor, 2);
    EXPECT_TRUE(related.Related);
    EXPECT_EQ(related.RelatedElement, "C");
    EXPECT_FALSE((*f->FilterList)[0].Related);

    // "related to" switches the second element on and off.
    f->cbConditional->setChecked(false);
    EXPECT_FALSE(f->cbElement2->isEnabled());
    EXPECT_FALSE(f->lblElement2->isEnabled());
    f->cbConditional->setChecked(true);
    EXPECT_TRUE(f->cbElement2->isEnabled());
    EXPECT_TRUE(f->lblElement2->isEnabled());

    // Remove: nothing without a selection, then the selected row and its
    // filter together.
    f->JvListViewFilter->clearSelection();
    // Without a selection nothing is removed.
    f->btnRemoveFilterClick();
    EXPECT_EQ(rows(), 3);
    f->JvListViewFilter->setCurrentItem(f->JvListViewFilter->topLevelItem(1));
    QTest::mouseClick(f->btnRemoveFilter, Qt::LeftButton);
    ASSERT_EQ(rows(), 2);
    // Rows below the removed one move up, and the list and FilterList stay in step.
    EXPECT_EQ(row(1), (QStringList{"O", "more than", "3", ""}));
    ASSERT_EQ(f->FilterList->size(), 2u);
    EXPECT_EQ((*f->FilterList)[1].Element, "O");
    f->ClearFilters();
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(f->FilterList->empty());
}

TEST_F(ResultOutput, FilterOkRedrawsCancelKeepsTheFiltersForLaterAndCalculateDropsThem)
{
    Select({{k12C, 0, 12}, {k1H, 0, 30}, {k14N, 0, 4}, {k16O, 0, 6}});
    w->edMassTol->setValue(50);
    Calculate("180.0634");
    const int all = r->ResultModel->RowCount();
    // The 14N column; an empty cell there means the hit has no nitrogen.
    const int n = Column("14N");
    auto withNitrogen = [&] {
        int count = 0;
        for (int i = 0; i < r->ResultModel->RowCount(); ++i)
            count += !r->ResultModel->Text(i, n).isEmpty();
        return count;
    };
    // The search must yield hits both with and without nitrogen, or the filter would show nothing.
    ASSERT_GT(withNitrogen(), 0);
    ASSERT_LT(withNitrogen(), all);
    // "N less than 1": OK shows only the rows without nitrogen.
    auto addNoNitrogen = [&](QWidget*) {
        frmFilter->cbElement1->setCurrentText("N");
        frmFilter->cbCompareCrit->setCurrentText("less than");
        frmFilter->cbFactor->setCurrentText("1");
        frmFilter->cbConditional->setChecked(false);
        // Adds the filter by calling the handler; the OK button returned below applies it.
        frmFilter->btnAddClick();
        return frmFilter->btnOK;
    };
    OnModal(addNoNitrogen, [&] { r->Filter1Click(); });
    EXPECT_EQ(withNitrogen(), 0);
    EXPECT_GT(r->ResultModel->RowCount(), 0);

    // Remove it and cancel: the rows stay as they are until the next redraw,
    // which then shows every hit again.
    const int filtered = r->ResultModel->RowCount();
    OnModal(
        [&](QWidget*) {
            frmFilter->JvListViewFilter->setCurrentItem(frmFilter->JvListViewFilter->topLevelItem(0));
            frmFilter->btnRemoveFilterClick();
            return frmFilter->btnCancel;
        },
        [&] { r->Filter1Click(); });
    EXPECT_EQ(r->ResultModel->RowCount(), filtered);
    // ShowAll applies the now empty filter list.
    r->ShowAll();
    EXPECT_EQ(r->ResultModel->RowCount(), all);

    // A filter added and cancelled still applies from the next redraw on;
    // Calculate drops it.
    OnModal([&](QWidget* m) { addNoNitrogen(m); return frmFilter->btnCancel; }, [&] { r->Filter1Click(); });
    EXPECT_EQ(r->ResultModel->RowCount(), all);
    r->ShowAll();
    EXPECT_EQ(withNitrogen(), 0);
    // A new search empties the filter list and lists every hit.
    Calculate("180.0634");
    EXPECT_EQ(frmFilter->JvListViewFilter->topLevelItemCount(), 0);
    EXPECT_EQ(r->ResultModel->RowCount(), all);
}

// ---- Options dialog ------------------------------------------------------

TEST_F(ResultOutput, OptionsRoundTripIntoBothWindows)
{
    WorkedSearch();
    w->rbOdd->setChecked(true);
    w->cbElementalRatio->setChecked(true);
    w->rbExtendedRange->setChecked(true);
    w->edLimit->SetValue(900);
    w->cbIsoDistComp->setChecked(true);
    // The arguments are max results, R+DB minimum and R+DB maximum, as the dialog's fields show.
    w->SetParameters(100, 0, 50);
    // Each digits box's index equals its digit count, so 4 digits shows as index 4.
    r->MassDigits = 4;
    OnModal(
        [&](QWidget* modal) {
            TfrmElemResultsOptions* d = frmElemResultsOptions;
            EXPECT_EQ(modal, d);
            // Filled from both windows.
            EXPECT_EQ(d->cbMassDigits->currentIndex(), 4);
            EXPECT_EQ(d->cbDevDigits->currentIndex(), 2);
            EXPECT_EQ(d->cbrDevDigits->currentIndex(), 2);
            EXPECT_FALSE(d->cbSignedDeviation->isChecked());
            EXPECT_EQ(d->edMaxResults->text(), "100");
            EXPECT_EQ(d->edDBEmin->text(), "0");
            EXPECT_EQ(d->edDBEmax->text(), "50");
            EXPECT_TRUE(d->rbOdd->isChecked());
            EXPECT_TRUE(d->cbElementalRatio->isChecked());
            EXPECT_TRUE(d->gbElementalRatioRange->isEnabled());
            EXPECT_TRUE(d->rbExtendedRange->isChecked());
            EXPECT_TRUE(d->cbIsoDistComp->isChecked());
            EXPECT_EQ(d->edLimit->IntValue(), 900);
            EXPECT_TRUE(d->edLimit->isEnabled());
            EXPECT_EQ(r->GetElectronParity(), 2);
            EXPECT_EQ(r->stbElemResults->PanelText(4), "Electrons: odd");
            // Panel texts as set from the search window, before the dialog is changed.
            EXPECT_EQ(r->stbElemResults->PanelText(6), "Element Ratios: Extended (99.99%)");
            // New values.
            d->cbMassDigits->setCurrentIndex(3);
            d->cbDevDigits->setCurrentIndex(3);
            d->cbrDevDigits->setCurrentIndex(1);
            d->cbSignedDeviation->setChecked(true);
            d->edMaxResults->setText("1");
            d->edDBEmin->setText("2");
            d->edDBEmax->setText("12");
            d->rbBoth->setChecked(true);
            d->cbElementalRatio->setChecked(false);
            d->rbCommonRange->setChecked(true);
            d->cbIsoDistComp->setChecked(false);
            d->edLimit->setText("800");
            // OK writes the new values back into both windows.
            return d->btnOK;
        },
        [&] { r->mnuOptionsClick(); });
    // The results window.
    EXPECT_EQ(r->MassDigits, 3);
    EXPECT_EQ(r->DevDigits, 3);
    EXPECT_EQ(r->rDevDigits, 1);
    EXPECT_TRUE(r->SignedDeviation);
    EXPECT_EQ(r->MaxResults, 1);
    EXPECT_EQ(r->DBEmin, 2);
    EXPECT_EQ(r->DBEmax, 12);
    // Parity 3 means both.
    EXPECT_EQ(r->GetElectronParity(), 3);
    EXPECT_EQ(r->stbElemResults->PanelText(4), "Electrons: both");
    EXPECT_EQ(r->stbElemResults->PanelText(5), "Charge: 0");
    EXPECT_EQ(r->stbElemResults->PanelText(6), "Element Ratios: not used");
    // The parameters window.
    EXPECT_EQ(w->edMaxResults->text(), "1");
    EXPECT_EQ(w->edDBEmin->text(), "2");
    EXPECT_EQ(w->edDBEmax->text(), "12");
    EXPECT_EQ(w->MaxResults, 1);
    EXPECT_TRUE(w->rbBoth->isChecked());
    EXPECT_FALSE(w->cbElementalRatio->isChecked());
    EXPECT_TRUE(w->rbCommonRange->isChecked());
    EXPECT_FALSE(w->cbIsoDistComp->isChecked());
    EXPECT_FALSE(w->edLimit->isEnabled());
    EXPECT_EQ(w->edLimit->IntValue(), 800);
    // The kept hits, shown again under the new settings: one row (R+DB 2 to
    // 12 leaves C10H12O3, R+DB 5) with 3 decimals and a signed deviation.
    ASSERT_EQ(r->ResultModel->RowCount(), 1);
    EXPECT_EQ(r->ResultModel->Text(0, 0), "C10 H12 O3");
    // 3 mass digits give "180.079", 3 deviation digits "15.244", and 1 relative digit "84.7".
    EXPECT_EQ(r->ResultModel->Text(0, 1), "180.079");
    EXPECT_EQ(r->ResultModel->Text(0, 2), "15.244");
    EXPECT_EQ(r->ResultModel->Text(0, 3), "84.7");
    // The comparison is switched off, so its two columns are gone, leaving 8.
    EXPECT_EQ(r->ResultModel->Columns().size(), 8u); // no IDev, MDev
    // The constraint minimum is 180.0634 - 0.020 = 180.0434, shown with 3 digits as "180.043".
    EXPECT_EQ(r->ConstraintModel->Text(0, 1), "180.043");
    // Restores the digit counts and deviation mode that the other tests expect.
    r->SignedDeviation = false;
    r->MassDigits = 5;
    r->DevDigits = 2;
    r->rDevDigits = 2;
}

TEST_F(ResultOutput, OptionsOkPutsTheChosenParityIntoBothWindows)
{
    WorkedSearch();
    w->SetParameters(100, -1, 50);
    w->rbBoth->setChecked(true);
    struct Case {
        const char* button; // in the dialog and in the search window
        int parity;
        const char* panel;
    };
    // Every change from one parity to another.
    const Case cases[] = {
        {"rbEven", 1, "Electrons: even"}, {"rbOdd", 2, "Electrons: odd"},   {"rbBoth", 3, "Electrons: both"},
        {"rbOdd", 2, "Electrons: odd"},   {"rbEven", 1, "Electrons: even"}, {"rbBoth", 3, "Electrons: both"},
    };
    // Row count per parity code; slot 0 is unused.
    int rows[4] = {-1, -1, -1, -1};
    const char* before = "rbBoth";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        OnModal(
            [&](QWidget*) {
                TfrmElemResultsOptions* d = frmElemResultsOptions;
                // The dialog opens with the search window's parity.
                EXPECT_TRUE(d->findChild<QRadioButton*>(before)->isChecked());
                d->findChild<QRadioButton*>(c.button)->setChecked(true);
                return d->btnOK;
            },
            [&] { r->mnuOptionsClick(); });
        before = c.button;
        for (QRadioButton* b : {w->rbEven, w->rbOdd, w->rbBoth})
            EXPECT_EQ(b->isChecked(), b->objectName() == c.button) << b->objectName().toStdString();
        EXPECT_EQ(r->GetElectronParity(), c.parity);
        EXPECT_EQ(r->stbElemResults->PanelText(4), c.panel);
        rows[c.parity] = r->ResultModel->RowCount();
    }
    // The kept hits were listed again under each rule: every hit is of one
    // parity or the other.
    EXPECT_GT(rows[3], 0);
    // Even and odd split the hits between them: their counts add up to the count for both.
    EXPECT_EQ(rows[1] + rows[2], rows[3]);
}

TEST_F(ResultOutput, OptionsCancelWritesNothingBackButTheComparisonSwitchStays)
{
    WorkedSearch();
    w->cbIsoDistComp->setChecked(true);
    w->SetParameters(100, 0, 50);
    const int rows = r->ResultModel->RowCount();
    OnModal(
        [&](QWidget*) {
            TfrmElemResultsOptions* d = frmElemResultsOptions;
            d->cbMassDigits->setCurrentIndex(1);
            d->edMaxResults->setText("1");
            d->rbEven->setChecked(true);
            d->cbIsoDistComp->setChecked(false);
            // At once, before OK or Cancel.
            EXPECT_FALSE(w->cbIsoDistComp->isChecked());
            EXPECT_FALSE(w->edLimit->isEnabled());
            EXPECT_FALSE(w->lblLimit->isEnabled());
            return d->btnCancel;
        },
        [&] { r->mnuOptionsClick(); });
    // Every other change is dropped: 5 digits, 100 results, both parities and the same rows.
    EXPECT_EQ(r->MassDigits, 5);
    EXPECT_EQ(w->edMaxResults->text(), "100");
    EXPECT_TRUE(w->rbBoth->isChecked());
    EXPECT_EQ(r->GetElectronParity(), 3);
    EXPECT_EQ(r->ResultModel->RowCount(), rows);
    EXPECT_FALSE(w->cbIsoDistComp->isChecked());
    EXPECT_FALSE(w->edLimit->isEnabled());
}

TEST_F(ResultOutput, OptionsKeepADigitCountTheListDoesNotOffer)
{
    WorkedSearch();
    r->MassDigits = 9;
    OnModal(
        [&](QWidget*) {
            // 9 is not among the choices, so nothing is selected, and OK must keep 9 rather than
            // take an empty choice.
            EXPECT_EQ(frmElemResultsOptions->cbMassDigits->currentIndex(), -1);
            return frmElemResultsOptions->btnOK;
        },
        [&] { r->mnuOptionsClick(); });
    EXPECT_EQ(r->MassDigits, 9);
    // 72 + 12 x 1.00782503223 + 6 x 15.99491461957 = 180.063388104(18)
    EXPECT_EQ(r->ResultModel->Text(0, 1), "180.063388104");
    // Sets 5 digits again for the tests that follow.
    r->MassDigits = 5;
}

TEST_F(ResultOutput, MenuEntriesAreEnabled)
{
    // Every output and dialog command the results window offers.
    for (QAction* a : {r->mnPrints, r->mnuPrintResults, r->mnuConfigPrinter, r->mnCopyClipboard, r->mnSaveEMF,
                       r->ExporttoCsv, r->Filter1, r->mnuOptions})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    EXPECT_EQ(r->mnPrints->shortcut(), QKeySequence("Ctrl+P"));
    EXPECT_EQ(r->mnSaveEMF->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(r->mnCopyClipboard->shortcut(), QKeySequence("Ctrl+C"));
}
