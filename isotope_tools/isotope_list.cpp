/*
 * Provides a dialog for editing the measured isotope list. A TMeasuredTable serves as the grid's
 * model and is also the table TfrmIsoFitter reads once EditMeasuredList returns accepted. Rows
 * arrive from XML files, from clipboard text through two parsers, or by typing; file and clipboard
 * loads replace the whole list. A freshly inserted row is tracked in insertedRow_ and
 * insertedTouched_. If no value reaches it, it is dropped when the current row moves away, on
 * Cancel, or when the dialog closes. UpdateNavigator reruns after each move, insert, removal or
 * reset so the navigator buttons match the table.
 */
#include "isotope_tools/isotope_list.h"

#include "isotope_tools/isotope_list_io.h"
#include "isotope_tools/measured_table.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/tool_window.h"
#include "platform/wait_cursor.h"
#include "platform/window_set.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMetaProperty>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <set>

namespace {

// Says so when a typed cell is refused, instead of dropping it silently.
class TNumberDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Hands the editor's text to the model unconverted, so the model decides what counts as a
    // number. A refusal is reported with the table's own wording, over the editor's window.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        const QByteArray prop = editor->metaObject()->userProperty().name();
        const QString text = editor->property(prop.constData()).toString();
        if (!model->setData(index, text, Qt::EditRole))
            MessageDlg(TMeasuredTable::CellRefusal(text), "Error", QMessageBox::Warning, QMessageBox::Ok,
                       editor->window());
    }
};

// The clipboard text as Qt holds it: a list too long to take is refused
// before any copy of it is made.
QString ClipboardText()
{
    // Returns empty text when the clipboard holds no text, and the chosen parser then reports
    // that.
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (!mime || !mime->hasText())
        return {};
    return mime->text();
}

} // namespace

