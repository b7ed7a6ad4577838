/*
 * Builds the series in one forward scan of the mass list, then rescales every copied peak against
 * the most intense and the largest-area member.
 */
#include "engine/picked_series.h"

std::vector<TMassPeak> PickIsotopeSeries(const std::vector<TMassPeak>& massList, std::size_t picked, double spacing,
                                         int isoDelta)
{
    std::vector<TMassPeak> series;
    if (picked >= massList.size())
        return series;
    series.push_back(massList[picked]);
    std::size_t intensityRef = 0, areaRef = 0;
    Extended lastMz = series.front().Mz;
    // With isoDelta 5 and spacing 1, a series peak at m/z 500 admits only peaks strictly between
    // 500.995 and 501.005.
    const double below = 1 - isoDelta / 1000.0, above = 1 + isoDelta / 1000.0;
    // A peak at m/z 0 or below starts no series.
    for (std::size_t k = picked + 1; k < massList.size() && lastMz > 0; ++k) {
        if (series.size() >= MaxPickedSeriesPeaks)
            break;
        const TMassPeak& p = massList[k];
        const Extended lo = lastMz + spacing * below, hi = lastMz + spacing * above;
        if (!(lo < p.Mz && p.Mz < hi))
            continue;
        lastMz = p.Mz;
        series.push_back(p);
        if (p.Intensity > series[intensityRef].Intensity)
            intensityRef = series.size() - 1;
        if (p.Area > series[areaRef].Area)
            areaRef = series.size() - 1;
    }
    // The references are copies, so the loop reads fixed values while it writes every series peak,
    // the reference peaks included.
    const TMassPeak areaReference = series[areaRef], intensityReference = series[intensityRef];
    for (TMassPeak& p : series) {
        p.SetRelArea(areaReference);
        p.SetRelIntensity(intensityReference);
    }
    return series;
}
