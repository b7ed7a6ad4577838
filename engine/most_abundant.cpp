#include "engine/most_abundant.h"

#include "engine/element.h"
#include "engine/fourier.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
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
// Up to this many points the whole distribution is transformed back; more
// points are summed only for the nominal masses around the mode.
constexpr long long kTransformPoints = 8192;

// The lightest mass and the total abundance of the isotopes of `e` that take
// part (abundance above 0, finite mass); false when none does.
bool LightestAndTotal(const TMostAbundantEntry& e, Extended& lightest, Extended& total)
{
    bool any = false;
    lightest = total = 0;
    for (size_t i = 0; i < e.Masses.size(); ++i)
        if (e.Abundances[i] > 0 && std::isfinite(e.Masses[i])) {
            lightest = any ? std::min(lightest, e.Masses[i]) : e.Masses[i];
            total += e.Abundances[i];
            any = true;
        }
    return any;
}

// The shallowest cut-off below `from` whose pattern keeps `share`, found
// by doubling the step and then halving the interval; false when that
// pattern is larger than the limit. Patterns of many isotopes need a dozen
// steps and more, so the first step is already a few.
bool DeepenedCutoff(TElement& e, int from, Extended share, TMostAbundantMass::TProbes& probes, int& cutoff)
{
    // Whether the pattern at c keeps the share or is too large (deeper ones
    // are larger still), and whether it fits. A deeper depth of the same
    // computation asks for many of the cut-offs again.
    auto probe = [&](long long c, bool& fits) {
        auto it = probes.find(static_cast<int>(c));
        if (it == probes.end()) {
            TElement::TPatternSize size;
            const bool f = e.MeasurePattern(static_cast<int>(c), true, TMostAbundantMass::MaxPeaks, size);
            it = probes.emplace(static_cast<int>(c), std::make_pair(f, size)).first;
        }
        fits = it->second.first;
        return !fits || it->second.second.Share >= share;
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

// z^n for n >= 0 by repeated squaring; its relative error grows like that
// of exp(n log z).
TComplex PowerBySquaring(TComplex z, long long n)
{
    TComplex result = 1;
    while (n > 0) {
        if (n & 1)
            result *= z;
        n >>= 1;
        if (n > 0)
            z *= z;
    }
    return result;
}

// No element of a protein or a small organic molecule (C, H, N, O, P, S)
// has more isotopes than this.
constexpr size_t kLightIsotopes = 4;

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

// The mass defects of a formula's atoms: each atom's mass above its
// element's lightest isotope less the whole mass units. Within one nominal
// mass the peaks differ as their sums X over the atoms do; how far X reaches
// there follows from Chernoff's bound with a second tilt on the nominal mass
// S, which is 1 on that nominal mass: P(X >= t, S = s) <= E[e^(l X + m (S - s))]
// e^(-l t) for every l >= 0 and m. Doubles serve: the reaches are taken
// with margins far above their rounding.
class TDefectTails {
public:
    explicit TDefectTails(std::span<const TMostAbundantEntry* const> entries)
    {
        for (const TMostAbundantEntry* e : entries) {
            TAtom a;
            a.Count = static_cast<double>(e->Count);
            Extended total = 0, lightest = 0;
            const bool any = LightestAndTotal(*e, lightest, total);
            if (!any || !(total > 0) || !std::isfinite(total)) {
                valid_ = false;
                return;
            }
            for (size_t i = 0; i < e->Masses.size(); ++i)
                if (e->Abundances[i] > 0 && std::isfinite(e->Masses[i])) {
                    const Extended above = e->Masses[i] - lightest;
                    if (!(above < 1e6L)) {
                        valid_ = false;
                        return;
                    }
                    const Extended shift = std::round(above);
                    a.Shift.push_back(static_cast<double>(shift));
                    a.X.push_back(static_cast<double>(above - shift));
                    a.P.push_back(static_cast<double>(e->Abundances[i] / total));
                }
            lnCompositions_ += std::lgamma(static_cast<Extended>(e->Count) + static_cast<Extended>(a.X.size())) -
                               std::lgamma(static_cast<Extended>(e->Count) + 1) -
                               std::lgamma(static_cast<Extended>(a.X.size()));
            lightest_ += e->Count * lightest;
            atoms_.push_back(std::move(a));
        }
    }
    bool Valid() const { return valid_ && !atoms_.empty(); }
    // ln of the number of compositions; the mass of the lightest one.
    Extended LnCompositions() const { return lnCompositions_; }
    Extended Lightest() const { return lightest_; }
    // The least and largest X of any composition at all.
    double LeastX() const
    {
        double x = 0;
        for (const TAtom& a : atoms_)
            x += a.Count * *std::min_element(a.X.begin(), a.X.end());
        return x;
    }
    double LargestX() const
    {
        double x = 0;
        for (const TAtom& a : atoms_)
            x += a.Count * *std::max_element(a.X.begin(), a.X.end());
        return x;
    }

    // A value of X on nominal mass s (whole units above the lightest
    // composition) beyond which (above it with sign +1, below with -1) less
    // than e^lnShare of the probability lies; false where none was found.
    bool Reach(int sign, double s, double lnShare, double& reach) const
    {
        double mu = 0;
        // lambda g'(lambda) - g(lambda) grows with lambda, where g(lambda)
        // is the least over m of ln E[e^(lambda X + m S)] - m s.
        double lo = 0, hi = 1, at = 0;
        auto rate = [&](double lambda, double& t) {
            double g = 0;
            if (!Tilt(sign, lambda, s, mu, g, t))
                return std::numeric_limits<double>::quiet_NaN();
            return lambda * t - g;
        };
        double r = rate(0, at);
        if (!(r == r))
            return false;
        if (r >= -lnShare) {
            // The nominal mass itself holds less: nothing lies beyond any value.
            reach = -sign * std::numeric_limits<double>::infinity();
            return true;
        }
        for (;; hi *= 4) {
            r = rate(hi, at);
            if (!(r == r))
                return false;
            if (r >= -lnShare)
                break;
            if (hi > 1e9) {
                // Beyond the largest value of X on that nominal mass,
                // which t approaches, nothing lies.
                reach = sign * (at + 1e-6);
                return true;
            }
        }
        for (int i = 0; i < 60 && hi - lo > hi * 1e-7; ++i) {
            const double mid = (lo + hi) / 2;
            double t = 0;
            r = rate(mid, t);
            if (!(r == r))
                return false;
            (r < -lnShare ? lo : hi) = mid;
        }
        rate(hi, at);
        reach = sign * at;
        return true;
    }

private:
    struct TAtom {
        double Count = 0;
        std::vector<double> X, P, Shift;
    };
    // For lambda, the m that makes the tilted mean of S equal s (by Newton's
    // steps from the last m), g and g' = the tilted mean of sign X.
    bool Tilt(int sign, double lambda, double s, double& mu, double& g, double& slope) const
    {
        double muLo = -std::numeric_limits<double>::infinity(), muHi = std::numeric_limits<double>::infinity();
        for (int step = 0; step < 200; ++step) {
            double psi = 0, meanS = 0, varS = 0, meanX = 0;
            for (const TAtom& a : atoms_) {
                double m = -std::numeric_limits<double>::infinity();
                for (size_t i = 0; i < a.X.size(); ++i)
                    m = std::max(m, lambda * sign * a.X[i] + mu * a.Shift[i]);
                double s0 = 0, s1 = 0, s2 = 0, sx = 0;
                for (size_t i = 0; i < a.X.size(); ++i) {
                    const double w = a.P[i] * std::exp(lambda * sign * a.X[i] + mu * a.Shift[i] - m);
                    s0 += w;
                    s1 += w * a.Shift[i];
                    s2 += w * a.Shift[i] * a.Shift[i];
                    sx += w * sign * a.X[i];
                }
                psi += a.Count * (m + std::log(s0));
                meanS += a.Count * s1 / s0;
                varS += a.Count * (s2 / s0 - (s1 / s0) * (s1 / s0));
                meanX += a.Count * sx / s0;
            }
            const double miss = meanS - s;
            if (std::fabs(miss) < 1e-9 * std::max(1.0, s) || !(varS > 0)) {
                g = psi - mu * s;
                slope = meanX;
                return std::isfinite(g) && std::isfinite(slope);
            }
            // The tilted mean of S grows with m: Newton's step, kept within
            // the interval that the signs have left, else halving it.
            (miss > 0 ? muHi : muLo) = mu;
            const double next = mu + std::clamp(-miss / varS, -8.0, 8.0);
            mu = next > muLo && next < muHi ? next
                 : std::isfinite(muLo) && std::isfinite(muHi) ? (muLo + muHi) / 2
                                                               : next;
        }
        return false;
    }

    std::vector<TAtom> atoms_;
    bool valid_ = true;
    Extended lnCompositions_ = 0, lightest_ = 0;
};

// Where the compositions of one nominal mass are few, they are walked one
// by one: where the largest of them lies and how much lies beyond the
// summing window around it are then exact rather than bounds.
class TExactNominalMass {
public:
    // At most this many compositions are walked.
    static constexpr double MaxCompositions = 30'000;

    TExactNominalMass(std::span<const TMostAbundantEntry* const> entries, long long shift)
    {
        int maxCount = 0;
        for (const TMostAbundantEntry* e : entries) {
            TEntry en;
            en.Count = e->Count;
            Extended total = 0, lightest = 0;
            const bool any = LightestAndTotal(*e, lightest, total);
            if (!any || !(total > 0) || !std::isfinite(total) || e->Count <= 0)
                return;
            for (size_t i = 0; i < e->Masses.size(); ++i)
                if (e->Abundances[i] > 0 && std::isfinite(e->Masses[i])) {
                    const Extended above = e->Masses[i] - lightest;
                    if (!(above < 1e6L))
                        return;
                    const Extended units = std::round(above);
                    en.Shift.push_back(static_cast<long long>(units));
                    en.X.push_back(static_cast<double>(above - units));
                    en.LnP.push_back(static_cast<double>(std::log(e->Abundances[i] / total)));
                }
            // The least and largest shift of the isotopes from each one on.
            const size_t k = en.Shift.size();
            en.MinFrom.assign(k, 0);
            en.MaxFrom.assign(k, 0);
            for (size_t i = k; i-- > 0;) {
                en.MinFrom[i] = i + 1 < k ? std::min(en.Shift[i], en.MinFrom[i + 1]) : en.Shift[i];
                en.MaxFrom[i] = i + 1 < k ? std::max(en.Shift[i], en.MaxFrom[i + 1]) : en.Shift[i];
            }
            if (en.MaxFrom[0] > 1000)
                return;
            maxCount = std::max(maxCount, en.Count);
            entries_.push_back(std::move(en));
        }
        if (entries_.empty() || !Few(shift))
            return;
        restMin_.assign(entries_.size() + 1, 0);
        restMax_.assign(entries_.size() + 1, 0);
        for (size_t e = entries_.size(); e-- > 0;) {
            restMin_[e] = restMin_[e + 1] + entries_[e].Count * entries_[e].MinFrom[0];
            restMax_[e] = restMax_[e + 1] + entries_[e].Count * entries_[e].MaxFrom[0];
        }
        lnFactorial_.assign(static_cast<size_t>(maxCount) + 1, 0);
        for (int i = 2; i <= maxCount; ++i)
            lnFactorial_[static_cast<size_t>(i)] = lnFactorial_[static_cast<size_t>(i) - 1] + std::log(double(i));
        // The largest composition first, then what lies beyond the window.
        Walk(0, 0, entries_[0].Count, shift, 0, lnFactorial_[static_cast<size_t>(entries_[0].Count)]);
        valid_ = !found_.empty();
    }

    bool Valid() const { return valid_; }

    // The defects X of the compositions (above the lightest composition less
    // the whole units): the least and largest, those of the largest
    // composition (and of those within rounding as large), and the
    // probabilities of all and of those at or above `up` and at or below
    // `down`.
    double Least() const { return least_; }
    double Largest() const { return largest_; }
    double PeakLo() const { return peakLo_; }
    double PeakHi() const { return peakHi_; }
    double Total() const { return total_; }
    // The cluster around the largest composition: the compositions within
    // `width` of it, their probability and mean X.
    void Cluster(double width, double& probability, double& meanX) const
    {
        double sum = 0, weighted = 0;
        for (const auto& [x, p] : found_)
            if (std::fabs(x - peakLo_) < width) {
                sum += p;
                weighted += p * x;
            }
        probability = sum;
        meanX = sum > 0 ? weighted / sum : peakLo_;
    }
    double Beyond(double down, double up) const
    {
        double sum = 0;
        for (const auto& [x, p] : found_)
            if (x >= up || x <= down)
                sum += p;
        return sum;
    }

private:
    struct TEntry {
        int Count = 0;
        std::vector<long long> Shift, MinFrom, MaxFrom;
        std::vector<double> X, LnP;
    };

    // Whether the compositions on `shift` are few enough, counted by shift
    // for each entry and then combined.
    bool Few(long long shift) const
    {
        std::vector<double> product(1, 1);
        double work = 0;
        for (const TEntry& en : entries_) {
            const size_t n = static_cast<size_t>(en.Count);
            const size_t width = n * static_cast<size_t>(en.MaxFrom[0]) + 1;
            work += static_cast<double>(en.Shift.size()) * static_cast<double>(n) * static_cast<double>(width) +
                    static_cast<double>(product.size()) * static_cast<double>(width);
            if (work > 2e6)
                return false;
            // count[r][u]: compositions of r atoms u units up.
            std::vector<double> count((n + 1) * width, 0);
            count[0] = 1;
            for (long long u : en.Shift)
                for (size_t r = 1; r <= n; ++r)
                    for (size_t v = static_cast<size_t>(u); v < width; ++v)
                        count[r * width + v] += count[(r - 1) * width + v - static_cast<size_t>(u)];
            std::vector<double> next(product.size() + width - 1, 0);
            for (size_t a = 0; a < product.size(); ++a)
                if (product[a] != 0)
                    for (size_t b = 0; b < width; ++b)
                        next[a + b] += product[a] * count[n * width + b];
            product.swap(next);
        }
        return shift >= 0 && shift < static_cast<long long>(product.size()) &&
               product[static_cast<size_t>(shift)] <= MaxCompositions;
    }

    void Walk(size_t e, size_t i, int left, long long target, double x, double ln)
    {
        const TEntry& en = entries_[e];
        const size_t k = en.Shift.size();
        if (target < left * en.MinFrom[i] + restMin_[e + 1] || target > left * en.MaxFrom[i] + restMax_[e + 1])
            return;
        if (i + 1 == k) {
            const long long rest = target - left * en.Shift[i];
            const double xx = x + left * en.X[i];
            const double ll = ln + left * en.LnP[i] - lnFactorial_[static_cast<size_t>(left)];
            if (e + 1 < entries_.size()) {
                const int n = entries_[e + 1].Count;
                Walk(e + 1, 0, n, rest, xx, ll + lnFactorial_[static_cast<size_t>(n)]);
            } else if (rest == 0) {
                Leaf(xx, ll);
            }
            return;
        }
        for (int c = 0; c <= left; ++c)
            Walk(e, i + 1, left - c, target - c * en.Shift[i], x + c * en.X[i],
                 ln + c * en.LnP[i] - lnFactorial_[static_cast<size_t>(c)]);
    }

    void Leaf(double x, double ln)
    {
        const double p = std::exp(ln);
        found_.push_back({x, p});
        total_ += p;
        least_ = std::min(least_, x);
        largest_ = std::max(largest_, x);
        if (ln > peakLn_ + 1e-9) {
            peakLn_ = ln;
            peakLo_ = peakHi_ = x;
        } else if (ln > peakLn_ - 1e-9) {
            peakLn_ = std::max(peakLn_, ln);
            peakLo_ = std::min(peakLo_, x);
            peakHi_ = std::max(peakHi_, x);
        }
    }

    std::vector<TEntry> entries_;
    std::vector<long long> restMin_, restMax_;
    std::vector<double> lnFactorial_;
    std::vector<std::pair<double, double>> found_;
    bool valid_ = false;
    double least_ = std::numeric_limits<double>::infinity(), largest_ = -std::numeric_limits<double>::infinity();
    double peakLn_ = -std::numeric_limits<double>::infinity(), peakLo_ = 0, peakHi_ = 0, total_ = 0;
};

struct TComposition {
    double Ln = -std::numeric_limits<double>::infinity();
    Extended Lo = 0, Hi = 0;
};

// The most probable composition of the whole made of the entries' 3-digit
// peaks on nominal mass `shift` (whole units above the lightest
// composition): its ln probability and the masses of those as large
// (within rounding), and in `absent` a bound above every composition with
// a part below its entry's cut-off. A 3-digit pattern holds every
// composition of its entry above its cut-off, so each of its units holds
// that unit's largest composition.
bool LargestComposition(std::span<const TMostAbundantEntry* const> entries, long long shift, TComposition& found,
                        double& absent)
{
    using TBest = TComposition;
    auto keep = [](TBest& o, const TBest& b) {
        if (b.Ln > o.Ln + 1e-9) {
            o = b;
        } else if (b.Ln > o.Ln - 1e-9) {
            o.Ln = std::max(o.Ln, b.Ln);
            o.Lo = std::min(o.Lo, b.Lo);
            o.Hi = std::max(o.Hi, b.Hi);
        }
    };
    // Units from `first` on.
    long long first = 0;
    std::vector<TBest> best(1, TBest{0.0, 0, 0});
    // Any composition with a part below its entry's cut-off is less probable
    // than this.
    double lnTops = 0;
    absent = -std::numeric_limits<double>::infinity();
    std::vector<double> tops;
    std::vector<TBest> own, next;
    std::vector<long long> units;
    for (const TMostAbundantEntry* e : entries) {
        if (!e->HasPattern || e->Pattern.empty())
            return false;
        Extended lightest = 0;
        bool any = false;
        for (size_t i = 0; i < e->Masses.size(); ++i)
            if (e->Abundances[i] > 0) {
                lightest = any ? std::min(lightest, e->Masses[i]) : e->Masses[i];
                any = true;
            }
        // The whole units u of a peak's composition follow from its mass m
        // above the lightest composition: each atom off the lightest isotope
        // adds s units and a defect of at most r s, so m lies within u (1 +- r).
        Extended r = 0;
        for (size_t i = 0; i < e->Masses.size(); ++i)
            if (e->Abundances[i] > 0) {
                const Extended above = e->Masses[i] - lightest;
                const Extended units = std::round(above);
                if (above == 0)
                    continue;
                if (units < 1)
                    return false;
                r = std::max(r, std::fabs(above - units) / units);
            }
        if (!(r < 0.25L))
            return false;
        units.clear();
        long long ownFirst = LLONG_MAX, ownLast = LLONG_MIN;
        for (const TIsoPeak& q : e->Pattern) {
            const Extended m = q.Mass - e->Count * lightest;
            const Extended lo = std::ceil(m / (1 + r) - 1e-9L), hi = std::floor(m / (1 - r) + 1e-9L);
            if (lo != hi || !(std::fabs(lo) < 1e15L))
                return false;
            units.push_back(static_cast<long long>(lo));
            ownFirst = std::min(ownFirst, units.back());
            ownLast = std::max(ownLast, units.back());
        }
        if (ownLast < ownFirst || ownLast - ownFirst > 1'000'000 ||
            static_cast<double>(best.size()) * static_cast<double>(ownLast - ownFirst + 1) > 4e6)
            return false;
        own.assign(static_cast<size_t>(ownLast - ownFirst + 1), TBest());
        double top = -std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < e->Pattern.size(); ++i)
            if (const TIsoPeak& q = e->Pattern[i]; q.Abundance > 0) {
                const double ln = static_cast<double>(std::log(q.Abundance));
                keep(own[static_cast<size_t>(units[i] - ownFirst)], {ln, q.Mass, q.Mass});
                top = std::max(top, ln);
            }
        if (!(top > -std::numeric_limits<double>::infinity()))
            return false;
        tops.push_back(e->Share >= 1 ? std::numeric_limits<double>::quiet_NaN() : top);
        lnTops += top;
        next.assign(best.size() + own.size() - 1, TBest());
        for (size_t u = 0; u < best.size(); ++u)
            if (best[u].Ln > -std::numeric_limits<double>::infinity())
                for (size_t w = 0; w < own.size(); ++w)
                    if (own[w].Ln > -std::numeric_limits<double>::infinity())
                        keep(next[u + w], {best[u].Ln + own[w].Ln, best[u].Lo + own[w].Lo, best[u].Hi + own[w].Hi});
        best.swap(next);
        first += ownFirst;
    }
    for (size_t i = 0; i < entries.size(); ++i)
        if (tops[i] == tops[i])
            absent = std::max(absent, static_cast<double>(entries[i]->ShallowCutoff) + lnTops - tops[i]);
    if (shift < first || shift - first >= static_cast<long long>(best.size()))
        return false;
    found = best[static_cast<size_t>(shift - first)];
    return found.Ln > -std::numeric_limits<double>::infinity();
}

// Whether, by the bounds on the defects, the nominal mass lies within the
// summing window around its largest peak but for the share e^lnLoss on
// each side; `up` and `down` then bound its defects but for that share.
bool WithinTheWindow(std::span<const TMostAbundantEntry* const> entries, const TDefectTails& tails,
                     const TNominalTop& top, double lnLoss, double width, double& up, double& down)
{
    const double s = static_cast<double>(top.Shift);
    if (!tails.Reach(1, s, lnLoss, up) || !tails.Reach(-1, s, lnLoss, down))
        return false;
    TComposition found;
    double absent = 0;
    const bool composed = LargestComposition(entries, top.Shift, found, absent);
    double peakUp = 0, peakDown = 0;
    if (composed && found.Ln > absent + 1e-6) {
        // That is the largest peak of the nominal mass itself.
        peakUp = static_cast<double>(found.Hi - tails.Lightest() - top.Shift) + 1e-9;
        peakDown = static_cast<double>(found.Lo - tails.Lightest() - top.Shift) - 1e-9;
    } else {
        // The largest peak is at least as probable as that composition, or
        // as the nominal mass over the number of compositions, and lies
        // where less than that lies beyond.
        const Extended lnCompositions = tails.LnCompositions();
        const double lnShare = static_cast<double>(
            std::log(top.Abundance) - (lnCompositions > 50 ? lnCompositions : std::log1p(std::exp(lnCompositions))));
        const double lnPeak = (composed ? std::max(found.Ln, lnShare) : lnShare) - std::log(2.0) - 1e-6;
        if (!tails.Reach(1, s, lnPeak, peakUp) || !tails.Reach(-1, s, lnPeak, peakDown))
            return false;
    }
    return up - peakDown < width && peakUp - down < width;
}

// Whether the most probable nominal mass, `top`, is the largest cluster as
// the whole fine structure would form it, its probability and mass those of
// the whole nominal mass to a part in 1e7: its peaks lie within the summing
// window around its largest one but for less than that share, its
// neighbours' peaks lie further from them than the gap that splits groups,
// and the next nominal mass stays below it by more.
bool WholeNominalMassIsTheCluster(std::span<const TMostAbundantEntry* const> entries, const TNominalTop& top,
                                  bool& counted, Extended& mass)
{
    counted = false;
    if (!top.Valid || !(top.Abundance > 0) || !(top.Abundance * (1 - 2e-9L) > top.Second))
        return false;
    const TDefectTails tails(entries);
    if (!tails.Valid())
        return false;
    const double s = static_cast<double>(top.Shift);
    const double lnLoss = static_cast<double>(std::log(top.Abundance)) + std::log(1e-7 / 2);
    const double width = static_cast<double>(ClusterWidth(tails.Lightest(), kResolvingPower)) - 1e-7;
    double up = 0, down = 0;
    // The nominal mass as a whole stands for its cluster where the share it
    // may hold beyond its window (1e-7) cannot reorder it and the next one.
    if (!(top.Abundance * (1 - 1.1e-7L) > top.Second &&
          WithinTheWindow(entries, tails, top, lnLoss, width, up, down))) {
        // The bounds are loose by a factor that grows with the atoms; where
        // the compositions are few, they are counted instead.
        const TExactNominalMass exact(entries, top.Shift);
        if (!exact.Valid() || !(std::fabs(exact.Total() - static_cast<double>(top.Abundance)) <= 1e-6 * exact.Total()))
            return false;
        // One group (no gap as wide as the one that splits groups), one
        // largest composition, and a cluster around it larger than any
        // other nominal mass as a whole: that cluster, counted.
        double probability = 0, meanX = 0;
        exact.Cluster(width, probability, meanX);
        if (exact.PeakLo() != exact.PeakHi() || !(exact.Largest() - exact.Least() < kTolerance - 1e-6L) ||
            !(probability * (1 - 1e-9) > static_cast<double>(top.Second)))
            return false;
        up = exact.Largest();
        down = exact.Least();
        counted = true;
        mass = tails.Lightest() + static_cast<Extended>(top.Shift) + meanX;
    }
    // The neighbours: the heaviest of the one below and the lightest of the
    // one above, each but for that share; no composition at all reaches
    // beyond the atoms' extremes.
    const double gap = static_cast<double>(kTolerance) + 1e-6;
    if ((s + down) - (s - 1 + tails.LargestX()) > gap && (s + 1 + tails.LeastX()) - (s + up) > gap)
        return true;
    double belowUp = -std::numeric_limits<double>::infinity(), aboveDown = std::numeric_limits<double>::infinity();
    if ((s > 0 && !tails.Reach(1, s - 1, lnLoss, belowUp)) || !tails.Reach(-1, s + 1, lnLoss, aboveDown))
        return false;
    return (s + down) - (s - 1 + belowUp) > gap && (s + 1 + aboveDown) - (s + up) > gap;
}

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

bool TMostAbundantMass::Prepare(TElement& e, TChosenIsotopes chosen, TMostAbundantEntry& out, Extended minShare,
                                const TMostAbundantEntry* shallow, TProbes* probes)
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
        out.ShallowShare = 1;
        TMostAbundantEntry::TBucket b;
        b.Count = 1;
        b.Total = 1;
        b.Weighted = p.Mass;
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
    if (shallow) {
        out.ShallowCutoff = shallow->ShallowCutoff;
        out.ShallowShare = shallow->ShallowShare;
        out.ShallowPeaks = shallow->ShallowPeaks;
    } else {
        TElement::TPatternSize size;
        if (!e.MeasurePattern(TElement::LogCutoffOfDigits(kDigits), true, MaxPeaks, size))
            return true;
        out.ShallowCutoff = size.LogCutoff;
        out.ShallowShare = size.Share;
        out.ShallowPeaks = size.Peaks;
    }
    int cutoff = out.ShallowCutoff;
    const Extended want =
        minShare > 0 ? minShare : (minShare == 0 && out.ShallowShare < kKeepShare ? kDeepShare : 0);
    if (out.ShallowPeaks > 0 && out.ShallowShare < want) {
        TProbes local;
        if (!DeepenedCutoff(e, out.ShallowCutoff, want, probes ? *probes : local, cutoff))
            return true;
        out.Deepened = true;
    }
    const TIsoPeakList* p = e.IsotopePatternAtCutoff(cutoff, true, MaxPeaks);
    if (!p) {
        std::string text, caption;
        e.TakeLastError(text, caption);
        e.ClearRawPattern();
        return true;
    }
    out.Pattern = *p;
    e.ClearRawPattern();
    MakeBuckets(out);
    return true;
}

