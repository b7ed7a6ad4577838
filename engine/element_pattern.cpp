// Isotope pattern of the atoms of one entry: every distribution of the n atoms
// over the element's isotopes whose probability passes a cut-off taken from a
// number of decimal digits, and the pattern with close peaks merged.

#include "engine/element.h"
#include "engine/huge_pages.h"
#include "engine/pattern_sort.h"
#include "engine/plkmath.h"

#include <algorithm>
#include <climits>
#include <cstdint>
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

// trunc(x) for 0 < x < INT_MAX. Converting an 80-bit value to an integer
// switches the x87 rounding mode twice, which stalls the walk's innermost
// loop; through a double it is one instruction, and a value that rounded up
// to the next integer on the way is stepped back.
int TruncatePositive(Extended x)
{
    int k = static_cast<int>(static_cast<double>(x));
    if (static_cast<Extended>(k) > x)
        --k;
    return k;
}

// A kept composition as the walk finds it; the walk also keeps each one's
// sort key in walk order, and the list is written in mass order once the
// walk is over.
struct TWalkPeak {
    Extended Mass;
    Extended Abundance;
};

struct TWalkOutput {
    std::vector<TWalkPeak, TPatternAllocator<TWalkPeak, false>> Peaks;
    TMassKeyList Keys;
    void Reserve(size_t n)
    {
        Peaks.reserve(n);
        Keys.reserve(n);
    }
};

// The isotopes of one enumeration: masses and ln abundances. An isotope
// without abundance can only hold 0 atoms.
struct TIsotopeSet {
    int M = 0;
    Extended mass[TElement::MaxIsotopes] = {};
    Extended lnAbund[TElement::MaxIsotopes] = {};
    bool usable[TElement::MaxIsotopes] = {};
};

// ln k! exactly as factln gives it, from a table for the counts that occur.
class TLnFactorials {
public:
    static constexpr int TableMax = 1 << 17;

    // Makes sure that ln k! of every k up to n (at most TableMax) is in the table.
    static void Reserve(int n)
    {
        std::vector<Extended>& t = Table();
        const int want = std::min(n, TableMax);
        for (int k = static_cast<int>(t.size()); k <= want; ++k)
            t.push_back(factln(k));
    }
    static Extended Get(int k)
    {
        const std::vector<Extended>& t = Table();
        return static_cast<size_t>(k) < t.size() ? t[static_cast<size_t>(k)] : factln(k);
    }
    // The table as it stands; valid until the next Reserve.
    static const std::vector<Extended>& Current() { return Table(); }

private:
    static std::vector<Extended>& Table()
    {
        static std::vector<Extended> t;
        return t;
    }
};

// Visits the compositions of N atoms over M isotopes in descending
// lexicographic order, (N,0,..,0) first and (0,..,0,N) last, which is the
// order of the recursive split, but only where a composition above the
// cut-off can still lie.
//
// A composition k has ln P = [ln N! - Σ ln k_i!] + [Σ k_i ln a_i]. With the
// first j counts fixed, the rest can add at most Tail(j, r) = the largest
// Σ_{i>=j} (k_i ln a_i - ln k_i!) over the r remaining atoms (the most
// probable completion). That function of the next count is concave, so the
// counts of isotope j that can still pass form one run around its maximum,
// and a subtree is entered only when its bound passes the cut-off less a
// margin far above the rounding of these sums. The kept peaks themselves are
// evaluated exactly like the full enumeration evaluates them: the same sums
// in the same order.
class TEnumerator {
public:
    // Tail tables are kept for counts up to this; above it a weaker bound
    // (the probability mass of the remaining isotopes) serves.
    static constexpr int TailTableMax = 1 << 16;

    TEnumerator(const TIsotopeSet& set, int n) : set_(set), n_(n)
    {
        const int M = set_.M;
        TLnFactorials::Reserve(n_);
        factorials_ = TLnFactorials::Current().data();
        factorialCount_ = TLnFactorials::Current().size();
        lnN_ = F(n_);
        Extended maxAbsL = 0;
        for (int j = M - 1; j >= 0; --j) {
            sumAbund_[j] = (j + 1 < M ? sumAbund_[j + 1] : 0) + (set_.usable[j] ? std::exp(set_.lnAbund[j]) : 0);
            if (set_.usable[j])
                maxAbsL = std::max(maxAbsL, std::fabs(set_.lnAbund[j]));
        }
        for (int j = 0; j < M; ++j) {
            lnSumAbund_[j] = sumAbund_[j] > 0 ? std::log(sumAbund_[j]) : -Inf();
            share_[j] = set_.usable[j] && sumAbund_[j] > 0 ? std::exp(set_.lnAbund[j]) / sumAbund_[j] : 1;
        }
        const Extended scale = 1 + lnN_ + n_ * maxAbsL;
        margin_ = (1e-12L + 4e-18L * n_) * scale + 1e-9L;

    }

