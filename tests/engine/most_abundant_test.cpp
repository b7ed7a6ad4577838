#include "engine/element.h"
#include "engine/formula.h"
#include "engine/most_abundant.h"
#include "engine/most_abundant_cache.h"
#include "cluster_reference.h"
#include "rtl/convert.h"
#include "time_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

using MS::TFormula;

namespace {

// The same clustering of the fine structure at 9 digits, labels as natural
// isotopes.
long double NineDigitReference(const std::string& text)
{
    TFormula f;
    EXPECT_TRUE(f.Parse(text));
    const TIsoPeakList* fine = f.FineStructure(9, true, true);
    EXPECT_NE(fine, nullptr);
    if (!fine || fine->empty())
        return 0;
    std::vector<cluster_ref::TPeak> peaks;
    for (const TIsoPeak& p : *fine)
        peaks.push_back({p.Mass, p.Abundance});
    return cluster_ref::TopCluster(peaks, f.GetCharge());
}

long double MostAbundant(const std::string& text)
{
    TFormula f;
    EXPECT_TRUE(f.Parse(text));
    return f.MostAbundantMass();
}

// Masses of the isotopes of one element symbol by whole mass units above the
// lightest, each unit with its probability and probability-weighted mass.
struct TBins {
    long double base = 0; // mass of the lightest composition
    std::vector<long double> p, pm;
};

TBins Convolve(const TBins& a, const TBins& b)
{
    TBins r;
    r.base = a.base + b.base;
    r.p.assign(a.p.size() + b.p.size() - 1, 0);
    r.pm.assign(r.p.size(), 0);
    for (size_t i = 0; i < a.p.size(); ++i)
        for (size_t j = 0; j < b.p.size(); ++j) {
            r.p[i + j] += a.p[i] * b.p[j];
            r.pm[i + j] += a.pm[i] * b.p[j] + a.p[i] * b.pm[j];
        }
    // Units far below the largest change nothing that matters here.
    long double top = 0;
    for (long double x : r.p)
        top = std::max(top, x);
    size_t lo = 0, hi = r.p.size();
    while (lo + 1 < hi && r.p[lo] < top * 1e-40L)
        ++lo;
    while (hi > lo + 1 && r.p[hi - 1] < top * 1e-40L)
        --hi;
    r.base += lo;
    r.p.assign(r.p.begin() + static_cast<long>(lo), r.p.begin() + static_cast<long>(hi));
    r.pm.assign(r.pm.begin() + static_cast<long>(lo), r.pm.begin() + static_cast<long>(hi));
    return r;
}

// Most probable nominal mass of a formula and its mean mass, by plain
// convolution of its atoms one count at a time (doubling): pm holds the
// probability-weighted excess over base + unit.
long double ByNominalMass(const std::string& text)
{
    TFormula f;
    EXPECT_TRUE(f.Parse(text));
    TBins total;
    total.p = {1};
    total.pm = {0};
    for (int i = 0; i < f.Count(); ++i) {
        MS::TElement* e = f.Items(i);
        long double lightest = e->GetIsotope(1).Mass, sum = 0;
        for (int k = 1; k <= e->IsotopeCount(); ++k) {
            lightest = std::min(lightest, e->GetIsotope(k).Mass);
            sum += e->GetIsotope(k).Abundance;
        }
        TBins atom;
        atom.base = lightest;
        for (int k = 1; k <= e->IsotopeCount(); ++k) {
            const TIsotop iso = e->GetIsotope(k);
            const auto unit = static_cast<size_t>(std::llround(iso.Mass - lightest));
            if (atom.p.size() <= unit) {
                atom.p.resize(unit + 1, 0);
                atom.pm.resize(unit + 1, 0);
            }
            atom.p[unit] += iso.Abundance / sum;
            atom.pm[unit] += iso.Abundance / sum * (iso.Mass - lightest - unit);
        }
        TBins power;
        power.p = {1};
        power.pm = {0};
        for (int n = e->GetCount(); n > 0; n >>= 1) {
            if (n & 1)
                power = Convolve(power, atom);
            if (n > 1)
                atom = Convolve(atom, atom);
        }
        total = Convolve(total, power);
    }
    size_t best = 0;
    for (size_t i = 1; i < total.p.size(); ++i)
        if (total.p[i] > total.p[best])
            best = i;
    const long double m = total.base + best + total.pm[best] / total.p[best];
    const long double z = std::fabs(static_cast<long double>(f.GetCharge()));
    return z > 1 ? m / z : m;
}

// The entries of a formula for the exact reference: a chosen isotope counts
// for every atom of its entry, as the main window counts it.
std::vector<cluster_ref::TEntry> EntriesOf(TFormula& f)
{
    std::vector<cluster_ref::TEntry> out;
    for (int i = 0; i < f.Count(); ++i) {
        MS::TElement* e = f.Items(i);
        if (e->GetCount() <= 0 || !e->IsValid())
            continue;
        cluster_ref::TEntry entry{e->GetCount(), {}};
        for (int k = 1; k <= e->IsotopeCount(); ++k) {
            const TIsotop iso = e->GetIsotope(k);
            const bool label = e->GetIsotopeNumber() > 0;
            if (label ? iso.MassNumber != e->GetIsotopeNumber() : !(iso.Abundance > 0))
                continue;
            entry.isotopes.push_back({iso.Mass, label ? 1.0L : iso.Abundance});
        }
        out.push_back(entry);
    }
    return out;
}

// The same entries as the calculator's material: counts, masses and
// abundances.
std::vector<MS::TMostAbundantEntry> MaterialOf(const std::vector<cluster_ref::TEntry>& reference)
{
    std::vector<MS::TMostAbundantEntry> entries;
    for (const cluster_ref::TEntry& e : reference) {
        MS::TMostAbundantEntry entry;
        entry.Count = e.count;
        for (const cluster_ref::TIsotope& iso : e.isotopes) {
            entry.Masses.push_back(iso.mass);
            entry.Abundances.push_back(iso.abundance);
        }
        entries.push_back(entry);
    }
    return entries;
}

// The largest cluster of the complete fine structure of `text`.
cluster_ref::TExactCluster Exact(const std::string& text)
{
    TFormula f;
    EXPECT_TRUE(f.Parse(text));
    return cluster_ref::ExactTopCluster(EntriesOf(f), f.GetCharge());
}

// The value as the main window computes it, the value of the patterns
// before the complete fine structure checked it, and the bound the
// calculator proves on its distance from the largest cluster of the
// complete fine structure (negative where it did not find that cluster).
struct TCalculated {
    long double Value = 0, Patterns = 0, ClusterError = -1;
};
TCalculated Calculate(TFormula& f)
{
    std::vector<MS::TMostAbundantMass::TMade> made(static_cast<size_t>(f.Count()));
    MS::TMostAbundantMass calc;
    TCalculated r;
    r.Value = calc.Compute(
        static_cast<size_t>(f.Count()),
        [&](size_t i, long double minShare) {
            return MS::TMostAbundantMass::Material(*f.Items(static_cast<int>(i)), MS::TChosenIsotopes::AsWritten,
                                                   minShare, made[i]);
        },
        f.GetCharge());
    r.Patterns = calc.PatternMass();
    r.ClusterError = calc.ClusterError();
    return r;
}

// The value within the bound the calculator proves, wherever it proves one,
// and that bound within 1 uDa: the reference knows the cluster to within
// `referenceError`, and the two sums round apart by some 1e-16 of the mass.
// A step that moves the value without widening its bound shows here even
// where the value stays within 1 uDa.
void ExpectTheProvedBoundHolds(TFormula& f, long double reference, long double referenceError)
{
    const TCalculated calculated = Calculate(f);
    const long double value = calculated.Value, error = calculated.ClusterError;
    EXPECT_EQ(value, f.MostAbundantMass());
    if (error < 0)
        return;
    EXPECT_LE(error, 1e-6L);
    EXPECT_LE(std::fabs(value - reference), error + referenceError + std::fabs(reference) * 1e-15L)
        << static_cast<double>((value - reference) * 1e6L) << " uDa off, proved within "
        << static_cast<double>(error * 1e6L) << " uDa";
}

// The formula's own value and the search cache's, each within 1 uDa of the
// exact cluster, which the reference must know to far better than that.
void ExpectTheExactCluster(const std::string& text, const cluster_ref::TExactCluster& exact)
{
    SCOPED_TRACE(text);
    ASSERT_TRUE(exact.valid);
    ASSERT_LT(exact.bound, 1e-7L);
    TFormula f;
    ASSERT_TRUE(f.Parse(text));
    const long double own = f.MostAbundantMass();
    EXPECT_LE(std::fabs(own - exact.mass), 1e-6L) << static_cast<double>((own - exact.mass) * 1e6L) << " uDa";
    ExpectTheProvedBoundHolds(f, exact.mass, exact.bound);
    MS::TMostAbundantCache cache(f);
    EXPECT_EQ(cache.Mass(), own);
}

} // namespace

