// The bar chart as it is drawn: bars on known pixels, empty and one-bar
// charts, labels that never overlap, and the same picture on every device.

#include "platform/bar_chart.h"

#include "rtl/convert.h"

#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QColor kRed(255, 0, 0);
const QColor kWhite(255, 255, 255);

// A chart whose plot is its whole picture: no axes, no margins, fixed
// ranges, so every data value has a known pixel.
TBarChart BareChart(double xMin, double xMax, double yMin, double yMax)
{
    TBarChart chart;
    chart.Margins = QMarginsF(0, 0, 0, 0);
    chart.BottomAxis.Visible = false;
    chart.LeftAxis.Visible = false;
    chart.BottomAxis.SetRange(xMin, xMax);
    chart.LeftAxis.SetRange(yMin, yMax);
    return chart;
}

QColor Pixel(const QImage& img, int x, int y) { return QColor(img.pixel(x, y)); }

int CountPixels(const QImage& img, const QColor& c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += QColor(img.pixel(x, y)) == c;
    return n;
}

// Rows and columns a colour covers: left, top, right, bottom (inclusive).
QRect Extent(const QImage& img, const QColor& c)
{
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (QColor(img.pixel(x, y)) == c)
                r = r.united(QRect(x, y, 1, 1));
    return r;
}

} // namespace

TEST(BarChart, ABarOfKnownHeightLandsOnKnownPixels)
{
    // x 0..4 over 200 pixels (50 per unit), y 0..100 over 100 pixels.
    TBarChart chart = BareChart(0, 4, 0, 100);
    TBarSeries& s = chart.AddSeries("Meas", kRed);
    s.BarWidthPercent = 40;
    s.Outline = false;
    s.AddXY(1, 50);
    s.AddXY(2, 50); // sets the slot to 1: each bar is 0.4 wide
    const QImage img = chart.Image(QSize(200, 100));
    ASSERT_FALSE(img.isNull());
    // Bar 1: x 0.8 .. 1.2 -> columns 40 .. 59; height 50 -> rows 50 .. 99.
    EXPECT_EQ(Pixel(img, 40, 75), kRed);
    EXPECT_EQ(Pixel(img, 59, 75), kRed);
    EXPECT_EQ(Pixel(img, 50, 50), kRed);
    EXPECT_EQ(Pixel(img, 50, 99), kRed);
    EXPECT_EQ(Pixel(img, 39, 75), kWhite);
    EXPECT_EQ(Pixel(img, 60, 75), kWhite);
    EXPECT_EQ(Pixel(img, 50, 49), kWhite);
    EXPECT_EQ(Extent(img, kRed), QRect(QPoint(40, 50), QPoint(109, 99)));
    EXPECT_EQ(CountPixels(img, kRed), 2 * 20 * 50);
}

TEST(BarChart, OffsetNegativeBarsOutlineAndSeriesOrder)
{
    TBarChart chart = BareChart(0, 4, -100, 100);
    TBarSeries& meas = chart.AddSeries("Meas", Qt::green);
    TBarSeries& calcd = chart.AddSeries("Calcd", Qt::blue);
    TBarSeries& diff = chart.AddSeries("Diff", kRed);
    for (TBarSeries* s : {&meas, &calcd, &diff}) {
        s->BarWidthPercent = 40;
        s->Outline = false;
    }
    calcd.OffsetPercent = -50; // 0.2 to the left: x 0.6 .. 1.0
    meas.AddXY(1, 100);
    meas.AddXY(3, 10);
    calcd.AddXY(1, 50);
    calcd.AddXY(3, 10);
    diff.AddXY(3, -50);
    diff.AddXY(2, 0); // sets the slot: bars 0.4 wide
    const QImage img = chart.Image(QSize(200, 200));
    // The later series covers the earlier one where they overlap.
    // Zero is row 100; height 100 reaches row 0, height 50 row 50.
    EXPECT_EQ(Pixel(img, 45, 75), QColor(Qt::blue));   // x 0.9, under both
    EXPECT_EQ(Pixel(img, 55, 75), QColor(Qt::green));  // x 1.1, measured only
    EXPECT_EQ(Pixel(img, 45, 25), QColor(Qt::green));  // above the calculated top
    EXPECT_EQ(Pixel(img, 35, 75), QColor(Qt::blue));   // x 0.7, calculated only
    EXPECT_EQ(Pixel(img, 45, 100), QColor(Qt::gray));  // the zero line
    EXPECT_EQ(Pixel(img, 45, 101), kWhite);
    // A negative bar hangs from the zero line (row 100) down to row 149.
    EXPECT_EQ(Pixel(img, 150, 120), kRed);
    EXPECT_EQ(Pixel(img, 150, 149), kRed);
    EXPECT_EQ(Pixel(img, 150, 150), kWhite);
    // An outline frames the bar in black.
    meas.Outline = true;
    const QImage framed = chart.Image(QSize(200, 200));
    EXPECT_EQ(Pixel(framed, 40, 10), QColor(Qt::black));
    EXPECT_EQ(Pixel(framed, 50, 0), QColor(Qt::black));
    EXPECT_EQ(Pixel(framed, 55, 10), QColor(Qt::green));
}

