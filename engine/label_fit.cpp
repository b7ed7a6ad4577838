#include "engine/label_fit.h"

#include "engine/formula.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace MS {

namespace {

constexpr TLabelKindInfo kKinds[LabelKindCount] = {
    {"2H-Label (Deuteration)", "H", "Deuterium:  ", "Not enough Deuterium to exchange!", 1},
    {"13C-Label", "C", "Carbon-13:  ", "Not enough Carbon to exchange!", 1},
    {"15N-Label", "N", "Nitrogen-15:  ", "Not enough Nitrogen to exchange!", 1},
    {"18O-Label", "O", "Oxygen-18:  ", "Not enough Oxygen to exchange!", 2},
};

// Half-width of the bins and of the mixing, in m/z units at charge 1.
constexpr double kMatchHalfWidth = 0.25;
// Distance of neighbouring bins at charge 1: a little more than one mass
// unit, as the peaks of heavier isotopes lie slightly above the integers.
constexpr double kBinStep = 1.0003;

// The pattern the families are built from.
constexpr int kPatternDigits = 5;
constexpr Extended kClusterTolerance = 0.8L;

// |z| with a charge of 0 counted as 1, as a double so that no charge
// overflows on the way.
double AbsCharge(int z) { return z == 0 ? 1.0 : std::fabs(static_cast<double>(z)); }

bool WithinHalfWidth(Extended a, Extended b, Extended w) { return a - w < b && b < a + w; }

bool MatchesPeakAt(Extended a, Extended b, int z) { return WithinHalfWidth(a, b, kMatchHalfWidth / AbsCharge(z)); }

// The bins of the fit error: `count` of them from lowestMass on. The
// half-width is below half a step, so a peak can lie in the window of its
// nearest bin only: one look-up per peak gives what testing every bin
// against every peak gives.
class TBins {
public:
    TBins(double lowestMass, int z, size_t count)
        : FLowest(lowestMass), FStep(kBinStep / AbsCharge(z)), FZ(z), FCount(count)
    {
    }
    // The bin a peak at `mz` lies in, if any.
    std::optional<size_t> Of(Extended mz) const
    {
        const Extended position = std::floor((mz - FLowest) / FStep + 0.5L);
        if (!(position >= 0 && position < static_cast<Extended>(FCount)))
            return std::nullopt;
        const size_t i = static_cast<size_t>(position);
        const double m = FLowest + static_cast<double>(i) * FStep;
        if (!MatchesPeakAt(mz, m, FZ))
            return std::nullopt;
        return i;
    }

private:
    double FLowest, FStep;
    int FZ;
    size_t FCount;
};

// The fit's stop test after cycle `cycle` (from 1), whose error went from
// `before` to `after`.
bool FitSettled(int cycle, double before, double after, const TFitLimits& limits)
{
    if (after <= limits.GoodError)
        return true;
    return cycle > 1 && before - after <= limits.LeastFall * before;
}

} // namespace

const TLabelKindInfo& LabelKindInfo(TLabelKind kind) { return kKinds[static_cast<int>(kind)]; }

TLabelKind LabelKindOfIndex(int index)
{
    return index >= 0 && index < LabelKindCount ? static_cast<TLabelKind>(index) : TLabelKind::Deuterium;
}

bool ExchangeLabel(TFormula& formula, TLabelKind kind, int k)
{
    switch (kind) {
    case TLabelKind::Deuterium: return formula.ExchangeDeuterium(k);
    case TLabelKind::Carbon13: return formula.ExchangeCarbon13(k);
    case TLabelKind::Nitrogen15: return formula.ExchangeNitrogen15(k);
    case TLabelKind::Oxygen18: return formula.ExchangeOxygen18(k);
    }
    return false;
}