// The whole nominal mass stands for its cluster only where that is proved:
// bounds on the defects that had tilted onto a single composition let it
// stand where 5.3 % of it lay outside the summing window (Kr4Sm2 0.59 mDa
// off, Sm4Se3 44 uDa, Se6Nd12Zn8+ 5.5 uDa, Se3 4.9 uDa).
TEST(MostAbundantMass, TheWholeNominalMassStandsForItsClusterOnlyWhereProved)
{
    for (const char* text : {"Kr4Sm2", "Kr4Sm2+2", "Kr3Sm2", "Kr4Sm3-", "Sm4Se3", "Sm4Se3+3", "Se3", "Se3-2", "Se4"})
        ExpectTheExactCluster(text, Exact(text));
    // The values of the complete fine structure, to the digits shown.
    EXPECT_EQ(rtl::FloatToStrFixed(MostAbundant("Kr4Sm2"), 15, 6), "636.483840");
    EXPECT_EQ(rtl::FloatToStrFixed(MostAbundant("Sm4Se3"), 15, 6), "839.425367");
    EXPECT_EQ(rtl::FloatToStrFixed(MostAbundant("Se3"), 15, 6), "237.750655");
    // Its reference walks 34 million compositions: here as that walk gave it
    // (down to 1e-11 of the largest, 5 nDa at most left out).
    EXPECT_NEAR(static_cast<double>(MostAbundant("Se6Nd12Zn8+")), 2726.854359069, 1e-6);
    TFormula f;
    ASSERT_TRUE(f.Parse("Se6Nd12Zn8+"));
    ExpectTheProvedBoundHolds(f, 2726.854359069L, 0.005e-6L);
}

// The value is the mass of the cluster of the complete fine structure to
// within 1 uDa, also where the 3-digit patterns keep enough probability to
// decide which cluster it is but miss some of its compositions (-203 uDa
// for C5H11P2S1Yb1, whose 3-digit window even came from another lightest
// peak; -19.7 uDa for Fe7, the element sheet's seven atoms of iron), for
// halogenated molecules, multi-metal formulas and charged ones.
TEST(MostAbundantMass, TheValueIsTheCompleteFineStructuresCluster)
{
    for (const char* text :
         {"C5H11P2S1Yb1", "C5H11P2SYb+2", "Fe7", "Fe7-3", "C7H15O7PCl3Br2", "C26H43N6SBr3", "C4H6N4Ge7Ca2Nd4-2",
          "C6H14O4Sn8+3", "C23H47NO11PRu12", "C33H4N3O7PCu7Ni8Te4+", "C254H377N65O75S6", "C254H377N65O75S6+3",
          "Mo6Cl14-2", "Sn10", "C20H30Sn2Cl2",
          // A charge that outweighs the atoms, whose tilted isotopes once
          // left a share of nothing to divide by.
          "B-28HS3"})
        ExpectTheExactCluster(text, Exact(text));
    EXPECT_EQ(rtl::FloatToStrFixed(MostAbundant("C5H11P2S1Yb1"), 15, 6), "338.944602");
    EXPECT_EQ(rtl::FloatToStrFixed(MostAbundant("Fe7"), 15, 6), "391.544607");
}

// Three metals of many isotopes (2.5 kDa) whose largest cluster's window
// cuts off a tail of about 1e-4 of it, which only walks of some 10^5
// compositions under the tilt pin down: the value stood 4.7 uDa off where
// those walks were beyond their limits. Its reference walks every
// composition of the nominal mass down to 1e-10 of the largest (about a
// minute, 0.06 uDa left out; cluster_ref::ExactTopCluster without its
// checks of the groups, which bounds on the defects alone cannot pass
// here): the value as that walk gave it.
TEST(MostAbundantMass, ThreeMetalsOfManyIsotopesAreTheCompleteFineStructuresCluster)
{
    TFormula f;
    ASSERT_TRUE(f.Parse("C17H18N6O11Pd5Nd6Se8"));
    const long double own = f.MostAbundantMass();
    EXPECT_NEAR(static_cast<double>(own), 2511.429380808, 1e-6);
    ExpectTheProvedBoundHolds(f, 2511.429380808L, 0.06e-6L);
    MS::TMostAbundantCache cache(f);
    EXPECT_EQ(cache.Mass(), own);
}

