// TXYPlot: panning, stretching, zooming, measuring, the coordinate box and
// the double click, driven through real mouse events; and the exports.

#include "components/xy_plot.h"
#include "components/xy_plot_private.h"

#include "qt_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace xyplot;

namespace {

// Drives a TXYPlot through QMouseEvents that QApplication::sendEvent delivers synchronously, and
// checks the bounds, measuring, the coordinate box, repaint areas and the exports. The fixture
// resizes the widget so the plot strip is exactly 500 pixels wide, turns auto-scaling off and sets
// the bounds to 0 ... 100 by 0 ... 10, so one pixel is 0.2 x units. Helpers turn offsets into
// control points inside the plot, x-label or y-label hit rectangles, and XAt/YAt turn control
// pixels into the data values the bounds imply. A drag is a press, one move with the button held
// and a release. File exports use 1500 x 1000, clipboard exports the caller's size, and failures
// come back as messages read with TakeMessages.
void Send(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // The event carries both the local and the global position; sendEvent handles it before
    // returning, so the widget's state can be checked on the next line.
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, mods);
    QApplication::sendEvent(w, &e);
}

void Press(QWidget* w, QPoint p, Qt::MouseButton b, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    // The pressed button is also the only one held.
    Send(w, QEvent::MouseButtonPress, p, b, b, m);
}
// A move has no button of its own; held lists the buttons that are down during it.
void Move(QWidget* w, QPoint p, Qt::MouseButtons held = Qt::NoButton) { Send(w, QEvent::MouseMove, p, Qt::NoButton, held); }
// After a release no buttons remain held.
void Release(QWidget* w, QPoint p, Qt::MouseButton b) { Send(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton); }

void Drag(QWidget* w, Qt::MouseButton b, QPoint from, QPoint to, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    // One move only, so the whole drag delta from the first point to the second arrives in a
    // single step.
    Press(w, from, b, m);
    Move(w, to, b);
    Release(w, to, b);
}

class XYPlotMouse : public ::testing::Test {
protected:
    void SetUp() override
    {
        plot = std::make_unique<TXYPlot>();
        plot->resize(600, 400);
        plot->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(plot.get()));
        plot->repaint();
        // A plot strip exactly 500 pixels wide.
        plot->resize(510 + plot->Strips().plot.FDestRect.left, 400);
        plot->repaint();
        ASSERT_EQ(W(), 500);
        // Auto-scaling off keeps the bounds set by SetBounds when a test adds data.
        plot->SetXAutoScale(false);
        plot->SetYAutoScale(false);
        plot->SetBounds(0, 100, 0, 10);
        TakeMessages();
    }

    int W() const { return plot->Strips().plot.Width(); }
    int H() const { return plot->Strips().plot.Height(); }
    int Left() const { return plot->PlotHitRect().left; }
    int Top() const { return plot->PlotHitRect().top; }
    // Offsets from the top-left corner of the plot hit rectangle.
    QPoint InPlot(int dx, int dy) const { return {Left() + dx, Top() + dy}; }
    QPoint InXLabels(int dx) const
    {
        const TIntRect r = plot->XLabelHitRect();
        // Halfway down the x-label strip, so small vertical offsets stay inside it.
        return {r.left + dx, (r.top + r.bottom) / 2};
    }
    QPoint InYLabels(int dy) const
    {
        const TIntRect r = plot->YLabelHitRect();
        return {(r.left + r.right) / 2, r.top + dy};
    }
    // Data values at control pixels for the bounds 0 ... 100 and 0 ... 10.
    double XAt(int px) const { return (px - Left()) * 100.0 / W(); }
    double YAt(int py) const { return (Top() + H() - py) * 10.0 / H(); }

    void ExpectBounds(double x0, double x1, double y0, double y1) const
    {
        EXPECT_NEAR(plot->XMin(), x0, 1e-9);
        EXPECT_NEAR(plot->XMax(), x1, 1e-9);
        EXPECT_NEAR(plot->YMin(), y0, 1e-9);
        EXPECT_NEAR(plot->YMax(), y1, 1e-9);
    }

    std::unique_ptr<TXYPlot> plot;
};

} // namespace

