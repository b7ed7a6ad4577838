// Drawing speed of the bar chart: one chart of 4 series x 20 bars, as a
// report picture or the comparison window draws it. Target: under 2 ms.

#include "bench/bench_gui_support.h"
#include "platform/bar_chart.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Four series of 20 bars, one colour each. Their offsets step by -10 percent (0, -10, -20, -30),
// and only the first series shows its marks.
TBarChart FourSeries()
{
    TBarChart chart;
    chart.Title = "Isotope Pattern";
    chart.ShowLegend = true;
    chart.LeftAxis.Title = "Rel. Int.";
    chart.BottomAxis.Title = "m/z";
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::darkYellow};
    for (int s = 0; s < 4; ++s) {
        TBarSeries& series = chart.AddSeries(QString("Series %1").arg(s + 1), colours[s]);
        series.BarWidthPercent = 50;
        series.OffsetPercent = -10.0 * s;
        series.MarksVisible = s == 0;
        for (int i = 0; i < 20; ++i)
            series.AddXY(500.2 + i + 0.01 * s, 100 * std::exp(-0.3 * i) * (1 + 0.05 * s), QString::number(500 + i));
    }
    return chart;
}

void BM_BarChart4x20(benchmark::State& state)
{
    const TBarChart chart = FourSeries();
    // The image is created once. Each iteration opens a new painter, which ends when it goes out
    // of scope at the iteration's end.
    QImage img(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&img);
        chart.render(p, QRectF(img.rect()));
    }
}
// Two image sizes, 400 × 250 and 1500 × 1000.
BENCHMARK(BM_BarChart4x20)->Args({400, 250})->Args({1500, 1000})->Unit(benchmark::kMillisecond);

void BM_BarChart4x20Svg(benchmark::State& state)
{
    const TBarChart chart = FourSeries();
    // Renders the chart as SVG at the small size.
    for (auto _ : state)
        benchmark::DoNotOptimize(chart.Svg(QSize(400, 250)));
}
BENCHMARK(BM_BarChart4x20Svg)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return RunGuiBenchmarks(argc, argv); }
