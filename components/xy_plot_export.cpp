#include "components/xy_plot.h"
#include "components/xy_plot_private.h"

#include "platform/message_box.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSaveFile>
#include <QSvgGenerator>

namespace {
// Size of the pictures written to files.
constexpr int kFileWidth = 1500;
constexpr int kFileHeight = 1000;
// Largest picture an export makes (a 10000 x 10000 bitmap is 400 MB).
constexpr int kMaxExportSide = 10000;
constexpr long long kMaxExportPixels = 50'000'000;
} // namespace

bool TXYPlot::ExportSizeOk(int width, int height) const
{
    return width > 0 && height > 0 && width <= kMaxExportSide && height <= kMaxExportSide &&
           static_cast<long long>(width) * height <= kMaxExportPixels;
}

QImage TXYPlot::RenderImage(int width, int height)
{
    if (!ExportSizeOk(width, height))
        return QImage();
    QImage img(width, height, QImage::Format_RGB32);
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    TRenderContext c = ExportContext(width, height);
    QPainter p(&img);
    RenderAll(p, c);
    return img;
}

QByteArray TXYPlot::RenderSvg(int width, int height)
{
    if (!ExportSizeOk(width, height))
        return QByteArray();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator gen;
    gen.setOutputDevice(&buffer);
    // At 96 dpi the fonts and positions match the bitmap and the screen.
    gen.setResolution(96);
    gen.setSize(QSize(width, height));
    gen.setViewBox(QRect(0, 0, width, height));
    gen.setTitle(FPlotTitle);
    TRenderContext c = ExportContext(width, height);
    {
        QPainter p(&gen);
        if (!p.isActive())
            return QByteArray();
        RenderAll(p, c);
    }
    return buffer.data();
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
