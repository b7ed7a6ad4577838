/*
 * Turns Qt mouse events into press, move and release steps, each with a button and a set of held
 * buttons and modifiers, and uses them to pan, zoom, measure and show the cursor's coordinates. A
 * press records which area was hit (y labels, x labels or plot, from the rectangles SetHitRects
 * made) and which gesture starts. Moves change the bounds through SetBounds, track the cursor in
 * data units and drive the coordinate box. A release finishes a rectangle zoom or a measurement
 * and rebuilds the picture.
 */
#include "components/xy_plot.h"
#include "components/xy_plot_private.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace xyplot;

namespace {
// A right drag shorter than this along an axis leaves that axis alone; a
// click without a drag zooms nothing.
constexpr int kMinZoomDrag = 3;

// Event positions are clamped so that pixel sums cannot overflow.
int ClampCoord(int v) { return std::clamp(v, -kPixelLimit, kPixelLimit); }
} // namespace

double TXYPlot::PixelToDataX(int px) const
{
    const TAxisMap xm = XMap(LiveContext());
    // Measured from the plot strip's left edge, in widget pixels.
    return xm.ValueAt(static_cast<double>(px) - FStrips.plot.FDestRect.left);
}

double TXYPlot::PixelToDataY(int py) const
{
    const TAxisMap ym = YMap(LiveContext(), false);
    // Pixel rows grow downwards, so the distance is taken upwards from the plot strip's bottom;
    // the unscaled map gives data values even on the relative y scale.
    return ym.ValueAt(static_cast<double>(FStrips.plot.FDestRect.top) + FStrips.plot.Height() - py);
}

int TXYPlot::SampleIndexAt(double x) const
{
    const TPlotListMember* head = FPlotList.Head();
    // Indices refer to the first data set only; with no data sets, the index is 0.
    return head ? xyplot::SampleIndexAt(head->FX, x) : 0;
}

void TXYPlot::MouseDown(TMouseButton, TShiftState shift, int x, int y)
{
    x = ClampCoord(x);
    y = ClampCoord(y);
    FPressInXLabels = FPressInYLabels = FPressInPlot = false;
    if (PointInRect(FYLabelHitRect, x, y))
        FPressInYLabels = true;
    else if (PointInRect(FXLabelHitRect, x, y))
        FPressInXLabels = true;
    else if (PointInRect(FPlotHitRect, x, y))
        FPressInPlot = true;

    // Only a press of exactly one button without modifiers starts a drag.
    if (shift == ssLeft) {
        FPanning = true;
    } else if (shift == ssRight) {
        if (FPressInPlot)
            FRectZooming = true;
        else
            FAxisZooming = true;
    } else if (shift == ssMiddle) {
        FMeasuring = true;
        FMeasureX1 = x;
        // Starting two pixels apart makes the ends differ, so Paint shows the line at once.
        FMeasureX2 = x + 2;
        FMeasureY = y;
        RequestUpdate();
    }
    if (FRectZooming && MouseControl) {
        // The zoom box starts as a 2×2 square at the press point, which stays its fixed corner.
        FZoomRect = TIntRect{x, y, x + 2, y + 2};
        FZoomAnchorX = x;
        FZoomAnchorY = y;
        RequestUpdate();
    }
    FLastMouseX = x;
    FLastMouseY = y;
}

