/*
 * Draws caller-supplied pictures into a bitmap or an SVG document, puts both forms on the
 * clipboard, and writes bytes to a file whole. RenderBitmap and RenderSvg first check the size
 * with PictureSizeOk and return a null image or empty bytes when it is refused.
 * CopyPictureToClipboard takes the results of both renderers and refuses when either is empty.
 */
#include "platform/picture_export.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

namespace {
constexpr int kMaxSide = 10000;
// 10000 x 5000 = 50,000,000 passes, while 10000 x 5001 is refused even though both sides are
// within kMaxSide.
constexpr long long kMaxPixels = 50'000'000;
// 96 dpi in dots per metre.
constexpr int kDotsPerMeter = 3780;
} // namespace

bool PictureSizeOk(const QSize& size)
{
    // The short-circuit order means the product is only formed once both sides are known to be
    // between 1 and 10000.
    return size.width() > 0 && size.height() > 0 && size.width() <= kMaxSide && size.height() <= kMaxSide &&
           static_cast<long long>(size.width()) * size.height() <= kMaxPixels;
}

QImage RenderBitmap(const QSize& size, QImage::Format format, const QColor& background,
                    const std::function<void(QPainter&)>& draw)
{
    if (!PictureSizeOk(size))
        return QImage();
    QImage img(size, format);
    // 3780 dots per metre x 0.0254 m per inch is about 96.0 dpi, matching the SVG's resolution.
    img.setDotsPerMeterX(kDotsPerMeter);
    img.setDotsPerMeterY(kDotsPerMeter);
    if (background.isValid())
        img.fill(background);
    QPainter p(&img);
    draw(p);
    return img;
}

QByteArray RenderSvg(const QSize& size, const QString& title, const std::function<void(QPainter&)>& draw)
{
    if (!PictureSizeOk(size))
        return QByteArray();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator gen;
    gen.setOutputDevice(&buffer);
    gen.setResolution(96);
    gen.setSize(size);
    gen.setViewBox(QRect(QPoint(0, 0), size));
    gen.setTitle(title);
    {
        QPainter p(&gen);
        if (!p.isActive())
            return QByteArray();
        draw(p);
    }
    return buffer.data();
}

bool CopyPictureToClipboard(const QByteArray& svg, const QImage& image)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || svg.isEmpty() || image.isNull())
        return false;
    // setMimeData hands ownership of this object to the clipboard.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/svg+xml"), svg);
    data->setImageData(image);
    clipboard->setMimeData(data);
    return true;
}

bool SaveFileWhole(const QString& fileName, const QByteArray& bytes, QString* error)
{
    QSaveFile file(fileName);
    // QSaveFile writes to a temporary file that commit puts in place, so any earlier failure
    // leaves an existing file untouched.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("Cannot create file \"%1\". %2")
                     .arg(QDir::toNativeSeparators(fileName), file.errorString());
    return false;
}
