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
// `threshold` times the most probable one.
std::vector<cluster_ref::TPeak> IsoSpecFineStructure(MS::TFormula& f, double threshold)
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
            if (!(iso.Abundance > 0))
                continue;
            masses.push_back(static_cast<double>(iso.Mass));
            probabilities.push_back(static_cast<double>(iso.Abundance));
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
