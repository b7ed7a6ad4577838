// The Gaussian profile of the isotope-pattern window: its grid, its values
// against the plain loop over every stick, and its limits.

#include "engine/formula.h"
#include "engine/plkmath.h"
#include "isotope_tools/gaussian_profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

TStick Stick(double x, double y)
{
    TStick s;
    s.x = x;
    s.y = y;
    s.RelAbundance = y;
    return s;
}

// Every stick at every point, as the profile is defined.
std::vector<TPlotPoint> PlainProfile(const std::vector<TStick>& sticks, double r)
{
    const double n = std::trunc(r / 10);
    const double lo = std::nearbyint(sticks.front().x) - 1;
    const double hi = std::nearbyint(sticks.back().x) + 1;
    const auto count = static_cast<long long>((hi - lo) * n);
    const double step = 1 / n;
    const double sigma = ((hi + lo) / 2) / r / kFwhmFactor;
    PLK::TGaussianFunction g(0, 0, 0);
    std::vector<TPlotPoint> out;
    for (long long k = 0; k < count; ++k) {
        const double x = lo + static_cast<double>(k) * step;
        double y = 0;
        for (const TStick& s : sticks) {
            if (std::fabs(s.x - x) < 4 * sigma) {
                g.SetParameters(s.y, s.x, sigma);
                const Extended v = g.Value(x);
                if (v > 0)
                    y = static_cast<double>(y + v);
            }
        }
        out.push_back({x, y});
    }
    return out;
}

void ExpectSameBits(const std::vector<TPlotPoint>& a, const std::vector<TPlotPoint>& b)
{
    ASSERT_EQ(a.size(), b.size());
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y)
            ++differing;
    EXPECT_EQ(differing, 0u);
}

// Clusters of close sticks around whole masses, as fine structures look.
std::vector<TStick> RandomClusters(unsigned seed, int clusters, int perCluster, double start)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> offset(-0.06, 0.06), height(1e-6, 0.2);
    std::vector<TStick> v;
    for (int c = 0; c < clusters; ++c)
        for (int i = 0; i < perCluster; ++i)
            v.push_back(Stick(start + c * 1.00335 + offset(rng), height(rng)));
    std::stable_sort(v.begin(), v.end(), [](const TStick& a, const TStick& b) { return a.x < b.x; });
    return v;
}

} // namespace

TEST(GaussianProfile, WindowGivesTheValuesOfThePlainLoop)
{
    struct TCase {
        std::vector<TStick> sticks;
        double r;
    };
    const std::vector<TCase> cases = {
        {RandomClusters(1, 6, 40, 500.2), 100},
        {RandomClusters(2, 6, 40, 500.2), 10000},
        {RandomClusters(3, 4, 200, 1999.7), 25000},
        {RandomClusters(4, 3, 30, 80.4), 1000000},
        // Equal masses and a lone far stick.
        {{Stick(300, 0.5), Stick(300, 0.25), Stick(300.004, 0.1), Stick(305.5, 1)}, 5000},
    };
    for (const TCase& c : cases) {
        std::vector<TPlotPoint> profile;
        ASSERT_EQ(ComputeGaussianProfile(c.sticks, c.r, kFwhmFactor, profile), TProfileStatus::Made);
        ExpectSameBits(profile, PlainProfile(c.sticks, c.r));
    }
}

TEST(GaussianProfile, InsulinFineStructureMatchesThePlainLoop)
{
    MS::TFormula f;
    ASSERT_TRUE(f.Parse("C254H377N65O75S6"));
    const TIsoPeakList* fine = f.FineStructure(5, false, false);
    ASSERT_NE(fine, nullptr);
    std::vector<TStick> sticks;
    for (const TIsoPeak& p : *fine)
        if (p.RelAbundance > 1e-5)
            sticks.push_back(Stick(static_cast<double>(p.Mass), static_cast<double>(p.Abundance)));
    ASSERT_GT(sticks.size(), 1000u);
    std::vector<TPlotPoint> profile;
    ASSERT_EQ(ComputeGaussianProfile(sticks, 10000, kFwhmFactor, profile), TProfileStatus::Made);
    ExpectSameBits(profile, PlainProfile(sticks, 10000));
}