    // Counts the compositions with ln P > cutoff and sums their
    // probabilities; false when there are more than maxPeaks, or when the
    // walk visits more than maxNodes nodes (TooMuchWork() tells which).
    bool Count(int cutoff, size_t maxPeaks, size_t maxNodes, size_t& count, Extended& share)
    {
        Start(cutoff);
        count_ = 0;
        share_sum_ = 0;
        nodes_ = 0;
        maxPeaks_ = maxPeaks;
        maxNodes_ = maxNodes;
        tooMuchWork_ = false;
        const bool ok = Visit<false>(0, n_, lnN_, 0, 0);
        count = count_;
        share = share_sum_;
        return ok;
    }
    bool TooMuchWork() const { return tooMuchWork_; }

    // Appends every composition with ln P > cutoff; false when more than
    // maxPeaks would be kept or the walk visits more than maxNodes nodes.
    bool Run(int cutoff, size_t maxPeaks, size_t maxNodes, TWalkOutput& out, Extended& maxMass, Extended& maxProb)
    {
        Start(cutoff);
        out_ = &out;
        maxMass_ = &maxMass;
        maxProb_ = &maxProb;
        maxPeaks_ = maxPeaks;
        nodes_ = 0;
        maxNodes_ = maxNodes;
        tooMuchWork_ = false;
        return Visit<true>(0, n_, lnN_, 0, 0);
    }

    // ln P of the most probable composition, evaluated in the order in which
    // a leaf of the walk evaluates it; -inf when no composition has a
    // probability. The mode of a multinomial is reached from the rounded
    // expectation by moving single atoms while that gains: the log
    // probability is concave under such moves, so a local maximum is the
    // global one.
    Extended ModeLnP() const
    {
        const int M = set_.M;
        Extended total = 0;
        for (int j = 0; j < M; ++j)
            total += set_.usable[j] ? std::exp(set_.lnAbund[j]) : 0;
        if (!(total > 0))
            return -Inf();
        long long k[TElement::MaxIsotopes] = {};
        long long placed = 0;
        for (int j = 0; j < M; ++j)
            if (set_.usable[j]) {
                const Extended want = std::floor(static_cast<Extended>(n_) * std::exp(set_.lnAbund[j]) / total);
                k[j] = want <= 0 ? 0 : std::min<long long>(static_cast<long long>(want), n_ - placed);
                placed += k[j];
            }
        // ln of the gain of one more atom on j, and of one atom fewer on j.
        auto add = [&](int j) { return set_.lnAbund[j] - std::log(static_cast<Extended>(k[j] + 1)); };
        auto drop = [&](int j) { return set_.lnAbund[j] - std::log(static_cast<Extended>(k[j])); };
        for (; placed < n_; ++placed) {
            int best = -1;
            for (int j = 0; j < M; ++j)
                if (set_.usable[j] && (best < 0 || add(j) > add(best)))
                    best = j;
            ++k[best];
        }
        for (bool moved = true; moved;) {
            moved = false;
            for (int from = 0; from < M; ++from)
                for (int to = 0; to < M && k[from] > 0; ++to)
                    if (to != from && set_.usable[to] && add(to) > drop(from)) {
                        --k[from];
                        ++k[to];
                        moved = true;
                    }
        }
        Extended lnMulti = lnN_, lnAbund = 0;
        for (int j = 0; j < M; ++j) {
            const int kj = static_cast<int>(k[j]);
            lnMulti = lnMulti - F(kj);
            if (kj > 0)
                lnAbund = lnAbund + kj * set_.lnAbund[j];
        }
        return lnMulti + lnAbund;
    }

private:
    static Extended Inf() { return std::numeric_limits<Extended>::infinity(); }

