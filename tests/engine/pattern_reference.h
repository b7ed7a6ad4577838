#pragma once
// Independent reference for the isotope pattern of one entry: the plain
// exhaustive enumeration that evaluates every composition, written the way
// the recursive split walks them, with the cut-off applied afterwards.

#include "engine/element.h"
#include "engine/iso_peak.h"
#include "engine/plkmath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace pattern_ref {

struct TRefIsotope {
    long double mass;
    long double abundance;
};

class TRefEnumeration {
public:
    TRefEnumeration(std::vector<TRefIsotope> isotopes, int n) : iso_(std::move(isotopes)), n_(n)
    {
        for (const TRefIsotope& i : iso_)
            lnA_.push_back(i.abundance > 0 ? std::log(i.abundance) : 0);
    }

    // Every composition with ln P > cutoff, in enumeration order.
    TIsoPeakList Kept(int cutoff)
    {
        if (!done_) {
            std::fill(std::begin(part_), std::end(part_), 0);
            first_ = true;
            Split(n_, static_cast<int>(iso_.size()), 0);
            done_ = true;
        }
        TIsoPeakList out;
        for (const TScored& c : all_)
            if (c.lnP > cutoff)
                out.push_back(c.peak);
        return out;
    }

private:
    struct TScored {
        TIsoPeak peak;
        long double lnP;
    };

    void Split(int n, int m, int position)
    {
        if (first_) {
            part_[0] = n;
            Evaluate();
            first_ = false;
        }
        for (int k = n - 1; k >= 0; --k) {
            part_[position] = k;
            part_[position + 1] = n - k;
            for (int i = position + 2; i < 11; ++i)
                part_[i] = 0;
            Evaluate();
            if (m > 2)
                Split(n - k, m - 1, position + 1);
        }
    }

    void Evaluate()
    {
        const int M = static_cast<int>(iso_.size());
        long double s = 0, mass = 0;
        for (int i = 0; i < M; ++i) {
            if (part_[i] == 0)
                continue; // a factor a^0, also for an abundance of 0
            if (!(iso_[i].abundance > 0))
                return;   // ln 0: the composition has probability 0
            s = s + part_[i] * lnA_[static_cast<size_t>(i)];
            mass = mass + part_[i] * iso_[i].mass;
        }
        const long double lnP = multinomln(n_, part_, M) + s;
        TScored c;
        c.peak.Mass = mass;
        c.peak.Abundance = std::exp(lnP);
        c.peak.Multiplicity = 1;
        c.lnP = lnP;
        all_.push_back(c);
    }

    std::vector<TRefIsotope> iso_;
    std::vector<long double> lnA_;
    int n_;
    int part_[11] = {};
    bool first_ = false;
    bool done_ = false;
    std::vector<TScored> all_;
};

inline int Cutoff(int digits) { return static_cast<int>(std::trunc(-static_cast<long double>(digits) / 0.4343L)); }

// The raw pattern as the entry must deliver it: the kept set (with the
// cut-off lowered step by step while it is empty), sorted by mass with equal
// masses in enumeration order, relative to the most probable peak.
inline TIsoPeakList RawPattern(TRefEnumeration& en, int digits, long double* maxMass = nullptr)
{
    int cutoff = Cutoff(digits);
    TIsoPeakList kept = en.Kept(cutoff);
    while (kept.empty() && cutoff > -1000)
        kept = en.Kept(--cutoff);
    long double best = 0, bestMass = 0;
    for (const TIsoPeak& p : kept)
        if (p.Abundance > best) {
            best = p.Abundance;
            bestMass = p.Mass;
        }
    std::stable_sort(kept.begin(), kept.end(), [](const TIsoPeak& a, const TIsoPeak& b) {
        return static_cast<double>(a.Mass) < static_cast<double>(b.Mass);
    });
    for (TIsoPeak& p : kept)
        p.RelAbundance = static_cast<double>(p.Abundance / best);
    if (maxMass)
        *maxMass = bestMass;
    return kept;
}

inline TIsoPeakList RawPattern(const std::vector<TRefIsotope>& isotopes, int n, int digits,
                               long double* maxMass = nullptr)
{
    TRefEnumeration en(isotopes, n);
    return RawPattern(en, digits, maxMass);
}

inline std::vector<TRefIsotope> IsotopesOf(MS::TElement& e)
{
    std::vector<TRefIsotope> v;
    for (int i = 1; i <= e.IsotopeCount(); ++i) {
        const TIsotop iso = e.GetIsotope(i);
        v.push_back({iso.Mass, iso.Abundance});
    }
    return v;
}

} // namespace pattern_ref
