#include "engine/composition_search.h"
#include "engine/formula.h"
#include "engine/most_abundant.h"

#include <gtest/gtest.h>

#include "rtl/program_folder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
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

// The rows of the shipped isotope table, read straight from the file: the
// brute force below takes its masses and valences from here, not from the
// program's own mass and R+DB functions.
struct TIsotopeRow {
    std::string symbol;
    double mass = 0; // per-atom masses are doubles, as the entries keep them
    int valence = 0;
};

const std::map<int, TIsotopeRow>& IsotopeRows()
{
    static const std::map<int, TIsotopeRow> rows = [] {
        std::map<int, TIsotopeRow> out;
        std::ifstream in(rtl::ProgramFolder() + "ISOTOPE.csv");
        std::string line;
        std::getline(in, line); // header
        while (std::getline(in, line)) {
            std::vector<std::string> f;
            std::stringstream ss(line);
            for (std::string field; std::getline(ss, field, ';');)
                f.push_back(field);
            if (f.size() < 7)
                continue;
            out[std::stoi(f[0])] = {f[3], std::strtod(f[4].c_str(), nullptr), std::stoi(f[6])};
        }
        return out;
    }();
    return rows;
}

// Every count set between the limits, decided on the table's numbers: the
// counts times the isotope masses plus the charge rows' masses (summed in
// extended precision) against the window times |z|, and R+DB = 1 + sum of
// count * (valence / 2 - 1) over the entries of positive valence. Masses
// are positive, so a level stops once its partial sum passes the window;
// the innermost level only looks at the counts near the window, widened by
// two atoms on each side.
std::set<TCountSet> BruteForce(const std::vector<int>& indices, const std::vector<int>& mins,
                               const std::vector<int>& maxs, double refMass, double tolerance, int charge,
                               bool ignoreElectrons)
{
    const auto& table = IsotopeRows();
    const int n = static_cast<int>(indices.size());
    std::vector<long double> mass(static_cast<size_t>(n));
    std::vector<int> valence(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const TIsotopeRow& row = table.at(indices[static_cast<size_t>(i)]);
        mass[static_cast<size_t>(i)] = row.mass;
        valence[static_cast<size_t>(i)] = row.valence;
    }
    double chargeAtom = 0;
    for (const auto& [index, row] : table)
        if (row.symbol == (charge < 0 ? "-" : "+"))
            chargeAtom = row.mass;
    const long double chargeMass =
        ignoreElectrons ? 0.0L : static_cast<long double>(static_cast<double>(std::abs(charge) * static_cast<long double>(chargeAtom)));
    const long double factor = charge == 0 ? 1 : std::abs(charge);
    const long double lo = factor * static_cast<long double>(refMass - tolerance);
    const long double hi = factor * static_cast<long double>(refMass + tolerance);
    std::set<TCountSet> out;
    TCountSet c(static_cast<size_t>(n));
    auto decide = [&] {
        long double m = 0;
        long long rdb2 = 2;
        for (int i = 0; i < n; ++i) {
            m += c[static_cast<size_t>(i)] * mass[static_cast<size_t>(i)];
            if (valence[static_cast<size_t>(i)] > 0)
                rdb2 += static_cast<long long>(valence[static_cast<size_t>(i)] - 2) * c[static_cast<size_t>(i)];
        }
        m += chargeMass;
        if (lo <= m && m <= hi && rdb2 >= -2 && rdb2 <= 400)
            out.insert(c);
    };
    // Levels from the last entry (outermost) to the first (innermost).
    std::function<void(int, long double)> level = [&](int i, long double partial) {
        const size_t k = static_cast<size_t>(i);
        if (i == 0) {
            const long double room0 = (lo - chargeMass - partial) / mass[0], room1 = (hi - chargeMass - partial) / mass[0];
            const int first = std::max(mins[0], static_cast<int>(std::floor(room0)) - 2);
            const int last = std::min(maxs[0], static_cast<int>(std::ceil(room1)) + 2);
            for (int x = first; x <= last; ++x) {
                c[0] = x;
                decide();
            }
            return;
        }
        for (int x = mins[k]; x <= maxs[k]; ++x) {
            const long double p = partial + x * mass[k];
            if (p + chargeMass > hi + 1)
                break;
            c[k] = x;
            level(i - 1, p);
        }
        c[k] = mins[k];
    };
    level(n - 1, 0);
    return out;
}

