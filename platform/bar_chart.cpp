/*
 * Computes where a bar chart's parts go in a rectangle and paints them with a QPainter. Layout
 * works out, from the active series and the axis settings, the data ranges, the whole-pixel plot
 * rectangle, the value ticks and the x labels that survive collision. BarRect maps one bar through
 * such a layout, and render draws from it: title, grid, bars, marks, axes, legend. Image, Svg and
 * TBarChartView all go through render, so screen, pictures and files share one layout. Series sit
 * in a deque, so references handed out by AddSeries stay valid as more are added.
 */
#include "platform/bar_chart.h"

#include "platform/number_text.h"
#include "platform/picture_export.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Tick marks are this long in pixels, and Layout reserves the same length below the plot and left
// of it.
constexpr double kTickLength = 4;
// Space between a tick and its label, between labels, around titles.
constexpr double kTextGap = 3;
// Smallest horizontal gap between neighbouring x labels, used both when choosing the x tick step
// and when dropping colliding labels.
constexpr double kLabelGap = 6;
// Side of the legend's colour square, which is also the smallest height of a legend row.
constexpr double kSwatch = 10;

// Fonts are used at their pixel size, so that a chart measures the same on
// the screen, in a 1200 dpi PDF and in a test.
QFont PixelFont(QFont f)
{
    // A font given in points is turned into pixels at 96 dpi: 9 pt gives lround(12.0) = 12 px, and
    // no font gets less than 1 px.
    if (f.pixelSize() <= 0)
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(f.pointSizeF() * 96.0 / 72.0))));
    return f;
}

QString Number(double v, int decimals, bool trimZeros)
{
    QString s = FixedText(v, 15, decimals);
    // Trailing zeros are cut only after a decimal separator, so "2.500" becomes "2.5" and "3.000"
    // becomes "3", while "100" keeps its zeros.
    if (trimZeros && decimals > 0) {
        const QChar sep = QLatin1Char(rtl::DecimalSeparator());
        if (s.contains(sep)) {
            while (s.endsWith(QLatin1Char('0')))
                s.chop(1);
            if (s.endsWith(sep))
                s.chop(1);
        }
    }
    return s;
}

double TextWidth(const QFontMetricsF& fm, const QString& s) { return fm.horizontalAdvance(s); }

// XToPixel and YToPixel divide by the spans, and a plot without area has nothing to map onto, so
// every drawing path checks this first.
bool Drawable(const TBarChartLayout& l)
{
    return l.plot.width() > 0 && l.plot.height() > 0 && l.x.Span() > 0 && l.y.Span() > 0;
}

} // namespace

void TBarSeries::AddXY(double x, double y, const QString& label, const QColor& color)
{
    // upper_bound finds the first bar with a greater x, so a new bar lands after any bars of equal
    // x and their order of addition is kept.
    const auto at = std::upper_bound(FBars.begin(), FBars.end(), x,
                                     [](double v, const TBar& b) { return v < b.x; });
    FBars.insert(at, TBar{x, y, label, color});
}

QString TBarSeries::MarkText(int i) const
{
    const TBar& b = Bar(i);
    switch (MarkStyle) {
    case TBarMarkStyle::Label:
        if (!b.label.isEmpty())
            return b.label;
        break;
    case TBarMarkStyle::Percent: {
        // The share is taken of the sum of absolute heights: bars of 3 and 1 give a total of 4,
        // and bar 0 reads Number(75, 2, true) = "75 %". An all-zero series shows "0 %".
        double total = 0;
        for (const TBar& o : FBars)
            total += std::fabs(o.y);
        return Number(total > 0 ? b.y / total * 100 : 0, 2, true) + " %";
    }
    case TBarMarkStyle::Value:
        break;
    }
    // Value, and Label on an unlabelled bar, both end here; MarkDecimals is clamped to 0..15
    // before formatting.
    return Number(b.y, std::clamp(MarkDecimals, 0, 15), true);
}

TBarChart::TBarChart() { TitleFont.setBold(true); }