TEST_F(XYPlotMouse, LeftDragPansAlongTheAxesOfThePressPlace)
{
    // 10 pixels to the right on 0 ... 100 over 500 pixels: -2 ... 98.
    Drag(plot.get(), Qt::LeftButton, InPlot(200, 100), InPlot(210, 120));
    // The drag is 20 pixels down, so y rises by 20 × 10 / H().
    ExpectBounds(-2, 98, 0.0 + 20 * 10.0 / H(), 10.0 + 20 * 10.0 / H());

    plot->SetBounds(0, 100, 0, 10);
    // In the x-label strip only x moves: 25 pixels to the right shift x by -5, and the 3 pixels
    // down are ignored.
    Drag(plot.get(), Qt::LeftButton, InXLabels(100), InXLabels(125) + QPoint(0, 3));
    ExpectBounds(-5, 95, 0, 10);  // only x

    plot->SetBounds(0, 100, 0, 10);
    Drag(plot.get(), Qt::LeftButton, InYLabels(50), InYLabels(50) + QPoint(7, -H() / 10));
    // H() / 10 is integer division, so the expected shift uses the same whole number of pixels the
    // drag moved.
    ExpectBounds(0, 100, -static_cast<double>(H() / 10) * 10.0 / H(), 10 - static_cast<double>(H() / 10) * 10.0 / H());
}

TEST_F(XYPlotMouse, PanOnLogAxesMultipliesTheBounds)
{
    plot->SetXAxisFormat(TAxisFormat::Log);
    plot->SetBounds(1, 1e5, 0, 10);
    // Five decades over 500 pixels make 100 pixels one decade, so dragging right divides both
    // bounds by 10.
    Drag(plot.get(), Qt::LeftButton, InXLabels(100), InXLabels(200));  // 100 px = one decade
    EXPECT_NEAR(plot->XMin(), 0.1, 1e-12);
    EXPECT_NEAR(plot->XMax(), 1e4, 1e-7);
}

TEST_F(XYPlotMouse, PressesThatStartNothing)
{
    // Ctrl held, two buttons, the second press of a double click.
    Drag(plot.get(), Qt::LeftButton, InPlot(200, 100), InPlot(260, 150), Qt::ControlModifier);
    ExpectBounds(0, 100, 0, 10);
    Send(plot.get(), QEvent::MouseButtonPress, InPlot(200, 100), Qt::LeftButton, Qt::LeftButton | Qt::RightButton);
    Move(plot.get(), InPlot(260, 150), Qt::LeftButton | Qt::RightButton);
    Release(plot.get(), InPlot(260, 150), Qt::LeftButton);
    ExpectBounds(0, 100, 0, 10);
    Send(plot.get(), QEvent::MouseButtonDblClick, InPlot(200, 100), Qt::LeftButton, Qt::LeftButton);
    Move(plot.get(), InPlot(260, 150), Qt::LeftButton);
    Release(plot.get(), InPlot(260, 150), Qt::LeftButton);
    ExpectBounds(0, 100, 0, 10);
}

TEST_F(XYPlotMouse, RightDragInALabelStripStretchesThatAxis)
{
    Drag(plot.get(), Qt::RightButton, InXLabels(200), InXLabels(225));
    // 25 pixels are 5 units, and XMax falls by twice that, to 90.
    ExpectBounds(0, 100 - 2 * 5, 0, 10);  // 25 px = 5 units, twice

    plot->SetBounds(0, 100, 0, 10);
    const int up = 20;
    Drag(plot.get(), Qt::RightButton, InYLabels(100), InYLabels(100 - up));
    // 20 pixels upward lower YMax by 2 × 20 × 10 / H().
    ExpectBounds(0, 100, 0, 10 - 2 * up * 10.0 / H());

    // On a title nothing changes, but every move redraws: the label colour,
    // changed without a redraw of its own, shows after the move.
    plot->SetBounds(0, 100, 0, 10);
    const QPoint title(Left() + W() / 2, 3);
    // AxisLabelFont() returns a reference, so the colour changes with no setter call.
    plot->AxisLabelFont().Color = clRed;
    auto labelsHaveRed = [&] {
        const TIntRect r = plot->XLabelHitRect();
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (plot->PaintBitmap().pixelColor(x, y) == clRed)
                    return true;
        return false;
    };
    Press(plot.get(), title, Qt::RightButton);
    EXPECT_FALSE(labelsHaveRed());
    Move(plot.get(), title + QPoint(30, 0), Qt::RightButton);
    EXPECT_TRUE(labelsHaveRed());
    Release(plot.get(), title + QPoint(30, 0), Qt::RightButton);
    ExpectBounds(0, 100, 0, 10);
}