// The brute force for a search formula as the window hands it over.
std::set<TCountSet> BruteForce(TFormula& f, double refMass, double tolerance, int charge)
{
    std::vector<int> indices, mins, maxs;
    for (int i = 0; i < f.Count(); ++i) {
        indices.push_back(f[i]->GetIsotopeIndex());
        mins.push_back(f[i]->GetMinCount());
        maxs.push_back(f[i]->GetMaxCount());
    }
    return BruteForce(indices, mins, maxs, refMass, tolerance, charge, f.GetIgnoreElectronMass());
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

TEST(CompositionSearch, AFullHitListStopsAndKeepsTheHitsFoundInDeviationOrder)
{
    auto f = SearchFormula({{k1H, 0, 400}, {k12C, 0, 200}, {k14N, 0, 20}, {k16O, 0, 20}});
    const auto all = BruteForce(*f, 700, 0.5, 0);
    ASSERT_GT(all.size(), 1000u);
    for (bool mostAbundant : {false, true}) {
        SCOPED_TRACE(mostAbundant);
        TCompositionSearch s;
        s.SetRefMass(700);
        s.SetTolerance(0.5);
        MS::TEnumerationOptions few;
        few.MaxHits = 100;
        EXPECT_EQ(s.Search(*f, mostAbundant, nullptr, few), TSearchStatus::TooManyHits);
        ASSERT_EQ(s.ResultCount(), 100u);
        const auto kept = ResultSet(s, f->Count());
        EXPECT_EQ(kept.size(), 100u);
        if (!mostAbundant) {
            EXPECT_TRUE(std::includes(all.begin(), all.end(), kept.begin(), kept.end()));
        }
        for (size_t r = 1; r < s.ResultCount(); ++r)
            EXPECT_LE(std::fabs(s.HitMonoisotopicMass(s.HitCounts(r - 1)) - 700),
                      std::fabs(s.HitMonoisotopicMass(s.HitCounts(r)) - 700));
        for (int i = 0; i < f->Count(); ++i)
            EXPECT_EQ(f->Items(i)->GetCount(), f->Items(i)->GetMinCount());
    }
}

// Limits far beyond what the mass can reach, up to the largest the window
// offers: the search packs only the counts the mass can reach.
TEST(CompositionSearch, LimitsUpToTheLargestEqualBruteForce)
{
    struct Case {
        const char* name;
        std::vector<int> isotopes;
        int max;
        double mz;
        int charge;
    };
    const Case cases[] = {
        {"nine isotopes 0..999", {k1H, k12C, k14N, k16O, k32S, k31P, k35Cl, k19F, k79Br}, 999, 400, 1},
        {"CHNOPS 0..9999", {k1H, k12C, k14N, k16O, k31P, k32S}, 9999, 400, 1},
        {"CHNOPS 0..9999, z = -2", {k1H, k12C, k14N, k16O, k31P, k32S}, 9999, 400, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TLimit> limits;
        for (int index : c.isotopes)
            limits.push_back({index, 0, c.max});
        auto f = SearchFormula(limits);
        TCompositionSearch s;
        EXPECT_EQ(SearchFor(s, *f, c.mz, 0.005, c.charge), TSearchStatus::Finished);
        const auto expected = BruteForce(*f, c.mz, 0.005, c.charge);
        EXPECT_GT(expected.size(), 10u);
        EXPECT_EQ(s.ResultCount(), expected.size());
        EXPECT_EQ(ResultSet(s, f->Count()), expected);
    }
}

// More hits than one piece of the sort holds: the order is still by
// deviation, and every hit is there once.
TEST(CompositionSearch, LargeHitListsAreSortedByDeviation)
{
    auto f = SearchFormula({{k1H, 0, 400}, {k12C, 0, 200}, {k14N, 0, 20}, {k16O, 0, 20}, {k32S, 0, 4}});
    TCompositionSearch s;
    ASSERT_EQ(SearchFor(s, *f, 900, 3.5, 0), TSearchStatus::Finished);
    ASSERT_GT(s.ResultCount(), 100000u);
    EXPECT_EQ(ResultSet(s, f->Count()), BruteForce(*f, 900, 3.5, 0));
    double previous = -1;
    for (size_t r = 0; r < s.ResultCount(); ++r) {
        const double dev = static_cast<double>(std::fabs(s.HitMonoisotopicMass(s.HitCounts(r)) - 900.0L));
        ASSERT_GE(dev, previous) << r;
        previous = dev;
    }
}

// The polls report the phase and how far it has come.
TEST(CompositionSearch, PollsReportEnumerationThenSortingWithGrowingFractions)
{
    auto f = SearchFormula({{k1H, 0, 400}, {k12C, 0, 200}, {k14N, 0, 20}, {k16O, 0, 20}, {k32S, 0, 4}});
    TCompositionSearch s;
    s.SetRefMass(900);
    s.SetTolerance(2);
    MS::TEnumerationOptions every;
    every.PollInterval = std::chrono::milliseconds(0);
    std::vector<MS::TSearchProgress> seen;
    ASSERT_EQ(s.Search(*f, false, [&](const MS::TSearchProgress& p) {
        seen.push_back(p);
        return true;
    }, every),
              TSearchStatus::Finished);
    ASSERT_FALSE(seen.empty());
    bool sorting = false;
    double last = 0;
    for (const auto& p : seen) {
        ASSERT_GE(p.Fraction, 0.0);
        ASSERT_LE(p.Fraction, 1.0);
        if (p.Phase == MS::TSearchPhase::Sorting && !sorting) {
            EXPECT_GT(last, 0.5); // the enumeration got near its end
            sorting = true;
            last = 0;
        }
        ASSERT_EQ(p.Phase, sorting ? MS::TSearchPhase::Sorting : MS::TSearchPhase::Enumerating);
        EXPECT_GE(p.Fraction, last);
        last = p.Fraction;
    }
    EXPECT_TRUE(sorting);
    EXPECT_GT(last, 0.9);
    EXPECT_EQ(seen.back().Hits, s.ResultCount());
}

// The polls come by time, however long each count set takes: a mass that
// costs 20 ms (as the most abundant mass of several polyisotopic metals
// can) is polled within the interval, and a cancel ends the loop at once.
TEST(CompositionSearch, SlowMassesArePolledByTimeAndCancelAtOnce)
{
    using Clock = std::chrono::steady_clock;
    const TCountSpace space({{12, 4, 0, 400}}, 4000, 4001, 0);
    THitList hits;
    MS::TEnumerationOptions options;
    options.PollInterval = std::chrono::milliseconds(30);
    const auto begin = Clock::now();
    Clock::duration firstPoll{}, afterCancel{};
    Clock::time_point asked;
    const auto status = MS::EnumerateLoop(
        space,
        [&](const int* counts) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return static_cast<long double>(counts[0]) * 12;
        },
        {}, hits, [&](const MS::TSearchProgress&) {
            asked = Clock::now();
            firstPoll = asked - begin;
            return false;
        },
        options);
    afterCancel = Clock::now() - asked;
    EXPECT_EQ(status, TSearchStatus::Cancelled);
    // Generous bounds for a loaded machine; reading the clock every 128
    // count sets took 2.5 s to the first poll here.
    EXPECT_LT(std::chrono::duration<double>(firstPoll).count(), 1.0);
    EXPECT_LT(std::chrono::duration<double>(afterCancel).count(), 0.5);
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

// In Most Abundant mode the charge adds its electron masses as in the
// monoisotopic mode: a window of 0.1 mmu around the ion's most abundant m/z
// holds the formula only when they are counted.
TEST(CompositionSearch, MostAbundantModeCountsTheChargesMass)
{
    struct Case {
        const char* ion;
        int charge;
        const char* text;
    };
    const Case cases[] = {{"C6H13O6+", 1, "C6 H13 O6"}, {"C6H11O6-", -1, "C6 H11 O6"}, {"C12H20O12-2", -2, "C12 H20 O12"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ion);
        TFormula ion;
        ASSERT_TRUE(ion.Parse(c.ion));
        const double mz = static_cast<double>(ion.MostAbundantMass());
        auto f = SearchFormula({{k1H, 0, 30}, {k12C, 0, 20}, {k16O, 0, 14}});
        TCompositionSearch s;
        EXPECT_EQ(SearchFor(s, *f, mz, 0.0001, c.charge, true), TSearchStatus::Finished);
        const auto texts = Texts(s);
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.text), texts.end()) << mz;
    }
}

