// The building-block tab of the search window: its grid over a *.bbl file,
// the file commands of the "Building Blocks" menu, the import of a
// name;abbreviation;formula list, and the block list built from the rows.

#include "composition_search/building_blocks.h"
#include "composition_search/calc_sf.h"
#include "engine/formula.h"
#include "platform/application.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "rtl/convert.h"
#include "rtl/error_text.h"
#include "rtl/text_file.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString kBlocksFilter = QStringLiteral("Building Blocks (*.bbl)");
const QString kImportKey = QStringLiteral("BuildingBlocks");
const QString kImportValue = QStringLiteral("ImportList");

std::string FileNameOf(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString PathOf(const std::string& fileName) { return QFile::decodeName(QByteArray::fromStdString(fileName)); }

bool Inside(const QWidget* w, const QWidget* container)
{
    return w && (w == container || container->isAncestorOf(w));
}

// Text of a file that may come from a Windows program: UTF-8, UTF-16 or
// the Windows code page. Lines that hold bytes which are no text are left
// empty, so that they become no entry and the others keep their numbers.
std::string TextOfFile(const QByteArray& bytes, std::vector<int>& undecodable)
{
    rtl::TDecodedText decoded = rtl::DecodeText(bytes.toStdString());
    undecodable = decoded.UndecodableLines;
    if (undecodable.empty())
        return std::move(decoded.Text);
    std::vector<std::string> lines = rtl::SplitLines(decoded.Text);
    for (int n : undecodable)
        lines[static_cast<std::size_t>(n - 1)].clear();
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

} // namespace

void TfrmCalcSF::BuildBlocksTab()
{
    DB.SetFileName(FileNameOf(UserBlocksFile()));
    BBlockSource = new TBBlockSource(DB, this);

    auto* layout = new QVBoxLayout(TabSheetBBlocks);
    BBGrid = new QTableView(TabSheetBBlocks);
    BBGrid->setObjectName("BBGrid");
    BBGrid->setModel(BBlockSource);
    BBGrid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    BBGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    BBGrid->setTabKeyNavigation(true);
    BBGrid->setShowGrid(true);
    BBGrid->horizontalHeader()->setSectionsClickable(true);
    BBGrid->verticalHeader()->setDefaultSectionSize(std::max(17, BBGrid->fontMetrics().height() + 4));
    // The designed widths, widened where a title would not fit this
    // system's font.
    const int widths[bcCount] = {BBGrid->horizontalHeader()->defaultSectionSize(), 67, 120, 50, 50};
    const QFontMetrics titles(BBGrid->horizontalHeader()->font());
    for (int c = 0; c < bcCount; ++c) {
        const QString title = BBlockSource->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        BBGrid->setColumnWidth(c, std::max(widths[c], titles.horizontalAdvance(title) + 16));
    }
    BBGrid->horizontalHeader()->setStretchLastSection(true);
    // Every column in view without scrolling sideways; the window widens
    // where this system's fonts need it.
    int columns = 0;
    for (int c = 0; c < bcCount; ++c)
        columns += BBGrid->columnWidth(c);
    const int rowNumbers = BBGrid->fontMetrics().horizontalAdvance("9999") + 8;
    const int scroll = BBGrid->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    BBGrid->setMinimumWidth(columns + rowNumbers + scroll + 2 * BBGrid->frameWidth() + 4);
    BBGrid->setEnabled(false);
    DBNavigator1 = new TDBNavigator(BBGrid, BBlockSource, TabSheetBBlocks);
    DBNavigator1->setEnabled(false);
    layout->addWidget(BBGrid, 1);
    layout->addWidget(DBNavigator1);

    InsertChemSketchList1 = new QAction("Insert ChemSketchList", BBGrid);
    connect(InsertChemSketchList1, &QAction::triggered, this, &TfrmCalcSF::InsertChemSketchList1Click);
    BBGrid->addAction(InsertChemSketchList1);
    BBGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Ctrl+Del deletes the current row after asking, as the grid did.
    auto* del = new QShortcut(QKeySequence("Ctrl+Del"), BBGrid, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(del, &QShortcut::activated, DBNavigator1, [this] { DBNavigator1->Click(TDBNavigator::nbDelete); });
    // The grid is left when the focus goes elsewhere in the program, not
    // when it moves into a cell editor or the program loses the focus.
    BBGridWatch = std::make_unique<QObject>();
    connect(qApp, &QApplication::focusChanged, BBGridWatch.get(), [this](QWidget* old, QWidget* now) {
        if (now && Inside(old, BBGrid) && !Inside(now, BBGrid))
            BBGridExit();
    });
    connect(JvPageControl, &QTabWidget::currentChanged, this, [this] {
        if (JvPageControl->currentWidget() == TabSheetBBlocks)
            OpenDefaultBlocks();
    });
}

void TfrmCalcSF::BuildBlocksMenu()
{
    New2 = BuildingBlocks1->addAction("New", this, &TfrmCalcSF::New2Click);
    LoadfromFile1 = BuildingBlocks1->addAction("Load Building Blocks", this, &TfrmCalcSF::LoadfromFile1Click);
    SaveBuildingBlocksas1 =
        BuildingBlocks1->addAction("Save Building Blocks as...", this, &TfrmCalcSF::SaveBuildingBlocksas1Click);
}

namespace {

// Opens the table on its file. The user's default table starts as the one
// shipped beside the program and is written to the user's folder once it
// changes. The grid follows in any case, also when the open fails.
void OpenBlockTable(rtl::TCsvDataSet& db, TBBlockSource* source)
{
    struct TReload {
        TBBlockSource* s;
        ~TReload() { s->Reload(); }
    } reload{source};
    const QString file = PathOf(db.FileName());
    if (file == UserBlocksFile()) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile shipped(ShippedBlocksFile());
        if (!QFileInfo::exists(file) && shipped.open(QIODevice::ReadOnly)) {
            db.OpenText(shipped.readAll().toStdString(), BBlockColumns());
            return;
        }
    }
    db.Open(BBlockColumns());
}

// A count field as a number; empty is 0. Text that is no whole number
// counts as 0 and gives a problem.
int CountOf(const QString& text, QStringList& problems, int row)
{
    const QString t = text.trimmed();
    int value = 0;
    if (t.isEmpty() || rtl::TryStrToInt(t.toStdString(), value))
        return value;
    problems << QStringLiteral("Row %1: '%2' is not a valid integer value").arg(row + 1).arg(t);
    return 0;
}

// What the table holds: its file and every field, as a digest.
QByteArray TableState(const rtl::TCsvDataSet& db, const TBBlockSource& source)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArray::fromStdString(db.FileName()));
    for (int row = 0; row < source.rowCount(); ++row)
        for (int c = 0; c < bcCount; ++c) {
            hash.addData(QByteArrayView("\x1f", 1));
            hash.addData(source.Field(row, static_cast<TBBlockColumn>(c)).toUtf8());
        }
    return hash.result();
}

} // namespace

