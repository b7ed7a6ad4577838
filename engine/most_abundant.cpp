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
// The mass of the most abundant cluster is found to within this (as m/z);
// a value of the patterns within the second of it stands.
constexpr Extended kExactTolerance = 0.5e-6L;
constexpr Extended kKeepDistance = 0.9e-6L;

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

    // A bound on the probability of nominal mass s (whole units above the
    // lightest composition) with X at or beyond t (above it with sign +1,
    // below with -1): e^Ln, the least over lambda of g(lambda) - lambda sign
    // t, found at Lambda, with the m of that tilt in Mu. Under the tilt the
    // event has a probability of its own, at most the tilted probability of
    // s, by which the caller may multiply the bound. Valid is false where the
    // tilt could not be found.
    struct TTail {
        bool Valid = false;
        double Ln = 0, Lambda = 0, Mu = 0;
    };
    TTail Tail(int sign, double s, double t) const
    {
        TTail r;
        double mu = 0, g = 0, slope = 0;
        const double target = sign * t;
        if (!Tilt(sign, 0, s, mu, g, slope))
            return r;
        r.Valid = true;
        r.Ln = g;
        r.Mu = mu;
        if (slope >= target)
            return r; // t lies on the near side of the mean
        double lo = 0, hi = 1;
        for (;; hi *= 4) {
            if (!Tilt(sign, hi, s, mu, g, slope))
                return TTail();
            if (slope >= target || hi > 1e9)
                break;
        }
        if (slope >= target)
            for (int i = 0; i < 60 && hi - lo > hi * 1e-9; ++i) {
                const double mid = (lo + hi) / 2;
                if (!Tilt(sign, mid, s, mu, g, slope))
                    return TTail();
                (slope < target ? lo : hi) = mid;
            }
        // Any lambda gives a bound; the one found is near the least.
        if (!Tilt(sign, hi, s, mu, g, slope))
            return TTail();
        r.Ln = g - hi * target;
        r.Lambda = hi;
        r.Mu = mu;
        return r;
    }

private:
    struct TAtom {
        double Count = 0;
        std::vector<double> X, P, Shift;
    };
    // For lambda, the m that makes the tilted mean of S equal s (by Newton's
    // steps from the last m), g and g' = the tilted mean of sign X. The
    // tilted mean of S grows with m; where it is not yet bracketed, the
    // steps double, as the m needed grows with lambda without bound. A
    // tilt that has gathered on one composition has no variance to step by,
    // which says nothing of whether its S is s.
    bool Tilt(int sign, double lambda, double s, double& mu, double& g, double& slope) const
    {
        double muLo = -std::numeric_limits<double>::infinity(), muHi = std::numeric_limits<double>::infinity();
        double stride = 8;
        for (int step = 0; step < 400; ++step) {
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
                varS += a.Count * std::max(0.0, s2 / s0 - (s1 / s0) * (s1 / s0));
                meanX += a.Count * sx / s0;
            }
            const double miss = meanS - s;
            if (std::fabs(miss) < 1e-9 * std::max(1.0, s)) {
                g = psi - mu * s;
                slope = meanX;
                return std::isfinite(g) && std::isfinite(slope);
            }
            (miss > 0 ? muHi : muLo) = mu;
            const bool bracketed = std::isfinite(muLo) && std::isfinite(muHi);
            if (bracketed && !(muHi - muLo > 1e-12 * std::max(1.0, std::fabs(mu))))
                return false;
            const double newton = varS > 0 ? mu - miss / varS : std::numeric_limits<double>::quiet_NaN();
            if (bracketed) {
                mu = newton > muLo && newton < muHi ? newton : (muLo + muHi) / 2;
            } else {
                mu = newton == newton ? std::clamp(newton, mu - stride, mu + stride)
                                      : mu + (miss > 0 ? -stride : stride);
                stride *= 2;
            }
        }
        return false;
    }

    std::vector<TAtom> atoms_;
    bool valid_ = true;
    Extended lnCompositions_ = 0, lightest_ = 0;
};

// The probability of nominal mass s (whole units above the lightest
// composition) under a tilt of every atom's isotopes to p e^(lambda sign X +
// mu units), normalised. Under that tilt Chernoff's bound on a tail of the
// defects of s is the untilted probability times e^(g - lambda t) times the
// tilted probability of the tail, which is at most this; 1 where the
// distribution is too wide to sum.
Extended TiltedNominalShare(std::span<const TMostAbundantEntry* const> entries, int sign, double lambda, double mu,
                            long long s)
{
    constexpr size_t kWidest = 4096;
    constexpr Extended kNegligible = 1e-32L;
    std::vector<Extended> product{1}, next;
    long long first = 0;
    // a * b into `into`, the negligible ends dropped; `dropped` the units
    // dropped below.
    auto convolve = [&](const std::vector<Extended>& a, const std::vector<Extended>& b, std::vector<Extended>& into,
                        long long& dropped) {
        if (a.size() + b.size() - 1 > 2 * kWidest)
            return false;
        next.assign(a.size() + b.size() - 1, 0);
        if (a.size() * b.size() > 4096) {
            // In doubles, several products at a time: the share is a bound's
            // factor, far from needing more.
            thread_local std::vector<double> ad, bd, rd;
            ad.assign(a.begin(), a.end());
            bd.assign(b.begin(), b.end());
            rd.assign(next.size(), 0);
            for (size_t i = 0; i < ad.size(); ++i)
                if (ad[i] != 0) {
                    const double ai = ad[i];
                    double* out = rd.data() + i;
                    for (size_t j = 0; j < bd.size(); ++j)
                        out[j] += ai * bd[j];
                }
            std::copy(rd.begin(), rd.end(), next.begin());
        } else {
            for (size_t i = 0; i < a.size(); ++i)
                if (a[i] != 0)
                    for (size_t j = 0; j < b.size(); ++j)
                        next[i + j] += a[i] * b[j];
        }
        const Extended top = *std::max_element(next.begin(), next.end());
        size_t lo = 0, hi = next.size();
        while (lo + 1 < hi && next[lo] < top * kNegligible)
            ++lo;
        while (hi > lo + 1 && next[hi - 1] < top * kNegligible)
            --hi;
        if (hi - lo > kWidest)
            return false;
        into.assign(next.begin() + static_cast<long>(lo), next.begin() + static_cast<long>(hi));
        dropped = static_cast<long long>(lo);
        return true;
    };
    for (const TMostAbundantEntry* e : entries) {
        Extended lightest = 0, total = 0;
        if (e->Count <= 0 || !LightestAndTotal(*e, lightest, total))
            return 1;
        std::vector<Extended> square;
        Extended most = -std::numeric_limits<Extended>::infinity();
        for (size_t i = 0; i < e->Masses.size(); ++i)
            if (e->Abundances[i] > 0 && std::isfinite(e->Masses[i])) {
                const Extended above = e->Masses[i] - lightest;
                if (!(above < 1000))
                    return 1;
                const long long units = std::llround(above);
                most = std::max(most, std::log(e->Abundances[i]) + lambda * sign * (above - units) + mu * units);
            }
        Extended sum = 0;
        for (size_t i = 0; i < e->Masses.size(); ++i)
            if (e->Abundances[i] > 0 && std::isfinite(e->Masses[i])) {
                const Extended above = e->Masses[i] - lightest;
                const long long units = std::llround(above);
                const Extended q =
                    std::exp(std::log(e->Abundances[i]) + lambda * sign * (above - units) + mu * units - most);
                if (square.size() <= static_cast<size_t>(units))
                    square.resize(static_cast<size_t>(units) + 1, 0);
                square[static_cast<size_t>(units)] += q;
                sum += q;
            }
        for (Extended& q : square)
            q /= sum;
        // Wider than the limit: not summed at all.
        Extended mean = 0, variance = 0;
        for (size_t u = 0; u < square.size(); ++u)
            mean += square[u] * static_cast<Extended>(u);
        for (size_t u = 0; u < square.size(); ++u)
            variance += square[u] * (static_cast<Extended>(u) - mean) * (static_cast<Extended>(u) - mean);
        if (std::min(static_cast<Extended>(e->Count) * static_cast<Extended>(square.size() - 1) + 1,
                     40 * std::sqrt(static_cast<Extended>(e->Count) * variance) + 10 * square.size()) >
            static_cast<Extended>(kWidest))
            return 1;
        // The entry's power by squaring, each array with the units below
        // its first element.
        std::vector<Extended> power{1};
        long long powerFirst = 0, squareFirst = 0, dropped = 0;
        for (long long n = e->Count; n > 0;) {
            if (n & 1) {
                if (!convolve(power, square, power, dropped))
                    return 1;
                powerFirst += squareFirst + dropped;
            }
            n >>= 1;
            if (n > 0) {
                if (!convolve(square, square, square, dropped))
                    return 1;
                squareFirst = 2 * squareFirst + dropped;
            }
        }
        if (!convolve(product, power, product, dropped))
            return 1;
        first += powerFirst + dropped;
    }
    const long long at = s - first;
    return at >= 0 && at < static_cast<long long>(product.size()) ? std::min<Extended>(1, product[static_cast<size_t>(at)])
                                                                    : 0;
}

// Where the compositions of one nominal mass are few, they are walked one
// by one: where the largest of them lies and how much lies beyond the
// summing window around it are then exact rather than bounds.
class TExactNominalMass {
public:
    // At most this many compositions are walked, and listed in each group.
    static constexpr double MaxCompositions = 30'000;

