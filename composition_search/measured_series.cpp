#include "composition_search/measured_series.h"

#include <cmath>
#include <cstdlib>

double IsotopePeakSpacing(int charge) { return charge == 0 ? 1.0 : std::fabs(1.0 / charge); }

bool SameIsotopePeak(Extended m1, Extended m2, double spacing)
{
    return m1 - 0.15 * spacing < m2 && m2 < m1 + 0.15 * spacing;
}

TMeasuredSeries BuildMeasuredSeries(const std::vector<TMeasuredRow>& rows, double spacing, bool mostAbundant)
{
    TMeasuredSeries s;
    std::vector<TMassPeak>& peaks = s.Peaks;
    int intensityRef = -1, areaRef = -1;
    Extended maxIntensity = 0;
    double maxArea = 0;
    for (const TMeasuredRow& row : rows) {
        TMassPeak p;
        p.Mz = row.Mass;
        p.Intensity = row.Intensity;
        p.Area = p.SignalToNoise = p.Width = 1.0;
        int at = -1;
        for (std::size_t i = 0; i < peaks.size(); ++i)
            if (SameIsotopePeak(peaks[i].Mz, p.Mz, spacing)) {
                at = static_cast<int>(i);
                break;
            }
        if (at >= 0) {
            TMassPeak& e = peaks[static_cast<std::size_t>(at)];
            const Extended sum = e.Intensity + p.Intensity;
            // Intensities that cancel out weigh nothing: the plain mean then.
            e.Mz = sum != 0 ? (e.Mz * e.Intensity + p.Mz * p.Intensity) / sum : (e.Mz + p.Mz) / 2;
            e.Intensity = sum;
        } else {
            peaks.push_back(p);
            at = static_cast<int>(peaks.size()) - 1;
        }
        const TMassPeak& e = peaks[static_cast<std::size_t>(at)];
        if (e.Intensity > maxIntensity) {
            maxIntensity = e.Intensity;
            intensityRef = at;
        }
        if (e.Area > maxArea) {
            maxArea = e.Area;
            areaRef = at;
        }
    }
    if (peaks.empty())
        return s;
    // A reference whose intensity later merges away to nothing is none.
    if (intensityRef >= 0 && !(peaks[static_cast<std::size_t>(intensityRef)].Intensity > 0))
        intensityRef = -1;
    // Copies: the references must not change while the peaks are set.
    const TMassPeak intensityPeak = intensityRef >= 0 ? peaks[static_cast<std::size_t>(intensityRef)] : TMassPeak{};
    const TMassPeak areaPeak = areaRef >= 0 ? peaks[static_cast<std::size_t>(areaRef)] : TMassPeak{};
    for (TMassPeak& p : peaks) {
        if (areaRef >= 0)
            p.SetRelArea(areaPeak);
        if (intensityRef >= 0)
            p.SetRelIntensity(intensityPeak);
    }
    SortMassPeaksByMz(peaks);
    s.HasIntensityReference = intensityRef >= 0;
    s.IntensityReferenceMz = intensityPeak.Mz;
    s.MeasuredMz = mostAbundant && s.HasIntensityReference ? intensityPeak.Mz : peaks.front().Mz;
    return s;
}
