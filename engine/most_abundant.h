#pragma once
// The most abundant mass of a formula: the mass of the most abundant cluster
// of its isotope pattern, clustered as the main window and the composition
// search use it (groups split at gaps of 0.15 per unit charge, a summing
// window of 0.2 x lightest mass / 10000), for every formula.
//
// The value is the mass of the largest cluster of the complete fine
// structure (every composition of every entry), to within 0.5 uDa as m/z.
// The entries' patterns are taken at 3 digits, where that keeps at least 99 %
// of an entry's probability (every entry of ordinary organic formulas), and
// their value stands where it is within 0.9 uDa of that cluster or the
// patterns hold every composition of it; else the cluster is found from the
// exact sums by nominal mass (TExactClusters in the source). An entry whose
// probability spreads over too many compositions for that (several atoms of
// tin, xenon, mercury, molybdenum ...) gets a deeper cut-off, until 99.9 % is
// kept. The fine structure itself is rarely made: its clusters are taken
// from the nominal masses that can hold the largest, peak by peak, or as a
// whole from sums over the entries where their peaks must form one cluster.
// Where the fine structure of those patterns would be too large, the
// clusters are computed without it: the entries' isotope distributions are
// combined by nominal mass, each cluster keeping its probability and its
// probability-weighted mass (Fourier transform of the single-atom
// distributions raised to the atom counts, transformed back only around the
// mode for wide ones); far beyond any real molecule (variances of millions
// of mass units) the normal approximation stands in.

#include "engine/fine_structure.h"
#include "engine/formula.h"
#include "engine/iso_peak.h"
#include "engine/types.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <span>
#include <vector>

namespace MS {

class TElement;

// Whether entry `e` takes part as its chosen isotope alone.
bool IsLabel(TElement& e, TChosenIsotopes chosen);

// What the most abundant mass needs of one entry at one count; the
// composition search keeps these per entry and count.
struct TMostAbundantEntry {
    int Count = 0;
    // The entry's pattern of natural isotopes at the depth described above;
    // meaningful only with HasPattern (false when it would be too large).
    bool HasPattern = false;
    TIsoPeakList Pattern;
    Extended Share = 0; // the probability the pattern keeps
    // The 3-digit pattern: its cut-off (lowered where nothing passed), size
    // and share; Deepened where the pattern is deeper than that.
    int ShallowCutoff = 0;
    size_t ShallowPeaks = 0;
    Extended ShallowShare = 0;
    bool Deepened = false;
    // The pattern holds every composition of the entry up to this many whole
    // mass units above its lightest one (-1: not even that one).
    int CompleteUnits = -1;
    // The isotopes by whole mass units above the lightest: the mass of the
    // lightest composition, the units of the heaviest, and the largest and
    // least defect per unit of the heavier isotopes (those of the lightest's
    // unit apart); Made where filled.
    struct TUnitSpan {
        bool Made = false;
        Extended Lightest = 0;
        long long Cap = 0;
        Extended SlopeHi = 0, SlopeLo = 0, ZeroHi = 0, ZeroLo = 0;
    };
    TUnitSpan Span;
    // The pattern's peaks by whole mass units above its lightest peak: each
    // bucket a run of the pattern with its summed probability and the
    // lightest and heaviest mass in it.
    struct TBucket {
        long long Index = 0;
        size_t First = 0, Count = 0;
        Extended Total = 0, Lightest = 0, Heaviest = 0;
        Extended Weighted = 0; // summed mass times probability
        Extended Gap = 0;      // the largest gap between neighbouring peaks
    };
    std::vector<TBucket> Buckets;
    // Masses and abundances of the isotopes, for the clusters by nominal mass.
    std::vector<Extended> Masses;
    std::vector<Extended> Abundances;
};

class TMostAbundantMass {
public:
    // Largest fine structure (and entry pattern) made for the most abundant
    // mass; larger ones take the clusters by nominal mass.
    static constexpr size_t MaxPeaks = 50'000;

    // Sizes of an entry's pattern at the cut-offs measured so far (whether
    // it fits, and its size), shared by the depths of one computation.
    using TProbes = std::map<int, std::pair<bool, TElement::TPatternSize>>;

    // The depth of the 3-digit patterns as they are, none deepened.
    static constexpr Extended ThreeDigits = -1;

    // The material of entry `e` at its present count, its pattern keeping at
    // least minShare of the probability (0: the depth described above,
    // ThreeDigits: the 3-digit pattern); false for an entry that takes no
    // part in the pattern (count 0, not valid, no isotopes). A label is one
    // peak of its isotope. The entry's raw pattern list is left empty.
    // `shallow`, where given, is the material of the same entry and count at
    // a shallower depth, whose 3-digit pattern is then not measured again;
    // `probes` keeps the sizes measured.
    static bool Prepare(TElement& e, TChosenIsotopes chosen, TMostAbundantEntry& out, Extended minShare = 0,
                        const TMostAbundantEntry* shallow = nullptr, TProbes* probes = nullptr);

