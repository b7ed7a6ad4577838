/*
 * Exports the plot by drawing it whole through RenderAll, with a render context built for the
 * requested size, into a bitmap or SVG. The result goes to the clipboard or to a file, and
 * failures are reported in a message box.
 */
#include "components/xy_plot.h"
#include "components/xy_plot_private.h"

#include "platform/message_box.h"
#include "platform/picture_export.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSaveFile>

namespace {
// Size of the pictures written to files.
constexpr int kFileWidth = 1500;
constexpr int kFileHeight = 1000;
} // namespace

// A refused size makes RenderImage return a null image and RenderSvg an empty array, which the
// bitmap clipboard and file savers treat as failure.
bool TXYPlot::ExportSizeOk(int width, int height) const { return PictureSizeOk(QSize(width, height)); }

QImage TXYPlot::RenderImage(int width, int height)
{
    if (!ExportSizeOk(width, height))
        return QImage();
    TRenderContext c = ExportContext(width, height);
    return RenderBitmap(QSize(width, height), QImage::Format_RGB32, QColor(), [&](QPainter& p) { RenderAll(p, c); });
}

QByteArray TXYPlot::RenderSvg(int width, int height)
{
    if (!ExportSizeOk(width, height))
        return QByteArray();
    TRenderContext c = ExportContext(width, height);
    return ::RenderSvg(QSize(width, height), FPlotTitle, [&](QPainter& p) { RenderAll(p, c); });
}

void TXYPlot::CopyMetafileToClipboard(int width, int height)
{
    // The clipboard gets the same picture in both forms, SVG and bitmap.
    if (!CopyPictureToClipboard(RenderSvg(width, height), RenderImage(width, height)))
        ShowMessage(QStringLiteral("Could not Save EMF to Clipboard"));
}

void TXYPlot::CopyBitmapToClipboard(int width, int height)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QImage img = RenderImage(width, height);
    if (!clipboard || img.isNull()) {
        ShowMessage(QStringLiteral("Could not Save BMP to Clipboard"));
        return;
    }
    clipboard->setImage(img);
}

void TXYPlot::SaveMetafileFile(const QString& fileName)
{
    // Files are always drawn at 1500 x 1000, whatever the widget's size.
    const QByteArray svg = RenderSvg(kFileWidth, kFileHeight);
    if (svg.isEmpty() || !SaveFileWhole(fileName, svg))
        ShowMessage(QStringLiteral("Could not Save EMF File"));
}

void TXYPlot::SaveBitmapFile(const QString& fileName)
{
    const QImage img = RenderImage(kFileWidth, kFileHeight);
    QSaveFile file(fileName);
    // The file is opened only for a non-null image, and QSaveFile replaces the target only on
    // commit, so a failed write leaves an existing file as it was.
    const bool ok = !img.isNull() && file.open(QIODevice::WriteOnly) && img.save(&file, "BMP") && file.commit();
    if (!ok)
        ShowMessage(QStringLiteral("Could not Save BMP File"));
}