TEST_F(XYPlotMouse, ZoomRectangleInEitherDirection)
{
    const QPoint a = InPlot(100, 50), b = InPlot(300, 150);
    Drag(plot.get(), Qt::RightButton, a, b);
    // The y bounds come from the lower point b and the upper point a; 100 and 300 pixels are x 20
    // and 60.
    const double x0 = XAt(a.x()), x1 = XAt(b.x()), y0 = YAt(b.y()), y1 = YAt(a.y());
    ExpectBounds(x0, x1, y0, y1);
    EXPECT_NEAR(x0, 20, 1e-9);
    EXPECT_NEAR(x1, 60, 1e-9);

    plot->SetBounds(0, 100, 0, 10);
    Drag(plot.get(), Qt::RightButton, b, a);
    ExpectBounds(x0, x1, y0, y1);
    // After the release no zoom rectangle is left over.
    EXPECT_FALSE(plot->ZoomRect().has_value());
}

TEST_F(XYPlotMouse, StrayRightClickZoomsNothing)
{
    Press(plot.get(), InPlot(200, 100), Qt::RightButton);
    // A right press in the plot starts a zoom rectangle at once.
    EXPECT_TRUE(plot->ZoomRect().has_value());
    Release(plot.get(), InPlot(200, 100), Qt::RightButton);
    ExpectBounds(0, 100, 0, 10);
    // A flat drag zooms only the axis it spans.
    Drag(plot.get(), Qt::RightButton, InPlot(100, 100), InPlot(300, 101));
    // Only one pixel tall, so y keeps 0 ... 10 and x zooms to 20 ... 60.
    ExpectBounds(20, 60, 0, 10);
}

TEST_F(XYPlotMouse, MiddleDragMeasuresAndAnnouncesOnce)
{
    std::vector<double> x;
    for (int i = 0; i <= 100; ++i)
        x.push_back(i);
    std::vector<TPlotPoint> pts;
    for (double v : x)
        pts.push_back({v, 1});
    // The x values equal their indexes, so the measured indexes can be read off as x values.
    plot->AddPlot(pts, {}, 0, clBlack, 0);
    int changes = 0;
    plot->OnChange = [&](TXYPlot* sender) {
        EXPECT_EQ(sender, plot.get());
        ++changes;
    };
    // The drag runs right to left, from x = 60 to x = 40.
    const QPoint from = InPlot(300, 80), to = InPlot(200, 80);
    Press(plot.get(), from, Qt::MiddleButton);
    EXPECT_TRUE(plot->Measuring());
    Move(plot.get(), to, Qt::MiddleButton);
    // No OnChange while dragging; it fires once on release.
    EXPECT_EQ(changes, 0);
    Release(plot.get(), to, Qt::MiddleButton);
    EXPECT_EQ(changes, 1);
    EXPECT_NEAR(plot->MeasureStartX, XAt(to.x()), 1e-9);  // the left end
    EXPECT_NEAR(plot->MeasureEndX, XAt(from.x()), 1e-9);
    // The data points at x = 40 and 60 give indexes 40 and 60.
    EXPECT_EQ(plot->MeasureStartIndex, 40);
    EXPECT_EQ(plot->MeasureEndIndex, 60);
    ExpectBounds(0, 100, 0, 10);
}

TEST_F(XYPlotMouse, WithoutMouseControlOnlyMeasuringWorks)
{
    plot->MouseControl = false;
    int changes = 0;
    plot->OnChange = [&](TXYPlot*) { ++changes; };
    Drag(plot.get(), Qt::LeftButton, InPlot(200, 100), InPlot(250, 150));
    Drag(plot.get(), Qt::RightButton, InPlot(100, 50), InPlot(300, 150));
    Drag(plot.get(), Qt::RightButton, InXLabels(200), InXLabels(250));
    // Toggling x auto-scaling and SetBounds restore 0 ... 100 before the double click, so only the
    // double click's effect, if any, is checked.
    plot->SetXAutoScale(true);
    plot->SetXAutoScale(false);
    plot->SetBounds(0, 100, 0, 10);
    Send(plot.get(), QEvent::MouseButtonDblClick, InPlot(200, 100), Qt::LeftButton, Qt::LeftButton);
    Release(plot.get(), InPlot(200, 100), Qt::LeftButton);
    ExpectBounds(0, 100, 0, 10);
    Drag(plot.get(), Qt::MiddleButton, InPlot(100, 50), InPlot(150, 50));
    // Only the middle drag fired OnChange.
    EXPECT_EQ(changes, 1);
    EXPECT_NEAR(plot->MeasureEndX, XAt(InPlot(150, 0).x()), 1e-9);
    EXPECT_EQ(plot->MeasureStartIndex, 0);  // no data set
}

