#include "engine/most_abundant.h"

#include "engine/element.h"
#include "engine/fourier.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>

namespace MS {

namespace {

// An entry keeps its 3-digit pattern when that holds this share of its
// probability, and is deepened to the second share otherwise.
constexpr Extended kKeepShare = 0.99L;
constexpr Extended kDeepShare = 0.999L;
// Deeper than this, two clusters are taken as tied: 9 digits keep about as much.
constexpr Extended kDeepestShare = 1 - 1e-9L;
constexpr int kDigits = 3;
constexpr Extended kTolerance = 0.15L;
constexpr Extended kResolvingPower = 10000;
constexpr int kMaxPatternAtoms = 65536;

// The clusters by nominal mass are sampled on this many points at most;
// wider distributions take the normal approximation.
constexpr size_t kMaxPoints = size_t(1) << 18;

// The shallowest cut-off below `from` whose pattern keeps `share`, found
// by doubling the step and then halving the interval; false when that
// pattern is larger than the limit. Patterns of many isotopes need a dozen
// steps and more, so the first step is already a few.
bool DeepenedCutoff(TElement& e, int from, Extended share, int& cutoff)
{
    // Whether the pattern at c keeps the share or is too large (deeper ones
    // are larger still), and whether it fits.
    auto probe = [&](long long c, bool& fits) {
        TElement::TPatternSize size;
        fits = e.MeasurePattern(static_cast<int>(c), true, TMostAbundantMass::MaxPeaks, size);
        return !fits || size.Share >= share;
    };
    const long long floorCutoff = static_cast<long long>(INT_MIN) + 2;
    long long bad = from, good = 0;
    bool goodFits = false, fits = false;
    for (long long step = 4;; step *= 2) {
        const long long c = std::max(floorCutoff, bad - step);
        if (probe(c, fits)) {
            good = c;
            goodFits = fits;
            break;
        }
        if (c == floorCutoff)
            return false;
        bad = c;
    }
    while (bad - good > 1) {
        const long long mid = good + (bad - good) / 2;
        if (probe(mid, fits)) {
            good = mid;
            goodFits = fits;
        } else {
            bad = mid;
        }
    }
    if (!goodFits)
        return false;
    cutoff = static_cast<int>(good);
    return true;
}

using TComplex = std::complex<Extended>;

// z^n for a whole n >= 0, through the polar form so that large n stay exact
// in their phase.
TComplex Power(TComplex z, long long n)
{
    if (n == 0)
        return 1;
    const Extended r = std::abs(z);
    if (r == 0)
        return 0;
    const Extended lnR = static_cast<Extended>(n) * std::log(r);
    if (lnR < -11000)
        return 0;
    const Extended phase = std::fmod(static_cast<Extended>(n) * std::arg(z), 2 * std::numbers::pi_v<Extended>);
    return std::polar(std::exp(lnR), phase);
}

// One entry's single-atom distribution over nominal mass steps above its
// lightest isotope.
struct TAtomDistribution {
    long long Count = 0;
    std::vector<long long> Shift;   // whole mass units above the lightest isotope
    std::vector<Extended> Prob;     // abundances, normalised to 1
    std::vector<Extended> Defect;   // mass - lightest - shift
    Extended Lightest = 0;
    long long MaxShift = 0;
};

} // namespace

bool IsLabel(TElement& e, TChosenIsotopes chosen)
{
    const int chosenNumber = e.GetIsotopeNumber();
    if (chosenNumber <= 0)
        return false;
    if (chosen == TChosenIsotopes::AsWritten)
        return true;
    int lightest = 0, mostAbundant = 0;
    Extended lightestMass = 0, topAbundance = 0;
    for (int i = 1; i <= e.IsotopeCount(); ++i) {
        const TIsotop iso = e.GetIsotope(i);
        if (i == 1 || iso.Mass < lightestMass) {
            lightest = iso.MassNumber;
            lightestMass = iso.Mass;
        }
        if (i == 1 || iso.Abundance > topAbundance) {
            mostAbundant = iso.MassNumber;
            topAbundance = iso.Abundance;
        }
    }
    return chosenNumber != lightest && chosenNumber != mostAbundant;
}

bool TMostAbundantMass::Prepare(TElement& e, TChosenIsotopes chosen, TMostAbundantEntry& out, Extended minShare)
{
    out = TMostAbundantEntry();
    const int n = e.GetCount();
    if (n <= 0 || !e.IsValid())
        return false;
    const int m = e.IsotopeCount();
    if (m < 1 || m > TElement::MaxIsotopes)
        return false;
    out.Count = n;
    if (IsLabel(e, chosen)) {
        // Every atom the chosen isotope: one peak at the entry's
        // monoisotopic mass, which is that isotope's mass times the count.
        const Extended atom = e.MonoisotopicAtomMass();
        out.Masses.push_back(atom);
        out.Abundances.push_back(1);
        TIsoPeak p;
        p.Mass = e.MonoisotopicMass();
        p.Abundance = 1;
        p.RelAbundance = 1;
        p.Multiplicity = 1;
        out.Pattern.push_back(p);
        out.HasPattern = true;
        out.Share = 1;
        TMostAbundantEntry::TBucket b;
        b.Count = 1;
        b.Total = 1;
        b.Lightest = b.Heaviest = p.Mass;
        out.Buckets.push_back(b);
        return true;
    }
    for (int i = 1; i <= m; ++i) {
        const TIsotop iso = e.GetIsotope(i);
        out.Masses.push_back(iso.Mass);
        out.Abundances.push_back(iso.Abundance);
    }
    // Counts this large make formulas of 65 kDa and more, whose clusters are
    // the nominal masses (the summing window is wider than a mass unit);
    // their patterns would only cost time.
    if (n > kMaxPatternAtoms)
        return true;
    TElement::TPatternSize size;
    if (!e.MeasurePattern(TElement::LogCutoffOfDigits(kDigits), true, MaxPeaks, size))
        return true;
    int cutoff = size.LogCutoff;
    const Extended want = minShare > 0 ? minShare : (size.Share < kKeepShare ? kDeepShare : 0);
    if (size.Peaks > 0 && size.Share < want && !DeepenedCutoff(e, size.LogCutoff, want, cutoff))
        return true;
    const TIsoPeakList* p = e.IsotopePatternAtCutoff(cutoff, true, MaxPeaks);
    if (p) {
        out.Pattern = *p;
        out.HasPattern = true;
        for (size_t i = 0; i < p->size(); ++i) {
            const TIsoPeak& q = (*p)[i];
            out.Share += q.Abundance;
            const Extended above = q.Mass - (*p)[0].Mass;
            const long long index = above < 1e15L ? std::llround(above) : LLONG_MAX / 4;
            if (out.Buckets.empty() || out.Buckets.back().Index != index) {
                TMostAbundantEntry::TBucket b;
                b.Index = index;
                b.First = i;
                b.Lightest = q.Mass;
                out.Buckets.push_back(b);
            }
            TMostAbundantEntry::TBucket& b = out.Buckets.back();
            ++b.Count;
            b.Total += q.Abundance;
            b.Heaviest = q.Mass;
        }
    } else {
        std::string text, caption;
        e.TakeLastError(text, caption);
    }
    e.ClearRawPattern();
    return true;
}

bool TMostAbundantMass::Pass(size_t count, const TSupply& supply, Extended minShare, int charge, bool list,
                             Extended& mass, Extended& gap, Extended& missing)
{
    madeFine_ = false;
    mass = 0;
    entries_.clear();
    parts_.clear();
    bool patterns = true;
    Extended kept = 1;
    for (size_t i = 0; i < count; ++i)
        if (const TMostAbundantEntry* e = supply(i, minShare)) {
            entries_.push_back(e);
            parts_.push_back(&e->Pattern);
            patterns = patterns && e->HasPattern;
            kept *= e->Share;
        }
    missing = 1 - kept;
    TTop top;
    const std::uint64_t size = patterns ? FineStructureSize(parts_, UINT64_MAX - 1) : 0;
    if (!patterns) {
        mass = MostAbundantByNominalMass(entries_, charge);
        return true;
    }
    if (size == 0 || ((!list || size > ListPeaks) && TopByNominalMass(charge, missing, top))) {
        // nothing more to do
    } else if (size <= MaxPeaks) {
        TopOfFineStructure(charge, top);
    } else {
        mass = MostAbundantByNominalMass(entries_, charge);
        return true;
    }
    if (size == 0) {
        // An entry without any composition: an empty fine structure.
        BuildFineStructure(parts_, charge, fine_, &scratch_);
        madeFine_ = true;
        return true;
    }
    mass = top.Mass;
    // A cluster gains at most the probability that the patterns leave out,
    // so a lead larger than that stands at any depth.
    gap = top.Best - top.Second;
    return gap > missing;
}

void TMostAbundantMass::TopOfFineStructure(int charge, TTop& top)
{
    BuildFineStructure(parts_, charge, fine_, &scratch_);
    madeFine_ = true;
    const Extended tolerance = charge != 0 ? kTolerance / std::fabs(static_cast<Extended>(charge)) : kTolerance;
    ForEachCluster(fine_, tolerance, ClusterWidth(fine_[0].Mass, kResolvingPower),
                   [&](size_t, size_t, const TIsoPeak& c) {
                       if (c.Abundance > top.Best) {
                           top.Second = std::max<Extended>(top.Best, 0);
                           top.Best = c.Abundance;
                           top.Mass = c.Mass;
                       } else if (c.Abundance > top.Second) {
                           top.Second = c.Abundance;
                       }
                   });
}

bool TMostAbundantMass::TopByNominalMass(int charge, Extended missing, TTop& top)
{
    const size_t k = entries_.size();
    // Probability, mass range and size of each nominal mass of the product,
    // one entry at a time from the last. The composition search changes the
    // count of the first entry most often, so the sums over the trailing
    // entries that are still the same material are taken from the last call.
    if (levels_.size() < k)
        levels_.resize(k);
    size_t same = 0;
    while (same < k && same < levelsValid_ && levels_[same].Entry == entries_[k - 1 - same])
        ++same;
    levelsValid_ = same;
    static const TLevel kEmptyProduct = [] {
        TLevel l;
        l.Total.assign(1, 1);
        l.Lightest.assign(1, 0);
        l.Heaviest.assign(1, 0);
        l.Peaks.assign(1, 1);
        return l;
    }();
    for (size_t r = same; r < k; ++r) {
        const TMostAbundantEntry* e = entries_[k - 1 - r];
        const TLevel& prev = r == 0 ? kEmptyProduct : levels_[r - 1];
        TLevel& next = levels_[r];
        const long long width = e->Buckets.back().Index;
        if (width > 1'000'000 || prev.Total.size() + static_cast<size_t>(width) > 4'000'000)
            return false;
        const size_t n = prev.Total.size() + static_cast<size_t>(width);
        next.Total.assign(n, 0);
        next.Lightest.assign(n, 0);
        next.Heaviest.assign(n, 0);
        next.Peaks.assign(n, 0);
        for (size_t x = 0; x < prev.Total.size(); ++x) {
            if (prev.Peaks[x] == 0)
                continue;
            for (const TMostAbundantEntry::TBucket& b : e->Buckets) {
                const size_t y = x + static_cast<size_t>(b.Index);
                const Extended lo = prev.Lightest[x] + b.Lightest, hi = prev.Heaviest[x] + b.Heaviest;
                if (next.Peaks[y] == 0) {
                    next.Lightest[y] = lo;
                    next.Heaviest[y] = hi;
                } else {
                    next.Lightest[y] = std::min(next.Lightest[y], lo);
                    next.Heaviest[y] = std::max(next.Heaviest[y], hi);
                }
                next.Total[y] += prev.Total[x] * b.Total;
                next.Peaks[y] += prev.Peaks[x] * static_cast<double>(b.Count);
            }
        }
        next.Entry = e;
        levelsValid_ = r + 1;
    }
    const TLevel& product = k == 0 ? kEmptyProduct : levels_[k - 1];
    const std::vector<Extended>& binTotal = product.Total;
    const std::vector<Extended>& binLightest = product.Lightest;
    const std::vector<Extended>& binHeaviest = product.Heaviest;
    const std::vector<double>& binPeaks = product.Peaks;
    // Groups split at gaps of 0.15 in mass (0.15 / |z| between m/z values);
    // with nominal masses further apart than that, no group spans two. The
    // margin covers the rounding of these sums against the peaks' own.
    const size_t bins = binTotal.size();
    for (size_t x = 0, last = SIZE_MAX; x < bins; ++x) {
        if (binPeaks[x] == 0)
            continue;
        if (last != SIZE_MAX && !(binHeaviest[last] + kTolerance + 1e-6L < binLightest[x]))
            return false;
        last = x;
    }
    restMin_.assign(k + 1, 0);
    restMax_.assign(k + 1, 0);
    for (size_t i = k; i-- > 0;) {
        restMin_[i] = restMin_[i + 1] + entries_[i]->Buckets.front().Index;
        restMax_[i] = restMax_[i + 1] + entries_[i]->Buckets.back().Index;
    }

    const Extended z = std::fabs(static_cast<Extended>(charge));
    const Extended tolerance = charge != 0 ? kTolerance / z : kTolerance;
    // The lightest peak of the whole, as the product forms it.
    Extended lightest = 0;
    for (const TMostAbundantEntry* e : entries_)
        lightest = lightest + e->Pattern[0].Mass;
    if (z > 1)
        lightest = lightest / z;
    const Extended width = ClusterWidth(lightest, kResolvingPower);

    // The nominal masses in falling probability, while one could still hold
    // a cluster as large as the largest found (a cluster is part of one),
    // or one larger than that less the probability left out.
    binDone_.assign(bins, 0);
    size_t bestBin = SIZE_MAX;
    for (;;) {
        size_t next = SIZE_MAX;
        for (size_t x = 0; x < bins; ++x)
            if (!binDone_[x] && binPeaks[x] > 0 && (next == SIZE_MAX || binTotal[x] > binTotal[next]))
                next = x;
        if (next == SIZE_MAX)
            break;
        const Extended bound = binTotal[next];
        if (bestBin != SIZE_MAX && bound < top.Best * (1 - 1e-12L) && !(bound > top.Best - missing)) {
            top.Second = std::max(top.Second, bound);
            break;
        }
        if (binPeaks[next] > static_cast<double>(MaxPeaks))
            return false;
        binDone_[next] = 1;
        binList_.clear();
        Collect(0, static_cast<long long>(next), 0, 1, 1);
        // In mass order as the whole list holds them: stably by the double
        // of the mass, then as m/z.
        binKeys_.clear();
        for (size_t i = 0; i < binList_.size(); ++i)
            binKeys_.push_back({MassSortKey(binList_[i].Mass), static_cast<std::uint32_t>(i), 0});
        SortMassKeys(binKeys_, binBuffer_);
        binSorted_.clear();
        for (const TMassKey& key : binKeys_) {
            binSorted_.push_back(binList_[key.First]);
            if (z > 1)
                binSorted_.back().Mass = binSorted_.back().Mass / z;
        }
        ForEachCluster(binSorted_, tolerance, width, [&](size_t, size_t, const TIsoPeak& c) {
            // Equal abundances: the first in mass order, so an earlier
            // nominal mass wins over a later one.
            if (c.Abundance > top.Best || (c.Abundance == top.Best && next < bestBin)) {
                if (bestBin != SIZE_MAX)
                    top.Second = std::max(top.Second, top.Best);
                top.Best = c.Abundance;
                top.Mass = c.Mass;
                bestBin = next;
            } else if (c.Abundance > top.Second) {
                top.Second = c.Abundance;
            }
        });
    }
    return true;
}

// The peaks of one nominal mass of the product, in the product's order:
// entry i takes its buckets in ascending order and their peaks in order.
void TMostAbundantMass::Collect(size_t i, long long target, Extended mass, Extended abundance, int multiplicity)
{
    if (i == entries_.size()) {
        if (target == 0)
            binList_.push_back(TIsoPeak{mass, abundance, 0, multiplicity});
        return;
    }
    const TMostAbundantEntry& e = *entries_[i];
    for (const TMostAbundantEntry::TBucket& b : e.Buckets) {
        const long long rest = target - b.Index;
        if (rest < restMin_[i + 1])
            break;
        if (rest > restMax_[i + 1])
            continue;
        for (size_t j = b.First; j < b.First + b.Count; ++j) {
            const TIsoPeak& p = e.Pattern[j];
            int m = 0;
            if (__builtin_mul_overflow(multiplicity, p.Multiplicity, &m))
                m = INT_MAX;
            Collect(i + 1, rest, mass + p.Mass, abundance * p.Abundance, m);
        }
    }
}

Extended TMostAbundantMass::Compute(size_t count, const TSupply& supply, int charge, TIsoPeakList* fine)
{
    Extended mass = 0, gap = 0, missing = 0;
    Extended minShare = 0;
    while (!Pass(count, supply, minShare, charge, fine != nullptr, mass, gap, missing) && minShare < kDeepestShare) {
        // Each entry leaves out less than half the lead, shared among them;
        // a lead that stays within the rounding of 9 digits is a tie.
        const Extended each = gap / (2 * static_cast<Extended>(std::max<size_t>(entries_.size(), 1)));
        minShare = std::min(kDeepestShare, std::max(1 - each, minShare > 0 ? 1 - (1 - minShare) / 10 : kDeepShare));
    }
    if (fine && madeFine_)
        fine->swap(fine_);
    return mass;
}

Extended MostAbundantByNominalMass(std::span<const TMostAbundantEntry* const> entries, int charge,
                                   Extended* abundance)
{
    if (abundance)
        *abundance = 0;
    // The single-atom distributions and the moments of their sum.
    std::vector<TAtomDistribution> atoms;
    Extended base = 0, mean = 0, variance = 0, third = 0, defect = 0, covariance = 0, support = 0;
    long long range = 0;
    for (const TMostAbundantEntry* e : entries) {
        TAtomDistribution a;
        a.Count = e->Count;
        Extended total = 0, lightest = 0;
        bool any = false;
        for (size_t i = 0; i < e->Masses.size(); ++i)
            if (e->Abundances[i] > 0 && std::isfinite(e->Masses[i])) {
                lightest = any ? std::min(lightest, e->Masses[i]) : e->Masses[i];
                total += e->Abundances[i];
                any = true;
            }
        if (!any || !std::isfinite(total))
            return 0; // an entry without probability: no pattern at all
        a.Lightest = lightest;
        for (size_t i = 0; i < e->Masses.size(); ++i)
            if (e->Abundances[i] > 0 && std::isfinite(e->Masses[i])) {
                const Extended above = e->Masses[i] - lightest;
                // Isotopes more than a million mass units apart only come
                // from a broken table; they are left out.
                if (!(above < 1e6L))
                    continue;
                const long long s = std::llround(above);
                a.Shift.push_back(s);
                a.Prob.push_back(e->Abundances[i] / total);
                a.Defect.push_back(above - static_cast<Extended>(s));
                a.MaxShift = std::max(a.MaxShift, s);
            }
        Extended mu = 0, d = 0;
        for (size_t i = 0; i < a.Shift.size(); ++i) {
            mu += a.Prob[i] * static_cast<Extended>(a.Shift[i]);
            d += a.Prob[i] * a.Defect[i];
        }
        Extended var = 0, skew = 0, cov = 0;
        for (size_t i = 0; i < a.Shift.size(); ++i) {
            const Extended x = static_cast<Extended>(a.Shift[i]) - mu;
            var += a.Prob[i] * x * x;
            skew += a.Prob[i] * x * x * x;
            cov += a.Prob[i] * x * (a.Defect[i] - d);
        }
        const Extended n = static_cast<Extended>(a.Count);
        base += n * lightest;
        mean += n * mu;
        variance += n * var;
        third += n * skew;
        defect += n * d;
        covariance += n * cov;
        support += n * static_cast<Extended>(a.MaxShift);
        range = std::max(range, a.MaxShift);
        atoms.push_back(std::move(a));
    }
    if (atoms.empty())
        return 0;
    const Extended z = std::fabs(static_cast<Extended>(charge));
    auto asMz = [&](Extended m) { return z > 1 ? m / z : m; };

    // Points to sample: the whole support, or where that is wider, a window
    // around the mean outside which less than 1e-30 of the probability lies
    // (Bernstein's inequality), so that what folds back is negligible.
    const Extended halfWidth = 47 * static_cast<Extended>(range) + std::sqrt(140 * variance);
    const Extended wanted = std::min(support + 1, 2 * halfWidth + 2);
    if (!(wanted <= static_cast<Extended>(kMaxPoints))) {
        // The normal approximation: the mode of the sum, corrected for its
        // skewness, and the mass defect expected at that nominal mass.
        const Extended mode = variance > 0 ? mean - third / (2 * variance) : mean;
        const Extended s = std::round(mode);
        const Extended slope = variance > 0 ? covariance / variance : 0;
        if (abundance)
            *abundance = variance > 0 ? 1 / std::sqrt(2 * std::numbers::pi_v<Extended> * variance) : 1;
        return asMz(base + s + defect + slope * (s - mean));
    }
    size_t points = 1;
    while (static_cast<Extended>(points) < wanted)
        points <<= 1;
    const long long start = support + 1 <= wanted ? 0 : std::llround(mean) - static_cast<long long>(points / 2);

    const std::vector<TComplex> roots = FourierRoots<Extended>(points);
    // At z = e^(2 pi i k / L): P(z) is the product of the atoms' f(z)^n, and
    // the defect-weighted W(z) the sum over entries of n g(z) f(z)^(n-1)
    // times the other entries' powers (g: f with each term times its defect).
    std::vector<TComplex> prob(points), weighted(points);
    const size_t k = atoms.size();
    std::vector<TComplex> power(k), powerLess(k), g(k), suffix(k + 1);
    const auto L = static_cast<long long>(points);
    for (size_t point = 0; point < points; ++point) {
        for (size_t i = 0; i < k; ++i) {
            const TAtomDistribution& a = atoms[i];
            TComplex f = 0, gi = 0;
            for (size_t j = 0; j < a.Shift.size(); ++j) {
                const TComplex w = roots[static_cast<size_t>((static_cast<long long>(point) * (a.Shift[j] % L)) % L)];
                f += a.Prob[j] * w;
                gi += a.Prob[j] * a.Defect[j] * w;
            }
            power[i] = Power(f, a.Count);
            // f^(n-1) = f^n / f; where f^n vanished, so does f^(n-1) for
            // every n > 1.
            powerLess[i] = a.Count == 1 ? TComplex(1) : (power[i] == TComplex(0) ? TComplex(0) : power[i] / f);
            g[i] = gi;
        }
        suffix[k] = 1;
        for (size_t i = k; i-- > 0;)
            suffix[i] = suffix[i + 1] * power[i];
        TComplex prefix = 1, w = 0;
        for (size_t i = 0; i < k; ++i) {
            w += static_cast<Extended>(atoms[i].Count) * g[i] * powerLess[i] * prefix * suffix[i + 1];
            prefix *= power[i];
        }
        prob[point] = prefix;
        weighted[point] = w;
    }
    FourierTransform(prob, roots, -1);
    FourierTransform(weighted, roots, -1);

    // The most probable nominal mass (the first of equal ones), in
    // ascending mass.
    long long bestShift = 0;
    Extended bestProb = -1, bestDefect = 0;
    for (long long s = start; s < start + L; ++s) {
        const size_t r = static_cast<size_t>(((s % L) + L) % L);
        const Extended p = prob[r].real();
        if (p > bestProb) {
            bestProb = p;
            bestShift = s;
            bestDefect = weighted[r].real();
        }
    }
    bestProb /= static_cast<Extended>(points);
    bestDefect /= static_cast<Extended>(points);
    if (abundance)
        *abundance = bestProb;
    if (!(bestProb > 0))
        return 0;
    return asMz(base + static_cast<Extended>(bestShift) + bestDefect / bestProb);
}

} // namespace MS