    // What has been made for one entry at one count: by depth the material
    // (null for an entry that takes no part), owned where it was made for
    // that depth, and the sizes measured.
    struct TMade {
        struct TDepth {
            Extended MinShare = 0;
            const TMostAbundantEntry* Material = nullptr;
            std::unique_ptr<TMostAbundantEntry> Owned;
        };
        std::vector<TDepth> ByDepth;
        TProbes Probes;
    };
    // The material of `e` at depth minShare, taken from `made` or made there.
    // A depth whose pattern would be the one of a shallower depth gives that
    // material itself.
    static const TMostAbundantEntry* Material(TElement& e, TChosenIsotopes chosen, Extended minShare, TMade& made);

    // Fills the share and the buckets of material whose Pattern (in mass
    // order) is set.
    static void MakeBuckets(TMostAbundantEntry& out);

    // Gives the material of entry i (of `count`) with at least minShare, as
    // Prepare makes it; null for an entry that takes no part. Material is
    // recognised by its address between calls of one calculator: while the
    // calculator lives, a supply neither changes nor frees what it gave.
    using TSupply = std::function<const TMostAbundantEntry*(size_t i, Extended minShare)>;

    // The most abundant mass of a formula of `count` entries with this
    // charge (an m/z value when the absolute charge is above 1). The entries
    // come at their default depth first; where the two largest clusters lie
    // closer than the probability the patterns leave out, so that deeper
    // patterns could reorder them, they are asked for again, deeper. The
    // clusters come from the nominal masses that can hold the largest one
    // (below); where that does not serve, and with `fine` for small
    // patterns, from the whole fine structure, and then MadeFineStructure()
    // is true and, with `fine`, the list is moved there as FineStructure
    // leaves it.
    Extended Compute(size_t count, const TSupply& supply, int charge, TIsoPeakList* fine = nullptr);
    bool MadeFineStructure() const { return madeFine_; }
    // The mass that the entries' patterns, or their distributions by nominal
    // mass, gave before the clusters of the complete fine structure checked
    // it (the value itself where that stood); 0 where those clusters alone
    // gave the value.
    Extended PatternMass() const { return patternMass_; }
    // Where the clusters of the complete fine structure were found, a bound
    // on the distance of the last value from the largest of them: that
    // cluster's mass is proved to lie within it. Negative where they were
    // not found (the patterns were shown to hold the cluster, or they could
    // not be found within the limits).
    Extended ClusterError() const { return clusterError_; }
    // The entries' patterns of the last depth, whose product the clusters
    // came from, and that product's size; empty where the clusters came from
    // the isotope distributions by nominal mass.
    const std::vector<const TIsoPeakList*>& Parts() const { return parts_; }
    std::uint64_t Size() const { return size_; }

    // A formula keeps the fine structure of its most abundant mass for its
    // windows up to this size; up to the second, Compute with `fine` makes
    // it at once.
    static constexpr size_t ListPeaks = 20'000;
    static constexpr size_t MadeAtOnce = 2048;
    // Nominal masses of more peaks than this are summed without making
    // their peaks where these are sure to form one cluster.
    static constexpr size_t SummedPeaks = 512;
    // A product of 3-digit patterns larger than this, with an element of
    // many isotopes, goes to the clusters of the complete fine structure
    // first; a smaller one where it leaves the two largest clusters
    // unordered.
    static constexpr std::uint64_t CostlyPeaks = 100'000;

private:
    struct TTop {
        Extended Mass = 0, Best = -1, Second = 0;
    };
    // One pass at the given depth; false when the fine structure was used
    // but its two largest clusters are not certain, `gap` then telling their
    // difference and `missing` the probability left out.
    bool Pass(size_t count, const TSupply& supply, Extended minShare, int charge, bool list, Extended& mass,
              Extended& gap, Extended& missing);
    // Where an entry's 3-digit pattern keeps too little, the clusters come
    // from the isotope distributions by nominal mass if each nominal mass
    // near the top is sure to be one cluster of the whole fine structure:
    // false where that is not sure.
    bool WholeNominalMass(size_t count, const TSupply& supply, int charge, Extended& mass);
    // The largest cluster from the whole fine structure.
    void TopOfFineStructure(int charge, TTop& top);
    // The largest cluster without the whole fine structure: the clusters of
    // the fine structure lie each within one nominal mass where the nominal
    // masses lie apart by more than the gap that splits groups, so only the
    // nominal masses whose summed probability could hold the largest
    // cluster are made, each exactly as the whole would hold it. False
    // where the nominal masses are not that far apart or the ones to make
    // are too large.
    bool TopByNominalMass(int charge, Extended missing, TTop& top);
    // The sums per nominal mass over the entries (levels_), with the summed
    // mass times probability and the largest gaps between neighbouring peaks
    // where `gaps`; false where the product is too wide for them.
    bool Levels(bool gaps);
    void Collect(size_t i, long long target, Extended mass, Extended abundance, int multiplicity);
    // The largest cluster of the complete fine structure of entries_ (an
    // m/z value where |charge| > 1) to within the tolerance, and a bound on
    // its error; false where that is beyond the limits.
    bool ExactTop(int charge, Extended& mass, Extended& error);

