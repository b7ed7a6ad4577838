// Isotope pattern of a whole formula: the fine structure (product of the
// entries' patterns), the clustered pattern a mass spectrometer of a given
// resolving power would see, the most abundant mass and the pattern files.

#include "engine/formula.h"
#include "engine/fine_structure.h"
#include "engine/most_abundant.h"
#include "rtl/convert.h"
#include "rtl/file_io.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace MS {

namespace {

// Caption set beside TooLargeText in FLastErrorCaption whenever a formula's fine structure would
// pass the peak limit.
const char* const kTooLargeCaption = "Isotope Pattern Too Large";

// One message for every size failure, naming TElement::MaxPatternPeaks, so the exception of
// CombinePatterns and the errors of PatternParts report the same limit.
std::string TooLargeText()
{
    return "The isotope fine structure of this formula is too large (more than " +
           std::to_string(TElement::MaxPatternPeaks) + " peaks). Please choose fewer digits.";
}

} // namespace

// Product of two patterns: each peak of a is paired with each peak of b, masses adding and
// abundances and multiplicities multiplying, so 2 peaks times 3 peaks give 6. A null a gives an
// empty list; a is consumed either way.
std::unique_ptr<TIsoPeakList> TFormula::CombinePatterns(std::unique_ptr<TIsoPeakList> a, const TIsoPeakList& b)
{
    auto result = std::make_unique<TIsoPeakList>();
    if (!a)
        return result;
    // The size is taken in 64 bits so that two large list sizes cannot wrap before the limit test,
    // and the throw comes before any memory is reserved.
    const uint64_t size = static_cast<uint64_t>(a->size()) * b.size();
    if (size > TElement::MaxPatternPeaks)
        throw std::length_error(TooLargeText());
    result->reserve(static_cast<size_t>(size));
    for (const TIsoPeak& p : *a)
        for (const TIsoPeak& q : b) {
            TIsoPeak r;
            r.Mass = p.Mass + q.Mass;
            r.Abundance = p.Abundance * q.Abundance;
            // A multiplicity past the int range throws instead of wrapping into a wrong count.
            if (__builtin_mul_overflow(p.Multiplicity, q.Multiplicity, &r.Multiplicity))
                throw rtl::EConvertError("Multiplicity out of integer range");
            result->push_back(r);
        }
    a.reset();
    return result;
}

// An entry that gives no pattern without being too large is skipped and adds nothing to the
// product. The first entry that is too large stops the walk with the formula's own message.
bool TFormula::PatternParts(int digits, bool ignoreLabels, std::vector<const TIsoPeakList*>& parts)
{
    // The entries' patterns, in list order; their product is the fine
    // structure, its size known before any peak is made.
    parts.clear();
    for (int i = 0; i < Count(); ++i) {
        TElement* e = Items(i);
        const TIsoPeakList* pattern = e->IsotopePattern(digits, ignoreLabels);
        if (!pattern) {
            if (e->PatternTooLarge()) {
                std::string text, caption;
                // The entry's own error is taken so that it does not remain; only the formula's
                // message is kept.
                e->TakeLastError(text, caption);
                FLastError = TooLargeText();
                FLastErrorCaption = kTooLargeCaption;
                return false;
            }
            continue;
        }
        parts.push_back(pattern);
    }
    // The product's size is judged from the parts alone, bounded by the limit, so an oversized
    // fine structure is refused before any peak is made.
    if (FineStructureSize(parts, TElement::MaxPatternPeaks) > TElement::MaxPatternPeaks) {
        FLastError = TooLargeText();
        FLastErrorCaption = kTooLargeCaption;
        return false;
    }
    return true;
}

// Cached unless force is set; an empty formula gives null and no valid list. The list is reused
// when present, else the spare list is taken, and only then is a new one made.
TIsoPeakList* TFormula::FineStructure(int digits, bool ignoreLabels, bool force)
{
    // Builds the lists that MostAbundantMass deferred, so that the cache test below sees them.
    if (!force)
        MakePendingLists();
    if (FFineValid && !force)
        return FFineList.get();
    if (Count() == 0) {
        FFineList.reset();
        FFineValid = false;
        return nullptr;
    }
    if (FFineList)
        ClearFineList();
    else if (FSpareFineList)
        FFineList = std::move(FSpareFineList);
    else
        FFineList = std::make_unique<TIsoPeakList>();

    std::vector<const TIsoPeakList*> parts;
    if (!PatternParts(digits, ignoreLabels, parts)) {
        FFineList.reset();
        FFineValid = false;
        return nullptr;
    }
    BuildFineStructure(parts, FCharge, *FFineList, &FFineScratch);
    FFineValid = true;
    return FFineList.get();
}

