#pragma once
// A formula's entries as "symbol/isotope:count" in list order, for tests.

#include "engine/formula.h"

#include <string>

inline std::string Entries(const MS::TFormula& f)
{
    std::string s;
    for (int i = 0; i < f.Count(); ++i) {
        const auto* e = f[i];
        s += (s.empty() ? "" : " ") + e->GetSymbol();
        if (e->GetIsotopeNumber() >= 0)
            s += "/" + std::to_string(e->GetIsotopeNumber());
        s += ":" + std::to_string(e->GetCount());
    }
    return s;
}
