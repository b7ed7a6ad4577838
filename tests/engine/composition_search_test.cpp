#include "engine/composition_search.h"
#include "engine/formula.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using MS::TCompositionSearch;
using MS::TCountSpace;
using MS::TElement;
using MS::TFormula;
using MS::THitList;
using MS::TSearchEntry;
using MS::TSearchStatus;

namespace {

// Isotope-table rows of the shipped table.
constexpr int k1H = 1, k12C = 11, k14N = 13, k16O = 15, k19F = 18, k28Si = 27, k31P = 30, k32S = 31, k35Cl = 35,
              k79Br = 93;

struct TLimit {
    int index, min, max;
};

// A search formula as the parameters window hands it over: chosen isotopes
// with their limits, sorted by ascending atom mass.
std::unique_ptr<TFormula> SearchFormula(const std::vector<TLimit>& limits, bool ignoreElectrons = false)
{
    auto f = std::make_unique<TFormula>();
    for (const TLimit& l : limits) {
        TElement e;
        EXPECT_TRUE(e.SetByIsotopeIndex(l.index));
        e.SetMinCount(l.min);
        e.SetMaxCount(l.max);
        f->AddElement(e);
    }
    f->SetIgnoreElectronMass(ignoreElectrons);
    f->SortByMass();
    return f;
}

using TCountSet = std::vector<int>;

std::set<TCountSet> HitSet(const THitList& hits)
{
    std::set<TCountSet> out;
    for (size_t i = 0; i < hits.Size(); ++i)
        out.insert(TCountSet(hits.Counts(i), hits.Counts(i) + hits.Width()));
    return out;
}

std::set<TCountSet> ResultSet(const TCompositionSearch& s, int width)
{
    std::set<TCountSet> out;
    for (size_t r = 0; r < s.ResultCount(); ++r)
        out.insert(TCountSet(s.HitCounts(r), s.HitCounts(r) + width));
    return out;
}

// Every count set between the limits, decided by the formula's own masses:
// LowestIsotopeMass of the search formula plus the charge mass against the
// window times the charge factor, R+DB in single precision.
std::set<TCountSet> BruteForce(TFormula& f, double refMass, double tolerance, int charge)
{
    TElement chargeEntry;
    chargeEntry.Set(-1, charge < 0 ? "-" : "+", std::abs(charge));
    chargeEntry.SetIgnoreChargeMass(f.GetIgnoreElectronMass());
    const double chargeMass = static_cast<double>(chargeEntry.MonoisotopicMass());
    const double minMass = refMass - tolerance, maxMass = refMass + tolerance;
    const long double factor = charge == 0 ? 1 : std::abs(charge);
    const long double lo = factor * static_cast<long double>(minMass), hi = factor * static_cast<long double>(maxMass);
    const int n = f.Count();
    std::vector<int> c(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        c[static_cast<size_t>(i)] = f[i]->GetMinCount();
    std::set<TCountSet> out;
    for (;;) {
        for (int i = 0; i < n; ++i)
            f[i]->SetCount(c[static_cast<size_t>(i)]);
        const long double m = f.LowestIsotopeMass() + chargeMass;
        const float r = f.RingsPlusDoubleBonds();
        if (lo <= m && m <= hi && r >= -1 && r <= 200)
            out.insert(c);
        int i = 0;
        while (i < n && ++c[static_cast<size_t>(i)] > f[i]->GetMaxCount()) {
            c[static_cast<size_t>(i)] = f[i]->GetMinCount();
            ++i;
        }
        if (i == n)
            break;
    }
    for (int i = 0; i < n; ++i)
        f[i]->SetCount(0);
    return out;
}

std::string Text(const TCompositionSearch& s, size_t rank) { return s.FormulaTextOf(s.HitCounts(rank)); }

std::vector<std::string> Texts(const TCompositionSearch& s)
{
    std::vector<std::string> out;
    for (size_t r = 0; r < s.ResultCount(); ++r)
        out.push_back(Text(s, r));
    std::sort(out.begin(), out.end());
    return out;
}

TSearchStatus SearchFor(TCompositionSearch& s, TFormula& f, double ref, double tol, int charge, bool mostAbundant = false)
{
    s.SetRefMass(ref);
    s.SetTolerance(tol);
    s.SetCharge(charge);
    return s.Search(f, mostAbundant, nullptr);
}

} // namespace

TEST(CompositionSearch, BothWindowEndsAreInside)
{
    // 12C weighs exactly 12: the window [24, 36] ends on C2 and C3.
    struct Case {
        int max;
        double ref, tol;
        std::vector<std::string> hits;
    };
    const Case cases[] = {
        {5, 30, 6, {"C2", "C3"}},
        {2, 30, 6, {"C2"}},      // the maximum lands exactly on the lower end
        {3, 30, 6, {"C2", "C3"}}, // ... and on the upper end
        {1, 30, 6, {}},
        {5, 30, 5.999, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max);
        auto f = SearchFormula({{k12C, 0, c.max}});
        TCompositionSearch s;
        EXPECT_EQ(SearchFor(s, *f, c.ref, c.tol, 0), TSearchStatus::Finished);
        EXPECT_EQ(Texts(s), c.hits);
    }
}

TEST(CompositionSearch, WideWindowKeepsEveryCountWithinTheLimits)
{
    // A window several hydrogen atoms wide holds every count from 1 to the maximum.
    auto f = SearchFormula({{k1H, 0, 3}, {k12C, 0, 1}});
    TCompositionSearch s;
    SearchFor(s, *f, 2, 1.5, 0);
    EXPECT_EQ(Texts(s), (std::vector<std::string>{"H", "H2", "H3"}));
    for (size_t r = 0; r < s.ResultCount(); ++r)
        EXPECT_LE(s.HitCounts(r)[0], 3);
}

TEST(CompositionSearch, RingsPlusDoubleBondsBetweenMinusOneAndTwoHundred)
{
    struct Case {
        TLimit limit;
        double ref, tol;
        std::vector<std::string> hits;
    };
    const Case cases[] = {
        {{k1H, 0, 10}, 4.5, 0.6, {"H4"}},        // H4 has -1, H5 -1.5
        {{k12C, 0, 250}, 2394, 6.1, {"C199"}}, // C199 has 200, C200 201
    };
    for (const Case& c : cases) {
        auto f = SearchFormula({c.limit});
        TCompositionSearch s;
        SearchFor(s, *f, c.ref, c.tol, 0);
        EXPECT_EQ(Texts(s), c.hits);
    }
}

TEST(CompositionSearch, NeutralGlucose)
{
    TFormula glucose;
    ASSERT_TRUE(glucose.Parse("C6H12O6"));
    const double ref = static_cast<double>(glucose.MonoisotopicMass());
    auto f = SearchFormula({{k1H, 0, 400}, {k12C, 0, 200}, {k14N, 0, 20}, {k16O, 0, 20}});
    TCompositionSearch s;
    EXPECT_EQ(SearchFor(s, *f, ref, 0.002, 0), TSearchStatus::Finished);
    ASSERT_GE(s.ResultCount(), 1u);
    EXPECT_EQ(Text(s, 0), "C6 H12 O6");
    f = SearchFormula({{k1H, 0, 40}, {k12C, 0, 12}, {k14N, 0, 4}, {k16O, 0, 8}});
    EXPECT_EQ(SearchFor(s, *f, ref, 0.002, 0), TSearchStatus::Finished);
    EXPECT_EQ(Text(s, 0), "C6 H12 O6");
    auto hit = s.BuildHit(0);
    EXPECT_EQ(hit->FormulaText(), "C6 H12 O6");
    EXPECT_EQ(hit->GetCharge(), 0);
    EXPECT_EQ(hit->Count(), 4); // N with count 0 stays in the hit
    EXPECT_EQ(ResultSet(s, 4), BruteForce(*f, ref, 0.002, 0));
}

TEST(CompositionSearch, ChargedSearchesMultiplyTheWindowAndCarryTheCharge)
{
    struct Case {
        const char* ion;
        int charge;
        const char* text;
    };
    const Case cases[] = {
        {"C8H11N4O2+", 1, "C8 H11 N4 O2"},
        {"C10H12N5O13P3-2", -2, "C10 H12 N5 O13 P3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ion);
        TFormula ion;
        ASSERT_TRUE(ion.Parse(c.ion));
        const double ref = static_cast<double>(ion.MonoisotopicMass()); // m/z
        const double tol = ref * 3e-6;
        auto f = SearchFormula({{k1H, 0, 30}, {k12C, 0, 20}, {k14N, 0, 6}, {k16O, 0, 16}, {k31P, 0, 3}});
        TCompositionSearch s;
        EXPECT_EQ(SearchFor(s, *f, ref, tol, c.charge), TSearchStatus::Finished);
        EXPECT_EQ(s.ChargeFactor, std::abs(c.charge));
        const auto texts = Texts(s);
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.text), texts.end());
        EXPECT_EQ(ResultSet(s, f->Count()), BruteForce(*f, ref, tol, c.charge));
        for (size_t r = 0; r < s.ResultCount(); ++r) {
            auto hit = s.BuildHit(r);
            EXPECT_EQ(hit->GetCharge(), c.charge);
            EXPECT_TRUE(hit->GetMzMode());
            const TElement* last = hit->Items(hit->Count() - 1);
            EXPECT_EQ(last->GetSymbol(), c.charge > 0 ? "+" : "-");
            EXPECT_EQ(last->GetCount(), std::abs(c.charge));
            // The m/z of the hit lies within the tolerance of the target.
            EXPECT_LE(std::fabs(static_cast<double>(hit->MonoisotopicMass()) - ref), tol * 1.0000001);
        }
    }
}