TEST_F(XYPlotMouse, DoubleClickAutoScalesTheAxisUnderTheCursor)
{
    std::vector<TPlotPoint> pts = {{10, 1}, {50, 4}};
    plot->AddPlot(pts, {}, 0, clBlack, 0);
    plot->SetXAutoScale(true);
    plot->SetYAutoScale(false);
    plot->SetBounds(20, 30, 0, 100);
    // Press, release, double click, release, the order in which Qt delivers a double click.
    auto doubleClick = [&](QPoint p) {
        Press(plot.get(), p, Qt::LeftButton);
        Release(plot.get(), p, Qt::LeftButton);
        Send(plot.get(), QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
        Release(plot.get(), p, Qt::LeftButton);
    };
    doubleClick(InXLabels(40));
    // x auto-scales to the data 10 ... 50; y keeps 0 ... 100 because y auto-scaling is off.
    ExpectBounds(10, 50, 0, 100);

    plot->SetXAutoScale(false);
    plot->SetBounds(20, 30, 0, 100);
    doubleClick(InXLabels(40));
    // With x auto-scaling off the double click changes nothing.
    ExpectBounds(20, 30, 0, 100);

    plot->SetYAutoScale(true);
    plot->SetBounds(20, 30, 0, 100);
    doubleClick(InPlot(40, 40));
    // Inside the plot the y axis auto-scales to the data's y range 1 ... 4, while x stays put.
    ExpectBounds(20, 30, 1, 4);
}

TEST_F(XYPlotMouse, CoordinateBoxFromTheSecondMoveInThePlot)
{
    Move(plot.get(), InPlot(100, 100));
    // A single move only records the position; the box appears from the second move in the plot.
    EXPECT_FALSE(plot->CoordinatesShown());
    Move(plot.get(), InPlot(250, 100));
    EXPECT_TRUE(plot->CoordinatesShown());
    // 250 pixels × 0.2 = 50.
    EXPECT_NEAR(plot->MouseX(), 50, 1e-9);
    EXPECT_NEAR(plot->MouseY(), YAt(InPlot(0, 100).y()), 1e-9);
    // (2, 2) lies outside the plot strip, so the box is hidden.
    Move(plot.get(), QPoint(2, 2));
    EXPECT_FALSE(plot->CoordinatesShown());
    plot->SetShowCoordinates(false);
    Move(plot.get(), InPlot(100, 100));
    Move(plot.get(), InPlot(110, 100));
    EXPECT_FALSE(plot->CoordinatesShown());
}

// Paint events of a widget, with the place each one asks for.
class TPaintSpy : public QObject {
public:
    // The rectangle of each paint event seen, in the order they arrived.
    std::vector<QRect> rects;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            rects.push_back(static_cast<QPaintEvent*>(e)->rect());
        // Returning false lets the widget paint as usual.
        return false;
    }
};

