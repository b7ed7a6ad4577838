#pragma once
// Document data of the PDFs we write. QPdfWriter (Qt 6.4) sets only the
// title and creator of the document information; the author and subject
// travel in an XMP packet, and AddPdfDocumentInfo appends an incremental
// update with a complete information dictionary, so that every reader
// (pdfinfo, file managers, viewers) shows all four.

#include <QByteArray>
#include <QDateTime>
#include <QString>

struct TPdfDocumentInfo {
    QString Title;
    QString Author;
    QString Subject;
    QString Creator;
    QString Producer;
    QDateTime Created;
};

// An XMP packet with dc:title, dc:creator (the author), dc:description (the
// subject), xmp:CreatorTool, pdf:Producer and xmp:CreateDate.
QByteArray PdfXmpMetadata(const TPdfDocumentInfo& info);

// `pdf` with an incremental update that replaces its document information
// dictionary by one holding every field of `info`. A file whose trailer
// cannot be read (not written by QPdfWriter) is returned unchanged.
QByteArray AddPdfDocumentInfo(const QByteArray& pdf, const TPdfDocumentInfo& info);
