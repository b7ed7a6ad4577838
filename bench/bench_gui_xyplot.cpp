// Drawing speed of the XY plot: a profile of 10^6 points and 10^4 sticks,
// drawn in full at 1500 x 1000 as the screen, a pan step and an export do.

#include "components/xy_plot.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kProfilePoints = 1'000'000;
constexpr int kSticks = 10'000;

std::vector<TPlotPoint> Profile()
{
    std::vector<TPlotPoint> v(kProfilePoints);
    for (int i = 0; i < kProfilePoints; ++i) {
        // Points are 1e-5 apart, so the profile spans m/z 100 to 110; f is the fractional part,
        // giving one narrow peak (width 0.01) centred on each x.5 and scaled by 1 + sin(x) into 0
        // to 2, e.g. x = 105.5 gives f = 0.5 and height 1 + sin(105.5).
        const double x = 100 + i * 1e-5;
        const double f = x - std::floor(x);
        v[static_cast<size_t>(i)] = {x, std::exp(-0.5 * std::pow((f - 0.5) / 0.01, 2)) * (1 + std::sin(x))};
    }
    return v;
}

std::vector<TPlotPoint> Sticks()
{
    std::vector<TPlotPoint> v(kSticks);
    for (int i = 0; i < kSticks; ++i)
        v[static_cast<size_t>(i)] = {100 + i * 1e-3, std::fabs(std::sin(i * 0.37)) * 2};
    return v;
}

// A shown plot of 1500 x 1000 holding both data sets, laid out once.
std::unique_ptr<TXYPlot> MakePlot()
{
    auto plot = std::make_unique<TXYPlot>();
    plot->resize(1500, 1000);
    plot->show();
    // The plot is shown and painted before either data set is added.
    QApplication::processEvents();
    plot->repaint();
    plot->AddPlot(Sticks(), {}, 0, clRed, 5);
    plot->AddPlot(Profile(), {}, 1, clBlack, 0);
    return plot;
}

void BM_FullRedraw(benchmark::State& state)
{
    auto plot = MakePlot();
    for (auto _ : state)
        plot->RecreateMetafile();
    state.counters["drawn_profile_points"] = static_cast<double>(plot->PlotList()[0].FDrawnPoints.size());
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond);

void BM_PanStep(benchmark::State& state)
{
    auto plot = MakePlot();
    // Both autoscales are off so the bounds set in the loop are kept; y 0 to 2 covers every data
    // value.
    plot->SetXAutoScale(false);
    plot->SetYAutoScale(false);
    double x0 = 102, width = 3;
    for (auto _ : state) {
        // Each step moves the 3-wide window by 0.001, starting from 102 to 105.
        x0 += 0.001;
        plot->SetBounds(x0, x0 + width, 0, 2);
    }
}
BENCHMARK(BM_PanStep)->Unit(benchmark::kMillisecond);

void BM_DeepZoomRedraw(benchmark::State& state)
{
    auto plot = MakePlot();
    plot->SetXAutoScale(false);
    // A window of 1e-3 around the peak at 105.5 holds about 100 profile points (1e-3 / 1e-5) and
    // one stick; the y autoscale stays on.
    plot->SetBounds(105.5, 105.5 + 1e-3, 0, 2);
    for (auto _ : state)
        plot->RecreateMetafile();
}
BENCHMARK(BM_DeepZoomRedraw)->Unit(benchmark::kMillisecond);

void BM_ExportBitmap(benchmark::State& state)
{
    auto plot = MakePlot();
    for (auto _ : state)
        benchmark::DoNotOptimize(plot->RenderImage(1500, 1000));
}
BENCHMARK(BM_ExportBitmap)->Unit(benchmark::kMillisecond);

void BM_ExportSvg(benchmark::State& state)
{
    auto plot = MakePlot();
    for (auto _ : state)
        benchmark::DoNotOptimize(plot->RenderSvg(1500, 1000));
}
BENCHMARK(BM_ExportSvg)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // A platform already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