TfrmIsotopeList::TfrmIsotopeList(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("frmIsotopeList");
    setWindowTitle("Measured Isotope Pattern");
    // Removes the help button from the title bar.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // The table is a child of the dialog and is the grid's only model, so every edit in the grid
    // lands in it directly.
    FDMemTable1 = new TMeasuredTable(this);
    FDMemTable1->setObjectName("FDMemTable1");

    JvDBNavigator1 = new TDataNavigator(this);
    JvDBNavigator1->setObjectName("JvDBNavigator1");
    JvDBGrid1 = new QTableView(this);
    JvDBGrid1->setObjectName("JvDBGrid1");
    JvDBGrid1->setModel(FDMemTable1);
    JvDBGrid1->setItemDelegate(new TNumberDelegate(JvDBGrid1));
    // Row-wise extended selection is what the delete handler reads to remove several rows at once.
    JvDBGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    JvDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    JvDBGrid1->setTabKeyNavigation(true);
    JvDBGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed);
    JvDBGrid1->setToolTip(
        "Before entering values you have to save/create a database csv file by using \"Save to File\"!");
    // Fixed row heights keep a list of a million rows as quick as a short one.
    const int rowHeight = std::max(17, JvDBGrid1->fontMetrics().height() + 4);
    for (QHeaderView* h : {JvDBGrid1->verticalHeader(), JvDBGrid1->horizontalHeader()})
        h->setSectionResizeMode(QHeaderView::Interactive);
    // The vertical header is set back to fixed after the loop, so only the column widths stay
    // adjustable by dragging.
    JvDBGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    JvDBGrid1->verticalHeader()->setDefaultSectionSize(rowHeight);
    JvDBGrid1->horizontalHeader()->setDefaultSectionSize(100);
    JvDBGrid1->setColumnWidth(0, 100);
    JvDBGrid1->setColumnWidth(1, 100);

    btnLoad = new QPushButton("Load from File", this);
    btnLoad->setToolTip("Load csv file with isotope pattern.");
    btnSave = new QPushButton("Save to File", this);
    btnSave->setToolTip("Save a file first to be able to enter data!");
    btnFromDA = new QPushButton("ClipBoard from\nDataAnalysis or\nExalibur", this);
    btnFromDA->setToolTip("Insert accurate masses from Excalibur clipboard.");
    btnExcalibur = new QPushButton("ClipBoard from\nExcalibur", this);
    btnExcalibur->setToolTip("Insert accurate masses from Excalibur clipboard.");
    // Hidden, but its click handler stays connected.
    btnExcalibur->hide();
    btnClose = new QPushButton("Close", this);
    btnClose->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    btnClose->setDefault(true);
    btnLoad->setObjectName("btnLoad");
    btnSave->setObjectName("btnSave");
    btnFromDA->setObjectName("btnFromDA");
    btnExcalibur->setObjectName("btnExcalibur");
    btnClose->setObjectName("btnClose");

    auto* grid = new QGridLayout(this);
    grid->addWidget(JvDBNavigator1, 0, 0);
    grid->addWidget(JvDBGrid1, 1, 0);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {btnLoad, btnSave, btnFromDA, btnExcalibur})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    grid->addLayout(buttons, 0, 1, 2, 1);
    grid->setColumnStretch(0, 1);
    // The designed client size, or more where this system's fonts need it;
    // the grid is wide enough for both columns and the row numbers.
    JvDBGrid1->setMinimumWidth(200 + JvDBGrid1->fontMetrics().horizontalAdvance("0000000") +
                               JvDBGrid1->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8);
    resize(sizeHint().expandedTo(QSize(341, 295)));

    connect(btnLoad, &QPushButton::clicked, this, &TfrmIsotopeList::btnLoadClick);
    connect(btnSave, &QPushButton::clicked, this, &TfrmIsotopeList::btnSaveClick);
    connect(btnFromDA, &QPushButton::clicked, this, &TfrmIsotopeList::btnFromDAClick);
    connect(btnExcalibur, &QPushButton::clicked, this, &TfrmIsotopeList::btnExcaliburClick);
    // accept() makes ShowModal return Accepted, which is the only result EditMeasuredList treats
    // as a change to load.
    connect(btnClose, &QPushButton::clicked, this, [this] {
        btnCloseClick();
        accept();
    });
    // BeforeAction can cancel a button before Action carries it out; the delete button goes
    // through the question there.
    JvDBNavigator1->BeforeAction = [this](TDataNavigator::TNavigateBtn b, bool& cancel) {
        JvDBNavigator1BeforeAction(b, cancel);
    };
    JvDBNavigator1->Action = [this](TDataNavigator::TNavigateBtn b) { NavigatorAction(b); };
    // The grid's own keys: Insert adds a row, Ctrl+Delete deletes (after the
    // question), as in the data grids chemists know from the vendor programs.
    const auto key = [this](QKeySequence k, TDataNavigator::TNavigateBtn b) {
        auto* s = new QShortcut(k, JvDBGrid1, nullptr, nullptr, Qt::WidgetShortcut);
        connect(s, &QShortcut::activated, this, [this, b] { JvDBNavigator1->BtnClick(b); });
    };
    key(QKeySequence(Qt::Key_Insert), TDataNavigator::nbInsert);
    key(QKeySequence(Qt::CTRL | Qt::Key_Delete), TDataNavigator::nbDelete);

    connect(JvDBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                // Leaving the inserted row schedules its removal through the event loop, so the
                // row is not deleted while the view is still handling the move.
                if (insertedRow_ >= 0 && previous.isValid() && previous.row() == insertedRow_ &&
                    current.row() != insertedRow_)
                    QMetaObject::invokeMethod(this, [this] { DropUntouchedInsert(); }, Qt::QueuedConnection);
                UpdateNavigator();
            });
    connect(FDMemTable1, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from) {
        // Only the row of the first changed cell is compared. Any accepted value in the inserted
        // row keeps the row.
        if (from.row() == insertedRow_)
            insertedTouched_ = true;
    });
    // After a reset the rows are new, so the index of a pending insert no longer means anything.
    for (auto signal : {&QAbstractItemModel::modelReset})
        connect(FDMemTable1, signal, this, [this] {
            insertedRow_ = -1;
            UpdateNavigator();
        });
    // A removal can shift rows, so the pending insert is forgotten. This also happens when
    // DropUntouchedInsert itself deletes the row.
    connect(FDMemTable1, &QAbstractItemModel::rowsRemoved, this, [this] {
        insertedRow_ = -1;
        UpdateNavigator();
    });
    connect(FDMemTable1, &QAbstractItemModel::rowsInserted, this, [this] { UpdateNavigator(); });
    UpdateNavigator();
}