    void Start(int cutoff)
    {
        // The bound tables are built for the first walk, not before: a
        // pattern refused on its estimate needs none.
        if (!tailsBuilt_ && n_ <= TailTableMax)
            BuildTailTables();
        tailsBuilt_ = true;
        cutoff_ = cutoff;
        threshold_ = cutoff - margin_;
    }
    // ln k!, from the table that the walk's counts never outgrow.
    Extended F(int k) const
    {
        return static_cast<size_t>(k) < factorialCount_ ? factorials_[static_cast<size_t>(k)] : factln(k);
    }

    // k ln a_j - ln k! (the contribution of k atoms on isotope j).
    Extended Term(int j, int k) const
    {
        if (k == 0)
            return 0;
        if (!set_.usable[j])
            return -Inf();
        return k * set_.lnAbund[j] - F(k);
    }

    // The most probable completion of r atoms over isotopes j..M-1 (an upper
    // bound of it where no table exists).
    Extended Tail(int j, int r) const
    {
        if (j == set_.M - 1)
            return Term(j, r);
        if (r == 0)
            return 0;
        if (!tail_[j].empty())
            return tail_[j][static_cast<size_t>(r)];
        return sumAbund_[j] > 0 ? r * lnSumAbund_[j] - F(r) : -Inf();
    }

    // Largest reachable ln P below a node, if isotope j takes k of r atoms.
    Extended Bound(int j, int r, Extended base, int k) const { return base + Term(j, k) + Tail(j + 1, r - k); }

    // Whether every completion passes for sure: the sum is concave in the
    // counts, so its least value lies where all r atoms sit on one isotope.
    bool AllPass(int j, int r, Extended base) const
    {
        Extended least = Inf();
        for (int i = j; i < set_.M; ++i)
            if (set_.usable[i])
                least = std::min(least, r * set_.lnAbund[i] - F(r));
        return least != Inf() && base + least > cutoff_ + margin_;
    }

    // Number of compositions of r atoms over the usable isotopes j..M-1,
    // held at MaxPatternPeaks + 1 once it is larger.
    size_t Compositions(int j, int r) const
    {
        int u = 0;
        for (int i = j; i < set_.M; ++i)
            u += set_.usable[i] ? 1 : 0;
        const uint64_t cap = TElement::MaxPatternPeaks + 1;
        // C(r + u - 1, u - 1), built as a product of exact binomials.
        uint64_t c = 1;
        for (int i = 1; i < u; ++i) {
            c = c * static_cast<uint64_t>(r + i) / static_cast<uint64_t>(i);
            if (c >= cap)
                return cap;
        }
        return u == 0 ? (r == 0 ? 1 : 0) : c;
    }

    // Count of isotope j where Bound peaks: start at the mode of its share of
    // the remaining abundance and climb.
    int PeakOf(int j, int r, Extended base) const
    {
        if (!set_.usable[j])
            return 0;
        // In 80 bits: r + 1 overflows an int for the largest counts.
        const Extended guess = (static_cast<Extended>(r) + 1) * share_[j];
        int k = guess >= r ? r : (guess <= 0 ? 0 : TruncatePositive(guess));
        Extended v = Bound(j, r, base, k);
        while (k < r) {
            const Extended w = Bound(j, r, base, k + 1);
            if (!(w > v))
                break;
            ++k;
            v = w;
        }
        while (k > 0) {
            const Extended w = Bound(j, r, base, k - 1);
            if (!(w > v))
                break;
            --k;
            v = w;
        }
        return k;
    }

    // Greedy allocation gives the most probable completion for every r: each
    // next atom goes where it adds most (the terms are concave in the count).
    void BuildTailTables()
    {
        const int M = set_.M;
        for (int j = 1; j < M - 1; ++j) {
            std::vector<Extended>& t = tail_[j];
            t.assign(static_cast<size_t>(n_) + 1, -Inf());
            t[0] = 0;
            int k[TElement::MaxIsotopes] = {};
            bool any = false;
            for (int i = j; i < M; ++i)
                any = any || set_.usable[i];
            if (!any)
                continue;
            for (int r = 1; r <= n_; ++r) {
                int best = -1;
                Extended bestGain = 0;
                for (int i = j; i < M; ++i) {
                    if (!set_.usable[i])
                        continue;
                    const Extended gain = set_.lnAbund[i] - (F(k[i] + 1) - F(k[i]));
                    if (best < 0 || gain > bestGain) {
                        best = i;
                        bestGain = gain;
                    }
                }
                ++k[best];
                Extended v = 0;
                for (int i = j; i < M; ++i)
                    v += Term(i, k[i]);
                t[static_cast<size_t>(r)] = v;
            }
        }
    }

