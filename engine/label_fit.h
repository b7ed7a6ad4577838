#pragma once
// The model behind the label checker: a partly labelled compound is a
// mixture of n families, the compound with 0, 1, ..., n - 1 atoms of one
// element exchanged for its heavy isotope (D, 13C, 15N or 18O). Each family
// has its clustered isotope pattern; the mixture is their weighted sum,
// scaled to its largest peak, and it is compared with the measured pattern
// in bins one nominal mass (per charge) apart. The weights are fitted with
// the Nelder–Mead simplex (engine/simplex.h) in cycles, which start from the
// weights that solve the fit exactly (OptimalLabelWeights).
//
// Patterns are vectors of TMassPeak: measured peaks (Mz, merged Intensity,
// relative values against the largest peak), family peaks (Mz = pattern mass,
// Intensity = abundance as a probability), mixture peaks (copies of family
// peaks with weighted, summed intensities and RelIntensity).
//
// Weight vectors are indexed as the minimiser hands them over: entry k + 1
// is the weight of the family with k label atoms, entry 0 is never read.

#include "engine/least_squares.h"
#include "engine/mass_peak.h"
#include "engine/simplex.h"
#include "engine/types.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace MS {

class TFormula;

using TPeakPattern = std::vector<TMassPeak>;

// ---------------------------------------------------------------------------
// Label kinds

enum class TLabelKind { Deuterium = 0, Carbon13 = 1, Nitrogen15 = 2, Oxygen18 = 3 };
constexpr int LabelKindCount = 4;

struct TLabelKindInfo {
    const char* Caption; // item of the window's radio group
    const char* Symbol;  // element whose natural atoms are exchanged
    const char* LogName; // starts each family line of the result log
    const char* Refusal; // shown when a family cannot be built
    int MassShift;       // nominal mass one label atom adds
};

const TLabelKindInfo& LabelKindInfo(TLabelKind kind);
// The kind of an item index of the radio group; deuterium for any other.
TLabelKind LabelKindOfIndex(int index);

// Turns the formula in place into the family with k label atoms (the
// formula's own exchange operation for the kind); false when the formula has
// no natural atom of the element or fewer than k of them and the label.
bool ExchangeLabel(TFormula& formula, TLabelKind kind, int k);

// The count of the formula's natural entry (no chosen isotope) of `symbol`;
// labelled entries do not count. 0 when there is none.
int NaturalAtomCount(const TFormula& formula, const std::string& symbol);

// ---------------------------------------------------------------------------
// Patterns

// The measured pattern from the rows of the measured list (Mz and Intensity
// of each row; the other fields as they come): rows whose intensity is below
// `intCutoff` are dropped (an equal one is kept), and so are rows whose m/z or
// intensity is not a finite number; the rest are sorted by m/z
// and neighbours less than `resoDelta` apart are merged into the first peak of
// their run, which keeps its m/z and gets the summed intensity. With two or
// more peaks each gets RelIntensity against the most intense peak and RelArea
// against the one with the largest area (the first of equals); a single peak
// keeps its relative values.
TPeakPattern MergeMeasuredPeaks(TPeakPattern rows, double intCutoff, double resoDelta);

// b lies strictly within a ± w, w = 0.25 / |z| (MatchesPeak) or width / |z|
// (MatchesPeakWithin); a charge of 0 counts as 1. The windows shrink with the
// charge because the peaks of an ion of charge z lie 1/|z| apart in m/z.
bool MatchesPeak(Extended a, Extended b, int z);
bool MatchesPeakWithin(Extended a, Extended b, int z, double width);

// The clustered patterns of the families with 0 to count - 1 label atoms
// (digits 5, labels kept, tolerance 0.8, the fixed 1.0 window), built by
// exchanging `formula` in place; it is left as the last family built. False
// with `families` empty when an exchange is refused.
bool LabelPatterns(TFormula& formula, TLabelKind kind, int count, std::vector<TPeakPattern>& families);