// A walk under a tilt bounds what it leaves out. Over every composition of
// small formulas of three metals (each entry's compositions enumerated one
// by one, combined on the most probable nominal mass), the sums beyond an
// edge, of q e^(-lambda (y - edge)) and of that times (y - edge), lie
// between what a walk finds and that plus its bounds: on both sides, at
// shallow and deep walks, with coarse and fine bins, the larger group
// listed or summed in bins.
TEST(MostAbundantMass, AWalkUnderATiltBoundsWhatItLeavesOut)
{
    int walks = 0, close = 0;
    for (const char* text : {"Se4Nd3Ru2", "C2H2Se4Nd3Ru3", "Se8Nd6Ru4"}) {
        SCOPED_TRACE(text);
        TFormula f;
        ASSERT_TRUE(f.Parse(text));
        const std::vector<cluster_ref::TEntry> reference = EntriesOf(f);
        const std::vector<MS::TMostAbundantEntry> entries = MaterialOf(reference);
        std::vector<cluster_ref::detail::TEntryUnits> parts;
        for (const cluster_ref::TEntry& e : reference) {
            parts.emplace_back();
            ASSERT_TRUE(cluster_ref::detail::Enumerate(e, parts.back(), 1e6));
        }
        std::vector<const MS::TMostAbundantEntry*> pointers;
        for (const MS::TMostAbundantEntry& e : entries)
            pointers.push_back(&e);
        // The most probable nominal mass, and every composition on it.
        std::vector<long double> total{1};
        for (const auto& part : parts) {
            std::vector<long double> next(total.size() + part.total.size() - 1, 0);
            for (size_t a = 0; a < total.size(); ++a)
                for (size_t b = 0; b < part.total.size(); ++b)
                    next[a + b] += total[a] * part.total[b];
            total.swap(next);
        }
        const long long s = std::max_element(total.begin(), total.end()) - total.begin();
        std::vector<cluster_ref::TPeak> on; // abundance and defect
        auto walk = [&](auto&& self, size_t i, long long left, long double p, long double excess) -> void {
            if (i == parts.size()) {
                if (left == 0)
                    on.push_back({excess - static_cast<long double>(s), p});
                return;
            }
            // The last entry takes what is left.
            const long long from = i + 1 == parts.size() ? left : 0;
            for (long long u = from; u <= left && u < static_cast<long long>(parts[i].units.size()); ++u)
                for (const auto& c : parts[i].units[static_cast<size_t>(u)])
                    self(self, i + 1, left - u, p * c.p, excess + c.excess);
        };
        walk(walk, 0, s, 1, 0);
        long double mean = 0, spread = 0, all = 0;
        for (const cluster_ref::TPeak& c : on) {
            all += c.abundance;
            mean += c.abundance * c.mass;
        }
        mean /= all;
        for (const cluster_ref::TPeak& c : on)
            spread += c.abundance * (c.mass - mean) * (c.mass - mean);
        spread = std::sqrt(spread / all);
        ASSERT_GT(on.size(), 1000u);
        for (int sign : {1, -1})
            for (long double beyond : {0.5L, 1.5L}) {
                const long double edge = mean + sign * beyond * spread, lambda = 2 / spread;
                long double tail = 0, moment = 0;
                for (const cluster_ref::TPeak& c : on) {
                    const long double t = sign * (c.mass - edge);
                    if (t >= 0) {
                        tail += c.abundance * std::exp(-lambda * t);
                        moment += c.abundance * std::exp(-lambda * t) * t;
                    }
                }
                for (long double depth : {0.3L, 3e-2L, 3e-3L, 3e-4L})
                    for (long double want : {0.3L * tail, 1e-3L * tail})
                        for (bool binned : {false, true}) {
                            SCOPED_TRACE(testing::Message() << "sign " << sign << " edge " << static_cast<double>(beyond)
                                                            << " depth " << static_cast<double>(depth) << " want "
                                                            << static_cast<double>(want / tail) << " binned " << binned);
                            MS::TWalkedTail w;
                            if (!MS::WalkedTailSums(pointers, s, sign, edge, lambda, depth, want, binned, w))
                                continue;
                            ++walks;
                            const long double slack = 1e-12L * all;
                            EXPECT_LE(w.Tail, tail + slack);
                            EXPECT_GE(w.Tail + w.Left, tail - slack);
                            EXPECT_LE(w.Moment, moment + slack);
                            EXPECT_GE(w.Moment + w.LeftMoment, moment - slack);
                            EXPECT_GE(w.Left, 0);
                            EXPECT_GE(w.LeftMoment, 0);
                            if (w.Left < 0.1L * tail)
                                ++close;
                        }
            }
    }
    // The bounds are not vacuous: most deep walks leave out little.
    EXPECT_GT(walks, 100);
    EXPECT_GT(close, 20);
    // Nonsense is refused, not walked.
    TFormula f;
    ASSERT_TRUE(f.Parse("Se4"));
    const std::vector<MS::TMostAbundantEntry> se4 = MaterialOf(EntriesOf(f));
    const MS::TMostAbundantEntry* one[] = {&se4[0]};
    MS::TWalkedTail w;
    const long double nan = std::numeric_limits<long double>::quiet_NaN(),
                      inf = std::numeric_limits<long double>::infinity();
    EXPECT_FALSE(MS::WalkedTailSums(one, 4, 1, nan, 100, 1e-3L, 1e-3L, true, w));
    EXPECT_FALSE(MS::WalkedTailSums(one, 4, 1, inf, 100, 1e-3L, 1e-3L, true, w));
    EXPECT_FALSE(MS::WalkedTailSums(one, 4, 1, 0, nan, 1e-3L, 1e-3L, true, w));
    EXPECT_FALSE(MS::WalkedTailSums(one, 4, 1, 0, 100, 0, 1e-3L, true, w));
    EXPECT_FALSE(MS::WalkedTailSums(one, 4, 0, 0, 100, 1e-3L, 1e-3L, true, w));
    EXPECT_FALSE(MS::WalkedTailSums(one, -1, 1, 0, 100, 1e-3L, 1e-3L, true, w));
    EXPECT_FALSE(MS::WalkedTailSums(one, 1'000'000'000'000LL, 1, 0, 100, 1e-3L, 1e-3L, true, w));
    EXPECT_TRUE(MS::WalkedTailSums(one, 4, 1, 0, 100, 1e-3L, 1e-3L, true, w));
    // An element of one isotope has one composition, at the edge, and
    // leaves the group to be binned without members. Listed, the walk finds
    // it whole; binned, its bin is the one the edge cuts, only bounded.
    MS::TMostAbundantEntry mono;
    mono.Count = 3;
    mono.Masses = {18.998403163L};
    mono.Abundances = {100};
    const MS::TMostAbundantEntry* fluorine[] = {&mono};
    for (bool binned : {false, true}) {
        SCOPED_TRACE(binned);
        ASSERT_TRUE(MS::WalkedTailSums(fluorine, 0, 1, 0, 100, 1e-3L, 1e-3L, binned, w));
        EXPECT_LE(w.Tail, 1 + 1e-12L);
        EXPECT_GE(w.Tail + w.Left, 1 - 1e-12L);
        EXPECT_NEAR(static_cast<double>(w.Moment), 0, 1e-12);
        if (!binned) {
            EXPECT_NEAR(static_cast<double>(w.Tail), 1, 1e-12);
        }
    }
}

