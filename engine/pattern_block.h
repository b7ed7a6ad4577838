#pragma once
// The comparison points of one result row: the calculated pattern, the
// measured peaks and the deviations of their last comparison, as bars of
// relative height in per cent. The isotope comparison view draws every
// point; the block keeps the first MaxPoints of each series, which is what
// the accurate-mass report copies and draws.

#include "engine/iso_peak.h"
#include "engine/mass_peak.h"

#include <vector>

// One series of bars: x (m/z) and y (per cent) of each point.
struct TPatternSeries {
    std::vector<double> X;
    std::vector<double> Y;
    void Add(double x, double y)
    {
        X.push_back(x);
        Y.push_back(y);
    }
    int Count() const { return static_cast<int>(X.size()); }
};

// Every point of a row's comparison, in pattern order.
struct TComparisonPoints {
    TPatternSeries Meas; // measured peaks above 1 % relative intensity
    TPatternSeries Calc; // calculated peaks above 1 % relative abundance
    TPatternSeries Diff; // every deviation record of the last comparison
};

// The calculated pattern `cluster` (may be null), the measured series
// (may be null) and the deviation list of the last comparison (null when
// none ran) as bars.
TComparisonPoints ComparisonPoints(const TIsoPeakList* cluster, const std::vector<TMassPeak>* measured,
                                   const TIsoPeakList* deviations);

struct TPatternBlock {
    static constexpr int MaxPoints = 20;

    bool HasPattern = false;
    int MeasCount = 0;
    int CalcCount = 0;
    int DiffCount = 0;
    double MeasX[MaxPoints] = {};
    double MeasY[MaxPoints] = {};
    double CalcX[MaxPoints] = {};
    double CalcY[MaxPoints] = {};
    double DiffX[MaxPoints] = {};
    double DiffY[MaxPoints] = {};

    // The first MaxPoints points of each series; HasPattern := true.
    void Assign(const TComparisonPoints& points);
    // The stored points of each series (counts outside 0..MaxPoints, as a
    // damaged copy could hold, read as 0 or MaxPoints).
    TComparisonPoints Points() const;
};
