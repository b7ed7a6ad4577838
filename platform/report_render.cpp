// Drawing of report pages: one routine for the preview, the printer and PDF.

#include "platform/pdf_metadata.h"
#include "platform/report.h"

#include <QBuffer>
#include <QDir>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QSvgRenderer>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMmPerInch = 25.4;
// PDF user space is 1/72 inch; a finer grid keeps small text placed exactly.
constexpr int kPdfResolution = 1200;

} // namespace

void TReportObject::DrawPicture(const std::function<void(QPainter&, const QRectF&)>& draw)
{
    // Svg is cleared first, so a picture without area keeps no drawing and RenderPage falls back
    // to its image, if any.
    const QSize size = PixelSize();
    Svg.clear();
    if (size.isEmpty())
        return;
    // The buffer writes straight into Svg. The painter, declared last, is destroyed first and ends
    // the generator, which completes the SVG before the generator and buffer go.
    QBuffer buffer(&Svg);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    // 96 dpi, so that fonts given in points keep their size on the page.
    generator.setResolution(96);
    generator.setSize(size);
    // The view box equals the size, so the callback draws in pixel units from 0, 0.
    generator.setViewBox(QRectF(QPointF(0, 0), QSizeF(size)));
    QPainter painter(&generator);
    draw(painter, QRectF(QPointF(0, 0), QSizeF(size)));
}

void TReport::RenderPage(QPainter& painter, const TReportPage& page, const QRectF& target)
{
    const QPaintDevice* device = painter.device();
    const double dpiX = device->logicalDpiX(), dpiY = device->logicalDpiY();
    // Page size in the device's own pixels. Example: an A4 page on a 1200 dpi writer is 210 / 25.4
    // * 1200 = 9921 pixels wide.
    const double naturalW = page.Size.width() / kMmPerInch * dpiX;
    const double naturalH = page.Size.height() / kMmPerInch * dpiY;
    if (naturalW <= 0 || naturalH <= 0 || target.isEmpty())
        return;
    // The page is laid out in the device's own pixels at its natural size,
    // so that fonts given in points come out right, and then scaled as a
    // whole into the target.
    const double k = std::min(target.width() / naturalW, target.height() / naturalH);
    const auto map = [&](const QRectF& mm) {
        return QRectF(mm.x() / kMmPerInch * dpiX, mm.y() / kMmPerInch * dpiY, mm.width() / kMmPerInch * dpiX,
                      mm.height() / kMmPerInch * dpiY);
    };
    // The frame pen is 0.2 mm; like the line width, it is converted with the horizontal
    // resolution.
    const double framePen = 0.2 / kMmPerInch * dpiX;

    // save and restore leave the caller's painter as it was.
    painter.save();
    painter.translate(target.topLeft());
    // One factor for both axes keeps the proportions. Example: a target 4961 pixels wide for that
    // 9921-pixel page gives k = 0.5 when the height allows it.
    painter.scale(k, k);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (const TReportObject& o : page.Objects) {
        const QRectF r = map(o.Bounds);
        switch (o.Kind) {
        case TReportObject::TKind::Text: {
            QFont font(o.FontFamily);
            // Points are turned into pixels at the device's resolution, which is why the page is
            // laid out at natural size before scaling.
            font.setPointSizeF(o.FontSize);
            font.setBold(o.Bold);
            font.setItalic(o.Italic);
            painter.setFont(font);
            painter.setPen(o.Color);
            // Logs keep their columns: a tab stop every eight characters
            // (Qt takes the distance in screen pixels whatever the device).
            QTextOption option(o.Alignment);
            // Wrapping breaks at words and, for a word longer than the line, inside it.
            option.setWrapMode(o.WordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
            option.setTabStopDistance(QFontMetricsF(font).horizontalAdvance(QLatin1Char('x')) * 8);
            // Text goes in the padded area, while the frame below uses the full bounds.
            painter.drawText(map(o.TextArea()), o.Text, option);
            break;
        }
        case TReportObject::TKind::Picture:
            // A drawing made by the callback wins over the template's image.
            if (!o.Svg.isEmpty()) {
                QSvgRenderer svg(o.Svg);
                svg.render(&painter, r);
            } else if (!o.Image.isNull()) {
                painter.drawImage(r, o.Image);
            }
            break;
        case TReportObject::TKind::Line:
            painter.setPen(QPen(Qt::black, o.LineWidth / kMmPerInch * dpiX));
            // With unnormalised bounds, these corners are the two end points from the template.
            painter.drawLine(r.topLeft(), r.bottomRight());
            break;
        }
        // Lines never get a frame, even when the flag is set.
        if (o.Frame && o.Kind != TReportObject::TKind::Line) {
            painter.setPen(QPen(Qt::black, framePen));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(r);
        }
    }
    painter.restore();
}

void TReport::Print(QPagedPaintDevice& device) const
{
    QPainter painter(&device);
    bool first = true;
    for (const TReportPage& page : FPrepared) {
        // newPage comes before every page but the first, so no blank page follows the report.
        if (!first)
            device.newPage();
        first = false;
        // The whole sheet: the layout places its objects from the paper's
        // corner, as the template says.
        const QRectF paper = device.pageLayout().fullRectPixels(device.logicalDpiX());
        RenderPage(painter, page, QRectF(QPointF(0, 0), paper.size()));
    }
}

QByteArray TReport::RenderPdf(const TPdfExport& info) const
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    TPdfDocumentInfo doc{info.Title, info.Author, info.Subject, info.Creator,
                         QStringLiteral("Qt ") + QString::fromLatin1(qVersion()), QDateTime::currentDateTimeUtc()};
    {
        // The writer lives in its own block, so it has finished the PDF in the buffer before the
        // buffer is closed and the document info is added.
        QPdfWriter writer(&buffer);
        writer.setPdfVersion(QPagedPaintDevice::PdfVersion_1_6);
        // At 1200 dpi one device pixel is 72 / 1200 = 0.06 PDF units.
        writer.setResolution(kPdfResolution);
        writer.setTitle(info.Title);
        writer.setCreator(info.Creator);
        writer.setDocumentXmpMetadata(PdfXmpMetadata(doc));
        // Without prepared pages the writer uses 210 x 297 mm.
        const QSizeF first = FPrepared.empty() ? QSizeF(210, 297) : FPrepared.front().Size;
        writer.setPageLayout(QPageLayout(QPageSize(first, QPageSize::Millimeter), QPageLayout::Portrait, QMarginsF()));
        QPainter painter(&writer);
        bool firstPage = true;
        for (const TReportPage& page : FPrepared) {
            if (!firstPage) {
                // The size is set before newPage so that the new page takes it; pages of different
                // sizes each keep their own.
                writer.setPageSize(QPageSize(page.Size, QPageSize::Millimeter));
                writer.newPage();
            }
            firstPage = false;
            const QRectF paper = writer.pageLayout().fullRectPixels(writer.resolution());
            RenderPage(painter, page, QRectF(QPointF(0, 0), paper.size()));
        }
        // An empty result tells ExportPdf that the PDF could not be made.
        if (!painter.end())
            return QByteArray();
    }
    buffer.close();
    // The same document data that filled the XMP metadata is passed again with the finished PDF.
    return AddPdfDocumentInfo(data, doc);
}