    // Where every composition of the nominal mass is wanted within
    // `maxRange` of each other, a nominal mass whose compositions are known
    // to spread further is not walked (Valid() false).
    TExactNominalMass(std::span<const TMostAbundantEntry* const> entries, long long shift,
                      double maxRange = std::numeric_limits<double>::infinity())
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
            en.Widest = en.MaxFrom[0];
            if (en.Widest > 1000)
                return;
            maxCount = std::max(maxCount, en.Count);
            entries_.push_back(std::move(en));
        }
        if (entries_.empty())
            return;
        // The compositions of s as pairs of two groups of entries, each
        // group's compositions that can end on s listed once with their
        // units: walking the entries one after another visits far more
        // counts that cannot end on s than there are compositions. The
        // smaller group is listed first, the other then only where it meets
        // one of its nominal masses. Where the compositions or the lists are
        // many, the clusters of the complete fine structure come sooner by
        // other means.
        if (!Few(shift, maxRange))
            return;
        std::vector<size_t> order(entries_.size());
        std::vector<double> lnCount(entries_.size());
        for (size_t e = 0; e < entries_.size(); ++e) {
            order[e] = e;
            const double n = entries_[e].Count, k = static_cast<double>(entries_[e].Shift.size());
            lnCount[e] = std::lgamma(n + k) - std::lgamma(n + 1) - std::lgamma(k);
        }
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return lnCount[a] > lnCount[b]; });
        std::vector<size_t> groups[2];
        double lnSize[2] = {0, 0};
        for (size_t e : order) {
            const int g = lnSize[0] <= lnSize[1] ? 0 : 1;
            groups[g].push_back(e);
            lnSize[g] += lnCount[e];
        }
        if (lnSize[0] < lnSize[1])
            std::swap(groups[0], groups[1]);
        lnFactorial_.assign(static_cast<size_t>(maxCount) + 1, 0);
        for (int i = 2; i <= maxCount; ++i)
            lnFactorial_[static_cast<size_t>(i)] = lnFactorial_[static_cast<size_t>(i) - 1] + std::log(double(i));
        long long cap[2] = {0, 0};
        for (int g : {0, 1})
            for (size_t e : groups[g])
                cap[g] += entries_[e].Count * entries_[e].Widest;
        std::vector<TPiece> pieces[2];
        // The smaller group (1) first, then the larger where it can meet it.
        if (!List(groups[1], shift - cap[0], shift, pieces[1]))
            return;
        long long lo = LLONG_MAX, hi = LLONG_MIN;
        for (const TPiece& b : pieces[1]) {
            lo = std::min(lo, shift - b.Units);
            hi = std::max(hi, shift - b.Units);
        }
        if (lo > hi || !List(groups[0], lo, hi, pieces[0]))
            return;
        long long units = 0;
        for (const TPiece& b : pieces[1])
            units = std::max(units, b.Units + 1);
        std::vector<std::vector<TPiece>> byUnit(static_cast<size_t>(units));
        for (const TPiece& b : pieces[1])
            byUnit[static_cast<size_t>(b.Units)].push_back(b);
        for (const TPiece& a : pieces[0]) {
            const long long u = shift - a.Units;
            if (u >= 0 && u < units)
                for (const TPiece& b : byUnit[static_cast<size_t>(u)])
                    Leaf(a.X + b.X, a.Ln + b.Ln);
        }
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
        long long Widest = 0;
        std::vector<double> X, LnP;
    };

    // Whether the compositions on `shift` are few enough and lie within
    // `maxRange` of each other, counted by shift for each entry and then
    // combined, with the least and largest defect of each shift alongside:
    // a walk that would only find them spread too wide costs far more.
    bool Few(long long shift, double maxRange) const
    {
        std::vector<double> product(1, 1);
        double work = 0;
        for (const TEntry& en : entries_) {
            const size_t n = static_cast<size_t>(en.Count);
            const size_t width = n * static_cast<size_t>(en.Widest) + 1;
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
        if (shift < 0 || shift >= static_cast<long long>(product.size()) ||
            !(product[static_cast<size_t>(shift)] <= MaxCompositions))
            return false;
        if (!(maxRange < std::numeric_limits<double>::infinity()))
            return true;
        // The least and largest defect of each shift likewise: lo[r][u]
        // and hi[r][u] of r atoms u units up, infinite where there is none.
        constexpr double inf = std::numeric_limits<double>::infinity();
        std::vector<double> least(1, 0), largest(1, 0);
        for (const TEntry& en : entries_) {
            const size_t n = static_cast<size_t>(en.Count);
            const size_t width = n * static_cast<size_t>(en.Widest) + 1;
            std::vector<double> lo((n + 1) * width, inf), hi((n + 1) * width, -inf);
            lo[0] = hi[0] = 0;
            for (size_t i = 0; i < en.Shift.size(); ++i) {
                const size_t u = static_cast<size_t>(en.Shift[i]);
                const double x = en.X[i];
                for (size_t r = 1; r <= n && u < width; ++r) {
                    const double* loFrom = lo.data() + (r - 1) * width;
                    const double* hiFrom = hi.data() + (r - 1) * width;
                    double* loTo = lo.data() + r * width + u;
                    double* hiTo = hi.data() + r * width + u;
                    for (size_t v = 0; v + u < width; ++v) {
                        loTo[v] = std::min(loTo[v], loFrom[v] + x);
                        hiTo[v] = std::max(hiTo[v], hiFrom[v] + x);
                    }
                }
            }
            const size_t size = least.size() + width - 1;
            std::vector<double> nextLo(size, inf), nextHi(size, -inf);
            for (size_t a = 0; a < least.size(); ++a)
                if (least[a] < inf)
                    for (size_t b = 0; b < width; ++b) {
                        nextLo[a + b] = std::min(nextLo[a + b], least[a] + lo[n * width + b]);
                        nextHi[a + b] = std::max(nextHi[a + b], largest[a] + hi[n * width + b]);
                    }
            least.swap(nextLo);
            largest.swap(nextHi);
        }
        const size_t at = static_cast<size_t>(shift);
        return !(largest[at] - least[at] >= maxRange);
    }

    // A composition of some entries: its units, defect and ln probability.
    struct TPiece {
        long long Units;
        double X, Ln;
    };
    // Every composition of the entries `members` whose units lie within
    // [lo, hi]; false where they are more than MaxCompositions.
    bool List(const std::vector<size_t>& members, long long lo, long long hi, std::vector<TPiece>& out)
    {
        out.clear();
        if (members.empty()) {
            if (lo <= 0 && hi >= 0)
                out.push_back({0, 0, 0});
            return true;
        }
        std::vector<long long> restMax(members.size() + 1, 0);
        for (size_t m = members.size(); m-- > 0;)
            restMax[m] = restMax[m + 1] + entries_[members[m]].Count * entries_[members[m]].Widest;
        bool ok = true;
        // Isotope i of member m takes its count out of `left`.
        auto walk = [&](auto&& self, size_t m, size_t i, int left, long long units, double x, double ln) -> void {
            const TEntry& en = entries_[members[m]];
            if (!ok || units + left * en.MinFrom[i] > hi || units + left * en.MaxFrom[i] + restMax[m + 1] < lo)
                return;
            if (i + 1 == en.Shift.size()) {
                const long long u = units + left * en.Shift[i];
                const double xx = x + left * en.X[i];
                const double ll = ln + left * en.LnP[i] - lnFactorial_[static_cast<size_t>(left)];
                if (m + 1 < members.size()) {
                    const int n = entries_[members[m + 1]].Count;
                    self(self, m + 1, 0, n, u, xx, ll + lnFactorial_[static_cast<size_t>(n)]);
                } else if (u >= lo) {
                    out.push_back({u, xx, ll});
                    ok = static_cast<double>(out.size()) <= MaxCompositions;
                }
                return;
            }
            for (int c = 0; c <= left; ++c)
                self(self, m, i + 1, left - c, units + c * en.Shift[i], x + c * en.X[i],
                     ln + c * en.LnP[i] - lnFactorial_[static_cast<size_t>(c)]);
        };
        const int n = entries_[members[0]].Count;
        walk(walk, 0, 0, n, 0, 0, lnFactorial_[static_cast<size_t>(n)]);
        return ok;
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
                     const TNominalTop& top, double lnLoss, double width, bool sharpen, double& up, double& down,
                     Extended& outside)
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
    // Less than e^lnLoss lies beyond each of `up` and `down`.
    outside = 2 * std::exp(static_cast<Extended>(lnLoss));
    if (up - peakDown < width && peakUp - down < width)
        return true;
    if (!sharpen)
        return false;
    // Else what lies beyond the window around the largest peak, wherever
    // between peakDown and peakUp it is: Chernoff's bound at the window's
    // edges, sharpened by the tilted probability of the nominal mass.
    outside = 0;
    for (int sign : {1, -1}) {
        const double edge = sign > 0 ? peakDown + width : peakUp - width;
        const TDefectTails::TTail t = tails.Tail(sign, s, edge);
        if (!t.Valid)
            return false;
        Extended bound = std::exp(static_cast<Extended>(t.Ln));
        if (t.Lambda > 0)
            bound *= TiltedNominalShare(entries, sign, t.Lambda, t.Mu, top.Shift);
        outside += std::min(bound, top.Abundance);
    }
    return outside <= 2 * std::exp(static_cast<Extended>(lnLoss));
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
    // Two nominal masses within a part in 1e10 are a tie, which the
    // clusters of the complete fine structure settle.
    if (!top.Valid || !(top.Abundance > 0) || !(top.Abundance * (1 - 1e-10L) > top.Second))
        return false;
    const TDefectTails tails(entries);
    if (!tails.Valid())
        return false;
    const double s = static_cast<double>(top.Shift);
    const double lnLoss = static_cast<double>(std::log(top.Abundance)) + std::log(1e-7 / 2);
    const double width = static_cast<double>(ClusterWidth(tails.Lightest(), kResolvingPower)) - 1e-7;
    double up = 0, down = 0;
    Extended outside = 0;
    // The nominal mass as a whole stands for its cluster where what it may
    // hold beyond its window is shown to be too little to matter and to put
    // it behind the next one.
    bool whole = WithinTheWindow(entries, tails, top, lnLoss, width, false, up, down, outside) &&
                 top.Abundance - outside > top.Second;
    if (!whole) {
        // The bounds are loose by a factor that grows with the atoms; where
        // the compositions are few, they are counted instead: one group (no
        // gap as wide as the one that splits groups), one largest
        // composition, and a cluster around it larger than any other
        // nominal mass as a whole: that cluster, exact.
        // One group at most 0.15 wide; the margin covers the rounding of
        // the defects summed in another order.
        const TExactNominalMass exact(entries, top.Shift, static_cast<double>(kTolerance) - 1e-6 + 1e-9);
        if (exact.Valid() && std::fabs(exact.Total() - static_cast<double>(top.Abundance)) <= 1e-6 * exact.Total()) {
            double probability = 0, meanX = 0;
            exact.Cluster(width, probability, meanX);
            if (exact.PeakLo() == exact.PeakHi() && exact.Largest() - exact.Least() < kTolerance - 1e-6L &&
                probability * (1 - 1e-9) > static_cast<double>(top.Second)) {
                up = exact.Largest();
                down = exact.Least();
                counted = true;
                mass = tails.Lightest() + static_cast<Extended>(top.Shift) + meanX;
            }
        }
    }
    // Else with the bounds sharpened by the tilted probability of the
    // nominal mass.
    if (!whole && !counted &&
        !(WithinTheWindow(entries, tails, top, lnLoss, width, true, up, down, outside) &&
          top.Abundance - outside > top.Second))
        return false;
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

// Bounds on the mass defect of the compositions of a nominal mass: each
// entry's defect (its mass above its lightest composition less the whole
// units) is at most its units times the largest defect per unit of its
// isotopes, and the units of a nominal mass go to the entries of the
// largest first (and of the least for the lower bound).
// The unit span of an entry from its isotopes; false where it has none that
// takes part or they lie too far apart.
bool MakeUnitSpan(const TMostAbundantEntry& e, TMostAbundantEntry::TUnitSpan& span)
{
    span = TMostAbundantEntry::TUnitSpan();
    Extended lightest = 0, total = 0;
    if (e.Count <= 0 || !LightestAndTotal(e, lightest, total))
        return false;
    span.SlopeHi = -std::numeric_limits<Extended>::infinity();
    span.SlopeLo = std::numeric_limits<Extended>::infinity();
    long long widest = 0;
    for (size_t i = 0; i < e.Masses.size(); ++i)
        if (e.Abundances[i] > 0 && std::isfinite(e.Masses[i])) {
            const Extended above = e.Masses[i] - lightest;
            if (!(above < 1000))
                return false;
            const long long shift = std::llround(above);
            const Extended x = above - static_cast<Extended>(shift);
            widest = std::max(widest, shift);
            if (shift > 0) {
                span.SlopeHi = std::max(span.SlopeHi, x / static_cast<Extended>(shift));
                span.SlopeLo = std::min(span.SlopeLo, x / static_cast<Extended>(shift));
            } else {
                span.ZeroHi = std::max(span.ZeroHi, x);
                span.ZeroLo = std::min(span.ZeroLo, x);
            }
        }
    span.Lightest = lightest;
    span.Cap = static_cast<long long>(e.Count) * widest;
    span.Made = true;
    return true;
}

// Bounds on the mass defect of the compositions of a nominal mass: each
// entry's defect (its mass above its lightest composition less the whole
// units) is at most its units times the largest defect per unit of its
// isotopes, and the units of a nominal mass go to the entries of the
// largest first (and of the least for the lower bound).
class TUnitDefects {
public:
    TUnitDefects() = default;
    explicit TUnitDefects(std::span<const TMostAbundantEntry* const> entries) { Reset(entries); }
    void Reset(std::span<const TMostAbundantEntry* const> entries)
    {
        valid_ = false;
        up_.clear();
        down_.clear();
        base_ = zeroHi_ = zeroLo_ = 0;
        last_ = 0;
        for (const TMostAbundantEntry* e : entries) {
            TMostAbundantEntry::TUnitSpan own;
            const TMostAbundantEntry::TUnitSpan* span = &e->Span;
            if (!span->Made) {
                if (!MakeUnitSpan(*e, own))
                    return;
                span = &own;
            }
            const Extended n = static_cast<Extended>(e->Count);
            zeroHi_ += n * span->ZeroHi;
            zeroLo_ += n * span->ZeroLo;
            if (span->Cap > 0) {
                up_.push_back({span->SlopeHi, span->Cap});
                down_.push_back({span->SlopeLo, span->Cap});
            }
            last_ += span->Cap;
            base_ += n * span->Lightest;
        }
        std::sort(up_.begin(), up_.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::sort(down_.begin(), down_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        valid_ = !entries.empty();
    }
    bool Valid() const { return valid_; }
    // The mass of the lightest composition, and the units of the heaviest
    // above it.
    Extended Base() const { return base_; }
    long long Last() const { return last_; }

    // A bound above (sign +1) or below (-1) the defect on nominal mass s.
    Extended Bound(long long s, int sign) const
    {
        Extended sum = sign > 0 ? zeroHi_ : zeroLo_;
        long long left = s;
        for (const auto& [slope, cap] : sign > 0 ? up_ : down_) {
            if (left <= 0)
                break;
            const long long take = std::min(left, cap);
            sum += static_cast<Extended>(take) * slope;
            left -= take;
        }
        return sum;
    }

    // Whether nominal mass s lies, by these bounds, further than the gap
    // that splits groups from its neighbours; none lies below the lightest
    // or above the heaviest.
    bool Isolated(long long s) const
    {
        const Extended gap = kTolerance + 1e-9L;
        return (s == 0 || (s + Bound(s, -1)) - (s - 1 + Bound(s - 1, 1)) > gap) &&
               (s >= last_ || (s + 1 + Bound(s + 1, -1)) - (s + Bound(s, 1)) > gap);
    }

private:
    std::vector<std::pair<Extended, long long>> up_, down_;
    Extended base_ = 0, zeroHi_ = 0, zeroLo_ = 0;
    long long last_ = 0;
    bool valid_ = false;
};

// Whether `mass`, the largest cluster of the entries' patterns, is that of
// the complete fine structure: its nominal mass a group of its own and every
// composition of it held by the patterns, so that nothing the patterns leave
// out can join it (that no other cluster can overtake it the patterns have
// shown). Cheap enough for every formula of a search.
bool PatternsHoldTheCluster(std::span<const TMostAbundantEntry* const> entries, int charge, Extended mass)
{
    if (entries.empty())
        return false;
    int complete = INT_MAX;
    for (const TMostAbundantEntry* e : entries)
        complete = std::min(complete, e->CompleteUnits);
    if (complete < 0)
        return false;
    thread_local TUnitDefects defects;
    defects.Reset(entries);
    if (!defects.Valid())
        return false;
    const Extended z = charge != 0 && std::abs(charge) > 1 ? std::fabs(static_cast<Extended>(charge)) : 1;
    const Extended above = mass * z - defects.Base();
    if (!(above > -0.5L && above < static_cast<Extended>(complete) + 0.5L))
        return false;
    const long long s = std::llround(above);
    return s <= complete && above >= s + defects.Bound(s, -1) - 1e-9L && above <= s + defects.Bound(s, 1) + 1e-9L &&
           defects.Isolated(s);
}

// Whether `mass`, the mean of the most probable whole nominal mass, is the
// mass of the largest cluster of the complete fine structure: every
// composition of that nominal mass lies within the summing window of any
// other and its neighbours lie further than the gap that splits groups, so
// that it is a cluster whole, and no other cluster is larger than its own
// nominal mass.
bool WholeNominalMassIsItsCluster(std::span<const TMostAbundantEntry* const> entries, int charge, Extended mass)
{
    thread_local TUnitDefects defects;
    defects.Reset(entries);
    if (!defects.Valid())
        return false;
    const Extended z = charge != 0 && std::abs(charge) > 1 ? std::fabs(static_cast<Extended>(charge)) : 1;
    const Extended above = mass * z - defects.Base();
    if (!(above > -0.5L && above < static_cast<Extended>(defects.Last()) + 0.5L))
        return false;
    const long long s = std::llround(above);
    const Extended lo = defects.Bound(s, -1), hi = defects.Bound(s, 1);
    const Extended width = ClusterWidth(defects.Base() / z, kResolvingPower) * z;
    return above >= s + lo - 1e-9L && above <= s + hi + 1e-9L && hi - lo < width - 1e-9L && defects.Isolated(s);
}

// The clusters of the complete fine structure: every composition of every
// entry, none left out, the summing window following from the lightest
// composition. Where neighbouring nominal masses lie further apart than the
// gap that splits groups, each group is one nominal mass and its cluster
// the compositions within the window of its most probable one. The nominal
// masses are summed exactly (probability, probability times mass defect,
// and the most probable composition of each, entry by entry); a cluster is
// then the whole nominal mass where every composition of it lies within
// the window, the whole less a tail that Chernoff's bound keeps small, or
// else its compositions are walked down to a probability where what is left
// out of the nominal mass, known exactly, can move the cluster's mass by
// less than the error allowed.
class TExactClusters {
    friend bool MS::SmoothedTailBounds(std::span<const std::pair<double, double>> compositions, int sign,
                                       double lambda, double& most, double& half, std::array<double, 2>& tilted);

public:
    // Widest array of nominal masses, and most compositions walked.
    static constexpr size_t MaxUnits = 2048;
    static constexpr size_t MaxWalked = 400'000, MaxTilted = 300'000;
    // Most compositions summed in bins under the tilt, which costs far less
    // than listing them.
    static constexpr size_t MaxBinned = 4'000'000;
    // Up to this many the second group under the tilt is listed; the bins
    // of a larger one are at most the second many.
    static constexpr double kListedB = 20'000;
    static constexpr size_t kMostBins = 1 << 20;

    TExactClusters(std::span<const TMostAbundantEntry* const> entries, int charge)
        : entries_(entries), defects_(entries)
    {
        if (entries.empty())
            return;
        zdiv_ = charge != 0 && std::abs(charge) > 1 ? std::fabs(static_cast<Extended>(charge)) : 1;
        for (const TMostAbundantEntry* e : entries) {
            TEntry en;
            en.Count = e->Count;
            Extended total = 0, lightest = 0;
            if (e->Count <= 0 || !LightestAndTotal(*e, lightest, total) || !(total > 0) || !std::isfinite(total))
                return;
            long long widest = 0;
            for (size_t i = 0; i < e->Masses.size(); ++i)
                if (e->Abundances[i] > 0 && std::isfinite(e->Masses[i])) {
                    const Extended above = e->Masses[i] - lightest;
                    if (!(above < 1000))
                        return;
                    TIso iso;
                    iso.Shift = std::llround(above);
                    iso.X = above - static_cast<Extended>(iso.Shift);
                    iso.P = e->Abundances[i] / total;
                    iso.LnP = static_cast<double>(std::log(iso.P));
                    iso.DX = static_cast<double>(iso.X);
                    widest = std::max(widest, iso.Shift);
                    en.Iso.push_back(iso);
                }
            std::sort(en.Iso.begin(), en.Iso.end(), [](const TIso& a, const TIso& b) { return a.P > b.P; });
            en.Cap = static_cast<long long>(e->Count) * widest;
            TUnits atom;
            atom.P.assign(static_cast<size_t>(widest) + 1, 0);
            atom.W = atom.P;
            for (const TIso& iso : en.Iso) {
                const size_t u = static_cast<size_t>(iso.Shift);
                atom.P[u] += iso.P;
                atom.W[u] += iso.P * iso.X;
            }
            // The spread of the entry's nominal masses: arrays wider than the
            // limit are not made at all.
            Extended mu = 0, var = 0;
            for (const TIso& iso : en.Iso)
                mu += iso.P * static_cast<Extended>(iso.Shift);
            for (const TIso& iso : en.Iso)
                var += iso.P * (static_cast<Extended>(iso.Shift) - mu) * (static_cast<Extended>(iso.Shift) - mu);
            const Extended spread = 40 * std::sqrt(static_cast<Extended>(e->Count) * var) + 10 * widest;
            if (std::min(static_cast<Extended>(en.Cap) + 1, spread) > static_cast<Extended>(MaxUnits))
                return;
            if (!(en.Iso.size() == 2 ? Binomial(en, en.Units) : Power(atom, e->Count, en.Units)))
                return;
            en.Mode = ModeOf(en);
            base_ += static_cast<Extended>(e->Count) * lightest;
            all_.push_back(std::move(en));
        }
        product_ = Unit();
        for (const TEntry& en : all_)
            if (!Convolve(product_, en.Units, product_, true))
                return;
        product_.Top.assign(product_.P.size(), 0);
        product_.TopX.assign(product_.P.size(), 0);
        width_ = ClusterWidth(base_ / zdiv_, kResolvingPower) * zdiv_;
        valid_ = !product_.P.empty();
    }

    bool Valid() const { return valid_; }
    // The larger group of a walk under the tilt is summed in bins however
    // few its compositions (for the tests of those bins' bounds).
    void BinAlways() { binnedAlways_ = true; }
    // Whether the last TailSums was held back by the bin that the edge cuts
    // with its bins as fine as they grow: walking deeper cannot bring it
    // closer.
    bool CutLimited() const { return cutLimited_; }

    // The mass (an m/z value where |z| > 1) of the largest cluster and a
    // bound on its distance from the exact value, which the clusters are
    // found to within `tolerance` (m/z); false where that takes more than
    // the limits allow or the groups are not single nominal masses.
    bool Top(Extended tolerance, Extended& mass, Extended& error)
    {
        if (!valid_)
            return false;
        tolerance_ = tolerance * zdiv_;
        std::vector<size_t> order(product_.P.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return product_.P[a] > product_.P[b]; });
        std::vector<TCluster> found;
        size_t best = SIZE_MAX;
        // First only their probabilities, as closely as is cheap: the mean
        // defect is wanted of the largest alone.
        for (size_t i : order) {
            if (!(product_.P[i] > 0))
                break;
            if (best != SIZE_MAX && product_.P[i] < found[best].Lo)
                break;
            TCluster c;
            c.Index = i;
            c.Hi = product_.P[i];
            if (!Evaluate(c, TNeed()))
                return false;
            found.push_back(c);
            if (best == SIZE_MAX || c.Lo > found[best].Lo)
                best = found.size() - 1;
        }
        if (best == SIZE_MAX)
            return false;
        // A cluster that might be as large as the largest found is bounded
        // more closely until the two are ordered; two within a part in 1e10
        // are a tie, which goes to the lighter one. Then the mean of the
        // largest. Locating a cluster costs far more than bounding it: only
        // the one that stays the largest is located.
        for (int round = 0;; ++round) {
            bool open = false;
            for (size_t k = 0; k < found.size(); ++k) {
                if (k == best || found[k].Hi < found[best].Lo)
                    continue;
                const Extended gap = std::fabs((found[k].Lo + found[k].Hi) - (found[best].Lo + found[best].Hi)) / 2;
                const Extended tie = 1e-10L * found[best].Hi;
                if (gap <= tie && found[k].Hi - found[k].Lo <= tie && found[best].Hi - found[best].Lo <= tie) {
                    if (found[k].Index < found[best].Index)
                        best = k;
                    continue;
                }
                if (round >= 12)
                    return false;
                // The wider of the two first, to a quarter of the gap or of
                // its width, or until it lies wholly above or below the
                // other; the other only where they still overlap.
                TCluster* pair[2] = {&found[k], &found[best]};
                if (found[best].Hi - found[best].Lo > found[k].Hi - found[k].Lo)
                    std::swap(pair[0], pair[1]);
                for (size_t j = 0; j < 2; ++j) {
                    TCluster &one = *pair[j], &other = *pair[1 - j];
                    if (one.Hi < other.Lo || other.Hi < one.Lo)
                        break;
                    TNeed need;
                    need.Spread = std::max(std::min(gap, one.Hi - one.Lo) / 4, tie / 2);
                    need.Above = other.Hi;
                    need.Below = other.Lo;
                    if (!Evaluate(one, need))
                        return false;
                }
                open = true;
            }
            if (!open && !found[best].Located) {
                TNeed need;
                need.Locate = true;
                if (!Evaluate(found[best], need))
                    return false;
                open = true;
            }
            if (!open)
                break;
            for (size_t k = 0; k < found.size(); ++k)
                if (found[k].Lo > found[best].Lo)
                    best = k;
        }
        const TCluster& c = found[best];
        mass = (base_ + static_cast<Extended>(product_.First + static_cast<long long>(c.Index)) + c.Defect) / zdiv_;
        error = c.Error / zdiv_;
        return true;
    }

private:
    // Per nominal mass from First on: probability, probability times defect,
    // the most probable composition and its defect.
    struct TUnits {
        long long First = 0;
        std::vector<Extended> P, W, Top, TopX;
    };
    struct TIso {
        long long Shift = 0;
        Extended X = 0, P = 0;
        double LnP = 0, DX = 0;
    };
    struct TEntry {
        int Count = 0;
        std::vector<TIso> Iso;
        TUnits Units;
        Extended Mode = 0;
        long long Cap = 0;
        // Whether Units.Top is each nominal mass's most probable composition
        // (else its probability, a bound above it, and TopX unknown).
        bool TopExact = false;
    };
    // How closely a cluster is wanted: its probability to within Spread,
    // or closely enough to show it above Above or below Below (where it is
    // only ordered against another), and with Locate its mean defect to
    // within the tolerance.
    struct TNeed {
        Extended Spread = std::numeric_limits<Extended>::infinity();
        Extended Above = std::numeric_limits<Extended>::infinity();
        Extended Below = -std::numeric_limits<Extended>::infinity();
        bool Locate = false;
        bool Met(Extended lo, Extended hi) const { return hi - lo <= Spread || lo > Above || hi < Below; }
    };
    // One nominal mass's cluster: its probability lies within [Lo, Hi], its
    // mean defect within Error of Defect.
    struct TCluster {
        size_t Index = 0;
        Extended Lo = 0, Hi = 0, Defect = 0, Error = 0;
        bool Exact = false;
        // Whether Defect is known to within the tolerance (else only the
        // probability is bounded); the last depth the walk reached, and
        // whether walking under the tilt was found to cost too much.
        bool Located = false;
        Extended WalkDepth = 0;
        bool NoTilt = false;
        // The tilts of the bounds on the two tails, made once.
        struct TEdges {
            bool Made = false;
            Extended PeakLo = 0, PeakHi = 0;
            TDefectTails::TTail T[2];
            Extended Share[2] = {0, 0};
            // How far each side has been walked under its tilt, to go on
            // from there.
            struct TWalked {
                std::shared_ptr<TExactClusters> Under;
                Extended Depth = 0, Tail = 0, Moment = 0, Left = 0, LeftMoment = 0;
            } Walked[2];
        } Edges;
    };
    // A composition's probability and defect.
    struct TComposition {
        double P, X;
    };
    // The least and largest y = sign x of `list`; lo > hi where it is empty.
    static void RangeOfY(std::span<const TComposition> list, int sign, double& lo, double& hi)
    {
        lo = std::numeric_limits<double>::infinity();
        hi = -lo;
        for (const TComposition& c : list) {
            lo = std::min(lo, sign * c.X);
            hi = std::max(hi, sign * c.X);
        }
    }
    struct TFound {
        std::uint32_t Unit;
        TComposition C;
    };
    // Compositions of a group that a list of its last member gives: Count
    // of them from From, each with p and x of the other members added.
    struct TRun {
        std::uint32_t Unit, Count;
        const TComposition* From;
        double P, X;
    };
    // Compositions by nominal mass: those of unit u from Items[Start[u]]
    // to Items[Start[u + 1]].
    struct TByUnit {
        std::vector<TComposition> Items;
        std::vector<std::uint32_t> Start, Next;
        size_t Units() const { return Start.empty() ? 0 : Start.size() - 1; }
        std::span<TComposition> At(size_t u) { return {Items.data() + Start[u], Items.data() + Start[u + 1]}; }
        std::span<const TComposition> At(size_t u) const
        {
            return {Items.data() + Start[u], Items.data() + Start[u + 1]};
        }
        // From compositions of units below `units`, in their order.
        void Fill(const std::vector<TFound>& found, size_t units)
        {
            Start.assign(units + 1, 0);
            for (const TFound& f : found)
                ++Start[f.Unit + 1];
            for (size_t u = 0; u < units; ++u)
                Start[u + 1] += Start[u];
            Items.resize(found.size());
            Next.assign(Start.begin(), Start.end() - 1);
            for (const TFound& f : found)
                Items[Next[f.Unit]++] = f.C;
        }
    };

    // e^(-t): below 0.1 by its series to the eighth power, whose rest lies
    // below 3e-15 of it, far below what the sums it weights lose to their
    // own rounding; the coefficients multiply, where dividing by each term's
    // number cost most of the walks' time.
    static double Decay(double t)
    {
        if (!(t >= 0 && t < 0.1))
            return std::exp(-t);
        constexpr double c2 = 1.0 / 2, c3 = 1.0 / 6, c4 = 1.0 / 24, c5 = 1.0 / 120, c6 = 1.0 / 720, c7 = 1.0 / 5040,
                         c8 = 1.0 / 40320;
        // In pairs of terms, which the processor takes side by side, in
        // place of one chain of sixteen steps.
        const double t2 = t * t, t4 = t2 * t2;
        return ((1 - t) + t2 * (c2 - c3 * t)) + t4 * ((c4 - c5 * t) + t2 * (c6 - c7 * t) + t4 * c8);
    }

    static TUnits Unit()
    {
        TUnits u;
        u.P = {1};
        u.W = {0};
        u.Top = {1};
        u.TopX = {0};
        return u;
    }

    // ln n!, from a table for the counts of real formulas.
    static double LnFactorial(long long n)
    {
        thread_local std::vector<double> table{0};
        if (n >= 65536)
            return std::lgamma(static_cast<double>(n) + 1);
        while (static_cast<long long>(table.size()) <= n)
            table.push_back(table.back() + std::log(static_cast<double>(table.size())));
        return table[static_cast<size_t>(n)];
    }

    // Nominal masses below this share of the largest are dropped from the
    // ends of the arrays: they cannot move a cluster's mass.
    static constexpr Extended kNegligible = 1e-32L;

    // c = a * b, the negligible ends dropped; false where it grows too wide.
    static bool Convolve(const TUnits& a, const TUnits& b, TUnits& c, bool keepWeights)
    {
        const size_t n = a.P.size() + b.P.size() - 1;
        if (n > 2 * MaxUnits)
            return false;
        TUnits r;
        r.First = a.First + b.First;
        r.P.assign(n, 0);
        const bool weights = keepWeights && !a.W.empty() && !b.W.empty();
        r.W.assign(weights ? n : 0, 0);
        if (a.P.size() * b.P.size() > 4096) {
            // Wide arrays in doubles, whose products the processor takes
            // several at a time: their rounding stays far below what the
            // clusters need.
            thread_local std::vector<double> ap, aw, bp, bw, rp, rw;
            auto narrow = [](const std::vector<Extended>& from, std::vector<double>& to) {
                to.assign(from.begin(), from.end());
            };
            narrow(a.P, ap);
            narrow(b.P, bp);
            rp.assign(n, 0);
            if (weights) {
                narrow(a.W, aw);
                narrow(b.W, bw);
                rw.assign(n, 0);
            }
            for (size_t i = 0; i < ap.size(); ++i) {
                if (ap[i] == 0)
                    continue;
                const double pi = ap[i];
                double* out = rp.data() + i;
                for (size_t j = 0; j < bp.size(); ++j)
                    out[j] += pi * bp[j];
                if (weights) {
                    const double wi = aw[i];
                    double* outW = rw.data() + i;
                    for (size_t j = 0; j < bp.size(); ++j)
                        outW[j] += wi * bp[j] + pi * bw[j];
                }
            }
            std::copy(rp.begin(), rp.end(), r.P.begin());
            if (weights)
                std::copy(rw.begin(), rw.end(), r.W.begin());
        } else {
            for (size_t i = 0; i < a.P.size(); ++i) {
                if (a.P[i] == 0)
                    continue;
                for (size_t j = 0; j < b.P.size(); ++j) {
                    r.P[i + j] += a.P[i] * b.P[j];
                    if (weights)
                        r.W[i + j] += a.W[i] * b.P[j] + a.P[i] * b.W[j];
                }
            }
        }
        Extended top = 0;
        for (Extended p : r.P)
            top = std::max(top, p);
        if (!(top > 0))
            return false;
        size_t lo = 0, hi = n;
        while (lo + 1 < hi && r.P[lo] < top * kNegligible)
            ++lo;
        while (hi > lo + 1 && r.P[hi - 1] < top * kNegligible)
            --hi;
        if (hi - lo > MaxUnits)
            return false;
        auto cut = [&](std::vector<Extended>& v) {
            if (!v.empty())
                v = std::vector<Extended>(v.begin() + static_cast<long>(lo), v.begin() + static_cast<long>(hi));
        };
        cut(r.P);
        cut(r.W);
        r.First += static_cast<long long>(lo);
        c = std::move(r);
        return true;
    }

    // Each nominal mass's most probable composition of entry `en` and its
    // defect: with two isotopes each nominal mass is one composition; with
    // more, the largest of n! prod p_i^c_i / c_i! over the counts c_i of the
    // heavier isotopes, isotope by isotope, the lightest taking the atoms
    // left. False (Top left as the nominal mass's probability) where that
    // would cost too much.
    static bool MostProbable(TEntry& en)
    {
        TUnits& u = en.Units;
        u.Top = u.P;
        u.TopX.assign(u.P.size(), 0);
        const size_t k = en.Iso.size();
        if (k <= 2) {
            for (size_t i = 0; i < u.P.size(); ++i)
                u.TopX[i] = u.P[i] > 0 ? u.W[i] / u.P[i] : 0;
            return true;
        }
        size_t lightest = SIZE_MAX;
        long long minShift = LLONG_MAX;
        for (size_t j = 0; j < k; ++j) {
            if (en.Iso[j].Shift == 0) {
                if (lightest != SIZE_MAX)
                    return false;
                lightest = j;
            } else {
                minShift = std::min(minShift, en.Iso[j].Shift);
            }
        }
        if (lightest == SIZE_MAX)
            return false;
        const long long maxU = u.First + static_cast<long long>(u.P.size()) - 1;
        const long long rMax = std::min<long long>(en.Count, maxU / minShift);
        double cost = 0;
        for (const TIso& iso : en.Iso)
            if (iso.Shift > 0)
                cost += static_cast<double>(rMax + 1) * static_cast<double>(maxU + 1) *
                        static_cast<double>(maxU / iso.Shift + 1);
        if (cost > 4e6)
            return false;
        const size_t rows = static_cast<size_t>(rMax) + 1, cols = static_cast<size_t>(maxU) + 1;
        const double none = -std::numeric_limits<double>::infinity();
        std::vector<double> best(rows * cols, none), next;
        std::vector<Extended> x(rows * cols, 0), nextX;
        best[0] = 0;
        for (const TIso& iso : en.Iso) {
            if (iso.Shift == 0)
                continue;
            next = best;
            nextX = x;
            for (size_t r = 0; r < rows; ++r)
                for (size_t v = 0; v < cols; ++v) {
                    const double here = best[r * cols + v];
                    if (here == none)
                        continue;
                    for (size_t c = 1; r + c < rows && v + c * static_cast<size_t>(iso.Shift) < cols; ++c) {
                        const size_t to = (r + c) * cols + v + c * static_cast<size_t>(iso.Shift);
                        const double l = here + static_cast<double>(c) * iso.LnP - LnFactorial(static_cast<long long>(c));
                        const Extended lx = x[r * cols + v] + static_cast<Extended>(c) * iso.X;
                        if (l > next[to] || (l == next[to] && lx < nextX[to])) {
                            next[to] = l;
                            nextX[to] = lx;
                        }
                    }
                }
            best.swap(next);
            x.swap(nextX);
        }
        const double lnN = LnFactorial(en.Count);
        const double lnLight = en.Iso[lightest].LnP;
        for (size_t i = 0; i < u.P.size(); ++i) {
            const size_t v = static_cast<size_t>(u.First) + i;
            double top = none;
            Extended topX = 0;
            for (size_t r = 0; r < rows; ++r) {
                const double here = best[r * cols + v];
                if (here == none)
                    continue;
                const double rest = static_cast<double>(en.Count - static_cast<long long>(r));
                const double l = here + rest * lnLight - LnFactorial(static_cast<long long>(rest)) + lnN;
                if (l > top || (l == top && x[r * cols + v] < topX)) {
                    top = l;
                    topX = x[r * cols + v];
                }
            }
            u.Top[i] = top == none ? 0 : std::exp(static_cast<Extended>(top));
            u.TopX[i] = topX;
        }
        return true;
    }

    // Each nominal mass's most probable composition of the whole, and each
    // entry's most probable one, where first needed.
    void MakePeaks()
    {
        if (peaksMade_)
            return;
        peaksMade_ = true;
        peakKnown_ = true;
        TUnits top = Unit();
        for (TEntry& en : all_) {
            // The powers multiply orderings of the atoms, not compositions:
            // each nominal mass's most probable composition is found apart.
            en.TopExact = MostProbable(en);
            peakKnown_ = peakKnown_ && en.TopExact;
            TUnits next;
            next.First = top.First + en.Units.First;
            next.Top.assign(top.Top.size() + en.Units.Top.size() - 1, 0);
            next.TopX.assign(next.Top.size(), 0);
            for (size_t a = 0; a < top.Top.size(); ++a)
                for (size_t b = 0; b < en.Units.Top.size(); ++b) {
                    const Extended t = top.Top[a] * en.Units.Top[b], x = top.TopX[a] + en.Units.TopX[b];
                    Extended& best = next.Top[a + b];
                    // Equal ones: the lighter, as the first of equal maxima
                    // in mass order.
                    if (t > best * (1 + 1e-15L) || (t >= best * (1 - 1e-15L) && t > 0 && x < next.TopX[a + b]))
                        next.TopX[a + b] = x;
                    best = std::max(best, t);
                }
            top = std::move(next);
        }
        for (size_t i = 0; i < product_.P.size(); ++i) {
            const long long at = product_.First + static_cast<long long>(i) - top.First;
            const bool in = at >= 0 && at < static_cast<long long>(top.Top.size());
            product_.Top[i] = in ? top.Top[static_cast<size_t>(at)] : 0;
            product_.TopX[i] = in ? top.TopX[static_cast<size_t>(at)] : 0;
        }
    }

    // The probability of an entry's most probable composition: ln p_i^c /
    // c! is concave in each count, so the atoms go one by one where they
    // add most, from the counts below n p_i that the mode never falls short
    // of.
    static Extended ModeOf(const TEntry& en)
    {
        const size_t k = en.Iso.size();
        std::vector<long long> c(k, 0);
        long long used = 0;
        for (size_t i = 0; i < k; ++i) {
            c[i] = static_cast<long long>(std::floor(static_cast<Extended>(en.Count) * en.Iso[i].P * (1 - 1e-12L)));
            used += c[i];
        }
        for (; used < en.Count; ++used) {
            size_t best = 0;
            double gain = -std::numeric_limits<double>::infinity();
            for (size_t i = 0; i < k; ++i)
                if (const double g = en.Iso[i].LnP - std::log(static_cast<double>(c[i] + 1)); g > gain) {
                    gain = g;
                    best = i;
                }
            ++c[best];
        }
        double ln = LnFactorial(en.Count);
        for (size_t i = 0; i < k; ++i)
            ln += static_cast<double>(c[i]) * en.Iso[i].LnP - LnFactorial(c[i]);
        return std::exp(static_cast<Extended>(ln));
    }

    // An entry of two isotopes by the binomial distribution of its heavier
    // atoms, from the mode outwards, to where it becomes negligible.
    static bool Binomial(const TEntry& en, TUnits& out)
    {
        const TIso& a = en.Iso[0].Shift == 0 ? en.Iso[0] : en.Iso[1];
        const TIso& b = en.Iso[0].Shift == 0 ? en.Iso[1] : en.Iso[0];
        if (a.Shift != 0 || b.Shift <= 0)
            return false;
        const long long n = en.Count;
        const Extended sigma = std::sqrt(static_cast<Extended>(n) * a.P * b.P);
        if ((24 * sigma + 64) * static_cast<Extended>(b.Shift) > MaxUnits && static_cast<Extended>(n * b.Shift) > MaxUnits)
            return false;
        const long long mode = std::min<long long>(n, static_cast<long long>(std::floor((n + 1) * b.P)));
        const Extended ratio = b.P / a.P;
        std::vector<Extended> up, down;
        // P(k + 1) / P(k) = (n - k) / (k + 1) * p / q.
        for (Extended p = 1, k = static_cast<Extended>(mode); p >= kNegligible && k <= n; ++k) {
            up.push_back(p);
            p *= (n - k) / (k + 1) * ratio;
        }
        for (Extended p = 1, k = static_cast<Extended>(mode); k > 0;) {
            p *= k / (n - k + 1) / ratio;
            --k;
            if (p < kNegligible)
                break;
            down.push_back(p);
        }
        const long long first = mode - static_cast<long long>(down.size());
        const size_t count = down.size() + up.size();
        if (static_cast<Extended>(count - 1) * static_cast<Extended>(b.Shift) + 1 > MaxUnits)
            return false;
        const Extended lnMode = LnFactorial(n) - LnFactorial(mode) - LnFactorial(n - mode) +
                                static_cast<Extended>(mode) * std::log(b.P) +
                                static_cast<Extended>(n - mode) * std::log(a.P);
        const Extended scale = std::exp(lnMode);
        out = TUnits();
        out.First = first * b.Shift;
        out.P.assign((count - 1) * static_cast<size_t>(b.Shift) + 1, 0);
        out.W.assign(out.P.size(), 0);
        for (size_t j = 0; j < count; ++j) {
            const Extended p = scale * (j < down.size() ? down[down.size() - 1 - j] : up[j - down.size()]);
            const long long k = first + static_cast<long long>(j);
            const size_t at = j * static_cast<size_t>(b.Shift);
            out.P[at] = p;
            out.W[at] = p * static_cast<Extended>(k) * b.X;
        }
        return true;
    }

    static bool Power(const TUnits& atom, long long n, TUnits& out)
    {
        TUnits result = Unit(), square = atom;
        while (n > 0) {
            if (n & 1)
                if (!Convolve(result, square, result, true))
                    return false;
            n >>= 1;
            if (n > 0 && !Convolve(square, square, square, true))
                return false;
        }
        out = std::move(result);
        return true;
    }

    Extended DefectBound(long long s, int sign) const { return defects_.Bound(s, sign); }

    // What of nominal mass s lies beyond the window around the defect
    // `peak`. Bounds: its probability (`outside`) and its probability times
    // its distance from the defect `mean` (`moment`), by Chernoff's bound
    // sharpened by the tilted probability of s; (x - t) e^(-lambda (x - t))
    // is at most 1 / (e lambda). With `walk`, that part itself: under the
    // tilt the compositions beyond the edges are the common ones, and walking
    // them gives their probability and mass (`found`, `foundWeighted`) and
    // bounds what the walk left out (`left`), and so the cluster's mean
    // defect (`mean`) to within `error`.
    struct TOutside {
        Extended Bound = 0, Moment = 0;
        bool Walked = false;
        Extended Found = 0, FoundWeighted = 0, Left = 0, Mean = 0, Error = 0;
    };
    // The most probable composition lies between peakLo and peakHi (the
    // same where it is known); what lies beyond peakLo + width or below
    // peakHi - width lies outside the window wherever it is. With `walk`,
    // each side is walked until the probability and the mean are known as
    // `need` asks; false where that costs more than the limits allow.
    bool Tails(long long s, Extended peakLo, Extended peakHi, Extended mean, Extended total, Extended weighted, bool walk,
               const TNeed& need, TCluster::TEdges& edges, TOutside& r)
    {
        const TDefectTails& tails = Tails();
        if (!tails.Valid())
            return false;
        if (!edges.Made || edges.PeakLo != peakLo || edges.PeakHi != peakHi) {
            edges = TCluster::TEdges();
            for (int sign : {1, -1}) {
                const Extended edge = sign > 0 ? peakLo + width_ : peakHi - width_;
                TDefectTails::TTail& t = edges.T[sign > 0];
                t = tails.Tail(sign, static_cast<double>(s), static_cast<double>(edge));
                if (!t.Valid || !(t.Lambda > 0))
                    return false;
                edges.Share[sign > 0] = std::min<Extended>(1, TiltedNominalShare(entries_, sign, t.Lambda, t.Mu, s));
            }
            edges.Made = true;
            edges.PeakLo = peakLo;
            edges.PeakHi = peakHi;
        }
        r = TOutside();
        r.Walked = walk;
        Extended mom[2] = {0, 0};
        struct TSide {
            int Sign = 0;
            TDefectTails::TTail T;
            Extended Edge = 0, Scale = 0, Lambda = 0, Share = 0, Inner = 0, Reach = 0;
            // What the walk found beyond the edge (tilted), and bounds on
            // what it left out there and on that times its distance beyond.
            Extended Tail = 0, Moment = 0, Left = 0, LeftMoment = 0, Depth = 0;
            std::shared_ptr<TExactClusters> Under;
        } sides[2];
        for (int sign : {1, -1}) {
            TSide& side = sides[sign > 0];
            side.Sign = sign;
            side.Edge = sign > 0 ? peakLo + width_ : peakHi - width_;
            side.T = edges.T[sign > 0];
            side.Scale = std::exp(static_cast<Extended>(side.T.Ln));
            side.Lambda = side.T.Lambda;
            side.Inner = std::fabs(side.Edge - mean);
            side.Reach = 1 / (std::numbers::e_v<Extended> * side.Lambda);
            side.Share = edges.Share[sign > 0];
            const Extended bound = std::min(total, side.Scale * side.Share);
            r.Bound += bound;
            mom[sign > 0] = bound * (side.Inner + side.Reach);
            // Not walked: all of the tilted nominal mass is left out.
            side.Left = side.Share;
            side.LeftMoment = side.Share * side.Reach;
            if (const TCluster::TEdges::TWalked& w = edges.Walked[sign > 0]; w.Under) {
                side.Under = w.Under;
                side.Depth = w.Depth;
                side.Tail = w.Tail;
                side.Moment = w.Moment;
                side.Left = w.Left;
                side.LeftMoment = w.LeftMoment;
            }
        }
        // With the mean within the window, what lies above it pulls the mean
        // up and what lies below pulls it down: the two offset.
        const bool within = mean > peakHi - width_ && mean < peakLo + width_;
        r.Moment = within ? std::max(mom[0], mom[1]) : mom[0] + mom[1];
        if (!walk)
            return true;
        for (int step = 0;; ++step) {
            r.Found = r.FoundWeighted = r.Left = 0;
            for (const TSide& side : sides) {
                r.Found += side.Scale * side.Tail;
                r.FoundWeighted += side.Scale * (side.Edge * side.Tail + side.Sign * side.Moment);
                r.Left += side.Scale * side.Left;
            }
            const Extended kept = total - r.Found;
            const bool half = r.Found + r.Left < total / 2;
            // The cluster is what was kept less the part U of what was left
            // out that lies beyond the edges, so its mean is rest - D / (kept
            // - |U|), D the sum of p (x - rest) over U. Beyond an edge p |x -
            // edge| sums to at most the side's moment left out, away from
            // the window, and (edge - rest) |U| lies between 0 and that
            // times what the side left out: D lies within [dLo, dHi], and
            // the mean is taken at the middle of what that allows.
            const Extended rest = (weighted - r.FoundWeighted) / kept;
            Extended own[2], dLo = 0, dHi = 0;
            for (const TSide& side : sides) {
                const Extended left = side.Scale * side.Left, moment = side.Scale * side.LeftMoment;
                const Extended off = left * (side.Edge - rest);
                const Extended lo = std::min<Extended>(0, off) - (side.Sign < 0 ? moment : 0);
                const Extended hi = std::max<Extended>(0, off) + (side.Sign > 0 ? moment : 0);
                own[side.Sign > 0] = hi - lo;
                dLo += lo;
                dHi += hi;
            }
            const Extended under = kept - r.Left;
            const Extended shiftLo = std::min(dLo / kept, dLo / under), shiftHi = std::max(dHi / kept, dHi / under);
            r.Mean = rest - (shiftLo + shiftHi) / 2;
            r.Error = (shiftHi - shiftLo) / 2;
            const bool placed = !need.Locate || r.Error <= tolerance_;
            if (half && placed && need.Met(kept - r.Left, kept))
                return true;
            // Left out down to where the cluster lies above the other: a
            // shallower walk than the spread asks.
            Extended spread = need.Spread;
            if (kept > need.Above)
                spread = std::max(spread, kept - need.Above);
            if (step >= 12)
                return false;
            // The side that leaves out most is walked deeper, to where it
            // would leave out a little less than its part of what is allowed
            // (the error is at most half the two sides' widths over `under`).
            const Extended allowed = 2 * tolerance_ * under;
            size_t k = 0;
            if (!placed)
                k = own[1] >= own[0] ? 1 : 0;
            else
                k = sides[1].Scale * sides[1].Left >= sides[0].Scale * sides[0].Left ? 1 : 0;
            TSide& side = sides[k];
            const TSide& other = sides[1 - k];
            Extended target = std::numeric_limits<Extended>::infinity();
            // A cluster only being ordered whose walks have placed it within
            // twice the tolerance is walked deep enough to place it too: if
            // it stays the largest, locating it would walk the same side
            // again, deeper and from the start.
            const bool ahead = !need.Locate && side.Depth > 0 && r.Error <= 2 * tolerance_;
            if (!placed || ahead) {
                const Extended room = std::max(allowed * 0.8L - own[1 - k], allowed * 0.4L);
                const Extended reach = side.Left > 0 ? side.LeftMoment / side.Left : side.Reach;
                target = room / (side.Scale * (std::fabs(side.Edge - rest) + reach));
            }
            if (!need.Met(kept - r.Left, kept)) {
                // Where the cluster is only ordered against another, what the
                // first walk finds beyond the edge comes off what was kept and
                // so off the room left: taken ahead at a twentieth of the
                // tilted nominal mass (about half of what it finds), the
                // first walk seldom falls short and a second is spared.
                Extended room = spread;
                if (side.Depth == 0 && kept > need.Above)
                    room = std::max(need.Spread, std::max(kept - need.Above - side.Scale * side.Share / 20,
                                                          (kept - need.Above) / 4));
                target =
                    std::min(target, std::max(room * 0.8L - other.Scale * other.Left, room * 0.4L) / side.Scale);
            }
            if (!half)
                target = std::min(target, std::max(total / 4 - other.Scale * other.Left, total / 8) / side.Scale);
            // Nearly all of the tilted nominal mass would have to be walked:
            // the walk without the tilt costs less.
            if (side.Depth == 0 && target < side.Share * 1e-4L)
                return false;
            // Deeper would only add to the bin that the edge cuts.
            if (side.Under && side.Under->CutLimited())
                return false;
            if (!side.Under) {
                side.Under = MakeTilted(side.Sign, side.T);
                if (!side.Under)
                    return false;
                // Walked to 1e-3 of the most probable composition, a tilted
                // nominal mass leaves out about 1 % of itself beyond the
                // edge, and ten times deeper about six times less.
                const Extended share = target / side.Share;
                side.Depth = std::clamp<Extended>(1e-3L * std::pow(0.7L * share / 0.011L, 1 / 0.8L), 1e-5L, 0.1L);
            } else {
                const Extended factor = std::pow(std::max<Extended>(target / side.Left, 1e-30L), 1 / 0.75L) * 0.7L;
                side.Depth *= std::clamp<Extended>(factor, 1e-3L, 0.7L);
            }
            if (side.Depth < 1e-12L)
                return false;
            if (!side.Under->TailSums(s, side.Sign, side.Edge, side.Lambda, side.Depth, target, side.Tail, side.Moment,
                                      side.Left, side.LeftMoment))
                return false;
            edges.Walked[k] = {side.Under, side.Depth, side.Tail, side.Moment, side.Left, side.LeftMoment};
        }
    }

    // The entries tilted to q = p e^(lambda sign X + mu units), as clusters
    // of the complete fine structure whose tail sums can be walked.
    std::unique_ptr<TExactClusters> MakeTilted(int sign, const TDefectTails::TTail& t) const
    {
        auto tilted = std::make_unique<std::vector<TMostAbundantEntry>>(entries_.size());
        std::vector<const TMostAbundantEntry*> parts;
        for (size_t k = 0; k < entries_.size(); ++k) {
            const TMostAbundantEntry& e = *entries_[k];
            Extended lightest = 0, total = 0;
            if (!LightestAndTotal(e, lightest, total))
                return nullptr;
            TMostAbundantEntry& q = (*tilted)[k];
            q.Count = e.Count;
            Extended most = -std::numeric_limits<Extended>::infinity();
            for (size_t i = 0; i < e.Masses.size(); ++i)
                if (e.Abundances[i] > 0 && std::isfinite(e.Masses[i])) {
                    const Extended above = e.Masses[i] - lightest, units = std::round(above);
                    q.Masses.push_back(e.Masses[i]);
                    q.Abundances.push_back(std::log(e.Abundances[i]) + t.Lambda * sign * (above - units) + t.Mu * units);
                    most = std::max(most, q.Abundances.back());
                }
            // An isotope the tilt takes out of sight stays, just above 0, so
            // that the units keep counting from the same lightest one.
            for (Extended& a : q.Abundances)
                a = std::max(std::exp(a - most), std::numeric_limits<Extended>::min());
            parts.push_back(&q);
        }
        auto under = std::make_unique<TExactClusters>(parts, 0);
        if (!under->Valid())
            return nullptr;
        under->ownedEntries_ = std::move(tilted);
        under->ownedParts_ = std::move(parts);
        under->entries_ = under->ownedParts_;
        return under;
    }

    const TDefectTails& Tails()
    {
        if (!tails_)
            tails_ = std::make_unique<TDefectTails>(entries_);
        return *tails_;
    }

    // Whether nominal mass s lies further than the gap that splits groups
    // from its neighbours: by the bounds on the defects, or else by
    // Chernoff's bound but for a share of 1e-20 of it.
    bool Isolated(long long s)
    {
        if (defects_.Isolated(s))
            return true;
        const Extended gap = kTolerance + 1e-9L;
        const TDefectTails& tails = Tails();
        if (!tails.Valid())
            return false;
        const double lnShare = std::log(1e-20);
        double up = 0, down = 0, belowUp = -std::numeric_limits<double>::infinity(),
               aboveDown = std::numeric_limits<double>::infinity();
        const double ds = static_cast<double>(s);
        if (!tails.Reach(1, ds, lnShare, up) || !tails.Reach(-1, ds, lnShare, down) ||
            (s > 0 && !tails.Reach(1, ds - 1, lnShare, belowUp)) || !tails.Reach(-1, ds + 1, lnShare, aboveDown))
            return false;
        return (ds + down) - (ds - 1 + belowUp) > static_cast<double>(gap) &&
               (ds + 1 + aboveDown) - (ds + up) > static_cast<double>(gap);
    }

    // Narrows c to bounds its probability and mean may be taken from: the
    // new ones where they are closer.
    static void Narrow(TCluster& c, Extended lo, Extended hi, Extended defect, Extended error, bool located)
    {
        c.Lo = std::max(c.Lo, lo);
        c.Hi = std::min(c.Hi, hi);
        if (located && (!c.Located || error < c.Error)) {
            c.Defect = defect;
            c.Error = error;
            c.Located = true;
        }
    }

    // The cluster of nominal mass c.Index, known as `need` asks.
    bool Evaluate(TCluster& c, const TNeed& need)
    {
        const bool locate = need.Locate;
        if (c.Exact || (c.Lo > 0 && need.Met(c.Lo, c.Hi) && (c.Located || !locate)))
            return true;
        const size_t i = c.Index;
        const long long s = product_.First + static_cast<long long>(i);
        const Extended total = product_.P[i], mean = product_.W[i] / total;
        if (!(total > 0) || !Isolated(s))
            return false;
        const Extended lo = DefectBound(s, -1), hi = DefectBound(s, 1);
        // Every composition within the window of the most probable one:
        // the whole nominal mass.
        if (hi - lo >= width_ - 1e-12L)
            MakePeaks();
        const Extended peak = product_.TopX[i];
        if (hi - lo < width_ - 1e-12L ||
            (peakKnown_ && hi < peak + width_ - 1e-12L && lo > peak - width_ + 1e-12L)) {
            c.Lo = c.Hi = total;
            c.Defect = mean;
            c.Error = 0;
            c.Exact = c.Located = true;
            return true;
        }
        // The tails beyond the window, by Chernoff's bound: what lies there
        // moves the mean by at most its share times its distance. Where the
        // most probable composition is not known, it is at least as probable
        // as the nominal mass over the number of its compositions, and lies
        // where less than that lies beyond.
        Extended outside = total, moment = total * std::max(hi - mean, mean - lo);
        Extended peakLo = peak, peakHi = peak;
        bool located = peakKnown_;
        if (!located && Tails().Valid()) {
            const Extended lnCompositions = Tails().LnCompositions();
            const double lnPeak = static_cast<double>(
                std::log(total) - (lnCompositions > 50 ? lnCompositions : std::log1p(std::exp(lnCompositions))) -
                std::log(2.0L)) - 1e-6;
            double up = 0, down = 0;
            located = Tails().Reach(1, static_cast<double>(s), lnPeak, up) &&
                      Tails().Reach(-1, static_cast<double>(s), lnPeak, down) && down <= up;
            peakLo = down;
            peakHi = up;
        }
        if (located) {
            TOutside bounds;
            if (Tails(s, peakLo, peakHi, mean, total, product_.W[i], false, need, c.Edges, bounds)) {
                outside = std::min(outside, bounds.Bound);
                moment = std::min(moment, bounds.Moment);
            }
            const Extended error = moment / (total - std::min(outside, total / 2));
            if (outside < total / 2) {
                Narrow(c, total - outside, total, mean, error, error <= tolerance_);
                if (need.Met(c.Lo, c.Hi) && (!locate || error <= tolerance_))
                    return true;
            }
        }
        if (peakKnown_ && !c.NoTilt) {
            // The compositions beyond the window, walked under the tilt, are
            // taken off the whole nominal mass.
            TOutside walked;
            if (Tails(s, peak, peak, mean, total, product_.W[i], true, need, c.Edges, walked)) {
                outside = std::min(outside, walked.Bound);
                moment = std::min(moment, walked.Moment);
                const Extended kept = total - walked.Found;
                Narrow(c, kept - walked.Left, kept, walked.Mean, walked.Error, walked.Error <= tolerance_);
                return true;
            }
            c.NoTilt = true;
        }
        return Walk(c, s, total, outside, moment, lo, hi, need);
    }

    // The compositions of nominal mass s down to a probability that leaves
    // out too little to matter, each depth chosen from what the last left
    // out.
    bool Walk(TCluster& c, long long s, Extended total, Extended outside, Extended moment, Extended lo, Extended hi,
              const TNeed& need)
    {
        const bool locate = need.Locate;
        const size_t i = c.Index;
        MakePeaks();
        const Extended top = product_.Top[i];
        Extended depth = c.WalkDepth > 0 ? c.WalkDepth * 0.1L : 1e-3L;
        for (int step = 0; step < 16 && depth >= 1e-17L; ++step) {
            const Extended floor = top * depth;
            if (!Lists(floor))
                return false;
            TSums sum;
            Extended peak = 0;
            c.WalkDepth = depth;
            if (!SumsOf(s, floor, i, sum, peak)) {
                // Deeper, the most probable composition is reached; past
                // the limits nothing more is.
                if (limited_)
                    return false;
                depth *= 0.1L;
                continue;
            }
            const Extended left = std::max<Extended>(0, total - sum.Kept);
            const Extended leftWeighted = product_.W[i] - sum.KeptWeighted;
            // What is left out lies within the window, where it moves the
            // mean of what was found inside by less than twice the window,
            // or beyond it, within the bounds on the defects; of the latter
            // there is no more than the tails hold less what was found there.
            const Extended leftOutside = std::min(left, std::max<Extended>(0, outside - sum.Outside));
            const Extended inside = sum.Inside, insideWeighted = sum.InsideWeighted;
            const Extended nearMean = insideWeighted / inside;
            const Extended nearError = left * 2 * width_ / inside;
            const Extended wholeMean = (insideWeighted + leftWeighted) / (inside + left);
            const Extended farDistance = std::max(hi - wholeMean, wholeMean - lo);
            const Extended wholeError = std::min(leftOutside * farDistance, moment) / (inside + left - leftOutside);
            const bool whole = wholeError < nearError;
            const Extended error = whole ? wholeError : nearError;
            Narrow(c, inside + (left - leftOutside), inside + left, whole ? wholeMean : nearMean, error,
                   error <= tolerance_);
            if (left == 0) {
                c.Exact = true;
                c.Lo = c.Hi = inside;
            }
            if ((!locate || c.Located) && need.Met(c.Lo, c.Hi))
                return true;
            // What is left out falls about tenfold for each tenfold depth.
            Extended short_ = 0;
            if (locate && !c.Located)
                short_ = std::max(short_, error / tolerance_);
            if (!need.Met(c.Lo, c.Hi))
                short_ = std::max(short_, (c.Hi - c.Lo) / need.Spread);
            depth *= std::clamp<Extended>(std::pow(0.6L / short_, 1 / 0.9L), 1e-4L, 0.1L);
        }
        return false;
    }

    struct TSums {
        Extended Kept = 0, KeptWeighted = 0, Inside = 0, InsideWeighted = 0, Outside = 0;
    };

    // How far below its entry's most probable composition each listed one
    // lies, in ln, in kDepthBins bins over the floor's depth: what the
    // groups are made from.
    static constexpr size_t kDepthBins = 48;

    // Each entry's compositions that a composition of the whole above
    // `floor` can hold, by nominal mass, the most probable first; and how
    // far below the entry's most probable one they lie (below_).
    bool Lists(Extended floor)
    {
        lists_.resize(all_.size());
        unitOrder_.resize(all_.size());
        below_.resize(all_.size());
        Extended modes = 1;
        for (const TEntry& en : all_)
            modes *= en.Mode;
        const double bin = std::max(1e-9, static_cast<double>(std::log(modes / floor))) / (kDepthBins - 1);
        size_t made = 0;
        for (size_t e = 0; e < all_.size(); ++e) {
            const TEntry& en = all_[e];
            std::vector<double>& below = below_[e];
            below.assign(kDepthBins, 0);
            const double lnMode = static_cast<double>(std::log(en.Mode));
            Extended others = 1;
            for (size_t f = 0; f < all_.size(); ++f)
                if (f != e)
                    others *= all_[f].Mode;
            const double lnFloor = static_cast<double>(std::log(floor / others)) - 1e-9;
            const size_t k = en.Iso.size();
            std::vector<double> lnRest(k + 1, -std::numeric_limits<double>::infinity());
            // Each isotope's share of those from it on.
            std::vector<double> shares(k, 1);
            Extended rest = 0;
            for (size_t j = k; j-- > 0;) {
                rest += en.Iso[j].P;
                lnRest[j] = static_cast<double>(std::log(rest));
                shares[j] = rest > 0 ? static_cast<double>(en.Iso[j].P / rest) : 0;
            }
            const double lnN = LnFactorial(en.Count);
            bool ok = true;
            size_t visits = 0;
            found_.clear();
            // ln: of n! / (c_0! ... c_(j-1)!) p_0^c_0 ... p_(j-1)^c_(j-1).
            auto walk = [&](auto&& self, size_t j, int left, long long units, double x, double ln) -> void {
                if (!ok)
                    return;
                if (j + 1 == k) {
                    const double l = ln + left * en.Iso[j].LnP - LnFactorial(left);
                    if (l < lnFloor)
                        return;
                    const long long u = units + left * en.Iso[j].Shift;
                    const double p = std::exp(l);
                    found_.push_back({static_cast<std::uint32_t>(u), {p, x + left * en.Iso[j].DX}});
                    if (p > 0)
                        below[std::min(kDepthBins - 1, static_cast<size_t>(std::max(0.0, lnMode - l) / bin))] += 1;
                    if (++made > walkLimit_)
                        ok = false;
                    return;
                }
                // All that the atoms left can make, whatever their isotopes,
                // is concave in c in the log: the counts that can reach the
                // floor are a run around the most probable one, walked out
                // from there.
                auto reach = [&](int c, double& partial) {
                    partial = ln + c * en.Iso[j].LnP - LnFactorial(static_cast<long long>(c));
                    ok = ok && ++visits <= 2 * walkLimit_;
                    return partial - LnFactorial(left - c) + (left - c) * lnRest[j + 1] + 1e-9 >= lnFloor;
                };
                const double share = shares[j];
                const int mode = share >= 0 && share <= 1
                                     ? std::clamp(static_cast<int>(std::floor((left + 1) * share)), 0, left)
                                     : 0;
                double partial = 0;
                for (int c = mode; c <= left && ok && reach(c, partial); ++c)
                    self(self, j + 1, left - c, units + c * en.Iso[j].Shift, x + c * en.Iso[j].DX, partial);
                for (int c = mode - 1; c >= 0 && ok && reach(c, partial); --c)
                    self(self, j + 1, left - c, units + c * en.Iso[j].Shift, x + c * en.Iso[j].DX, partial);
            };
            walk(walk, 0, en.Count, 0, 0, lnN);
            if (!ok)
                return false;
            TByUnit& byUnit = lists_[e];
            byUnit.Fill(found_, static_cast<size_t>(en.Cap) + 1);
            for (size_t u = 0; u < byUnit.Units(); ++u) {
                const std::span<TComposition> list = byUnit.At(u);
                std::sort(list.begin(), list.end(), [](const TComposition& a, const TComposition& b) {
                    return a.P > b.P || (a.P == b.P && a.X < b.X);
                });
            }
            // The nominal masses that hold any, the most probable first.
            auto& order = unitOrder_[e];
            order.clear();
            for (size_t u = 0; u < byUnit.Units(); ++u)
                if (!byUnit.At(u).empty())
                    order.push_back(u);
            std::sort(order.begin(), order.end(),
                      [&](size_t a, size_t b) { return byUnit.At(a).front().P > byUnit.At(b).front().P; });
        }
        return true;
    }

    // The compositions of a group of entries that a composition of the whole
    // above `floor` can hold, by nominal mass above the group's lightest.
    struct TGroup {
        TByUnit ByUnit;
        size_t Size = 0, Units = 0;
    };
    // What a group's compositions must reach: the floor over the modes of
    // the other entries (which bound what they can add), and for each
    // member the product of the modes of those after it.
    struct TFloor {
        double Scaled = 0;
        std::vector<double> RestMode;
    };
    TFloor FloorOf(const std::vector<size_t>& members, Extended floor) const
    {
        TFloor r;
        Extended others = 1;
        for (size_t e = 0; e < all_.size(); ++e)
            if (std::find(members.begin(), members.end(), e) == members.end())
                others *= all_[e].Mode;
        r.RestMode.assign(members.size() + 1, 1);
        for (size_t k = members.size(); k-- > 0;)
            r.RestMode[k] = r.RestMode[k + 1] * static_cast<double>(all_[members[k]].Mode);
        r.Scaled = static_cast<double>(floor / others);
        return r;
    }
    // The compositions of a group (of at least one member) that can reach
    // the floor, most probable first by nominal mass: each list of its last
    // member they reach goes to leaf(units of the group, list, p and x of
    // the other members, bound), where a composition c reaches the floor
    // while c.P * bound does; the leaf returns false to stop the walk.
    template <class TLeaf>
    bool WalkGroup(const std::vector<size_t>& members, const TFloor& within, TLeaf&& leaf) const
    {
        bool ok = true;
        auto walk = [&](auto&& self, size_t k, long long units, double p, double x) -> void {
            const TByUnit& byUnit = lists_[members[k]];
            const double bound = p * within.RestMode[k + 1];
            const bool last = k + 1 == members.size();
            for (size_t u : unitOrder_[members[k]]) {
                const std::span<const TComposition> list = byUnit.At(u);
                if (list.front().P * bound < within.Scaled)
                    break;
                const long long to = units + static_cast<long long>(u);
                if (last) {
                    if (!leaf(to, list, p, x, bound)) {
                        ok = false;
                        return;
                    }
                    continue;
                }
                for (const TComposition& c : list) {
                    if (c.P * bound < within.Scaled)
                        break;
                    self(self, k + 1, to, p * c.P, x + c.X);
                    if (!ok)
                        return;
                }
            }
        };
        walk(walk, 0, 0, 1, 0);
        return ok;
    }

    // With `allowed`, only the nominal masses u (of the group) where
    // allowed[u] are kept: the others have no partner on s.
    bool MakeGroup(const std::vector<size_t>& members, Extended floor, TGroup& g,
                   const std::vector<char>* allowed = nullptr)
    {
        long long cap = 0;
        for (size_t e : members)
            cap += all_[e].Cap;
        g.Size = 0;
        g.Units = static_cast<size_t>(cap) + 1;
        runs_.clear();
        const TFloor within = FloorOf(members, floor);
        bool ok = true;
        // Each list of the last member is sorted by p, so that those of its
        // compositions that reach the floor are a run from its start.
        auto keep = [&](long long to, std::span<const TComposition> list, double p, double x, double bound) {
            if (allowed && !(*allowed)[static_cast<size_t>(to)])
                return true;
            const size_t n = static_cast<size_t>(
                std::partition_point(list.begin(), list.end(),
                                     [&](const TComposition& c) { return !(c.P * bound < within.Scaled); }) -
                list.begin());
            if (n == 0)
                return true;
            runs_.push_back({static_cast<std::uint32_t>(to), static_cast<std::uint32_t>(n), list.data(), p, x});
            g.Size += n;
            return g.Size <= walkLimit_;
        };
        static constexpr TComposition kNone{1, 0};
        if (members.empty()) {
            runs_.push_back({0, 1, &kNone, 1, 0});
            g.Size = 1;
        } else {
            ok = WalkGroup(members, within, keep);
        }
        if (!ok)
            return false;
        // By nominal mass, each in the order of the walk: the runs counted
        // first, then each composition made where it belongs, in place of
        // keeping and sorting them.
        TByUnit& out = g.ByUnit;
        out.Start.assign(g.Units + 1, 0);
        for (const TRun& r : runs_)
            out.Start[r.Unit + 1] += r.Count;
        for (size_t u = 0; u < g.Units; ++u)
            out.Start[u + 1] += out.Start[u];
        out.Items.resize(g.Size);
        out.Next.assign(out.Start.begin(), out.Start.end() - 1);
        for (const TRun& r : runs_) {
            TComposition* to = out.Items.data() + out.Next[r.Unit];
            out.Next[r.Unit] += r.Count;
            for (std::uint32_t k = 0; k < r.Count; ++k)
                to[k] = {r.P * r.From[k].P, r.X + r.From[k].X};
        }
        return true;
    }

    // The second group's compositions of each nominal mass in bins of their
    // y = sign x, bin by bin in ascending y (within a bin in no order): a
    // bucket sort in place of comparing, and a bin found by its index in
    // place of a search. The bin of a value is monotone in it, so that only
    // the bin of a query's own value holds compositions on both sides of it.
    struct TBinned {
        struct TUnit {
            double Least = 0, Most = 0, Width = 1, Scale = 1; // Scale: 1 / Width
            std::uint32_t Bins = 0, First = 0; // bins First .. First + Bins - 1
        };
        std::vector<TUnit> Units;
        std::vector<std::uint32_t> Start; // of each bin in Items, one past the last
        std::vector<TComposition> Items;
        std::vector<double> Y;
        std::vector<std::uint32_t> At, Next; // while making
        // The bin of y in unit u: -1 below all, Bins above all.
        static long long Bin(const TUnit& u, double y)
        {
            if (!(y >= u.Least))
                return -1;
            if (y > u.Most)
                return u.Bins;
            // Both factors are not negative, so the truncation is the floor.
            return std::min<long long>(static_cast<long long>((y - u.Least) * u.Scale),
                                       static_cast<long long>(u.Bins) - 1);
        }
        // Unit by unit, so that the bins of one are at hand together.
        void Make(const TByUnit& from, int sign)
        {
            const size_t units = from.Units();
            Units.assign(units, TUnit());
            Items.resize(from.Items.size());
            Y.resize(from.Items.size());
            At.resize(from.Items.size());
            std::uint32_t bins = 0;
            for (size_t u = 0; u < units; ++u) {
                const std::span<const TComposition> list = from.At(u);
                TUnit& unit = Units[u];
                unit.First = bins;
                if (list.empty())
                    continue;
                double lo = 0, hi = 0;
                RangeOfY(list, sign, lo, hi);
                unit.Bins = static_cast<std::uint32_t>(std::min<size_t>(list.size(), 1 << 16));
                unit.Least = lo;
                unit.Most = hi;
                unit.Width = hi > lo ? (hi - lo) / unit.Bins : 1;
                unit.Scale = 1 / unit.Width;
                bins += unit.Bins;
            }
            Start.assign(static_cast<size_t>(bins) + 1, 0);
            for (size_t u = 0; u < units; ++u) {
                const TUnit& unit = Units[u];
                const std::uint32_t first = from.Start[u], last = from.Start[u + 1];
                for (std::uint32_t k = first; k < last; ++k) {
                    At[k] = unit.First + static_cast<std::uint32_t>(Bin(unit, sign * from.Items[k].X));
                    ++Start[At[k] + 1];
                }
                for (std::uint32_t b = unit.First; b < unit.First + unit.Bins; ++b)
                    Start[b + 1] += Start[b];
                // The unit's items start where its first bin starts.
                Next.assign(Start.begin() + unit.First, Start.begin() + unit.First + unit.Bins);
                for (std::uint32_t k = first; k < last; ++k) {
                    const std::uint32_t to = Next[At[k] - unit.First]++;
                    Items[to] = from.Items[k];
                    Y[to] = sign * from.Items[k].X;
                }
            }
        }
    };

    // Bounds on the largest over c of sum_(y >= c) q e^(-lambda (y - c))
    // over the compositions of `list` (y = sign x; `most`) and of the same
    // with lambda / 2 (`half`), from cells of y that the compositions are
    // summed into rather than sorted by: with c within a cell, that cell's
    // compositions at most q each and those above as from its upper edge.
    // Cells so narrow that e^(-lambda d) falls by 2 % at most across one
    // keep the bound about as close as one cell per composition would.
    // With `tilted`, bounds above the list's sums of q e^(-lambda y) and of
    // q e^(-lambda y / 2) (tilted[0], tilted[1]) from the same cells, each
    // cell's weights from its lower edge carried to 0; false where those
    // could overflow or vanish.
    struct TCell {
        double Mass = 0, Here = 0, HereHalf = 0;
    };
    static bool SmoothedTail(std::span<const TComposition> list, int sign, double lambda, std::vector<TCell>& cells,
                             double& most, double& half, double* tilted = nullptr)
    {
        most = half = 0;
        if (tilted)
            tilted[0] = tilted[1] = 0;
        if (list.empty())
            return true;
        double lo = 0, hi = 0;
        RangeOfY(list, sign, lo, hi);
        const double wanted = std::ceil(lambda * (hi - lo) / 0.02);
        const size_t n = hi > lo && wanted > 1 ? static_cast<size_t>(std::min(wanted, 65536.0)) : 1;
        const double width = n > 1 ? (hi - lo) / static_cast<double>(n) : 0, scale = n > 1 ? 1 / width : 0;
        cells.assign(n, TCell());
        const double halfLambda = lambda / 2;
        // Each composition into its cell, with d its y above the cell's
        // lower edge.
        auto each = [&](auto&& add) {
            for (const TComposition& c : list) {
                const double y = sign * c.X;
                const size_t b = std::min(n - 1, static_cast<size_t>((y - lo) * scale));
                add(cells[b], c.P, std::max(0.0, y - (lo + width * static_cast<double>(b))));
            }
        };
        if (lambda * (n > 1 ? width : hi - lo) <= 0.021) {
            // Where lambda d stays below 0.02 within a cell, 1 - t + t^2 / 2
            // bounds e^(-t) from above to within 2e-6 of it: the cells sum
            // p d and p d^2 (in Here and HereHalf) in place of a series for
            // each composition, and the weights follow once per cell.
            each([](TCell& cell, double p, double d) {
                cell.Mass += p;
                cell.Here += p * d;
                cell.HereHalf += p * d * d;
            });
            for (TCell& cell : cells) {
                const double s1 = cell.Here, s2 = cell.HereHalf;
                cell.Here = std::clamp(cell.Mass - lambda * s1 + lambda * lambda / 2 * s2, 0.0, cell.Mass);
                cell.HereHalf =
                    std::clamp(cell.Mass - halfLambda * s1 + halfLambda * halfLambda / 2 * s2, 0.0, cell.Mass);
            }
        } else {
            each([halfLambda](TCell& cell, double p, double d) {
                const double f = Decay(halfLambda * d);
                cell.Mass += p;
                cell.Here += p * f * f;
                cell.HereHalf += p * f;
            });
        }
        const double decay = std::exp(-lambda * width), decayHalf = std::exp(-halfLambda * width);
        double above = 0, aboveHalf = 0; // from the cell's upper edge on
        for (size_t b = n; b-- > 0;) {
            const TCell& cell = cells[b];
            most = std::max(most, cell.Mass + above);
            half = std::max(half, cell.Mass + aboveHalf);
            above = cell.Here + decay * above;
            aboveHalf = cell.HereHalf + decayHalf * aboveHalf;
        }
        if (!tilted)
            return true;
        if (!(std::fabs(halfLambda * lo) < 300 && std::fabs(halfLambda * hi) < 300))
            return false;
        for (size_t b = 0; b < n; ++b) {
            const double h = std::exp(-halfLambda * (lo + width * static_cast<double>(b)));
            tilted[0] += cells[b].Here * h * h;
            tilted[1] += cells[b].HereHalf * h;
        }
        return true;
    }

    // The entries' compositions above `floor` as two groups of about equal
    // size. With `binned`, the larger group is the second and is left for
    // BinGroup: only the first is listed.
    bool MakeGroups(Extended floor, long long s, bool binned = false)
    {
        // Products of the probabilities of compositions are taken in
        // doubles: floors so small are never asked for.
        if (!(floor > 1e-280L))
            return false;
        // How many compositions a group holds follows from how far below
        // its most probable composition each listed one of its members lies
        // (in ln, binned): the group's are the sums that stay within the
        // floor's depth. The entries go one by one, the largest first, to
        // the group that then stays smaller.
        // The depths by which Lists(floor) binned the lists.
        constexpr size_t kBins = kDepthBins;
        const std::vector<std::vector<double>>& below = below_;
        std::vector<double> listed(all_.size(), 0);
        for (size_t e = 0; e < all_.size(); ++e)
            listed[e] = static_cast<double>(lists_[e].Items.size());
        std::vector<size_t> order(all_.size());
        for (size_t e = 0; e < order.size(); ++e)
            order[e] = e;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return listed[a] > listed[b]; });
        auto join = [&](const std::vector<double>& g, const std::vector<double>& h) {
            std::vector<double> r(kBins, 0);
            for (size_t i = 0; i < kBins; ++i)
                if (g[i] != 0)
                    for (size_t j = 0; i + j < kBins; ++j)
                        r[i + j] += g[i] * h[j];
            return r;
        };
        auto count = [](const std::vector<double>& g) {
            double n = 0;
            for (double x : g)
                n += x;
            return n;
        };
        std::vector<double> one(kBins, 0);
        one[0] = 1;
        std::vector<double> sizes[2] = {one, one};
        std::vector<size_t> first, second;
        for (size_t e : order) {
            std::vector<double> to0 = join(sizes[0], below[e]), to1 = join(sizes[1], below[e]);
            if (std::max(count(to0), count(sizes[1])) <= std::max(count(sizes[0]), count(to1))) {
                first.push_back(e);
                sizes[0] = std::move(to0);
            } else {
                second.push_back(e);
                sizes[1] = std::move(to1);
            }
        }
        if (binned && count(sizes[0]) > count(sizes[1]))
            std::swap(first, second);
        estimatedB_ = std::min(count(sizes[0]), count(sizes[1]));
        if (binned)
            estimatedB_ = std::max(count(sizes[0]), count(sizes[1]));
        // Within a group the entry of most compositions comes last, where
        // its list is walked without branching further.
        std::reverse(first.begin(), first.end());
        std::reverse(second.begin(), second.end());
        membersA_ = first;
        membersB_ = second;
        if (!MakeGroup(first, floor, groupA_))
            return false;
        // The second group only where the first has a partner on s.
        long long capB = 0;
        for (size_t e : second)
            capB += all_[e].Cap;
        allowed_.assign(static_cast<size_t>(capB) + 1, 0);
        for (long long v = 0; v <= capB; ++v) {
            const long long u = s - v;
            allowed_[static_cast<size_t>(v)] =
                u >= 0 && u < static_cast<long long>(groupA_.ByUnit.Units()) && !groupA_.ByUnit.At(static_cast<size_t>(u)).empty();
        }
        return binned || MakeGroup(second, floor, groupB_, &allowed_);
    }

    // The second group's compositions above `floor`, where the first has a
    // partner on s, not listed but summed in bins of y = sign x: per nominal
    // mass bins of equal width from the least y its listed members can make
    // to the largest, each of width `reach` / lambda (fewer where there
    // would be more than kMostBins in all), each with the sums of q, of
    // q e^(-lambda d) and that times d (d: y above the bin's lower edge),
    // and of q e^(-lambda d / 2). False past the limits.
    struct TBinSums {
        struct TBin {
            double Mass, W, WM, Half;
        };
        std::vector<TBinned::TUnit> Units;
        std::vector<TBin> Bins; // side by side, one fetch for each composition
        size_t Size = 0;
    };
    // The weights e^(-lambda d / 2) of a walk's bins in factors, where
    // their exponents stay small enough: of each composition of the last
    // member (`Own`, against the least y of its lists) and of each bin's
    // lower edge (`Rise`); the product of these with one factor for each
    // list walked is the weight, in two products instead of a series for
    // each composition. That factor is one of the unit (`Unit`) times one
    // of the composition of the other members (against the sum of their
    // least y, `Outer`), taken once for each. Their exponents stay below
    // kFactorRange, so that each holds its value to within some 1e-13: far
    // below what sums of up to millions of such terms lose to their own
    // rounding.
    static constexpr double kFactorRange = 300;
    struct TFactors {
        bool Use = false;
        double Outer = 0;
        std::vector<double> Own, Rise, Unit;
    };
    // The compositions of one list, each with p and x added, into one
    // unit's bins down to the floor; how many. The innermost loop, where
    // nearly all the time goes: no call per composition, and every value it
    // reads held in a register, not reread through a reference. `own`,
    // `rise` and `run` are the factors of the list's compositions, of the
    // unit's bins and of the list, where they serve.
    static size_t BinList(std::span<const TComposition> list, double p, double x, double bound, double scaledFloor,
                          int sign, double lambda, const TBinned::TUnit& unit, TBinSums::TBin* bins,
                          const double* own, const double* rise, double run)
    {
        const double least = unit.Least, scale = unit.Scale, width = unit.Width, s = sign, half = lambda / 2;
        const long long most = static_cast<long long>(unit.Bins) - 1;
        // One loop for both ways of weighting, each instantiated on its own
        // so that the weight stays inline.
        auto binAll = [&](auto weight) {
            size_t added = 0;
            for (const TComposition& c : list) {
                if (c.P * bound < scaledFloor)
                    break;
                const double q = p * c.P, y = s * (x + c.X);
                const long long b = std::clamp<long long>(static_cast<long long>((y - least) * scale), 0, most);
                const double d = y - (least + width * static_cast<double>(b));
                const double h = weight(added, b, d), full = h * h;
                TBinSums::TBin& bin = bins[b];
                bin.Mass += q;
                bin.W += q * full;
                bin.WM += q * full * d;
                bin.Half += q * h;
                ++added;
            }
            return added;
        };
        // e^(-lambda/2 (y - lower)) = own run rise, run = e^(-lambda/2
        // (s x + least of the last member - least of the unit)).
        if (own)
            return binAll([own, rise, run](size_t k, long long b, double) { return own[k] * run * rise[b]; });
        return binAll([half](size_t, long long, double d) { return Decay(half * d); });
    }
    // The factors of the weights of the bins `out` (TFactors), where their
    // exponents stay small enough.
    void MakeFactors(const std::vector<size_t>& members, int sign, double lambda, const TBinSums& out)
    {
        TFactors& f = factors_;
        f.Use = false;
        // Worth making only where the compositions to bin outnumber the bins.
        if (members.empty() || !(lambda > 0) || estimatedB_ < 2 * static_cast<double>(out.Bins.size()))
            return;
        const double half = lambda / 2;
        // Each member's least y, and the sum of their ranges of y.
        double outerLeast = 0, least = 0, ranges = 0;
        for (size_t m = 0; m < members.size(); ++m) {
            const std::vector<TComposition>& items = lists_[members[m]].Items;
            if (items.empty())
                return;
            double l = 0, h = 0;
            RangeOfY(items, sign, l, h);
            ranges += h - l;
            (m + 1 < members.size() ? outerLeast : least) += l;
        }
        // Every factor's exponent lies within half the ranges.
        if (!(half * ranges <= kFactorRange))
            return;
        const std::vector<TComposition>& items = lists_[members.back()].Items;
        f.Outer = outerLeast;
        f.Unit.assign(out.Units.size(), 0);
        for (size_t v = 0; v < out.Units.size(); ++v)
            if (out.Units[v].Bins > 0)
                f.Unit[v] = std::exp(-half * (outerLeast + least - out.Units[v].Least));
        f.Own.resize(items.size());
        for (size_t k = 0; k < items.size(); ++k)
            f.Own[k] = std::exp(-half * (sign * items[k].X - least));
        f.Rise.resize(out.Bins.size());
        for (const TBinned::TUnit& unit : out.Units) {
            // Bin by bin a product, taken afresh every 32 bins so that the
            // rounding of the products does not gather.
            const double step = std::exp(half * unit.Width);
            double r = 1;
            for (std::uint32_t b = 0; b < unit.Bins; ++b) {
                r = b % 32 == 0 ? std::exp(half * unit.Width * static_cast<double>(b)) : r * step;
                f.Rise[unit.First + b] = r;
            }
        }
        f.Use = true;
    }
    // The bins of BinGroup, none filled yet (out.Units), and how many: at
    // most about `most` (and kMostBins) in all.
    size_t PlanBins(const std::vector<size_t>& members, int sign, double lambda, double reach, TBinSums& out,
                    double most) const
    {
        constexpr double inf = std::numeric_limits<double>::infinity();
        // The least and largest y by nominal mass of the members' lists,
        // and of their sums.
        std::vector<double> lo{0}, hi{0};
        for (size_t e : members) {
            const TByUnit& list = lists_[e];
            std::vector<double> nextLo(lo.size() + list.Units() - 1, inf), nextHi(nextLo.size(), -inf);
            for (size_t u = 0; u < list.Units(); ++u) {
                double l = 0, h = 0;
                RangeOfY(list.At(u), sign, l, h);
                if (l > h)
                    continue;
                for (size_t v = 0; v < lo.size(); ++v)
                    if (lo[v] <= hi[v]) {
                        nextLo[v + u] = std::min(nextLo[v + u], lo[v] + l);
                        nextHi[v + u] = std::max(nextHi[v + u], hi[v] + h);
                    }
            }
            lo.swap(nextLo);
            hi.swap(nextHi);
        }
        const size_t units = lo.size();
        out.Units.assign(units, TBinned::TUnit());
        auto wanted = [&](size_t v) { return std::ceil(static_cast<double>(lambda) * (hi[v] - lo[v]) / reach); };
        double all = 0;
        for (size_t v = 0; v < units; ++v)
            if (lo[v] < hi[v] && v < allowed_.size() && allowed_[v])
                all += std::min(wanted(v), 65536.0);
        const double fewer = std::min(1.0, std::min(most, static_cast<double>(kMostBins)) / std::max(all, 1.0));
        std::uint32_t bins = 0;
        for (size_t v = 0; v < units; ++v) {
            TBinned::TUnit& unit = out.Units[v];
            unit.First = bins;
            if (!(lo[v] <= hi[v]) || v >= allowed_.size() || !allowed_[v])
                continue;
            unit.Least = lo[v];
            unit.Most = hi[v];
            unit.Bins = hi[v] > lo[v]
                            ? static_cast<std::uint32_t>(std::clamp(std::floor(std::min(wanted(v), 65536.0) * fewer), 1.0, 65536.0))
                            : 1;
            unit.Width = hi[v] > lo[v] ? (hi[v] - lo[v]) / unit.Bins : 1;
            unit.Scale = 1 / unit.Width;
            bins += unit.Bins;
        }
        return bins;
    }
    bool BinGroup(const std::vector<size_t>& members, Extended floor, int sign, double lambda, double reach,
                  double most, TBinSums& out)
    {
        out.Bins.assign(PlanBins(members, sign, lambda, reach, out, most), TBinSums::TBin{0, 0, 0, 0});
        out.Size = 0;
        const TComposition* lastItems = members.empty() ? nullptr : lists_[members.back()].Items.data();
        MakeFactors(members, sign, lambda, out);
        const TFloor within = FloorOf(members, floor);
        // The factor of the other members' x, taken once for each x.
        double outerX = std::numeric_limits<double>::quiet_NaN(), outer = 0;
        auto bin = [&](long long to, std::span<const TComposition> list, double p, double x, double bound) {
            if (to >= static_cast<long long>(out.Units.size()) || out.Units[static_cast<size_t>(to)].Bins == 0)
                return true;
            const TBinned::TUnit& unit = out.Units[static_cast<size_t>(to)];
            const bool f = factors_.Use;
            if (f && !(x == outerX)) {
                outerX = x;
                outer = std::exp(-lambda / 2 * (sign * x - factors_.Outer));
            }
            out.Size += BinList(list, p, x, bound, within.Scaled, sign, lambda, unit, out.Bins.data() + unit.First,
                                f ? factors_.Own.data() + (list.data() - lastItems) : nullptr,
                                f ? factors_.Rise.data() + unit.First : nullptr,
                                f ? outer * factors_.Unit[static_cast<size_t>(to)] : 0);
            return out.Size <= MaxBinned;
        };
        // A group of no members holds one composition, of p 1 at x 0.
        static constexpr TComposition kNone{1, 0};
        return members.empty() ? bin(0, std::span<const TComposition>(&kNone, 1), 1, 0, 1)
                               : WalkGroup(members, within, bin);
    }

    // The compositions of nominal mass s (product index i) above `floor`,
    // as pairs of two groups of entries: the second group's compositions
    // of each nominal mass binned by defect with running sums over the bins,
    // those of the first summed against the bins that fall within the
    // window and, one by one, the compositions of the two bins at its edges.
    // False where that exceeds the limits or the most probable composition
    // is not yet among them.
    bool SumsOf(long long s, Extended floor, size_t i, TSums& sum, Extended& peak)
    {
        limited_ = !MakeGroups(floor, s);
        if (limited_)
            return false;
        const size_t unitsB = groupB_.Units;
        binned_.Make(groupB_.ByUnit, 1);
        // Running sums of p and p x over the bins: bin b of unit u from
        // run[b + u].
        runP_.assign(binned_.Start.size() - 1 + unitsB + 1, 0);
        runW_.assign(runP_.size(), 0);
        std::vector<TComposition> topB(unitsB, TComposition{0, 0});
        for (size_t u = 0; u < unitsB; ++u) {
            const TBinned::TUnit& unit = binned_.Units[u];
            Extended p = 0, w = 0;
            runP_[unit.First + u] = runW_[unit.First + u] = 0;
            for (std::uint32_t b = unit.First; b < unit.First + unit.Bins; ++b) {
                for (std::uint32_t k = binned_.Start[b]; k < binned_.Start[b + 1]; ++k) {
                    const TComposition& c = binned_.Items[k];
                    p += c.P;
                    w += static_cast<Extended>(c.P) * c.X;
                    if (c.P > topB[u].P || (c.P == topB[u].P && c.X < topB[u].X))
                        topB[u] = c;
                }
                runP_[b + u + 1] = p;
                runW_[b + u + 1] = w;
            }
        }
        auto partner = [&](long long uA) -> long long {
            const long long uB = s - uA;
            return uB >= 0 && uB < static_cast<long long>(unitsB) && binned_.Units[static_cast<size_t>(uB)].Bins > 0
                       ? uB
                       : -1;
        };
        const TByUnit& a = groupA_.ByUnit;
        // The most probable composition: from the exact nominal masses where
        // they know it, else the most probable pair, which is it once it
        // reaches the floor.
        if (peakKnown_) {
            peak = product_.TopX[i];
        } else {
            Extended bestP = 0, bestX = 0;
            for (size_t uA = 0; uA < a.Units(); ++uA) {
                const long long uB = partner(static_cast<long long>(uA));
                if (uB < 0)
                    continue;
                const TComposition& top = topB[static_cast<size_t>(uB)];
                for (const TComposition& c : a.At(uA)) {
                    const Extended p = static_cast<Extended>(c.P) * top.P, x = static_cast<Extended>(c.X) + top.X;
                    if (p > bestP || (p == bestP && x < bestX)) {
                        bestP = p;
                        bestX = x;
                    }
                }
            }
            if (bestP < floor)
                return false;
            peak = bestX;
        }
        const double down = static_cast<double>(peak - width_), up = static_cast<double>(peak + width_);
        for (size_t uA = 0; uA < a.Units(); ++uA) {
            const long long uB = partner(static_cast<long long>(uA));
            if (uB < 0)
                continue;
            const TBinned::TUnit& unit = binned_.Units[static_cast<size_t>(uB)];
            const Extended* rp = runP_.data() + unit.First + static_cast<size_t>(uB);
            const Extended* rw = runW_.data() + unit.First + static_cast<size_t>(uB);
            const long long bins = unit.Bins;
            for (const TComposition& c : a.At(uA)) {
                const Extended p = c.P, x = c.X;
                sum.Kept += p * rp[bins];
                sum.KeptWeighted += p * (rw[bins] + x * rp[bins]);
                // Within the window: down < a.X + b.X < up.
                const double lo = down - c.X, hi = up - c.X;
                const long long from = binned_.Bin(unit, lo), to = binned_.Bin(unit, hi);
                Extended inP = 0, inW = 0;
                if (from < to) {
                    // The bins between, whole; then those of the edges.
                    const long long f = std::max<long long>(from + 1, 0), t = std::min<long long>(to, bins);
                    if (f < t) {
                        inP += rp[t] - rp[f];
                        inW += rw[t] - rw[f];
                    }
                }
                // The bins of the two edges (one where both lie in it), one
                // by one.
                const long long edges[2] = {from, to};
                for (size_t j = 0; j < (to == from ? 1u : 2u); ++j) {
                    if (edges[j] < 0 || edges[j] >= bins)
                        continue;
                    const std::uint32_t b = unit.First + static_cast<std::uint32_t>(edges[j]);
                    for (std::uint32_t k = binned_.Start[b]; k < binned_.Start[b + 1]; ++k)
                        if (binned_.Y[k] > lo && binned_.Y[k] < hi) {
                            inP += binned_.Items[k].P;
                            inW += static_cast<Extended>(binned_.Items[k].P) * binned_.Items[k].X;
                        }
                }
                sum.Inside += p * inP;
                sum.InsideWeighted += p * (inW + x * inP);
            }
        }
        sum.Outside = sum.Kept - sum.Inside;
        return sum.Inside > 0;
    }

public:
    // Made of entries tilted to q = p e^(lambda sign X + mu units): over the
    // compositions of nominal mass s with u = sign (x - edge) >= 0, the sums
    // of q e^(-lambda u) (`tail`) and of q e^(-lambda u) u (`moment`) of
    // pairs of the two groups' compositions down to `depth` of the most
    // probable composition of all, and bounds on what the others add to the
    // two sums (`left`, `leftMoment`); `want`, what may be left out. False
    // where that exceeds the limits.
    bool TailSums(long long s, int sign, Extended edge, Extended lambda, Extended depth, Extended want,
                  Extended& tail, Extended& moment, Extended& left, Extended& leftMoment)
    {
        if (!valid_)
            return false;
        const long long at = s - product_.First;
        if (at < 0 || at >= static_cast<long long>(product_.P.size()))
            return false;
        const size_t i = static_cast<size_t>(at);
        // Under the tilt the compositions beyond the edge are the common
        // ones; where they are still too many, the bound stays as it is.
        // The tilt makes s the most probable nominal mass, whose most
        // probable composition is near that of all.
        walkLimit_ = MaxTilted;
        Extended modes = 1;
        for (const TEntry& en : all_)
            modes *= en.Mode;
        const Extended floor = modes * depth;
        if (!Lists(floor) || !MakeGroups(floor, s, true))
            return false;
        const TByUnit& a = groupA_.ByUnit;
        const double l = static_cast<double>(lambda), y = static_cast<double>(sign * edge);
        const Extended reach = 1 / (std::numbers::e_v<Extended> * lambda);
        // The first group's bounds on what a composition of the second left
        // out can add with it (below), made once.
        TUnits totalA = Unit(), totalB = Unit();
        for (size_t e : membersA_)
            if (!Convolve(totalA, all_[e].Units, totalA, false))
                return false;
        for (size_t e : membersB_)
            if (!Convolve(totalB, all_[e].Units, totalB, false))
                return false;
        std::vector<Extended> listedA(a.Units(), 0);
        for (size_t k = 0; k < a.Units(); ++k)
            for (const TComposition& c : a.At(k))
                listedA[k] += c.P;
        // The largest of sum_(y >= c) q e^(-lambda (y - c)) over c is at
        // most what is listed; u e^(-lambda u) <= 2 / (e lambda) e^(-lambda
        // u / 2) bounds the same times (y - c) by that of lambda / 2. Where
        // that bound matters, it is sharpened below.
        std::vector<double> mostA(a.Units(), 0), mostAW(a.Units(), 0);
        for (size_t u = 0; u < a.Units(); ++u) {
            mostA[u] = static_cast<double>(listedA[u]);
            mostAW[u] = mostA[u] * 2 / (std::numbers::e * l);
        }
        // Made only where the bounds without it leave out too much.
        constexpr int kKappas = 2;
        const Extended kappas[kKappas] = {lambda, lambda / 2};
        TUnits tiltedB[kKappas];
        std::vector<Extended> sumA[kKappas];
        std::vector<double> tiltedAt[kKappas]; // as sumA, from the smoothed tails' cells
        bool chernoff = false, smoothedA = false, tiltedA = false;
        auto sharpen = [&]() {
            // Chernoff's bound on the pairs of a listed composition of the first
            // group and one left out of the second: e^(-lambda t) on t >= 0 is
            // at most e^(-kappa t) for every t, kappa <= lambda, and t e^(-lambda
            // t) at most e^(-kappa t) / (e (lambda - kappa)), so the pairs of
            // units u and v add at most e^(kappa y) times the first group's sum
            // of q e^(-kappa Y) on u and the second's on v less what it lists.
            // The second's whole sum is that of its members' atoms weighted
            // e^(-kappa Y); what it lists, its bins' sums from their lower
            // edges, which the walk makes for kappa = lambda and lambda / 2
            // (weights clipped at 1 or lost to underflow only lower them).
            // The difference keeps 1e-10 of the whole sum over what the
            // rounding of both can take from it.
            chernoff = true;
            for (int k = 0; k < kKappas && chernoff; ++k) {
                TUnits& tilted = tiltedB[k];
                const Extended kappa = kappas[k];
                tilted = Unit();
                for (size_t e : membersB_) {
                    const TEntry& en = all_[e];
                    TUnits atom, power;
                    long long widest = 0;
                    for (const TIso& iso : en.Iso)
                        widest = std::max(widest, iso.Shift);
                    atom.P.assign(static_cast<size_t>(widest) + 1, 0);
                    atom.W = atom.P;
                    for (const TIso& iso : en.Iso)
                        atom.P[static_cast<size_t>(iso.Shift)] += iso.P * std::exp(-kappa * sign * iso.X);
                    if (!Power(atom, en.Count, power) || !Convolve(tilted, power, tilted, false)) {
                        chernoff = false;
                        break;
                    }
                }
            }
            // In doubles, while no weight can overflow or vanish: e^(-lambda
            // Y / 2), and its square. Where the smoothed tails were taken,
            // their cells bound the same sums, within some 2e-6 of them.
            for (std::vector<Extended>& sum : sumA)
                sum.assign(a.Units(), 0);
            if (smoothedA && tiltedA) {
                for (int k = 0; k < kKappas; ++k)
                    for (size_t u = 0; u < a.Units(); ++u)
                        sumA[k][u] = tiltedAt[k][u];
                return;
            }
            for (size_t u = 0; u < a.Units() && chernoff; ++u) {
                Extended full = 0, half = 0;
                for (const TComposition& c : a.At(u)) {
                    const double exponent = -l / 2 * sign * c.X;
                    if (!(std::fabs(exponent) < 300))
                        chernoff = false;
                    const double h = std::exp(exponent);
                    full += c.P * h * h;
                    half += c.P * h;
                }
                sumA[0][u] = full;
                sumA[1][u] = half;
            }
        };
        std::vector<Extended> listedTilted[kKappas];
        auto exact = [](const TUnits& t, long long u) -> Extended {
            const long long k = u - t.First;
            return k >= 0 && k < static_cast<long long>(t.P.size()) ? t.P[static_cast<size_t>(k)] : 0;
        };
        // A second group of few compositions is listed and binned with them,
        // the compositions of the bin that the edge cuts taken one by one;
        // a larger one is only summed in bins, which costs far less, the bin
        // that the edge cuts then bounded, in finer bins where that is too
        // much of what is left out. Bins that would outnumber its
        // compositions more than fourfold (a bound so close that the bins
        // grow finer than the compositions lie apart) cost more to clear and
        // sum than listing the compositions, which is done then too.
        bool listed = false;
        cutLimited_ = false;
        // The bound on the bin that the edge cuts comes to about 1.6 lambda
        // times the bins' width of the tail, and under the tilt the tail is
        // about a tenth of the nominal mass: bins about as wide as keep that
        // bound at a quarter of what may be left out, then finer where that
        // fell short. (Neither estimate need hold: the width changes only
        // how closely the bound comes.)
        double binReach = 0;
        auto list = [&]() {
            if (binnedAlways_ || !MakeGroup(membersB_, floor, groupB_, &allowed_))
                return false;
            binned_.Make(groupB_.ByUnit, sign);
            listed = true;
            return true;
        };
        if (!binnedAlways_ && estimatedB_ <= kListedB) {
            if (!list())
                return false;
        } else {
            const double r = static_cast<double>(want / (4 * 1.6L * 0.12L * product_.P[i]));
            binReach = r > 1e-6 ? std::min(r, 0.1) : 1e-6;
            // Past the limits of a listed group it stays in bins.
            if (estimatedB_ <= static_cast<double>(MaxTilted) &&
                static_cast<double>(PlanBins(membersB_, sign, l, binReach, binSums_, kMostBins)) > 4 * estimatedB_)
                list();
        }
        // Finer bins only while they still grow in number: a unit's are at
        // most 2^16. Bins that outnumber the compositions hold one or none
        // each, and cost more to clear and to sum than they sharpen the bound
        // on the bin that the edge cuts: the first are at most about as many
        // as the compositions, finer ones four times as many each time.
        size_t binsBefore = 0;
        double mostBins = std::max(estimatedB_, 1.0);
        for (;; binReach /= 4, mostBins *= 4) {
            if (!listed && !BinGroup(membersB_, floor, sign, l, binReach, mostBins, binSums_))
                return false;
            const std::vector<TBinned::TUnit>& unitsOfB = listed ? binned_.Units : binSums_.Units;
            const size_t unitsB = unitsOfB.size(), bins = listed ? binned_.Start.size() - 1 : binSums_.Bins.size();
            // From each bin on, the sums of q e^(-lambda (y - y_k)) and of
            // that times (y - y_k), y_k the bin's lower edge; and the bounds
            // on the largest smoothed tails (as TBinned::Smoothed) along.
            // Bins in sums: the sums from each bin on take the place of its
            // own, its own W that of Half.
            if (listed) {
                fromP_.assign(bins + 1, 0);
                fromW_.assign(bins + 1, 0);
                weight_.resize(binned_.Items.size());
            }
            std::vector<Extended> listedB(unitsB, 0);
            std::vector<double> mostB(unitsB, 0), mostBW(unitsB, 0);
            for (std::vector<Extended>& t : listedTilted)
                t.assign(unitsB, 0);
            for (size_t u = 0; u < unitsB; ++u) {
                const TBinned::TUnit& unit = unitsOfB[u];
                if (unit.Bins == 0)
                    continue;
                double nextP = 0, nextW = 0, aboveHalf = 0, unitMass = 0, most = 0, mostHalf = 0;
                const double decay = std::exp(-l * unit.Width), decayHalf = std::exp(-l / 2 * unit.Width);
                for (std::uint32_t b = unit.First + unit.Bins; b-- > unit.First;) {
                    double mass = 0, half = 0, p = 0, w = 0;
                    if (listed) {
                        const double lower = unit.Least + unit.Width * (b - unit.First);
                        for (std::uint32_t k = binned_.Start[b]; k < binned_.Start[b + 1]; ++k) {
                            const double d = binned_.Y[k] - lower, h = Decay(l / 2 * std::max(0.0, d));
                            const double q = binned_.Items[k].P, f = q * h * h;
                            weight_[k] = h * h;
                            mass += q;
                            half += q * h;
                            p += f;
                            w += f * d;
                        }
                    } else {
                        const TBinSums::TBin& bin = binSums_.Bins[b];
                        mass = bin.Mass;
                        half = bin.Half;
                        p = bin.W;
                        w = bin.WM;
                    }
                    unitMass += mass;
                    most = std::max(most, mass + nextP);
                    mostHalf = std::max(mostHalf, mass + aboveHalf);
                    aboveHalf = half + decayHalf * aboveHalf;
                    const double own = p;
                    w += decay * (nextW + unit.Width * nextP);
                    p += decay * nextP;
                    nextP = p;
                    nextW = w;
                    if (listed) {
                        fromP_[b] = p;
                        fromW_[b] = w;
                    } else {
                        TBinSums::TBin& bin = binSums_.Bins[b];
                        bin.W = p;
                        bin.WM = w;
                        bin.Half = own;
                    }
                }
                listedB[u] = unitMass;
                // From the unit's least y, the sums of each bin's own from
                // its lower edge: what it lists weighted e^(-kappa Y).
                listedTilted[0][u] = std::exp(-lambda * unit.Least) * nextP;
                listedTilted[1][u] = std::exp(-lambda / 2 * unit.Least) * aboveHalf;
                mostB[u] = most;
                mostBW[u] = mostHalf * 2 / (std::numbers::e * l);
            }
            // Each composition of A against the bins of B above the edge,
            // whole, and the bin that the edge cuts.
            Extended kept = 0, cut = 0, cutMoment = 0;
            tail = moment = 0;
            for (size_t uA = 0; uA < a.Units(); ++uA) {
                const long long uB = s - static_cast<long long>(uA);
                if (uB < 0 || uB >= static_cast<long long>(unitsB))
                    continue;
                const TBinned::TUnit& unit = unitsOfB[static_cast<size_t>(uB)];
                if (unit.Bins == 0)
                    continue;
                const Extended total = listedB[static_cast<size_t>(uB)];
                const double rise = std::exp(l * unit.Width);
                // In doubles within a unit, as the bins' own sums are.
                double keptA = 0, tailA = 0, momentA = 0, cutA = 0, cutMomentA = 0;
                for (const TComposition& c : a.At(uA)) {
                    keptA += c.P;
                    // The b with sign (a.X + b.X - edge) >= 0: y_b >= need.
                    const double need = y - sign * c.X;
                    const long long k = TBinned::Bin(unit, need);
                    if (k >= static_cast<long long>(unit.Bins))
                        continue;
                    double p = 0, w = 0;
                    // From the next bin's edge, e^(-lambda d); the bin of
                    // `need` is lifted from its own edge by e^(lambda (width - d)).
                    const double d = unit.Least + unit.Width * static_cast<double>(k + 1) - need, f = Decay(l * d);
                    if (k + 1 < static_cast<long long>(unit.Bins)) {
                        const std::uint32_t b = unit.First + static_cast<std::uint32_t>(k + 1);
                        const double from = listed ? fromP_[b] : binSums_.Bins[b].W,
                                     fromW = listed ? fromW_[b] : binSums_.Bins[b].WM;
                        p += f * from;
                        w += f * (fromW + d * from);
                    }
                    if (k >= 0) {
                        const std::uint32_t b = unit.First + static_cast<std::uint32_t>(k);
                        const double lift = f * rise;
                        if (listed) {
                            for (std::uint32_t j = binned_.Start[b]; j < binned_.Start[b + 1]; ++j)
                                if (binned_.Y[j] >= need) {
                                    const double d = binned_.Y[j] - need, f = binned_.Items[j].P * weight_[j] * lift;
                                    p += f;
                                    w += f * d;
                                }
                        } else {
                            // At most each composition of the bin whole, and
                            // at most its weight from the bin's edge lifted.
                            const double out = std::min(binSums_.Bins[b].Mass, binSums_.Bins[b].Half * lift);
                            cutA += c.P * out;
                            cutMomentA += c.P * out * std::min<double>(unit.Width, static_cast<double>(reach));
                        }
                    }
                    tailA += c.P * p;
                    momentA += c.P * w;
                }
                kept += keptA * total;
                tail += tailA;
                moment += momentA;
                cut += cutA;
                cutMoment += cutMomentA;
            }
            left = std::max<Extended>(0, product_.P[i] - kept);
            leftMoment = left * reach;
            // What a pair left out adds is bounded far closer by the pairs'
            // own structure: a pair of a listed composition of one group
            // and one left out of the other adds, for the one left out
            // wherever it lies, at most the largest that the listed ones of
            // the first can add beyond the edge under their weight
            // e^(-lambda u); each group's left out by nominal mass is its
            // exact total less what it lists.
            Extended bound = 0, boundMoment = 0;
            for (bool sharp = chernoff;; sharp = true) {
                for (int pass = 0; pass < 2; ++pass) {
                    bound = boundMoment = 0;
                    for (long long v = totalB.First; v < totalB.First + static_cast<long long>(totalB.P.size()); ++v) {
                        const long long u = s - v;
                        if (u < 0 || u >= static_cast<long long>(a.Units()))
                            continue;
                        const Extended inB =
                            v >= 0 && v < static_cast<long long>(unitsB) ? listedB[static_cast<size_t>(v)] : 0;
                        const Extended out = std::max<Extended>(0, exact(totalB, v) - inB);
                        Extended most = out * mostA[static_cast<size_t>(u)];
                        Extended mostW = out * mostAW[static_cast<size_t>(u)];
                        if (chernoff && out > 0) {
                            for (int k = 0; k < kKappas; ++k) {
                                const Extended whole = exact(tiltedB[k], v);
                                const Extended inTilted = v >= 0 && v < static_cast<long long>(unitsB)
                                                              ? listedTilted[k][static_cast<size_t>(v)]
                                                              : 0;
                                const Extended unlisted = std::max<Extended>(0, whole - inTilted) + 1e-10L * whole;
                                const Extended t = std::exp(kappas[k] * y) * sumA[k][static_cast<size_t>(u)] * unlisted;
                                most = std::min(most, t);
                                if (kappas[k] < lambda)
                                    mostW = std::min(mostW, t / (std::numbers::e_v<Extended> * (lambda - kappas[k])));
                            }
                        }
                        bound += most;
                        boundMoment += mostW;
                    }
                    // The smoothed tails of A, taken at each listed y, where
                    // this part matters.
                    if (smoothedA || bound <= want / 16)
                        break;
                    smoothedA = tiltedA = true;
                    for (std::vector<double>& t : tiltedAt)
                        t.assign(a.Units(), 0);
                    for (size_t u = 0; u < a.Units(); ++u) {
                        double t[kKappas];
                        tiltedA = SmoothedTail(a.At(u), sign, l, cellsA_, mostA[u], mostAW[u], t) && tiltedA;
                        mostAW[u] *= 2 / (std::numbers::e * l);
                        for (int k = 0; k < kKappas; ++k)
                            tiltedAt[k][u] = t[k];
                    }
                }
                for (long long u = totalA.First; u < totalA.First + static_cast<long long>(totalA.P.size()); ++u) {
                    const Extended inA =
                        u >= 0 && u < static_cast<long long>(a.Units()) ? listedA[static_cast<size_t>(u)] : 0;
                    const Extended out = std::max<Extended>(0, exact(totalA, u) - inA);
                    if (out == 0)
                        continue;
                    const long long v = s - u;
                    const bool in = v >= 0 && v < static_cast<long long>(unitsB);
                    const Extended outB =
                        std::max<Extended>(0, exact(totalB, v) - (in ? listedB[static_cast<size_t>(v)] : 0));
                    bound += out * ((in ? mostB[static_cast<size_t>(v)] : 0) + outB);
                    boundMoment += out * ((in ? mostBW[static_cast<size_t>(v)] : 0) + outB * reach);
                }
                // The target holds a margin: a near miss is taken as it is.
                if (sharp || std::min(left, bound) + cut <= want * 1.1L)
                    break;
                sharpen();
            }
            left = std::min(left, bound) + cut;
            leftMoment = std::min(leftMoment, boundMoment) + cutMoment;
            // Where the bin that the edge cuts still holds too much once the
            // bins can grow no finer, a deeper walk cannot help (it only
            // adds to that bin): the group is listed, and where it is too
            // large for that, the walk says so. A near miss is taken as it
            // is, as above: listing costs more than the margin is worth.
            const bool finest = binSums_.Bins.size() >= kMostBins / 4 || binSums_.Bins.size() <= binsBefore;
            if (!listed && left > want * 1.1L && cut > left / 4 && finest) {
                if (list())
                    continue;
                cutLimited_ = true;
            }
            if (listed || left <= want || cut <= left / 4 || finest)
                return true;
            binsBefore = binSums_.Bins.size();
        }
    }

private:
    std::span<const TMostAbundantEntry* const> entries_;
    // The tilted entries of a walk under the tilt, which this owns.
    std::unique_ptr<std::vector<TMostAbundantEntry>> ownedEntries_;
    std::vector<const TMostAbundantEntry*> ownedParts_;
    TUnitDefects defects_;
    std::vector<TEntry> all_;
    TUnits product_;
    std::unique_ptr<TDefectTails> tails_;
    size_t walkLimit_ = MaxWalked;
    std::vector<size_t> membersA_, membersB_;
    std::vector<char> allowed_;
    // How many compositions the second group was estimated to hold.
    double estimatedB_ = 0;
    // Whether the last groups exceeded the limits.
    bool limited_ = false;
    // The lists of the walks, which every calculator of a thread shares:
    // one walks at a time, each making its lists anew, and the memory of
    // the large ones is then taken once.
    struct TScratch {
        std::vector<TByUnit> Lists;
        std::vector<std::vector<size_t>> UnitOrder;
        std::vector<std::vector<double>> Below;
        std::vector<TFound> Found;
        std::vector<TRun> Runs;
        TGroup GroupA, GroupB;
        std::vector<Extended> RunP, RunW;
        std::vector<double> FromP, FromW;
        TBinned Binned;
        std::vector<TCell> CellsA;
        TBinSums BinSums;
        std::vector<double> Weight;
        TFactors Factors;
    };
    static TScratch& Scratch()
    {
        thread_local TScratch scratch;
        return scratch;
    }
    TScratch& scratch_ = Scratch();
    std::vector<TByUnit>& lists_ = scratch_.Lists;
    std::vector<std::vector<size_t>>& unitOrder_ = scratch_.UnitOrder;
    std::vector<std::vector<double>>& below_ = scratch_.Below;
    std::vector<TFound>& found_ = scratch_.Found;
    std::vector<TRun>& runs_ = scratch_.Runs;
    TGroup &groupA_ = scratch_.GroupA, &groupB_ = scratch_.GroupB;
    std::vector<Extended> &runP_ = scratch_.RunP, &runW_ = scratch_.RunW;
    std::vector<double> &fromP_ = scratch_.FromP, &fromW_ = scratch_.FromW;
    TBinned& binned_ = scratch_.Binned;
    std::vector<TCell>& cellsA_ = scratch_.CellsA;
    TBinSums& binSums_ = scratch_.BinSums;
    std::vector<double>& weight_ = scratch_.Weight;
    TFactors& factors_ = scratch_.Factors;
    Extended base_ = 0, zdiv_ = 1, width_ = 0, tolerance_ = 0;
    // Whether product_.Top is each nominal mass's most probable composition
    // (else a bound above it), once MakePeaks has run.
    bool peaksMade_ = false, peakKnown_ = false;
    bool valid_ = false, binnedAlways_ = false, cutLimited_ = false;
};

