#include "engine/formula.h"
#include "pattern_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using MS::TFormula;

namespace {

struct TOraclePeak {
    long double mass;
    long double abundance;
};

// Brute force over every isotope of every single atom: an element's atoms are
// drawn one by one, each choice multiplies the probability, and draws that
// give the same count vector per entry are one peak. With `digits` set, a
// count vector of an entry whose own probability is not above e^cutoff does
// not take part (the element cut-off).
std::vector<TOraclePeak> BruteForce(TFormula& f, int digits, bool applyCutoff)
{
    struct TEntryDist {
        std::map<std::vector<int>, long double> prob; // count vector -> probability
        std::vector<pattern_ref::TRefIsotope> iso;
    };
    std::vector<TEntryDist> entries;
    for (int i = 0; i < f.Count(); ++i) {
        MS::TElement* e = f.Items(i);
        if (e->GetCount() <= 0)
            continue;
        TEntryDist d;
        d.iso = pattern_ref::IsotopesOf(*e);
        const int m = static_cast<int>(d.iso.size());
        // All m^n ordered draws.
        std::vector<int> draw(static_cast<size_t>(e->GetCount()), 0);
        for (;;) {
            std::vector<int> counts(static_cast<size_t>(m), 0);
            long double p = 1;
            for (int a : draw) {
                ++counts[static_cast<size_t>(a)];
                p *= d.iso[static_cast<size_t>(a)].abundance;
            }
            d.prob[counts] += p;
            size_t k = 0;
            while (k < draw.size() && ++draw[k] == m)
                draw[k++] = 0;
            if (k == draw.size())
                break;
        }
        if (applyCutoff) {
            const long double cutoff = pattern_ref::Cutoff(digits);
            for (auto it = d.prob.begin(); it != d.prob.end();)
                it = std::log(it->second) > cutoff ? std::next(it) : d.prob.erase(it);
        }
        entries.push_back(std::move(d));
    }
    std::vector<TOraclePeak> peaks{{0, 1}};
    for (const TEntryDist& d : entries) {
        std::vector<TOraclePeak> next;
        for (const TOraclePeak& p : peaks)
            for (const auto& [counts, prob] : d.prob) {
                long double mass = p.mass;
                for (size_t i = 0; i < counts.size(); ++i)
                    mass += counts[i] * d.iso[i].mass;
                next.push_back({mass, p.abundance * prob});
            }
        peaks.swap(next);
    }
    std::sort(peaks.begin(), peaks.end(), [](const TOraclePeak& a, const TOraclePeak& b) { return a.mass < b.mass; });
    return peaks;
}

void ExpectMatchesOracle(const std::string& text, int digits, bool applyCutoff)
{
    SCOPED_TRACE(text + " digits " + std::to_string(digits));
    TFormula f;
    ASSERT_TRUE(f.Parse(text));
    const TIsoPeakList* fine = f.FineStructure(digits, false, true);
    ASSERT_NE(fine, nullptr);
    std::vector<TOraclePeak> want = BruteForce(f, digits, applyCutoff);
    ASSERT_EQ(fine->size(), want.size());
    // Peaks of (nearly) the same mass may come in either order: match by mass
    // within a hair, then by abundance.
    std::vector<bool> used(want.size(), false);
    long double maxA = 0;
    for (const TIsoPeak& p : *fine)
        maxA = std::max(maxA, p.Abundance);
    for (const TIsoPeak& p : *fine) {
        bool ok = false;
        for (size_t k = 0; k < want.size() && !ok; ++k)
            if (!used[k] && std::fabs(static_cast<double>(want[k].mass - p.Mass)) < 1e-9 &&
                std::fabs(static_cast<double>(want[k].abundance - p.Abundance)) <=
                    1e-12 * static_cast<double>(want[k].abundance)) {
                used[k] = ok = true;
            }
        EXPECT_TRUE(ok) << "unexpected peak " << static_cast<double>(p.Mass) << " "
                        << static_cast<double>(p.Abundance);
        EXPECT_EQ(p.RelAbundance, static_cast<double>(p.Abundance / maxA));
    }
    for (size_t i = 1; i < fine->size(); ++i)
        EXPECT_LE(static_cast<double>((*fine)[i - 1].Mass), static_cast<double>((*fine)[i].Mass));
}

} // namespace

