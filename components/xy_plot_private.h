#pragma once
// Shared between the XY plot's source files: the render context that the
// screen and the exports draw from, and small drawing helpers.

#include "components/xy_plot.h"

#include <QLine>
#include <QPainter>
#include <QRect>

#include <vector>

// Everything one drawing reads that may differ between the screen and an
// export: the strip layout for the target size, the show flags that layout
// kept, the background and a working copy of the bounds (the stick rule
// may lower YMin for the drawing).
struct TXYPlot::TRenderContext {
    TPlotStrips strips;
    bool showXLabel = true, showYLabel = true, showXTitle = true, showYTitle = true, showPlotTitle = true;
    TColor color;
    double xMin = 0, xMax = 1, yMin = 0, yMax = 1;
    double logXMin = 0, logXMax = 1, logYMin = 0, logYMax = 1;
    int width = 0;   // size of the whole picture
    int height = 0;
    bool live = false;
    std::vector<double> xTicks, yTicks;  // linear tick values of this drawing
};

namespace xyplot {

inline QRect ToQRect(const TIntRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

// The platform's LineTo leaves out the end pixel, Qt's drawLine does not;
// axis-aligned segments are shortened by that pixel.
inline void AddSegment(std::vector<QLine>& out, int x1, int y1, int x2, int y2)
{
    if (x1 == x2 && y1 == y2)
        return;
    if (x1 == x2)
        y2 += (y2 > y1) ? -1 : 1;
    else if (y1 == y2)
        x2 += (x2 > x1) ? -1 : 1;
    out.emplace_back(x1, y1, x2, y2);
}

// Confines a painter to one strip: origin at its top-left corner, clipped to it.
class TStripPainter {
public:
    TStripPainter(QPainter& p, const TPaintPage& page) : FPainter(p)
    {
        FPainter.save();
        FPainter.translate(page.FDestRect.left, page.FDestRect.top);
        FPainter.setClipRect(QRect(0, 0, page.Width(), page.Height()));
    }
    ~TStripPainter() { FPainter.restore(); }
    TStripPainter(const TStripPainter&) = delete;
    TStripPainter& operator=(const TStripPainter&) = delete;

private:
    QPainter& FPainter;
};

} // namespace xyplot
