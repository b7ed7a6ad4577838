/*
 * Keeps one printer for the whole process and runs the print and page setup dialogs on it. Both
 * dialogs pass through a replaceable hook. ChoosePrintFile asks for a PDF file name when printing
 * goes ahead without the print dialog.
 */
#include "platform/printer.h"

#include "platform/file_dialog.h"

#include <QApplication>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>

namespace {
// A function-local static exists from its first call, whatever order globals are initialised in.
TPrintDialogHook& Hook()
{
    static TPrintDialogHook hook;
    return hook;
}
} // namespace

QPrinter& CurrentPrinter()
{
    // Made on first use, after the application exists; it lives to the end
    // of the process, as the window globals do.
    static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
    return *printer;
}

void SetPrintDialogHook(TPrintDialogHook hook) { Hook() = std::move(hook); }

bool ExecutePrintDialog(TPrintDialogKind kind, QPrinter& printer, QWidget* parent, const QString& objectName)
{
    // An empty std::function tests false, so setting an empty hook brings back the real dialogs;
    // the hook never sees the parent or the object name.
    if (Hook())
        return Hook()(kind, printer);
    // With no parent and no active window, the owner is null and the dialog has no parent.
    QWidget* owner = parent ? parent : QApplication::activeWindow();
    if (kind == TPrintDialogKind::PageSetup) {
        QPageSetupDialog dialog(&printer, owner);
        dialog.setObjectName(objectName);
        return dialog.exec() == QDialog::Accepted;
    }
    QPrintDialog dialog(&printer, owner);
    dialog.setObjectName(objectName);
    // One document, printed whole: no page ranges or selections to offer.
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    return dialog.exec() == QDialog::Accepted;
}

bool ChoosePrintFile(QPrinter& printer, QWidget* parent)
{
    // Only PDF output needs a file; any other printer may print straight away.
    if (printer.outputFormat() != QPrinter::PdfFormat)
        return true;
    TFileDialogRequest request;
    request.Kind = TFileDialogRequest::Save;
    request.Title = QStringLiteral("Print to File (PDF)");
    request.Filter = QStringLiteral("PDF files (*.pdf)");
    request.DefaultSuffix = QStringLiteral("pdf");
    request.Start = printer.outputFileName().isEmpty()
                        ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                        : printer.outputFileName();
    const QString fileName = ExecuteFileDialog(request, parent);
    // An empty name means the user cancelled; the printer keeps its previous output file.
    if (fileName.isEmpty())
        return false;
    printer.setOutputFileName(fileName);
    return true;
}
