// The QR-code box in a small window: symbol sizes from the capacity table
// of the QR standard (level L), the whole-number scale, and a drawn code
// read back by a decoder.

#include "components/qr_bar_code.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <qrencode.h>

#include <gtest/gtest.h>

namespace {

// Modules per side of QR versions 1, 2 and 40.
constexpr int kV1 = 21, kV2 = 25, kV40 = 177;

class QRBarCodeWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.setWindowTitle("QR code");
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        box = new TQRBarCode(&window);
        layout->addWidget(box);
        window.resize(200, 150);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QImage Draw(const QSize& size) const
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::red);
        QPainter p(&image);
        box->Render(p, size);
        return image;
    }

    QWidget window;
    TQRBarCode* box = nullptr;
};

bool IsBlack(QRgb c) { return qGray(c) < 128; }

// Every module of the bitmap is an s x s square of its colour in the top
// left corner; everything else is white. A scale of 0 leaves all white.
void ExpectScaledCode(const QImage& image, const QImage& bitmap, int s)
{
    const int side = bitmap.width() * s;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool inCode = x < side && y < side;
            const bool black = inCode && s > 0 && IsBlack(bitmap.pixel(x / s, y / s));
            if (IsBlack(image.pixel(x, y)) != black || (!black && image.pixel(x, y) != qRgb(255, 255, 255))) {
                ADD_FAILURE() << "pixel " << x << "," << y;
                return;
            }
        }
}

} // namespace

TEST_F(QRBarCodeWindow, SymbolSizeFollowsTheCapacityOfLevelL)
{
    struct Case {
        QString text;
        TQRCodeEncoding encoding;
        int quietZone;
        int side; // 0: no code
    };
    const Case cases[] = {
        {"ZORVANE", TQRCodeEncoding::qrAuto, 4, kV1 + 8},
        {QString(17, 'a'), TQRCodeEncoding::qrAuto, 4, kV1 + 8},
        {QString(18, 'a'), TQRCodeEncoding::qrAuto, 4, kV2 + 8},
        {QString(25, 'A'), TQRCodeEncoding::qrAlphanumeric, 4, kV1 + 8},
        {QString(26, 'A'), TQRCodeEncoding::qrAlphanumeric, 4, kV2 + 8},
        {QString(41, '7'), TQRCodeEncoding::qrNumeric, 4, kV1 + 8},
        {QString(42, '7'), TQRCodeEncoding::qrNumeric, 4, kV2 + 8},
        {QString(41, '7'), TQRCodeEncoding::qrNumeric, 0, kV1},
        {QString(41, '7'), TQRCodeEncoding::qrNumeric, 2, kV1 + 4},
        {QString(14, 'a'), TQRCodeEncoding::qrUTF8BOM, 4, kV1 + 8},
        {QString(15, 'a'), TQRCodeEncoding::qrUTF8BOM, 4, kV2 + 8},
        {QString(17, QChar(0xE9)), TQRCodeEncoding::qrISO88591, 4, kV1 + 8},
        {QString(9, QChar(0xE9)), TQRCodeEncoding::qrUTF8NoBOM, 4, kV2 + 8},
        {QString(2953, 'a'), TQRCodeEncoding::qrAuto, 4, kV40 + 8},
        // Beyond the capacity, or not in the encoding: no code.
        {QString(2954, 'a'), TQRCodeEncoding::qrAuto, 4, 0},
        {QString(100000, 'a'), TQRCodeEncoding::qrAuto, 4, 0},
        {"12a", TQRCodeEncoding::qrNumeric, 4, 0},
        {"lower", TQRCodeEncoding::qrAlphanumeric, 4, 0},
        {QString(QChar(0x20AC)), TQRCodeEncoding::qrISO88591, 4, 0},
        {"", TQRCodeEncoding::qrAuto, 4, 0},
        // A NUL inside the text is data too.
        {QString("a") + QChar(0) + "b", TQRCodeEncoding::qrAuto, 4, kV1 + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.left(20).toStdString() + " x" + std::to_string(c.text.size()));
        box->SetEncoding(c.encoding);
        box->SetQuiteZone(c.quietZone);
        box->SetText(c.text);
        EXPECT_EQ(box->Bitmap().width(), c.side);
        EXPECT_EQ(box->Bitmap().height(), c.side);
        if (c.side == 0) {
            const QImage drawn = Draw(QSize(60, 40));
            EXPECT_EQ(drawn.pixel(0, 0), qRgb(255, 255, 255));
            EXPECT_EQ(drawn.pixel(59, 39), qRgb(255, 255, 255));
        }
    }
}

