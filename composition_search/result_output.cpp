// The results window's output commands: the printout, the picture on the
// clipboard or in a file, the CSV file; and its filter and options dialogs.

#include "composition_search/calc_sf.h"
#include "composition_search/elemental_results.h"
#include "composition_search/filter_dialog.h"
#include "composition_search/result_sheet.h"
#include "composition_search/results_options.h"
#include "engine/element.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/picture_export.h"
#include "platform/printer.h"
#include "platform/tool_window.h"
#include "platform/wait_cursor.h"
#include "platform/window_set.h"

#include <QAction>
#include <QFileInfo>
#include <QListWidget>
#include <QPrinter>
#include <QStandardPaths>

namespace {

// The folder the save dialog opened last, offered again next time.
QString& LastSaveFolder()
{
    // One folder for the whole program run, shared by every save dialog here; it stays empty until
    // the first file is chosen.
    static QString folder;
    return folder;
}

QString SaveFileName(const QString& title, const QString& filter, const QString& suffix, QWidget* parent,
                     const QString& objectName = QString())
{
    TFileDialogRequest request;
    request.ObjectName = objectName;
    request.Kind = TFileDialogRequest::Save;
    request.Title = title;
    request.Filter = filter;
    request.DefaultSuffix = suffix;
    request.HideFilterDetails = true;
    // The documents folder is offered until a save dialog has returned a name.
    request.Start = LastSaveFolder().isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                               : LastSaveFolder();
    const QString fileName = ExecuteFileDialog(request, parent);
    // A cancelled dialog returns an empty name, which leaves the remembered folder as it was.
    if (!fileName.isEmpty())
        LastSaveFolder() = QFileInfo(fileName).absolutePath();
    return fileName;
}

void SaveOrSay(const QString& fileName, const QByteArray& bytes, QWidget* parent)
{
    QString error;
    // The error text comes back through the pointer and is shown only on failure; the caller gets
    // no result.
    if (!SaveFileWhole(fileName, bytes, &error))
        MessageDlg(error, QStringLiteral("Error"), QMessageBox::Critical, QMessageBox::Ok, parent);
}

} // namespace

void TfrmElementalResults::ConnectOutputCommands()
{
    connect(mnPrints, &QAction::triggered, this, [this] { mnPrintsClick(); });
    connect(mnuPrintResults, &QAction::triggered, this, [this] { mnuPrintResultsClick(); });
    connect(mnuConfigPrinter, &QAction::triggered, this, [this] { mnuConfigPrinterClick(); });
    connect(mnCopyClipboard, &QAction::triggered, this, [this] { mnCopyClipboardClick(); });
    connect(mnSaveEMF, &QAction::triggered, this, [this] { mnSaveEMFClick(); });
    connect(ExporttoCsv, &QAction::triggered, this, [this] { ExporttoCsvClick(); });
    connect(Filter1, &QAction::triggered, this, [this] { Filter1Click(); });
    connect(mnuOptions, &QAction::triggered, this, [this] { mnuOptionsClick(); });
    // All eight commands are enabled once their handlers are connected.
    for (QAction* a :
         {mnPrints, mnuPrintResults, mnuConfigPrinter, mnCopyClipboard, mnSaveEMF, ExporttoCsv, Filter1, mnuOptions})
        a->setEnabled(true);
}

bool TfrmElementalResults::PrintResults(QPrinter& printer)
{
    QString error;
    bool ok = false;
    {
        // The wait cursor ends with this block, before any message box appears.
        TWaitCursor wait;
        ok = PrintResultSheet(printer, ResultSheetOf(*this), &error);
    }
    if (!ok)
        MessageDlg(error, QStringLiteral("Print"), QMessageBox::Warning, QMessageBox::Ok, this);
    return ok;
}

void TfrmElementalResults::mnuPrintResultsClick()
{
    // The same printer object is passed to the dialog and to the printing, so the settings chosen
    // there apply; a cancelled dialog prints nothing.
    if (ExecutePrintDialog(TPrintDialogKind::Print, CurrentPrinter(), this, QStringLiteral("PrintDialog1")))
        PrintResults(CurrentPrinter());
}

void TfrmElementalResults::mnPrintsClick()
{
    // Printing happens only when a print file was chosen.
    if (ChoosePrintFile(CurrentPrinter(), this))
        PrintResults(CurrentPrinter());
}

void TfrmElementalResults::mnuConfigPrinterClick()
{
    ExecutePrintDialog(TPrintDialogKind::PageSetup, CurrentPrinter(), this, QStringLiteral("PrinterSetupDialog1"));
}

void TfrmElementalResults::mnCopyClipboardClick()
{
    // The sheet is built once and gives both the SVG and the image for the clipboard.
    const TResultSheet sheet = ResultSheetOf(*this);
    if (!CopyPictureToClipboard(ResultPictureSvg(sheet), ResultPictureImage(sheet)))
        ShowMessage(QStringLiteral("Could not Save to Clipboard"));
}

void TfrmElementalResults::mnSaveEMFClick()
{
    const QString fileName =
        SaveFileName(QStringLiteral("Save EMF"), QStringLiteral("SVG picture (*.svg)"), QStringLiteral("svg"), this,
                     QStringLiteral("SaveDialog1"));
    // A cancelled dialog writes nothing.
    if (!fileName.isEmpty())
        SaveOrSay(fileName, ResultPictureSvg(ResultSheetOf(*this)), this);
}

void TfrmElementalResults::ExporttoCsvClick()
{
    const QString fileName = SaveFileName(QStringLiteral("Export to csv"),
                                          QStringLiteral("Comma separated values (*.csv)"), QStringLiteral("csv"),
                                          this);
    // The CSV is built only after a name is chosen, so a cancel costs no work.
    if (fileName.isEmpty())
        return;
    QByteArray bytes;
    {
        TWaitCursor wait;
        bytes = ResultCsv(ResultSheetOf(*this));
    }
    SaveOrSay(fileName, bytes, this);
}

void TfrmElementalResults::Filter1Click()
{
    if (!frmFilter)
        return;
    // Line i of the isotope list is isotope row i + 1; two checked isotopes
    // of one element give its symbol twice.
    QStringList symbols;
    // Without the search form the choice list stays empty.
    if (frmCalcSF)
        for (int i = 0; i < frmCalcSF->clbElements->count(); ++i)
            if (frmCalcSF->clbElements->item(i)->checkState() == Qt::Checked) {
                MS::TElement e;
                // An index with no isotope adds no symbol.
                if (e.SetByIsotopeIndex(i + 1))
                    symbols << QString::fromStdString(e.GetSymbol());
            }
    frmFilter->SetElementChoices(symbols);
    // A running search lists its hits through the filters when it ends.
    if (ExecOwnedBy(frmFilter, this) == QDialog::Accepted && !Busy)
        ShowAll();
}

void TfrmElementalResults::mnuOptionsClick()
{
    if (!frmElemResultsOptions || !frmCalcSF)
        return;
    // Nothing is redone when the options dialog reports no exchange.
    if (!frmElemResultsOptions->Exchange(*this, *frmCalcSF))
        return;
    // The kept hits under the new settings, without a new search; a running
    // search shows them so when it ends, and before the first search there
    // is nothing to show.
    if (Busy || !SearchElements)
        return;
    ColumnsBuilt = false;
    SetElements(SearchElements);
}
