// The Gaussian profile of the isotope-pattern window: its grid, its values
// against the plain loop over every stick, and its limits.

#include "engine/formula.h"
#include "engine/plkmath.h"
#include "isotope_tools/gaussian_profile.h"
#include "memory_limit.h"

#include <gtest/gtest.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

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

// The width of every peak: a peak of resolving power R at the centre of the
// sticks' range rounded and widened by 1.
double Sigma(const std::vector<TStick>& sticks, double r)
{
    const double lo = std::nearbyint(sticks.front().x) - 1;
    const double hi = std::nearbyint(sticks.back().x) + 1;
    return ((hi + lo) / 2) / r / kFwhmFactor;
}

// The profile as defined, point by point: every stick closer than 4 sigma
// adds its Gaussian there (sticks ascend; those out of reach are skipped).
double PlainAt(const std::vector<TStick>& sticks, double sigma, double x)
{
    PLK::TGaussianFunction g(0, 0, 0);
    auto it = std::lower_bound(sticks.begin(), sticks.end(), x - 4 * sigma,
                               [](const TStick& s, double v) { return s.x < v; });
    double y = 0;
    for (; it != sticks.end() && it->x <= x + 4 * sigma; ++it)
        if (std::fabs(it->x - x) < 4 * sigma) {
            g.SetParameters(it->y, it->x, sigma);
            const Extended v = g.Value(x);
            if (v > 0)
                y = static_cast<double>(y + v);
        }
    return y;
}

// The largest difference to the defined profile at the same points, as a
// fraction of the curve's height.
double WorstDifference(const std::vector<TStick>& sticks, double r, const std::vector<TPlotPoint>& profile)
{
    const double sigma = Sigma(sticks, r);
    std::vector<double> plain(profile.size());
    double top = 0;
    for (size_t i = 0; i < profile.size(); ++i) {
        plain[i] = PlainAt(sticks, sigma, profile[i].x);
        top = std::max(top, plain[i]);
    }
    double worst = 0;
    for (size_t i = 0; i < profile.size(); ++i)
        worst = std::max(worst, std::fabs(profile[i].y - plain[i]));
    return top > 0 ? worst / top : worst;
}