// The listed group's bound on what it adds beyond an edge with a
// composition of the other group left out, wherever that lies: never below
// the largest such sum over every place, and close to it where the
// compositions lie spread out (one composition, a tight bunch, spreads
// narrow and wide against the tilt, one so wide that its cells cannot be
// made as narrow as they should, both signs).
TEST(MostAbundantMass, TheListedGroupsTailBoundHoldsWhereverTheEdgeFalls)
{
    struct TCase {
        size_t Count;
        double Spread, Lambda;
    };
    std::mt19937 random(7);
    for (const TCase& c : std::vector<TCase>{{1, 0.1, 50}, {2, 1e-9, 50}, {50, 1e-6, 300}, {60, 0.01, 300},
                                             {2000, 0.05, 300}, {2000, 0.3, 3000}, {3000, 2.0, 10},
                                             {3000, 1.0, 3000}}) {
        std::uniform_real_distribution<double> place(-c.Spread / 2, c.Spread / 2), share(1e-6, 1);
        std::vector<std::pair<double, double>> list(c.Count);
        for (auto& [p, x] : list) {
            p = share(random) * 1e-3;
            x = 0.2 + place(random);
        }
        for (int sign : {1, -1}) {
            SCOPED_TRACE(testing::Message() << c.Count << " compositions over " << c.Spread << ", lambda " << c.Lambda
                                            << ", sign " << sign);
            double most = 0, half = 0;
            std::array<double, 2> tilted{};
            const bool summed = MS::SmoothedTailBounds(list, sign, c.Lambda, most, half, tilted);
            // The sum from c on is largest at a composition's own y.
            auto largest = [&](double lambda) {
                double best = 0;
                for (const auto& from : list) {
                    const double y0 = sign * from.second;
                    double sum = 0;
                    for (const auto& [p, x] : list)
                        if (sign * x >= y0)
                            sum += p * std::exp(-lambda * (sign * x - y0));
                    best = std::max(best, sum);
                }
                return best;
            };
            const double truth = largest(c.Lambda), truthHalf = largest(c.Lambda / 2);
            EXPECT_GE(most, truth * (1 - 1e-12));
            EXPECT_GE(half, truthHalf * (1 - 1e-12));
            EXPECT_LE(most, truth * 1.2);
            EXPECT_LE(half, truthHalf * 1.2);
            // The whole sums weighted e^(-lambda y) and e^(-lambda y / 2):
            // never below, and within a few parts in a million, wherever
            // e^(lambda y / 2) stays within e^300.
            bool inRange = true;
            for (const auto& [p, x] : list)
                inRange = inRange && std::fabs(c.Lambda / 2 * x) < 300;
            EXPECT_EQ(summed, inRange);
            for (int k = 0; k < 2 && summed; ++k) {
                const double kappa = k == 0 ? c.Lambda : c.Lambda / 2;
                long double whole = 0;
                for (const auto& [p, x] : list)
                    whole += p * std::exp(-static_cast<long double>(kappa) * sign * x);
                EXPECT_GE(tilted[static_cast<size_t>(k)], static_cast<double>(whole) * (1 - 1e-12)) << k;
                EXPECT_LE(tilted[static_cast<size_t>(k)], static_cast<double>(whole) * (1 + 1e-5)) << k;
            }
        }
    }
    // Weights that would overflow are refused, not summed.
    double most = 0, half = 0;
    std::array<double, 2> tilted{};
    const std::vector<std::pair<double, double>> far{{1e-3, 10.0}, {1e-3, 10.1}};
    EXPECT_FALSE(MS::SmoothedTailBounds(far, -1, 100, most, half, tilted));
}

// Deep walks under a tilt close in on the tail: where the bins of the
// second group, as fine as they may grow, still leave too much in the bin
// that the edge cuts, the group is listed and that bin taken composition by
// composition, so that walking deeper leaves out less. (Summed in bins,
// these walks left out some 3e-7 however deep they went, and a formula of
// three metals walked twelve ever deeper ones in vain: C8H15NTi11Ni10Sm8
// took 130 ms.)
TEST(MostAbundantMass, DeeperWalksLeaveOutLessWhereTheEdgesBinHeldThemBack)
{
    TFormula f;
    ASSERT_TRUE(f.Parse("Ti11Ni10Sm8"));
    const std::vector<MS::TMostAbundantEntry> entries = MaterialOf(EntriesOf(f));
    std::vector<const MS::TMostAbundantEntry*> pointers;
    // The nominal mass and the spread of the defects around their mean,
    // from each atom's isotopes.
    long double units = 0, mean = 0, variance = 0;
    for (const MS::TMostAbundantEntry& e : entries) {
        pointers.push_back(&e);
        const long double lightest = *std::min_element(e.Masses.begin(), e.Masses.end());
        long double total = 0, u = 0, m = 0, m2 = 0;
        for (size_t k = 0; k < e.Masses.size(); ++k)
            total += e.Abundances[k];
        for (size_t k = 0; k < e.Masses.size(); ++k) {
            const long double above = e.Masses[k] - lightest, whole = std::round(above), q = e.Abundances[k] / total;
            u += q * whole;
            m += q * (above - whole);
            m2 += q * (above - whole) * (above - whole);
        }
        units += e.Count * u;
        mean += e.Count * m;
        variance += e.Count * (m2 - m * m);
    }
    const long long s = std::llround(units);
    const long double spread = std::sqrt(variance), want = 3e-7L;
    for (long double beyond : {1.0L, 1.5L}) {
        SCOPED_TRACE(static_cast<double>(beyond));
        MS::TWalkedTail deep, deeper;
        ASSERT_TRUE(MS::WalkedTailSums(pointers, s, 1, mean + beyond * spread, 2 / spread, 1e-8L, want, false, deep));
        ASSERT_TRUE(
            MS::WalkedTailSums(pointers, s, 1, mean + beyond * spread, 2 / spread, 1e-9L, want, false, deeper));
        EXPECT_LE(deep.Left, want);
        EXPECT_LT(deeper.Left, deep.Left / 3);
        // Both find the same tail, to within what each leaves out.
        EXPECT_LE(std::fabs(deep.Tail - deeper.Tail), deep.Left + deeper.Left);
    }
}

