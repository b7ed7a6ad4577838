#pragma once
// One result filter of the composition search: the atom count a of Element
// "equals", is a "multiple of", is "more than" or "less than" Factor, or, when
// Related is set, Factor times the count of RelatedElement.

#include <string>

struct TFormulaFilter {
    std::string Element;
    std::string Function; // "equals", "multiple of", "more than", "less than"
    int Factor = 0;
    std::string RelatedElement;
    bool Related = false;
};