std::vector<TStick> FineSticks(const char* formula, int depth)
{
    MS::TFormula f;
    EXPECT_TRUE(f.Parse(formula));
    const TIsoPeakList* fine = f.FineStructure(depth, false, false);
    std::vector<TStick> sticks;
    if (fine)
        for (const TIsoPeak& p : *fine)
            if (p.RelAbundance > 1e-5)
                sticks.push_back(Stick(static_cast<double>(p.Mass), static_cast<double>(p.Abundance)));
    return sticks;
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

// Sticks closer than a small fraction of sigma are drawn as one peak, and
// wide peaks of many sticks are summed as a convolution: the curve stays
// within half a pixel of a 1000-pixel picture of the curve that every
// stick makes, by either way of summing.
TEST(GaussianProfile, CurveEqualsTheSumOfEveryStickToPlottingAccuracy)
{
    struct TCase {
        const char* name;
        std::vector<TStick> sticks;
        double r;
    };
    const std::vector<TCase> cases = {
        {"clusters, R 100", RandomClusters(1, 6, 40, 500.2), 100},
        {"clusters, R 10^4", RandomClusters(2, 6, 40, 500.2), 10000},
        {"clusters, R 25000", RandomClusters(3, 4, 200, 1999.7), 25000},
        {"clusters, R 10^6", RandomClusters(4, 3, 30, 80.4), 1000000},
        {"equal masses and a lone far stick", {Stick(300, 0.5), Stick(300, 0.25), Stick(300.004, 0.1), Stick(305.5, 1)},
         5000},
        {"heavy clusters, R 10^4", RandomClusters(5, 10, 100, 19999.7), 10000},
        {"heavy clusters, R 40000", RandomClusters(6, 4, 400, 45000.2), 40000},
        {"clusters far apart",
         [] {
             std::vector<TStick> v = RandomClusters(7, 3, 300, 30000.1);
             for (const TStick& t : RandomClusters(8, 3, 300, 30040.1))
                 v.push_back(t);
             return v;
         }(),
         20000},
        {"insulin, R 1000", FineSticks("C254H377N65O75S6", 5), 1000},
        {"insulin, R 10^4", FineSticks("C254H377N65O75S6", 5), 10000},
        {"insulin, R 10^6", FineSticks("C254H377N65O75S6", 5), 1000000},
        {"C10000, R 10^4", FineSticks("C10000", 5), 10000},
        // Lone pairs of equal sticks, closer and closer: a pair drawn as one
        // peak is lower by (distance / sigma)^2 / 8 of its height.
        {"pairs", [] {
             const std::vector<double> apart = {0.002, 0.005, 0.009, 0.02, 0.04, 0.07, 0.1, 0.2};
             const double sigma = Sigma({Stick(1000, 1), Stick(1000 + 2.0 * apart.size(), 1)}, 10000);
             std::vector<TStick> v;
             for (size_t i = 0; i < apart.size(); ++i) {
                 v.push_back(Stick(1000 + 2.0 * static_cast<double>(i), 0.5));
                 v.push_back(Stick(1000 + 2.0 * static_cast<double>(i) + apart[i] * sigma, 0.5));
             }
             v.push_back(Stick(1000 + 2.0 * apart.size(), 0.5));
             return v;
         }(),
         10000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.sticks.empty());
        const double sigmaSteps = Sigma(c.sticks, c.r) * std::trunc(c.r / 10);
        for (TProfileMethod method : {TProfileMethod::Cheaper, TProfileMethod::Direct, TProfileMethod::Convolution}) {
            // Peaks only a few points wide are never convolved.
            if (method == TProfileMethod::Convolution && sigmaSteps < 40)
                continue;
            SCOPED_TRACE(static_cast<int>(method));
            std::vector<TPlotPoint> profile;
            ASSERT_EQ(ComputeGaussianProfile(c.sticks, c.r, kFwhmFactor, profile, kMaxProfilePoints, method),
                      TProfileStatus::Made);
            const double worst = WorstDifference(c.sticks, c.r, profile);
            EXPECT_LT(worst, 5e-4);
        }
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
    // At 250.3 the peak of R 100 reaches 4.25 on each side (246.05 to
    // 254.55); from R 1000 on it stays within the rounded range.
    const std::vector<TStick> sticks = {Stick(250.3, 1)};
    struct TCase {
        double r;
        int perUnit;
        double lo, hi;
    };
    for (const TCase& c : std::vector<TCase>{
             {100, 10, 246, 255}, {109.9, 10, 246, 255}, {1000, 100, 249, 251}, {1000000, 100000, 249, 251}}) {
        SCOPED_TRACE(c.r);
        std::vector<TPlotPoint> profile;
        ASSERT_EQ(ComputeGaussianProfile(sticks, c.r, kFwhmFactor, profile), TProfileStatus::Made);
        EXPECT_EQ(profile.size(), static_cast<size_t>((c.hi - c.lo) * c.perUnit));
        EXPECT_EQ(profile.front().x, c.lo);
    }
}

TEST(GaussianProfile, RangeEndsRoundHalvesToEven)
{
    // At R 1000 the peaks of these masses reach less than 0.2 beyond them.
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
        ASSERT_TRUE(ProfileGrid(sticks, 1000, kFwhmFactor, g));
        EXPECT_EQ(g.lo, c.lo) << c.first;
        EXPECT_EQ(g.hi, c.hi) << c.last;
        std::vector<TPlotPoint> profile;
        ASSERT_EQ(ComputeGaussianProfile(sticks, 1000, kFwhmFactor, profile), TProfileStatus::Made);
        EXPECT_EQ(profile.size(), static_cast<size_t>((c.hi - c.lo) * 100));
        EXPECT_EQ(profile.front().x, c.lo);
    }
}

// Wide peaks (heavy molecules, low resolving power) reach beyond the
// rounded range: the grid takes in every point a stick adds to, on both
// sides, so the curve starts and ends at 0 and shows both flanks.
TEST(GaussianProfile, GridCoversEveryStickWithinFourSigmaOnBothSides)
{
    struct TCase {
        const char* name;
        std::vector<TStick> sticks;
        double r;
    };
    const std::vector<TCase> cases = {
        {"insulin, R 1000", FineSticks("C254H377N65O75S6", 5), 1000},
        {"insulin, R 100", FineSticks("C254H377N65O75S6", 5), 100},
        {"45 kDa protein, R 10^4", FineSticks("C2000H3100N540O600S20", 3), 10000},
        {"one stick, R 1000", {Stick(5000.3, 1)}, 1000},
        {"C10000, R 10^4", FineSticks("C10000", 5), 10000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.sticks.empty());
        std::vector<TPlotPoint> profile;
        ASSERT_EQ(ComputeGaussianProfile(c.sticks, c.r, kFwhmFactor, profile), TProfileStatus::Made);
        const double reach = 4 * Sigma(c.sticks, c.r);
        const double step = 1 / std::trunc(c.r / 10);
        const double first = c.sticks.front().x, last = c.sticks.back().x;
        // The first point lies at or before the first stick's reach, the
        // next after it; likewise the last point and the last stick.
        EXPECT_LE(profile.front().x, first - reach);
        EXPECT_GT(profile.front().x + 1, first - reach);
        EXPECT_GE(profile.back().x + step, last + reach - 1e-9);
        EXPECT_LT(profile.back().x, last + reach + 1);
        // Still whole numbers, on the grid of the resolving power.
        EXPECT_EQ(profile.front().x, std::floor(profile.front().x));
        EXPECT_EQ(profile.front().y, 0.0);
        EXPECT_EQ(profile.back().y, 0.0);
        // Both flanks: the curve rises from 0 to its top and falls back.
        const auto top = std::max_element(profile.begin(), profile.end(),
                                          [](const TPlotPoint& a, const TPlotPoint& b) { return a.y < b.y; });
        EXPECT_GT(top->y, 0);
        EXPECT_GT(top - profile.begin(), 0);
        EXPECT_LT(profile.end() - top, static_cast<std::ptrdiff_t>(profile.size()));
    }
}

// A peak's width grows with the mass: a 3.6 MDa molecule at R 10^4 has
// peaks of 1.2 million points. The profile takes hardly more memory than
// its own points (20 MB here), where a transform sized by the peaks once
// took close to a gigabyte.
TEST(GaussianProfile, HeavyMoleculesAreSummedInLittleMoreMemoryThanTheirPoints)
{
    const std::vector<TStick> sticks = FineSticks("C300000", 5);
    ASSERT_GT(sticks.size(), 100u);
    std::vector<TPlotPoint> profile;
    TProfileGrid g;
    ASSERT_TRUE(ProfileGrid(sticks, 10000, kFwhmFactor, g));
    ASSERT_GT(g.count, 1e6);
    profile.reserve(static_cast<size_t>(g.count));
    {
        const TMemoryLimit limit(64u << 20);
        EXPECT_EQ(ComputeGaussianProfile(sticks, 10000, kFwhmFactor, profile), TProfileStatus::Made);
    }
    ASSERT_EQ(profile.size(), static_cast<size_t>(g.count));
    // The curve rises from 0 and falls back to 0; its top lies near the
    // middle of the sticks.
    EXPECT_EQ(profile.front().y, 0.0);
    EXPECT_EQ(profile.back().y, 0.0);
    const auto top = std::max_element(profile.begin(), profile.end(),
                                      [](const TPlotPoint& a, const TPlotPoint& b) { return a.y < b.y; });
    EXPECT_NEAR(top->x, (sticks.front().x + sticks.back().x) / 2, 0.2 * (sticks.back().x - sticks.front().x));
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
    EXPECT_EQ(ProfileTooLargeText(1.4e8, 5000000, true),
              "The Gaussian profile of this pattern would need 140000000 points (at most 5000000). "
              "The peaks of a molecule this heavy are too wide to be drawn at any resolution.");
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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
namespace {
// The processor says which parts of its register state are in use (XGETBV
// with ECX = 1) where it has that instruction; bit 2 stands for the upper
// halves of the 256-bit registers.
bool StateInUseReadable()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __builtin_cpu_supports("avx") && __get_cpuid_count(0xd, 1, &a, &b, &c, &d) && (a & 4) != 0;
}
unsigned long long StateInUse()
{
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
    return (static_cast<unsigned long long>(hi) << 32) | lo;
}
constexpr unsigned long long kUpperHalves = 4;
} // namespace

// Qt's string hash leaves the upper halves of the vector registers in use
// on processors with vector AES; the profile's loops then ran at a third of
// their speed (1.4 s instead of 0.4 s for C300000 at R 10^4).
TEST(GaussianProfile, StartsWithTheUpperHalvesOfTheVectorRegistersCleared)
{
    if (!StateInUseReadable())
        GTEST_SKIP() << "the processor does not say which register state is in use";
    const std::vector<TStick> sticks = {Stick(100, 1)};
    std::vector<TPlotPoint> profile;
    __asm__ volatile("vpcmpeqd %%ymm0, %%ymm0, %%ymm0" ::: "xmm0");
    ASSERT_NE(StateInUse() & kUpperHalves, 0u);
    ASSERT_EQ(ComputeGaussianProfile(sticks, 10000, kFwhmFactor, profile), TProfileStatus::Made);
    EXPECT_EQ(StateInUse() & kUpperHalves, 0u);
}
#endif