// [Mo6Cl14]2- at its true most abundant m/z (the largest cluster of its
// full isotope pattern), 5 ppm: the 3-digit rule once put it a dalton away
// and the search found nothing. Whichever molybdenum isotope is chosen, the
// Most Abundant mode takes the natural element.
TEST(CompositionSearch, MostAbundantModeFindsHeavyClustersAtTheirTrueMz)
{
    constexpr int k92Mo = 114, k98Mo = 119;
    constexpr double mz = 536.494655;
    for (int mo : {k92Mo, k98Mo}) {
        SCOPED_TRACE(mo);
        auto f = SearchFormula({{k35Cl, 0, 20}, {mo, 0, 10}});
        TCompositionSearch s;
        EXPECT_EQ(SearchFor(s, *f, mz, mz * 5e-6, -2, true), TSearchStatus::Finished);
        const auto texts = Texts(s);
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Cl14 Mo6"), texts.end());
    }
}

// A picked 13C is a label: every atom of that entry is 13C, so 13C6H12O6
// peaks at its monoisotopic m/z 186.0835 and not at natural glucose's
// 180.0634, while a picked 12C still stands for natural carbon.
TEST(CompositionSearch, MostAbundantModeTakesAPicked13CAsALabel)
{
    constexpr int k13C = 12;
    auto f = SearchFormula({{k1H, 0, 14}, {k12C, 0, 8}, {k13C, 0, 8}, {k16O, 0, 8}});
    std::vector<std::string> columns;
    for (int i = 0; i < f->Count(); ++i)
        columns.push_back(std::to_string(f->Items(i)->GetIsotopeNumber()) + f->Items(i)->GetSymbol());
    auto counts = [&](std::map<std::string, int> wanted) {
        TCountSet c;
        for (const std::string& col : columns)
            c.push_back(wanted[col]);
        return c;
    };
    const TCountSet labelled = counts({{"1H", 12}, {"13C", 6}, {"16O", 6}});
    const TCountSet natural = counts({{"1H", 12}, {"12C", 6}, {"16O", 6}});
    struct Case {
        double mz;
        bool findsLabelled, findsNatural;
    };
    for (const Case& c : {Case{186.083517, true, false}, Case{180.063388, false, true}}) {
        SCOPED_TRACE(c.mz);
        TCompositionSearch s;
        EXPECT_EQ(SearchFor(s, *f, c.mz, 0.0005, 0, true), TSearchStatus::Finished);
        const std::set<TCountSet> hits = ResultSet(s, f->Count());
        EXPECT_EQ(hits.count(labelled), c.findsLabelled ? 1u : 0u);
        EXPECT_EQ(hits.count(natural), c.findsNatural ? 1u : 0u);
    }
}