// Random formulas of organic and heavy many-isotope elements, with charges,
// each within 1 uDa of the exact cluster, the search cache giving the same.
TEST(MostAbundantMass, ARandomBatteryMatchesTheCompleteFineStructure)
{
    const char* heavy[] = {"Sn", "Xe", "Hg", "Mo", "Nd", "Sm", "Se", "Kr", "Fe", "Zn", "Ru", "Yb", "Gd", "Dy",
                           "Cd", "Te", "Ba", "Pt", "W",  "Os", "Er", "Ge", "Ni", "Cr", "Ti", "Ca", "Pd", "Ce",
                           "Cu", "Zr", "Hf", "Pb", "Ir", "Re", "Ag", "Ga", "Li", "K",  "Sr", "Eu", "Tl", "B", "Si"};
    std::mt19937 random(20261215);
    auto pick = [&](int lo, int hi) { return lo + static_cast<int>(random() % static_cast<unsigned>(hi - lo + 1)); };
    int checked = 0;
    for (int i = 0; i < 240; ++i) {
        const int c = pick(1, 40);
        std::string text = "C" + std::to_string(c) + "H" + std::to_string(pick(0, 2 * c + 2));
        if (pick(0, 2))
            text += "N" + std::to_string(pick(1, 6));
        if (pick(0, 2))
            text += "O" + std::to_string(pick(1, 10));
        if (!pick(0, 3))
            text += "S" + std::to_string(pick(1, 3));
        if (!pick(0, 4))
            text += "Cl" + std::to_string(pick(1, 4));
        if (!pick(0, 5))
            text += "Br" + std::to_string(pick(1, 3));
        // Half of them with one or two heavy elements.
        for (int m = pick(0, 3) - 1; m > 0; --m)
            text += std::string(heavy[random() % std::size(heavy)]) + std::to_string(pick(1, 6));
        if (!pick(0, 2)) {
            const int z = pick(1, 4) * (pick(0, 1) ? 1 : -1);
            text += (z > 0 ? "+" : "-") + (std::abs(z) > 1 ? std::to_string(std::abs(z)) : std::string());
        }
        const cluster_ref::TExactCluster exact = Exact(text);
        // Two clusters tied to nine digits may come either way.
        if (!exact.valid || exact.abundance - exact.second < 1e-9L * exact.abundance)
            continue;
        ExpectTheExactCluster(text, exact);
        ++checked;
    }
    EXPECT_GT(checked, 220);
}

// A charge shifts every composition by the charge entries' mass and divides
// the masses by |z|: every route to the value must give (M + q) / |z|, M the
// uncharged formula's. Small fine structures, nominal masses made peak by
// peak, nominal masses of thousands of peaks summed whole, isotope
// distributions by nominal mass (narrow, wide, and the normal approximation),
// whole nominal masses shown to be the clusters, compositions counted, the
// complete fine structure in place of deeper patterns, deeper patterns; each
// for the value of the patterns and for the value shown.
TEST(MostAbundantMass, ChargedFormulasOnEveryRoute)
{
    auto values = [](const std::string& text, long double& patterns, long double& shown, long double& charges) {
        TFormula f;
        ASSERT_TRUE(f.Parse(text));
        charges = 0;
        for (int i = 0; i < f.Count(); ++i)
            if (MS::TElement* e = f.Items(i); e->GetSymbol() == "+" || e->GetSymbol() == "-")
                charges += e->GetCount() * e->GetIsotope(1).Mass;
        const TCalculated calculated = Calculate(f);
        shown = calculated.Value;
        patterns = calculated.Patterns;
        EXPECT_EQ(shown, f.MostAbundantMass());
    };
    for (const char* text : {"C6H12O6", "C254H377N65O75S6", "C1500H2300N400O450S15", "C9000H13500N2250O2700S90",
                             "C2147483647", "Sn2147483647", "Xe12C36H53", "Sn10", "C27H50N6O10Sn9", "C5H11P2SYb",
                             "Si15Dy3C29H45", "C23H47NO11PRu12"}) {
        long double patterns = 0, shown = 0, none = 0;
        values(text, patterns, shown, none);
        for (const char* charge : {"+2", "+5", "-3"}) {
            SCOPED_TRACE(std::string(text) + charge);
            long double chargedPatterns = 0, chargedShown = 0, charges = 0;
            values(std::string(text) + charge, chargedPatterns, chargedShown, charges);
            const long double z = std::fabs(static_cast<long double>(std::stoi(charge)));
            const long double tolerance = 1e-6L + std::fabs(shown) * 1e-15L;
            if (patterns != 0 && chargedPatterns != 0) {
                EXPECT_NEAR(static_cast<double>(chargedPatterns), static_cast<double>((patterns + charges) / z),
                            static_cast<double>(tolerance));
            }
            EXPECT_NEAR(static_cast<double>(chargedShown), static_cast<double>((shown + charges) / z),
                        static_cast<double>(tolerance));
        }
    }
    // The one the tests once missed: C1500H2300N400O450S15 at +5 by summed
    // nominal masses is an m/z, not 33617.570.
    EXPECT_NEAR(static_cast<double>(MostAbundant("C1500H2300N400O450S15+5")), 6723.514, 1e-3);
}

// Where 3 digits keep too little of an element's probability, the 3-digit
// rule was off by whole mass units (Sn10 by -3.003, Hg15 by +3, Nd20 by -4);
// every value must lie within 1 mDa of the same clustering at 9 digits.
TEST(MostAbundantMass, MatchesTheNineDigitClustering)
{
    const char* formulas[] = {
        "Sn10", "Sn8", "Sn20", "Xe10", "Mo6Cl14", "Hg15", "Nd20", "Sn12", "Xe15", "Mo6Cl14-2",
        // Small molecules whose summing window splits a nominal mass.
        "Cr6Sm3", "B11Hg3", "SnCl2", "C20H30Sn2Cl2", "Fe4S4C12H36", "Se8", "Li12", "B10H14",
        // Two clusters so close that the 3-digit patterns order them wrongly.
        "Si15Dy3C29H45",
        // Ordinary organic formulas.
        "C6H12O6", "C21H23N3O2S", "C254H377N65O75S6", "C254H377N65O75S6+3"};
    for (const char* text : formulas) {
        SCOPED_TRACE(text);
        EXPECT_NEAR(static_cast<double>(MostAbundant(text)), static_cast<double>(NineDigitReference(text)), 1e-3);
    }
    // [Mo6Cl14]2- lies at its true m/z.
    EXPECT_NEAR(static_cast<double>(MostAbundant("Mo6Cl14-2")), 536.494655, 1e-6);
}

