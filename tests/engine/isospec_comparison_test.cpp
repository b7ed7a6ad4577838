// The most abundant mass against IsoSpec, an independent isotope fine
// structure calculator, fed this program's isotope table and clustered as
// the program clusters.

#include "engine/formula.h"
#include "cluster_reference.h"

#include <fixedEnvelopes.h>
#include <isoSpec++.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

namespace {

// IsoSpec's fine structure of the formula: every configuration down to
// `threshold` times the most probable one. With `labels`, an entry with a
// chosen isotope is that isotope alone.
std::vector<cluster_ref::TPeak> IsoSpecFineStructure(MS::TFormula& f, double threshold, bool labels = false)
{
    std::vector<int> isotopes, counts;
    std::vector<double> masses, probabilities;
    for (int i = 0; i < f.Count(); ++i) {
        MS::TElement* e = f.Items(i);
        if (e->GetCount() <= 0)
            continue;
        int n = 0;
        for (int k = 1; k <= e->IsotopeCount(); ++k) {
            const TIsotop iso = e->GetIsotope(k);
            const bool label = labels && e->GetIsotopeNumber() > 0;
            if (label ? iso.MassNumber != e->GetIsotopeNumber() : !(iso.Abundance > 0))
                continue;
            masses.push_back(static_cast<double>(iso.Mass));
            probabilities.push_back(label ? 1.0 : static_cast<double>(iso.Abundance));
            ++n;
        }
        isotopes.push_back(n);
        counts.push_back(e->GetCount());
    }
    IsoSpec::Iso iso(static_cast<int>(counts.size()), isotopes.data(), counts.data(), masses.data(),
                     probabilities.data());
    IsoSpec::FixedEnvelope env = IsoSpec::FixedEnvelope::FromThreshold(std::move(iso), threshold, false);
    const long double z = std::fabs(static_cast<long double>(f.GetCharge()));
    std::vector<cluster_ref::TPeak> peaks(env.confs_no());
    for (size_t i = 0; i < peaks.size(); ++i)
        peaks[i] = {z > 1 ? env.mass(i) / z : env.mass(i), env.prob(i)};
    std::sort(peaks.begin(), peaks.end(), [](const auto& a, const auto& b) { return a.mass < b.mass; });
    return peaks;
}

} // namespace

TEST(MostAbundantMass, AgreesWithIsoSpec)
{
    const struct {
        const char* formula;
        double threshold;
    } cases[] = {
        {"Sn10", 1e-8},        {"Sn8", 1e-8},         {"Xe10", 1e-8},        {"Mo6Cl14", 1e-8},
        {"Hg15", 1e-8},        {"Nd20", 1e-7},        {"Sn12", 1e-7},        {"Xe15", 1e-7},
        {"Mo6Cl14-2", 1e-8},   {"Cr6Sm3", 1e-8},      {"B10H14", 1e-8},      {"Fe4S4C12H36", 1e-8},
        // Two clusters of 100 % and 99.3 %.
        {"Sn20", 1e-6},
        {"C6H12O6", 1e-8},     {"C254H377N65O75S6", 1e-8}, {"Si15Dy3C29H45", 1e-8},
        // 44 kDa: the two largest clusters differ by a few per mille.
        {"C2000H3100N540O600S20", 1e-6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        MS::TFormula f;
        ASSERT_TRUE(f.Parse(c.formula));
        const long double reference = cluster_ref::TopCluster(IsoSpecFineStructure(f, c.threshold), f.GetCharge());
        EXPECT_NEAR(static_cast<double>(f.MostAbundantMass()), static_cast<double>(reference), 1e-3);
    }
}

// To the digits the main window shows: formulas whose largest clusters come
// from the 3-digit patterns, from patterns made deeper because 3 digits keep
// less than 99 % of an entry's probability (Kr3, Cr8, Ti5, Ti6: from 90 %
// on, kept shallow, they are off by 3 to 20 in the last digit), and from a
// second depth (human insulin, whose two largest clusters differ by 5 %).
TEST(MostAbundantMass, AgreesWithIsoSpecToTheDigitsShown)
{
    for (const char* formula : {"Kr3", "Cr8", "Ti5", "Ti6", "C6H12O6", "C21H23N3O2S", "Mo6Cl14", "Si15Dy3C29H45",
                                "Hg15", "Xe10", "Nd20", "Cr6Sm3", "C257H383N65O77S6"}) {
        SCOPED_TRACE(formula);
        MS::TFormula f;
        ASSERT_TRUE(f.Parse(formula));
        const long double reference = cluster_ref::TopCluster(IsoSpecFineStructure(f, 1e-10), f.GetCharge());
        EXPECT_NEAR(static_cast<double>(f.MostAbundantMass()), static_cast<double>(reference), 5e-7);
    }
}

// Where an element's 3-digit pattern keeps too little and each nominal mass
// near the top is one cluster of the whole fine structure, or the largest
// nominal mass has few enough compositions to count (Sn10, Sn9, Sn6,
// Mo6Cl14-2, Sn8Cl2: the deepened patterns missed them by up to 2.3 uDa),
// the value is that of the exact clustering, far below the digits shown:
// IsoSpec down to 1e-14 of the largest peak.
TEST(MostAbundantMass, WholeNominalMassesAreTheExactClusters)
{
    for (const char* formula :
         {"Xe10", "Xe15", "Hg15", "Sn12", "Nd20", "Hg15+2", "Xe10Cl4", "Sn10", "Sn9", "Sn6", "Mo6Cl14-2", "Sn8Cl2"}) {
        SCOPED_TRACE(formula);
        MS::TFormula f;
        ASSERT_TRUE(f.Parse(formula));
        const long double reference = cluster_ref::TopCluster(IsoSpecFineStructure(f, 1e-14), f.GetCharge());
        EXPECT_NEAR(static_cast<double>(f.MostAbundantMass()), static_cast<double>(reference), 1e-9);
    }
}

// A formula with chosen isotopes peaks where the formula as written does:
// ^13C6H12O6 at its monoisotopic m/z, not at that of natural glucose.
TEST(MostAbundantMass, OfLabelledFormulasAgreesWithIsoSpec)
{
    const struct {
        const char* formula;
        double shown; // the value the main window shows, where known
    } cases[] = {
        {"^13C6H12O6", 186.083517},
        {"^13C2H6", 32.053660},
        {"C6^15N2H12", 0},
        {"C3^13C3H12O6", 0},
        {"C6H12O2^18O4", 0},
        {"^13C6H13O6+", 0},
        {"^13C12H22O11-2", 0},
        {"C60^13C2", 0},
        {"^13C50H80N10O20", 0},
        {"Sn2^119Sn3Cl4", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        MS::TFormula f;
        ASSERT_TRUE(f.Parse(c.formula));
        const long double reference = cluster_ref::TopCluster(IsoSpecFineStructure(f, 1e-10, true), f.GetCharge());
        const long double mass = f.MostAbundantMass();
        EXPECT_NEAR(static_cast<double>(mass), static_cast<double>(reference), 5e-7);
        if (c.shown != 0) {
            EXPECT_NEAR(static_cast<double>(mass), c.shown, 5e-7);
        }
    }
}