bool TReport::ExportPdf(const QString& fileName, const TPdfExport& info)
{
    if (FPrepared.empty()) {
        FLastError = QStringLiteral("There is no prepared report to export.");
        return false;
    }
    const QByteArray pdf = RenderPdf(info);
    QSaveFile file(fileName);
    // QSaveFile writes to a temporary file, and only commit replaces the target, so a failed write
    // leaves any earlier file untouched.
    if (pdf.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit()) {
        // The reason is the PDF's failure when nothing was rendered, otherwise the file's error.
        FLastError = QStringLiteral("Could not write %1: %2")
                         .arg(QDir::toNativeSeparators(fileName),
                              pdf.isEmpty() ? QStringLiteral("the PDF could not be made") : file.errorString());
        // Discards the temporary file.
        file.cancelWriting();
        return false;
    }
    return true;
}

QString SafePdfPath(const QString& folder, const QString& fileName)
{
    QString name;
    name.reserve(fileName.size());
    for (const QChar c : fileName) {
        // Separators, the drive colon, control characters and DEL become "_". Example: "Run 3/4:
        // C12" gives "Run 3_4_ C12.pdf".
        const bool bad = c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
                         c.unicode() < 0x20 || c.unicode() == 0x7F;
        name += bad ? QLatin1Char('_') : c;
    }
    // Trimming comes after replacement, so " .. " becomes "..", which the next test turns into
    // "report".
    name = name.trimmed();
    // A name of dots alone would address a folder.
    if (name.isEmpty() || std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c == QLatin1Char('.'); }))
        name = QStringLiteral("report");
    // The comparison ignores case, so "Data.PDF" is kept as it is.
    if (!name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        name += QStringLiteral(".pdf");
    return QDir(folder).filePath(name);
}