enum class TNormaliseResult { Normalised, TooFewPeaks, AllZero };

// RelIntensity of every peak against the first peak of largest absolute
// intensity (its signed value). Fewer than two peaks, or every intensity 0,
// leave the pattern alone.
TNormaliseResult NormalisePattern(TPeakPattern& pattern);

// The family patterns with what mixing them needs. Which mixture peak a
// family peak adds to depends on the peaks' m/z only, never on the weights,
// so it is worked out once here; every mixture then costs one multiply-add
// per family peak.
class TLabelFamilies {
public:
    TLabelFamilies() = default;
    explicit TLabelFamilies(std::vector<TPeakPattern> patterns);

    const std::vector<TPeakPattern>& Patterns() const { return FPatterns; }
    int Count() const { return static_cast<int>(FPatterns.size()); }
    bool Empty() const { return FPatterns.empty(); }

    // The mixture's peaks in their order, each as the family peak that
    // created it (m/z, unweighted intensity); and per mixture peak (row) and
    // family (column) the intensity that family adds to it at weight 1, so
    // that the mixture's intensities are this matrix times the weights.
    const TPeakPattern& Slots() const { return FSlots; }
    LeastSquares::TMatrix SlotIntensities() const;

    // The weighted mixture, normalised: family 0's peaks are copied with their
    // intensity times its weight; each peak of a later family adds its weighted
    // intensity to the first mixture peak (in list order) within 0.25 of it,
    // or is appended as such a copy. Mixture peaks keep the m/z of the peak
    // that created them. Weights missing from `weights` count as 0.
    TNormaliseResult Mix(const std::vector<double>& weights, TPeakPattern& mixture) const;

private:
    std::vector<TPeakPattern> FPatterns;
    // The mixture's peaks as created, in order, and for every family peak
    // (families in order, peaks in order) the mixture peak it goes to; a
    // negative entry -1 - i marks the peak that creates mixture peak i.
    TPeakPattern FSlots;
    std::vector<int> FTarget;
};

// The binned squared difference of the relative intensities. Bins lie at
// lowestMass + i × 1.0003 / |z| (z = 0 counts as 1) for i = 0 .. b - 1, b =
// the number of measured plus mixture peaks; a bin holds the RelIntensity of
// the last mixture peak within MatchesPeak of it, minus the RelIntensity of
// every measured peak within it. The result is the sum of the squared bins.
// `bins` is scratch space that the caller may keep between calls.
double FitError(const TPeakPattern& measured, const TPeakPattern& mixture, double lowestMass, int z,
                std::vector<double>& bins);

// 10 for every weights[i] < 0, i = 1 .. upTo (within the vector).
double NegativeWeightPenalty(const std::vector<double>& weights, int upTo);

// The weights (entry k + 1 for the family with k label atoms, entry 0 = 0)
// at which FitError of the normalised mixture against `measured` is least,
// all of them 0 or above: the global optimum of the fit's objective, up to
// rounding, worked out rather than searched for.
//
// The binned mixture is linear in the weights, A w, where row i of A is the
// mixture peak that bin i shows; the normalisation divides by the largest
// mixture peak, max(P w), P holding every mixture peak. The error is scale
// free, so the weights can be fixed at max(P w) = 1, and the problem is
// min ‖A w − m‖² over w ≥ 0 with max(P w) = 1 (m the measured bins). Let w*
// solve it without the last condition (non-negative least squares). When
// max(P w*) ≥ 1 the optimum is that of the convex problem under P w ≤ 1; when
// it is below 1 the optimum is the best, over the mixture peaks r, of the
// convex problems under p_r w ≥ 1. Either way the optimum meets
// max(P w) = 1: A has independent columns, so ‖A w − m‖² is strictly convex,
// and a point beyond the condition could move towards w* and improve.
//
// None when that does not hold: fewer than two mixture peaks, a family that
// adds nothing to any bin, or one whose bins a combination of the others
// gives as well (the error would not determine its weight).
std::optional<std::vector<double>> OptimalLabelWeights(const TLabelFamilies& families, const TPeakPattern& measured,
                                                       double lowestMass, int z);

