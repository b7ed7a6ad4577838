#include "composition_search/iso_comp.h"

#include "platform/bar_chart.h"

#include <QVBoxLayout>

void AddComparisonSeries(TBarChart& chart)
{
    struct TStyle {
        const char* title;
        Qt::GlobalColor color;
        double offset;
    };
    for (const TStyle& s : {TStyle{"Diff", Qt::red, -20}, TStyle{"Meas", Qt::green, 0}, TStyle{"Calcd", Qt::blue, -10}}) {
        TBarSeries& series = chart.AddSeries(s.title, s.color);
        series.BarWidthPercent = 50;
        series.OffsetPercent = s.offset;
        series.Outline = false;
        series.MarksVisible = false;
    }
}

void FillComparisonSeries(TBarChart& chart, const TComparisonPoints& points, QString (*label)(double x))
{
    chart.ClearBars();
    const TPatternSeries* sources[] = {&points.Diff, &points.Meas, &points.Calc};
    for (int s = 0; s < 3 && s < chart.SeriesCount(); ++s) {
        const TPatternSeries& from = *sources[s];
        for (int i = 0; i < from.Count(); ++i) {
            const double x = from.X[static_cast<size_t>(i)];
            chart.Series(s).AddXY(x, from.Y[static_cast<size_t>(i)], label ? label(x) : QString());
        }
    }
}

TfrmIsoComp::TfrmIsoComp(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName("frmIsoComp");
    setWindowTitle("Isotopic Distribution Comparison");
    // Showing it must not take the focus from the result list, whose focus
    // loss hides it again.
    setAttribute(Qt::WA_ShowWithoutActivating);
    QFont f("Tahoma");
    f.setPointSize(8);
    setFont(f);

    IsoCompChart = new TBarChartView(this);
    IsoCompChart->setObjectName("IsoCompChart");
    TBarChart& chart = IsoCompChart->Chart();
    chart.ShowLegend = false;
    chart.Margins = QMarginsF(2, 4, 2, 2);
    chart.BottomAxis.Grid = false;
    chart.BottomAxis.Increment = 1;
    chart.BottomAxis.LabelFont = f;
    chart.LeftAxis.LabelFont = f;
    AddComparisonSeries(chart);
    Series1 = &chart.Series(0);
    Series2 = &chart.Series(1);
    Series3 = &chart.Series(2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(IsoCompChart);
    resize(261, 152);
}

void TfrmIsoComp::ShowPoints(const TComparisonPoints& points) { FillComparisonSeries(IsoCompChart->Chart(), points); }