    // Slots before j are fixed; r atoms remain for isotopes j..M-1. The
    // multinomial part, the abundance part and the mass are carried along in
    // the order in which the full sums add them.
    template <bool Store> bool Visit(int j, int r, Extended lnMulti, Extended lnAbund, Extended mass)
    {
        if (++nodes_ > maxNodes_) {
            tooMuchWork_ = true;
            return false;
        }
        if (j == set_.M - 1)
            return Leaf<Store>(r, lnMulti, lnAbund, mass);
        if (Store && j == set_.M - 2 && set_.usable[j] && set_.usable[j + 1])
            return LastPair(r, lnMulti, lnAbund, mass);
        const Extended base = lnMulti + lnAbund;
        if (!Store && AllPass(j, r, base)) {
            count_ += Compositions(j, r);
            // Every completion passes: together they hold the probability
            // of the r atoms falling on isotopes j.. at all.
            share_sum_ += std::exp(static_cast<double>(base + (r > 0 ? r * lnSumAbund_[j] - F(r) : 0)));
            return count_ <= maxPeaks_;
        }
        const int peak = PeakOf(j, r, base);
        if (!(Bound(j, r, base, peak) > threshold_))
            return true;
        int hi = peak, lo = peak;
        while (hi < r && Bound(j, r, base, hi + 1) > threshold_)
            ++hi;
        while (lo > 0 && Bound(j, r, base, lo - 1) > threshold_)
            --lo;
        const Extended L = set_.lnAbund[j], m = set_.mass[j];
        for (int k = hi; k >= lo; --k)
            if (!Visit<Store>(j + 1, r - k, lnMulti - F(k), k > 0 ? lnAbund + k * L : lnAbund,
                              Store && k > 0 ? mass + k * m : mass))
                return false;
        return true;
    }

    // The last two isotopes share r atoms: each split is a leaf, and its ln P
    // (summed exactly as Visit and Leaf sum it) serves both to find the
    // splits that can pass and to keep them, so no bound is evaluated
    // beside it. The splits kept are those Visit keeps, in its order.
    bool LastPair(int r, Extended lnMulti, Extended lnAbund, Extended mass)
    {
        const int j = set_.M - 2;
        const Extended L = set_.lnAbund[j], L2 = set_.lnAbund[j + 1];
        auto lnP = [&](int k) {
            const Extended lm = lnMulti - F(k);
            const Extended la = k > 0 ? lnAbund + k * L : lnAbund;
            const int kl = r - k;
            return (lm - F(kl)) + (kl > 0 ? la + kl * L2 : la);
        };
        // ln P is concave in k: climb from the share's mode to the peak.
        const Extended guess = (static_cast<Extended>(r) + 1) * share_[j];
        int peak = guess >= r ? r : (guess <= 0 ? 0 : TruncatePositive(guess));
        Extended v = lnP(peak);
        for (Extended w; peak < r && (w = lnP(peak + 1)) > v;) {
            ++peak;
            v = w;
        }
        for (Extended w; peak > 0 && (w = lnP(peak - 1)) > v;) {
            --peak;
            v = w;
        }
        if (!(v > threshold_))
            return true;
        // The values from the peak upwards, then downwards, while they can
        // still pass.
        up_.clear();
        up_.push_back(v);
        for (Extended w; peak + static_cast<int>(up_.size()) <= r &&
                         (w = lnP(peak + static_cast<int>(up_.size()))) > threshold_;)
            up_.push_back(w);
        down_.clear();
        for (Extended w; peak - 1 - static_cast<int>(down_.size()) >= 0 &&
                         (w = lnP(peak - 1 - static_cast<int>(down_.size()))) > threshold_;)
            down_.push_back(w);
        const int hi = peak + static_cast<int>(up_.size()) - 1;
        const int lo = peak - static_cast<int>(down_.size());
        nodes_ += static_cast<size_t>(hi - lo + 1);
        if (nodes_ > maxNodes_) {
            tooMuchWork_ = true;
            return false;
        }
        const Extended m = set_.mass[j], m2 = set_.mass[j + 1];
        for (int k = hi; k >= lo; --k) {
            const Extended value = k >= peak ? up_[static_cast<size_t>(k - peak)] : down_[static_cast<size_t>(peak - 1 - k)];
            if (!(value > cutoff_))
                continue;
            const Extended m1 = k > 0 ? mass + k * m : mass;
            const int kl = r - k;
            if (!Keep(kl > 0 ? m1 + kl * m2 : m1, value))
                return false;
        }
        return true;
    }

