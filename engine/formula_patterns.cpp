// Isotope pattern of a whole formula: the fine structure (product of the
// entries' patterns), the clustered pattern a mass spectrometer of a given
// resolving power would see, the most abundant mass and the pattern files.

#include "engine/formula.h"
#include "engine/pattern_sort.h"
#include "rtl/convert.h"
#include "rtl/file_io.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace MS {

namespace {

const char* const kTooLargeCaption = "Isotope Pattern Too Large";

std::string TooLargeText()
{
    return "The isotope fine structure of this formula is too large (more than " +
           std::to_string(TElement::MaxPatternPeaks) + " peaks). Please choose fewer digits.";
}

int MulMultiplicity(int a, int b)
{
    int r = 0;
    if (__builtin_mul_overflow(a, b, &r))
        throw rtl::EConvertError("Multiplicity out of integer range");
    return r;
}

// The product of several patterns written straight into one list: the same
// peaks in the same order with the same values as combining them pairwise
// from the left (masses and abundances accumulate in that order), without
// the intermediate lists.
class TProduct {
public:
    TProduct(const std::vector<const TIsoPeakList*>& parts, TIsoPeakList& out) : parts_(parts), out_(out) {}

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

    const std::vector<const TIsoPeakList*>& parts_;
    TIsoPeakList& out_;
};

} // namespace

std::unique_ptr<TIsoPeakList> TFormula::CombinePatterns(std::unique_ptr<TIsoPeakList> a, const TIsoPeakList& b)
{
    auto result = std::make_unique<TIsoPeakList>();
    if (!a)
        return result;
    const uint64_t size = static_cast<uint64_t>(a->size()) * b.size();
    if (size > TElement::MaxPatternPeaks)
        throw std::length_error(TooLargeText());
    result->reserve(static_cast<size_t>(size));
    for (const TIsoPeak& p : *a)
        for (const TIsoPeak& q : b) {
            TIsoPeak r;
            r.Mass = p.Mass + q.Mass;
            r.Abundance = p.Abundance * q.Abundance;
            r.Multiplicity = MulMultiplicity(p.Multiplicity, q.Multiplicity);
            result->push_back(r);
        }
    a.reset();
    return result;
}

TIsoPeakList* TFormula::FineStructure(int digits, bool ignoreLabels, bool force)
{
    if (FFineValid && !force)
        return FFineList.get();
    if (Count() == 0) {
        FFineList.reset();
        FFineValid = false;
        return nullptr;
    }
    if (FFineList)
        ClearFineList();
    else
        FFineList = std::make_unique<TIsoPeakList>();

    auto refuse = [&]() -> TIsoPeakList* {
        FFineList.reset();
        FFineValid = false;
        FLastError = TooLargeText();
        FLastErrorCaption = kTooLargeCaption;
        return nullptr;
    };

    // The entries' patterns, in list order; their product is the fine
    // structure, its size known before any peak is made.
    std::vector<const TIsoPeakList*> parts;
    uint64_t size = 1;
    for (int i = 0; i < Count(); ++i) {
        TElement* e = Items(i);
        const TIsoPeakList* pattern = e->IsotopePattern(digits, ignoreLabels);
        if (!pattern) {
            if (e->PatternTooLarge()) {
                std::string text, caption;
                e->TakeLastError(text, caption);
                return refuse();
            }
            continue;
        }
        parts.push_back(pattern);
        size = pattern->empty() ? 0 : (size > TElement::MaxPatternPeaks ? size : size * pattern->size());
    }
    if (!parts.empty()) {
        if (size > TElement::MaxPatternPeaks)
            return refuse();
        // A list left large by a deeper computation gives its memory back.
        if (FFineList->capacity() > 2 * size + 4096)
            TIsoPeakList().swap(*FFineList);
        FFineList->reserve(static_cast<size_t>(size));
        if (size > 0)
            TProduct(parts, *FFineList).Fill();
    }

    TIsoPeakList& fine = *FFineList;
    SortPeaksByMass(fine);
    Extended maxAbund = 0;
    for (const TIsoPeak& p : fine)
        if (p.Abundance > maxAbund)
            maxAbund = p.Abundance;
    // Probabilities that underflow to 0 leave nothing to divide by.
    const Extended norm = maxAbund > 0 ? maxAbund : 1;
    const Extended z = std::fabs(static_cast<Extended>(FCharge));
    for (TIsoPeak& p : fine) {
        p.RelAbundance = static_cast<double>(p.Abundance / norm);
        if (z > 1)
            p.Mass = p.Mass / z;
    }
    FFineValid = true;
    return FFineList.get();
}