void TXYPlot::MouseMove(TShiftState, int x, int y)
{
    x = ClampCoord(x);
    y = ClampCoord(y);
    const int W = FStrips.plot.Width();
    const int H = FStrips.plot.Height();
    const bool logX = FXAxisFormat == TAxisFormat::Log;
    // dx and dy are the drag in data units, or in decades on a log axis: in a plot 400 pixels wide
    // over 0 to 100, a move of 8 pixels gives dx = 2.
    const bool logY = FYAxisFormat == TAxisFormat::Log;
    // Before the first layout the plot has no size: nothing to move by.
    const double dx = W > 0 ? (x - FLastMouseX) * (logX ? FLogXMax - FLogXMin : FXMax - FXMin) / W : 0.0;
    const double dy = H > 0 ? (y - FLastMouseY) * (logY ? FLogYMax - FLogYMin : FYMax - FYMin) / H : 0.0;
    FLastMouseX = x;
    FLastMouseY = y;

    if (MouseControl) {
        if (FPanning && (FPressInPlot || FPressInXLabels || FPressInYLabels)) {
            // A press in the plot pans both axes; a press in a label strip pans only that axis.
            double x0 = FXMin, x1 = FXMax, y0 = FYMin, y1 = FYMax;
            if (FPressInPlot || FPressInYLabels) {
                if (logY) {
                    // When the cursor moves down, adding dy raises the range, so the data follows
                    // the cursor; on a log axis the shift is a factor of 10^dy.
                    y0 *= std::pow(10.0, dy);
                    y1 *= std::pow(10.0, dy);
                } else {
                    y0 += dy;
                    y1 += dy;
                }
            }
            if (FPressInPlot || FPressInXLabels) {
                if (logX) {
                    x0 /= std::pow(10.0, dx);
                    x1 /= std::pow(10.0, dx);
                } else {
                    // Subtracting dx turns 0 to 100 into −2 to 98 for the example above, again
                    // following the cursor.
                    x0 -= dx;
                    x1 -= dx;
                }
            }
            SetBounds(x0, x1, y0, y1);
            // With AutoRedraw on, SetBounds has already redrawn; otherwise it only marked the
            // picture stale, so the changed strips are drawn here.
            if (!FAutoRedraw) {
                RedrawPlotArea();
                DrawXLabels();
                DrawYLabels();
            }
        }
        if (FAxisZooming) {
            // Only the upper bound moves, by twice the drag, while the lower bound stays fixed:
            // the 8-pixel move above takes 0 to 100 to 0 to 96.
            double x1 = FXMax, y1 = FYMax;
            if (FPressInYLabels)
                y1 = logY ? y1 * std::pow(10.0, 2 * dy) : y1 + 2 * dy;
            if (FPressInXLabels)
                x1 = logX ? x1 / std::pow(10.0, 2 * dx) : x1 - 2 * dx;
            SetBounds(FXMin, x1, FYMin, y1);
            if (!FAutoRedraw) {
                RedrawPlotArea();
                DrawXLabels();
                DrawYLabels();
            }
        }
        if (FRectZooming && FZoomRect) {
            // The box is rebuilt from the fixed corner, so dragging up or to the left still gives
            // a positive size.
            const int left = std::min(FZoomAnchorX, x);
            const int top = std::min(FZoomAnchorY, y);
            FZoomRect = TIntRect{left, top, left + std::abs(x - FZoomAnchorX), top + std::abs(y - FZoomAnchorY)};
            RequestUpdate();
        }
    }

    FMouseX = PixelToDataX(x);
    FMouseY = PixelToDataY(y);

    if (FMeasuring) {
        FMeasureX2 = x;
        RequestUpdate();
    }

    if (!FAxisZooming && !FPanning) {
        // The box is an overlay over its own place: a move repaints that
        // place alone, and nothing at all while no box is shown.
        if (PointInRect(FPlotHitRect, x, y)) {
            // Shown from the second move inside the plot area on.
            const bool wasShown = FCoordShown;
            FCoordShown = FShowCoordinates && FMouseInPlot && Shown();
            FMouseInPlot = true;
            if (FCoordShown || wasShown)
                RequestCoordUpdate();
        } else {
            FMouseInPlot = false;
            if (FCoordShown) {
                FCoordShown = false;
                RequestCoordUpdate();
            }
        }
    }
}

