#include "engine/fine_structure.h"

#include "engine/huge_pages.h"
#include "engine/pattern_sort.h"
#include "rtl/convert.h"

#include <algorithm>
#include <cmath>

namespace MS {

namespace {

int MulMultiplicity(int a, int b)
{
    int r = 0;
    if (__builtin_mul_overflow(a, b, &r))
        throw rtl::EConvertError("Multiplicity out of integer range");
    return r;
}

// The product written straight into one list in the order of the pairwise
// product from the left, without the intermediate lists.
class TProduct {
public:
    TProduct(std::span<const TIsoPeakList* const> parts, TIsoPeakList& out) : parts_(parts), out_(out) {}

    void Fill()
    {
        for (const TIsoPeak& p : *parts_[0]) {
            if (parts_.size() == 1)
                out_.push_back(p);
            else
                Level(1, p.Mass, p.Abundance, p.Multiplicity);
        }
    }

private:
    void Level(size_t level, Extended mass, Extended abundance, int multiplicity)
    {
        const TIsoPeakList& b = *parts_[level];
        if (level + 1 == parts_.size()) {
            for (const TIsoPeak& q : b) {
                TIsoPeak r;
                r.Mass = mass + q.Mass;
                r.Abundance = abundance * q.Abundance;
                r.Multiplicity = MulMultiplicity(multiplicity, q.Multiplicity);
                out_.push_back(r);
            }
            return;
        }
        for (const TIsoPeak& q : b)
            Level(level + 1, mass + q.Mass, abundance * q.Abundance, MulMultiplicity(multiplicity, q.Multiplicity));
    }

