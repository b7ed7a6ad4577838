#include "engine/most_abundant_cache.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace MS {

TMostAbundantCache::TMostAbundantCache(TFormula& formula)
    : formula_(formula), patterns_(static_cast<std::size_t>(formula.Count()))
{
}

Extended TMostAbundantCache::Mass()
{
    std::unique_ptr<TIsoPeakList> fine;
    bool first = true;
    for (int i = 0; i < formula_.Count(); ++i) {
        const TCached& p = Pattern(i);
        if (p.tooLarge)
            return Refuse();
        if (!p.list)
            continue;
        if (first) {
            fine = std::make_unique<TIsoPeakList>(*p.list);
            first = false;
            continue;
        }
        if (static_cast<std::uint64_t>(fine->size()) * p.list->size() > TElement::MaxPatternPeaks)
            return Refuse();
        fine = TFormula::CombinePatterns(std::move(fine), *p.list);
    }
    if (!fine)
        fine = std::make_unique<TIsoPeakList>();
    std::stable_sort(fine->begin(), fine->end(), [](const TIsoPeak& x, const TIsoPeak& y) {
        return static_cast<double>(x.Mass) < static_cast<double>(y.Mass);
    });
    Extended maxAbund = 0;
    for (const TIsoPeak& p : *fine)
        if (p.Abundance > maxAbund)
            maxAbund = p.Abundance;
    const Extended norm = maxAbund > 0 ? maxAbund : 1;
    const Extended z = std::fabs(static_cast<Extended>(formula_.GetCharge()));
    for (TIsoPeak& p : *fine) {
        p.RelAbundance = static_cast<double>(p.Abundance / norm);
        if (z > 1)
            p.Mass = p.Mass / z;
    }
    formula_.FFineList = std::move(fine);
    formula_.FFineValid = true;
    formula_.FClusterValid = false;
    formula_.ClusteredPattern(3, true, 0.15L, 10000, false);
    return formula_.FMostAbundantMass;
}

Extended TMostAbundantCache::Refuse()
{
    formula_.FFineList.reset();
    formula_.FFineValid = false;
    formula_.FClusterValid = false;
    formula_.FMostAbundantMass = 0;
    return 0;
}

const TMostAbundantCache::TCached& TMostAbundantCache::Pattern(int i)
{
    TElement* e = formula_.Items(i);
    auto& byCount = patterns_[static_cast<std::size_t>(i)];
    auto it = byCount.find(e->GetCount());
    if (it != byCount.end())
        return it->second;
    TCached c;
    if (const TIsoPeakList* p = e->IsotopePattern(3, true))
        c.list = std::make_unique<TIsoPeakList>(*p);
    else if (e->PatternTooLarge()) {
        std::string text, caption;
        e->TakeLastError(text, caption);
        c.tooLarge = true;
    }
    e->ClearRawPattern();
    return byCount.emplace(e->GetCount(), std::move(c)).first->second;
}

} // namespace MS