// How many whole mass units above the entry's lightest composition its
// pattern holds every composition: the peaks of each unit counted against
// the number of compositions there (multisets of heavier atoms, the rest of
// the lightest isotope). Units stay whole while the defects of the heavier
// atoms add up to less than 0.4.
int CompleteUnits(const TMostAbundantEntry& e)
{
    Extended lightest = 0, total = 0;
    if (!e.HasPattern || e.Pattern.empty() || e.Count <= 0 || !LightestAndTotal(e, lightest, total))
        return -1;
    if (!(std::fabs(e.Pattern[0].Mass - static_cast<Extended>(e.Count) * lightest) < 1e-6L))
        return -1;
    std::vector<long long> shifts;
    Extended slope = 0;
    bool lightestSeen = false;
    for (size_t i = 0; i < e.Masses.size(); ++i)
        if (e.Abundances[i] > 0 && std::isfinite(e.Masses[i])) {
            const Extended above = e.Masses[i] - lightest;
            const long long shift = std::llround(above);
            if (shift == 0) {
                if (lightestSeen)
                    return -1;
                lightestSeen = true;
                continue;
            }
            if (shift < 0 || shift > 1000)
                return -1;
            shifts.push_back(shift);
            slope = std::max(slope, std::fabs(above - static_cast<Extended>(shift)) / static_cast<Extended>(shift));
        }
    if (shifts.empty())
        return INT_MAX;
    constexpr long long kMostUnits = 64;
    const long long limit = std::min<long long>(kMostUnits, slope > 0 ? static_cast<long long>(0.4L / slope) : kMostUnits);
    const size_t units = static_cast<size_t>(std::max<long long>(limit, 0)) + 1;
    const size_t atoms = std::min<size_t>(static_cast<size_t>(e.Count), units) + 1;
    // ways[a][u]: multisets of a heavier atoms adding u units.
    std::vector<double> ways(atoms * units, 0);
    ways[0] = 1;
    for (long long shift : shifts)
        for (size_t a = 1; a < atoms; ++a)
            for (size_t u = static_cast<size_t>(shift); u < units; ++u)
                ways[a * units + u] += ways[(a - 1) * units + u - static_cast<size_t>(shift)];
    int complete = -1;
    size_t bucket = 0;
    for (size_t u = 0; u < units; ++u) {
        double compositions = 0;
        for (size_t a = 0; a < atoms; ++a)
            compositions += ways[a * units + u];
        while (bucket < e.Buckets.size() && e.Buckets[bucket].Index < static_cast<long long>(u))
            ++bucket;
        const double held = bucket < e.Buckets.size() && e.Buckets[bucket].Index == static_cast<long long>(u)
                                ? static_cast<double>(e.Buckets[bucket].Count)
                                : 0;
        if (held != compositions)
            break;
        complete = static_cast<int>(u);
    }
    return complete;
}