// ---------------------------------------------------------------------------
// The fit

// The default start of a fit of n families: X[0] = 0, X[i] = 1 - i / 100.
std::vector<double> DefaultStartVector(int n);

// False (the fit is refused) without measured peaks, or when the lowest
// measured m/z lies more than 0.5 below `lowestMass` or at least
// maxLabel × the kind's mass shift + 2 above it: beyond the lightest peak of
// the heaviest family fitted (an 18O label adds two mass units).
bool MeasuredPatternInRange(const TPeakPattern& measured, double lowestMass, double maxLabel, TLabelKind kind);

// A cycle of the fit is one minimiser call from the best point of the cycle
// before. The fit ends after a cycle whose call converged (did not run into
// MaxIter) when the error has settled: it is at most GoodError, or the cycle
// lowered it by no more than LeastFall of what it was. Neither bound grows
// with the number of families, so extra families that the sample does not
// hold cannot end the fit early with their weights spread out: the result
// does not depend on how many families are fitted, as long as they cover the
// sample's.
struct TFitLimits {
    int MaxIter = 3000;  // per minimiser call
    int MaxCycles = 20;
    double Tol = 1e-10;
    // Below this the bins agree within about 1e-4 of the largest peak: the
    // shares are settled far below the per cent the log shows.
    double GoodError = 1e-8;
    double LeastFall = 0.01;
};

enum class TFitStatus { Converged, IterationsExhausted, CyclesExhausted, Interrupted };

struct TFitRun {
    TFitStatus Status = TFitStatus::Converged;
    int Cycles = 0;
    double FMin = 0;
};

// Minimises `objective` over X[1..n] in cycles, each a fresh simplex from the
// best point of the one before. `cycleStarts(c)` runs before cycle c (from 1);
// `breakRequested()` runs after each cycle, and a true answer ends the fit as
// interrupted. X holds the best point on return.
//
// With `optimum` (weights as OptimalLabelWeights gives them, sized as X) the
// first cycle, once it has started, moves X there when the objective is
// lower there, scaled to X's weight sum: the objective does not see the
// scale, the error per weight sum of the statistics does, and it stays as
// the start gives it. The simplex never leaves its best point for a worse
// one, so the fit then ends at the optimum, however the minimiser would fare
// in the objective's flat valleys, where it can stop far from it.
TFitRun RunLabelFit(const DMath::TFuncNVar& objective, std::vector<double>& X, int n, const TFitLimits& limits,
                    const std::function<void(int cycle)>& cycleStarts,
                    const std::function<bool()>& breakRequested,
                    const std::optional<std::vector<double>>& optimum = std::nullopt);

// What a finished fit reports. Shares are per cent; a share is 0 where its
// divisor (the weight sum, the largest weight) is 0, and the degree is 0 for a
// formula without sites.
struct TLabelOutcome {
    double Sum = 0;                    // of X[1..n]
    double Largest = 0;                // largest of X[1..n], at least 0
    std::vector<double> ShareOfLargest; // per family k = 0 .. n - 1
    std::vector<double> ShareOfWhole;
    double LabelAtoms = 0;             // mean number of label atoms
    double Degree = 0;                 // LabelAtoms / sites × 100
};
TLabelOutcome LabelOutcome(const std::vector<double>& X, int n, int sites);

// The error in per cent of a fit: √fMin × 100 / weight sum, 0 without weights.
double FitErrorPercent(double fMin, double weightSum);

// The largest label count the measured pattern's width suggests: a =
// trunc(lastMz - lowestMass - 2), halved (toward zero) for 18O, whose atoms
// add two mass units each, and at least 1. None without both masses (> 0) or
// when a exceeds `limit`.
std::optional<int> EstimateMaxLabel(double lastMz, double lowestMass, TLabelKind kind, double limit);

} // namespace MS