void TMostAbundantMass::MakeBuckets(TMostAbundantEntry& out)
{
    const TIsoPeakList* p = &out.Pattern;
    out.HasPattern = true;
    out.Share = 0;
    out.Buckets.clear();
    for (size_t i = 0; i < p->size(); ++i) {
        const TIsoPeak& q = (*p)[i];
        out.Share += q.Abundance;
        const Extended above = q.Mass - (*p)[0].Mass;
        const long long index = above < 1e15L ? std::llround(above) : LLONG_MAX / 4;
        if (out.Buckets.empty() || out.Buckets.back().Index != index) {
            TMostAbundantEntry::TBucket b;
            b.Index = index;
            b.First = i;
            b.Lightest = b.Heaviest = q.Mass;
            out.Buckets.push_back(b);
        }
        TMostAbundantEntry::TBucket& b = out.Buckets.back();
        ++b.Count;
        b.Total += q.Abundance;
        b.Weighted += q.Mass * q.Abundance;
        b.Gap = std::max(b.Gap, q.Mass - b.Heaviest);
        b.Heaviest = q.Mass;
    }
}

const TMostAbundantEntry* TMostAbundantMass::Material(TElement& e, TChosenIsotopes chosen, Extended minShare,
                                                       TMade& made)
{
    for (const TMade::TDepth& d : made.ByDepth)
        if (d.MinShare == minShare)
            return d.Material;
    TMade::TDepth depth;
    depth.MinShare = minShare;
    const TMostAbundantEntry* shallow =
        minShare >= 0 ? Material(e, chosen, minShare > 0 ? 0 : ThreeDigits, made) : nullptr;
    if (minShare == 0 && (!shallow || !shallow->HasPattern || shallow->ShallowPeaks == 0 ||
                          shallow->ShallowShare >= kKeepShare)) {
        // An entry that keeps its 3-digit pattern.
        depth.Material = shallow;
    } else if (minShare > 0 && (!shallow || !shallow->HasPattern || shallow->ShallowShare >= minShare ||
                                (shallow->Deepened && minShare == kDeepShare))) {
        // A depth that changes nothing gives the same material, which the
        // calculator then recognises by its address.
        depth.Material = shallow;
    } else {
        depth.Owned = std::make_unique<TMostAbundantEntry>();
        if (Prepare(e, chosen, *depth.Owned, minShare, shallow, &made.Probes))
            depth.Material = depth.Owned.get();
        else
            depth.Owned.reset();
    }
    made.ByDepth.push_back(std::move(depth));
    return made.ByDepth.back().Material;
}