    // Stores a kept composition; false when the list is full.
    bool Keep(Extended mass, Extended lnP)
    {
        if (out_->Peaks.size() >= maxPeaks_)
            return false;
        TWalkPeak p;
        p.Mass = mass;
        p.Abundance = std::exp(lnP);
        if (p.Abundance > *maxProb_) {
            *maxMass_ = p.Mass;
            *maxProb_ = p.Abundance;
        }
        out_->Keys.push_back({MassSortKey(p.Mass), static_cast<std::uint32_t>(out_->Peaks.size()), 0});
        out_->Peaks.push_back(p);
        return true;
    }

    template <bool Store> bool Leaf(int k, Extended lnMulti, Extended lnAbund, Extended mass)
    {
        const int j = set_.M - 1;
        if (k > 0 && !set_.usable[j])
            return true;
        const Extended lnP = (lnMulti - F(k)) + (k > 0 ? lnAbund + k * set_.lnAbund[j] : lnAbund);
        if (!(lnP > cutoff_))
            return true;
        if (!Store) {
            // The share serves comparisons to a few digits: a double will do.
            share_sum_ += std::exp(static_cast<double>(lnP));
            return ++count_ <= maxPeaks_;
        }
        return Keep(k > 0 ? mass + k * set_.mass[j] : mass, lnP);
    }

