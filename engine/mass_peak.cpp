/*
 * Implements the peak helpers and the TSeries list and statistics. Each statistic also stores its
 * result in a public F field, which stays valid only until the peaks change.
 */
#include "engine/mass_peak.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

void TMassPeak::SetRelIntensity(const TMassPeak& reference)
{
    if (reference.Intensity != 0)
        RelIntensity = static_cast<double>(Intensity / reference.Intensity);
}

void TMassPeak::SetRelArea(const TMassPeak& reference)
{
    if (reference.Area != 0)
        RelArea = Area / reference.Area;
}

Extended TMassPeak::Resolution() const
{
    if (Width == 0)
        return 0;
    return Mz / Width;
}

int CompareMassPeakMz(const TMassPeak& a, const TMassPeak& b)
{
    // A NaN on either side reaches return 1. The sort predicate (< 0) is therefore false in both
    // orders.
    const double x = static_cast<double>(a.Mz), y = static_cast<double>(b.Mz);
    if (x < y)
        return -1;
    if (x == y)
        return 0;
    return 1;
}

int CompareMassPeakMz(const TMassPeak* a, const TMassPeak* b) { return CompareMassPeakMz(*a, *b); }

// A merge sort: peaks whose m/z is not a number compare as neither smaller
// nor larger, which an introsort may not survive.
void SortMassPeaksByMz(std::vector<TMassPeak>& peaks)
{
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const TMassPeak& a, const TMassPeak& b) { return CompareMassPeakMz(a, b) < 0; });
}

void SortMassPeaksByMz(std::vector<TMassPeak*>& peaks)
{
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const TMassPeak* a, const TMassPeak* b) { return CompareMassPeakMz(*a, *b) < 0; });
}

int TSeries::Add(TMassPeak* peak)
{
    FItems.push_back(peak);
    // Add returns the index of the new peak.
    return Count() - 1;
}

void TSeries::Insert(int index, TMassPeak* peak)
{
    // index == Count is allowed and appends.
    if (index < 0 || index > Count())
        throw std::out_of_range("List index out of bounds");
    FItems.insert(FItems.begin() + index, peak);
}

void TSeries::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds");
    FItems.erase(FItems.begin() + index);
}

int TSeries::IndexOf(const TMassPeak* peak) const
{
    const auto it = std::find(FItems.begin(), FItems.end(), peak);
    // The first occurrence only; a peak added twice is found at its lower index.
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

int TSeries::Remove(TMassPeak* peak)
{
    const int i = IndexOf(peak);
    // Only the first occurrence of the peak is removed.
    if (i >= 0)
        Delete(i);
    return i;
}

// The running sums are held as doubles, each step summed in extended.
Extended TSeries::SumIntensity()
{
    FSumI = 0;
    for (const TMassPeak* p : FItems)
        FSumI = static_cast<double>(FSumI + p->Intensity);
    return FSumI;
}

Extended TSeries::SumMassIntensity()
{
    FSumMI = 0;
    for (const TMassPeak* p : FItems)
        FSumMI = static_cast<double>(FSumMI + p->Mz * p->Intensity);
    return FSumMI;
}

Extended TSeries::SumMass2Intensity()
{
    FSumM2I = 0;
    for (const TMassPeak* p : FItems)
        FSumM2I = static_cast<double>(FSumM2I + std::pow(p->Mz, 2.0L) * p->Intensity);
    return FSumM2I;
}

Extended TSeries::NumberAverage()
{
    const Extended mi = SumMassIntensity();
    const Extended i = SumIntensity();
    // With a zero intensity sum the result is 0, not -FOffset.
    if (i == 0) {
        FMn = 0;
        return 0;
    }
    FMn = static_cast<double>(mi / i);
    // FMn keeps the ion average. For FMn = 1023 and FOffset = 23 the result is 1000.
    return FMn - FOffset;
}

// The weight average of the chains, Σ(m − a)²I / Σ(m − a)I with the offset
// a (the adduct), not of the ions: Σm²I / ΣmI − a would weigh each chain by
// its ion's mass and come out low by about PD·a − a.
Extended TSeries::WeightAverage()
{
    double s1 = 0, s2 = 0;
    for (const TMassPeak* p : FItems) {
        const Extended m = p->Mz - FOffset;
        s1 = static_cast<double>(s1 + m * p->Intensity);
        s2 = static_cast<double>(s2 + m * m * p->Intensity);
    }
    if (s1 == 0) {
        FMw = 0;
        return 0;
    }
    // For m − a = 100 and 200 with intensities 1 each: s1 = 300, s2 = 50000, mw = 166.67.
    const double mw = static_cast<double>(s2 / static_cast<Extended>(s1));
    FMw = mw + FOffset;
    return mw;
}

Extended TSeries::Polydispersity()
{
    const Extended mw = WeightAverage();
    const Extended mn = NumberAverage();
    // Both averages are recomputed and both exclude the offset, so the ratio is that of the
    // neutral chains.
    FPD = mn == 0 ? 0 : static_cast<double>(mw / mn);
    return FPD;
}

Extended TSeries::MeanIntensity()
{
    if (FItems.empty())
        return 0;
    // This also refreshes FSumI.
    return SumIntensity() / static_cast<Extended>(FItems.size());
}

Extended TSeries::MeanSpacing()
{
    if (FItems.size() < 2)
        return 0;
    double sum = 0;
    for (std::size_t i = 1; i < FItems.size(); ++i)
        sum = sum + (static_cast<double>(FItems[i]->Mz) - static_cast<double>(FItems[i - 1]->Mz));
    return sum / static_cast<Extended>(FItems.size() - 1);
}