// Which picked isotopes are labels: in the search every entry is a picked
// isotope, and the element's lightest or most abundant one stands for the
// element; typed formulas take every chosen isotope as written.
TEST(CompositionSearch, PickedIsotopesThatAreLabels)
{
    const struct {
        int index;
        const char* name;
        bool label;
    } picks[] = {{1, "1H", false},    {2, "2H", true},     {3, "D", false},     {11, "12C", false},
                 {12, "13C", true},   {13, "14N", false},  {14, "15N", true},   {15, "16O", false},
                 {17, "18O", true},   {35, "35Cl", false}, {36, "37Cl", true},  {93, "79Br", false},
                 {94, "81Br", true},  {114, "92Mo", false}, {119, "98Mo", false}, {116, "95Mo", true}};
    for (const auto& p : picks) {
        SCOPED_TRACE(p.name);
        TElement e;
        ASSERT_TRUE(e.SetByIsotopeIndex(p.index));
        EXPECT_EQ(MS::IsLabel(e, MS::TChosenIsotopes::AsSearchPicks), p.label);
        EXPECT_TRUE(MS::IsLabel(e, MS::TChosenIsotopes::AsWritten));
    }
    TElement natural;
    ASSERT_TRUE(natural.Set(-1, "C", 6));
    EXPECT_FALSE(MS::IsLabel(natural, MS::TChosenIsotopes::AsWritten));
    EXPECT_FALSE(MS::IsLabel(natural, MS::TChosenIsotopes::AsSearchPicks));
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
                          return f->MostAbundantMass(MS::TChosenIsotopes::AsSearchPicks);
                      },
                      jump, reference, nullptr);
    EXPECT_EQ(ResultSet(s, f->Count()), HitSet(reference));
}