void TXYPlot::MouseUp(TMouseButton, TShiftState, int, int)
{
    FPanning = false;
    FAxisZooming = false;
    if (FRectZooming && MouseControl && FZoomRect) {
        const TIntRect r = *FZoomRect;
        FZoomRect.reset();
        // An axis dragged less than kMinZoomDrag pixels keeps its bounds: a 10×1 box zooms x
        // alone.
        const bool zoomX = r.Width() >= kMinZoomDrag;
        const bool zoomY = r.Height() >= kMinZoomDrag;
        if (zoomX || zoomY) {
            const double x0 = zoomX ? PixelToDataX(r.left) : FXMin;
            const double x1 = zoomX ? PixelToDataX(r.right) : FXMax;
            // The box's bottom row gives the lower data value, since pixel rows grow downwards.
            const double y0 = zoomY ? PixelToDataY(r.bottom) : FYMin;
            const double y1 = zoomY ? PixelToDataY(r.top) : FYMax;
            SetBounds(x0, x1, y0, y1);
        }
    }
    FZoomRect.reset();
    if (FMeasuring) {
        // The ends are ordered first, so a drag to the left gives the same range as a drag to the
        // right.
        MeasureStartX = PixelToDataX(std::min(FMeasureX1, FMeasureX2));
        MeasureEndX = PixelToDataX(std::max(FMeasureX1, FMeasureX2));
        MeasureStartIndex = SampleIndexAt(MeasureStartX);
        MeasureEndIndex = SampleIndexAt(MeasureEndX);
        Change();
    }
    FRectZooming = false;
    FMeasuring = false;
    // Every release rebuilds the whole picture and repaints, which clears the zoom box and the
    // measuring line.
    RecreateMetafile();
    RequestUpdate();
}

void TXYPlot::DblClick()
{
    if (!MouseControl)
        return;
    // The press flags still hold the area of the double click's first press, because DblClick runs
    // before the second press is recorded.
    if (FPressInPlot) {
        AutoScaleX();
        AutoScaleY();
    } else {
        if (FPressInXLabels)
            AutoScaleX();
        if (FPressInYLabels)
            AutoScaleY();
    }
    RecreateMetafile();
}

// ---------------------------------------------------------------------------
// Qt events

TXYPlot::TShiftState TXYPlot::ShiftOf(const QMouseEvent* e) const
{
    TShiftState s = 0;
    const Qt::MouseButtons b = e->buttons();
    // The buttons held during the event; for a press, these include the pressed button.
    if (b & Qt::LeftButton)
        s |= ssLeft;
    if (b & Qt::RightButton)
        s |= ssRight;
    if (b & Qt::MiddleButton)
        s |= ssMiddle;
    const Qt::KeyboardModifiers m = e->modifiers();
    if (m & Qt::ShiftModifier)
        s |= ssShift;
    if (m & Qt::ControlModifier)
        s |= ssCtrl;
    if (m & Qt::AltModifier)
        s |= ssAlt;
    return s;
}

std::optional<TXYPlot::TMouseButton> TXYPlot::ButtonOf(Qt::MouseButton b)
{
    switch (b) {
    case Qt::LeftButton:
        return TMouseButton::mbLeft;
    case Qt::RightButton:
        return TMouseButton::mbRight;
    case Qt::MiddleButton:
        return TMouseButton::mbMiddle;
    default:
        // Other buttons, such as side buttons, are ignored by the press, double-click and release
        // handlers.
        return std::nullopt;
    }
}

namespace {
QPoint EventPos(const QMouseEvent* e)
{
    const QPointF p = e->position();
    // floor instead of truncation turns −0.5 into −1 rather than 0, so points just left of or
    // above the widget stay outside it.
    return QPoint(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
}
} // namespace

void TXYPlot::mousePressEvent(QMouseEvent* e)
{
    const auto b = ButtonOf(e->button());
    if (!b)
        return;
    const QPoint pos = EventPos(e);
    MouseDown(*b, ShiftOf(e), pos.x(), pos.y());
}

void TXYPlot::mouseDoubleClickEvent(QMouseEvent* e)
{
    const auto b = ButtonOf(e->button());
    if (!b)
        return;
    // The second press of a double click: the rescaling, then a press that
    // starts no drag.
    if (*b == TMouseButton::mbLeft)
        DblClick();
    const QPoint pos = EventPos(e);
    MouseDown(*b, ShiftOf(e) | ssDouble, pos.x(), pos.y());
}

void TXYPlot::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = EventPos(e);
    MouseMove(ShiftOf(e), pos.x(), pos.y());
}

void TXYPlot::mouseReleaseEvent(QMouseEvent* e)
{
    const auto b = ButtonOf(e->button());
    if (!b)
        return;
    const QPoint pos = EventPos(e);
    MouseUp(*b, ShiftOf(e), pos.x(), pos.y());
}
