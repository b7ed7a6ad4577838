/*
 * Turns a row's calculated, measured and deviation peaks into bar series and moves them in and out
 * of TPatternBlock's fixed arrays. ComparisonPoints builds the series; Assign keeps at most
 * MaxPoints of each and Points rebuilds vectors from the stored counts.
 */
#include "engine/pattern_block.h"

#include <algorithm>

namespace {

// Copies at most TPatternBlock::MaxPoints points and returns how many.
int Store(const TPatternSeries& series, double* x, double* y)
{
    const int n = std::min(series.Count(), TPatternBlock::MaxPoints);
    // Count is X's size, and Add keeps Y the same length, so copying n from each stays in range.
    std::copy_n(series.X.begin(), n, x);
    std::copy_n(series.Y.begin(), n, y);
    return n;
}

void Load(int count, const double* x, const double* y, TPatternSeries& series)
{
    const int n = std::clamp(count, 0, TPatternBlock::MaxPoints);
    series.X.assign(x, x + n);
    series.Y.assign(y, y + n);
}

} // namespace

TComparisonPoints ComparisonPoints(const TIsoPeakList* cluster, const std::vector<TMassPeak>* measured,
                                   const TIsoPeakList* deviations)
{
    TComparisonPoints points;
    // Peaks at 1 % or less are dropped, and fractions become per cent, e.g. 0.5 becomes 50.
    if (cluster)
        for (const TIsoPeak& p : *cluster)
            if (p.RelAbundance > 0.01)
                points.Calc.Add(static_cast<double>(p.Mass), p.RelAbundance * 100);
    if (measured)
        for (const TMassPeak& p : *measured)
            if (p.RelIntensity > 0.01)
                points.Meas.Add(static_cast<double>(p.Mz), p.RelIntensity * 100);
    // A deviation record keeps its deviation in the relative-abundance field.
    if (deviations)
        for (const TIsoPeak& p : *deviations)
            points.Diff.Add(static_cast<double>(p.Mass), p.RelAbundance * 100);
    return points;
}

// Resets the whole block first, so array slots past each new count are zero rather than left from
// an earlier row.
void TPatternBlock::Assign(const TComparisonPoints& points)
{
    *this = TPatternBlock{};
    MeasCount = Store(points.Meas, MeasX, MeasY);
    CalcCount = Store(points.Calc, CalcX, CalcY);
    DiffCount = Store(points.Diff, DiffX, DiffY);
    HasPattern = true;
}

TComparisonPoints TPatternBlock::Points() const
{
    TComparisonPoints points;
    Load(MeasCount, MeasX, MeasY, points.Meas);
    Load(CalcCount, CalcX, CalcY, points.Calc);
    Load(DiffCount, DiffX, DiffY, points.Diff);
    return points;
}