TEST(FineStructure, MatchesBruteForceWithoutCutoff)
{
    // 60 digits keep every composition of these small formulas.
    for (const char* text : {"CH2Cl2", "SO2", "C2HBr", "NO3", "H2S2", "CClBrO"})
        ExpectMatchesOracle(text, 60, false);
}

TEST(FineStructure, MatchesBruteForceWithElementCutoff)
{
    for (const char* text : {"C3H4Cl2", "S3O2", "Cl6", "C5Br2"})
        for (int digits : {2, 3, 5})
            ExpectMatchesOracle(text, digits, true);
}

TEST(FineStructure, FormulaWithoutEntries)
{
    TFormula f;
    EXPECT_EQ(f.FineStructure(3, false, false), nullptr);
    EXPECT_EQ(f.ClusteredPattern(3, false, 0.8L, 0, false), nullptr);
    EXPECT_EQ(f.MostAbundantMass(), 0);

    // Lists of an earlier formula are deleted.
    ASSERT_TRUE(f.Parse("CH4"));
    ASSERT_NE(f.ClusteredPattern(3, false, 0.8L, 0, true), nullptr);
    f.Clear();
    EXPECT_EQ(f.FineStructure(3, false, true), nullptr);
    EXPECT_EQ(f.FFineList, nullptr);
    EXPECT_EQ(f.ClusteredPattern(3, false, 0.8L, 0, true), nullptr);
    EXPECT_EQ(f.FClusterList, nullptr);
    EXPECT_EQ(f.FClusterGroups, nullptr);

    ASSERT_TRUE(f.Parse(""));
    EXPECT_EQ(f.MostAbundantMass(), 0);
}

TEST(FineStructure, AllCountsZero)
{
    TFormula f;
    ASSERT_TRUE(f.Parse("C0H0"));
    ASSERT_EQ(f.Count(), 2);
    const TIsoPeakList* fine = f.FineStructure(3, false, false);
    ASSERT_NE(fine, nullptr);
    EXPECT_TRUE(fine->empty());
    const TIsoPeakList* cl = f.ClusteredPattern(3, false, 0.8L, 0, true);
    ASSERT_NE(cl, nullptr);
    EXPECT_TRUE(cl->empty());
    EXPECT_TRUE(f.FClusterValid);
    EXPECT_EQ(f.MostAbundantMass(), 0);
}

TEST(FineStructure, SingleIsotopeFormula)
{
    for (const char* text : {"F2", "NaI"}) {
        SCOPED_TRACE(text);
        TFormula f;
        ASSERT_TRUE(f.Parse(text));
        const TIsoPeakList* fine = f.FineStructure(3, false, false);
        ASSERT_NE(fine, nullptr);
        ASSERT_EQ(fine->size(), 1u);
        const TIsoPeakList* cl = f.ClusteredPattern(3, false, 0.8L, 0, true);
        ASSERT_EQ(cl->size(), 1u);
        EXPECT_EQ((*cl)[0].Mass, (*fine)[0].Mass);
        EXPECT_EQ((*cl)[0].Abundance, 1);
        EXPECT_EQ((*cl)[0].RelAbundance, 1);
        EXPECT_NEAR(static_cast<double>(f.MostAbundantMass()), static_cast<double>(f.MonoisotopicMass()), 1e-9);
    }
}