// Where 3 digits keep enough, the value is the 3-digit clustering's, to the
// last bit: that is the rule, and a shallower or narrower one moves it.
// (Insulin is not among them: its largest cluster holds compositions with
// two 2H that 3 digits leave out, 3.6 uDa of its mass.)
TEST(MostAbundantMass, KeepsTheThreeDigitValueWhereThatIsRight)
{
    for (const char* text : {"C6H12O6", "CH4", "C8H10N4O2", "C21H23N3O2S", "C60", "C20H30Cl2Br",
                             "C100H150N30O30S2", "C100H150N30O30S2+2", "C6H6+"}) {
        SCOPED_TRACE(text);
        TFormula rule;
        ASSERT_TRUE(rule.Parse(text));
        rule.ClusteredPattern(3, true, 0.15L, 10000, true);
        EXPECT_EQ(MostAbundant(text), rule.FMostAbundantMass);
    }
    // Chosen isotopes count as written: each labelled entry is one peak of
    // its isotope.
    for (const char* text : {"^13C6H12O6", "C6^15N2H12", "C3^13C3H12O6", "^13C254H377N65O75S6", "C6H12O2^18O4+2"}) {
        SCOPED_TRACE(text);
        TFormula rule;
        ASSERT_TRUE(rule.Parse(text));
        rule.ClusteredPattern(3, false, 0.15L, 10000, true);
        EXPECT_EQ(MostAbundant(text), rule.FMostAbundantMass);
    }
}

// The search's cache takes the clusters from the nominal masses that can
// hold the largest one, the formula makes its whole fine structure where it
// is small: both give the same value, bit for bit.
TEST(MostAbundantMass, TheSearchCacheGivesTheFormulasValue)
{
    for (const char* text : {"C6H12O6", "C254H377N65O75S6", "C30H50N5O5PS", "Sn10", "Mo6Cl14-2", "Cr6Sm3",
                             "C20H30Sn2Cl2", "Hg3Br4C10H20", "Si15Dy3C29H45", "C2H5Cl3+3", "Xe12C36H53",
                             "C257H383N65O77S6", "C1500H2300N400O450S15"}) {
        SCOPED_TRACE(text);
        TFormula f;
        ASSERT_TRUE(f.Parse(text));
        const long double own = f.MostAbundantMass();
        MS::TMostAbundantCache cache(f);
        EXPECT_EQ(cache.Mass(), own);
        EXPECT_EQ(cache.Mass(), own); // and again from what it keeps
    }
}

// Each way to the value against the value as the program computed it before
// these ways were made faster (the whole fine structure at every depth,
// every nominal mass made peak by peak, the whole isotope distribution
// transformed back): the same to the rounding of sums taken in another
// order. Small and ordinary formulas, a second depth (human insulin), one
// entry of many isotopes, nominal masses summed without their peaks
// (C1500...), the isotope distributions by nominal mass, narrow and wide
// (the 200 kDa protein, C2147483647), the normal approximation
// (Sn2147483647), charges and labels. Where whole nominal masses are sure
// to be the clusters (Xe12C36H53, Hg15), the reference is the exact
// clustering (IsoSpec down to 1e-15 of the largest peak), which the value
// as computed before missed by 0.24 and 0.15 uDa; where the compositions of
// the largest nominal mass are counted (Sn10, Mo6Cl14-2), it is the exact
// clustering of every composition in rational numbers, which the deepened
// patterns missed by 2.0 uDa and 4.8 nDa. Insulin's is the cluster of every
// composition (cluster_ref::ExactTopCluster), which its 3-digit patterns
// missed by 3.6 uDa; so is that of Si15Dy3C29H45, whose 3-digit patterns
// leave its two largest clusters unordered, which the deeper patterns
// missed by 0.47 nDa.
TEST(MostAbundantMass, FasterRoutesKeepTheValues)
{
    const struct {
        const char* formula;
        long double before;
    } cases[] = {
        {"C6H12O6", 180.063388104000000001L},
        {"C21H23N3O2S", 381.151097975999999995L},
        {"C254H377N65O75S6", 5732.60798849716346037L},
        {"C254H377N65O75S6+2", 2866.3034456686726652L},
        {"C257H383N65O77S6", 5806.64480864078256239L},
        {"Sn10", 1187.02349577086402951L},
        {"Mo6Cl14-2", 536.494654738866731891L},
        {"Si15Dy3C29H45", 1301.78930012925642468L},
        {"Xe12C36H53", 2060.27403599611490200L},
        {"C1500H2300N400O450S15", 33617.5725321824394172L},
        {"C2000H3100N540O600S20", 44950.3778550232964761L},
        {"C2934H4615N781O897S39", 66431.9638339538158434L},
        {"C2934H4615N781O897S39+20", 3321.59764311778172718L},
        {"C9000H13500N2250O2700S90", 199302.628263123742258L},
        {"Xe15", 1968.57269703806119299L},
        {"Hg15", 3008.54144228852952200L},
        {"C200H300Sn6Hg6Cl10Br10", 5773.44050763887328737L},
        {"Cl20000Br20000", 2307121.32283638872582L},
        {"Sn1000", 118709.407646818746755L},
        {"Sn70000", 8309707.58157356382753L},
        {"H2147483647", 2164536285.36244386388L},
        {"C2147483647", 25792858926.7651330009L},
        {"C1000000000H2000000000", 14026617404.4395793565L},
        {"Sn2147483647", 254928016340.173731863L},
        {"^13C254H377N65O75S6", 5984.45299892400002051L},
        {"Sn2^119Sn3Cl4", 736.386732005663016742L},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        TFormula f;
        ASSERT_TRUE(f.Parse(c.formula));
        const long double tolerance = std::fabs(c.before) * 1e-16L;
        const long double own = f.MostAbundantMass();
        EXPECT_LE(std::fabs(own - c.before), tolerance) << static_cast<double>(own - c.before);
        MS::TMostAbundantCache cache(f);
        const long double cached = cache.Mass();
        EXPECT_LE(std::fabs(cached - c.before), tolerance) << static_cast<double>(cached - c.before);
    }
}

