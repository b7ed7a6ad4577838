#pragma once
// Pictures of the program's plots, charts and result lists for files, the
// clipboard and reports (our stand-in for the Windows enhanced metafiles): a bitmap or an SVG at 96 dpi, so that fonts and positions match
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

// Puts the SVG and a bitmap of the same picture on the clipboard (programs
// that take no SVG still get the picture). False when there is no clipboard
// or either form is missing.
bool CopyPictureToClipboard(const QByteArray& svg, const QImage& image);

// Writes `bytes` to `fileName` completely or not at all. On failure `error`
// (when given) receives a message naming the file and the cause.
bool SaveFileWhole(const QString& fileName, const QByteArray& bytes, QString* error = nullptr);