    std::span<const TIsoPeakList* const> parts_;
    TIsoPeakList& out_;
};

} // namespace

std::uint64_t FineStructureSize(std::span<const TIsoPeakList* const> parts, std::uint64_t limit)
{
    std::uint64_t size = parts.empty() ? 0 : 1;
    for (const TIsoPeakList* p : parts) {
        if (p->empty())
            return 0;
        size = size > limit ? size : size * p->size();
    }
    return size > limit ? limit + 1 : size;
}

namespace {

// The largest abundance of a list, 0 for none.
Extended LargestAbundance(const TIsoPeakList& list)
{
    Extended best = 0;
    for (const TIsoPeak& p : list)
        if (p.Abundance > best)
            best = p.Abundance;
    return best;
}

// Lightest and heaviest masses; false unless every mass is finite.
bool MassRange(const TIsoPeakList& list, Extended& lightest, Extended& heaviest)
{
    lightest = list[0].Mass;
    heaviest = list[0].Mass;
    for (const TIsoPeak& p : list) {
        if (!std::isfinite(p.Mass))
            return false;
        lightest = std::min(lightest, p.Mass);
        heaviest = std::max(heaviest, p.Mass);
    }
    return true;
}

} // namespace

namespace {

// One peak of the fine structure from its two factors, scaled as the list
// holds it.
class TPeakMaker {
public:
    TPeakMaker(const TIsoPeakList& prefix, const TIsoPeakList& last, int charge) : prefix_(prefix), last_(last)
    {
        // Products grow with each factor: the largest peak is the product
        // of the largest ones.
        const Extended best = LargestAbundance(prefix) * LargestAbundance(last);
        norm_ = best > 0 ? best : 1;
        z_ = std::fabs(static_cast<Extended>(charge));
    }
    TIsoPeak operator()(size_t a, size_t j) const
    {
        const TIsoPeak& p = prefix_[a];
        const TIsoPeak& q = last_[j];
        TIsoPeak r;
        r.Mass = p.Mass + q.Mass;
        if (z_ > 1)
            r.Mass = r.Mass / z_;
        r.Abundance = p.Abundance * q.Abundance;
        r.RelAbundance = static_cast<double>(r.Abundance / norm_);
        r.Multiplicity = MulMultiplicity(p.Multiplicity, q.Multiplicity);
        return r;
    }

private:
    const TIsoPeakList& prefix_;
    const TIsoPeakList& last_;
    Extended norm_ = 1;
    Extended z_ = 0;
};

} // namespace

void BuildFineStructure(std::span<const TIsoPeakList* const> parts, int charge, TIsoPeakList& out,
                        TFineStructureScratch* scratch)
{
    out.clear();
    if (parts.empty())
        return;
    const std::uint64_t size = FineStructureSize(parts, UINT64_MAX - 1);
    // A list left large by a deeper computation gives its memory back.
    if (out.capacity() > 2 * size + 4096)
        TIsoPeakList().swap(out);
    if (size == 0)
        return;
    if (parts.size() == 1) {
        // A pattern in mass order (as the element patterns are made) is
        // written normalised in one pass after the one that finds its
        // largest peak.
        const TIsoPeakList& only = *parts[0];
        bool sorted = true;
        Extended best = 0;
        for (size_t i = 0; i < only.size(); ++i) {
            if (i > 0 && MassSortKey(only[i - 1].Mass) > MassSortKey(only[i].Mass))
                sorted = false;
            if (only[i].Abundance > best)
                best = only[i].Abundance;
        }
        if (!sorted) {
            out = only;
            SortPeaksByMass(out);
            NormaliseFineStructure(out, charge);
            return;
        }
        const Extended norm = best > 0 ? best : 1;
        const Extended z = std::fabs(static_cast<Extended>(charge));
        out.reserve(only.size());
        for (const TIsoPeak& p : only) {
            TIsoPeak r = p;
            r.RelAbundance = static_cast<double>(p.Abundance / norm);
            if (z > 1)
                r.Mass = r.Mass / z;
            out.push_back(r);
        }
        return;
    }
    TFineStructureScratch local;
    TFineStructureScratch& s = scratch ? *scratch : local;
    // The product of all but the last pattern, in product order; each peak
    // of the fine structure is one of these plus one peak of the last
    // pattern, at position (prefix * last size + last).
    const TIsoPeakList* prefix = parts[0];
    if (parts.size() > 2) {
        const auto head = parts.first(parts.size() - 1);
        s.Prefix.clear();
        s.Prefix.reserve(static_cast<size_t>(FineStructureSize(head, UINT64_MAX - 1)));
        TProduct(head, s.Prefix).Fill();
        prefix = &s.Prefix;
    }
    const TIsoPeakList& last = *parts.back();
    const TPeakMaker make(*prefix, last, charge);

    // The keys of all pairs are sorted, and the peaks written in key order,
    // without ever holding the list unsorted. Sums grow with each term, so
    // the extreme keys are those of the extreme sums, and the sort works
    // only on the bits between.
    if (s.Keys.capacity() > 2 * size + 4096) {
        TMassKeyList().swap(s.Keys);
        TMassKeyList().swap(s.Buffer);
    }
    Extended lightP, heavyP, lightL, heavyL;
    const bool finite = MassRange(*prefix, lightP, heavyP) && MassRange(last, lightL, heavyL);
    std::uint64_t low = 0, high = UINT64_MAX;
    if (finite) {
        low = MassSortKey(lightP + lightL);
        high = MassSortKey(heavyP + heavyL);
    }
    TMassKeyRadix radix(low, high);
    s.Keys.resize(static_cast<size_t>(size));
    TMassKey* key = s.Keys.data();
    bool inRange = true;
    for (size_t a = 0; a < prefix->size(); ++a) {
        const Extended m = (*prefix)[a].Mass;
        for (size_t j = 0; j < last.size(); ++j, ++key) {
            const std::uint64_t k = MassSortKey(m + last[j].Mass);
            // Never expected: a rounding that broke the bounds above would
            // count outside the table; the plain sort takes over then.
            if (k < low || k > high)
                inRange = false;
            else
                radix.Count(k);
            *key = {k, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(j)};
        }
    }
    if (inRange)
        radix.Sort(s.Keys, s.Buffer);
    else
        SortMassKeys(s.Keys, s.Buffer);
    out.reserve(static_cast<size_t>(size));
    for (const TMassKey& k : s.Keys)
        out.push_back(make(k.First, k.Second));
}

void NormaliseFineStructure(TIsoPeakList& fine, int charge)
{
    Extended maxAbund = 0;
    for (const TIsoPeak& p : fine)
        if (p.Abundance > maxAbund)
            maxAbund = p.Abundance;
    // Probabilities that underflow to 0 leave nothing to divide by.
    const Extended norm = maxAbund > 0 ? maxAbund : 1;
    const Extended z = std::fabs(static_cast<Extended>(charge));
    for (TIsoPeak& p : fine) {
        p.RelAbundance = static_cast<double>(p.Abundance / norm);
        if (z > 1)
            p.Mass = p.Mass / z;
    }
}

} // namespace MS
