// Isotope pattern of the atoms of one entry: every distribution of the n atoms
// over the element's isotopes whose probability passes a cut-off taken from a
// number of decimal digits, and the pattern with close peaks merged.

#include "engine/element.h"
#include "engine/plkmath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace MS {

namespace {

// ln of the smallest probability kept: -digits / log10(e), truncated.
int CutoffFromDigits(int digits)
{
    const Extended c = std::trunc(-static_cast<Extended>(digits) / 0.4343L);
    if (c <= INT_MIN)
        return INT_MIN;
    if (c >= INT_MAX)
        return INT_MAX;
    return static_cast<int>(c);
}

// Ascending mass; peaks of equal (double) mass keep the enumeration order.
void SortPeaksByMass(TIsoPeakList& list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const TIsoPeak& a, const TIsoPeak& b) { return CompareIsoPeakMass(a, b) < 0; });
}

// The isotopes of one enumeration: masses and ln abundances. An isotope
// without abundance can only hold 0 atoms.
struct TIsotopeSet {
    int M = 0;
    Extended mass[TElement::MaxIsotopes] = {};
    Extended lnAbund[TElement::MaxIsotopes] = {};
    bool usable[TElement::MaxIsotopes] = {};
};

// Exhaustive enumeration in the order of the recursive split: compositions in
// descending lexicographic order, (N,0,..,0) first and (0,..,0,N) last.
class TEnumerator {
public:
    TEnumerator(const TIsotopeSet& set, int n, TIsoPeakList& out) : set_(set), n_(n), out_(out) {}

    // Appends every composition with ln P > cutoff; false when more than
    // TElement::MaxPatternPeaks would be kept.
    bool Run(int cutoff, Extended& maxMass, Extended& maxProb)
    {
        cutoff_ = cutoff;
        maxMass_ = &maxMass;
        maxProb_ = &maxProb;
        lnN_ = factln(n_);
        return Split(0, n_, lnN_, 0, 0);
    }

private:
    // Slots before `j` are fixed; r atoms remain for isotopes j..M-1. The
    // multinomial part, the abundance part and the mass are carried along in
    // the order in which the full sum adds them.
    bool Split(int j, int r, Extended lnMulti, Extended lnAbund, Extended mass)
    {
        if (j == set_.M - 1)
            return Leaf(r, lnMulti, lnAbund, mass);
        for (int k = r; k >= 0; --k) {
            if (k > 0 && !set_.usable[j])
                continue;
            if (!Split(j + 1, r - k, lnMulti - factln(k), k > 0 ? lnAbund + k * set_.lnAbund[j] : lnAbund,
                       k > 0 ? mass + k * set_.mass[j] : mass))
                return false;
        }
        return true;
    }

    bool Leaf(int k, Extended lnMulti, Extended lnAbund, Extended mass)
    {
        const int j = set_.M - 1;
        if (k > 0 && !set_.usable[j])
            return true;
        const Extended lnP = (lnMulti - factln(k)) + (k > 0 ? lnAbund + k * set_.lnAbund[j] : lnAbund);
        if (!(lnP > cutoff_))
            return true;
        if (out_.size() >= TElement::MaxPatternPeaks)
            return false;
        TIsoPeak p;
        p.Mass = k > 0 ? mass + k * set_.mass[j] : mass;
        p.Abundance = std::exp(lnP);
        p.Multiplicity = 1;
        if (p.Abundance > *maxProb_) {
            *maxMass_ = p.Mass;
            *maxProb_ = p.Abundance;
        }
        out_.push_back(p);
        return true;
    }

    const TIsotopeSet& set_;
    int n_;
    TIsoPeakList& out_;
    int cutoff_ = 0;
    Extended lnN_ = 0;
    Extended* maxMass_ = nullptr;
    Extended* maxProb_ = nullptr;
};

} // namespace

void TElement::ClearRawPattern()
{
    if (FRawPattern)
        FRawPattern->clear();
    FRawMaxMass = 0;
    FRawMaxProb = 0;
}

void TElement::ClearMergedPattern()
{
    if (FMergedPattern)
        FMergedPattern->clear();
    FMergedMaxMass = 0;
    FMergedMaxProb = 0;
}

bool TElement::EnumerateCompositions(int atoms, int isotopes)
{
    TIsotopeSet set;
    set.M = isotopes;
    for (int i = 0; i < isotopes; ++i) {
        const TIsotop iso = GetIsotope(i + 1);
        set.mass[i] = iso.Mass;
        set.usable[i] = iso.Abundance > 0;
        set.lnAbund[i] = set.usable[i] ? std::log(iso.Abundance) : 0;
    }
    TEnumerator en(set, atoms, *FRawPattern);
    int cutoff = FLogCutoff;
    if (!en.Run(cutoff, FRawMaxMass, FRawMaxProb))
        return false;
    // With many isotopes the most probable composition itself can lie below
    // the cut-off; the cut-off is then lowered for this entry until the
    // pattern holds its most probable compositions.
    while (FRawPattern->empty() && cutoff > -100000) {
        --cutoff;
        if (!en.Run(cutoff, FRawMaxMass, FRawMaxProb))
            return false;
    }
    FLogCutoff = cutoff;
    return true;
}

