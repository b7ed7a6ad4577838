#pragma once
// The most abundant mass of a formula whose counts change one at a time:
// the element patterns are kept per entry and count, and the formula's
// fine structure is put together from them as FineStructure would, then
// clustered by the formula itself.

#include "engine/formula.h"
#include "engine/iso_peak.h"
#include "engine/types.h"

#include <map>
#include <memory>
#include <vector>

namespace MS {

class TMostAbundantCache {
public:
    explicit TMostAbundantCache(TFormula& formula);

    // The most abundant mass of the formula at its entries' present counts;
    // 0 when its fine structure would be too large.
    Extended Mass();

private:
    struct TCached {
        std::unique_ptr<TIsoPeakList> list;
        bool tooLarge = false;
    };

    Extended Refuse();
    const TCached& Pattern(int i);

    TFormula& formula_;
    std::vector<std::map<int, TCached>> patterns_;
};

} // namespace MS
