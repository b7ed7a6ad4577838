#include "platform/picture_export.h"

#include <QBuffer>
#include <QPainter>
#include <QSvgGenerator>

namespace {
constexpr int kMaxSide = 10000;
constexpr long long kMaxPixels = 50'000'000;
// 96 dpi in dots per metre.
constexpr int kDotsPerMeter = 3780;
} // namespace

bool PictureSizeOk(const QSize& size)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= kMaxSide && size.height() <= kMaxSide &&
           static_cast<long long>(size.width()) * size.height() <= kMaxPixels;
}

QImage RenderBitmap(const QSize& size, QImage::Format format, const QColor& background,
                    const std::function<void(QPainter&)>& draw)
{
    if (!PictureSizeOk(size))
        return QImage();
    QImage img(size, format);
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