TBarSeries& TBarChart::AddSeries(const QString& title, const QColor& color)
{
    // emplace_back on a deque leaves references to existing series valid, which AddSeries relies
    // on.
    FSeries.emplace_back(title, color);
    return FSeries.back();
}

void TBarChart::ClearBars()
{
    for (TBarSeries& s : FSeries)
        s.Clear();
}

bool TBarChart::UsesBarLabels() const
{
    switch (BottomAxis.LabelStyle) {
    case TAxisLabelStyle::Values:
        return false;
    case TAxisLabelStyle::BarLabels:
        return true;
    case TAxisLabelStyle::Auto:
        break;
    }
    // Auto switches to bar labels as soon as one active series has one labelled bar.
    for (const TBarSeries& s : FSeries)
        if (s.Active)
            for (const TBar& b : s.Bars())
                if (!b.label.isEmpty())
                    return true;
    return false;
}

std::vector<std::pair<double, QString>> TBarChart::XBarLabels() const
{
    std::vector<std::pair<double, QString>> out;
    for (const TBarSeries& s : FSeries)
        if (s.Active)
            for (const TBar& b : s.Bars())
                if (!b.label.isEmpty() && std::isfinite(b.x))
                    out.emplace_back(b.x, b.label);
    // stable_sort keeps series order among labels at the same x.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

TBarChartLayout TBarChart::Layout(const QRectF& rect) const
{
    TBarChartLayout l;
    const QRectF area = rect.marginsRemoved(Margins);
    double top = area.top(), bottom = area.bottom(), left = area.left(), right = area.right();

    // Slot and the data ranges come from the active series alone.
    std::vector<std::vector<double>> xs;
    for (const TBarSeries& s : FSeries) {
        if (!s.Active)
            continue;
        xs.emplace_back();
        for (const TBar& b : s.Bars())
            xs.back().push_back(b.x);
    }
    // A positive SlotWidth wins; otherwise the slot comes from the gaps within each series, which
    // is why xs holds one vector per series.
    l.slot = SlotWidth > 0 ? SlotWidth : barchart::SlotWidth(xs);
    std::vector<barchart::TBarSpan> spans;
    std::vector<double> heights;
    bool marks = false;
    for (const TBarSeries& s : FSeries) {
        if (!s.Active)
            continue;
        marks = marks || (s.MarksVisible && s.Count() > 0);
        for (const TBar& b : s.Bars()) {
            spans.push_back(barchart::BarSpan(b.x, l.slot, s.BarWidthPercent, s.OffsetPercent));
            heights.push_back(b.y);
        }
    }
    l.x = BottomAxis.Automatic ? barchart::XRange(spans, l.slot) : barchart::TRange{BottomAxis.Minimum, BottomAxis.Maximum};
    l.y = LeftAxis.Automatic ? barchart::YRange(heights) : barchart::TRange{LeftAxis.Minimum, LeftAxis.Maximum};
    // The test !(span > 0) also catches NaN, and isfinite catches infinity. Such a range becomes
    // one unit wide from its minimum, so 5..5 turns into 5..6 and the later divisions by the span
    // stay finite.
    if (!(l.x.Span() > 0) || !std::isfinite(l.x.Span()))
        l.x = {l.x.min, l.x.min + 1};
    if (!(l.y.Span() > 0) || !std::isfinite(l.y.Span()))
        l.y = {l.y.min, l.y.min + 1};

    if (!Title.isEmpty())
        top += QFontMetricsF(PixelFont(TitleFont)).height() + kTextGap;
    if (ShowLegend) {
        const QFontMetricsF fm(PixelFont(LegendFont));
        double widest = 0;
        for (const TBarSeries& s : FSeries)
            if (s.Active)
                widest = std::max(widest, TextWidth(fm, s.Title));
        // The legend takes its widest title, the swatch and four gaps: three between plot and
        // swatch, one between swatch and text, as render places them.
        if (widest > 0)
            right -= widest + kSwatch + 4 * kTextGap;
    }
    const bool barLabels = UsesBarLabels();
    if (BottomAxis.Visible) {
        // Below the plot go a tick, a gap and one line of labels, plus a gap and a line for an
        // axis title.
        bottom -= kTickLength + kTextGap + QFontMetricsF(PixelFont(BottomAxis.LabelFont)).height();
        if (!BottomAxis.Title.isEmpty())
            bottom -= kTextGap + QFontMetricsF(PixelFont(BottomAxis.TitleFont)).height();
        // The outermost bar labels stand wholly inside the chart.
        if (barLabels) {
            const QFontMetricsF fm(PixelFont(BottomAxis.LabelFont));
            double half = 0;
            for (const auto& [x, text] : XBarLabels())
                half = std::max(half, TextWidth(fm, text) / 2);
            // Each side is pulled in by half the widest bar label, so a label centred on the
            // plot's outermost x still fits inside the area.
            left = std::max(left, area.left() + half);
            right = std::min(right, area.right() - half);
        }
    }
    // Half a label's height above the plot keeps the top y label inside.
    if (LeftAxis.Visible && Title.isEmpty())
        top += QFontMetricsF(PixelFont(LeftAxis.LabelFont)).height() / 2;
    // Rounding inward gives the plot whole-pixel edges.
    top = std::ceil(top);
    bottom = std::floor(bottom);
    const double plotHeight = bottom - top;

    // Marks above the tallest bar (and below the deepest) stay in the plot.
    if (marks && LeftAxis.Automatic) {
        const double m = QFontMetricsF(PixelFont(MarkFont)).height() + kTextGap;
        // Room is made only when more than 3 mark heights remain. perPixel is the data per pixel
        // once a mark height is kept free at top and bottom. Example: y 0..100, plot 120 px, m =
        // 15 gives 100/90 ≈ 1.11, so y.max grows to about 116.7.
        if (plotHeight > 3 * m) {
            const double span = l.y.Span();
            double hi = 0, lo = 0;
            for (double h : heights)
                if (std::isfinite(h)) {
                    hi = std::max(hi, h);
                    lo = std::min(lo, h);
                }
            const double perPixel = span / (plotHeight - 2 * m);
            if (hi > 0)
                l.y.max = std::max(l.y.max, hi + m * perPixel);
            if (lo < 0)
                l.y.min = std::min(l.y.min, lo - m * perPixel);
        }
    }

    if (LeftAxis.Visible && plotHeight > 0) {
        const QFontMetricsF fm(PixelFont(LeftAxis.LabelFont));
        // Y labels stack vertically, so the step is fitted against the label height alone.
        const double step = barchart::FitTickStep(l.y, plotHeight, LeftAxis.Increment, kTextGap,
                                                  [&](const std::vector<double>&, int) { return fm.height(); });
        double widest = 0;
        if (step > 0) {
            l.yTicks = barchart::TicksAtStep(l.y.min, l.y.max, step);
            l.yDecimals = barchart::StepDecimals(step);
            for (double v : l.yTicks)
                widest = std::max(widest, TextWidth(fm, Number(v, l.yDecimals, false)));
        }
        // The rotated axis title stands sideways, so its font height counts towards the width
        // reserved on the left.
        left += widest + kTickLength + kTextGap;
        if (!LeftAxis.Title.isEmpty())
            left += QFontMetricsF(PixelFont(LeftAxis.TitleFont)).height() + kTextGap;
    }
    left = std::ceil(left);
    right = std::floor(right);
    // With too small a rectangle the margins can cross; clamping at 0 leaves an empty plot that
    // Drawable rejects.
    l.plot = QRectF(left, top, std::max(0.0, right - left), std::max(0.0, plotHeight));

    if (BottomAxis.Visible && !barLabels && l.plot.width() > 0) {
        const QFontMetricsF fm(PixelFont(BottomAxis.LabelFont));
        // X labels sit side by side, so the step is fitted against the widest label text at the
        // decimals proposed.
        const double step = barchart::FitTickStep(l.x, l.plot.width(), BottomAxis.Increment, kLabelGap,
                                                  [&](const std::vector<double>& ticks, int decimals) {
                                                      double w = 0;
                                                      for (double v : ticks)
                                                          w = std::max(w, TextWidth(fm, Number(v, decimals, false)));
                                                      return w;
                                                  });
        if (step > 0) {
            l.xTicks = barchart::TicksAtStep(l.x.min, l.x.max, step);
            l.xDecimals = barchart::StepDecimals(step);
        }
    }
    if (BottomAxis.Visible && Drawable(l)) {
        const QFontMetricsF fm(PixelFont(BottomAxis.LabelFont));
        std::vector<std::pair<double, QString>> candidates;
        if (barLabels) {
            for (const auto& [x, text] : XBarLabels())
                candidates.emplace_back(l.XToPixel(x), text);
        } else {
            for (double v : l.xTicks)
                candidates.emplace_back(l.XToPixel(v), Number(v, l.xDecimals, false));
        }
        std::vector<barchart::TLabelSpan> spans;
        for (const auto& [px, text] : candidates)
            spans.push_back({px, TextWidth(fm, text)});
        // KeepSeparated returns the indices of the candidates kept, so that no two are closer than
        // kLabelGap and none leaves the area; the rest are not drawn.
        for (size_t k : barchart::KeepSeparated(spans, kLabelGap, area.left(), area.right()))
            l.xLabels.push_back(candidates[k]);
    }
    return l;
}

QRectF TBarChart::BarRect(const TBarChartLayout& l, int s, int i) const
{
    if (s < 0 || s >= SeriesCount() || !Drawable(l))
        return {};
    const TBarSeries& series = Series(s);
    if (!series.Active || i < 0 || i >= series.Count())
        return {};
    const TBar& b = series.Bar(i);
    const barchart::TBarSpan span = barchart::BarSpan(b.x, l.slot, series.BarWidthPercent, series.OffsetPercent);
    // Whole pixels: bars of equal data width look equal and tests can
    // name the pixels a bar covers.
    const double clampLo = l.plot.left() - 1, clampHi = l.plot.right() + 1;
    double x0 = std::clamp(std::round(l.XToPixel(span.left)), clampLo, clampHi);
    double x1 = std::clamp(std::round(l.XToPixel(span.right)), clampLo, clampHi);
    // A bar narrower than a pixel is still drawn one pixel wide.
    if (x1 - x0 < 1)
        x1 = x0 + 1;
    // A positive bar runs from its height down to 0 and a negative one from 0 down to its height;
    // both ends are clamped into the plot.
    const double yTop = std::clamp(std::round(l.YToPixel(std::max(b.y, 0.0))), l.plot.top(), l.plot.bottom());
    const double yBottom = std::clamp(std::round(l.YToPixel(std::min(b.y, 0.0))), l.plot.top(), l.plot.bottom());
    // std::clamp lets NaN through, so a bar with a non-numeric x or y gives an empty rectangle
    // here.
    if (!std::isfinite(x0) || !std::isfinite(yTop) || !std::isfinite(yBottom))
        return {};
    return QRectF(x0, yTop, x1 - x0, yBottom - yTop);
}

void TBarChart::render(QPainter& p, const QRectF& rect) const
{
    p.save();
    p.setClipRect(rect, Qt::IntersectClip);
    // Lines and bars lie on whole pixels and stay sharp without antialiasing; text is still
    // smoothed.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    if (BackColor.isValid() && BackColor.alpha() > 0)
        p.fillRect(rect, BackColor);

    const TBarChartLayout l = Layout(rect);
    const QRectF area = rect.marginsRemoved(Margins);
    const QPen axisPen(Qt::black, 1);
    const QPen gridPen(QColor(192, 192, 192), 1, Qt::DotLine);

    if (!Title.isEmpty()) {
        p.setFont(PixelFont(TitleFont));
        p.setPen(Qt::black);
        const double h = QFontMetricsF(p.font()).height();
        p.drawText(QRectF(area.left(), area.top(), area.width(), h), Qt::AlignHCenter | Qt::AlignTop, Title);
    }
    // The title is drawn even when there is no room left for a plot.
    if (!Drawable(l)) {
        p.restore();
        return;
    }

    const auto& xLabels = l.xLabels;

    // Grid first, bars over it, axes over the bars' feet.
    if (BottomAxis.Visible && BottomAxis.Grid) {
        p.setPen(gridPen);
        for (const auto& [px, text] : xLabels)
            p.drawLine(QPointF(std::round(px), l.plot.top()), QPointF(std::round(px), l.plot.bottom()));
    }
    if (LeftAxis.Visible && LeftAxis.Grid) {
        p.setPen(gridPen);
        for (double v : l.yTicks) {
            const double py = std::round(l.YToPixel(v));
            p.drawLine(QPointF(l.plot.left(), py), QPointF(l.plot.right(), py));
        }
    }

    p.save();
    // The extra pixel keeps the right and bottom edges inside the clip; bars are cut here at their
    // clamped ends.
    p.setClipRect(l.plot.adjusted(0, 0, 1, 1), Qt::IntersectClip);
    // The zero line shows only when the y range straddles zero.
    if (l.y.min < 0 && l.y.max > 0) {
        p.setPen(QPen(Qt::gray, 1));
        const double py = std::round(l.YToPixel(0));
        p.drawLine(QPointF(l.plot.left(), py), QPointF(l.plot.right(), py));
    }
    for (int s = 0; s < SeriesCount(); ++s) {
        const TBarSeries& series = Series(s);
        if (!series.Active)
            continue;
        for (int i = 0; i < series.Count(); ++i) {
            const QRectF r = BarRect(l, s, i);
            if (r.isEmpty())
                continue;
            const QColor c = series.Bar(i).color.isValid() ? series.Bar(i).color : series.Color;
            // The frame comes from a black fill with the colour filled one pixel inside; bars of 2
            // pixels or less in either direction are filled plainly.
            if (series.Outline && r.width() > 2 && r.height() > 2) {
                p.fillRect(r, Qt::black);
                p.fillRect(r.adjusted(1, 1, -1, -1), c);
            } else {
                p.fillRect(r, c);
            }
        }
    }
    p.restore();

    // Marks: above a bar (below a negative one), never over another mark.
    std::vector<QRectF> placed;
    const QFontMetricsF markFm(PixelFont(MarkFont));
    p.setFont(PixelFont(MarkFont));
    p.setPen(Qt::black);
    for (int s = 0; s < SeriesCount(); ++s) {
        const TBarSeries& series = Series(s);
        if (!series.Active || !series.MarksVisible)
            continue;
        for (int i = 0; i < series.Count(); ++i) {
            const QRectF bar = BarRect(l, s, i);
            // A zero-height bar gives a rectangle that is empty but not null, so it is skipped in
            // the bar loop and still gets a mark here.
            if (bar.isNull())
                continue;
            const QString text = series.MarkText(i);
            const double w = TextWidth(markFm, text), h = markFm.height();
            const double y = series.Bar(i).y >= 0 ? bar.top() - kTextGap - h : bar.bottom() + kTextGap;
            const QRectF box(bar.center().x() - w / 2, y, w, h);
            // Marks go in series then bar order, and a mark that would leave the rectangle or
            // touch an earlier one is dropped.
            if (!rect.contains(box))
                continue;
            if (std::any_of(placed.begin(), placed.end(), [&](const QRectF& o) { return o.intersects(box); }))
                continue;
            placed.push_back(box);
            p.drawText(box, Qt::AlignCenter, text);
        }
    }

    p.setPen(axisPen);
    if (BottomAxis.Visible) {
        const double y = l.plot.bottom();
        p.drawLine(QPointF(l.plot.left(), y), QPointF(l.plot.right(), y));
        const QFont font = PixelFont(BottomAxis.LabelFont);
        const QFontMetricsF fm(font);
        p.setFont(font);
        for (const auto& [px, text] : xLabels) {
            const double x = std::round(px);
            p.drawLine(QPointF(x, y), QPointF(x, y + kTickLength));
            const double w = TextWidth(fm, text);
            // The tick uses the rounded pixel and the label centres on the exact one, which is
            // within half a pixel.
            p.drawText(QRectF(px - w / 2, y + kTickLength + kTextGap, w, fm.height()), Qt::AlignCenter, text);
        }
        if (!BottomAxis.Title.isEmpty()) {
            p.setFont(PixelFont(BottomAxis.TitleFont));
            const double h = QFontMetricsF(p.font()).height();
            p.drawText(QRectF(l.plot.left(), area.bottom() - h, l.plot.width(), h), Qt::AlignCenter,
                       BottomAxis.Title);
        }
    }
    if (LeftAxis.Visible) {
        const double x = l.plot.left();
        p.drawLine(QPointF(x, l.plot.top()), QPointF(x, l.plot.bottom()));
        const QFont font = PixelFont(LeftAxis.LabelFont);
        const QFontMetricsF fm(font);
        p.setFont(font);
        const double labelRight = x - kTickLength - kTextGap;
        for (double v : l.yTicks) {
            const double py = std::round(l.YToPixel(v));
            p.drawLine(QPointF(x - kTickLength, py), QPointF(x, py));
            // Labels are right-aligned in a strip from the area's left edge to the tick gap,
            // centred on their tick.
            p.drawText(QRectF(area.left(), py - fm.height() / 2, labelRight - area.left(), fm.height()),
                       Qt::AlignRight | Qt::AlignVCenter, Number(v, l.yDecimals, false));
        }
        if (!LeftAxis.Title.isEmpty()) {
            p.save();
            p.setFont(PixelFont(LeftAxis.TitleFont));
            const double h = QFontMetricsF(p.font()).height();
            p.translate(area.left(), l.plot.center().y());
            // After the turn, local x points up the page and local y to the right, so the title
            // reads bottom to top in the strip Layout reserved at the left edge.
            p.rotate(-90);
            p.drawText(QRectF(-l.plot.height() / 2, 0, l.plot.height(), h), Qt::AlignCenter, LeftAxis.Title);
            p.restore();
        }
    }

    if (ShowLegend) {
        const QFont font = PixelFont(LegendFont);
        const QFontMetricsF fm(font);
        p.setFont(font);
        // A row is as tall as the taller of text and swatch.
        const double h = std::max(fm.height(), kSwatch);
        double y = l.plot.top();
        const double x = l.plot.right() + 3 * kTextGap;
        for (const TBarSeries& s : FSeries) {
            if (!s.Active)
                continue;
            p.fillRect(QRectF(x, y + (h - kSwatch) / 2, kSwatch, kSwatch), s.Color);
            p.setPen(Qt::black);
            p.drawText(QRectF(x + kSwatch + kTextGap, y, area.right() - x - kSwatch - kTextGap, h),
                       Qt::AlignLeft | Qt::AlignVCenter, s.Title);
            y += h + kTextGap;
        }
    }
    p.restore();
}

QImage TBarChart::Image(const QSize& size) const
{
    // The bitmap starts transparent, so only BackColor, when set, gives it a background.
    return RenderBitmap(size, QImage::Format_ARGB32_Premultiplied, Qt::transparent,
                        [&](QPainter& p) { render(p, QRectF(QPointF(0, 0), QSizeF(size))); });
}

QByteArray TBarChart::Svg(const QSize& size) const
{
    return RenderSvg(size, Title, [&](QPainter& p) { render(p, QRectF(QPointF(0, 0), QSizeF(size))); });
}

TBarChartView::TBarChartView(QWidget* parent) : QWidget(parent) {}

void TBarChartView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The view draws its chart over its whole client rectangle on every paint.
    FChart.render(p, QRectF(rect()));
}
