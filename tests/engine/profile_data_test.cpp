#include "engine/profile_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Sampling points of raw scans: `points` m/z values from `start` whose step
// follows the analyser's law, rounded to 32 bits where `single`.
enum class TLaw { Even, Tof, Fourier };

std::vector<double> Scan(TLaw law, double start, double step, std::size_t points, bool single)
{
    std::vector<double> mz;
    double m = start;
    for (std::size_t k = 0; k < points; ++k) {
        mz.push_back(single ? static_cast<double>(static_cast<float>(m)) : m);
        switch (law) {
        case TLaw::Even: m += step; break;
        case TLaw::Tof: m += step * std::sqrt(m / start); break;
        case TLaw::Fourier: m += step * (m / start) * (m / start); break;
        }
    }
    return mz;
}

// A scan with every point whose index falls in [from, to) of each `period`
// left out, as converters that drop the baseline between peaks write it.
std::vector<double> WithGaps(const std::vector<double>& scan, std::size_t period, std::size_t from, std::size_t to)
{
    std::vector<double> out;
    for (std::size_t k = 0; k < scan.size(); ++k)
        if (k % period < from || k % period >= to)
            out.push_back(scan[k]);
    return out;
}

// Isotope clusters of `peaks` peaks at charge z, one cluster every `gap`
// m/z, each m/z off by up to `ppm`.
std::vector<double> Clusters(int clusters, int peaks, int z, double gap, double ppm)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> error(-ppm * 1e-6, ppm * 1e-6);
    std::vector<double> mz;
    for (int c = 0; c < clusters; ++c)
        for (int k = 0; k < peaks; ++k) {
            const double m = 800 + c * gap + k * 1.00235 / z;
            mz.push_back(m * (1 + error(random)));
        }
    return mz;
}

TEST(ProfileData, RawScansAreToldFromPeakLists)
{
    std::vector<double> polymer;
    for (int n = 5; n < 200; ++n)
        polymer.push_back(41.0 + n * 44.0262);
    std::vector<double> random;
    double m = 200;
    for (int k = 0; k < 5000; ++k)
        random.push_back(m += 0.001 + std::fabs(std::sin(k * 1.7)) * 0.3);

    struct Case {
        const char* name;
        std::vector<double> mz;
        bool profile;
    } cases[] = {
        {"TOF scan in 32-bit floats", Scan(TLaw::Tof, 1000, 0.0204, 5000, true), true},
        {"Fourier scan", Scan(TLaw::Fourier, 300, 0.0009, 20000, false), true},
        {"quadrupole scan at 0.1", Scan(TLaw::Even, 50, 0.1, 3000, false), true},
        {"TOF scan with the baseline left out of 30 % of it", WithGaps(Scan(TLaw::Tof, 1000, 0.0204, 6000, true), 100, 20, 50),
         true},
        {"scan of 32 points", Scan(TLaw::Even, 500, 0.01, 32, false), true},
        {"scan of 31 points", Scan(TLaw::Even, 500, 0.01, 31, false), false},
        {"scan with more gap than runs", WithGaps(Scan(TLaw::Even, 500, 0.01, 6000, false), 60, 0, 31), false},
        {"steps of 0.5 and more", Scan(TLaw::Even, 500, 0.5, 500, false), false},
        {"polymer series", polymer, false},
        {"irregular picked peaks", random, false},
        {"singly charged isotope clusters", Clusters(200, 6, 1, 17.3, 0), false},
        {"protein clusters of 40 peaks at charge 20, 2 ppm", Clusters(30, 40, 20, 60.7, 2), false},
        {"charge 3 clusters of 5 peaks, exact", Clusters(100, 5, 3, 9.1, 0), false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LooksLikeProfileData(c.mz.data(), c.mz.size()), c.profile);
    }
}

} // namespace