TfrmIsotopeList::~TfrmIsotopeList() = default;

int TfrmIsotopeList::ShowModal(QWidget* owner)
{
    // Without an owner, the dialog is centred on the active window instead, if there is one.
    if (!owner)
        owner = QApplication::activeWindow();
    if (owner && owner != this)
        move(owner->frameGeometry().center() - QPoint(width() / 2, height() / 2));
    return ExecOwnedBy(this, owner);
}

bool EditMeasuredList(TMeasuredListEdit mode, QWidget* owner)
{
    // Without the dialog, there is nothing to edit and no change to load.
    if (!frmIsotopeList)
        return false;
    // Closing before showing makes New start from an empty list, since FormShow opens the table
    // again.
    if (mode == TMeasuredListEdit::New)
        frmIsotopeList->FDMemTable1->Close();
    return frmIsotopeList->ShowModal(owner) == QDialog::Accepted;
}

void TfrmIsotopeList::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous shows, such as a restore from minimised, do not reopen the table.
    if (!event->spontaneous())
        FormShow();
}

void TfrmIsotopeList::FormShow()
{
    FDMemTable1->Open();
    UpdateNavigator();
}

// Every way of closing the dialog, whether accept, reject or the close button, passes through
// here.
void TfrmIsotopeList::done(int result)
{
    // An editor still open keeps what was typed; an inserted row that got
    // no value is no measured peak.
    if (QWidget* editor = OpenEditor()) {
        // Committing goes through TNumberDelegate, so refused text still gets its message before
        // the dialog closes.
        emit JvDBGrid1->itemDelegate()->commitData(editor);
        emit JvDBGrid1->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    DropUntouchedInsert();
    QDialog::done(result);
}

namespace {

// The dialogs of "Load from File" and "Save to File"; an empty name when
// they were cancelled. Saving replaces a file without asking, as the
// vendor programs' list dialogs do.
QString AskListFile(QWidget* parent, bool save)
{
    // Filters for XML with the xml suffix added by default; overwriting an existing file needs no
    // confirmation.
    TFileDialogRequest request;
    request.Kind = save ? TFileDialogRequest::Save : TFileDialogRequest::Open;
    request.Title = save ? "Save Isotope Pattern" : "Load Isotope Pattern";
    request.Filter = "XML-File (*.xml);;All Files (*.*)";
    request.DefaultSuffix = "xml";
    request.ConfirmOverwrite = false;
    request.ObjectName = save ? "SaveDialog1" : "OpenDialog1";
    return ExecuteFileDialog(request, parent);
}

} // namespace

void TfrmIsotopeList::btnSaveClick()
{
    const QString name = AskListFile(this, true);
    if (!name.isEmpty())
        SaveToFile(name);
}

bool TfrmIsotopeList::SaveToFile(const QString& fileName)
{
    QString error;
    bool ok = false;
    {
        // The wait cursor lives only in this block, so it is gone before any error box appears.
        const TWaitCursor wait;
        ok = WriteIsotopeListXml(fileName, FDMemTable1->Rows(), error);
    }
    if (!ok)
        MessageDlg(error, "Error", QMessageBox::Critical, QMessageBox::Ok, this);
    return ok;
}

void TfrmIsotopeList::btnLoadClick()
{
    const QString name = AskListFile(this, false);
    if (!name.isEmpty())
        LoadFromFile(name);
}

bool TfrmIsotopeList::LoadFromFile(const QString& fileName)
{
    std::vector<TMeasuredRow> rows;
    QString error;
    bool ok = false;
    {
        const TWaitCursor wait;
        // Rows are replaced only after the whole file has been read without error; a failed read
        // leaves the table as it was.
        ok = ReadIsotopeListXml(fileName, rows, error);
        if (ok)
            FDMemTable1->ReplaceRows(std::move(rows));
    }
    if (!ok)
        MessageDlg(error + "\nThe measured isotope list was not changed.", "Error", QMessageBox::Critical,
                   QMessageBox::Ok, this);
    return ok;
}

// Gives the clipboard imports one shared path: parse under the wait cursor, replace all rows on
// success, and show the parser's message otherwise.
bool TfrmIsotopeList::TakePeakList(const std::function<TPeakListImport()>& parse)
{
    TPeakListImport r;
    {
        const TWaitCursor wait;
        r = parse();
        if (r.Status == TPeakListImport::Ok)
            FDMemTable1->ReplaceRows(std::move(r.Rows));
    }
    if (r.Status != TPeakListImport::Ok)
        MessageDlg(r.Message, "Paste", QMessageBox::Warning, QMessageBox::Ok, this);
    return r.Status == TPeakListImport::Ok;
}

bool TfrmIsotopeList::ImportPeakList(std::string_view text)
{
    // The parse runs inside this call, so the text only has to live for its duration.
    return TakePeakList([text] { return ParseClipboardPeakList(text); });
}

void TfrmIsotopeList::btnFromDAClick()
{
    const QString text = ClipboardText();
    // Uses the parser for delimited clipboard lists.
    TakePeakList([&text] { return ParseClipboardPeakList(text); });
}

void TfrmIsotopeList::btnExcaliburClick()
{
    const QString text = ClipboardText();
    // Uses the parser for fixed-layout lists.
    TakePeakList([&text] { return ParseFixedPeakList(text); });
}

void TfrmIsotopeList::JvDBNavigator1BeforeAction(TDataNavigator::TNavigateBtn button, bool& cancel)
{
    if (button != TDataNavigator::nbDelete)
        return;
    // The navigator's own delete never runs: "No" keeps every row, "Yes"
    // deletes the selected rows, or the current one when none is selected.
    cancel = true;
    // With no rows there is nothing to ask about; the navigator's delete is still cancelled.
    if (FDMemTable1->RecordCount() == 0)
        return;
    if (MessageDlg("Do you really want to delete?", "Delete", QMessageBox::Question,
                   QMessageBox::Yes | QMessageBox::No, this) != QMessageBox::Yes)
        return;
    // selectedIndexes holds one index per cell, so with two columns each row appears twice. The
    // set keeps each row once, in ascending order.
    std::set<int> rows;
    for (const QModelIndex& i : JvDBGrid1->selectionModel()->selectedIndexes())
        rows.insert(i.row());
    if (rows.empty() && JvDBGrid1->currentIndex().isValid())
        rows.insert(JvDBGrid1->currentIndex().row());
    // The selection is cleared before deleting, so it does not point at rows that are gone.
    JvDBGrid1->clearSelection();
    FDMemTable1->DeleteRows(std::vector<int>(rows.begin(), rows.end()));
}

QWidget* TfrmIsotopeList::OpenEditor() const
{
    // Cell editors are the only children of the grid's viewport.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (w->parentWidget() == JvDBGrid1->viewport())
            return w;
    return nullptr;
}

void TfrmIsotopeList::DropUntouchedInsert()
{
    // Clears the marker before deleting, so the rowsRemoved handler and any re-entry see no
    // pending insert. The bounds check covers a list that has shrunk in the meantime.
    const int row = insertedRow_;
    insertedRow_ = -1;
    if (row >= 0 && !insertedTouched_ && row < FDMemTable1->RecordCount())
        FDMemTable1->DeleteRows({row});
}

void TfrmIsotopeList::NavigatorAction(TDataNavigator::TNavigateBtn button)
{
    const int count = FDMemTable1->RecordCount();
    const QModelIndex current = JvDBGrid1->currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    const int column = current.isValid() ? current.column() : 0;
    // Clamps to the table: with 5 rows, Next on the last row stays on row 4, and Prior with no
    // current row goes to row 0. An empty table never moves.
    const auto go = [&](int r) {
        if (count > 0)
            JvDBGrid1->setCurrentIndex(FDMemTable1->index(std::clamp(r, 0, count - 1), column));
    };
    QWidget* editor = OpenEditor();
    switch (button) {
    case TDataNavigator::nbFirst:
        go(0);
        break;
    case TDataNavigator::nbPrior:
        go(row - 1);
        break;
    case TDataNavigator::nbNext:
        go(row + 1);
        break;
    case TDataNavigator::nbLast:
        go(count - 1);
        break;
    case TDataNavigator::nbInsert: {
        DropUntouchedInsert();
        // The count is read again because the drop above may have removed a row. With 3 rows and
        // no current row, the new row is appended at index 3; otherwise it goes before the current
        // row.
        const int at = row < 0 ? FDMemTable1->RecordCount() : row;
        FDMemTable1->InsertRow(at, TMeasuredRow{});
        insertedRow_ = at;
        insertedTouched_ = false;
        const QModelIndex cell = FDMemTable1->index(at, 0);
        JvDBGrid1->setCurrentIndex(cell);
        JvDBGrid1->edit(cell);
        break;
    }
    case TDataNavigator::nbDelete:
        if (row >= 0)
            FDMemTable1->DeleteRows({row});
        break;
    case TDataNavigator::nbEdit:
        if (current.isValid())
            JvDBGrid1->edit(current);
        break;
    // Post commits any open editor and keeps the inserted row even when empty cells remain.
    case TDataNavigator::nbPost:
        if (editor) {
            emit JvDBGrid1->itemDelegate()->commitData(editor);
            emit JvDBGrid1->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
        if (insertedRow_ >= 0)
            insertedTouched_ = true; // posted: the row stays, with 0 where nothing was typed
        insertedRow_ = -1;
        break;
    case TDataNavigator::nbCancel:
        // Cancel discards the editor's text, then removes the inserted row if nothing reached it.
        if (editor)
            emit JvDBGrid1->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
        DropUntouchedInsert();
        break;
    case TDataNavigator::nbRefresh:
        JvDBGrid1->viewport()->update();
        break;
    }
    UpdateNavigator();
}

// With no current row (row -1), every movement button is on as long as rows exist. With 5 rows and
// row 4 current, Next and Last are off. Insert, Post, Cancel and Refresh depend only on the table
// being open.
void TfrmIsotopeList::UpdateNavigator()
{
    const bool active = FDMemTable1->Active();
    const int count = FDMemTable1->RecordCount();
    const QModelIndex current = JvDBGrid1->currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    using N = TDataNavigator;
    JvDBNavigator1->SetEnabled(N::nbFirst, active && count > 0 && row != 0);
    JvDBNavigator1->SetEnabled(N::nbPrior, active && count > 0 && row != 0);
    JvDBNavigator1->SetEnabled(N::nbNext, active && count > 0 && row != count - 1);
    JvDBNavigator1->SetEnabled(N::nbLast, active && count > 0 && row != count - 1);
    JvDBNavigator1->SetEnabled(N::nbInsert, active);
    JvDBNavigator1->SetEnabled(N::nbDelete, active && count > 0);
    JvDBNavigator1->SetEnabled(N::nbEdit, active && count > 0);
    JvDBNavigator1->SetEnabled(N::nbPost, active);
    JvDBNavigator1->SetEnabled(N::nbCancel, active);
    JvDBNavigator1->SetEnabled(N::nbRefresh, active);
}