TEST(FineStructure, ChargedFormulaGivesMz)
{
    TFormula neutral;
    ASSERT_TRUE(neutral.Parse("C6H6"));
    TFormula plus1;
    ASSERT_TRUE(plus1.Parse("C6H6+"));
    TFormula plus2;
    ASSERT_TRUE(plus2.Parse("C6H6+2"));
    TFormula minus2;
    ASSERT_TRUE(minus2.Parse("C6H6-2"));
    plus1.SetIgnoreElectronMass(true);
    const TIsoPeakList n = *neutral.FineStructure(5, false, false);
    const TIsoPeakList p1 = *plus1.FineStructure(5, false, false);
    const TIsoPeakList p2 = *plus2.FineStructure(5, false, false);
    const TIsoPeakList m2 = *minus2.FineStructure(5, false, false);
    ASSERT_EQ(p1.size(), n.size());
    ASSERT_EQ(p2.size(), n.size());
    ASSERT_EQ(m2.size(), n.size());
    const long double plusMass = -0.000548579909065L;
    for (size_t i = 0; i < n.size(); ++i) {
        SCOPED_TRACE(i);
        // Charge 1: not divided, but the "+" entry's table mass is in, whatever the switch.
        EXPECT_NEAR(static_cast<double>(p1[i].Mass), static_cast<double>(n[i].Mass + plusMass), 1e-12);
        EXPECT_NEAR(static_cast<double>(p2[i].Mass), static_cast<double>((n[i].Mass + 2 * plusMass) / 2), 1e-12);
        EXPECT_NEAR(static_cast<double>(m2[i].Mass), static_cast<double>((n[i].Mass - 2 * plusMass) / 2), 1e-12);
        EXPECT_EQ(p2[i].Abundance, n[i].Abundance);
    }
}

TEST(ClusteredPattern, ToleranceIsDividedByTheCharge)
{
    // The 13C and 2H variants of C6H6 lie 2.9 mDa apart, 1.46 mDa as m/z at
    // charge 2. Dividing the tolerance by the charge makes the grouping the
    // same for both: 0.0025 splits them (undivided it would group 1.46 mDa),
    // 0.0035 groups them.
    TFormula f1;
    ASSERT_TRUE(f1.Parse("C6H6+"));
    TFormula f2;
    ASSERT_TRUE(f2.Parse("C6H6+2"));
    for (long double tol : {0.0025L, 0.0035L}) {
        SCOPED_TRACE(static_cast<double>(tol));
        f1.ClusteredPattern(9, false, tol, 0, true);
        f2.ClusteredPattern(9, false, tol, 0, true);
        ASSERT_EQ(f1.FClusterGroups->size(), f2.FClusterGroups->size());
        for (size_t g = 0; g < f1.FClusterGroups->size(); ++g)
            EXPECT_EQ((*f1.FClusterGroups)[g].size(), (*f2.FClusterGroups)[g].size());
    }
    f2.ClusteredPattern(9, false, 0.0025L, 0, true);
    EXPECT_EQ((*f2.FClusterGroups)[1].size(), 1u);
    f2.ClusteredPattern(9, false, 0.0035L, 0, true);
    EXPECT_EQ((*f2.FClusterGroups)[1].size(), 2u);
}

TEST(ClusteredPattern, GroupsAndWindows)
{
    TFormula f;
    ASSERT_TRUE(f.Parse("Cl2"));
    // Peaks about 2 apart: a tolerance of 3 makes one group; the fixed window
    // of 1.0 keeps only the most abundant peak (35Cl2) and drops the others.
    const TIsoPeakList* cl = f.ClusteredPattern(5, false, 3, 0, true);
    ASSERT_NE(cl, nullptr);
    ASSERT_EQ(f.FClusterGroups->size(), 1u);
    EXPECT_EQ((*f.FClusterGroups)[0].size(), 3u);
    ASSERT_EQ(cl->size(), 1u);
    EXPECT_EQ((*cl)[0].Mass, (*f.FFineList)[0].Mass);
    EXPECT_EQ((*cl)[0].Abundance, (*f.FFineList)[0].Abundance);
    EXPECT_EQ((*cl)[0].Multiplicity, 1);
    EXPECT_EQ((*cl)[0].RelAbundance, 1);

    // A tolerance of 0.8 gives one cluster per peak.
    cl = f.ClusteredPattern(5, false, 0.8L, 0, true);
    ASSERT_EQ(cl->size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*cl)[i].Mass, (*f.FFineList)[i].Mass);
        EXPECT_EQ((*cl)[i].Multiplicity, 1);
    }
    EXPECT_EQ(f.FMostAbundantMass, (*f.FFineList)[0].Mass);
}

