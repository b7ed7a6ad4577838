/*
 * Holds the shared report with its PDF export data, and turns a failed template load into a
 * message box.
 */
#include "platform/report_host.h"

#include "platform/message_box.h"
#include "rtl/program_folder.h"

TfrmReport::TfrmReport(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("frmReport");
    setWindowTitle("frmReport");
    QVXReport.Author = QStringLiteral("QVX");
    // Pointing the report at this window's export data makes the preview show its PDF button.
    QVXReport.PdfExport = &QVX_PDFExport;
}

QString TfrmReport::TemplatePath(const QString& templateName)
{
    return QString::fromStdString(rtl::ProgramFolder()) + templateName;
}

bool TfrmReport::LoadTemplate(const QString& path)
{
    if (QVXReport.LoadFromFile(path))
        return true;
    // The loader's result does not say why it failed, so the file is checked again to choose
    // between the two messages.
    if (!rtl::FileExists(path.toStdString()))
        MessageDlg("Reportfile: " + path + " not found!", "File not found!", QMessageBox::NoIcon, QMessageBox::Ok);
    else
        MessageDlg("Reportfile: " + path + " cannot be used:\n" + QVXReport.LastError(), "Reportfile damaged!",
                   QMessageBox::Warning, QMessageBox::Ok);
    return false;
}

void TfrmReport::ShowReport(QWidget* owner)
{
    QVXReport.PrepareReport();
    QVXReport.ShowPreparedReport(owner);
}
