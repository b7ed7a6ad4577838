#include "engine/most_abundant_cache.h"

namespace MS {

TMostAbundantCache::TMostAbundantCache(TFormula& formula)
    : formula_(formula), entries_(static_cast<std::size_t>(formula.Count())),
      supply_([this](size_t i, Extended minShare) { return Entry(i, minShare); })
{
}

Extended TMostAbundantCache::Mass()
{
    return calc_.Compute(static_cast<size_t>(formula_.Count()), supply_, formula_.GetCharge());
}

const TMostAbundantEntry* TMostAbundantCache::Entry(size_t i, Extended minShare)
{
    TElement* e = formula_.Items(static_cast<int>(i));
    auto& made = entries_[i];
    const auto key = std::make_pair(e->GetCount(), minShare);
    auto it = made.find(key);
    if (it == made.end()) {
        auto entry = std::make_unique<TMostAbundantEntry>();
        if (!TMostAbundantMass::Prepare(*e, TChosenIsotopes::AsSearchPicks, *entry, minShare))
            entry.reset();
        it = made.emplace(key, std::move(entry)).first;
    }
    return it->second.get();
}

} // namespace MS
