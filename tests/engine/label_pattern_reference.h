#pragma once
// An independent synthetic measurement for label-fit tests: the nominal-mass
// clusters of a mixture of labelled forms of a molecule, computed by
// convolution atom by atom, not with the engine's pattern code. The isotope
// data are typed in here (IUPAC masses and abundances) or read from the
// program's isotope table (TableIsotopes), whose values make a mixture that
// the fit's families explain exactly: a noise-free measurement. Each cluster
// gathers one nominal mass, which is how the instrument sees a molecule at
// low resolution.

#include "engine/element.h"

#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace label_ref {

struct TIsotope {
    double mass;
    double abundance;
};

using TElementIsotopes = std::vector<TIsotope>;

inline const TElementIsotopes kH = {{1.00782503207, 0.999885}, {2.0141017778, 0.000115}};
inline const TElementIsotopes kD = {{2.0141017778, 1.0}};
inline const TElementIsotopes kC = {{12.0, 0.9893}, {13.0033548378, 0.0107}};
inline const TElementIsotopes kC13 = {{13.0033548378, 1.0}};
inline const TElementIsotopes kN = {{14.0030740048, 0.99636}, {15.0001088982, 0.00364}};
inline const TElementIsotopes kN15 = {{15.0001088982, 1.0}};
inline const TElementIsotopes kO = {{15.99491461956, 0.99757}, {16.99913170, 0.00038}, {17.9991610, 0.00205}};

// The isotopes of an element (or of "D") as the program's isotope table
// holds them.
inline TElementIsotopes TableIsotopes(const char* symbol)
{
    MS::TElement e;
    TElementIsotopes isotopes;
    if (!e.Set(-1, symbol, 1))
        return isotopes;
    for (int i = 1; i <= e.IsotopeCount(); ++i) {
        const TIsotop t = e.GetIsotope(i);
        isotopes.push_back({static_cast<double>(t.Mass), static_cast<double>(t.Abundance)});
    }
    return isotopes;
}

// Atoms of a formula, one entry per atom.
using TAtoms = std::vector<const TElementIsotopes*>;

inline TAtoms Atoms(std::initializer_list<std::pair<const TElementIsotopes*, int>> counts)
{
    TAtoms atoms;
    for (const auto& [element, n] : counts)
        for (int i = 0; i < n; ++i)
            atoms.push_back(element);
    return atoms;
}

// Nominal mass -> (summed abundance, abundance × mass) of the atoms, built up
// one atom at a time: every bin of the atoms so far times every isotope of the
// next atom. Exact for the clusters of one nominal mass each.
inline std::map<int, std::pair<double, double>> NominalClusters(const TAtoms& atoms)
{
    std::map<int, std::pair<double, double>> bins = {{0, {1.0, 0.0}}};
    for (const TElementIsotopes* element : atoms) {
        std::map<int, std::pair<double, double>> next;
        for (const auto& [nominal, cell] : bins)
            for (const TIsotope& iso : *element) {
                auto& out = next[nominal + static_cast<int>(std::lround(iso.mass))];
                out.first += cell.first * iso.abundance;
                out.second += (cell.second + cell.first * iso.mass) * iso.abundance;
            }
        bins = std::move(next);
    }
    return bins;
}

struct TPeak {
    double mz;
    double intensity;
};

// The clusters (abundance-weighted m/z, abundance × weight × scale) of the
// forms mixed with the given weights, clusters below `floor` of the largest
// left out, as a measured list would hold them.
inline std::vector<TPeak> Mixture(const std::vector<std::pair<TAtoms, double>>& forms, double scale = 1e6,
                                  double floor = 1e-4)
{
    std::map<int, std::pair<double, double>> all;
    for (const auto& [atoms, weight] : forms) {
        for (const auto& [nominal, cell] : NominalClusters(atoms)) {
            all[nominal].first += weight * cell.first;
            all[nominal].second += weight * cell.second;
        }
    }
    double largest = 0;
    for (const auto& [nominal, cell] : all)
        largest = std::max(largest, cell.first);
    std::vector<TPeak> peaks;
    for (const auto& [nominal, cell] : all)
        if (cell.first >= floor * largest)
            peaks.push_back({cell.second / cell.first, cell.first * scale});
    return peaks;
}

} // namespace label_ref