int NaturalAtomCount(const TFormula& formula, const std::string& symbol)
{
    for (int i = 0; i < formula.Count(); ++i) {
        const TElement* e = formula[i];
        if (e->GetSymbol() == symbol && e->GetIsotopeNumber() < 0)
            return e->GetCount();
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Patterns

TPeakPattern MergeMeasuredPeaks(TPeakPattern rows, double intCutoff, double resoDelta)
{
    // A row that is not a pair of finite numbers can be neither sorted nor
    // binned.
    std::erase_if(rows, [&](const TMassPeak& p) {
        return !std::isfinite(p.Mz) || !std::isfinite(p.Intensity) || p.Intensity < intCutoff;
    });
    SortMassPeaksByMz(rows);
    // Each run of neighbours closer than resoDelta goes into its first peak.
    TPeakPattern merged;
    merged.reserve(rows.size());
    for (const TMassPeak& p : rows) {
        if (!merged.empty() && p.Mz - merged.back().Mz < resoDelta)
            merged.back().Intensity += p.Intensity;
        else
            merged.push_back(p);
    }
    if (merged.size() >= 2) {
        size_t byIntensity = 0, byArea = 0;
        for (size_t i = 1; i < merged.size(); ++i) {
            if (merged[i].Intensity > merged[byIntensity].Intensity)
                byIntensity = i;
            if (merged[i].Area > merged[byArea].Area)
                byArea = i;
        }
        const TMassPeak intensityRef = merged[byIntensity];
        const TMassPeak areaRef = merged[byArea];
        for (TMassPeak& p : merged) {
            p.SetRelArea(areaRef);
            p.SetRelIntensity(intensityRef);
        }
    }
    return merged;
}

bool MatchesPeak(Extended a, Extended b, int z) { return MatchesPeakAt(a, b, z); }

bool MatchesPeakWithin(Extended a, Extended b, int z, double width)
{
    return WithinHalfWidth(a, b, width / AbsCharge(z));
}

bool LabelPatterns(TFormula& formula, TLabelKind kind, int count, std::vector<TPeakPattern>& families)
{
    families.clear();
    for (int k = 0; k < count; ++k) {
        if (!ExchangeLabel(formula, kind, k)) {
            families.clear();
            return false;
        }
        TPeakPattern family;
        if (const TIsoPeakList* pattern = formula.ClusteredPattern(kPatternDigits, false, kClusterTolerance, 0, false)) {
            family.reserve(pattern->size());
            for (const TIsoPeak& iso : *pattern) {
                TMassPeak p;
                p.Mz = iso.Mass;
                p.Intensity = iso.Abundance;
                family.push_back(p);
            }
        }
        families.push_back(std::move(family));
    }
    return true;
}

TNormaliseResult NormalisePattern(TPeakPattern& pattern)
{
    if (pattern.size() < 2)
        return TNormaliseResult::TooFewPeaks;
    const TMassPeak* reference = nullptr;
    Extended largest = 0;
    for (const TMassPeak& p : pattern)
        if (std::fabs(p.Intensity) > largest) {
            largest = std::fabs(p.Intensity);
            reference = &p;
        }
    if (!reference)
        return TNormaliseResult::AllZero;
    const Extended divisor = reference->Intensity;
    for (TMassPeak& p : pattern)
        p.RelIntensity = static_cast<double>(p.Intensity / divisor);
    return TNormaliseResult::Normalised;
}

TLabelFamilies::TLabelFamilies(std::vector<TPeakPattern> patterns) : FPatterns(std::move(patterns))
{
    // The matching of the mixing, replayed once on the m/z values alone.
    for (size_t k = 0; k < FPatterns.size(); ++k)
        for (const TMassPeak& s : FPatterns[k]) {
            int target = -1;
            if (k > 0)
                for (size_t i = 0; i < FSlots.size(); ++i)
                    if (MatchesPeak(FSlots[i].Mz, s.Mz, 0)) {
                        target = static_cast<int>(i);
                        break;
                    }
            if (target < 0) {
                FTarget.push_back(-1 - static_cast<int>(FSlots.size()));
                FSlots.push_back(s);
            } else {
                FTarget.push_back(target);
            }
        }
}

LeastSquares::TMatrix TLabelFamilies::SlotIntensities() const
{
    LeastSquares::TMatrix p(static_cast<int>(FSlots.size()), Count());
    const int* target = FTarget.data();
    for (int k = 0; k < Count(); ++k)
        for (const TMassPeak& s : FPatterns[static_cast<size_t>(k)]) {
            const int t = *target++;
            const int slot = t < 0 ? -1 - t : t;
            p(slot, k) += static_cast<double>(s.Intensity);
        }
    return p;
}

TNormaliseResult TLabelFamilies::Mix(const std::vector<double>& weights, TPeakPattern& mixture) const
{
    mixture.assign(FSlots.begin(), FSlots.end());
    const int* target = FTarget.data();
    for (size_t k = 0; k < FPatterns.size(); ++k) {
        const double w = k + 1 < weights.size() ? weights[k + 1] : 0.0;
        for (const TMassPeak& s : FPatterns[k]) {
            const int t = *target++;
            if (t < 0)
                mixture[static_cast<size_t>(-1 - t)].Intensity = s.Intensity * w;
            else
                mixture[static_cast<size_t>(t)].Intensity = mixture[static_cast<size_t>(t)].Intensity + w * s.Intensity;
        }
    }
    return NormalisePattern(mixture);
}

double FitError(const TPeakPattern& measured, const TPeakPattern& mixture, double lowestMass, int z,
                std::vector<double>& bins)
{
    const size_t b = measured.size() + mixture.size();
    bins.assign(b, 0.0);
    const TBins binning(lowestMass, z, b);
    for (const TMassPeak& p : mixture)
        if (const auto i = binning.Of(p.Mz))
            bins[*i] = p.RelIntensity;
    for (const TMassPeak& p : measured)
        if (const auto i = binning.Of(p.Mz))
            bins[*i] = bins[*i] - p.RelIntensity;
    double sum = 0;
    for (double v : bins)
        sum = sum + v * v;
    return sum;
}

double NegativeWeightPenalty(const std::vector<double>& weights, int upTo)
{
    double penalty = 0;
    for (size_t i = 1; i < weights.size() && static_cast<long long>(i) <= upTo; ++i)
        if (weights[i] < 0)
            penalty += 10;
    return penalty;
}

std::optional<std::vector<double>> OptimalLabelWeights(const TLabelFamilies& families, const TPeakPattern& measured,
                                                       double lowestMass, int z)
{
    using namespace LeastSquares;
    const int n = families.Count();
    const TPeakPattern& slots = families.Slots();
    const int slotCount = static_cast<int>(slots.size());
    // One mixture peak is not normalised: its relative value stays 0
    // whatever the weights.
    if (n == 0 || slotCount < 2 || !std::isfinite(lowestMass))
        return std::nullopt;
    const TMatrix p = families.SlotIntensities();

    // The bins as FitError fills them: a bin shows the last mixture peak in
    // its window, less every measured peak in it. A bin without a mixture
    // peak adds the same to the error whatever the weights: only the bins
    // with one make rows.
    const size_t b = measured.size() + slots.size();
    const TBins binning(lowestMass, z, b);
    std::vector<int> slotOfBin(b, -1);
    for (int s = 0; s < slotCount; ++s)
        if (const auto i = binning.Of(slots[static_cast<size_t>(s)].Mz))
            slotOfBin[*i] = s;
    std::vector<double> measuredOfBin(b, 0.0);
    for (const TMassPeak& m : measured)
        if (const auto i = binning.Of(m.Mz))
            measuredOfBin[*i] += m.RelIntensity;
    std::vector<size_t> rows;
    for (size_t i = 0; i < b; ++i)
        if (slotOfBin[i] >= 0)
            rows.push_back(i);
    TMatrix a(static_cast<int>(rows.size()), n);
    std::vector<double> target(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        for (int k = 0; k < n; ++k)
            a(static_cast<int>(r), k) = p(slotOfBin[rows[r]], k);
        target[r] = measuredOfBin[rows[r]];
    }

    const TConstrainedLeastSquares problem(a, target);
    std::vector<double> unconstrained;
    if (problem.Status() != TStatus::Solved || NonNegative(a, target, unconstrained) != TStatus::Solved)
        return std::nullopt;
    double top = 0;
    for (int s = 0; s < slotCount; ++s) {
        double v = 0;
        for (int k = 0; k < n; ++k)
            v += p(s, k) * unconstrained[static_cast<size_t>(k)];
        top = std::max(top, v);
    }

    // The constraints w ≥ 0 come first in every G.
    auto constraints = [&](int extra) {
        TMatrix g(n + extra, n);
        for (int k = 0; k < n; ++k)
            g(k, k) = 1;
        return g;
    };
    std::vector<double> best;
    if (top >= 1) {
        // Every mixture peak at most 1.
        TMatrix g = constraints(slotCount);
        std::vector<double> h(static_cast<size_t>(n + slotCount), 0.0);
        for (int s = 0; s < slotCount; ++s) {
            for (int k = 0; k < n; ++k)
                g(n + s, k) = -p(s, k);
            h[static_cast<size_t>(n + s)] = -1;
        }
        if (problem.Solve(g, h, best) != TStatus::Solved)
            return std::nullopt;
    } else {
        // Mixture peak r at least 1, for the r that does best. Lifting a
        // peak to 1 costs at least what the bound says; the peaks are tried
        // from the cheapest bound on, and once a bound exceeds the best error
        // so far no peak after it can do better. It is mostly the first: the
        // peak in the bin of the largest measured peak.
        const double freeError = SquaredResidual(a, target, problem.Unconstrained());
        std::vector<std::pair<double, int>> order;
        std::vector<double> row(static_cast<size_t>(n));
        for (int s = 0; s < slotCount; ++s) {
            bool reachable = false;
            for (int k = 0; k < n; ++k) {
                row[static_cast<size_t>(k)] = p(s, k);
                reachable = reachable || p(s, k) > 0;
            }
            if (reachable)
                order.push_back({freeError + problem.Increase(row, 1), s});
        }
        std::sort(order.begin(), order.end());
        double bestError = std::numeric_limits<double>::infinity();
        TMatrix g = constraints(1);
        std::vector<double> h(static_cast<size_t>(n) + 1, 0.0);
        h.back() = 1;
        std::vector<double> w;
        for (const auto& [bound, s] : order) {
            if (bound > bestError)
                break;
            for (int k = 0; k < n; ++k)
                g(n, k) = p(s, k);
            if (problem.Solve(g, h, w) != TStatus::Solved)
                continue;
            const double e = SquaredResidual(a, target, w);
            if (e < bestError) {
                bestError = e;
                best = w;
            }
        }
        if (best.empty())
            return std::nullopt;
    }
    // The bounds hold up to rounding; a weight a hair below 0 would be
    // penalised as a negative one.
    std::vector<double> weights(static_cast<size_t>(n) + 1, 0.0);
    for (int k = 0; k < n; ++k)
        weights[static_cast<size_t>(k) + 1] = std::max(0.0, best[static_cast<size_t>(k)]);
    return weights;
}

// ---------------------------------------------------------------------------
// The fit

std::vector<double> DefaultStartVector(int n)
{
    std::vector<double> x;
    DMath::DimVector(x, n);
    for (int i = 1; i <= n; ++i)
        x[static_cast<size_t>(i)] = 1 - i / 100.0;
    return x;
}

bool MeasuredPatternInRange(const TPeakPattern& measured, double lowestMass, double maxLabel, TLabelKind kind)
{
    if (measured.empty())
        return false;
    const Extended first = measured.front().Mz;
    const double shift = maxLabel * LabelKindInfo(kind).MassShift;
    return !(first + 0.5 < lowestMass || first - (shift + 2) >= lowestMass);
}

namespace {

// X, or the optimum scaled to X's weight sum when the objective is lower
// there.
void StartAtOptimum(const DMath::TFuncNVar& objective, std::vector<double>& X, int n, const std::vector<double>& optimum)
{
    if (optimum.size() != X.size() || n < 1 || static_cast<size_t>(n) >= X.size())
        return;
    double sumX = 0, sumOptimum = 0;
    for (size_t i = 1; i <= static_cast<size_t>(n); ++i) {
        sumX += X[i];
        sumOptimum += optimum[i];
    }
    const double scale = sumX > 0 && sumOptimum > 0 ? sumX / sumOptimum : 1.0;
    std::vector<double> start = X;
    for (size_t i = 1; i <= static_cast<size_t>(n); ++i)
        start[i] = optimum[i] * scale;
    if (objective(start) < objective(X))
        X = std::move(start);
}

} // namespace

TFitRun RunLabelFit(const DMath::TFuncNVar& objective, std::vector<double>& X, int n, const TFitLimits& limits,
                    const std::function<void(int cycle)>& cycleStarts, const std::function<bool()>& breakRequested,
                    const std::optional<std::vector<double>>& optimum)
{
    TFitRun run;
    bool interrupted = false;
    bool good = false;
    double before = 0;
    do {
        ++run.Cycles;
        if (cycleStarts)
            cycleStarts(run.Cycles);
        if (run.Cycles == 1 && optimum)
            StartAtOptimum(objective, X, n, *optimum);
        DMath::Simplex(objective, X, 1, n, limits.MaxIter, limits.Tol, run.FMin);
        good = DMath::MathErr() != DMath::OptNonConv && FitSettled(run.Cycles, before, run.FMin, limits);
        before = run.FMin;
        interrupted = breakRequested && breakRequested();
    } while (!interrupted && !good && run.Cycles < limits.MaxCycles);

    if (interrupted)
        run.Status = TFitStatus::Interrupted;
    else if (DMath::MathErr() == DMath::OptNonConv)
        run.Status = TFitStatus::IterationsExhausted;
    else if (!good)
        run.Status = TFitStatus::CyclesExhausted;
    else
        run.Status = TFitStatus::Converged;
    return run;
}

TLabelOutcome LabelOutcome(const std::vector<double>& X, int n, int sites)
{
    TLabelOutcome out;
    const int last = std::min(n, static_cast<int>(X.size()) - 1);
    for (int i = 1; i <= last; ++i) {
        out.Sum += X[static_cast<size_t>(i)];
        if (X[static_cast<size_t>(i)] > out.Largest)
            out.Largest = X[static_cast<size_t>(i)];
    }
    double atoms = 0;
    for (int k = 0; k < n; ++k) {
        const double w = k + 1 <= last ? X[static_cast<size_t>(k + 1)] : 0.0;
        out.ShareOfLargest.push_back(out.Largest != 0 ? w / out.Largest * 100 : 0.0);
        out.ShareOfWhole.push_back(out.Sum != 0 ? w / out.Sum * 100 : 0.0);
        atoms += k * w;
    }
    out.LabelAtoms = out.Sum != 0 ? atoms / out.Sum : 0.0;
    out.Degree = sites != 0 ? out.LabelAtoms / sites * 100 : 0.0;
    return out;
}

double FitErrorPercent(double fMin, double weightSum)
{
    return weightSum != 0 ? std::sqrt(fMin) * 100 / weightSum : 0.0;
}

std::optional<int> EstimateMaxLabel(double lastMz, double lowestMass, TLabelKind kind, double limit)
{
    if (!(lowestMass > 0 && lastMz > 0))
        return std::nullopt;
    const double a = std::trunc(lastMz - lowestMass - 2);
    if (!(a <= limit))
        return std::nullopt;
    const int estimate = static_cast<int>(std::max(a, 0.0)) / LabelKindInfo(kind).MassShift;
    return std::max(estimate, 1);
}

} // namespace MS
