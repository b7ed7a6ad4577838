#pragma once
// The fine structure of a formula, the product of its entries' isotope
// patterns in mass order, and its clusters as a mass spectrometer of a given
// resolving power sees them. The formula's pattern routines and the most
// abundant mass of the composition search are built on these.

#include "engine/iso_peak.h"
#include "engine/pattern_sort.h"
#include "engine/types.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace MS {

// Number of peaks of the product of the patterns, held at limit + 1 once it
// is larger.
std::uint64_t FineStructureSize(std::span<const TIsoPeakList* const> parts, std::uint64_t limit);

// Working memory of BuildFineStructure, for callers that build many.
struct TFineStructureScratch {
    TIsoPeakList Prefix;
    TMassKeyList Keys;
    TMassKeyList Buffer;
};

// The product of the patterns in mass order: exactly the list that combining
// them pairwise from the left (masses and abundances accumulate in that
// order, multiplicities multiply), sorting that stably by mass as doubles
// and normalising it for `charge` (NormaliseFineStructure) gives. The caller
// keeps the size within its limit; `out` is replaced.
void BuildFineStructure(std::span<const TIsoPeakList* const> parts, int charge, TIsoPeakList& out,
                        TFineStructureScratch* scratch = nullptr);

// Relative abundances to the first largest peak, and m/z values (masses
// divided by the absolute charge where that is above 1).
void NormaliseFineStructure(TIsoPeakList& fine, int charge);

// The list BuildFineStructure makes, handed out in its order a piece at a
// time, with the same values to the last bit, without ever holding the
// whole list: a caller that only sums, clusters or filters it needs memory
// for the factors, not for the product. The lists of `parts` must outlive
// the stream; the caller keeps the size within its limit.
//
// Every peak is a peak of the product of all but the last patterns plus
// one of the last pattern (patterns of one peak at the end only shift it).
// Holding one of the two fixed and walking the other in ascending mass
// gives an ascending sequence; the sequences are merged by mass, and runs
// of equal masses are put in product order, as the stable sort has them.
class TFineStructureStreamMemory;

class TFineStructureStream {
public:
    // `memory`, when given, lends the stream its working memory for its
    // lifetime.
    TFineStructureStream(std::span<const TIsoPeakList* const> parts, int charge,
                         TFineStructureStreamMemory* memory = nullptr);
    ~TFineStructureStream();
    TFineStructureStream(const TFineStructureStream&) = delete;
    TFineStructureStream& operator=(const TFineStructureStream&) = delete;

    // Number of peaks of the whole fine structure.
    std::uint64_t Size() const { return size_; }
    // Replaces `batch` with the next peaks, about `want` of them (a run of
    // equal masses is never split); false when no peak was left.
    bool Next(TIsoPeakList& batch, size_t want = 4096);

private:
    friend class TFineStructureStreamMemory;
    struct TMerge;
    std::uint64_t size_ = 0;
    TFineStructureStreamMemory* memory_ = nullptr;
    // Where the product cannot be merged (masses that are not numbers, say)
    // or is one sorted pattern: the list itself, walked from `listPos_`.
    TIsoPeakList owned_;
    const TIsoPeakList* list_ = nullptr;
    size_t listPos_ = 0;
    bool normaliseList_ = false;
    Extended listNorm_ = 1;
    Extended z_ = 0;
    std::unique_ptr<TMerge> merge_;
};

// The working memory of a TFineStructureStream, kept by a caller that
// streams again and again (a window recalculating on every change), so that
// each pass reuses the pages of the last instead of faulting in new ones.
// It gives memory back where a pass needs far less than the last.
class TFineStructureStreamMemory {
public:
    TFineStructureStreamMemory();
    ~TFineStructureStreamMemory();
    TFineStructureStreamMemory(const TFineStructureStreamMemory&) = delete;
    TFineStructureStreamMemory& operator=(const TFineStructureStreamMemory&) = delete;

private:
    friend class TFineStructureStream;
    std::unique_ptr<TFineStructureStream::TMerge> merge_;
};

// One run of neighbouring peaks as ForEachCluster sums it: a single peak as
// it is, else the peaks within `width` of the run's first largest peak,
// summed, with their abundance-weighted mean mass. RelAbundance is left for
// the caller.
inline TIsoPeak ClusterOfRun(const TIsoPeak* g, size_t count, Extended width)
{
    TIsoPeak c;
    if (count == 1) {
        c = g[0];
        c.Multiplicity = 1;
        return c;
    }
    size_t top = 0;
    for (size_t i = 1; i < count; ++i)
        if (g[i].Abundance > g[top].Abundance)
            top = i;
    const Extended centre = g[top].Mass;
    Extended sumA = 0, sumMA = 0;
    int members = 0;
    for (size_t i = 0; i < count; ++i) {
        // The largest peak always belongs to its own cluster, also when a
        // resolving power below 0 makes the window empty.
        if (i == top || std::fabs(g[i].Mass - centre) < width) {
            sumA = sumA + g[i].Abundance;
            sumMA = sumMA + g[i].Mass * g[i].Abundance;
            ++members;
        }
    }
    c.Abundance = sumA;
    c.Mass = sumA > 0 ? sumMA / sumA : centre;
    c.Multiplicity = members;
    return c;
}

// Width of the window summed around a group's largest peak: 1.0 at
// resolving power 0, else 0.2 times the lightest mass over the resolving power.
inline Extended ClusterWidth(Extended lightest, Extended resolvingPower)
{
    return resolvingPower == 0 ? 1.0L : 0.2L * lightest / resolvingPower;
}

// Walks the groups of a fine structure in mass order (runs of peaks whose
// neighbours lie closer than `tolerance`) and calls visit(first, count,
// cluster) with the cluster of each (ClusterOfRun).
template <class Visit>
void ForEachCluster(const TIsoPeakList& peaks, Extended tolerance, Extended width, Visit&& visit)
{
    const size_t n = peaks.size();
    size_t first = 0;
    while (first < n) {
        size_t end = first + 1;
        while (end < n && std::fabs(peaks[end].Mass - peaks[end - 1].Mass) < tolerance)
            ++end;
        visit(first, end - first, ClusterOfRun(peaks.data() + first, end - first, width));
        first = end;
    }
}

// One group of neighbouring peaks of a clustering: a run of the fine
// structure, which stays the one copy of the peaks.
struct TPeakGroup {
    size_t First = 0;
    size_t Count = 0;
    size_t size() const { return Count; }
};

// The clustering of ForEachCluster for a fine structure handed in pieces in
// list order: only the run under way is held. The width of the clusters
// follows from the lightest (first) peak, as ClusterWidth gives it.
class TClusterStream {
public:
    TClusterStream(Extended tolerance, Extended resolvingPower)
        : tolerance_(tolerance), resolvingPower_(resolvingPower)
    {
    }
    // Starts afresh with these settings, keeping the memory of the last run.
    void Reset(Extended tolerance, Extended resolvingPower);
    void Add(std::span<const TIsoPeak> peaks);
    // Closes the last run; then Clusters and Groups are complete.
    void Finish();
    TIsoPeakList& Clusters() { return clusters_; }
    std::vector<TPeakGroup>& Groups() { return groups_; }

private:
    void CloseRun();

    Extended tolerance_;
    Extended resolvingPower_;
    Extended width_ = 0;
    size_t seen_ = 0;
    TIsoPeakList run_;
    TIsoPeakList clusters_;
    std::vector<TPeakGroup> groups_;
};

// Relative abundances of clusters to their first largest one, whose index
// is returned (0 for an empty list).
size_t NormaliseClusters(TIsoPeakList& clusters);

} // namespace MS