TEST(ClusteredPattern, ClusterIsWeightedMeanAroundTheTopPeak)
{
    // At 9 digits the M+1 group holds 13C and 2H variants 2.9 mDa apart.
    TFormula f;
    ASSERT_TRUE(f.Parse("C10H20"));
    const TIsoPeakList* cl = f.ClusteredPattern(9, false, 0.5L, 0, true);
    ASSERT_NE(cl, nullptr);
    const auto& groups = *f.FClusterGroups;
    ASSERT_EQ(groups.size(), cl->size());
    long double best = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        long double a = 0, ma = 0;
        for (size_t i = groups[g].First; i < groups[g].First + groups[g].Count; ++i) {
            const TIsoPeak& p = (*f.FFineList)[i];
            a += p.Abundance;
            ma += p.Mass * p.Abundance;
        }
        const TIsoPeak& c = (*cl)[g];
        EXPECT_EQ(c.Multiplicity, static_cast<int>(groups[g].size()));
        EXPECT_NEAR(static_cast<double>(c.Abundance), static_cast<double>(a), 1e-17);
        EXPECT_NEAR(static_cast<double>(c.Mass), static_cast<double>(ma / a), 1e-10);
        best = std::max(best, a);
    }
    EXPECT_GT(groups[1].size(), 1u);
    for (const TIsoPeak& c : *cl)
        EXPECT_NEAR(c.RelAbundance, static_cast<double>(c.Abundance / best), 1e-15);
}

TEST(ClusteredPattern, CachedListIsReturnedUntilForced)
{
    TFormula f;
    ASSERT_TRUE(f.Parse("C20H30Cl2"));
    TIsoPeakList* a = f.ClusteredPattern(5, false, 0.8L, 0, false);
    const size_t n = a->size();
    TIsoPeakList* b = f.ClusteredPattern(5, false, 3.0L, 0, false);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->size(), n);
    // The cached list is returned, but the most abundant mass is reset.
    EXPECT_EQ(f.FMostAbundantMass, 0);
    b = f.ClusteredPattern(5, false, 3.0L, 0, true);
    EXPECT_LT(b->size(), n);

    TIsoPeakList* fine = f.FineStructure(9, false, false);
    const size_t fineSize = fine->size();
    EXPECT_EQ(f.FineStructure(3, false, false)->size(), fineSize);
    EXPECT_LT(f.FineStructure(3, false, true)->size(), fineSize);
}

TEST(ClusteredPattern, ChangesInvalidateTheLists)
{
    TFormula f;
    ASSERT_TRUE(f.Parse("C6H12O6"));
    const std::function<void(TFormula&)> changes[] = {
        [](TFormula& g) {
            MS::TElement cl;
            ASSERT_TRUE(cl.Set(-1, "Cl", 1));
            g.AddElement(cl);
        },
        [](TFormula& g) { g.SetMultiplier(2); },
        [](TFormula& g) { g.SetIgnoreElectronMass(true); },
        [](TFormula& g) { ASSERT_TRUE(g.Parse("C6H12O6")); },
        [](TFormula& g) {
            MS::TElement c;
            ASSERT_TRUE(c.Set(-1, "C", 1));
            g.RemoveElement(c);
        },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(f.ClusteredPattern(3, false, 0.8L, 0, true), nullptr);
        ASSERT_TRUE(f.FFineValid);
        ASSERT_TRUE(f.FClusterValid);
        changes[i](f);
        EXPECT_FALSE(f.FFineValid);
        EXPECT_FALSE(f.FClusterValid);
    }
    // MostAbundantMass always recomputes and leaves its own lists behind.
    ASSERT_TRUE(f.Parse("C6H12O6"));
    f.ClusteredPattern(9, false, 0.8L, 0, true);
    const size_t deep = f.FFineList->size();
    f.MostAbundantMass();
    EXPECT_LT(f.FFineList->size(), deep);
    EXPECT_TRUE(f.FClusterValid);
}