TEST(CompositionSearch, HitsAreOrderedByDeviationWithTheFormulasOwnMass)
{
    auto f = SearchFormula({{k1H, 0, 60}, {k12C, 0, 40}, {k14N, 0, 8}, {k16O, 0, 10}, {k32S, 0, 2}});
    for (bool ignore : {false, true}) {
        f->SetIgnoreElectronMass(ignore);
        TCompositionSearch s;
        SearchFor(s, *f, 301.1, 0.05, 1);
        ASSERT_GT(s.ResultCount(), 20u);
        double previous = -1;
        for (size_t r = 0; r < s.ResultCount(); ++r) {
            auto hit = s.BuildHit(r);
            EXPECT_EQ(hit->GetIgnoreElectronMass(), ignore);
            const long double mz = hit->MonoisotopicMass();
            EXPECT_EQ(mz, s.HitMonoisotopicMass(s.HitCounts(r)));
            const double dev = static_cast<double>(std::fabs(mz - static_cast<long double>(301.1)));
            EXPECT_GE(dev, previous);
            previous = dev;
        }
    }
}

TEST(CompositionSearch, EntriesReturnToTheirMinimumAndCancelDiscardsHits)
{
    auto f = SearchFormula({{k1H, 2, 400}, {k12C, 1, 200}, {k14N, 0, 20}, {k16O, 3, 20}});
    TCompositionSearch s;
    s.SetRefMass(600);
    s.SetTolerance(0.5);
    MS::TEnumerationOptions fast;
    fast.PollInterval = std::chrono::milliseconds(0);
    for (bool mostAbundant : {false, true}) {
        SCOPED_TRACE(mostAbundant);
        int polls = 0;
        EXPECT_EQ(s.Search(*f, mostAbundant, [&](const MS::TSearchProgress&) { return ++polls < 2; }, fast),
                  TSearchStatus::Cancelled);
        EXPECT_GE(polls, 2);
        EXPECT_EQ(s.ResultCount(), 0u);
        for (int i = 0; i < f->Count(); ++i)
            EXPECT_EQ(f->Items(i)->GetCount(), f->Items(i)->GetMinCount());
    }
    s.SetRefMass(200);
    s.SetTolerance(0.01);
    EXPECT_EQ(s.Search(*f, false, nullptr), TSearchStatus::Finished);
    EXPECT_GT(s.ResultCount(), 0u);
    for (int i = 0; i < f->Count(); ++i)
        EXPECT_EQ(f->Items(i)->GetCount(), f->Items(i)->GetMinCount());
}