TEST_F(XYPlotMouse, MovesRepaintOnlyTheCoordinateBox)
{
    // Flushes the paints still pending from SetUp, so the spy only sees those caused by the moves.
    QApplication::processEvents();
    TPaintSpy spy;
    plot->installEventFilter(&spy);
    const QRect box = ToQRect(plot->Strips().coord.FDestRect);
    ASSERT_FALSE(box.isEmpty());
    for (int dx : {100, 150, 200, 250})
        Move(plot.get(), InPlot(dx, 100));
    Move(plot.get(), QPoint(2, 2)); // leaves the plot area: the box goes
    QApplication::processEvents();
    ASSERT_FALSE(spy.rects.empty());
    for (const QRect& r : spy.rects)
        EXPECT_TRUE(box.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();

    // Without a box a move has nothing to repaint.
    plot->SetShowCoordinates(false);
    QApplication::processEvents();
    spy.rects.clear();
    for (int dx : {100, 150, 200, 250})
        Move(plot.get(), InPlot(dx, 100));
    Move(plot.get(), QPoint(2, 2));
    QApplication::processEvents();
    EXPECT_TRUE(spy.rects.empty());
    plot->removeEventFilter(&spy);
}

TEST_F(XYPlotMouse, DeepZoomStaysFinite)
{
    std::vector<TPlotPoint> pts;
    for (int i = 0; i < 1000; ++i)
        pts.push_back({i * 1.0, std::sin(i * 0.1)});
    plot->AddPlot(pts, {}, 0, clRed, 3);
    // A view only 1e-9 wide; each drag below zooms to 10 pixels of the 500, a further 50 times
    // narrower.
    plot->SetBounds(500, 500 + 1e-9, 0, 1e-9);
    for (int i = 0; i < 5; ++i)
        Drag(plot.get(), Qt::RightButton, InPlot(10, 10), InPlot(20, 20));
    // The bounds must stay ordered and finite through the deep zoom.
    EXPECT_LT(plot->XMin(), plot->XMax());
    EXPECT_TRUE(std::isfinite(plot->XMin()));
    // A pan that would leave the double range is not taken.
    plot->SetYAxisFormat(TAxisFormat::Log);
    plot->SetBounds(0, 100, 1e-300, 1e300);
    // A drag over nearly the whole y-label strip on a log axis spanning 1e-300 ... 1e300 would
    // move the bounds out of the double range.
    Drag(plot.get(), Qt::LeftButton, InYLabels(5), InYLabels(H() - 5));
    EXPECT_TRUE(std::isfinite(plot->YMax()));
    EXPECT_TRUE(std::isfinite(plot->YMin()));
}

// ---------------------------------------------------------------------------
// Export

namespace {
QRectF SvgViewBox(const QByteArray& svg)
{
    QXmlStreamReader xml(svg);
    // Only the first start element is read: an svg element with four viewBox numbers gives the
    // rectangle, anything else gives an empty QRectF.
    while (xml.readNextStartElement()) {
        if (xml.name() == QStringLiteral("svg")) {
            const QStringList v = xml.attributes().value(QStringLiteral("viewBox")).toString().split(' ');
            if (v.size() == 4)
                return QRectF(v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), v[3].toDouble());
        }
        break;
    }
    return QRectF();
}
} // namespace

TEST_F(XYPlotMouse, FileExportsAtTheFixedSizeLeaveTheWidgetAlone)
{
    std::vector<TPlotPoint> pts;
    for (int i = 0; i < 100; ++i)
        pts.push_back({i * 1.0, i % 7 * 1.0});
    const std::vector<TPlotPoint> labels = {{10, 3}};
    plot->AddPlot(pts, labels, 0, clRed, 5);
    const QSize size = plot->size();
    const QImage picture = plot->PaintBitmap();
    const TIntRect strip = plot->Strips().plot.FDestRect;
    const QColor color = plot->Color();
    QTemporaryDir dir;
    // Fonts changed just before an export are drawn and laid out with.
    plot->PlotTitleFont().setPointSize(16);

    const QString bmp = dir.filePath(QStringLiteral("plot.bmp"));
    plot->SaveBitmapFile(bmp);
    QImage img(bmp, "BMP");
    ASSERT_FALSE(img.isNull());
    // The file export has a fixed size of 1500 x 1000, whatever the widget's size.
    EXPECT_EQ(img.size(), QSize(1500, 1000));
    EXPECT_EQ(img.pixelColor(1495, 500), clWhite);

    const QString svgName = dir.filePath(QStringLiteral("plot.svg"));
    plot->SaveMetafileFile(svgName);
    QFile f(svgName);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray svg = f.readAll();
    EXPECT_EQ(SvgViewBox(svg), QRectF(0, 0, 1500, 1000));
    QSvgRenderer renderer(svg);
    EXPECT_TRUE(renderer.isValid());

    // No error messages from either file export.
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(plot->size(), size);
    EXPECT_EQ(plot->Strips().plot.FDestRect, strip);
    EXPECT_EQ(plot->Color(), color);
    // The exports leave the widget's size, layout, colour and picture unchanged.
    EXPECT_EQ(plot->PaintBitmap(), picture);
}