TIsoPeakList* TFormula::ClusteredPattern(int digits, bool ignoreLabels, Extended tolerance,
                                         Extended resolvingPower, bool force)
{
    FMostAbundantMass = 0;
    if (FClusterValid && !force)
        return FClusterList.get();
    if (FCharge != 0)
        tolerance = tolerance / std::fabs(static_cast<Extended>(FCharge));

    const TIsoPeakList* fine = FineStructure(digits, ignoreLabels, force);
    if (!fine) {
        if (FClusterList)
            ClearClusterList();
        FClusterList.reset();
        FClusterValid = false;
        return nullptr;
    }
    if (FClusterList)
        ClearClusterList();
    else
        FClusterList = std::make_unique<TIsoPeakList>();
    FClusterGroups = std::make_unique<std::vector<TPeakGroup>>();
    if (fine->empty()) {
        FClusterValid = true;
        return FClusterList.get();
    }

    const TIsoPeakList& peaks = *fine;
    const Extended w = resolvingPower == 0 ? 1.0L : 0.2L * peaks[0].Mass / resolvingPower;

    // Groups: runs of fine peaks whose neighbours lie closer than tolerance.
    std::vector<TPeakGroup>& groups = *FClusterGroups;
    for (size_t i = 0; i < peaks.size(); ++i) {
        if (i == 0 || !(std::fabs(peaks[i].Mass - peaks[i - 1].Mass) < tolerance))
            groups.push_back(TPeakGroup{i, 0});
        ++groups.back().Count;
    }

    TIsoPeakList& clusters = *FClusterList;
    clusters.reserve(groups.size());
    for (const TPeakGroup& g : groups) {
        const TIsoPeak* first = peaks.data() + g.First;
        if (g.Count == 1) {
            TIsoPeak c = first[0];
            c.Multiplicity = 1;
            clusters.push_back(c);
            continue;
        }
        size_t top = 0;
        for (size_t i = 1; i < g.Count; ++i)
            if (first[i].Abundance > first[top].Abundance)
                top = i;
        const Extended centre = first[top].Mass;
        Extended sumA = 0, sumMA = 0;
        int count = 0;
        for (size_t i = 0; i < g.Count; ++i) {
            // The most abundant peak always belongs to its own cluster, also
            // when a resolving power below 0 makes the window empty.
            if (i == top || std::fabs(first[i].Mass - centre) < w) {
                sumA = sumA + first[i].Abundance;
                sumMA = sumMA + first[i].Mass * first[i].Abundance;
                ++count;
            }
        }
        TIsoPeak c;
        c.Abundance = sumA;
        c.Mass = sumA > 0 ? sumMA / sumA : centre;
        c.Multiplicity = count;
        clusters.push_back(c);
    }

    size_t top = 0;
    for (size_t i = 1; i < clusters.size(); ++i)
        if (clusters[i].Abundance > clusters[top].Abundance)
            top = i;
    FMostAbundantMass = clusters[top].Mass;
    const Extended maxAbund = clusters[top].Abundance;
    const Extended norm = maxAbund != 0 ? maxAbund : 1;
    for (TIsoPeak& c : clusters)
        c.RelAbundance = static_cast<double>(c.Abundance / norm);
    FClusterValid = true;
    return FClusterList.get();
}

Extended TFormula::MostAbundantMass()
{
    FFineValid = false;
    FClusterValid = false;
    ClusteredPattern(3, true, 0.15L, 10000, true);
    return FMostAbundantMass;
}

void TFormula::SavePatternCsv(const std::string& fileName, const TIsoPeakList* pattern)
{
    if (!pattern || fileName.empty())
        return;
    std::string text = "Mass;Abundance;Rel.Abundance;Multiplicity\r\n";
    text.reserve(text.size() + pattern->size() * 64);
    for (const TIsoPeak& p : *pattern) {
        text += rtl::FloatToStrGeneral(p.Mass, 15);
        text += ';';
        text += rtl::FloatToStrGeneral(p.Abundance, 15);
        text += ';';
        text += rtl::FloatToStrGeneral(p.RelAbundance, 15);
        text += ';';
        text += rtl::IntToStr(p.Multiplicity);
        text += "\r\n";
    }
    rtl::WriteFileAtomic(fileName, text);
}

void TFormula::SaveFineStructureCsv(const std::string& fileName) { SavePatternCsv(fileName, FFineList.get()); }

void TFormula::SaveClusteredPatternCsv(const std::string& fileName)
{
    ClusteredPattern(9, false, 0.8L, 0, false);
    SavePatternCsv(fileName, FClusterList.get());
}

} // namespace MS