bool TMostAbundantMass::Pass(size_t count, const TSupply& supply, Extended minShare, int charge, bool list,
                             Extended& mass, Extended& gap, Extended& missing)
{
    madeFine_ = false;
    mass = 0;
    size_ = 0;
    parts_.clear();
    bool patterns = true;
    Extended kept = 1;
    // Where no entry is deepened, the 3-digit materials that were just
    // asked for are those of depth 0.
    if (!(minShare == 0 && shallowIsDepth0_)) {
        entries_.clear();
        for (size_t i = 0; i < count; ++i)
            if (const TMostAbundantEntry* e = supply(i, minShare))
                entries_.push_back(e);
    }
    shallowIsDepth0_ = false;
    for (const TMostAbundantEntry* e : entries_) {
        parts_.push_back(&e->Pattern);
        patterns = patterns && e->HasPattern;
        kept *= e->Share;
    }
    missing = 1 - kept;
    if (!patterns) {
        parts_.clear();
        mass = MostAbundantByNominalMass(entries_, charge);
        return true;
    }
    size_ = FineStructureSize(parts_, UINT64_MAX - 1);
    if (size_ == 0) {
        // An entry without any composition: an empty fine structure.
        BuildFineStructure(parts_, charge, fine_, &scratch_);
        madeFine_ = true;
        return true;
    }
    TTop top;
    // A small fine structure that the caller keeps is made whole at once.
    if ((list && size_ <= MadeAtOnce) || !TopByNominalMass(charge, missing, top)) {
        if (size_ > MaxPeaks) {
            parts_.clear();
            mass = MostAbundantByNominalMass(entries_, charge);
            return true;
        }
        TopOfFineStructure(charge, top);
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

bool TMostAbundantMass::Levels(bool gaps)
{
    const size_t k = entries_.size();
    // Probability, mass range and size of each nominal mass of the product,
    // one entry at a time from the last. The composition search changes the
    // count of the first entry most often, so the sums over the trailing
    // entries that are still the same material are taken from the last call.
    if (levels_.size() < k)
        levels_.resize(k);
    size_t same = 0;
    while (same < k && same < levelsValid_ && levels_[same].Entry == entries_[k - 1 - same] &&
           (!gaps || levels_[same].HasGaps))
        ++same;
    levelsValid_ = same;
    for (size_t r = same; r < k; ++r) {
        const TMostAbundantEntry* e = entries_[k - 1 - r];
        const TLevel& prev = r == 0 ? EmptyProduct() : levels_[r - 1];
        TLevel& next = levels_[r];
        const long long width = e->Buckets.back().Index;
        if (width > 1'000'000 || prev.Total.size() + static_cast<size_t>(width) > 4'000'000)
            return false;
        const size_t n = prev.Total.size() + static_cast<size_t>(width);
        next.Total.assign(n, 0);
        next.Lightest.assign(n, 0);
        next.Heaviest.assign(n, 0);
        next.Peaks.assign(n, 0);
        if (gaps)
            next.Weighted.assign(n, 0);
        next.HasGaps = gaps;
        spans_.clear();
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
                if (gaps) {
                    next.Weighted[y] += prev.Weighted[x] * b.Total + prev.Total[x] * b.Weighted;
                    spans_.push_back({static_cast<std::uint32_t>(y), static_cast<double>(lo), static_cast<double>(hi),
                                      static_cast<double>(std::max(prev.Gap[x], b.Gap))});
                }
            }
        }
        if (gaps) {
            // The peaks of a nominal mass are the union of the sums of a run
            // of the product so far and a bucket; a sum of two sets has no
            // gap wider than the wider of theirs, and a union none wider
            // than its parts' and the space between parts that do not
            // overlap.
            next.Gap.assign(n, 0);
            std::sort(spans_.begin(), spans_.end(), [](const TSpan& a, const TSpan& b) {
                return a.Bin < b.Bin || (a.Bin == b.Bin && a.Lo < b.Lo);
            });
            for (size_t i = 0; i < spans_.size();) {
                const size_t y = spans_[i].Bin;
                double gap = spans_[i].Gap, reach = spans_[i].Hi;
                for (++i; i < spans_.size() && spans_[i].Bin == y; ++i) {
                    gap = std::max({gap, spans_[i].Gap, spans_[i].Lo - reach});
                    reach = std::max(reach, spans_[i].Hi);
                }
                next.Gap[y] = gap;
            }
        }
        next.Entry = e;
        levelsValid_ = r + 1;
    }
    return true;
}

