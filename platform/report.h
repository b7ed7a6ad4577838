#pragma once
// A small report engine for the reporting tools. A template is our own XML
// layout (stored under the tools' *.fr3 names) of pages that hold absolutely
// placed objects: text boxes, pictures and lines. A tool loads a template,
// fills its objects by name, prepares the report (each object passes the
// before-print callback, where charts are drawn into pictures) and shows the
// prepared pages in a preview, from which the user prints or exports a PDF.
// One routine, RenderPage, draws a page for the preview, the printer and PDF.
//
// Template layout (all lengths in millimetres from the page's top-left
// corner, font sizes in points):
//
//   <report author="QVX">
//     <page width="210" height="297">
//       <text name="Name" x="20" y="30" width="80" height="6" font="DejaVu Sans"
//             size="10" bold="true" italic="false" align="left|center|right"
//             valign="top|center|bottom" wrap="true" frame="true">default text</text>
//       <picture name="FitPic1" x="20" y="120" width="40" height="30" frame="true"
//                file="logo.png"/>
//       <line x1="20" y1="40" x2="190" y2="40" width="0.5"/>
//     </page>
//   </report>
//
// A text keeps TReportObject::PaddingX from the sides of its box and
// PaddingY from its top and bottom, whatever its alignment, so that no text
// touches its frame or the text of the box beside it.
//
// Example:
//
//   TReport report;
//   if (!report.LoadFromFile(path)) { /* show report.LastError() */ }
//   report.SetMemoText("Name", sampleName);
//   report.OnBeforePrint = [&](TReportObject& o) {
//       if (o.Name == "FitPic1")
//           o.DrawPicture([&](QPainter& p, const QRectF& r) { chart.render(p, r); });
//   };
//   report.PrepareReport();
//   report.ShowPreparedReport(window);

#include <QColor>
#include <QImage>
#include <QByteArray>
#include <QRectF>
#include <QString>

#include <functional>
#include <vector>

class QPainter;
class QPagedPaintDevice;
class QPrinter;
class QWidget;

struct TReportObject {
    enum class TKind { Text, Picture, Line };

    TKind Kind = TKind::Text;
    QString Name;
    // Position and size on the page in millimetres. A line runs from the
    // top-left to the bottom-right corner of its bounds (width or height may
    // be 0 or negative).
    QRectF Bounds;

    // Text objects.
    QString Text;
    QString FontFamily = QStringLiteral("DejaVu Sans");
    double FontSize = 10; // points
    bool Bold = false;
    bool Italic = false;
    Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignTop;
    bool WordWrap = false;
    QColor Color = Qt::black;

    // Text and picture objects: a thin frame around the bounds.
    bool Frame = false;
    // A tool leaves out objects that say nothing for the report at hand
    // (TReport::SetObjectVisible); a hidden object is not prepared.
    bool Visible = true;

    // Picture objects: a vector drawing kept as SVG (our metafile; drawn by
    // a before-print callback through DrawPicture) or an image (from the
    // template); the drawing wins when both are set. Either is stretched to
    // the bounds.
    QByteArray Svg;
    QImage Image;

    // Lines: pen width in millimetres.
    double LineWidth = 0.3;

    bool IsText() const { return Kind == TKind::Text; }
    // Where a text object's text goes: its bounds less the padding that
    // keeps every text off its frame and off its neighbours (millimetres).
    static constexpr double PaddingX = 1.0;
    static constexpr double PaddingY = 0.5;
    QRectF TextArea() const { return Bounds.adjusted(PaddingX, PaddingY, -PaddingX, -PaddingY); }
    bool IsPicture() const { return Kind == TKind::Picture; }
    // The size at 96 pixels per inch, rounded to whole pixels: the rectangle
    // a picture is drawn into before it is stretched to the bounds.
    QSize PixelSize() const;
    // The largest bitmap a picture is drawn into (64 MB at 32 bits): a
    // picture as large as a page may be (5000 mm) would otherwise take
    // gigabytes at print resolution.
    static constexpr qint64 MaxBitmapPixels = qint64(4096) * 4096;
    // The factor from PixelSize() to the bitmap a picture is drawn into:
    // `wanted` (for print resolution), or less where the bitmap would have
    // more than MaxBitmapPixels; 0 for a picture without area.
    double BitmapScale(double wanted) const;
    // Records `draw` into a new picture of PixelSize() (the rectangle
    // handed to it starts at 0, 0); the object keeps its own copy, so what
    // `draw` reads may change afterwards.
    void DrawPicture(const std::function<void(QPainter&, const QRectF&)>& draw);
};