    TIsoPeakList fine_;
    TFineStructureScratch scratch_;
    std::vector<const TMostAbundantEntry*> entries_;
    std::vector<const TIsoPeakList*> parts_;
    // Per nominal mass above the lightest: probability, lightest and
    // heaviest mass, number of peaks, over the first entries (levels_); and
    // the bounds of what the entries after each one can add.
    struct TLevel {
        const TMostAbundantEntry* Entry = nullptr;
        std::vector<Extended> Total, Lightest, Heaviest;
        std::vector<double> Peaks;
        // With HasGaps: summed mass times probability, and the largest gap
        // between neighbouring peaks.
        std::vector<Extended> Weighted, Gap;
        bool HasGaps = false;
    };
    static const TLevel& EmptyProduct();
    // One part of a nominal mass: where its peaks lie and their largest gap.
    struct TSpan {
        std::uint32_t Bin;
        double Lo, Hi, Gap;
    };
    std::vector<TSpan> spans_;
    // levels_[r]: the sums over the last r + 1 entries, valid for the first
    // levelsValid_ levels.
    std::vector<TLevel> levels_;
    size_t levelsValid_ = 0;
    std::vector<long long> restMin_, restMax_;
    std::vector<char> binDone_;
    TIsoPeakList binList_, binSorted_;
    TMassKeyList binKeys_, binBuffer_;
    bool madeFine_ = false;
    bool shallowIsDepth0_ = false;
    Extended patternMass_ = 0;
    Extended clusterError_ = -1;
    bool exactFirst_ = false;
    bool exactFailed_ = false;
    std::uint64_t size_ = 0;
};

// The clusters by nominal mass of entries given as isotope lists: the mass
// of the most probable one, and its probability in `abundance` (relative to
// the total). Also used where no fine structure is wanted at all.
// With `top`, also the most probable nominal mass (whole mass units above
// the lightest composition) and the probability of the next most probable;
// Valid is false where the normal approximation stood in.
struct TNominalTop {
    bool Valid = false;
    long long Shift = 0;
    Extended Abundance = 0, Second = 0;
};
Extended MostAbundantByNominalMass(std::span<const TMostAbundantEntry* const> entries, int charge,
                                   Extended* abundance = nullptr, TNominalTop* top = nullptr);

// What a walk under a tilt finds beyond an edge, for the tests of its
// bounds: over the compositions of the entries (Count, Masses and
// Abundances as given, each entry's abundances normalised) on nominal mass
// s (whole units above the lightest composition) whose defect x (mass above
// the lightest composition less s) has y = sign x at or beyond sign edge,
// the sums of q e^(-lambda (y - sign edge)) and of that times (y - sign
// edge) that a walk down to `depth` of the most probable composition finds
// (Tail, Moment), and bounds on what it leaves out of each (Left,
// LeftMoment); `want` is what may be left out. With `binned` the larger
// group is summed in bins however few its compositions. False past the
// limits.
struct TWalkedTail {
    Extended Tail = 0, Moment = 0, Left = 0, LeftMoment = 0;
};
bool WalkedTailSums(std::span<const TMostAbundantEntry* const> entries, long long s, int sign, Extended edge,
                    Extended lambda, Extended depth, Extended want, bool binned, TWalkedTail& out);
// Bounds above the largest over c of sum_(y >= c) p e^(-lambda (y - c)),
// y = sign x, over compositions (p, x) (`most`), and of the same with
// lambda / 2 (`half`), as a walk under the tilt takes them for its listed
// group; and bounds above the sums of p e^(-lambda y) and of p e^(-lambda y
// / 2) (`tilted`). False where those would overflow or vanish.
bool SmoothedTailBounds(std::span<const std::pair<double, double>> compositions, int sign, double lambda,
                        double& most, double& half, std::array<double, 2>& tilted);

} // namespace MS