void TfrmCalcSF::BuildBlocksFromGrid()
{
    if (!Blocks)
        Blocks = std::make_unique<TBBlock>();
    Blocks->Clear();
    if (!DB.Active())
        return;
    CommitGridEdit(BBGrid);
    // The problems of all rows go into one message.
    QStringList problems;
    const auto note = [&problems](int row, const QString& text) {
        problems << QStringLiteral("Row %1: ").arg(row + 1) + text;
    };
    MS::TFormula scratch;
    for (int row = 0; row < BBlockSource->rowCount(); ++row) {
        scratch.SetName(BBlockSource->Field(row, bcName).toStdString());
        scratch.SetAbbreviation(BBlockSource->Field(row, bcAbbrev).toStdString());
        // The table keeps the abbreviation as the formula cleans it.
        BBlockSource->SetField(row, bcAbbrev, QString::fromStdString(scratch.GetAbbreviation()));
        const QString formula = BBlockSource->Field(row, bcFormula);
        try {
            if (!scratch.Parse(formula.toStdString())) {
                std::string text, caption;
                if (scratch.TakeLastError(text, caption))
                    note(row, QString::fromStdString(text));
                else
                    note(row, "The formula \"" + formula + "\" cannot be read: it begins with a digit.");
            }
        } catch (const rtl::EConvertError& e) {
            scratch.Clear();
            note(row, QString::fromUtf8(e.what()));
        }
        // The row is used in any case, with what could be read of it.
        scratch.SetMinCount(CountOf(BBlockSource->Field(row, bcMin), problems, row));
        scratch.SetMaxCount(CountOf(BBlockSource->Field(row, bcMax), problems, row));
        try {
            if (!Blocks->AddBlock(scratch)) {
                std::string text, caption;
                if (Blocks->TakeLastError(text, caption))
                    note(row, QString::fromStdString(text));
            }
        } catch (const rtl::EConvertError& e) {
            note(row, QString::fromUtf8(e.what()));
        }
    }
    if (problems.isEmpty()) {
        BlockProblemsShownFor.clear();
        return;
    }
    const QByteArray state = TableState(DB, *BBlockSource);
    if (state == BlockProblemsShownFor)
        return;
    BlockProblemsShownFor = state;
    MessageDlg(BlockProblemsText(problems), "Building Block Error", QMessageBox::Warning, QMessageBox::Ok, this);
}