// Hands the fine structure to visit in batches, and optionally to clustering, without keeping it
// whole: a valid cached list goes as one batch, otherwise the peaks are streamed from the parts.
// Returns false for an empty formula or a pattern that is too large.
bool TFormula::StreamPatterns(int digits, bool ignoreLabels, Extended tolerance, Extended resolvingPower,
                              const TFineStructureVisitor& visit, TIsoPeakList* clusters)
{
    if (Count() == 0)
        return false;
    // The tolerance is in m/z, so it shrinks with the charge: 0.8 at charge -2 becomes 0.4.
    if (FCharge != 0)
        tolerance = tolerance / std::fabs(static_cast<Extended>(FCharge));
    TClusterStream& clustering = FStreamClusters;
    clustering.Reset(tolerance, resolvingPower);
    // Clustering is fed only when clusters are asked for; visit gets each batch with the full peak
    // count.
    auto hand = [&](std::span<const TIsoPeak> peaks, std::uint64_t total) {
        if (clusters)
            clustering.Add(peaks);
        if (visit)
            visit(peaks, total);
    };
    if (FFineValid && FFineList) {
        hand(std::span<const TIsoPeak>(*FFineList), FFineList->size());
    } else {
        std::vector<const TIsoPeakList*> parts;
        if (!PatternParts(digits, ignoreLabels, parts))
            return false;
        TFineStructureStream stream(parts, FCharge, &FStreamMemory);
        TIsoPeakList& batch = FStreamBatch;
        // One batch list is refilled on each call of Next, so a batch is valid only inside hand.
        while (stream.Next(batch))
            hand(std::span<const TIsoPeak>(batch), stream.Size());
    }
    if (clusters) {
        clustering.Finish();
        *clusters = clustering.Clusters();
        NormaliseClusters(*clusters);
    }
    return true;
}

TIsoPeakList* TFormula::ClusteredPattern(int digits, bool ignoreLabels, Extended tolerance,
                                         Extended resolvingPower, bool force)
{
    if (!force)
        MakePendingLists();
    // Zeroed here, so a formula without peaks reports a most abundant mass of 0.
    FMostAbundantMass = 0;
    if (FClusterValid && !force)
        return FClusterList.get();
    if (FCharge != 0)
        tolerance = tolerance / std::fabs(static_cast<Extended>(FCharge));

    // The fine structure is rebuilt under the same force; without it the cluster list is dropped
    // and marked invalid.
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
    // An empty fine structure gives a valid, empty cluster list.
    if (fine->empty()) {
        FClusterValid = true;
        return FClusterList.get();
    }

    TClusterStream clustering(tolerance, resolvingPower);
    clustering.Add(std::span<const TIsoPeak>(*fine));
    clustering.Finish();
    *FClusterList = std::move(clustering.Clusters());
    *FClusterGroups = std::move(clustering.Groups());
    // NormaliseClusters returns the index whose mass becomes the most abundant mass.
    FMostAbundantMass = (*FClusterList)[NormaliseClusters(*FClusterList)].Mass;
    FClusterValid = true;
    return FClusterList.get();
}

// Both caches are dropped first. An empty formula reaches 0 through ClusteredPattern. Otherwise
// the calculator asks for each entry's material at a minimum share, and made[i] keeps what entry i
// has given so far.
Extended TFormula::MostAbundantMass(TChosenIsotopes chosen)
{
    FFineValid = false;
    FClusterValid = false;
    if (Count() == 0) {
        ClusteredPattern(3, true, 0.15L, 10000, true);
        return FMostAbundantMass;
    }
    // Each entry's material at the depths asked for, made once per depth.
    std::vector<TMostAbundantMass::TMade> made(static_cast<size_t>(Count()));
    const TMostAbundantMass::TSupply supply = [&](size_t i, Extended minShare) {
        return TMostAbundantMass::Material(*Items(static_cast<int>(i)), chosen, minShare, made[i]);
    };
    TMostAbundantMass calc;
    auto fine = std::make_unique<TIsoPeakList>();
    const Extended mass = calc.Compute(static_cast<size_t>(Count()), supply, FCharge, fine.get());
    // The calculator's full fine structure is kept and clustered with fixed settings: 3 digits,
    // labels ignored, tolerance 0.15, resolving power 10000.
    if (calc.MadeFineStructure()) {
        // The lists hold this computation, clustered by the same rule; the
        // value is the calculator's, which the complete fine structure may
        // have moved from the largest of these clusters.
        FFineList = std::move(fine);
        FFineValid = true;
        ClusteredPattern(3, true, 0.15L, 10000, false);
        PlaceMostAbundant(mass);
        return FMostAbundantMass;
    }
    // The lists are cleared and the calculator's parts are copied, because the calculator and the
    // pointers it holds end with this call. MakePendingLists builds from these copies on the next
    // request that is not forced.
    ClearFineList();
    ClearClusterList();
    FMostAbundantMass = mass;
    // The lists hold this computation too, where its fine structure is of a
    // size to keep; above a few thousand peaks they are made only when a
    // window asks for them, as they take longer than the mass itself.
    if (!calc.Parts().empty() && calc.Size() <= TMostAbundantMass::ListPeaks) {
        FPendingParts.clear();
        for (const TIsoPeakList* part : calc.Parts())
            FPendingParts.push_back(*part);
        FListsPending = true;
    }
    return mass;
}