TEST_F(QRBarCodeWindow, QuietZoneIsBlankAndKeptInItsRange)
{
    box->SetText("ZORVANE");
    const QImage& b = box->Bitmap();
    ASSERT_EQ(b.width(), kV1 + 8);
    for (int k = 0; k < b.width(); ++k)
        for (int q = 0; q < 4; ++q) {
            EXPECT_FALSE(IsBlack(b.pixel(k, q)));
            EXPECT_FALSE(IsBlack(b.pixel(q, k)));
            EXPECT_FALSE(IsBlack(b.pixel(k, b.height() - 1 - q)));
            EXPECT_FALSE(IsBlack(b.pixel(b.width() - 1 - q, k)));
        }
    // The corner of the finder pattern follows the quiet zone.
    EXPECT_TRUE(IsBlack(b.pixel(4, 4)));
    box->SetQuiteZone(-3);
    EXPECT_EQ(box->GetQuiteZone(), 0);
    EXPECT_EQ(box->Bitmap().width(), kV1);
    box->SetQuiteZone(1'000'000);
    EXPECT_EQ(box->GetQuiteZone(), TQRBarCode::MaxQuietZone);
    EXPECT_EQ(box->Bitmap().width(), kV1 + 2 * TQRBarCode::MaxQuietZone);
}

TEST_F(QRBarCodeWindow, DrawnInWholePixelsPerModuleInTheTopLeftCorner)
{
    box->SetText("ZORVANE");
    ASSERT_EQ(box->Bitmap().width(), 29);
    struct Case {
        QSize size;
        int scale;
    };
    const Case cases[] = {
        {{200, 150}, 5}, // 150 div 29: 145 x 145
        {{150, 200}, 5},
        {{58, 300}, 2},
        {{29, 29}, 1},
        {{28, 100}, 0}, // smaller than the symbol: white only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()));
        EXPECT_EQ(TQRBarCode::ModuleScale(c.size, box->Bitmap().size()), c.scale);
        ExpectScaledCode(Draw(c.size), box->Bitmap(), c.scale);
    }
    // The window shows the same picture as the box draws.
    ASSERT_EQ(box->size(), QSize(200, 150));
    const QImage shown = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ExpectScaledCode(shown, box->Bitmap(), 5);
    EXPECT_EQ(TQRBarCode::ModuleScale(QSize(100, 100), QSize()), 0);
}

TEST_F(QRBarCodeWindow, ModulesAreTheEncodersOwnRowByRow)
{
    // A transposed or mirrored code still decodes, so the modules are
    // compared with the library's symbol itself: row y, column x of the
    // symbol is pixel (x, y) inside the quiet zone.
    const QByteArray text = "Zorvane: C6H12O6 m/z 180.0634 (+H) 50% \"quoted\"";
    QRcode* code = QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    ASSERT_NE(code, nullptr);
    const int n = code->width;
    for (int quiet : {4, 1}) {
        SCOPED_TRACE(quiet);
        box->SetQuiteZone(quiet);
        box->SetText(QString::fromUtf8(text));
        const QImage& b = box->Bitmap();
        ASSERT_EQ(b.width(), n + 2 * quiet);
        int wrong = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                wrong += IsBlack(b.pixel(x + quiet, y + quiet)) != ((code->data[y * n + x] & 1) != 0);
        EXPECT_EQ(wrong, 0);
    }
    // The symbol is not symmetric, so the comparison tells a transposed one.
    int asymmetric = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            asymmetric += (code->data[y * n + x] & 1) != (code->data[x * n + y] & 1);
    EXPECT_GT(asymmetric, 0);
    QRcode_free(code);
}

TEST_F(QRBarCodeWindow, ADrawnCodeReadsBackAsItsText)
{
    const QString zbarimg = QStandardPaths::findExecutable("zbarimg");
    ASSERT_FALSE(zbarimg.isEmpty()) << "zbarimg (Debian package zbar-tools, installed by make test) is missing";
    QTemporaryDir dir;
    struct Case {
        QString text;
        TQRCodeEncoding encoding;
    };
    const Case cases[] = {
        {"Zorvane: C6H12O6 m/z 180.0634 (+H) 50% \"quoted\"", TQRCodeEncoding::qrAuto},
        {"0123456789012345678901234567890123456789", TQRCodeEncoding::qrNumeric},
        {"C6H12O6 $%*+-./:", TQRCodeEncoding::qrAlphanumeric},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        box->SetEncoding(c.encoding);
        box->SetText(c.text);
        const QString file = QDir(dir.path()).filePath(QString("code%1.png").arg(++n));
        ASSERT_TRUE(Draw(QSize(box->Bitmap().width() * 6, box->Bitmap().width() * 6)).save(file));
        QProcess p;
        p.start(zbarimg, {"--quiet", "--raw", file});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        QString decoded = QString::fromUtf8(p.readAllStandardOutput());
        if (decoded.endsWith('\n'))
            decoded.chop(1);
        EXPECT_EQ(decoded, c.text);
    }
}