TEST(CompositionSearch, TooManyHitsStopsAndKeepsNone)
{
    auto f = SearchFormula({{k1H, 0, 400}, {k12C, 0, 200}, {k14N, 0, 20}, {k16O, 0, 20}});
    TCompositionSearch s;
    s.SetRefMass(700);
    s.SetTolerance(0.5);
    MS::TEnumerationOptions few;
    few.MaxHits = 100;
    EXPECT_EQ(s.Search(*f, false, nullptr, few), TSearchStatus::TooManyHits);
    EXPECT_EQ(s.ResultCount(), 0u);
}

// Both enumerations against a brute force over every count set, on spaces
// with random limits, valences and atom masses and windows that end exactly
// on the masses of count sets.
TEST(CompositionSearch, FastMethodAndLoopEqualBruteForceOnRandomSpaces)
{
    std::mt19937 rng(20240611);
    size_t total = 0;
    auto uniform = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const int n = uniform(1, 5);
        std::vector<TSearchEntry> entries(static_cast<size_t>(n));
        for (TSearchEntry& e : entries) {
            // Round masses make exact ties between different count sets.
            e.AtomMass = uniform(0, 3) == 0 ? uniform(1, 40) / 4.0
                                            : std::uniform_real_distribution<double>(0.9, 80)(rng);
            e.Valence = uniform(0, 5);
            e.MinCount = uniform(0, 3);
            e.MaxCount = e.MinCount + uniform(0, 9);
        }
        std::sort(entries.begin(), entries.end(),
                  [](const TSearchEntry& x, const TSearchEntry& y) { return x.AtomMass < y.AtomMass; });
        // Enumerate every set once to pick window ends among their masses.
        std::vector<std::vector<int>> all;
        std::vector<int> c(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            c[static_cast<size_t>(i)] = entries[static_cast<size_t>(i)].MinCount;
        for (;;) {
            all.push_back(c);
            int i = 0;
            while (i < n && ++c[static_cast<size_t>(i)] > entries[static_cast<size_t>(i)].MaxCount) {
                c[static_cast<size_t>(i)] = entries[static_cast<size_t>(i)].MinCount;
                ++i;
            }
            if (i == n)
                break;
        }
        const long double chargeMass = uniform(0, 1) ? 0.0L : -0.000548579909065L * uniform(1, 3);
        const TCountSpace probe(entries, 0, 0, chargeMass);
        long double lo = probe.IonMass(all[static_cast<size_t>(uniform(0, static_cast<int>(all.size()) - 1))].data());
        long double hi = probe.IonMass(all[static_cast<size_t>(uniform(0, static_cast<int>(all.size()) - 1))].data());
        if (lo > hi)
            std::swap(lo, hi);
        if (uniform(0, 2) == 0)
            hi = lo + 0.01L; // narrow
        const TCountSpace space(entries, lo, hi, chargeMass);
        std::set<TCountSet> expected;
        for (const auto& set : all) {
            long double m = 0;
            long long rdb2 = 2;
            for (int i = 0; i < n; ++i) {
                m += static_cast<long double>(set[static_cast<size_t>(i)]) * entries[static_cast<size_t>(i)].AtomMass;
                if (entries[static_cast<size_t>(i)].Valence > 0)
                    rdb2 += (entries[static_cast<size_t>(i)].Valence - 2) * set[static_cast<size_t>(i)];
            }
            m += chargeMass;
            if (lo <= m && m <= hi && rdb2 >= -2 && rdb2 <= 400)
                expected.insert(set);
        }
        THitList fast, loop;
        MS::TEnumerationOptions options;
        options.MaxInnerTable = static_cast<size_t>(uniform(1, 200)); // vary the split
        EXPECT_EQ(MS::EnumerateFast(space, fast, nullptr, options), TSearchStatus::Finished);
        std::vector<double> jump;
        for (const TSearchEntry& e : entries)
            jump.push_back(e.AtomMass);
        EXPECT_EQ(MS::EnumerateLoop(space, [&](const int* counts) { return space.IonMass(counts); }, jump, loop,
                                    nullptr),
                  TSearchStatus::Finished);
        EXPECT_EQ(fast.Size(), expected.size()); // no duplicates
        EXPECT_EQ(HitSet(fast), expected);
        EXPECT_EQ(loop.Size(), expected.size());
        EXPECT_EQ(HitSet(loop), expected);
        total += expected.size();
    }
    EXPECT_GT(total, 1000u);
}