struct TReportPage {
    QSizeF Size{210, 297}; // millimetres
    std::vector<TReportObject> Objects;
};

// Document data of an exported PDF.
struct TPdfExport {
    QString Title;
    QString Author;
    QString Subject;
    QString Creator = QStringLiteral("QVX");
    // Suggested file name (without folder; ".pdf" is added when missing).
    QString FileName;
};

class TReport {
public:
    using TBeforePrint = std::function<void(TReportObject&)>;

    // Replaces the template by the one in `fileName`. A missing or unreadable
    // file, or one that is not a valid layout, gives false and an empty
    // template, with the reason in LastError(). Raises nothing.
    bool LoadFromFile(const QString& fileName);
    bool LoadFromXml(const QByteArray& xml, const QString& baseFolder = QString());
    QString LastError() const { return FLastError; }
    QString FileName() const { return FFileName; }

    // Objects of the loaded template; the first object of that name on any
    // page, or null.
    TReportObject* FindObject(const QString& name);
    // Sets the text of the named object when it exists and is a text
    // object; otherwise nothing happens and the result is false.
    bool SetMemoText(const QString& name, const QString& text);
    // Shows or leaves out the named object (every object of that name);
    // false when the template has none.
    bool SetObjectVisible(const QString& name, bool visible);

    // Called for every object, in page and object order, as PrepareReport
    // copies it into the prepared pages. Stays until replaced.
    TBeforePrint OnBeforePrint;

    // Copies the template pages into the prepared pages (replacing those of
    // an earlier prepare), letting OnBeforePrint change each copy; hidden
    // objects are left out.
    bool PrepareReport();
    const std::vector<TReportPage>& PreparedPages() const { return FPrepared; }
    const std::vector<TReportPage>& TemplatePages() const { return FPages; }

    // The report's author (template attribute "author").
    QString Author = QStringLiteral("QVX");
    // Document data and suggested name of a PDF exported from the preview;
    // borrowed, may be null (the preview then offers no PDF button).
    TPdfExport* PdfExport = nullptr;

    // Draws one page scaled to fit `target` (device coordinates of the
    // painter's device), keeping the page's proportions, top-left aligned.
    static void RenderPage(QPainter& painter, const TReportPage& page, const QRectF& target);
    // Draws every prepared page on a printer (or any paged device), one
    // device page each, starting on the device's current page.
    void Print(QPagedPaintDevice& device) const;
    // Writes the prepared pages as a PDF, completely or not at all. False
    // with LastError() when the file cannot be written.
    bool ExportPdf(const QString& fileName, const TPdfExport& info);
    QByteArray RenderPdf(const TPdfExport& info) const;

    // Shows the prepared pages in the print preview (modal): print, page
    // setup, zoom, and the PDF export button. Opens at the whole page.
    void ShowPreparedReport(QWidget* parent);
    // Tests replace the preview; an empty function restores it.
    using TPreviewHook = std::function<void(TReport&)>;
    static void SetPreviewHook(TPreviewHook hook);

private:
    std::vector<TReportPage> FPages;
    std::vector<TReportPage> FPrepared;
    QString FFileName;
    QString FLastError;
};

// The file a PDF export offers in `folder`: the typed name with every
// character that could leave the folder or confuse a file system replaced
// by "_", and ".pdf" added.
QString SafePdfPath(const QString& folder, const QString& fileName);
