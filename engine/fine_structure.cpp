#include "engine/fine_structure.h"

#include "engine/huge_pages.h"
#include "engine/pattern_sort.h"
#include "rtl/convert.h"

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

void BuildFineStructure(std::span<const TIsoPeakList* const> parts, TIsoPeakList& out,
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
        out = *parts[0];
        SortPeaksByMass(out);
        return;
    }
    TFineStructureScratch local;
    TFineStructureScratch& s = scratch ? *scratch : local;
    if (s.Keys.capacity() > 2 * size + 4096) {
        std::vector<TMassKey>().swap(s.Keys);
        std::vector<TMassKey>().swap(s.Buffer);
    }
    // The product of all but the last pattern, in product order; each peak
    // of the fine structure is one of these plus one peak of the last
    // pattern, at position (prefix * last size + last). Sorting the keys of
    // those pairs and then writing the peaks in key order gives the list in
    // mass order without ever holding it unsorted.
    const TIsoPeakList* prefix = parts[0];
    if (parts.size() > 2) {
        const auto head = parts.first(parts.size() - 1);
        s.Prefix.clear();
        s.Prefix.reserve(static_cast<size_t>(FineStructureSize(head, UINT64_MAX - 1)));
        TProduct(head, s.Prefix).Fill();
        prefix = &s.Prefix;
    }
    const TIsoPeakList& last = *parts.back();
    s.Keys.clear();
    s.Keys.reserve(static_cast<size_t>(size));
    AdviseHugePages(s.Keys.data(), s.Keys.capacity() * sizeof(TMassKey));
    for (size_t a = 0; a < prefix->size(); ++a) {
        const Extended m = (*prefix)[a].Mass;
        for (size_t j = 0; j < last.size(); ++j)
            s.Keys.push_back(
                {MassSortKey(m + last[j].Mass), static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(j)});
    }
    SortMassKeys(s.Keys, s.Buffer);
    out.reserve(static_cast<size_t>(size));
    AdviseHugePages(out.data(), out.capacity() * sizeof(TIsoPeak));
    for (const TMassKey& k : s.Keys) {
        const TIsoPeak& p = (*prefix)[k.First];
        const TIsoPeak& q = last[k.Second];
        TIsoPeak r;
        r.Mass = p.Mass + q.Mass;
        r.Abundance = p.Abundance * q.Abundance;
        r.Multiplicity = MulMultiplicity(p.Multiplicity, q.Multiplicity);
        out.push_back(r);
    }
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
