#include "engine/element.h"
#include "engine/formula.h"
#include "engine/most_abundant_cache.h"
#include "cluster_reference.h"
#include "time_limit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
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

} // namespace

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
TEST(MostAbundantMass, KeepsTheThreeDigitValueWhereThatIsRight)
{
    for (const char* text : {"C6H12O6", "CH4", "C8H10N4O2", "C21H23N3O2S", "C60", "C20H30Cl2Br",
                             "C254H377N65O75S6", "C254H377N65O75S6+2", "C6H6+"}) {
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
                             "C20H30Sn2Cl2", "Hg3Br4C10H20", "Si15Dy3C29H45", "C2H5Cl3+3", "Xe12C36H53"}) {
        SCOPED_TRACE(text);
        TFormula f;
        ASSERT_TRUE(f.Parse(text));
        const long double own = f.MostAbundantMass();
        MS::TMostAbundantCache cache(f);
        EXPECT_EQ(cache.Mass(), own);
        EXPECT_EQ(cache.Mass(), own); // and again from what it keeps
    }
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
