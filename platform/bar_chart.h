#pragma once
// Bar charts of isotope patterns: series of bars at numeric x (m/z or
// nominal mass), each series with its colour, bar width and offset in per
// cent, optional marks above the bars, axis titles, legend, axes and grid
// switched per chart. One render routine draws the chart for the window
// (TBarChartView), for report pictures and for exported files, so they all
// show the same picture. Qt Charts places bars in categories only; patterns
// need bars at their masses, hence this small chart of our own.
//
// Geometry (the TeeChart conventions the windows were designed with):
// - A bar slot is the smallest gap between neighbouring x values within one
//   series (1 for a series of one bar, or TBarChart::SlotWidth when set).
//   A bar is BarWidthPercent of that slot wide and is shifted by
//   OffsetPercent of its own width (negative: to the left), so that series
//   drawn at the same x stay visible side by side.
// - Series are drawn in the order they were added; a later one covers an
//   earlier one. An inactive series is neither drawn nor scaled nor listed.
// - Bars stand on the zero line; negative heights hang below it. The y axis
//   always includes 0; the x axis shows every bar with a quarter slot to
//   spare (three slots around bars that all stand at one place). A fixed
//   range (TBarAxis::SetRange) replaces either of them.
// - Tick labels never overlap: the tick step (1, 2 or 5 times a power of
//   ten, starting from the XY plot's step or from Increment) grows until the
//   labels fit, and bar labels that would collide are left out.
//
// Drawing: render() draws into `rect` in the painter's logical units, taken
// as pixels at 96 dpi (fonts are used at their pixel size). To draw into a
// printer or PDF, scale the painter so that one unit is 1/96 inch first.
//
// Example: the comparison of a measured with a calculated pattern, as the
// report pictures show it (no legend, no left axis, values on the x axis):
//
//     TBarChart chart;
//     chart.ShowLegend = false;
//     chart.LeftAxis.Visible = false;
//     chart.BottomAxis.Grid = false;
//     chart.BottomAxis.LabelStyle = TAxisLabelStyle::Values;
//     for (auto [title, colour, offset] : {std::tuple{"Diff", Qt::red, -20.0},
//                                          {"Meas", Qt::green, 0.0},
//                                          {"Calcd", Qt::blue, -10.0}}) {
//         TBarSeries& s = chart.AddSeries(title, colour);
//         s.BarWidthPercent = 50;
//         s.OffsetPercent = offset;
//         s.Outline = false;
//     }
//     chart.Series(1).AddXY(500.2, 100);    // measured
//     chart.Series(1).AddXY(501.2, 27.4);
//     chart.Series(2).AddXY(500.21, 100);   // calculated
//     chart.Series(2).AddXY(501.21, 26.9);
//     chart.render(painter, QRectF(0, 0, 300, 150));
//
// The slot is 1 (the gap within each series), each bar 0.5 wide; the
// calculated bars stand 0.05 left of their mass and cover the measured ones
// only where the two overlap. The x axis spans 499.66 .. 501.70 and is
// labelled 500.0, 500.5, 501.0 and 501.5: at 300 pixels a step of 0.1 or
// 0.2 leaves too little room for such labels.

#include "plot_math/bar_chart_math.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QMarginsF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <deque>
#include <utility>
#include <vector>

class QPainter;

// What the mark above a bar says.
enum class TBarMarkStyle {
    Value,   // the height, with MarkDecimals decimals (trailing zeros dropped)
    Label,   // the bar's label, or its value when it has none
    Percent, // the height as a share of the series' total, "75.78 %"
};

// What the x axis is labelled with.
enum class TAxisLabelStyle {
    Auto,      // the bars' labels when any bar has one, else values
    Values,    // evenly stepped values
    BarLabels, // each labelled bar's label under its x
};

struct TBar {
    double x = 0;
    double y = 0;
    QString label; // x-axis label and mark text; may be empty
    QColor color;  // invalid: the series' colour
};

class TBarSeries {
public:
    TBarSeries(const QString& title, const QColor& color) : Title(title), Color(color) {}

    QString Title;
    QColor Color;
    double BarWidthPercent = 70;
    double OffsetPercent = 0;
    bool Active = true;
    bool Outline = true; // a 1-pixel black frame around each bar
    bool MarksVisible = false;
    TBarMarkStyle MarkStyle = TBarMarkStyle::Label;
    int MarkDecimals = 3;

