/*
 * Encodes the text with libqrencode at level L into an image with one pixel per module and a white
 * quiet zone, then paints it in the top left corner at a whole-number scale. Each setter
 * re-encodes at once and then requests a repaint, so FBitmap follows text, encoding and quiet
 * zone. A failed encoding leaves the image null and the widget white. Library objects sit in
 * unique_ptr with deleters that call the library's free functions.
 */
#include "components/qr_bar_code.h"

#include <QPainter>

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace {

struct TQRcodeFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};
struct TQRinputFree {
    void operator()(QRinput* input) const { QRinput_free(input); }
};
using TQRcodePtr = std::unique_ptr<QRcode, TQRcodeFree>;

bool AllBelow(const QString& text, char16_t limit)
{
    return std::all_of(text.begin(), text.end(), [limit](QChar c) { return c.unicode() < limit; });
}

// The symbol for the text in the encoding; null when the text is empty,
// does not fit a QR code, or cannot be written in that encoding.
TQRcodePtr Encode(const QString& text, TQRCodeEncoding encoding)
{
    if (text.isEmpty())
        return nullptr;
    QByteArray data;
    QRencodeMode mode = QR_MODE_8;
    switch (encoding) {
    case TQRCodeEncoding::qrAuto:
        data = text.toUtf8();
        // The library picks numeric, alphanumeric and byte segments itself,
        // but reads a C string: a text with a NUL goes in as bytes.
        if (!data.contains('\0'))
            return TQRcodePtr(QRcode_encodeString(data.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1));
        break;
    case TQRCodeEncoding::qrNumeric:
    case TQRCodeEncoding::qrAlphanumeric:
        // Characters at or above 0x80 can be neither digits nor alphanumerics, and toLatin1 would
        // mangle them.
        if (!AllBelow(text, 0x80))
            return nullptr;
        data = text.toLatin1();
        mode = encoding == TQRCodeEncoding::qrNumeric ? QR_MODE_NUM : QR_MODE_AN;
        break;
    case TQRCodeEncoding::qrISO88591:
        // Below 0x100 each character maps to one Latin-1 byte without loss.
        if (!AllBelow(text, 0x100))
            return nullptr;
        data = text.toLatin1();
        break;
    case TQRCodeEncoding::qrUTF8NoBOM:
        data = text.toUtf8();
        break;
    case TQRCodeEncoding::qrUTF8BOM:
        data = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        break;
    }
    // Version 0 again leaves the size to the library, which returns null when the data does not
    // fit.
    std::unique_ptr<QRinput, TQRinputFree> input(QRinput_new2(0, QR_ECLEVEL_L));
    // The library checks that the data suits the mode.
    if (!input || QRinput_append(input.get(), mode, static_cast<int>(data.size()),
                                 reinterpret_cast<const unsigned char*>(data.constData())) != 0)
        return nullptr;
    return TQRcodePtr(QRcode_encodeInput(input.get()));
}

} // namespace

TQRBarCode::TQRBarCode(QWidget* parent)
    : QWidget(parent)
{
}

void TQRBarCode::SetText(const QString& text)
{
    FText = text;
    UpdateQR();
    update();
}

void TQRBarCode::SetQuiteZone(int modules)
{
    FQuietZone = std::clamp(modules, 0, MaxQuietZone);
    UpdateQR();
    update();
}

void TQRBarCode::SetEncoding(TQRCodeEncoding encoding)
{
    FEncoding = encoding;
    UpdateQR();
    update();
}

void TQRBarCode::UpdateQR()
{
    // Cleared first, so any failure below leaves a null image.
    FBitmap = QImage();
    const TQRcodePtr code = Encode(FText, FEncoding);
    if (!code)
        return;
    const int modules = code->width;
    // E.g. a 21-module symbol with the default quiet zone of 4 gives a 29-pixel square.
    const int side = modules + 2 * FQuietZone;
    FBitmap = QImage(side, side, QImage::Format_RGB32);
    FBitmap.fill(Qt::white);
    for (int row = 0; row < modules; ++row)
        for (int column = 0; column < modules; ++column)
            if (code->data[row * modules + column] & 1)
                FBitmap.setPixel(column + FQuietZone, row + FQuietZone, qRgb(0, 0, 0));
}

int TQRBarCode::ModuleScale(const QSize& box, const QSize& bitmap)
{
    if (bitmap.width() <= 0 || bitmap.height() <= 0)
        return 0;
    // E.g. a 200 x 150 box and a 29-pixel bitmap give 150 / 29 = 5 pixels per module, a 145-pixel
    // code; a box smaller than the bitmap gives 0.
    return box.width() < box.height() ? box.width() / bitmap.width() : box.height() / bitmap.height();
}

void TQRBarCode::Render(QPainter& painter, const QSize& size) const
{
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    const int s = ModuleScale(size, FBitmap.size());
    if (s <= 0)
        return;
    // Square modules of whole pixels: no smoothing, no rounding.
    for (int y = 0; y < FBitmap.height(); ++y)
        for (int x = 0; x < FBitmap.width(); ++x)
            if (qGray(FBitmap.pixel(x, y)) < 128)
                painter.fillRect(x * s, y * s, s, s, Qt::black);
}

void TQRBarCode::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Render(painter, size());
}

void TQRBarCode::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The scale depends on the widget's size, so a resize repaints.
    update();
}