TEST(FineStructure, LabelledEntriesWithAndWithoutIgnoreLabels)
{
    TFormula labelled;
    ASSERT_TRUE(labelled.Parse("^13CC5H6"));
    TFormula rest;
    ASSERT_TRUE(rest.Parse("C5H6"));
    TFormula natural;
    ASSERT_TRUE(natural.Parse("C6H6"));
    // The label is one fixed peak: the pattern of C5H6 moved by one 13C.
    const TIsoPeakList a = *labelled.FineStructure(9, false, true);
    const TIsoPeakList r = *rest.FineStructure(9, false, true);
    ASSERT_EQ(a.size(), r.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(a[i].Mass), static_cast<double>(r[i].Mass) + 13.00335484, 1e-9);
        EXPECT_EQ(a[i].Abundance, r[i].Abundance);
    }
    // Treated as natural carbon, C + C5 give the peaks of C6 (split into
    // more compositions, so the two most abundant masses agree to rounding).
    const TIsoPeakList c = *labelled.FineStructure(9, true, true);
    const TIsoPeakList b = *natural.FineStructure(9, false, true);
    EXPECT_EQ(static_cast<double>(c[0].Mass), static_cast<double>(b[0].Mass));
    EXPECT_GT(c.size(), r.size());
    // The most abundant peak is that of the formula as written: the label
    // moves the one of C5H6 by its mass.
    EXPECT_NEAR(static_cast<double>(labelled.MostAbundantMass()),
                static_cast<double>(rest.MostAbundantMass()) + 13.00335484, 1e-9);
}

TEST(MostAbundantMass, KnownFormulas)
{
    // Glucose: the monoisotopic peak is the largest.
    TFormula glucose;
    ASSERT_TRUE(glucose.Parse("C6H12O6"));
    EXPECT_NEAR(static_cast<double>(glucose.MostAbundantMass()), static_cast<double>(glucose.MonoisotopicMass()), 1e-9);

    // Insulin: the largest cluster is the one with four heavy isotopes.
    TFormula insulin;
    ASSERT_TRUE(insulin.Parse("C254H377N65O75S6"));
    const double mono = static_cast<double>(insulin.MonoisotopicMass());
    const double mam = static_cast<double>(insulin.MostAbundantMass());
    EXPECT_GT(mam, mono + 2.5);
    EXPECT_LT(mam, mono + 4.5);
    const TIsoPeakList& cl = *insulin.FClusterList;
    auto top = std::max_element(cl.begin(), cl.end(),
                                [](const TIsoPeak& x, const TIsoPeak& y) { return x.Abundance < y.Abundance; });
    EXPECT_EQ(top->Mass, insulin.FMostAbundantMass);
    EXPECT_EQ(top->RelAbundance, 1);

    // Doubly charged: an m/z value.
    TFormula charged;
    ASSERT_TRUE(charged.Parse("C254H377N65O75S6+2"));
    EXPECT_NEAR(static_cast<double>(charged.MostAbundantMass()), (mam - 2 * 0.000548579909065) / 2, 1e-6);
}

// With many isotopes per element the element patterns used to come out empty
// at 3 digits and the most abundant mass was 0 or taken from another element.
TEST(MostAbundantMass, ManyIsotopeElements)
{
    for (const char* text : {"Sn12", "Xe15", "Sn12Cl2", "C2H6Xe15"}) {
        SCOPED_TRACE(text);
        TFormula f;
        ASSERT_TRUE(f.Parse(text));
        const double mam = static_cast<double>(f.MostAbundantMass());
        const double avg = static_cast<double>(f.AverageMass());
        EXPECT_NEAR(mam, avg, 2.0);
    }
}