TEST_F(XYPlotMouse, ClipboardExportsAtTheCallersSize)
{
    QClipboard* cb = QGuiApplication::clipboard();
    plot->CopyBitmapToClipboard(800, 600);
    EXPECT_EQ(cb->image().size(), QSize(800, 600));

    plot->CopyMetafileToClipboard(1500, 1000);
    const QMimeData* md = cb->mimeData();
    ASSERT_NE(md, nullptr);
    ASSERT_TRUE(md->hasFormat(QStringLiteral("image/svg+xml")));
    const QByteArray svg = md->data(QStringLiteral("image/svg+xml"));
    EXPECT_EQ(SvgViewBox(svg), QRectF(0, 0, 1500, 1000));
    EXPECT_TRUE(QSvgRenderer(svg).isValid());
    EXPECT_TRUE(TakeMessages().empty());
    // The clipboard exports leave the widget's width as it was.
    EXPECT_EQ(plot->width(), 510 + Left());
}

// Every export draws the data, not only the frame: the red curve is in the
// files and in both clipboard formats, and a plot without data has no red.
TEST_F(XYPlotMouse, ExportsShowTheData)
{
    QClipboard* cb = QGuiApplication::clipboard();
    QTemporaryDir dir;
    const QString bmp = dir.filePath(QStringLiteral("plot.bmp")), svg = dir.filePath(QStringLiteral("plot.svg"));
    // Runs all four exports and returns the ink of five pictures: the two files, the clipboard
    // bitmap, the clipboard SVG drawn, and the image placed on the clipboard along with the SVG.
    auto exports = [&] {
        plot->SaveBitmapFile(bmp);
        plot->SaveMetafileFile(svg);
        QFile file(svg);
        const QByteArray svgText = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        plot->CopyBitmapToClipboard(800, 600);
        const QImage clipboardBitmap = cb->image();
        plot->CopyMetafileToClipboard(800, 600);
        const QMimeData* md = cb->mimeData();
        const QByteArray clipboardSvg = md ? md->data(QStringLiteral("image/svg+xml")) : QByteArray();
        const QImage besideSvg = cb->image();
        return std::vector<TInkCount>{CountInk(QImage(bmp, "BMP")), CountInk(DrawSvg(svgText)),
                                      CountInk(clipboardBitmap), CountInk(DrawSvg(clipboardSvg)),
                                      CountInk(besideSvg)};
    };
    for (const TInkCount& ink : exports())
        EXPECT_EQ(ink.red, 0);

    std::vector<TPlotPoint> pts;
    for (int i = 0; i <= 100; ++i)
        pts.push_back({i * 1.0, 5 + 4 * std::sin(i / 5.0)});
    plot->AddPlot(pts, {}, 0, clRed, 0);
    const char* names[] = {"BMP file", "SVG file", "clipboard bitmap", "clipboard SVG", "bitmap beside the SVG"};
    const std::vector<TInkCount> inks = exports();
    for (size_t i = 0; i < inks.size(); ++i)
        EXPECT_GT(inks[i].red, 300) << names[i];
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(XYPlotMouse, FailedExportsSayWhat)
{
    // A folder that does not exist, so both file saves fail.
    const QString nowhere = QStringLiteral("/nonexistent-folder-of-the-tests/plot");
    plot->SaveBitmapFile(nowhere + ".bmp");
    plot->SaveMetafileFile(nowhere + ".svg");
    // A width of 0 and a height of -1 make the clipboard exports fail.
    plot->CopyBitmapToClipboard(0, 1000);
    plot->CopyMetafileToClipboard(1500, -1);
    const std::vector<TCapturedMessage> m = TakeMessages();
    // One message for each failed export, in the order of the calls.
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].text, "Could not Save BMP File");
    EXPECT_EQ(m[1].text, "Could not Save EMF File");
    EXPECT_EQ(m[2].text, "Could not Save BMP to Clipboard");
    EXPECT_EQ(m[3].text, "Could not Save EMF to Clipboard");
    // The failed exports leave the plot strip at 500 pixels wide.
    EXPECT_EQ(plot->Strips().plot.Width(), 500);
}