namespace {

void ShowBlockFile(TfrmCalcSF& w)
{
    const int tab = w.JvPageControl->indexOf(w.TabSheetBBlocks);
    if (!w.DB.Active()) {
        w.JvPageControl->setTabText(tab, w.BlockTabTitle);
        w.JvPageControl->setTabToolTip(tab, QString());
        return;
    }
    const QString file = PathOf(w.DB.FileName());
    w.JvPageControl->setTabText(tab, w.BlockTabTitle + " - " + QFileInfo(file).fileName());
    w.JvPageControl->setTabToolTip(tab, QDir::toNativeSeparators(file));
    w.BBGrid->setEnabled(true);
    w.DBNavigator1->setEnabled(true);
}

TFileDialogRequest BlocksDialog(TFileDialogRequest::TKind kind, const std::string& current)
{
    TFileDialogRequest r;
    r.Kind = kind;
    r.Title = kind == TFileDialogRequest::Save ? "Save Building Blocks to..." : "Load Building Blocks from...";
    r.Filter = kBlocksFilter;
    r.DefaultSuffix = "bbl";
    // Next to the table in use; the user's own default table lives in a
    // hidden settings folder, so from there the dialog starts at home.
    const QString file = PathOf(current);
    r.Start = file == UserBlocksFile() ? QDir::homePath() : QFileInfo(file).absolutePath();
    r.ObjectName = kind == TFileDialogRequest::Save ? "JvSaveDialog1" : "JvOpenDialog1";
    if (kind == TFileDialogRequest::Save)
        r.AcceptLabel = "Save";
    return r;
}

// Runs a command of the tab; a file that cannot be read or written is
// shown by the application's exception display, and the tab shows the
// table as it is then.
template <class F>
void Guarded(TfrmCalcSF& w, F step)
{
    try {
        step();
    } catch (const std::exception& e) {
        w.BBlockSource->Reload();
        ShowBlockFile(w);
        TApplication::ShowException(e);
    }
}

} // namespace

void TfrmCalcSF::OpenDefaultBlocks()
{
    if (DB.Active() || PathOf(DB.FileName()) != UserBlocksFile())
        return;
    Guarded(*this, [this] {
        OpenBlockTable(DB, BBlockSource);
        ShowBlockFile(*this);
    });
}

bool TfrmCalcSF::NewBlocksFile()
{
    const QString file = ExecuteFileDialog(BlocksDialog(TFileDialogRequest::Save, DB.FileName()), this);
    if (file.isEmpty())
        return false;
    CommitGridEdit(BBGrid);
    DB.Close();
    DB.SetFileName(FileNameOf(file));
    OpenBlockTable(DB, BBlockSource);
    // The new file is there at once, with its first line.
    if (!QFileInfo::exists(file))
        DB.ExportToFile(DB.FileName());
    ShowBlockFile(*this);
    return true;
}

void TfrmCalcSF::New2Click()
{
    Guarded(*this, [this] { NewBlocksFile(); });
}

void TfrmCalcSF::LoadfromFile1Click()
{
    Guarded(*this, [this] {
        CommitGridEdit(BBGrid);
        DB.Close();
        BBlockSource->Reload();
        ShowBlockFile(*this);
        const QString file = ExecuteFileDialog(BlocksDialog(TFileDialogRequest::Open, DB.FileName()), this);
        if (file.isEmpty())
            return;
        DB.SetFileName(FileNameOf(file));
        OpenBlockTable(DB, BBlockSource);
        ShowBlockFile(*this);
        BuildBlocksFromGrid();
    });
}

void TfrmCalcSF::SaveBuildingBlocksas1Click()
{
    Guarded(*this, [this] {
        // What is saved is what the grid shows: a closed table is opened on
        // its file first.
        if (!DB.Active()) {
            OpenBlockTable(DB, BBlockSource);
            ShowBlockFile(*this);
        }
        BuildBlocksFromGrid();
        const QString file = ExecuteFileDialog(BlocksDialog(TFileDialogRequest::Save, DB.FileName()), this);
        if (file.isEmpty())
            return;
        // The copy comes first: a table file or folder that cannot be written
        // must not keep the rows from their copy.
        DB.ExportToFile(FileNameOf(file));
        try {
            DB.Flush();
        } catch (const std::exception& e) {
            MessageDlg("The building blocks were saved to \"" + QDir::toNativeSeparators(file) +
                           "\", but the table's own file could not be written; the changes stay in the table.\n" +
                           QString::fromStdString(rtl::ErrorText(e)),
                       "Error", QMessageBox::Warning, QMessageBox::Ok, this);
        }
        ShowBlockFile(*this);
    });
}