const TMostAbundantMass::TLevel& TMostAbundantMass::EmptyProduct()
{
    static const TLevel kEmptyProduct = [] {
        TLevel l;
        l.Total.assign(1, 1);
        l.Lightest.assign(1, 0);
        l.Heaviest.assign(1, 0);
        l.Peaks.assign(1, 1);
        l.Weighted.assign(1, 0);
        l.Gap.assign(1, 0);
        l.HasGaps = true;
        return l;
    }();
    return kEmptyProduct;
}

bool TMostAbundantMass::TopByNominalMass(int charge, Extended missing, TTop& top)
{
    const size_t k = entries_.size();
    if (!Levels(false))
        return false;
    const TLevel& product = k == 0 ? EmptyProduct() : levels_[k - 1];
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
        // Peaks that lie closer than the gap that splits groups and all
        // within the summing window of whichever is the largest are one
        // cluster: all of them, summed. The margins cover the rounding of
        // these sums against the peaks' own.
        if (binPeaks[next] > static_cast<double>(SummedPeaks) && binTotal[next] > 0 &&
            (binHeaviest[next] - binLightest[next]) / std::max<Extended>(z, 1) + 1e-9L < width &&
            (product.HasGaps || Levels(true)) && product.Gap[next] + 1e-6L < kTolerance) {
            const Extended a = binTotal[next];
            Extended m = product.Weighted[next] / a;
            if (z > 1)
                m = m / z;
            if (a > top.Best || (a == top.Best && next < bestBin)) {
                if (bestBin != SIZE_MAX)
                    top.Second = std::max(top.Second, top.Best);
                top.Best = a;
                top.Mass = m;
                bestBin = next;
            } else if (a > top.Second) {
                top.Second = a;
            }
            continue;
        }
        binList_.clear();
        binList_.reserve(static_cast<size_t>(binPeaks[next]));
        Collect(0, static_cast<long long>(next), 0, 1, 1);
        // In mass order as the whole list holds them: stably by the double
        // of the mass, then as m/z.
        binKeys_.clear();
        for (size_t i = 0; i < binList_.size(); ++i)
            binKeys_.push_back({MassSortKey(binList_[i].Mass), static_cast<std::uint32_t>(i), 0});
        SortMassKeys(binKeys_, binBuffer_);
        binSorted_.clear();
        binSorted_.reserve(binList_.size());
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

bool TMostAbundantMass::WholeNominalMass(size_t count, const TSupply& supply, int charge, Extended& mass)
{
    entries_.clear();
    bool deepened = false;
    for (size_t i = 0; i < count; ++i)
        if (const TMostAbundantEntry* e = supply(i, ThreeDigits)) {
            entries_.push_back(e);
            deepened = deepened || (e->HasPattern && e->ShallowPeaks > 0 && e->ShallowShare < kKeepShare);
        }
    shallowIsDepth0_ = !deepened;
    if (!deepened)
        return false;
    TNominalTop top;
    Extended m = MostAbundantByNominalMass(entries_, charge, nullptr, &top);
    bool counted = false;
    Extended cluster = 0;
    if (!WholeNominalMassIsTheCluster(entries_, top, counted, cluster))
        return false;
    if (counted)
        m = charge != 0 && std::abs(charge) > 1 ? cluster / std::fabs(static_cast<Extended>(charge)) : cluster;
    madeFine_ = false;
    parts_.clear();
    size_ = 0;
    mass = m;
    return true;
}

Extended TMostAbundantMass::Compute(size_t count, const TSupply& supply, int charge, TIsoPeakList* fine)
{
    Extended mass = 0, gap = 0, missing = 0;
    if (WholeNominalMass(count, supply, charge, mass))
        return mass;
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
                                   Extended* abundance, TNominalTop* nominalTop)
{
    if (abundance)
        *abundance = 0;
    if (nominalTop)
        *nominalTop = TNominalTop();
    // The single-atom distributions and the moments of their sum.
    std::vector<TAtomDistribution> atoms;
    Extended base = 0, mean = 0, variance = 0, third = 0, defect = 0, covariance = 0, support = 0;
    long long range = 0;
    for (const TMostAbundantEntry* e : entries) {
        TAtomDistribution a;
        a.Count = e->Count;
        Extended total = 0, lightest = 0;
        const bool any = LightestAndTotal(*e, lightest, total);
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

    const auto L = static_cast<long long>(points);
    const size_t k = atoms.size();
    // At z = e^(2 pi i j / L): P(z) is the product of the atoms' f(z)^n, and
    // the defect-weighted W(z) the sum over entries of n g(z) f(z)^(n-1)
    // times the other entries' powers (g: f with each term times its defect).
    std::vector<TComplex> power(k), powerLess(k), g(k), suffix(k + 1);
    // Elements of many isotopes (tin, mercury, xenon) need most points, and
    // logarithm, exponential and sine in extended precision for every entry
    // at each were most of their time; powers by squaring are as accurate
    // and cost a few products. Formulas of the light elements keep the
    // powers their values have always come from, to the last bit.
    bool squaring = false;
    for (const TAtomDistribution& a : atoms)
        squaring = squaring || a.Shift.size() > kLightIsotopes;
    auto evaluate = [&](size_t point, auto&& root, TComplex& p, TComplex& w) {
        for (size_t i = 0; i < k; ++i) {
            const TAtomDistribution& a = atoms[i];
            TComplex f = 0, gi = 0;
            for (size_t j = 0; j < a.Shift.size(); ++j) {
                const TComplex r = root(static_cast<size_t>((static_cast<long long>(point) * (a.Shift[j] % L)) % L));
                f += a.Prob[j] * r;
                gi += a.Prob[j] * a.Defect[j] * r;
            }
            if (squaring) {
                powerLess[i] = PowerBySquaring(f, a.Count - 1);
                power[i] = powerLess[i] * f;
            } else {
                power[i] = Power(f, a.Count);
                // f^(n-1) = f^n / f; where f^n vanished, so does f^(n-1)
                // for every n > 1.
                powerLess[i] = a.Count == 1 ? TComplex(1) : (power[i] == TComplex(0) ? TComplex(0) : power[i] / f);
            }
            g[i] = gi;
        }
        suffix[k] = 1;
        for (size_t i = k; i-- > 0;)
            suffix[i] = suffix[i + 1] * power[i];
        TComplex prefix = 1;
        w = 0;
        for (size_t i = 0; i < k; ++i) {
            w += static_cast<Extended>(atoms[i].Count) * g[i] * powerLess[i] * prefix * suffix[i + 1];
            prefix *= power[i];
        }
        p = prefix;
    };

    // Most points lie where the product has fallen below e^-100 of its
    // value at z = 1 (P(1) = 1, and |W| there is below the largest n times
    // the largest defect): left out, they change no digit of the sums, and
    // they are most of the cost. This bound in doubles is cheap to take for
    // every point: |P| and every term of |W| are at most the product of
    // |f|^(n-1).
    size_t maxShift = 0;
    for (const TAtomDistribution& a : atoms)
        maxShift = std::max(maxShift, static_cast<size_t>(a.MaxShift));
    std::vector<std::complex<double>> zPower(std::min<size_t>(maxShift, 64) + 1);
    auto negligible = [&](size_t point) {
        const double angle = 2 * std::numbers::pi * static_cast<double>(point) / static_cast<double>(L);
        const std::complex<double> z = std::polar(1.0, angle);
        if (maxShift <= 64) {
            zPower[0] = 1;
            for (size_t s = 1; s <= maxShift; ++s)
                zPower[s] = zPower[s - 1] * z;
        }
        double lnBound = 0;
        for (const TAtomDistribution& a : atoms) {
            if (a.Count <= 1)
                continue;
            std::complex<double> f = 0;
            for (size_t j = 0; j < a.Shift.size(); ++j) {
                const std::complex<double> r =
                    maxShift <= 64 ? zPower[static_cast<size_t>(a.Shift[j])]
                                   : std::polar(1.0, 2 * std::numbers::pi *
                                                         static_cast<double>((static_cast<long long>(point) *
                                                                              (a.Shift[j] % L)) % L) /
                                                         static_cast<double>(L));
                f += static_cast<double>(a.Prob[j]) * r;
            }
            lnBound += 0.5 * static_cast<double>(a.Count - 1) * std::log(std::norm(f));
            if (lnBound < -110)
                return true;
        }
        return false;
    };

    long long bestShift = 0;
    Extended bestProb = -1, bestDefect = 0, secondProb = 0;
    // Which points of the lower half count. Where they are few beside the
    // cost of the whole transform (wide distributions of few isotopes), the
    // sums are taken only around the mode below.
    std::vector<char> counts(points / 2 + 1, 0);
    size_t counted = 0;
    for (size_t point = 0; point <= points / 2; ++point)
        if (!negligible(point)) {
            counts[point] = 1;
            ++counted;
        }
    if (L <= kTransformPoints && (L < kTransformPoints / 2 || counted * 128 >= points * std::bit_width(points))) {
        // The roots of a size serve every later call of it.
        thread_local std::vector<std::vector<TComplex>> rootsBySize(64);
        std::vector<TComplex>& roots = rootsBySize[static_cast<size_t>(std::countr_zero(points))];
        if (roots.empty())
            roots = FourierRoots<Extended>(points);
        auto root = [&](size_t r) { return roots[r]; };
        std::vector<TComplex> prob(points), weighted(points);
        // The values are real, so the points of the upper half are the
        // conjugates of those of the lower.
        for (size_t point = 0; point <= points / 2; ++point)
            if (counts[point]) {
                evaluate(point, root, prob[point], weighted[point]);
                if (point > 0 && 2 * point < points) {
                    prob[points - point] = std::conj(prob[point]);
                    weighted[points - point] = std::conj(weighted[point]);
                }
            }
        FourierTransform(prob, roots, -1);
        FourierTransform(weighted, roots, -1);
        // The most probable nominal mass (the first of equal ones), in
        // ascending mass.
        for (long long s = start; s < start + L; ++s) {
            const size_t r = static_cast<size_t>(((s % L) + L) % L);
            const Extended p = prob[r].real();
            if (p > bestProb) {
                secondProb = std::max(secondProb, bestProb);
                bestProb = p;
                bestShift = s;
                bestDefect = weighted[r].real();
            } else if (p > secondProb) {
                secondProb = p;
            }
        }
    } else {
        // Wide distributions: the few points that count, and the sums of
        // the inverse transform only for the nominal masses around the
        // mode, which lies near the mean corrected for the skewness. The
        // values are real, so the points of the upper half are the
        // conjugates of those of the lower.
        auto root = [&](size_t r) {
            return std::polar(Extended(1), 2 * std::numbers::pi_v<Extended> * static_cast<Extended>(r) /
                                               static_cast<Extended>(L));
        };
        struct TPoint {
            size_t Index;
            TComplex P, W;
        };
        std::vector<TPoint> kept;
        for (size_t point = 0; point <= points / 2; ++point)
            if (counts[point]) {
                TPoint q{point, 0, 0};
                evaluate(point, root, q.P, q.W);
                kept.push_back(q);
            }
        const Extended mode = variance > 0 ? mean - third / (2 * variance) : mean;
        const long long centre = std::llround(mode);
        for (long long reach = std::max<long long>(16, 4 * range);; reach *= 4) {
            const long long from = std::max(start, centre - reach), to = std::min(start + L - 1, centre + reach);
            std::vector<Extended> p(static_cast<size_t>(to - from + 1), 0), w(p.size(), 0);
            for (const TPoint& q : kept) {
                // e^(-2 pi i j s / L) for s from `from` on, by turning.
                const long long r0 = ((static_cast<long long>(q.Index) * (from % L)) % L + L) % L;
                TComplex turn = std::conj(root(static_cast<size_t>(r0)));
                const TComplex stepTurn = std::conj(root(q.Index));
                const Extended weight = q.Index == 0 || 2 * q.Index == points ? 1 : 2;
                for (size_t s = 0; s < p.size(); ++s) {
                    p[s] += weight * (q.P * turn).real();
                    w[s] += weight * (q.W * turn).real();
                    turn *= stepTurn;
                }
            }
            size_t best = 0;
            for (size_t s = 1; s < p.size(); ++s)
                if (p[s] > p[best])
                    best = s;
            const bool atEdge = (best < 2 && from > start) || (best + 2 >= p.size() && to < start + L - 1);
            if (!atEdge || to - from + 1 >= L) {
                bestShift = from + static_cast<long long>(best);
                bestProb = p[best];
                bestDefect = w[best];
                for (size_t s = 0; s < p.size(); ++s)
                    if (s != best)
                        secondProb = std::max(secondProb, p[s]);
                break;
            }
        }
    }
    bestProb /= static_cast<Extended>(points);
    bestDefect /= static_cast<Extended>(points);
    if (abundance)
        *abundance = bestProb;
    if (nominalTop) {
        nominalTop->Valid = bestProb > 0;
        nominalTop->Shift = bestShift;
        nominalTop->Abundance = bestProb;
        nominalTop->Second = secondProb / static_cast<Extended>(points);
    }
    if (!(bestProb > 0))
        return 0;
    return asMz(base + static_cast<Extended>(bestShift) + bestDefect / bestProb);
}

} // namespace MS
