#pragma once
// The report host: a window that is never shown and only carries the report
// and its PDF export data, shared by the reporting tools (the accurate-mass
// report and the label checker). A tool loads its template, fills it by
// object name, sets the PDF data, installs its before-print callback and
// shows the report:
//
//   if (!frmReport->LoadTemplate(TfrmReport::TemplatePath("QVX_LableChecker.fr3")))
//       return;                                   // the message was shown
//   frmReport->QVXReport.SetMemoText("Formula", text);
//   frmReport->QVX_PDFExport.Title = "Report on " + text;
//   frmReport->QVXReport.OnBeforePrint = [this](TReportObject& o) { ... };
//   frmReport->ShowReport(this);

#include "platform/report.h"

#include <QWidget>

class TfrmReport : public QWidget {
    Q_OBJECT
public:
    explicit TfrmReport(QWidget* parent = nullptr);

    TReport QVXReport;
    TPdfExport QVX_PDFExport;

    // Path of a template beside the program.
    static QString TemplatePath(const QString& templateName);
    // Loads a template into QVXReport. A template that is missing shows
    // "Reportfile: <path> not found!", one that cannot be used says why;
    // both give false.
    bool LoadTemplate(const QString& path);
    // Prepares the report (replacing pages prepared before) and shows it in
    // the preview, modal over `owner`.
    void ShowReport(QWidget* owner);
};
