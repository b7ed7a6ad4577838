#pragma once
// The isotope comparison view: a small stay-on-top window without a
// window-manager frame, beside the results window and level with the
// selected row, with its title above the chart of the hit's calculated
// pattern, the measured pattern and the deviations of their comparison as
// three bar series. It covers no row of the list where the screen has room
// beside the window, and it never takes the focus, so the list keeps it.

#include "engine/pattern_block.h"

#include <QWidget>

class QLabel;
class TBarChartView;
class TBarSeries;

class TfrmIsoComp : public QWidget {
    Q_OBJECT
public:
    explicit TfrmIsoComp(QWidget* parent = nullptr);

    // The title, drawn by the window itself above the chart.
    QLabel* lblCaption = nullptr;
    TBarChartView* IsoCompChart = nullptr;
    TBarSeries* Series1 = nullptr; // "Diff"
    TBarSeries* Series2 = nullptr; // "Meas"
    TBarSeries* Series3 = nullptr; // "Calcd"

    // Empties the three series and draws every point as a bar.
    void ShowPoints(const TComparisonPoints& points);

    // Sizes: the size it opens with, wide enough for its whole title and
    // tall enough to tell three bars apart, and the narrowest it may become
    // where the screen leaves less room.
    QSize PreferredSize() const;
    int MinimumReadableWidth() const;
};

// The three series of a pattern comparison, as the comparison view and the
// accurate-mass report draw them: "Diff" red, "Meas" green and "Calcd"
// blue, bars half a slot wide without outline or marks.
class TBarChart;
void AddComparisonSeries(TBarChart& chart);
// Fills the series made by AddComparisonSeries; `label` gives each bar its
// label (may be null: no labels).
void FillComparisonSeries(TBarChart& chart, const TComparisonPoints& points, QString (*label)(double x) = nullptr);
