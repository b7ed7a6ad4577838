#include "composition_search/iso_comp.h"

#include "platform/bar_chart.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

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
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName("frmIsoComp");
    setWindowTitle("Isotopic Distribution Comparison");
    // Showing it must not take the focus from the result list, whose focus
    // loss hides it again.
    setAttribute(Qt::WA_ShowWithoutActivating);
    QFont f("Tahoma");
    f.setPointSize(8);
    setFont(f);

    // The window carries its title itself: a window manager's title bar
    // with its buttons needs more room beside the results window than a
    // laptop screen leaves, and cuts the title short.
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Plain);
    frame->setLineWidth(1);
    frame->setAutoFillBackground(true);
    lblCaption = new QLabel(windowTitle(), frame);
    lblCaption->setObjectName("lblCaption");
    QFont bold = f;
    bold.setBold(true);
    lblCaption->setFont(bold);
    lblCaption->setAlignment(Qt::AlignCenter);

    IsoCompChart = new TBarChartView(frame);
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

    auto* inside = new QVBoxLayout(frame);
    inside->setContentsMargins(1, 2, 1, 1);
    inside->setSpacing(2);
    inside->addWidget(lblCaption);
    inside->addWidget(IsoCompChart, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    resize(PreferredSize());
}

QSize TfrmIsoComp::PreferredSize() const
{
    // The design size, with room for the title line above the chart.
    const int title = lblCaption->sizeHint().height() + 2;
    return QSize(std::max(280, MinimumReadableWidth()), 172 + title);
}

int TfrmIsoComp::MinimumReadableWidth() const
{
    // The whole title and, below it, bars of three series side by side at
    // a few masses.
    return std::max(240, lblCaption->fontMetrics().horizontalAdvance(lblCaption->text()) + 16);
}

void TfrmIsoComp::ShowPoints(const TComparisonPoints& points) { FillComparisonSeries(IsoCompChart->Chart(), points); }
