#pragma once
// A box that shows a text as a QR code (error-correction level L), black on
// white, with a blank quiet zone around it, scaled by a whole number so that
// every module is a square of whole pixels, in the top left corner. A text
// that does not fit a QR code, or that the chosen encoding cannot hold,
// shows an empty white box.

#include <QImage>
#include <QString>
#include <QWidget>

// Data encodings of the QR code; automatic picks the most compact one.
enum class TQRCodeEncoding { qrAuto, qrNumeric, qrAlphanumeric, qrISO88591, qrUTF8NoBOM, qrUTF8BOM };

class TQRBarCode : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Text READ GetText WRITE SetText)
    Q_PROPERTY(int QuietZone READ GetQuiteZone WRITE SetQuiteZone)
public:
    static constexpr int DefaultQuietZone = 4;
    // A wider blank border would only make the code smaller.
    static constexpr int MaxQuietZone = 100;

    explicit TQRBarCode(QWidget* parent = nullptr);

    QString GetText() const { return FText; }
    void SetText(const QString& text);
    int GetQuiteZone() const { return FQuietZone; }
    // Kept within 0 to MaxQuietZone modules.
    void SetQuiteZone(int modules);
    TQRCodeEncoding GetEncoding() const { return FEncoding; }
    void SetEncoding(TQRCodeEncoding encoding);

    // Encodes the text into the bitmap: one pixel per module, quiet zone
    // included; a null bitmap when there is no code.
    void UpdateQR();
    const QImage& Bitmap() const { return FBitmap; }
    // Pixels per module for a box of `box` showing a bitmap of `bitmap`:
    // the shorter side of the box divided by the bitmap's side, in whole
    // numbers; 0 shows nothing.
    static int ModuleScale(const QSize& box, const QSize& bitmap);
    // Draws the box at the given size; the screen and any picture of the
    // box go through here.
    void Render(QPainter& painter, const QSize& size) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString FText;
    QImage FBitmap;
    int FQuietZone = DefaultQuietZone;
    TQRCodeEncoding FEncoding = TQRCodeEncoding::qrAuto;
};