// Nominal masses of thousands of peaks are summed whole only where their
// peaks cannot split into two groups and the summing window spans them
// (1.2 at 60,000 u). Two entries of about 30,000 u: one with its peaks in
// two runs 0.24 apart, which gives one nominal mass of 8,400 peaks with a
// gap of 0.17; or each with a run a nominal mass up (+1.2 and +0.8), whose
// two products lie in one nominal mass 0.27 apart. Without the gaps, one
// cluster.
TEST(MostAbundantMass, NominalMassesSplitByAGapAreNotSummedWhole)
{
    struct TRun {
        long double start;
        int n;
        long double weight;
    };
    auto entry = [](std::vector<TRun> runs) {
        MS::TMostAbundantEntry e;
        e.Count = 1;
        long double total = 0;
        for (const TRun& r : runs)
            total += r.n * r.weight;
        for (const TRun& r : runs)
            for (int i = 0; i < r.n; ++i) {
                TIsoPeak p;
                p.Mass = r.start + 0.001L * i;
                // A gentle slope, so that one peak is the largest.
                p.Abundance = r.weight * (1 + 0.001L * i) / (total * 1.05L);
                p.Multiplicity = 1;
                e.Pattern.push_back(p);
            }
        MS::TMostAbundantMass::MakeBuckets(e);
        return e;
    };
    const struct {
        const char* name;
        std::vector<TRun> a, b;
    } cases[] = {
        {"a gap within one entry", {{30000.0L, 70, 1}}, {{30000.0L, 60, 1}, {30000.3L, 60, 1}}},
        {"a gap between two products", {{30000.0L, 70, 1}, {30001.2L, 70, 3}}, {{30000.0L, 60, 3}, {30000.8L, 60, 1}}},
        {"no gap", {{30000.0L, 70, 1}}, {{30000.0L, 60, 1}, {30000.06L, 60, 1}}},
        // At 100 u the window is 0.002 wide: the cluster is the largest
        // peak's few neighbours.
        {"wider than the window", {{50.0L, 70, 1}}, {{50.0L, 60, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MS::TMostAbundantEntry a = entry(c.a), b = entry(c.b);
        const std::vector<const MS::TMostAbundantEntry*> parts = {&a, &b};
        MS::TMostAbundantMass calc;
        const long double mass = calc.Compute(
            2, [&](size_t i, long double) { return parts[i]; }, 0);
        std::vector<cluster_ref::TPeak> fine;
        for (const TIsoPeak& p : a.Pattern)
            for (const TIsoPeak& q : b.Pattern)
                fine.push_back({p.Mass + q.Mass, p.Abundance * q.Abundance});
        std::stable_sort(fine.begin(), fine.end(), [](const auto& x, const auto& y) { return x.mass < y.mass; });
        EXPECT_NEAR(static_cast<double>(mass), static_cast<double>(cluster_ref::TopCluster(fine, 0)), 1e-9);
    }
}

// Two nominal masses nearly tied: one atom whose isotope at 101 u shares its
// nominal mass with a light companion 0.01 u up, outside the 0.002-wide
// summing window, while the isotope at 100 u holds a little less (`lead`,
// relative) than both together. Where the companion holds more than the
// lead, the heavier nominal mass is the larger one but its cluster is not
// the largest: the isotope at 100 u is. The companion's share runs from
// where bounds on the defects let the nominal mass pass as a whole (a
// share in 1e8, 4e-9 ahead: the lead must then exceed all that may lie
// outside the window, not merely the companion's share) to where only
// counting its compositions can.
TEST(MostAbundantMass, ANominalMassNearlyTiedWithTheNextIsNotTakenForItsCluster)
{
    const struct {
        long double lead, companion, mass;
    } cases[] = {{2e-8L, 1e-8L, 101.0L}, {2e-8L, 4e-8L, 100.0L}, {2e-8L, 1e-6L, 100.0L}, {2e-8L, 1e-4L, 100.0L},
                 {4e-9L, 1e-9L, 101.0L}, {4e-9L, 1e-8L, 100.0L}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<double>(c.companion));
        SCOPED_TRACE(static_cast<double>(c.lead));
        const long double heavier = 1 / (2 - c.lead), lighter = 1 - heavier;
        MS::TMostAbundantEntry e;
        e.Count = 1;
        e.Masses = {100.0L, 101.0L, 101.01L};
        e.Abundances = {lighter, heavier * (1 - c.companion), heavier * c.companion};
        for (size_t i = 0; i < e.Masses.size(); ++i) {
            TIsoPeak p;
            p.Mass = e.Masses[i];
            p.Abundance = e.Abundances[i];
            p.Multiplicity = 1;
            e.Pattern.push_back(p);
        }
        MS::TMostAbundantMass::MakeBuckets(e);
        // As if its 3-digit pattern kept too little, so that whole nominal
        // masses are tried first.
        e.ShallowPeaks = e.Pattern.size();
        e.ShallowShare = 0.5L;
        MS::TMostAbundantMass calc;
        EXPECT_EQ(calc.Compute(1, [&](size_t, long double) { return &e; }, 0), c.mass);
    }
}

// The same with 21 atoms, whose nominal masses' defects the bounds can see:
// a rare companion (2e-3 of the heavier isotope) lies 0.011 u up, four of
// them beyond the 0.042-wide window. The nominal masses of 10 and 11 heavier
// atoms lie 7e-10 apart; the 5e-9 of the larger one beyond its window, which
// the bounds show small but not smaller than that lead, puts its cluster
// behind the other's.
TEST(MostAbundantMass, ANominalMassNearlyTiedWithTheNextLosesWhatLiesOutsideItsWindow)
{
    const int n = 21;
    const struct {
        long double lighter, companion;
    } cases[] = {{0.5L - 3e-10L, 2e-3L}, {0.5L - 1e-9L, 2e-3L}, {0.5L - 1e-9L, 3e-3L}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<double>(c.lighter - 0.5L));
        const long double heavier = 1 - c.lighter;
        MS::TMostAbundantEntry e;
        e.Count = n;
        e.Masses = {100.0L, 101.0L, 101.011L};
        e.Abundances = {c.lighter, heavier * (1 - c.companion), heavier * c.companion};
        // Its pattern holds every composition.
        for (int a = 0; a <= n; ++a)
            for (int b = 0; a + b <= n; ++b) {
                const int k = n - a - b;
                TIsoPeak p;
                p.Mass = a * e.Masses[0] + b * e.Masses[1] + k * e.Masses[2];
                p.Abundance = std::exp(std::lgamma(n + 1.0L) - std::lgamma(a + 1.0L) - std::lgamma(b + 1.0L) -
                                       std::lgamma(k + 1.0L) + a * std::log(e.Abundances[0]) +
                                       b * std::log(e.Abundances[1]) + k * std::log(e.Abundances[2]));
                p.Multiplicity = 1;
                e.Pattern.push_back(p);
            }
        std::sort(e.Pattern.begin(), e.Pattern.end(), [](const TIsoPeak& x, const TIsoPeak& y) { return x.Mass < y.Mass; });
        MS::TMostAbundantMass::MakeBuckets(e);
        e.ShallowPeaks = e.Pattern.size();
        e.ShallowShare = 0.5L;
        std::vector<cluster_ref::TEntry> entries{{n, {}}};
        for (size_t i = 0; i < e.Masses.size(); ++i)
            entries[0].isotopes.push_back({e.Masses[i], e.Abundances[i]});
        const cluster_ref::TExactCluster exact = cluster_ref::ExactTopCluster(entries, 0);
        ASSERT_TRUE(exact.valid);
        MS::TMostAbundantMass calc;
        EXPECT_NEAR(static_cast<double>(calc.Compute(1, [&](size_t, long double) { return &e; }, 0)),
                    static_cast<double>(exact.mass), 1e-6);
    }
    // The first case's cluster is the lighter nominal mass's.
    std::vector<cluster_ref::TEntry> first{
        {n, {{100.0L, 0.5L - 3e-10L}, {101.0L, (0.5L + 3e-10L) * (1 - 2e-3L)}, {101.011L, (0.5L + 3e-10L) * 2e-3L}}}};
    EXPECT_NEAR(static_cast<double>(cluster_ref::ExactTopCluster(first, 0).mass), 2110.00022, 1e-6);
}

// A fine structure of a few thousand peaks and more is made only when a
// window asks for it; it is then the one of the depth the value came from,
// clustered to the same value, as if it had been made at once. Any change
// of the formula forgets it.
TEST(MostAbundantMass, LargerListsAreMadeWhenAskedFor)
{
    TFormula shallow;
    ASSERT_TRUE(shallow.Parse("C257H383N65O77S6"));
    const size_t threeDigits = shallow.FineStructure(3, true, true)->size();

    TFormula f;
    ASSERT_TRUE(f.Parse("C257H383N65O77S6"));
    const long double mass = f.MostAbundantMass();
    // Without force the lists of the most abundant mass come back, not a
    // clustering by the arguments (which would join every peak into one).
    const TIsoPeakList* clusters = f.ClusteredPattern(5, true, 1.5L, 0, false);
    ASSERT_NE(clusters, nullptr);
    EXPECT_GT(clusters->size(), 10u);
    EXPECT_TRUE(f.FFineValid);
    EXPECT_TRUE(f.FClusterValid);
    // The second depth's patterns, whose two largest clusters settled it.
    EXPECT_GT(f.FFineList->size(), threeDigits);
    const TIsoPeak* top = &clusters->front();
    for (const TIsoPeak& c : *clusters)
        if (c.Abundance > top->Abundance)
            top = &c;
    EXPECT_EQ(top->Mass, mass);
    long double total = 0;
    for (const TIsoPeak& p : *f.FFineList)
        total += p.Abundance;
    EXPECT_GT(total, 0.998L);
    EXPECT_EQ(f.FineStructure(9, false, false), f.FFineList.get());

    // Forgotten on a change: the next request makes its own.
    f.MostAbundantMass();
    f.SetIgnoreElectronMass(true);
    const TIsoPeakList* own = f.ClusteredPattern(5, true, 0.8L, 0, false);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(f.FFineList->size(), f.FineStructure(5, true, true)->size());
}

// The search changes one count at a time, the first entry's most often, and
// entries drop out at count 0; the cache keeps sums over entries between
// calls, which must never mix in an entry of another count.
TEST(MostAbundantMass, TheSearchCacheFollowsChangingCounts)
{
    TFormula f;
    ASSERT_TRUE(f.Parse("SnClCHNO"));
    const std::vector<std::vector<int>> counts = {{0, 2, 5}, {0, 3}, {0, 7, 20}, {0, 5, 30}, {0, 2}, {1, 6}};
    MS::TMostAbundantCache cache(f);
    std::vector<size_t> at(counts.size(), 0);
    for (;;) {
        std::string text;
        for (size_t i = 0; i < counts.size(); ++i) {
            const int n = counts[i][at[i]];
            f.Items(static_cast<int>(i))->SetCount(n);
            if (n > 0)
                text += f.Items(static_cast<int>(i))->GetSymbol() + std::to_string(n);
        }
        SCOPED_TRACE(text);
        TFormula fresh;
        ASSERT_TRUE(fresh.Parse(text));
        ASSERT_EQ(cache.Mass(), fresh.MostAbundantMass());
        size_t i = 0;
        while (i < counts.size() && ++at[i] == counts[i].size())
            at[i++] = 0;
        if (i == counts.size())
            break;
    }
}

// Formulas whose fine structure is far too large get their clusters by
// nominal mass instead of 0 and an error text that another formula's Go
// would show.
TEST(MostAbundantMass, LargeFormulasWithoutTheFineStructure)
{
    for (const char* text : {"C9000H13500N2250O2700S90", "C200H300Sn6Hg6Cl10Br10", "C2934H4615N781O897S39",
                             "C2000H3100N540O600S20", "C9000H13500N2250O2700S90+20"}) {
        SCOPED_TRACE(text);
        TFormula f;
        ASSERT_TRUE(f.Parse(text));
        const long double mass = f.MostAbundantMass();
        EXPECT_NEAR(static_cast<double>(mass), static_cast<double>(ByNominalMass(text)), 1e-3);
        std::string error, caption;
        EXPECT_FALSE(f.TakeLastError(error, caption)) << error;
    }
}

// Each of these once hung or ran for minutes: the peak guess of the element
// pattern overflowed for 2147483647 atoms, tin with 70000 atoms walked its
// compositions for over a minute, Sn262 took 24 s under the sanitizers.
TEST(MostAbundantMass, FormerHangsFinish)
{
    for (const char* text : {"C2147483647", "H2147483647", "Sn70000", "Sn2147483647", "FHSn262-+KI",
                             "(C1000000)2000", "Nd30", "Cl20000Br20000"}) {
        long double mass = 0, average = 0;
        {
            const TTimeLimit limit(std::chrono::seconds(60), text);
            TFormula f;
            if (f.Parse(text)) {
                mass = f.MostAbundantMass();
                average = f.AverageMass();
            }
        }
        SCOPED_TRACE(text);
        EXPECT_TRUE(std::isfinite(mass));
        // The largest cluster of such wide patterns lies within a mass unit
        // of the mean.
        EXPECT_NEAR(static_cast<double>(mass - average), 0.0, 1.0);
    }
    for (const auto& [symbol, count] : std::map<std::string, int>{{"C", 2147483647}, {"Sn", 70000}}) {
        SCOPED_TRACE(symbol);
        const TTimeLimit limit(std::chrono::seconds(60), symbol);
        MS::TElement e;
        ASSERT_TRUE(e.Set(-1, symbol, count));
        const TIsoPeakList* p = e.IsotopePattern(3, false);
        if (symbol == "C") {
            // Two isotopes: the most probable compositions, near n * 12.0107.
            ASSERT_NE(p, nullptr);
            ASSERT_FALSE(p->empty());
            EXPECT_NEAR(static_cast<double>(e.RawMaxMass() / count), 12.0 + 0.0107 * 1.00335, 1e-4);
        } else {
            // Far too many compositions: refused with the error the window shows.
            EXPECT_EQ(p, nullptr);
            EXPECT_TRUE(e.PatternTooLarge());
            std::string text, caption;
            EXPECT_TRUE(e.TakeLastError(text, caption));
            EXPECT_EQ(caption, "Isotope Pattern Too Large");
        }
    }
}