    void Clear() { FBars.clear(); }
    // Adds a bar; the bars stay in ascending x, a bar after those of equal x.
    void AddXY(double x, double y, const QString& label = {}, const QColor& color = {});
    int Count() const { return static_cast<int>(FBars.size()); }
    const TBar& Bar(int i) const { return FBars.at(static_cast<size_t>(i)); }
    const std::vector<TBar>& Bars() const { return FBars; }
    // The text of bar i's mark (whether or not marks are shown).
    QString MarkText(int i) const;

private:
    std::vector<TBar> FBars;
};

struct TBarAxis {
    bool Visible = true; // axis line, tick marks and labels
    bool Grid = true;    // grid lines across the plot at the labels (only with the axis)
    QString Title;
    QFont TitleFont;
    QFont LabelFont;
    // The x axis only; the y axis is always labelled with values.
    TAxisLabelStyle LabelStyle = TAxisLabelStyle::Auto;
    // Smallest step between value labels (1: at most one label per unit);
    // 0 lets the chart choose.
    double Increment = 0;
    // Automatic: the range follows the bars; otherwise Minimum .. Maximum.
    bool Automatic = true;
    double Minimum = 0;
    double Maximum = 1;
    void SetRange(double min, double max)
    {
        Automatic = false;
        Minimum = min;
        Maximum = max;
    }
};

// Where the chart's parts lie for one rectangle; render() draws from it.
struct TBarChartLayout {
    QRectF plot;           // the area of the bars, in whole pixels
    barchart::TRange x;    // the data the plot spans
    barchart::TRange y;
    double slot = 1;       // data width of one bar slot
    std::vector<double> xTicks, yTicks; // value ticks (empty when not shown)
    int xDecimals = 0, yDecimals = 0;
    // The x labels drawn, left to right: pixel centre and text (ticks or
    // bar labels, without those that would collide).
    std::vector<std::pair<double, QString>> xLabels;
    double XToPixel(double v) const { return plot.left() + (v - x.min) / x.Span() * plot.width(); }
    double YToPixel(double v) const { return plot.bottom() - (v - y.min) / y.Span() * plot.height(); }
};

class TBarChart {
public:
    TBarChart();

    QString Title; // drawn above the plot when not empty
    QFont TitleFont;
    bool ShowLegend = false; // the active series' titles, right of the plot
    QFont LegendFont;
    QFont MarkFont;
    // Filled behind the chart; a transparent colour leaves the background.
    QColor BackColor = Qt::white;
    QMarginsF Margins{4, 4, 4, 4};
    TBarAxis BottomAxis;
    TBarAxis LeftAxis;
    // Data width of one bar slot; 0 takes it from the bars.
    double SlotWidth = 0;

    // Series live as long as the chart; the reference stays valid.
    TBarSeries& AddSeries(const QString& title, const QColor& color);
    int SeriesCount() const { return static_cast<int>(FSeries.size()); }
    TBarSeries& Series(int i) { return FSeries.at(static_cast<size_t>(i)); }
    const TBarSeries& Series(int i) const { return FSeries.at(static_cast<size_t>(i)); }
    // Empties every series (the series and their settings stay).
    void ClearBars();

    TBarChartLayout Layout(const QRectF& rect) const;
    void render(QPainter& painter, const QRectF& rect) const;
    // The chart alone as a picture of `size` pixels (null for an empty or
    // oversized picture).
    QImage Image(const QSize& size) const;
    // The chart as SVG at 96 dpi (empty on failure).
    QByteArray Svg(const QSize& size) const;
    // The rectangle bar i of series s covers in `layout` (empty when the
    // series is inactive or i is out of range).
    QRectF BarRect(const TBarChartLayout& layout, int s, int i) const;

private:
    std::vector<std::pair<double, QString>> XBarLabels() const;
    bool UsesBarLabels() const;

    std::deque<TBarSeries> FSeries;
};

// A chart on screen: draws its chart whenever it paints. Every non-const
// access to the chart schedules a repaint.
class TBarChartView : public QWidget {
    Q_OBJECT
public:
    explicit TBarChartView(QWidget* parent = nullptr);
    TBarChart& Chart()
    {
        update();
        return FChart;
    }
    const TBarChart& Chart() const { return FChart; }
    QSize sizeHint() const override { return QSize(300, 200); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TBarChart FChart;
};
