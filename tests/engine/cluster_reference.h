#pragma once
// The largest cluster of a fine structure, clustered as the most abundant
// mass clusters (groups split at gaps of 0.15 per unit charge, the peaks
// within 0.2 x lightest mass / 10000 of a group's largest peak summed),
// written apart from the program's own clustering, for the tests that check
// the most abundant mass against independent fine structures.

#include <cmath>
#include <cstddef>
#include <vector>

namespace cluster_ref {

struct TPeak {
    long double mass;
    long double abundance;
};

// `fine` in ascending mass, masses as m/z where the charge is above 1.
inline long double TopCluster(const std::vector<TPeak>& fine, int charge)
{
    const long double tol = charge != 0 ? 0.15L / std::fabs(static_cast<long double>(charge)) : 0.15L;
    const long double w = 0.2L * fine.front().mass / 10000;
    long double bestA = -1, bestM = 0;
    for (size_t i = 0; i < fine.size();) {
        size_t j = i + 1;
        while (j < fine.size() && std::fabs(fine[j].mass - fine[j - 1].mass) < tol)
            ++j;
        size_t top = i;
        for (size_t k = i + 1; k < j; ++k)
            if (fine[k].abundance > fine[top].abundance)
                top = k;
        long double a = 0, ma = 0;
        for (size_t k = i; k < j; ++k)
            if (k == top || std::fabs(fine[k].mass - fine[top].mass) < w) {
                a += fine[k].abundance;
                ma += fine[k].mass * fine[k].abundance;
            }
        if (a > bestA) {
            bestA = a;
            bestM = ma / a;
        }
        i = j;
    }
    return bestM;
}

} // namespace cluster_ref