void TFormula::MakePendingLists()
{
    if (!FListsPending)
        return;
    // Cleared before the build: ClusteredPattern below calls back into this method, which must
    // then return at once.
    FListsPending = false;
    std::vector<const TIsoPeakList*> parts;
    for (const TIsoPeakList& part : FPendingParts)
        parts.push_back(&part);
    if (!FFineList)
        FFineList = FSpareFineList ? std::move(FSpareFineList) : std::make_unique<TIsoPeakList>();
    BuildFineStructure(parts, FCharge, *FFineList, &FFineScratch);
    FPendingParts.clear();
    FFineValid = true;
    // ClusteredPattern zeroes and replaces FMostAbundantMass, so the calculator's value is kept
    // here and set again by PlaceMostAbundant.
    const Extended mass = FMostAbundantMass;
    ClusteredPattern(3, true, 0.15L, 10000, false);
    PlaceMostAbundant(mass);
}

// The first cluster of highest abundance takes the value as its mass when the two lie closer than
// the cluster width at the first fine mass for resolving power 10000. FMostAbundantMass takes the
// value in every case.
void TFormula::PlaceMostAbundant(Extended mass)
{
    // The lists are those of the patterns; the value may lie a few uDa from
    // their largest cluster, whose compositions the complete fine structure
    // sums with those the patterns leave out. That cluster, where it is the
    // same one, carries the value.
    if (FClusterList && !FClusterList->empty() && FFineList && !FFineList->empty()) {
        TIsoPeak* top = &FClusterList->front();
        for (TIsoPeak& c : *FClusterList)
            if (c.Abundance > top->Abundance)
                top = &c;
        if (std::fabs(top->Mass - mass) < ClusterWidth(FFineList->front().Mass, 10000))
            top->Mass = mass;
    }
    FMostAbundantMass = mass;
}

namespace {

// Semicolon separated with CRLF line ends, floats at 15 significant digits. The reserve assumes
// about 64 bytes a row.
std::string PatternCsvText(const TIsoPeakList& pattern)
{
    std::string text = "Mass;Abundance;Rel.Abundance;Multiplicity\r\n";
    text.reserve(text.size() + pattern.size() * 64);
    for (const TIsoPeak& p : pattern) {
        text += rtl::FloatToStrGeneral(p.Mass, 15);
        text += ';';
        text += rtl::FloatToStrGeneral(p.Abundance, 15);
        text += ';';
        text += rtl::FloatToStrGeneral(p.RelAbundance, 15);
        text += ';';
        text += rtl::IntToStr(p.Multiplicity);
        text += "\r\n";
    }
    return text;
}

} // namespace

// A null pattern or an empty file name writes nothing.
void TFormula::SavePatternCsv(const std::string& fileName, const TIsoPeakList* pattern)
{
    if (!pattern || fileName.empty())
        return;
    rtl::WriteFileAtomic(fileName, PatternCsvText(*pattern));
}

// Writes the fine list as it stands and builds nothing; with no list nothing is written.
void TFormula::SaveFineStructureCsv(const std::string& fileName) { SavePatternCsv(fileName, FFineList.get()); }

// A cached cluster list is written as it is, whatever settings made it; only a missing one is
// built with 9 digits, labels kept, tolerance 0.8 and resolving power 0.
void TFormula::SaveClusteredPatternCsv(const std::string& fileName)
{
    ClusteredPattern(9, false, 0.8L, 0, false);
    SavePatternCsv(fileName, FClusterList.get());
}

void TFormula::SavePatternFilesCsv(const std::string& clusteredFileName, const std::string& fineFileName)
{
    ClusteredPattern(9, false, 0.8L, 0, false);
    // The texts are complete before any view is taken, so the views stay valid until the single
    // write of both files.
    std::vector<std::pair<std::string, std::string>> texts;
    if (FClusterList && !clusteredFileName.empty())
        texts.emplace_back(clusteredFileName, PatternCsvText(*FClusterList));
    if (FFineList && !fineFileName.empty())
        texts.emplace_back(fineFileName, PatternCsvText(*FFineList));
    std::vector<std::pair<std::string, std::string_view>> files;
    for (const auto& [name, text] : texts)
        files.emplace_back(name, text);
    if (!files.empty())
        rtl::WriteFilesAtomic(files);
}

} // namespace MS
