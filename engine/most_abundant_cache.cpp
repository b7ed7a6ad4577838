/*
 * Computes the formula's most abundant mass through calc_, which pulls each entry's material from
 * supply_, a lambda bound to this that forwards to Entry.
 */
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
    // entries_[i][count] creates an empty slot the first time a count is seen, and Material gets
    // that count's slot.
    return TMostAbundantMass::Material(*e, TChosenIsotopes::AsSearchPicks, minShare, entries_[i][e->GetCount()]);
}

} // namespace MS