// Many sticks of wide peaks (heavy molecules) are summed as a convolution:
// the same values as the plain loop to rounding, cut-offs included.
TEST(GaussianProfile, ManySticksOfWidePeaksMatchThePlainLoop)
{
    struct TCase {
        std::vector<TStick> sticks;
        double r;
    };
    const std::vector<TCase> cases = {
        {RandomClusters(5, 10, 100, 19999.7), 10000},
        {RandomClusters(6, 4, 400, 45000.2), 40000},
        // Clusters far apart, so that the profile falls to nothing between them.
        {[] {
             std::vector<TStick> v = RandomClusters(7, 3, 300, 30000.1);
             for (const TStick& t : RandomClusters(8, 3, 300, 30040.1))
                 v.push_back(t);
             return v;
         }(),
         20000},
    };
    for (const TCase& c : cases) {
        std::vector<TPlotPoint> profile;
        ASSERT_EQ(ComputeGaussianProfile(c.sticks, c.r, kFwhmFactor, profile), TProfileStatus::Made);
        const std::vector<TPlotPoint> plain = PlainProfile(c.sticks, c.r);
        ASSERT_EQ(profile.size(), plain.size());
        double top = 0;
        for (const TPlotPoint& p : plain)
            top = std::max(top, p.y);
        double worst = 0;
        for (size_t i = 0; i < plain.size(); ++i) {
            ASSERT_EQ(profile[i].x, plain[i].x) << i;
            worst = std::max(worst, std::fabs(profile[i].y - plain[i].y));
        }
        EXPECT_LT(worst, 1e-10 * top);
    }
}

TEST(GaussianProfile, SingleStickGridHeightAndHalfWidth)
{
    // 100 lies on the grid, and so do its half-maximum points 100 +- 0.005
    // (FWHM = 100 / 10000).
    const std::vector<TStick> sticks = {Stick(100, 0.8)};
    std::vector<TPlotPoint> profile;
    ASSERT_EQ(ComputeGaussianProfile(sticks, 10000, kFwhmFactor, profile), TProfileStatus::Made);
    ASSERT_EQ(profile.size(), 2000u);  // 2 n points, n = 1000 per mass unit
    EXPECT_EQ(profile.front().x, 99.0);
    EXPECT_DOUBLE_EQ(profile.back().x, 101.0 - 0.001);
    EXPECT_DOUBLE_EQ(profile[1000].x, 100.0);
    EXPECT_DOUBLE_EQ(profile[1000].y, 0.8);
    for (const TPlotPoint& p : profile)
        EXPECT_LE(p.y, 0.8);
    EXPECT_NEAR(profile[995].y, 0.4, 1e-9);
    EXPECT_NEAR(profile[1005].y, 0.4, 1e-9);
    // 4 sigma = 0.016986: 100.016 still adds, 100.017 adds nothing at all.
    EXPECT_GT(profile[1016].y, 0);
    EXPECT_EQ(profile[1017].y, 0.0);
    EXPECT_EQ(profile[983].y, 0.0);
    EXPECT_GT(profile[984].y, 0);
}

TEST(GaussianProfile, PointsPerMassUnitFollowTheResolvingPower)
{
    const std::vector<TStick> sticks = {Stick(250.3, 1)};
    for (auto [r, perUnit] : std::vector<std::pair<double, int>>{{100, 10}, {109.9, 10}, {10000, 1000}, {1000000, 100000}}) {
        std::vector<TPlotPoint> profile;
        ASSERT_EQ(ComputeGaussianProfile(sticks, r, kFwhmFactor, profile), TProfileStatus::Made);
        EXPECT_EQ(profile.size(), static_cast<size_t>(2 * perUnit)) << r;
        EXPECT_EQ(profile.front().x, 249.0);
    }
}

