// A report template (*.fr3, the program's own XML layout): loaded from a
// folder that holds a picture, prepared with charts drawn into its named
// pictures as the reporting tools do, and every page drawn.

#include "fuzz/fuzz_qt_support.h"
#include "fuzz/fuzz_support.h"
#include "platform/report.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

// Fontconfig keeps its font lists until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace {

// The template's folder, with a small picture a template may name.
QString TemplateFolder()
{
    static QTemporaryDir dir;
    QImage logo(8, 4, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    logo.save(dir.filePath("logo.png"));
    return dir.path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::EnsureGuiApplication();
    static const QString folder = TemplateFolder();
    TReport report;
    if (!report.LoadFromXml(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), folder))
        return 0;
    report.SetMemoText("Name", "C6H12O6 sample");
    report.OnBeforePrint = [](TReportObject& o) {
        if (o.IsPicture() && !o.Name.isEmpty())
            o.DrawPicture([](QPainter& p, const QRectF& r) {
                p.drawLine(r.topLeft(), r.bottomRight());
                p.drawText(r, "180.0634");
            });
    };
    report.PrepareReport();
    QImage page(105, 149, QImage::Format_RGB32);
    for (const TReportPage& prepared : report.PreparedPages()) {
        page.fill(Qt::white);
        QPainter painter(&page);
        TReport::RenderPage(painter, prepared, QRectF(0, 0, page.width(), page.height()));
    }
    return 0;
}