TEST(BarChart, InactiveSeriesIsNeitherDrawnNorScaled)
{
    TBarChart chart;
    TBarSeries& meas = chart.AddSeries("Meas", kRed);
    TBarSeries& far = chart.AddSeries("Diff", Qt::blue);
    meas.AddXY(10, 1);
    meas.AddXY(11, 2);
    far.AddXY(1000, 500);
    far.Active = false;
    const TBarChartLayout l = chart.Layout(QRectF(0, 0, 300, 200));
    EXPECT_LT(l.x.max, 12);
    EXPECT_LT(l.y.max, 3);
    EXPECT_EQ(CountPixels(chart.Image(QSize(300, 200)), QColor(Qt::blue)), 0);
}

TEST(BarChart, EmptySeriesDrawAxesAndNoBars)
{
    TBarChart chart;
    chart.LeftAxis.Title = "Rel. Int.";
    chart.BottomAxis.Title = "m/z";
    chart.AddSeries("Meas", kRed);
    const TBarChartLayout l = chart.Layout(QRectF(0, 0, 300, 200));
    EXPECT_EQ(l.x, (barchart::TRange{0, 1}));
    EXPECT_EQ(l.y, (barchart::TRange{0, 1}));
    EXPECT_GT(l.plot.width(), 100);
    EXPECT_GT(l.plot.height(), 100);
    const QImage img = chart.Image(QSize(300, 200));
    EXPECT_EQ(CountPixels(img, kRed), 0);
    // The axes stand along the plot's left and bottom edges.
    EXPECT_EQ(Pixel(img, static_cast<int>(l.plot.left()), static_cast<int>(l.plot.center().y())),
              QColor(Qt::black));
    EXPECT_EQ(Pixel(img, static_cast<int>(l.plot.center().x()), static_cast<int>(l.plot.bottom())),
              QColor(Qt::black));
    // A chart without any series, or without room, draws without failing.
    TBarChart none;
    EXPECT_FALSE(none.Image(QSize(50, 30)).isNull());
    EXPECT_FALSE(chart.Image(QSize(3, 3)).isNull());
    EXPECT_TRUE(chart.Image(QSize(0, 10)).isNull());
}

TEST(BarChart, OneBarStandsInTheMiddleWithItsLabelAndMark)
{
    TBarChart chart;
    chart.LeftAxis.Visible = false;
    TBarSeries& s = chart.AddSeries("Iso", kRed);
    s.BarWidthPercent = 50;
    s.Outline = false;
    s.MarksVisible = true;
    s.MarkStyle = TBarMarkStyle::Percent;
    s.AddXY(19, 1, "19");
    EXPECT_EQ(s.MarkText(0), "100 %");
    const QImage img = chart.Image(QSize(200, 150));
    const TBarChartLayout l = chart.Layout(QRectF(0, 0, 200, 150));
    const QRect bar = Extent(img, kRed);
    ASSERT_FALSE(bar.isNull());
    EXPECT_NEAR(bar.center().x(), l.plot.center().x(), 1.5);
    EXPECT_NEAR(bar.width(), l.plot.width() / 6, 1.5) << "half a slot of three";
    // Room for the mark above the bar is kept inside the plot.
    EXPECT_GT(bar.top(), l.plot.top() + QFontMetricsF(chart.MarkFont).height());
    ASSERT_EQ(l.xLabels.size(), 1u);
    EXPECT_EQ(l.xLabels[0].second, "19");
    EXPECT_NEAR(l.xLabels[0].first, l.plot.center().x(), 1);
}