TEST(GaussianProfile, RangeEndsRoundHalvesToEven)
{
    struct TCase {
        double first, last, lo, hi;
    };
    for (const TCase& c : std::vector<TCase>{{100.5, 100.5, 99, 101},
                                             {101.5, 101.5, 101, 103},
                                             {2.5, 3.5, 1, 5},
                                             {100.49, 100.51, 99, 102},
                                             {-0.5, 0.5, -1, 1}}) {
        const std::vector<TStick> sticks = {Stick(c.first, 1), Stick(c.last, 1)};
        TProfileGrid g;
        ASSERT_TRUE(ProfileGrid(sticks, 100, kFwhmFactor, g));
        EXPECT_EQ(g.lo, c.lo) << c.first;
        EXPECT_EQ(g.hi, c.hi) << c.last;
        std::vector<TPlotPoint> profile;
        ASSERT_EQ(ComputeGaussianProfile(sticks, 100, kFwhmFactor, profile), TProfileStatus::Made);
        EXPECT_EQ(profile.size(), static_cast<size_t>((c.hi - c.lo) * 10));
        EXPECT_EQ(profile.front().x, c.lo);
    }
}

TEST(GaussianProfile, NoResolutionLeavesTheProfileAndNoSticksEmptiesIt)
{
    std::vector<TPlotPoint> profile = {{1, 2}};
    const std::vector<TStick> sticks = {Stick(100, 1)};
    EXPECT_EQ(ComputeGaussianProfile(sticks, 9.99, kFwhmFactor, profile), TProfileStatus::NoResolution);
    EXPECT_EQ(ComputeGaussianProfile(sticks, std::nan(""), kFwhmFactor, profile), TProfileStatus::NoResolution);
    EXPECT_EQ(ComputeGaussianProfile(sticks, -1e6, kFwhmFactor, profile), TProfileStatus::NoResolution);
    EXPECT_EQ(profile.size(), 1u);
    EXPECT_EQ(ComputeGaussianProfile({}, 1000, kFwhmFactor, profile), TProfileStatus::NoSticks);
    EXPECT_TRUE(profile.empty());
}

TEST(GaussianProfile, WideRangesAreRefusedBeforeAnyAllocation)
{
    struct TCase {
        std::vector<TStick> sticks;
        double r;
    };
    const std::vector<TCase> cases = {
        {{Stick(100, 1), Stick(1000, 1)}, 1000000},   // 9 * 10^7 points
        {{Stick(100, 1), Stick(1e300, 1)}, 100},      // beyond any integer
        {{Stick(100, 1)}, 1e300},                     // points per unit beyond any integer
    };
    for (const TCase& c : cases) {
        std::vector<TPlotPoint> profile = {{1, 2}};
        EXPECT_EQ(ComputeGaussianProfile(c.sticks, c.r, kFwhmFactor, profile), TProfileStatus::TooManyPoints);
        EXPECT_TRUE(profile.empty());
    }
    // The limit itself is allowed.
    std::vector<TPlotPoint> profile;
    EXPECT_EQ(ComputeGaussianProfile({Stick(100, 1)}, 10000, kFwhmFactor, profile, 2000), TProfileStatus::Made);
    EXPECT_EQ(ComputeGaussianProfile({Stick(100, 1)}, 10010, kFwhmFactor, profile, 2000),
              TProfileStatus::TooManyPoints);
    EXPECT_EQ(ProfileTooLargeText(9e7, 5000000),
              "The Gaussian profile of this pattern would need 90000000 points (at most 5000000). "
              "Please choose a lower resolution.");
}

TEST(GaussianProfile, UnsortedSticksGiveTheProfileOfTheSortedOnes)
{
    std::vector<TStick> sorted = RandomClusters(7, 3, 10, 700.1);
    std::vector<TStick> shuffled = sorted;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
    std::vector<TPlotPoint> a, b;
    ASSERT_EQ(ComputeGaussianProfile(sorted, 20000, kFwhmFactor, a), TProfileStatus::Made);
    ASSERT_EQ(ComputeGaussianProfile(shuffled, 20000, kFwhmFactor, b), TProfileStatus::Made);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].x, b[i].x);
        EXPECT_NEAR(a[i].y, b[i].y, 1e-15);
    }
}
