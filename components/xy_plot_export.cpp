#include "components/xy_plot.h"
#include "components/xy_plot_private.h"

#include "platform/message_box.h"
#include "platform/picture_export.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSaveFile>

namespace {
// Size of the pictures written to files.
constexpr int kFileWidth = 1500;
constexpr int kFileHeight = 1000;
} // namespace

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
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QByteArray svg = RenderSvg(width, height);
    if (!clipboard || svg.isEmpty()) {
        ShowMessage(QStringLiteral("Could not Save EMF to Clipboard"));
        return;
    }
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/svg+xml"), svg);
    // Programs that take no SVG still get the picture.
    data->setImageData(RenderImage(width, height));
    clipboard->setMimeData(data);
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
    const QByteArray svg = RenderSvg(kFileWidth, kFileHeight);
    QSaveFile file(fileName);
    const bool ok = !svg.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(svg) == svg.size() && file.commit();
    if (!ok)
        ShowMessage(QStringLiteral("Could not Save EMF File"));
}

void TXYPlot::SaveBitmapFile(const QString& fileName)
{
    const QImage img = RenderImage(kFileWidth, kFileHeight);
    QSaveFile file(fileName);
    const bool ok = !img.isNull() && file.open(QIODevice::WriteOnly) && img.save(&file, "BMP") && file.commit();
    if (!ok)
        ShowMessage(QStringLiteral("Could not Save BMP File"));
}