TEST(BarChart, MarkTexts)
{
    rtl::SetDecimalSeparator('.');
    TBarSeries s("Iso", kRed);
    s.AddXY(35, 0.7576, "35");
    s.AddXY(37, 0.2424);
    s.AddXY(36, 0);
    EXPECT_EQ(s.Bar(1).x, 36) << "bars are kept in ascending x";
    s.MarkStyle = TBarMarkStyle::Label;
    EXPECT_EQ(s.MarkText(0), "35");
    EXPECT_EQ(s.MarkText(2), "0.242") << "a bar without a label shows its value";
    s.MarkStyle = TBarMarkStyle::Value;
    s.MarkDecimals = 2;
    EXPECT_EQ(s.MarkText(0), "0.76");
    EXPECT_EQ(s.MarkText(1), "0");
    s.MarkStyle = TBarMarkStyle::Percent;
    EXPECT_EQ(s.MarkText(0), "75.76 %");
    EXPECT_EQ(s.MarkText(2), "24.24 %");
}

TEST(BarChart, TickLabelsNeverOverlap)
{
    rtl::SetDecimalSeparator('.');
    struct Case {
        const char* what;
        double x0, dx, y;
        int bars;
        int width, height;
        bool barLabels;
        double increment;
    };
    const Case cases[] = {
        {"nominal masses", 500, 1, 80, 20, 261, 152, false, 1},
        {"narrow picture", 500, 1, 80, 20, 120, 80, false, 1},
        {"tin isotopes labelled", 112, 1, 0.3, 11, 150, 120, true, 0},
        {"large masses", 150000, 1, 1e6, 20, 300, 200, false, 0},
        {"fine spacing", 100, 0.001, 1e-4, 20, 400, 300, false, 0},
        {"wide picture", 1, 2, 5, 20, 1500, 1000, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TBarChart chart;
        chart.LeftAxis.Title = "Rel. Int.";
        chart.BottomAxis.Increment = c.increment;
        TBarSeries& s = chart.AddSeries("Calcd", kRed);
        for (int i = 0; i < c.bars; ++i) {
            const double x = c.x0 + i * c.dx;
            s.AddXY(x, c.y * (1 + i % 3), c.barLabels ? QString::number(x, 'f', 0) : QString());
        }
        const TBarChartLayout l = chart.Layout(QRectF(0, 0, c.width, c.height));
        const QFontMetricsF xfm(chart.BottomAxis.LabelFont), yfm(chart.LeftAxis.LabelFont);
        ASSERT_FALSE(l.xLabels.empty());
        for (size_t i = 1; i < l.xLabels.size(); ++i) {
            const auto& [a, ta] = l.xLabels[i - 1];
            const auto& [b, tb] = l.xLabels[i];
            EXPECT_GE(b - a, (xfm.horizontalAdvance(ta) + xfm.horizontalAdvance(tb)) / 2) << ta.toStdString();
        }
        for (const auto& [px, text] : l.xLabels) {
            EXPECT_GE(px - xfm.horizontalAdvance(text) / 2, 0);
            EXPECT_LE(px + xfm.horizontalAdvance(text) / 2, c.width);
        }
        ASSERT_GE(l.yTicks.size(), 2u);
        for (size_t i = 1; i < l.yTicks.size(); ++i)
            EXPECT_GE(l.YToPixel(l.yTicks[i - 1]) - l.YToPixel(l.yTicks[i]), yfm.height());
    }
}

TEST(BarChart, TheHeaderExample)
{
    rtl::SetDecimalSeparator('.');
    TBarChart chart;
    chart.ShowLegend = false;
    chart.LeftAxis.Visible = false;
    chart.BottomAxis.Grid = false;
    chart.BottomAxis.LabelStyle = TAxisLabelStyle::Values;
    for (auto [title, colour, offset] : {std::tuple{"Diff", Qt::red, -20.0},
                                         {"Meas", Qt::green, 0.0},
                                         {"Calcd", Qt::blue, -10.0}}) {
        TBarSeries& s = chart.AddSeries(title, colour);
        s.BarWidthPercent = 50;
        s.OffsetPercent = offset;
        s.Outline = false;
    }
    chart.Series(1).AddXY(500.2, 100);
    chart.Series(1).AddXY(501.2, 27.4);
    chart.Series(2).AddXY(500.21, 100);
    chart.Series(2).AddXY(501.21, 26.9);
    const TBarChartLayout l = chart.Layout(QRectF(0, 0, 300, 150));
    EXPECT_NEAR(l.slot, 1, 1e-12);
    EXPECT_NEAR(l.x.min, 499.66, 1e-9);
    EXPECT_NEAR(l.x.max, 501.70, 1e-9);
    std::vector<QString> texts;
    for (const auto& [px, text] : l.xLabels)
        texts.push_back(text);
    EXPECT_EQ(texts, (std::vector<QString>{"500.0", "500.5", "501.0", "501.5"}));
    // The calculated bar covers the left part of the measured one.
    const QRectF meas = chart.BarRect(l, 1, 0), calcd = chart.BarRect(l, 2, 0);
    EXPECT_LT(calcd.left(), meas.left());
    EXPECT_GT(calcd.right(), meas.left());
    EXPECT_LT(calcd.right(), meas.right());
}

TEST(BarChart, OnePictureOnEveryDevice)
{
    TBarChart chart;
    chart.Title = "Isotope Pattern";
    chart.ShowLegend = true;
    TBarSeries& s = chart.AddSeries("Calcd", kRed);
    s.Outline = false;
    for (int i = 0; i < 5; ++i)
        s.AddXY(100 + i, 10 + 20 * i);
    const QImage direct = chart.Image(QSize(240, 160));

    // The window draws with the same routine.
    TBarChartView view;
    view.resize(240, 160);
    view.Chart() = chart;
    QImage shown = view.grab().toImage().convertToFormat(direct.format());
    EXPECT_EQ(shown, direct);

    // A report picture at twice the resolution: a scaled painter gives the
    // same bars on twice the pixels.
    QImage sharp(480, 320, QImage::Format_ARGB32_Premultiplied);
    sharp.fill(Qt::white);
    {
        QPainter p(&sharp);
        p.scale(2, 2);
        chart.render(p, QRectF(0, 0, 240, 160));
    }
    const QRect a = Extent(direct, kRed), b = Extent(sharp, kRed);
    EXPECT_NEAR(b.left(), 2 * a.left(), 2);
    EXPECT_NEAR(b.right(), 2 * a.right() + 1, 2);
    EXPECT_NEAR(b.top(), 2 * a.top(), 2);
    EXPECT_NEAR(CountPixels(sharp, kRed), 4 * CountPixels(direct, kRed), 0.05 * 4 * CountPixels(direct, kRed));

    // A chart drawn at an offset inside a larger page stays in its rectangle.
    QImage page(400, 300, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::white);
    {
        QPainter p(&page);
        chart.render(p, QRectF(100, 80, 240, 160));
    }
    EXPECT_TRUE(QRect(100, 80, 240, 160).contains(Extent(page, kRed)));
    EXPECT_EQ(CountPixels(page, kRed), CountPixels(direct, kRed));

    const QByteArray svg = chart.Svg(QSize(240, 160));
    EXPECT_TRUE(svg.contains("<svg"));
    EXPECT_TRUE(svg.contains("Isotope Pattern"));
    EXPECT_TRUE(svg.contains("#ff0000"));
}