TIsoPeakList* TElement::IsotopePattern(int digits, bool ignoreLabel)
{
    FLogCutoff = CutoffFromDigits(digits);
    FRawMaxProb = 0;
    FPatternTooLarge = false;
    if (FAtomCount <= 0 || !FValid) {
        FRawPattern.reset();
        return nullptr;
    }
    if (FRawPattern)
        ClearRawPattern();
    else
        FRawPattern = std::make_unique<TIsoPeakList>();

    if (FIsotopeNumber > 0 && !ignoreLabel) {
        TIsoPeak p;
        p.Mass = MonoisotopicMass();
        p.Abundance = 1;
        p.Multiplicity = 1;
        FRawPattern->push_back(p);
        FRawMaxMass = p.Mass;
        FRawMaxProb = 1;
    } else {
        const int m = IsotopeCount();
        if (m == 1) {
            TIsoPeak p;
            p.Mass = FAtomCount * GetIsotope(1).Mass;
            p.Abundance = 1;
            p.Multiplicity = 1;
            FRawPattern->push_back(p);
            FRawMaxMass = p.Mass;
            FRawMaxProb = 1;
        } else if (m < 1 || m > MaxIsotopes) {
            FRawMaxMass = 0;
            return nullptr;
        } else if (!EnumerateCompositions(FAtomCount, m)) {
            FRawPattern->clear();
            FRawPattern->shrink_to_fit();
            FRawMaxMass = 0;
            FRawMaxProb = 0;
            FPatternTooLarge = true;
            FErrorText = "The isotope pattern of " + FSymbol + std::to_string(FAtomCount) +
                         " is too large (more than " + std::to_string(MaxPatternPeaks) +
                         " peaks). Please choose fewer digits.";
            FErrorCaption = "Isotope Pattern Too Large";
            return nullptr;
        }
    }

    SortPeaksByMass(*FRawPattern);
    // Probabilities that underflow to 0 leave nothing to divide by.
    const Extended norm = FRawMaxProb > 0 ? FRawMaxProb : 1;
    for (TIsoPeak& p : *FRawPattern)
        p.RelAbundance = static_cast<double>(p.Abundance / norm);
    return FRawPattern.get();
}

TIsoPeakList* TElement::MergedIsotopePattern(int digits, bool ignoreLabel)
{
    FMergedMaxProb = 0;
    TIsoPeakList* raw = IsotopePattern(digits, ignoreLabel);
    if (!raw || !FValid) {
        FMergedPattern.reset();
        return nullptr;
    }
    if (FMergedPattern)
        ClearMergedPattern();
    else
        FMergedPattern = std::make_unique<TIsoPeakList>();
    if (raw->size() < 2) {
        FMergedMaxMass = FRawMaxMass;
        FMergedMaxProb = FRawMaxProb;
        return raw;
    }

    TIsoPeakList& merged = *FMergedPattern;
    TIsoPeak cur;
    Extended weighted = 0; // Σ mass × abundance of the current run, once it has 2 peaks
    auto close = [&] {
        if (cur.Multiplicity > 1)
            cur.Mass = cur.Abundance > 0 ? weighted / cur.Abundance : cur.Mass;
        if (cur.Abundance > FMergedMaxProb) {
            FMergedMaxMass = cur.Mass;
            FMergedMaxProb = cur.Abundance;
        }
        merged.push_back(cur);
    };
    const TIsoPeak& first = (*raw)[0];
    cur.Mass = first.Mass;
    cur.Abundance = first.Abundance;
    cur.Multiplicity = 1;
    FMergedMaxMass = first.Mass;
    FMergedMaxProb = first.Abundance;
    for (size_t i = 1; i < raw->size(); ++i) {
        const TIsoPeak& p = (*raw)[i - 1];
        const TIsoPeak& q = (*raw)[i];
        if (q.Mass - p.Mass < 0.8L) {
            if (cur.Multiplicity == 1)
                weighted = p.Mass * p.Abundance;
            weighted = weighted + q.Mass * q.Abundance;
            cur.Abundance = cur.Abundance + q.Abundance;
            ++cur.Multiplicity;
        } else {
            close();
            cur = TIsoPeak();
            cur.Mass = q.Mass;
            cur.Abundance = q.Abundance;
            cur.Multiplicity = 1;
        }
    }
    close();
    const Extended norm = FMergedMaxProb > 0 ? FMergedMaxProb : 1;
    for (TIsoPeak& p : merged)
        p.RelAbundance = static_cast<double>(p.Abundance / norm);
    return FMergedPattern.get();
}

} // namespace MS
