#pragma once
// Measured peaks (typed or pasted isotope lists, vendor peak lists, polymer
// mass lists), their one m/z ordering, and a series of peaks of one ion series
// with the intensity-weighted statistics the polymer tool reports.

#include "engine/types.h"

#include <cstddef>
#include <vector>

struct TMassPeak {
    int No = 0;               // number of the peak in its source list
    Extended Mz = 0;
    Extended Intensity = 0;
    double Area = 0;
    double RelIntensity = 0;  // Intensity relative to a reference peak
    double RelArea = 0;       // Area relative to a reference peak
    double SignalToNoise = 0;
    double Width = 0;         // in m/z units

    void Assign(const TMassPeak& source) { *this = source; }
    // Both leave the relative value alone when the reference value is 0.
    void SetRelIntensity(const TMassPeak& reference);
    void SetRelArea(const TMassPeak& reference);
    // Mz / Width; 0 for a peak without width.
    Extended Resolution() const;
};

// Ascending m/z, both values rounded to doubles first; equal doubles give 0.
int CompareMassPeakMz(const TMassPeak& a, const TMassPeak& b);
int CompareMassPeakMz(const TMassPeak* a, const TMassPeak* b);
// Lightest peak first; peaks of equal m/z keep their order.
void SortMassPeaksByMz(std::vector<TMassPeak>& peaks);
void SortMassPeaksByMz(std::vector<TMassPeak*>& peaks);

// A list of borrowed peaks: the series never deletes them. Callers add the
// peaks in ascending m/z so that MeanSpacing is the spacing of the series.
// The statistics are recomputed from the peaks at every call; where a
// quotient has no divisor (no peaks, one peak for the spacing, an intensity
// sum of 0) the statistic is 0.
class TSeries {
public:
    TSeries() = default;

    // List operations.
    int Add(TMassPeak* peak);
    void Insert(int index, TMassPeak* peak);
    void Delete(int index);
    int Remove(TMassPeak* peak); // index it had, -1 when absent
    int IndexOf(const TMassPeak* peak) const;
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    TMassPeak* Items(int i) const { return FItems.at(static_cast<std::size_t>(i)); }
    TMassPeak* operator[](int i) const { return Items(i); }
    TMassPeak* First() const { return Items(0); }
    TMassPeak* Last() const { return Items(Count() - 1); }
    void SortByMz() { SortMassPeaksByMz(FItems); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

    // Statistics.
    Extended SumIntensity();
    Extended SumMassIntensity();
    Extended SumMass2Intensity();
    Extended NumberAverage();  // FMn - FOffset
    // Σ(m − FOffset)²I / Σ(m − FOffset)I: the weight average of the neutral
    // chains; FMw holds it plus FOffset.
    Extended WeightAverage();
    Extended Polydispersity(); // WeightAverage / NumberAverage
    Extended MeanIntensity();
    Extended MeanSpacing();
    void SetOffset(double offset) { FOffset = offset; }
    double GetOffset() const { return FOffset; }

    double FSumI = 0;
    double FSumMI = 0;
    double FSumM2I = 0;
    double FMn = 0;
    double FMw = 0;
    double FPD = 0;
    double FOffset = 0;

private:
    std::vector<TMassPeak*> FItems;
};