    const TIsotopeSet& set_;
    int n_;
    const Extended* factorials_ = nullptr;
    size_t factorialCount_ = 0;
    TWalkOutput* out_ = nullptr;
    std::vector<Extended> up_, down_; // ln P of the last pair's splits
    Extended lnN_ = 0;
    Extended margin_ = 0;
    Extended sumAbund_[TElement::MaxIsotopes] = {};
    Extended lnSumAbund_[TElement::MaxIsotopes] = {};
    Extended share_[TElement::MaxIsotopes] = {}; // abundance of j / that of j..M-1
    std::vector<Extended> tail_[TElement::MaxIsotopes];
    int cutoff_ = 0;
    Extended threshold_ = 0;
    size_t count_ = 0;
    bool tailsBuilt_ = false;
    Extended share_sum_ = 0;
    size_t nodes_ = 0;
    size_t maxPeaks_ = TElement::MaxPatternPeaks;
    size_t maxNodes_ = SIZE_MAX;
    bool tooMuchWork_ = false;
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

namespace {

// Nodes a walk may visit per peak it may keep: a walk whose bounds keep
// leading into empty subtrees (counts far beyond the bound tables) is
// stopped there instead of running for minutes.
constexpr size_t kNodesPerPeak = 4;
constexpr size_t kMinNodes = 1'000'000;
// A pattern estimated at this many times the limit is refused before any walk.
constexpr Extended kEstimateMargin = 64;
// A pattern estimated at no more than the limit over this is walked without
// being counted first.
constexpr Extended kDirectMargin = 4;

// Compositions of n atoms whose ln P lies within delta of the most probable
// one, for abundances p: the volume of that ellipsoid of the multinomial's
// normal approximation, pi^(d/2) (2 delta n)^(d/2) sqrt(prod p) / Gamma(d/2 + 1)
// with d = isotopes - 1. It errs high where few atoms fall on an isotope, so it
// only serves to refuse patterns that are far beyond any limit.
Extended EstimatedCompositions(const TIsotopeSet& set, int n, Extended delta)
{
    Extended total = 0;
    int u = 0;
    for (int j = 0; j < set.M; ++j)
        if (set.usable[j]) {
            total += std::exp(set.lnAbund[j]);
            ++u;
        }
    const int d = u - 1;
    if (d < 1 || !(total > 0) || !(delta > 0))
        return 1;
    Extended lnVolume = 0.5L * d * std::log(2 * 3.14159265358979323846L * delta * n) - std::lgamma(0.5L * d + 1);
    for (int j = 0; j < set.M; ++j)
        if (set.usable[j])
            lnVolume += 0.5L * (set.lnAbund[j] - std::log(total));
    return std::exp(std::min<Extended>(lnVolume, 11000));
}

constexpr size_t kGatherAhead = 16;

// The peaks of a walk into `out`, in mass order (stably, as doubles),
// relative to the largest, `best`, which the walk found.
void WriteInMassOrder(TWalkOutput& walk, Extended best, TIsoPeakList& out)
{
    {
        // Its scratch is given back before the list is taken.
        TMassKeyList buffer;
        SortMassKeys(walk.Keys, buffer);
    }
    // Probabilities that underflow to 0 leave nothing to divide by.
    const Extended norm = best > 0 ? best : 1;
    const size_t n = walk.Peaks.size();
    // A list left large by a deeper pattern gives its memory back; one of
    // the size that the most abundant mass makes keeps it, as that
    // alternates between a shallow and a deeper pattern of one entry.
    if (out.capacity() > 2 * n + 65536)
        TIsoPeakList().swap(out);
    out.clear();
    out.reserve(n);
    const TMassKey* keys = walk.Keys.data();
    for (size_t i = 0; i < n; ++i) {
        // The reads jump about the walk's list; asking for them early
        // overlaps their waits.
        if (i + kGatherAhead < n)
            __builtin_prefetch(&walk.Peaks[keys[i + kGatherAhead].First]);
        const TWalkPeak& p = walk.Peaks[keys[i].First];
        TIsoPeak q;
        q.Mass = p.Mass;
        q.Abundance = p.Abundance;
        q.RelAbundance = static_cast<double>(p.Abundance / norm);
        q.Multiplicity = 1;
        out.push_back(q);
    }
}

size_t NodeBudget(size_t maxPeaks)
{
    return maxPeaks > (SIZE_MAX - kMinNodes) / kNodesPerPeak ? SIZE_MAX : kMinNodes + kNodesPerPeak * maxPeaks;
}

} // namespace

TElement::TEnumeration TElement::EnumerateCompositions(int atoms, int isotopes, int cutoff, size_t maxPeaks,
                                                 TIsoPeakList* out)
{
    TIsotopeSet set;
    set.M = isotopes;
    for (int i = 0; i < isotopes; ++i) {
        const TIsotop iso = GetIsotope(i + 1);
        set.mass[i] = iso.Mass;
        set.usable[i] = iso.Abundance > 0;
        set.lnAbund[i] = set.usable[i] ? std::log(iso.Abundance) : 0;
    }
    TEnumerator en(set, atoms);
    const size_t maxNodes = NodeBudget(maxPeaks);
    TEnumeration r;
    r.LogCutoff = cutoff;
    auto count = [&](int c) {
        if (en.Count(c, maxPeaks, maxNodes, r.Peaks, r.Share))
            return true;
        r.Result = en.TooMuchWork() ? TEnumeration::TooMuchWork : TEnumeration::TooManyPeaks;
        return false;
    };
    // Patterns far beyond the limit are refused before any walk.
    const Extended top = en.ModeLnP();
    Extended estimate = -1;
    if (top > INT_MIN + 2.0L) {
        const Extended delta = top > cutoff ? top - cutoff : top - (std::ceil(top) - 1);
        estimate = EstimatedCompositions(set, atoms, delta);
        if (estimate > kEstimateMargin * static_cast<Extended>(maxPeaks)) {
            r.Result = TEnumeration::TooManyPeaks;
            return r;
        }
    }
    TWalkOutput walk;
    // Where the estimate lies well within the limit, the list is walked at
    // once, without counting it first; the walk's own limits still hold.
    if (out && top > cutoff && estimate >= 0 && estimate * kDirectMargin <= static_cast<Extended>(maxPeaks)) {
        walk.Reserve(std::min(maxPeaks, static_cast<size_t>(2 * estimate) + 1024));
        const bool done = en.Run(cutoff, maxPeaks, maxNodes, walk, FRawMaxMass, FRawMaxProb);
        if (!done && !en.TooMuchWork()) {
            r.Result = TEnumeration::TooManyPeaks;
            return r;
        }
        if (done && !walk.Peaks.empty()) {
            r.Peaks = walk.Peaks.size();
            WriteInMassOrder(walk, FRawMaxProb, *out);
            return r;
        }
        // Nothing passed after all, or the walk, which cannot skip whole
        // subtrees as the count does, ran out of steps: the counting route
        // below decides.
        walk = TWalkOutput();
        FRawMaxMass = 0;
        FRawMaxProb = 0;
    }
    // Counting first refuses an oversized pattern before any memory is
    // taken and lets the list be allocated once at its final size.
    if (!count(cutoff))
        return r;
    if (r.Peaks == 0) {
        // With many isotopes the most probable composition itself can lie
        // below the cut-off. The cut-off is then lowered for this entry to
        // the first step that keeps something: the largest integer below the
        // ln probability of the most probable composition. Rounding can put
        // that value a hair off the walk's own, which the neighbouring steps
        // settle.
        if (!(top > INT_MIN + 2.0L))
            return r; // no composition has a probability at all
        const Extended first = std::min<Extended>(static_cast<Extended>(cutoff) - 1, std::ceil(top) - 1);
        int c = first <= INT_MIN + 1.0L ? INT_MIN + 1 : static_cast<int>(first);
        for (;;) {
            if (!count(c))
                return r;
            if (r.Peaks > 0)
                break;
            if (c <= INT_MIN + 1)
                return r;
            --c;
        }
        while (c + 1 < cutoff) {
            const TEnumeration kept = r;
            if (!count(c + 1) || r.Peaks == 0) {
                r = kept;
                break;
            }
            ++c;
        }
        cutoff = c;
    }
    r.LogCutoff = cutoff;
    if (!out)
        return r;
    walk.Reserve(r.Peaks);
    if (!en.Run(cutoff, maxPeaks, SIZE_MAX, walk, FRawMaxMass, FRawMaxProb)) {
        r.Result = TEnumeration::TooManyPeaks;
        return r;
    }
    WriteInMassOrder(walk, FRawMaxProb, *out);
    return r;
}

bool TElement::MeasurePattern(int logCutoff, bool ignoreLabel, size_t maxPeaks, TPatternSize& size)
{
    size = TPatternSize{};
    size.LogCutoff = logCutoff;
    if (FAtomCount <= 0 || !FValid)
        return true;
    if ((FIsotopeNumber > 0 && !ignoreLabel) || IsotopeCount() == 1) {
        size.Peaks = 1;
        size.Share = 1;
        return true;
    }
    const int m = IsotopeCount();
    if (m < 1 || m > MaxIsotopes)
        return true;
    const TEnumeration r = EnumerateCompositions(FAtomCount, m, logCutoff, maxPeaks, nullptr);
    size.Peaks = r.Peaks;
    size.Share = r.Share;
    size.LogCutoff = r.LogCutoff;
    return r.Result == TEnumeration::Sized;
}

int TElement::LogCutoffOfDigits(int digits) { return CutoffFromDigits(digits); }

TIsoPeakList* TElement::IsotopePattern(int digits, bool ignoreLabel)
{
    return IsotopePatternAtCutoff(CutoffFromDigits(digits), ignoreLabel);
}

TIsoPeakList* TElement::IsotopePatternAtCutoff(int logCutoff, bool ignoreLabel, size_t maxPeaks)
{
    FLogCutoff = logCutoff;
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
        } else {
            const TEnumeration r = EnumerateCompositions(FAtomCount, m, FLogCutoff, maxPeaks, FRawPattern.get());
            if (r.Result != TEnumeration::Sized) {
                FRawPattern->clear();
                FRawPattern->shrink_to_fit();
                FRawMaxMass = 0;
                FRawMaxProb = 0;
                FPatternTooLarge = true;
                const std::string name = FSymbol + std::to_string(FAtomCount);
                FErrorText = r.Result == TEnumeration::TooMuchWork
                                 ? "The isotope pattern of " + name +
                                       " takes too long to compute. Please choose fewer digits or fewer atoms."
                                 : "The isotope pattern of " + name + " is too large (more than " +
                                       std::to_string(maxPeaks) + " peaks). Please choose fewer digits.";
                FErrorCaption = "Isotope Pattern Too Large";
                return nullptr;
            }
            FLogCutoff = r.LogCutoff;
            // Written in mass order and relative to its largest peak.
            return FRawPattern.get();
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