// The whole search on the shipped table against the formula's own masses,
// narrow and wide windows, all charges.
TEST(CompositionSearch, SearchEqualsBruteForceOnTheIsotopeTable)
{
    std::mt19937 rng(7);
    auto uniform = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    const int pool[] = {k1H, k12C, k14N, k16O, k19F, k28Si, k31P, k32S, k35Cl, k79Br, 3 /* D */, 12 /* 13C */};
    size_t total = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::vector<int> chosen(std::begin(pool), std::end(pool));
        std::shuffle(chosen.begin(), chosen.end(), rng);
        chosen.resize(static_cast<size_t>(uniform(1, 6)));
        std::vector<TLimit> limits;
        for (int idx : chosen) {
            const int min = uniform(0, 2);
            limits.push_back({idx, min, min + uniform(0, idx == k1H ? 12 : 5)});
        }
        auto f = SearchFormula(limits, uniform(0, 1) == 1);
        const int charge = uniform(-3, 3);
        // The target is the m/z of some count set, moved a little.
        for (int i = 0; i < f->Count(); ++i)
            f->Items(i)->SetCount(uniform(f->Items(i)->GetMinCount(), f->Items(i)->GetMaxCount()));
        TElement chargeEntry;
        chargeEntry.Set(-1, charge < 0 ? "-" : "+", std::abs(charge));
        const double tol = uniform(0, 1) ? 0.003 : uniform(1, 20) * 0.25; // narrow or wide
        const double ref = static_cast<double>((f->LowestIsotopeMass() + chargeEntry.MonoisotopicMass()) /
                                               (charge == 0 ? 1 : std::abs(charge))) +
                           tol * uniform(-100, 100) / 100.0;
        for (int i = 0; i < f->Count(); ++i)
            f->Items(i)->SetCount(0);
        TCompositionSearch s;
        EXPECT_EQ(SearchFor(s, *f, ref, tol, charge), TSearchStatus::Finished);
        const auto expected = BruteForce(*f, ref, tol, charge);
        EXPECT_EQ(ResultSet(s, f->Count()), expected);
        total += expected.size();
    }
    EXPECT_GT(total, 200u);
}