void TfrmCalcSF::BBGridExit()
{
    DBNavigator1->CancelPendingInsert();
    Memo1->clear();
    try {
        BuildBlocksFromGrid();
        Memo1->appendPlainText(QString::fromStdString(Blocks->BlockListText()));
        Memo1->appendPlainText(QString::fromStdString(Blocks->CombinedFormula()->FormulaText()));
        Memo1->appendPlainText(QString::fromStdString(Blocks->SequenceText()));
        Memo1->appendPlainText(QString::fromStdString(rtl::FloatToStrGeneral(Blocks->Mass())));
        Memo1->appendPlainText(QString::fromStdString(rtl::IntToStr(Blocks->RecalcCharge())));
    } catch (const std::exception& e) {
        TApplication::ShowException(e);
    }
}

void TfrmCalcSF::InsertChemSketchList1Click()
{
    TFileDialogRequest request;
    request.Title = "Insert ChemSketchList";
    request.Filter = "ChemSketch lists (*.txt);;All files (*)";
    try {
        TRegistry reg;
        if (reg.OpenKey(kImportKey, false))
            request.Start = reg.ReadString(kImportValue);
    } catch (const ERegistryException&) {
        // Without a remembered list the dialog starts in the current folder.
    }
    const QString file = ExecuteFileDialog(request, this);
    if (file.isEmpty())
        return;
    try {
        TRegistry reg;
        reg.OpenKey(kImportKey, true);
        reg.WriteString(kImportValue, file);
        reg.CloseKey();
    } catch (const ERegistryException& e) {
        MessageDlg(QString::fromUtf8(e.what()), "Error", QMessageBox::Warning, QMessageBox::Ok, this);
    }
    QFile in(file);
    if (!QFileInfo(file).isFile()) {
        MessageDlg("ChemSketch File not Found!", "Error", QMessageBox::NoIcon, QMessageBox::Ok, this);
        return;
    }
    if (!in.open(QIODevice::ReadOnly)) {
        MessageDlg("The file \"" + file + "\" cannot be read: " + in.errorString(), "Error", QMessageBox::Warning,
                   QMessageBox::Ok, this);
        return;
    }
    // A list of blocks is small; a file the size of a disc image would only
    // fill the memory before it fills the grid.
    constexpr qint64 kMaxListBytes = 16 << 20;
    const QByteArray bytes = in.read(kMaxListBytes + 1);
    if (bytes.size() > kMaxListBytes) {
        MessageDlg("The file \"" + file + "\" is larger than 16 MB, too large for a list of building blocks.", "Error",
                   QMessageBox::Warning, QMessageBox::Ok, this);
        return;
    }
    std::vector<int> undecodable;
    const std::string text = TextOfFile(bytes, undecodable);
    if (!DB.Active())
        return;
    std::vector<int> refused, control;
    const std::vector<TBBlockImportLine> lines = ParseBBlockImportList(text, refused, control);
    CommitGridEdit(BBGrid);
    for (const TBBlockImportLine& line : lines) {
        const int row = BBlockSource->InsertRow(BBlockSource->rowCount());
        BBlockSource->SetField(row, bcName, QString::fromStdString(line.Name));
        BBlockSource->SetField(row, bcAbbrev, QString::fromStdString(line.Abbreviation));
        BBlockSource->SetField(row, bcFormula, QString::fromStdString(line.Formula));
        BBlockSource->SetField(row, bcMin, "0");
        BBlockSource->SetField(row, bcMax, "10");
    }
    BBlockSource->Reload();
    QStringList notInserted;
    if (!refused.empty())
        notInserted << RefusedImportLinesText(refused, QFileInfo(file).fileName());
    if (!undecodable.empty())
        notInserted << UndecodableImportLinesText(undecodable, QFileInfo(file).fileName());
    if (!control.empty())
        notInserted << ControlCharacterImportLinesText(control, QFileInfo(file).fileName());
    if (!notInserted.isEmpty())
        MessageDlg(notInserted.join("\n"), "Error", QMessageBox::Warning, QMessageBox::Ok, this);
}

bool TfrmCalcSF::SaveBlockTable()
{
    try {
        CommitGridEdit(BBGrid);
        DB.Flush();
        return true;
    } catch (const std::exception& e) {
        MessageDlg("The building blocks could not be saved.\n" + QString::fromStdString(rtl::ErrorText(e)), "Error",
                   QMessageBox::Warning, QMessageBox::Ok, this);
        return false;
    }
}
