// The preview of a prepared report: Qt's print preview (print, page setup,
// zoom) opened at the whole page, with a button that exports the PDF.

#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/report.h"

#include <QAction>
#include <QFileInfo>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QStandardPaths>
#include <QStyle>
#include <QToolBar>

namespace {

// A function-local static, created on first use and shared by every report.
TReport::TPreviewHook& PreviewHook()
{
    static TReport::TPreviewHook hook;
    return hook;
}

// The folder the last PDF went to, offered again for the next one.
QString& LastPdfFolder()
{
    // Empty until the first export; then kept for the rest of the process.
    static QString folder;
    return folder;
}

void ExportFromPreview(TReport& report, QWidget* parent)
{
    // Without export data there is no file name or document data, so nothing happens.
    if (!report.PdfExport)
        return;
    const TPdfExport& info = *report.PdfExport;
    QString folder = LastPdfFolder();
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    TFileDialogRequest request;
    request.Kind = TFileDialogRequest::Save;
    request.Title = QStringLiteral("Export to PDF");
    request.Filter = QStringLiteral("PDF files (*.pdf)");
    request.DefaultSuffix = QStringLiteral("pdf");
    // The suggested name is made safe and placed in the last used folder, or in the Documents
    // folder the first time.
    request.Start = SafePdfPath(folder, info.FileName);
    const QString fileName = ExecuteFileDialog(request, parent);
    if (fileName.isEmpty())
        return;
    // The folder is remembered as soon as a file is chosen, even if writing then fails.
    LastPdfFolder() = QFileInfo(fileName).absolutePath();
    if (!report.ExportPdf(fileName, info))
        MessageDlg(report.LastError(), QStringLiteral("Export to PDF"), QMessageBox::Warning, QMessageBox::Ok, parent);
}

} // namespace

void TReport::SetPreviewHook(TPreviewHook hook) { PreviewHook() = std::move(hook); }

void TReport::ShowPreparedReport(QWidget* parent)
{
    // A set hook replaces the whole dialog, so tests never block in exec.
    if (PreviewHook()) {
        PreviewHook()(*this);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    // Full page puts the origin at the paper's corner, as Print expects when it draws on the whole
    // sheet.
    printer.setFullPage(true);
    if (!FPrepared.empty())
        printer.setPageSize(QPageSize(FPrepared.front().Size, QPageSize::Millimeter));
    printer.setDocName(PdfExport && !PdfExport->Title.isEmpty() ? PdfExport->Title : QStringLiteral("Report"));
    printer.setCreator(PdfExport ? PdfExport->Creator : QStringLiteral("QVX"));

    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("ReportPreview"));
    dialog.setWindowTitle(QStringLiteral("Preview"));
    // The preview calls Print whenever it needs the pages, including when the user prints from it.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [this](QPrinter* target) { Print(*target); });

    // The preview opens showing the whole page: the dialog's own "Fit page"
    // command, so that its zoom buttons show the state.
    for (QAction* action : dialog.findChildren<QAction*>())
        if (action->text() == QPrintPreviewDialog::tr("Fit page")) {
            // The action is matched against the dialog's own translated text. When nothing
            // matches, fitInView below still fits the page.
            action->trigger();
            break;
        }
    if (auto* preview = dialog.findChild<QPrintPreviewWidget*>())
        preview->fitInView();

    if (PdfExport) {
        if (auto* toolbar = dialog.findChild<QToolBar*>()) {
            toolbar->addSeparator();
            QAction* pdf = toolbar->addAction(dialog.style()->standardIcon(QStyle::SP_DialogSaveButton),
                                              QStringLiteral("Export to PDF..."));
            pdf->setObjectName(QStringLiteral("actExportPdf"));
            pdf->setToolTip(QStringLiteral("Export to PDF"));
            // The dialog is captured by reference; it lives until exec returns, which covers every
            // click of the button.
            QObject::connect(pdf, &QAction::triggered, &dialog, [this, &dialog] { ExportFromPreview(*this, &dialog); });
        }
    }
    dialog.resize(900, 700);
    dialog.exec();
}