// The fine structure is written in one pass; it must equal the pairwise
// product from the left, stably sorted by mass, bit for bit. One formula
// serves every case, so memory kept from a larger fine structure (insulin
// first) must leave nothing in the smaller ones after it.
TEST(FineStructure, EqualsPairwiseCombination)
{
    TFormula f;
    for (const char* text :
         {"C254H377N65O75S6", "C6H12O6", "C20H30Cl2Br", "SnCl4", "C2H6+2", "Sn20", "Xe6-2", "C254H377N65O75S6"}) {
        SCOPED_TRACE(text);
        f.Clear();
        ASSERT_TRUE(f.Parse(text));
        const TIsoPeakList fine = *f.FineStructure(5, false, true);

        std::unique_ptr<TIsoPeakList> product;
        for (int i = 0; i < f.Count(); ++i) {
            const TIsoPeakList* p = f.Items(i)->IsotopePattern(5, false);
            if (!p)
                continue;
            if (!product)
                product = std::make_unique<TIsoPeakList>(*p);
            else
                product = TFormula::CombinePatterns(std::move(product), *p);
        }
        ASSERT_NE(product, nullptr);
        std::stable_sort(product->begin(), product->end(), [](const TIsoPeak& a, const TIsoPeak& b) {
            return MS::CompareIsoPeakMass(a, b) < 0;
        });
        long double best = 0;
        for (const TIsoPeak& p : *product)
            best = std::max(best, p.Abundance);
        const long double z = std::fabs(static_cast<long double>(f.GetCharge()));
        ASSERT_EQ(fine.size(), product->size());
        for (size_t i = 0; i < fine.size(); ++i) {
            const TIsoPeak& q = (*product)[i];
            ASSERT_EQ(fine[i].Mass, z > 1 ? q.Mass / z : q.Mass) << i;
            ASSERT_EQ(fine[i].Abundance, q.Abundance) << i;
            ASSERT_EQ(fine[i].RelAbundance, static_cast<double>(q.Abundance / best)) << i;
            ASSERT_EQ(fine[i].Multiplicity, q.Multiplicity) << i;
        }
    }
}

TEST(FineStructure, CombinePatternsIsTheFullProduct)
{
    TIsoPeakList a(2), b(3);
    for (int i = 0; i < 2; ++i)
        a[i] = {10.0L + i, 0.5L + 0.25L * i, 0, 2 + i};
    for (int j = 0; j < 3; ++j)
        b[j] = {100.0L + j, 0.1L * (j + 1), 0, 1 + j};
    auto p = TFormula::CombinePatterns(std::make_unique<TIsoPeakList>(a), b);
    ASSERT_EQ(p->size(), 6u);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) {
            const TIsoPeak& q = (*p)[static_cast<size_t>(i * 3 + j)];
            EXPECT_EQ(q.Mass, a[i].Mass + b[j].Mass);
            EXPECT_EQ(q.Abundance, a[i].Abundance * b[j].Abundance);
            EXPECT_EQ(q.Multiplicity, a[i].Multiplicity * b[j].Multiplicity);
        }
}

// A fine structure beyond the limit is refused before any peak is made, with
// an error the window shows; the most abundant mass is 0 then.
TEST(FineStructure, TooLargeIsRefusedWithAnError)
{
    TFormula f;
    ASSERT_TRUE(f.Parse("C254H377N65O75S6Br8"));
    ASSERT_NE(f.FineStructure(3, false, true), nullptr);
    EXPECT_EQ(f.FineStructure(9, false, true), nullptr);
    EXPECT_EQ(f.FFineList, nullptr);
    EXPECT_FALSE(f.FFineValid);
    std::string text, caption;
    ASSERT_TRUE(f.TakeLastError(text, caption));
    EXPECT_EQ(text, "The isotope fine structure of this formula is too large (more than 5000000 peaks). "
                    "Please choose fewer digits.");
    EXPECT_EQ(caption, "Isotope Pattern Too Large");
    EXPECT_EQ(f.ClusteredPattern(9, false, 0.8L, 0, true), nullptr);
    EXPECT_EQ(f.FClusterList, nullptr);
    EXPECT_TRUE(f.TakeLastError(text, caption));
    // The same formula at a smaller depth works again.
    EXPECT_NE(f.ClusteredPattern(3, false, 0.8L, 0, true), nullptr);
    EXPECT_FALSE(f.TakeLastError(text, caption));
}
