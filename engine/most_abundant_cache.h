#pragma once
// The most abundant mass of a formula whose counts change one at a time, as
// the composition search's Most Abundant mode needs it: what each entry
// contributes is kept per entry, count and depth, and the mass is computed
// from those as the formula's own MostAbundantMass computes it for entries
// picked in the search (TChosenIsotopes::AsSearchPicks).

#include "engine/formula.h"
#include "engine/most_abundant.h"
#include "engine/types.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace MS {

class TMostAbundantCache {
public:
    explicit TMostAbundantCache(TFormula& formula);

    // The most abundant mass of the formula at its entries' present counts.
    Extended Mass();

private:
    const TMostAbundantEntry* Entry(size_t i, Extended minShare);

    TFormula& formula_;
    // Per entry and count: the material by depth.
    std::vector<std::map<int, TMostAbundantMass::TMade>> entries_;
    TMostAbundantMass::TSupply supply_;
    TMostAbundantMass calc_;
};

} // namespace MS