// Whether an entry has more isotopes than any element of a protein.
bool ManyIsotopes(std::span<const TMostAbundantEntry* const> entries)
{
    for (const TMostAbundantEntry* e : entries) {
        size_t isotopes = 0;
        for (size_t i = 0; i < e->Masses.size(); ++i)
            isotopes += e->Abundances[i] > 0 ? 1 : 0;
        if (isotopes > kLightIsotopes)
            return true;
    }
    return false;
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
        out.CompleteUnits = INT_MAX;
        MakeUnitSpan(out, out.Span);
        return true;
    }
    for (int i = 1; i <= m; ++i) {
        const TIsotop iso = e.GetIsotope(i);
        out.Masses.push_back(iso.Mass);
        out.Abundances.push_back(iso.Abundance);
    }
    MakeUnitSpan(out, out.Span);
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
    out.CompleteUnits = CompleteUnits(out);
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
    // The 3-digit patterns of elements of many isotopes whose product is
    // this large take longer over their nominal masses than the clusters of
    // the complete fine structure: those are asked for first.
    const bool many = minShare == 0 && exactFirst_ && ManyIsotopes(entries_);
    if (many && size_ > CostlyPeaks)
        return false;
    // Where these patterns cannot order the two largest clusters, deeper
    // ones of elements of many isotopes cost more than the clusters of the
    // complete fine structure: those are asked for next.
    exactFirst_ = many;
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

