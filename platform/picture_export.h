#pragma once
// Pictures of the program's plots and charts for files, the clipboard and
// reports: a bitmap or an SVG at 96 dpi, so that fonts and positions match
// the screen, drawn by the caller's own paint routine.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

class QPainter;

// Whether a picture of this size may be made: positive sides of at most
// 10000 pixels and at most 50 million pixels (a 10000 x 10000 bitmap would
// take 400 MB).
bool PictureSizeOk(const QSize& size);
// A bitmap of `size` in `format`, filled with `background` (unless that is
// invalid: the drawing covers every pixel), then drawn by `draw`; null when
// the size is refused.
QImage RenderBitmap(const QSize& size, QImage::Format format, const QColor& background,
                    const std::function<void(QPainter&)>& draw);
// An SVG document of `size` titled `title`; empty when the size is refused
// or nothing could be drawn.
QByteArray RenderSvg(const QSize& size, const QString& title, const std::function<void(QPainter&)>& draw);