TEST(CompositionSearch, MostAbundantModeFollowsTheFormulasMostAbundantMass)
{
    // The cached patterns give the same hits as the formula's own
    // MostAbundantMass in the same loop.
    auto f = SearchFormula({{k1H, 0, 30}, {k12C, 0, 20}, {k16O, 0, 6}, {k35Cl, 0, 3}});
    TCompositionSearch s;
    const double ref = 250.05, tol = 0.02;
    EXPECT_EQ(SearchFor(s, *f, ref, tol, 0, true), TSearchStatus::Finished);
    EXPECT_GT(s.ResultCount(), 0u);

    std::vector<TSearchEntry> entries;
    std::vector<double> jump;
    for (int i = 0; i < f->Count(); ++i) {
        TElement* e = f->Items(i);
        entries.push_back({static_cast<double>(e->LowestIsotopeAtomMass()), e->GetValence(), e->GetMinCount(),
                           e->GetMaxCount()});
        jump.push_back(entries.back().AtomMass);
    }
    const TCountSpace space(entries, ref - tol, ref + tol, 0);
    THitList reference;
    MS::EnumerateLoop(space,
                      [&](const int* counts) {
                          for (int i = 0; i < f->Count(); ++i)
                              f->Items(i)->SetCount(counts[i]);
                          return f->MostAbundantMass();
                      },
                      jump, reference, nullptr);
    EXPECT_EQ(ResultSet(s, f->Count()), HitSet(reference));
}