bool TMostAbundantMass::ExactTop(int charge, Extended& mass, Extended& error)
{
    // The clusters of the complete fine structure depend on the entries'
    // isotopes and counts alone, the same at every depth: where they were
    // beyond the limits once, they are again.
    if (exactFailed_)
        return false;
    TExactClusters exact(entries_, charge);
    exactFailed_ = !exact.Top(kExactTolerance, mass, error);
    return !exactFailed_;
}

Extended TMostAbundantMass::Compute(size_t count, const TSupply& supply, int charge, TIsoPeakList* fine)
{
    Extended mass = 0, gap = 0, missing = 0;
    patternMass_ = 0;
    clusterError_ = -1;
    exactFailed_ = false;
    if (WholeNominalMass(count, supply, charge, mass)) {
        patternMass_ = mass;
        return mass;
    }
    if (!shallowIsDepth0_ && !entries_.empty()) {
        // An entry whose 3-digit pattern keeps too little: the clusters of
        // the complete fine structure are found without deeper patterns,
        // which cost far more.
        Extended error = 0;
        if (ExactTop(charge, mass, error)) {
            clusterError_ = error;
            madeFine_ = false;
            parts_.clear();
            size_ = 0;
            return mass;
        }
    }
    Extended minShare = 0;
    exactFirst_ = true;
    while (!Pass(count, supply, minShare, charge, fine != nullptr, mass, gap, missing) && minShare < kDeepestShare) {
        if (exactFirst_) {
            exactFirst_ = false;
            Extended error = 0, exactMass = 0;
            if (ExactTop(charge, exactMass, error)) {
                clusterError_ = error;
                parts_.clear();
                size_ = 0;
                return exactMass;
            }
            continue;
        }
        // Each entry leaves out less than half the lead, shared among them;
        // a lead that stays within the rounding of 9 digits is a tie.
        const Extended each = gap / (2 * static_cast<Extended>(std::max<size_t>(entries_.size(), 1)));
        minShare = std::min(kDeepestShare, std::max(1 - each, minShare > 0 ? 1 - (1 - minShare) / 10 : kDeepShare));
    }
    patternMass_ = mass;
    // The value of the patterns stands where it is that close to the
    // cluster of the complete fine structure; where it is not, or cannot be
    // shown to be, that cluster's mass replaces it.
    if (!entries_.empty() && !PatternsHoldTheCluster(entries_, charge, mass) &&
        !(parts_.empty() && WholeNominalMassIsItsCluster(entries_, charge, mass))) {
        Extended exactMass = mass, error = 0;
        const bool found = ExactTop(charge, exactMass, error);
        if (!found) {
            exactMass = mass;
            error = 0;
            // Else, where the patterns gave the value and the most probable
            // nominal mass is its own cluster whole, its mean is that
            // cluster's mass, which the distributions by nominal mass give.
            if (!parts_.empty()) {
                TNominalTop top;
                const Extended whole = MostAbundantByNominalMass(entries_, charge, nullptr, &top);
                if (top.Valid && top.Abundance * (1 - 1e-10L) > top.Second &&
                    WholeNominalMassIsItsCluster(entries_, charge, whole))
                    exactMass = whole;
            }
        }
        if (!(std::fabs(exactMass - mass) + error <= kKeepDistance))
            mass = exactMass;
        if (found)
            clusterError_ = std::fabs(exactMass - mass) + error;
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

bool SmoothedTailBounds(std::span<const std::pair<double, double>> compositions, int sign, double lambda,
                        double& most, double& half, std::array<double, 2>& tilted)
{
    std::vector<TExactClusters::TComposition> list;
    list.reserve(compositions.size());
    for (const auto& [p, x] : compositions)
        list.push_back({p, x});
    std::vector<TExactClusters::TCell> cells;
    return TExactClusters::SmoothedTail(list, sign, lambda, cells, most, half, tilted.data());
}

bool WalkedTailSums(std::span<const TMostAbundantEntry* const> entries, long long s, int sign, Extended edge,
                    Extended lambda, Extended depth, Extended want, bool binned, TWalkedTail& out)
{
    out = TWalkedTail();
    if ((sign != 1 && sign != -1) || !std::isfinite(edge) || !(lambda > 0) || !std::isfinite(lambda) ||
        !(depth > 0) || !(depth <= 1) || std::isnan(want))
        return false;
    TExactClusters walk(entries, 0);
    if (!walk.Valid())
        return false;
    if (binned)
        walk.BinAlways();
    return walk.TailSums(s, sign, edge, lambda, depth, want, out.Tail, out.Moment, out.Left, out.LeftMoment);
}

} // namespace MS
