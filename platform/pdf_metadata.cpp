/*
 * Writes a PDF's document metadata in two forms: an XMP packet of fixed markup around the escaped
 * fields, and an incremental update appended after the PDF's last bytes. The update reads the last
 * trailer and startxref, then adds one information dictionary object, a cross-reference section
 * for that object alone and a new trailer whose /Prev leads back to the old table, so the original
 * bytes stay untouched.
 */
#include "platform/pdf_metadata.h"

#include <QRegularExpression>

namespace {

QByteArray XmlEscaped(const QString& text) { return text.toHtmlEscaped().toUtf8(); }

// A PDF text string in UTF-16BE with byte-order mark, written in hex so that
// no character of the user's text needs escaping.
QByteArray PdfTextString(const QString& text)
{
    // Each QChar is one UTF-16 code unit, written high byte first, so characters outside the basic
    // plane come out as their surrogate pair. Example: "é" gives <FEFF00E9>.
    QByteArray utf16("\xFE\xFF", 2);
    for (const QChar c : text) {
        utf16.append(static_cast<char>(c.unicode() >> 8));
        utf16.append(static_cast<char>(c.unicode() & 0xFF));
    }
    return '<' + utf16.toHex().toUpper() + '>';
}

QByteArray PdfDate(const QDateTime& time)
{
    // The time is converted to UTC and ends in Z, so no offset from local time is written.
    return '(' + time.toUTC().toString(QStringLiteral("'D:'yyyyMMddhhmmss'Z'")).toLatin1() + ')';
}

} // namespace

QByteArray PdfXmpMetadata(const TPdfDocumentInfo& info)
{
    const QByteArray date = info.Created.toUTC().toString(Qt::ISODate).toLatin1();
    QByteArray xmp;
    xmp += "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
           "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
           "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
           "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
           "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmlns:pdf='http://ns.adobe.com/pdf/1.3/'>\n";
    xmp += "<dc:format>application/pdf</dc:format>\n";
    xmp += "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>" + XmlEscaped(info.Title) +
           "</rdf:li></rdf:Alt></dc:title>\n";
    xmp += "<dc:creator><rdf:Seq><rdf:li>" + XmlEscaped(info.Author) + "</rdf:li></rdf:Seq></dc:creator>\n";
    xmp += "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>" + XmlEscaped(info.Subject) +
           "</rdf:li></rdf:Alt></dc:description>\n";
    xmp += "<xmp:CreatorTool>" + XmlEscaped(info.Creator) + "</xmp:CreatorTool>\n";
    xmp += "<xmp:CreateDate>" + date + "</xmp:CreateDate>\n";
    xmp += "<pdf:Producer>" + XmlEscaped(info.Producer) + "</pdf:Producer>\n";
    xmp += "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>";
    return xmp;
}

QByteArray AddPdfDocumentInfo(const QByteArray& pdf, const TPdfDocumentInfo& info)
{
    // The last trailer and cross-reference offset of a classic (not
    // stream-based) cross-reference table, as QPdfWriter writes it.
    const qsizetype trailerAt = pdf.lastIndexOf("trailer");
    // A stream-based cross-reference has no trailer keyword; without one, or with startxref before
    // it, the PDF is returned as it came.
    const qsizetype startxrefAt = pdf.lastIndexOf("startxref");
    if (trailerAt < 0 || startxrefAt < trailerAt)
        return pdf;
    const QString trailer = QString::fromLatin1(pdf.mid(trailerAt, startxrefAt - trailerAt));
    const QString tail = QString::fromLatin1(pdf.mid(startxrefAt));
    static const QRegularExpression sizeRe(QStringLiteral("/Size\\s+(\\d+)"));
    static const QRegularExpression rootRe(QStringLiteral("/Root\\s+(\\d+\\s+\\d+\\s+R)"));
    static const QRegularExpression infoRe(QStringLiteral("/Info\\s+(\\d+)\\s+(\\d+)\\s+R"));
    static const QRegularExpression xrefRe(QStringLiteral("startxref\\s+(\\d+)"));
    const auto size = sizeRe.match(trailer), root = rootRe.match(trailer), xref = xrefRe.match(tail);
    if (!size.hasMatch() || !root.hasMatch() || !xref.hasMatch())
        return pdf;
    const auto oldInfo = infoRe.match(trailer);
    // The old dictionary is replaced under its own number; a file without
    // one gets a new object.
    bool ok = false;
    // Worked example: /Size 12 and no /Info give object 12, generation 0 and a new /Size of 13;
    // /Size 12 with /Info 9 0 R gives object 9, generation 0, and /Size stays 12.
    const int objectCount = size.captured(1).toInt(&ok);
    if (!ok || objectCount <= 0)
        return pdf;
    const int number = oldInfo.hasMatch() ? oldInfo.captured(1).toInt() : objectCount;
    const int generation = oldInfo.hasMatch() ? oldInfo.captured(2).toInt() : 0;
    const int newSize = oldInfo.hasMatch() ? objectCount : objectCount + 1;

    QByteArray out = pdf;
    if (!out.endsWith('\n'))
        out += '\n';
    // The cross-reference entry must state this byte offset of the new object exactly.
    const qsizetype objectAt = out.size();
    out += QByteArray::number(number) + ' ' + QByteArray::number(generation) + " obj\n<<\n";
    out += "/Title " + PdfTextString(info.Title) + '\n';
    out += "/Author " + PdfTextString(info.Author) + '\n';
    out += "/Subject " + PdfTextString(info.Subject) + '\n';
    out += "/Creator " + PdfTextString(info.Creator) + '\n';
    out += "/Producer " + PdfTextString(info.Producer) + '\n';
    out += "/CreationDate " + PdfDate(info.Created) + '\n';
    out += ">>\nendobj\n";
    const qsizetype xrefAt = out.size();
    // Each entry is exactly 20 bytes: a ten-digit offset, a five-digit generation, the type and a
    // two-character line end. The free entry for object 0 comes first, then a subsection for the
    // one dictionary.
    out += "xref\n0 1\n0000000000 65535 f \n";
    out += QByteArray::number(number) + " 1\n";
    out += QByteArray::number(objectAt).rightJustified(10, '0') + ' ' +
           QByteArray::number(generation).rightJustified(5, '0') + " n \n";
    // /Prev points readers at the earlier cross-reference table, so every other object is still
    // found there, and startxref names the section just written.
    out += "trailer\n<<\n/Size " + QByteArray::number(newSize) + "\n/Root " + root.captured(1).toLatin1() +
           "\n/Info " + QByteArray::number(number) + ' ' + QByteArray::number(generation) + " R\n/Prev " +
           xref.captured(1).toLatin1() + "\n>>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    return out;
}
